/*
 * Turns a widget's logical drawing calls into device-pixel operations on the target picture.
 * toDevice shifts each rectangle by the widget's origin and multiplies it by the scale. A pending
 * ground colour is held back until a drawing call needs it: every drawing method first calls
 * layGround so the ground lies under what is drawn. fill can instead drop the ground when an
 * opaque fill covers all of it.
 */
#include "weft/core/BackgroundDrawingCanvas.h"

#include "uia/Font.h"
#include "uia/Picture.h"
#include "uia/PictureCombiner.h"

#include <cmath>

namespace Weft {

// Each repaint rectangle is clipped to the widget, and empty intersections are skipped. Example:
// origin (10,20) and widget (0,0,50,50) give (10,20,60,70) in the window; area (40,0,100,100)
// meets it at (40,20,60,70), which is returned as (30,0,50,50).
std::vector<UIA::Rect> BackgroundDrawingCanvas::repaintRects(const UIA::Rect& widgetRect) const {
    std::vector<UIA::Rect> out;
    const UIA::Rect inWindow = widgetRect.translated(origin_.x, origin_.y);
    for (const UIA::Rect& a : area_) {
        const UIA::Rect r = a.intersected(inWindow);
        if (!r.empty()) out.push_back(r.translated(-origin_.x, -origin_.y));
    }
    return out;
}

// Floor on the top-left and ceil on the bottom-right make the device rectangle cover every pixel
// it partly touches. Example: scale 1.5, origin (0,0), rect (1,1,3,3) gives (1,1,5,5).
UIA::Rect BackgroundDrawingCanvas::toDevice(const UIA::Rect& r) const {
    const double s = scale_;
    return {int32_t(std::floor((r.left + origin_.x) * s)), int32_t(std::floor((r.top + origin_.y) * s)),
            int32_t(std::ceil((r.right + origin_.x) * s)), int32_t(std::ceil((r.bottom + origin_.y) * s))};
}

void BackgroundDrawingCanvas::setGround(const UIA::Rect& device, uint32_t colour) {
    // A ground already pending is laid first, so setting a new one never discards the old colour.
    layGround();
    // The ground is clipped to the target's bounds, so it is empty when the rectangle lies wholly
    // outside.
    ground_ = device.intersected({0, 0, target_.width(), target_.height()});
    groundColour_ = colour;
}

void BackgroundDrawingCanvas::layGround() {
    if (ground_.empty()) return;
    target_.setRect(ground_, groundColour_);
    ground_ = {};
}

void BackgroundDrawingCanvas::pushClip(const UIA::Rect& r) {
    target_.setClip(toDevice(r));
}

void BackgroundDrawingCanvas::popClip() {
    target_.disableClip();
}

void BackgroundDrawingCanvas::fill(const UIA::Rect& r, uint32_t colour) {
    const UIA::Rect d = toDevice(r);
    // The test passes only for colours whose top byte is 0xFF. The fill's drawable part, moved
    // into pixel coordinates, must contain the whole ground; the ground is then dropped, because
    // the fill overwrites every ground pixel.
    if (!ground_.empty() && colour > 0xFEFFFFFFu) {
        // The pixels the fill stores (drawing coordinates are moved by the target's origin; the ground is in
        // pixels).
        const UIA::Point o = target_.origin();
        if (d.intersected(target_.drawableArea()).translated(o.x, o.y).intersected(ground_) == ground_)
            ground_ = {};
    }
    // In every other case the ground is laid before the fill, so a partial or translucent fill
    // lands on it.
    layGround();
    target_.fillRect(d.left, d.top, d.width(), d.height(), colour);
}

void BackgroundDrawingCanvas::frame(const UIA::Rect& r, uint32_t colour) {
    layGround();
    const UIA::Rect d = toDevice(r);
    target_.drawFrame(d.left, d.top, d.width(), d.height(), colour);
}

void BackgroundDrawingCanvas::picture(const UIA::Rect& r, const UIA::Picture& picture, uint32_t frame) {
    layGround();
    target_.blendInRect(toDevice(r), picture, frame);
}

void BackgroundDrawingCanvas::text(const std::string& text, const UIA::Rect& r, UIA::Font& font,
                                   uint32_t colour, uint32_t flags) {
    layGround();
    font.setScale(scale_);
    font.drawText(target_, toDevice(r), text.data(), ptrdiff_t(text.size()), colour, flags, 0);
}

void BackgroundDrawingCanvas::dye(const UIA::Rect& r, uint32_t colour, const UIA::Picture& mask,
                                  uint32_t frame) {
    layGround();
    UIA::PictureCombiner<UIA::PictureCombinerFunctors::DyeUsingAlphaMask> combiner(&target_, &colour);
    combiner.drawInRect(toDevice(r), mask, frame);
}

} // namespace Weft
