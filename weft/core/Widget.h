#pragma once
// The base of every visual element: a node of the widget tree with the identity stylesheets match, its
// geometry and bounds, and the invalidation that drives styling, layout and repaint. Widgets are owned by
// shared pointers (the parent holds its children); a child knows its parent by a plain pointer.
#include "uia/EventTarget.h"
#include "uia/Geometry.h"
#include "weft/style/StyledElement.h"

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace Weft {

class Pane;
class BackgroundDrawingCanvas;

// The pointer events the root pane sends a widget (the data is a UIA::MouseEventData relative to the
// widget): the base code plus the button bit (1 left, 2 right, 4 middle).
enum WidgetPointerEvent : uint32_t {
    kWidgetPress = 100001,
    kWidgetRelease = 100007,
    kWidgetClick = 100013,
    kWidgetDoublePress = 100019,
};

struct Margins {
    int32_t left = 0, top = 0, right = 0, bottom = 0;
    friend bool operator==(const Margins&, const Margins&) = default;
};

class Widget : public UIA::EventTarget, public StyledElement, public std::enable_shared_from_this<Widget> {
public:
    // Widgets exist only in shared ownership.
    template <class T, class... Args> static std::shared_ptr<T> create(Args&&... args) {
        return std::make_shared<T>(std::forward<Args>(args)...);
    }
    Widget();
    ~Widget() override;

    // Tree.
    void addChild(const std::shared_ptr<Widget>& child, const Name& id = Name());
    void removeChild(Widget* child);
    Widget* parent() const { return parent_; }
    const std::vector<std::shared_ptr<Widget>>& children() const { return children_; }
    // Children in painting and hit-testing order: by "z-index", insertion order among equals.
    const std::vector<Widget*>& paintOrder() const;
    // The root pane of the window the widget is attached to; null while detached.
    Pane* pane() const { return pane_; }

    // Identity.
    void setId(const Name& id);
    // Drops the style manager's cached candidates of this widget and all below it.
    void forgetStyleOfSubtree(StyleManager& manager);
    void setStyle(const Name& styleClass);
    const Name& getId() const { return id_; }
    const Name& getStyle() const { return style_; }
    virtual const Name& getClass() const;
    // A changed value re-styles the subtree (selectors may test an ancestor's attribute).
    void setAttribute(const Name& name, const std::string& value);

    // Flags. A widget is visible (enabled) only when its own bit and the one its ancestors give are set.
    void setVisible(bool visible);
    bool isVisible() const { return ownVisible_ && inheritedVisible_; }
    bool isOwnVisible() const { return ownVisible_; }
    void setEnabled(bool enabled);
    bool isEnabled() const { return ownEnabled_ && inheritedEnabled_; }
    void setSelected(bool selected);
    bool isSelected() const { return selected_; }
    void setAbsolutelyPlaced(bool on) { absolutelyPlaced_ = on; }
    bool isAbsolutelyPlaced() const { return absolutelyPlaced_; }
    void setExcludedFromLayout(bool on);
    bool isExcludedFromLayout() const { return excludedFromLayout_; }
    // Visible, not absolutely placed and not excluded.
    bool takesPartInLayout() const { return isVisible() && !absolutelyPlaced_ && !excludedFromLayout_; }
    bool isStyleDirty() const { return styleDirty_; }
    bool drawsForeground() const { return drawForeground_; }
    void markStyleDirty(bool subtree);

    // Geometry (logical pixels; the position is relative to the parent's content box).
    int32_t x() const { return x_; }
    int32_t y() const { return y_; }
    int32_t width() const { return width_; }
    int32_t height() const { return height_; }
    UIA::Point absolutePosition() const { return absolute_; }
    const UIA::Rect& paintRect() const { return paintRect_; }
    void setPosition(int32_t x, int32_t y);
    // Clamped to the minimum and to a positive maximum.
    void setSize(int32_t width, int32_t height);
    virtual void setWidth(int32_t width) { setSize(width, height_); }
    virtual void setHeight(int32_t height) { setSize(width_, height); }
    void setMinimumSize(int32_t width, int32_t height);
    void setMaximumSize(int32_t width, int32_t height); // 0 = unbounded
    int32_t minimumWidth() const { return minWidth_; }
    int32_t minimumHeight() const { return minHeight_; }
    int32_t maximumWidth() const { return maxWidth_; }
    int32_t maximumHeight() const { return maxHeight_; }
    const Margins& margins() const { return margins_; }
    const Margins& outerMargins() const { return outerMargins_; }
    void setMargins(const Margins& m);
    void setOuterMargins(const Margins& m);
    int32_t zIndex() const { return zIndex_; }
    void setZIndex(int32_t z);
    // Extra insets of the content box, one per axis, in addition to the margins.
    int32_t insetX() const { return insetX_; }
    int32_t insetY() const { return insetY_; }
    // The inner area (the paint rectangle shrunk by the margins), in window coordinates.
    UIA::Rect innerArea() const;

    // Repaint and layout.
    void invalidate();
    void requestLayout();
    bool layoutRequested() const { return layoutRequested_; }

    // Painting: the procedure draws the widget's layers (none in the base); a widget paints before its
    // children unless it paints over them.
    using PaintProcedure = std::function<void(Widget&, BackgroundDrawingCanvas&)>;
    void setPaintProcedure(PaintProcedure procedure) { paintProcedure_ = std::move(procedure); }
    void setPaintsOverChildren(bool on) { paintsOverChildren_ = on; }
    // Paints the widget and its subtree where they meet the area (window coordinates, logical pixels).
    void paintTree(BackgroundDrawingCanvas& canvas, const UIA::Rect& area);

    // Widget timers: after n window ticks the timer hook runs once; n <= 0 cancels.
    void requestTimer(int32_t ticks);
    int32_t pendingTimer() const { return pendingTimer_; }

    // StyledElement.
    const std::string& typeName() const override { return getClass().str(); }
    const std::string& elementId() const override { return id_.str(); }
    const std::string& styleClass() const override { return style_.str(); }
    AttributeValue attribute(const Name& name) const override;
    uint32_t states() const override;
    const StyledElement* parentElement() const override { return parent_; }
    StyleManager* styleManager() const override;

protected:
    // Hooks.
    virtual void layoutChildren() {}
    virtual void arrange() {}
    // Reads the geometry the style gives (margins, bounds, fixed sizes, "draw_foreground", placement,
    // "z-index") and clears style-dirty.
    virtual void applyStyle();
    virtual void onTimer() {}
    virtual void onShown(bool /*shown*/) {}
    void setInsets(int32_t x, int32_t y) { insetX_ = x, insetY_ = y; }

private:
    friend class Pane;
    void attach(Pane* pane);
    // Leaves the window; keepTimers leaves a running countdown waiting (a widget hidden, not removed).
    void detach(bool keepTimers = false);
    void propagateInherited();
    void updatePass(const UIA::Rect& clip, bool parentMoved);
    bool needsPass() const;

    Name id_, style_;
    std::map<Name, std::string> attributes_;
    Widget* parent_ = nullptr;
    std::vector<std::shared_ptr<Widget>> children_;
    mutable std::vector<Widget*> paintOrder_;
    mutable bool paintOrderValid_ = false;
    Pane* pane_ = nullptr;

    int32_t x_ = 0, y_ = 0, width_ = 0, height_ = 0;
    int32_t minWidth_ = 0, minHeight_ = 0, maxWidth_ = 0, maxHeight_ = 0;
    Margins margins_, outerMargins_;
    int32_t zIndex_ = 0;
    int32_t insetX_ = 0, insetY_ = 0;
    UIA::Point absolute_;
    UIA::Rect paintRect_;
    int32_t pendingTimer_ = 0;

    bool ownVisible_ = true, inheritedVisible_ = true;
    bool ownEnabled_ = true, inheritedEnabled_ = true;
    bool selected_ = false;
    bool absolutelyPlaced_ = false;
    bool excludedFromLayout_ = false;
    bool styleDirty_ = true;
    bool drawForeground_ = true;
    bool paintsOverChildren_ = false;
    PaintProcedure paintProcedure_;
    bool layoutRequested_ = true;
};

} // namespace Weft
