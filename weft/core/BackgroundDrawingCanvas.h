#pragma once
// Draws a widget's layers into the window's back buffer: logical rectangles in the widget's coordinates
// become device rectangles of the back buffer at the window's scale factor.
#include "uia/Geometry.h"

#include <cstdint>
#include <string>
#include <vector>

namespace UIA {
class Font;
class Picture;
} // namespace UIA

namespace Weft {

class BackgroundDrawingCanvas {
public:
    BackgroundDrawingCanvas(UIA::Picture& target, float scale) : target_(target), scale_(scale) {}

    // The target with the ground laid: whoever draws into it directly sees what the canvas would.
    UIA::Picture& target() {
        layGround();
        return target_;
    }
    float scale() const { return scale_; }
    // The widget being painted: its absolute position in the window (logical pixels).
    void setOrigin(UIA::Point origin) { origin_ = origin; }
    UIA::Point origin() const { return origin_; }
    // The area being repainted (window coordinates, logical pixels).
    void setRepaintArea(std::vector<UIA::Rect> rects) { area_ = std::move(rects); }
    // The repainted rectangles that meet the given rectangle, in the widget's coordinates.
    std::vector<UIA::Rect> repaintRects(const UIA::Rect& widgetRect) const;

    // The colour the device rectangle must have before anything is drawn on it. It is laid when the first
    // drawing needs it; an opaque fill that covers all of it is drawn in its place, since every pixel would
    // end as the fill's colour either way.
    void setGround(const UIA::Rect& device, uint32_t colour);
    // Lays the ground now if nothing has yet (the end of a paint that drew nothing there).
    void layGround();

    // (floor(left × s), floor(top × s), ceil(right × s), ceil(bottom × s)) of the rectangle at the origin.
    UIA::Rect toDevice(const UIA::Rect& logical) const;

    void pushClip(const UIA::Rect& r);
    void popClip();
    void fill(const UIA::Rect& r, uint32_t colour);
    void frame(const UIA::Rect& r, uint32_t colour);
    void picture(const UIA::Rect& r, const UIA::Picture& picture, uint32_t frame);
    void dye(const UIA::Rect& r, uint32_t colour, const UIA::Picture& mask, uint32_t frame);
    // Horizontal text with the alignment flags (the font is told the canvas's scale).
    void text(const std::string& text, const UIA::Rect& r, UIA::Font& font, uint32_t colour, uint32_t flags);

private:
    UIA::Picture& target_;
    float scale_;
    UIA::Point origin_;
    std::vector<UIA::Rect> area_;
    UIA::Rect ground_;
    uint32_t groundColour_ = 0;
};

} // namespace Weft
