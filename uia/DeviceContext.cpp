/*
 * Presents a back buffer drawn at the integer scale factor onto the bound window. When the sizes
 * agree it copies pixels one to one; otherwise it maps the damage back into picture pixels for a
 * stretched present. It also premultiplies ARGB colours.
 */
#include "uia/DeviceContext.h"

#include "uia/Picture.h"

#include <algorithm>
#include <cmath>

namespace UIA {

int32_t roundHalfAway(double x) {
    return int32_t(std::round(x)); // std::round rounds halves away from zero
}

void DeviceContext::bind(Platform::NativeWindow* window, const Platform::DeviceRect& damage,
                         float integerFactor, float exactFactor) {
    window_ = window;
    damage_ = damage;
    integerFactor_ = integerFactor > 0 ? integerFactor : 1.0f;
    exactFactor_ = exactFactor > 0 ? exactFactor : 1.0f;
}

void DeviceContext::drawPicture(const Picture& p) {
    if (!window_ || p.empty()) return;
    const double k = integerFactor_, e = exactFactor_;
    const int32_t w = roundHalfAway(p.width() / k), h = roundHalfAway(p.height() / k);
    const int32_t W = roundHalfAway(w * e), H = roundHalfAway(h * e);
    Platform::DeviceRect d = damage_;
    if (d.right == 0) d.right = W;
    if (d.bottom == 0) d.bottom = H;
    if (d.right <= d.left || d.bottom <= d.top) return;

    // With k = e = 2, a 200×100 picture gives w, h = 100, 50 and W, H = 200, 100, so a straight
    // copy; with k = 2 and e = 1.5 it gives W, H = 150, 75 and takes the stretch path.
    if (W == p.width() && H == p.height()) {
        // Never read outside the picture, whatever the damage says.
        Platform::DeviceRect s{d.left, d.top, std::min(d.right, W), std::min(d.bottom, H)};
        if (s.right <= s.left || s.bottom <= s.top) return;
        window_->present(p.pixels(), p.width(), p.height(), s, s);
        return;
    }
    // f maps device pixels to picture pixels: at k = 2 and e = 1.5, the full damage 0,0–150,75
    // reads the source 0,0–200,100.
    const double f = k / e;
    Platform::DeviceRect s;
    s.left = roundHalfAway(d.left * f);
    s.top = roundHalfAway(d.top * f);
    s.right = s.left + roundHalfAway((d.right - d.left) * f);
    s.bottom = s.top + roundHalfAway((d.bottom - d.top) * f);
    s.right = std::min(s.right, p.width());
    s.bottom = std::min(s.bottom, p.height());
    if (s.right <= s.left || s.bottom <= s.top) return;
    window_->present(p.pixels(), p.width(), p.height(), s, d);
}

uint32_t premultiplied(uint32_t c) {
    const uint32_t a = c >> 24;
    // 0x80FF4020 gives A = 128 and R, G, B = 128, 32, 16, so the result is 0x80802010.
    const uint32_t r = ((c >> 16) & 0xFF) * a / 255, g = ((c >> 8) & 0xFF) * a / 255,
                   b = (c & 0xFF) * a / 255;
    return (a << 24) | (r << 16) | (g << 8) | b;
}

} // namespace UIA
