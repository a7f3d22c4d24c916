/*
 * Implements the widget tree. Ownership moves between parents through shared pointers. Changes to
 * identity, flags, geometry or style only mark the widget style-dirty or layout-requested, or
 * invalidate its area; they do not act at once. updatePass later walks the tree: it detaches
 * hidden widgets, attaches new ones to the parent's pane, applies style, computes the absolute
 * position and clipped paint rectangle, runs the layoutChildren and arrange hooks, and recurses.
 * paintTree draws each visible subtree in paint order inside the requested area, and attach and
 * detach hand timers and style caches to or from the pane.
 */
#include "weft/core/Widget.h"

#include "uia/LazyPicture.h"
#include "uia/Picture.h"
#include "weft/core/BackgroundDrawingCanvas.h"
#include "weft/core/Pane.h"
#include "weft/style/StyleManager.h"

#include <algorithm>

namespace Weft {

Widget::Widget() = default;

Widget::~Widget() {
    // Children can outlive this widget when others hold them, so their parent pointer is cleared
    // before it dangles.
    for (auto& child : children_)
        child->parent_ = nullptr;
    // Nothing may keep the address of a widget that is gone: another may be made at the same place.
    if (pane_ && pane_ != this) {
        pane_->forget(this);
        if (StyleManager* manager = pane_->paneStyleManager()) manager->forget(this);
    }
}

const Name& Widget::getClass() const {
    // The base class has an empty class name, which subclasses override to be matched by type
    // selectors.
    static const Name empty;
    return empty;
}

void Widget::addChild(const std::shared_ptr<Widget>& child, const Name& id) {
    // A null child or a cycle is ignored silently, with nothing changed.
    if (!child) return;
    // A widget cannot hold itself or one of its ancestors.
    for (const Widget* w = this; w; w = w->parent_)
        if (w == child.get()) return;
    auto keep = child; // removing it from its old parent must not end it
    // Adding a widget to the parent it already has removes it first, so it moves to the end of the
    // children and takes the new id.
    if (child->parent_) child->parent_->removeChild(child.get());
    child->id_ = id;
    child->parent_ = this;
    // The inherited visible and enabled bits are taken from the new parent before attaching. The
    // whole subtree is marked style-dirty, because selectors may depend on ancestors.
    child->propagateInherited();
    if (pane_) child->attach(pane_);
    child->markStyleDirty(true);
    child->requestLayout();
    requestLayout();
    children_.push_back(std::move(keep));
    paintOrderValid_ = false;
}

void Widget::removeChild(Widget* child) {
    // A pointer that is not a child is ignored.
    const auto it =
        std::find_if(children_.begin(), children_.end(), [&](const auto& c) { return c.get() == child; });
    if (it == children_.end()) return;
    auto keep = *it; // the widget lives on for whoever else holds it, or ends after this call
    children_.erase(it);
    paintOrderValid_ = false;
    // The old paint rectangle is invalidated before detach clears it; in the other order, the area
    // the child covered would never be repainted.
    if (pane_) pane_->invalidateArea(child->paintRect_);
    child->detach();
    child->parent_ = nullptr;
    requestLayout();
}

const std::vector<Widget*>& Widget::paintOrder() const {
    if (!paintOrderValid_) {
        paintOrder_.clear();
        for (const auto& c : children_)
            paintOrder_.push_back(c.get());
        // stable_sort keeps insertion order among equal z-indices. For example, A(1), B(0), C(1)
        // paint as B, A, C. The cache is rebuilt only after addChild, removeChild or a child's
        // setZIndex clears the flag.
        std::stable_sort(paintOrder_.begin(), paintOrder_.end(),
                         [](const Widget* a, const Widget* b) { return a->zIndex_ < b->zIndex_; });
        paintOrderValid_ = true;
    }
    return paintOrder_;
}

void Widget::forgetStyleOfSubtree(StyleManager& manager) {
    // Recurses depth first over every descendant, whether or not it is visible or attached.
    manager.forget(this);
    for (auto& c : children_)
        c->forgetStyleOfSubtree(manager);
}

void Widget::setId(const Name& id) {
    // An unchanged id or class is a no-op, so cached style survives repeated calls.
    if (id == id_) return;
    id_ = id;
    // The style manager's cached candidates were chosen for the old identity, the descendants' too (their
    // selectors may name this widget as an ancestor).
    if (StyleManager* manager = styleManager()) forgetStyleOfSubtree(*manager);
    markStyleDirty(true);
    invalidate();
}

void Widget::setStyle(const Name& styleClass) {
    if (styleClass == style_) return;
    style_ = styleClass;
    if (StyleManager* manager = styleManager()) forgetStyleOfSubtree(*manager);
    markStyleDirty(true);
    invalidate();
}

void Widget::setAttribute(const Name& name, const std::string& value) {
    const auto it = attributes_.find(name);
    // Setting the same value again does nothing. A new or changed value marks the whole subtree
    // for restyling but keeps cached candidates.
    if (it != attributes_.end() && it->second == value) return;
    attributes_[name] = value;
    markStyleDirty(true);
    invalidate();
}

Widget::AttributeValue Widget::attribute(const Name& name) const {
    const auto it = attributes_.find(name);
    // An absent attribute is monostate, which is distinct from an empty string.
    if (it == attributes_.end()) return std::monostate{};
    return it->second;
}

namespace {
// Four sides from the all-sides property, then each side.
bool readSides(StyleManager& sm, const Widget& w, const char* all, Margins& m) {
    // The suffix order matches the side pointers below, left, top, right, bottom. For example,
    // "margin: 4" with "margin-left: 10" gives {10, 4, 4, 4}.
    static const std::string suffixes[4] = {"-left", "-top", "-right", "-bottom"};
    int32_t* sides[4] = {&m.left, &m.top, &m.right, &m.bottom};
    const Margins before = m;
    int32_t v = 0;
    if (sm.get(w, Name(all), v)) m = {v, v, v, v};
    for (int i = 0; i < 4; ++i)
        if (sm.get(w, Name(std::string(all) + suffixes[i]), v)) *sides[i] = v;
    // The result is true only when the sides really changed, so an unchanged style leaves layout
    // alone.
    return !(m == before);
}
} // namespace

void Widget::applyStyle() {
    StyleManager* sm = styleManager();
    // Cleared even without a style manager, so a widget with no manager is not restyled on every
    // pass.
    styleDirty_ = false;
    if (!sm) return;
    Margins inner = margins_, outer = outerMargins_;
    if (readSides(*sm, *this, "margin", inner)) setMargins(inner);
    if (readSides(*sm, *this, "outer-margin", outer)) setOuterMargins(outer);
    int32_t v = 0;
    if (sm->get(*this, Name("min-width"), v)) minWidth_ = std::max(0, v);
    if (sm->get(*this, Name("max-width"), v)) maxWidth_ = std::max(0, v);
    if (sm->get(*this, Name("min-height"), v)) minHeight_ = std::max(0, v);
    if (sm->get(*this, Name("max-height"), v)) maxHeight_ = std::max(0, v);
    // A fixed width or height is read after the bounds, so it overrides min and max; a picture
    // below overrides both.
    if (sm->get(*this, Name("width"), v)) minWidth_ = maxWidth_ = std::max(0, v);
    if (sm->get(*this, Name("height"), v)) minHeight_ = maxHeight_ = std::max(0, v);
    bool flag = false;
    if (sm->get(*this, Name("draw_foreground"), flag)) drawForeground_ = flag;
    // A picture that does not stretch fixes the size along that axis (its frame at scale 1, plus the
    // margins unless it covers them).
    PictureRef picture;
    if (sm->get(*this, Name("picture"), picture) && picture) {
        // Measured, not decoded: a picture is decoded when it is first drawn, at the scale in use.
        if (const auto p = picture->measure(1.0f)) {
            bool includesMargin = false;
            sm->get(*this, Name("picture-includes-margin"), includesMargin);
            // Uses the margins just applied above. For example, a frame 32 wide with margins of 4
            // and 4 fixes the width at 40, or at 32 when the picture includes the margin.
            const int32_t mx = includesMargin ? 0 : margins_.left + margins_.right;
            const int32_t my = includesMargin ? 0 : margins_.top + margins_.bottom;
            // The height is fixed unless kFixedVertical is set, and the width unless
            // kFixedHorizontal is set.
            if (!(p->fixedFlags & UIA::PictureProperties::kFixedVertical))
                minHeight_ = maxHeight_ = p->frameHeight + my;
            if (!(p->fixedFlags & UIA::PictureProperties::kFixedHorizontal))
                minWidth_ = maxWidth_ = p->frameWidth + mx;
        }
    }
    setSize(width_, height_); // within the new bounds
    int32_t px = x_, py = y_;
    // Either coordinate is enough to place the widget absolutely; a missing one keeps its current
    // value.
    const bool hasX = sm->get(*this, Name("x"), px), hasY = sm->get(*this, Name("y"), py);
    if (hasX || hasY) {
        absolutelyPlaced_ = true;
        setPosition(px, py);
    } else if (absolutelyPlaced_) {
        absolutelyPlaced_ = false;
        if (parent_) parent_->requestLayout();
    }
    if (sm->get(*this, Name("z-index"), v)) setZIndex(v);
}

void Widget::markStyleDirty(bool subtree) {
    styleDirty_ = true;
    if (subtree)
        for (auto& c : children_)
            c->markStyleDirty(true);
}

void Widget::propagateInherited() {
    // Takes the parent's combined bit (its own and inherited), so one hidden ancestor hides every
    // descendant.
    const bool visible = parent_ ? parent_->isVisible() : true;
    const bool enabled = parent_ ? parent_->isEnabled() : true;
    // When nothing changed, the recursion stops here, so unaffected subtrees are not walked.
    if (visible == inheritedVisible_ && enabled == inheritedEnabled_) return;
    inheritedVisible_ = visible;
    inheritedEnabled_ = enabled;
    for (auto& c : children_)
        c->propagateInherited();
}

void Widget::setVisible(bool visible) {
    if (visible == ownVisible_) return;
    // The invalidation comes before the bit changes because invalidate does nothing for an
    // invisible widget; the final invalidate covers showing.
    if (!visible) invalidate(); // the area it covered must be painted again
    ownVisible_ = visible;
    for (auto& c : children_)
        c->propagateInherited();
    // Visibility decides takesPartInLayout, so the parent must lay out again.
    if (parent_) parent_->requestLayout();
    requestLayout();
    invalidate();
}

void Widget::setEnabled(bool enabled) {
    if (enabled == ownEnabled_) return;
    ownEnabled_ = enabled;
    // Enabling changes no geometry, so only a repaint is needed.
    for (auto& c : children_)
        c->propagateInherited();
    invalidate();
}

void Widget::setSelected(bool selected) {
    if (selected == selected_) return;
    selected_ = selected;
    invalidate();
}

void Widget::setExcludedFromLayout(bool on) {
    if (on == excludedFromLayout_) return;
    excludedFromLayout_ = on;
    if (parent_) parent_->requestLayout();
}

uint32_t Widget::states() const {
    uint32_t s = 0;
    if (isEnabled()) s |= kStateEnabled;
    if (selected_) s |= kStateSelected;
    if (pane_) {
        // Down is reported only while the press started on this widget and the pointer is still
        // over it.
        if (pane_->pressedWidget() == this && pane_->pressHeldOver()) s |= kStateDown;
        if (pane_->widgetUnderPointer() == this) s |= kStateOver;
        if (pane_->focusedWidget() == this) s |= kStateFocus;
        if (pane_->inputWidget() == this) s |= kStateInput;
    }
    return s;
}

StyleManager* Widget::styleManager() const {
    return pane_ ? pane_->paneStyleManager() : nullptr;
}

void Widget::setPosition(int32_t x, int32_t y) {
    if (x == x_ && y == y_) return;
    // The old area is invalidated now; the new absolute position and paint rectangle are computed
    // in the next updatePass.
    if (pane_) pane_->invalidateArea(paintRect_);
    x_ = x, y_ = y;
    layoutRequested_ = true; // the absolute position and paint rectangle follow in the next pass
    invalidate();
}

void Widget::setSize(int32_t width, int32_t height) {
    // The minimum is applied first, then a positive maximum, so the maximum wins when they
    // conflict. For example, min 50, max 40 and a request of 10 give 50, then 40.
    width = std::max(width, minWidth_);
    if (maxWidth_ > 0) width = std::min(width, maxWidth_);
    height = std::max(height, minHeight_);
    if (maxHeight_ > 0) height = std::min(height, maxHeight_);
    if (width == width_ && height == height_) return;
    if (pane_) pane_->invalidateArea(paintRect_);
    width_ = width, height_ = height;
    // An absolutely placed widget does not affect its siblings, so its parent is not asked to lay
    // out again.
    if (!absolutelyPlaced_ && parent_) parent_->requestLayout();
    requestLayout();
    invalidate();
}

void Widget::setMinimumSize(int32_t width, int32_t height) {
    // Negative bounds become 0. Calling setSize applies the new bounds to the current size at
    // once.
    minWidth_ = std::max(0, width), minHeight_ = std::max(0, height);
    setSize(width_, height_);
}

void Widget::setMaximumSize(int32_t width, int32_t height) {
    maxWidth_ = std::max(0, width), maxHeight_ = std::max(0, height);
    setSize(width_, height_);
}

void Widget::setMargins(const Margins& m) {
    if (m == margins_) return;
    margins_ = m;
    // Margins move the children's origin, so this widget itself lays out again. Outer margins only
    // matter to the parent.
    requestLayout();
    invalidate();
}

void Widget::setOuterMargins(const Margins& m) {
    if (m == outerMargins_) return;
    outerMargins_ = m;
    if (parent_) parent_->requestLayout();
}

void Widget::setZIndex(int32_t z) {
    if (z == zIndex_) return;
    zIndex_ = z;
    // Only the parent's cached paint order depends on a child's z-index.
    if (parent_) parent_->paintOrderValid_ = false;
    invalidate();
}

UIA::Rect Widget::innerArea() const {
    // The box shrunk by the margins, limited to what of the widget is visible.
    const UIA::Rect box{absolute_.x + margins_.left, absolute_.y + margins_.top,
                        absolute_.x + width_ - margins_.right, absolute_.y + height_ - margins_.bottom};
    return box.intersected(paintRect_);
}

bool Widget::needsPass() const {
    // A widget hidden by its own bit needs no pass, even when dirty.
    if (!ownVisible_) return false;
    if (layoutRequested_ || styleDirty_) return true;
    return std::any_of(children_.begin(), children_.end(), [](const auto& c) { return c->needsPass(); });
}

void Widget::paintTree(BackgroundDrawingCanvas& canvas, const UIA::Rect& area) {
    // Children receive the clipped area, so nothing draws outside an ancestor's visible rectangle.
    const UIA::Rect here = area.intersected(paintRect_);
    if (here.empty() || !isVisible()) return;
    const auto paintSelf = [&] {
        if (!paintProcedure_) return;
        // The origin is set to the widget's absolute position, so paint procedures draw in
        // widget-local coordinates.
        canvas.setOrigin(absolute_);
        canvas.setRepaintArea({here});
        paintProcedure_(*this, canvas);
    };
    if (!paintsOverChildren_) paintSelf();
    for (Widget* child : paintOrder())
        child->paintTree(canvas, here);
    if (paintsOverChildren_) paintSelf();
}

void Widget::invalidate() {
    // Only attached, visible widgets report damage.
    if (pane_ && isVisible()) pane_->invalidateArea(paintRect_);
}

void Widget::requestLayout() {
    layoutRequested_ = true;
}

void Widget::requestTimer(int32_t ticks) {
    // Negative counts become 0. While detached, the count waits here until attach hands it to the
    // pane.
    pendingTimer_ = std::max(0, ticks);
    if (pane_) {
        pane_->setTimer(this, pendingTimer_);
        pendingTimer_ = 0;
    }
}

void Widget::attach(Pane* pane) {
    pane_ = pane;
    if (pendingTimer_ > 0) {
        pane->setTimer(this, pendingTimer_);
        pendingTimer_ = 0;
    }
    for (auto& c : children_)
        c->attach(pane);
}

void Widget::detach(bool keepTimers) {
    // Children leave first, then this widget. A detached widget still passes the call to its
    // children before returning.
    for (auto& c : children_)
        c->detach(keepTimers);
    if (!pane_) return;
    onShown(false);
    // The root pane forgets it everywhere, and a running countdown ends, unless the widget is only hidden.
    pane_->forget(this, keepTimers);
    if (StyleManager* manager = pane_->paneStyleManager()) manager->forget(this);
    pane_ = nullptr;
    // The paint rectangle is reset, so a later attach computes it fresh instead of invalidating a
    // stale area.
    paintRect_ = {};
}

void Widget::updatePass(const UIA::Rect& clip, bool parentMoved) {
    // 1. Only widgets shown by their own bit take part; a hidden attached widget leaves the window.
    if (!ownVisible_) {
        // The root, which has no parent, stays attached even when hidden.
        if (pane_ && parent_) detach(true);
        return;
    }
    // 2. Attach to the parent's window.
    if (!pane_ && parent_ && parent_->pane_) attach(parent_->pane_);
    if (!pane_) return;
    // 3. Style.
    if (styleDirty_) applyStyle();
    // 4. Position and paint rectangle.
    bool moved = false;
    if (layoutRequested_ || parentMoved) {
        if (parent_) {
            // The position is the parent's absolute position plus its margins and insets plus the
            // widget's own position. For example, a parent at (100, 50) with margins left 4 and
            // top 2, no insets and a child at (10, 5) puts the child at (114, 57).
            absolute_ = {parent_->absolute_.x + parent_->margins_.left + parent_->insetX_ + x_,
                         parent_->absolute_.y + parent_->margins_.top + parent_->insetY_ + y_};
        } else {
            absolute_ = {0, 0};
        }
        const UIA::Rect box = UIA::Rect::ofSize(absolute_.x, absolute_.y, width_, height_);
        // The root is not clipped. Other widgets are clipped to the parent's inner area, and a
        // change invalidates both the old and new rectangles.
        const UIA::Rect rect = parent_ ? box.intersected(clip) : box;
        if (!(rect == paintRect_)) {
            pane_->invalidateArea(paintRect_);
            pane_->invalidateArea(rect);
            paintRect_ = rect;
            moved = true;
        }
    }
    // 5. Timers requested while detached were handed over by attach.
    // 6. Children's sizes.
    const bool layout = layoutRequested_;
    // The flag is cleared before the hook runs, so any request made during layoutChildren stays
    // set for the next pass.
    layoutRequested_ = false;
    if (layout) layoutChildren();
    // 7. Children, clipped to the inner area.
    const UIA::Rect inner = innerArea();
    for (size_t i = 0; i < children_.size(); ++i) {
        // The copy keeps the child alive if it is removed during its own pass. The size is read
        // again on every iteration.
        auto keep = children_[i];
        keep->updatePass(inner, moved);
    }
    // 8. Arrangement.
    arrange();
}

} // namespace Weft
