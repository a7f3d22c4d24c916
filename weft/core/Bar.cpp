/*
 * Lays out a widget's children in a line along one axis. layoutChildren runs first: it can size
 * the bar to its children's breadth or summed length, and it stretches the flexible child to the
 * length that is left. arrange then walks the participating children from one end. It gives each
 * child the full cross breadth and advances a running position by the child's outer length plus
 * the spacing. applyStyle reads "spacing" and warns when the stylesheet sets a size that automatic
 * sizing also computes.
 */
#include "weft/core/Bar.h"

#include "weft/core/WidgetLayers.h"
#include "weft/style/StyleDiagnostics.h"
#include "weft/style/StyleManager.h"

#include <algorithm>
#include <fmt/format.h>

namespace Weft {

const Name& Bar::getClass() const {
    static const Name name("Bar");
    return name;
}

void Bar::setOrientation(int32_t orientation, const Name& styleClass) {
    // Layout and repaint are requested only on a real change, but the paint procedure and the
    // style class are set on every call.
    if (orientation != orientation_) {
        orientation_ = orientation;
        requestLayout();
        invalidate();
    }
    setPaintProcedure([](Widget& w, BackgroundDrawingCanvas& canvas) {
        // Background layer first, then the dye layer over it.
        Layers::background(w, canvas, 0);
        Layers::dye(w, canvas);
    });
    if (!styleClass.empty()) setStyle(styleClass);
}

void Bar::setSpacing(int32_t spacing) {
    if (spacing == spacing_) return;
    spacing_ = spacing;
    requestLayout();
}

void Bar::setFlexibleChild(int32_t index) {
    // The index is not checked here; flexibleWidget treats an out-of-range value as no flexible
    // child.
    flexible_ = index;
    requestLayout();
}

void Bar::setAutomaticBreadth(bool on) {
    autoBreadth_ = on;
    requestLayout();
}

void Bar::setAutomaticLength(bool on) {
    autoLength_ = on;
    requestLayout();
}

void Bar::applyStyle() {
    StyleManager* sm = styleManager();
    int32_t spacing = spacing_;
    // The value goes through setSpacing, so a relayout happens only when the stylesheet's spacing
    // differs from the current one.
    if (sm && sm->get(*this, Name("spacing"), spacing)) setSpacing(spacing);
    Widget::applyStyle();
    if (!sm) return;
    // The stylesheet should not fix what the bar computes; it is told, and layout goes on as it is.
    const Name breadth(horizontal() ? "height" : "width"), length(horizontal() ? "width" : "height");
    if (autoBreadth_) {
        // ruleLine gives the rule's stylesheet line; zero means no rule, so no warning.
        if (const int line = sm->ruleLine(*this, breadth))
            passStyleDiagnostic(
                fmt::format("Layout contradiction - {0} of Bar {1} is given at line {2} of the "
                            "stylesheet but also computed automatically by styleBreadthXXX!!!",
                            breadth.str(), getId().str(), line));
    }
    if (autoLength_) {
        // Automatic length is skipped in layoutChildren whenever a flexible child exists, so this
        // combination is also reported.
        if (flexibleWidget())
            passStyleDiagnostic(
                fmt::format(" Layout contradiction - Bar {0} has a flexible element, but is also "
                            "computed automatically by styleLengthXXX!!!",
                            getId().str()));
        if (const int line = sm->ruleLine(*this, length))
            passStyleDiagnostic(
                fmt::format("Layout contradiction - {0} of Bar {1} is given at line {2} of the "
                            "stylesheet but also computed automatically by styleLengthXXX!!!",
                            length.str(), getId().str(), line));
    }
}

Widget* Bar::flexibleWidget() const {
    // A negative index, or one past the end (for example after children were removed), yields no
    // flexible child.
    if (flexible_ < 0 || size_t(flexible_) >= children().size()) return nullptr;
    return children()[size_t(flexible_)].get();
}

void Bar::layoutChildren() {
    const Margins& m = margins();
    // Automatic breadth: the largest outer breadth of the visible children, absolutely placed ones included.
    if (autoBreadth_) {
        // Example: a horizontal bar with visible children of heights 20 and 30, whose outer top
        // plus bottom margins are 2 and 0. The largest is 30, so the bar's height becomes 30 plus
        // its own top and bottom margins.
        int32_t b = 0;
        for (const auto& c : children()) {
            if (!c->isVisible()) continue;
            const Margins& o = c->outerMargins();
            b = std::max(b, horizontal() ? c->height() + o.top + o.bottom : c->width() + o.left + o.right);
        }
        if (horizontal())
            setSize(width(), b + m.top + m.bottom);
        else
            setSize(b + m.left + m.right, height());
    }
    Widget* flex = flexibleWidget();
    // Automatic length: the sum of the participating children's outer lengths and spacing.
    if (autoLength_ && !flex) {
        int32_t sum = 0;
        for (const auto& c : children()) {
            if (!c->takesPartInLayout()) continue;
            const Margins& o = c->outerMargins();
            // Spacing is added after every child, the last included. Example: children of widths
            // 40 and 60, no margins, spacing 5 give a sum of 110.
            sum += (horizontal() ? c->width() + o.left + o.right : c->height() + o.top + o.bottom) + spacing_;
        }
        if (horizontal())
            setSize(sum + m.left + m.right + insetX(), height());
        else
            setSize(width(), sum + m.top + m.bottom + insetY());
    }
    if (flex) {
        const Margins& fo = flex->outerMargins();
        // rest is every other participating child's outer length plus one spacing each. Example:
        // bar width 200, no margins, two other children 40 wide, spacing 5: rest is 90 and the
        // flexible child becomes 110 wide.
        int32_t rest = 0;
        for (const auto& c : children()) {
            if (c.get() == flex || !c->takesPartInLayout()) continue;
            const Margins& o = c->outerMargins();
            rest += horizontal() ? c->width() + o.right + spacing_ + o.left
                                 : o.bottom + o.top + c->height() + spacing_;
        }
        if (horizontal())
            flex->setSize(width() - m.right - m.left - fo.right - fo.left - rest, flex->height());
        else
            flex->setSize(flex->width(), height() - m.bottom - m.top - rest - fo.bottom - fo.top);
    }
}

void Bar::arrange() {
    const Margins& m = margins();
    // The space inside the margins and insets, used as the starting position for the reversed
    // orientations.
    const int32_t contentWidth = width() - m.left - m.right - insetX();
    const int32_t contentHeight = height() - m.top - m.bottom - insetY();
    // Right-to-left and bottom-to-top start at the far end and count down; the other two start at
    // 0 and count up.
    int32_t run = orientation_ == kRightToLeft   ? contentWidth
                  : orientation_ == kBottomToTop ? contentHeight
                                                 : 0;
    for (const auto& child : children()) {
        Widget& c = *child;
        if (!c.takesPartInLayout()) continue;
        const Margins& o = c.outerMargins();
        if (horizontal()) {
            // Each child is stretched to the full inner height minus its own outer margins.
            c.setHeight(height() - m.bottom - m.top - insetY() - o.bottom - o.top);
            if (orientation_ == kLeftToRight) {
                c.setPosition(run + o.left, o.top);
                run += c.width() + o.right + o.left + spacing_;
            } else {
                // Example: content width 100, child 30 wide, no margins, spacing 5: x is 70 and
                // the next child's right edge starts at 65.
                const int32_t x = run - c.width() - o.right;
                c.setPosition(x, o.top);
                run = x - o.left - spacing_;
            }
        } else {
            c.setWidth(width() - m.right - insetX() - m.left - o.right - o.left);
            if (orientation_ == kTopToBottom) {
                c.setPosition(o.left, run + o.top);
                run += o.bottom + o.top + c.height() + spacing_;
            } else {
                // Bottom-to-top mirrors the right-to-left case along the vertical axis.
                c.setPosition(o.left, run - o.bottom - c.height());
                run -= o.bottom + c.height() + o.top + spacing_;
            }
        }
    }
}

} // namespace Weft
