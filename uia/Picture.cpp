/*
 * Holds the pixel block behind a 40-byte header and draws into it: fills, lines and single pixels
 * take drawing coordinates shifted by the origin and bounded by drawableArea, while setRect,
 * flipVertically and scaling address raw pixels. Translucent pixels use overPixel unless the
 * software-blend flag selects a mix that keeps destination alpha. Frame compositing goes through
 * PictureCombiner with a blending or copying functor, analyseSegments records the nine-segment
 * transparency of each frame, and createScaled builds a resized copy.
 */
#include "uia/Picture.h"

#include "uia/PictureCombiner.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

namespace UIA {

using PictureCombinerFunctors::div255a;

// ---- storage ----

bool Picture::allocate(int32_t width, int32_t height, bool shrink) {
    if (width < 0 || height < 0) return false;
    // The 64-bit product and the 256 MiB limit keep the uint32_t total below from overflowing,
    // since 256 MiB plus 40 bytes fits.
    const uint64_t pixelBytes = uint64_t(width) * uint64_t(height) * 4;
    if (pixelBytes > kMaxPixelBytes) return false;
    const uint32_t needed = uint32_t(kHeaderSize + pixelBytes);
    // A new block only when the size differs and either grows or shrink is asked; otherwise a
    // larger block is kept. State is cleared before new[], so a failure leaves no storage and a
    // size of 0.
    if (needed != storageSize_ && (needed > storageSize_ || shrink)) {
        storage_.reset();
        storageSize_ = 0;
        pixels_ = nullptr;
        storage_.reset(new (std::nothrow) uint8_t[needed]);
        if (!storage_) return false;
        storageSize_ = needed;
    }
    if (!storage_) return false;
    // Pixels start right after the header area, also when the block was kept.
    pixels_ = reinterpret_cast<uint32_t*>(storage_.get() + kHeaderSize);
    return true;
}

bool Picture::setSize(int32_t width, int32_t height, bool shrink) {
    if (!allocate(width, height, shrink)) {
        // After a failure the picture reads as empty, even if an older block is still held.
        width_ = height_ = 0;
        return false;
    }
    width_ = width;
    height_ = height;
    // A new size voids the old origin, clip and segment masks, which described the old pixels.
    origin_ = {};
    clipEnabled_ = false;
    clip_ = {0, 0, width, height};
    segmentMasks_.clear();
    return true;
}

// ---- frames ----

int32_t Picture::frameWidth() const {
    return frameWidthOf(width_);
}

int32_t Picture::frameHeight() const {
    return frameHeightOf(height_);
}

Point Picture::frameOrigin(uint32_t frame) const {
    if (animationCount_ <= 1) return {};
    // Frames split the picture evenly along one axis, stacked downwards for orientation 1 and side
    // by side otherwise: width 90, three frames and frame 5 clamp to frame 2 at x 60.
    const uint32_t i = std::min<uint32_t>(frame, uint32_t(animationCount_ - 1));
    if (animationOrientation_ == 1) return {0, int32_t(i) * (height_ / animationCount_)};
    return {int32_t(i) * (width_ / animationCount_), 0};
}

// ---- clip and origin ----

void Picture::setClip(const Rect& clip) {
    // The clip is confined to the pixels and to drawing coordinates of at least 0: origin (10, 5)
    // on a 100×50 picture gives bounds (0, 0, 90, 45).
    const Rect bounds{std::max(-origin_.x, 0), std::max(-origin_.y, 0), width_ - origin_.x,
                      height_ - origin_.y};
    clip_ = bounds.intersected(clip);
    clipEnabled_ = true;
}

void Picture::disableClip() {
    clipEnabled_ = false;
    clip_ = {0, 0, width_, height_};
}

void Picture::setOrigin(Point origin) {
    if (!clipEnabled_) {
        origin_ = origin;
        return;
    }
    // Moves the clip by the change of origin so it stays on the same pixels, then bounds it again:
    // on a 100×50 picture, clip (0, 0, 20, 20) under origin (0, 0) becomes (0, 0, 15, 15) for
    // origin (5, 5).
    const Rect kept = clip_.translated(origin_.x - origin.x, origin_.y - origin.y);
    origin_ = origin;
    setClip(kept);
}

Rect Picture::drawableArea() const {
    // Without a clip the picture's own bounds still hold: nothing is drawn outside the pixels.
    const Rect bounds{-origin_.x, -origin_.y, width_ - origin_.x, height_ - origin_.y};
    return clipEnabled_ ? clip_.intersected(bounds) : bounds.intersected(bounds);
}

ClipScope::ClipScope(Picture& picture, const Rect& clip)
    : picture_(picture), origin_(picture.origin()), enabled_(picture.clipEnabled()), clip_(picture.clip()) {
    picture_.setClip(enabled_ ? clip.intersected(clip_) : clip);
}

ClipScope::~ClipScope() {
    // Origin first: restoring it while the scope's clip is on would move that clip, and the saved
    // clip must be set under the saved origin.
    picture_.setOrigin(origin_);
    if (enabled_)
        picture_.setClip(clip_);
    else
        picture_.disableClip();
}

// ---- fills, lines, pixels ----

uint32_t Picture::overPixel(uint32_t d, uint32_t colour) {
    // Non-premultiplied over: result alpha is a + (255 − a)·ad/255 and each channel is the
    // alpha-weighted mean divided by it, so 0x80FF0000 over 0xFF0000FF gives 0xFF80007F.
    const uint32_t a = colour >> 24;
    if (a == 255) return colour;
    const uint32_t ad = d >> 24;
    const uint32_t ao = a + ((255 - a) * ad + 127) / 255;
    // Both alphas 0: the result is 0, which avoids a division by zero.
    if (ao == 0) return 0;
    uint32_t out = std::min<uint32_t>(ao, 255) << 24;
    for (int shift = 0; shift <= 16; shift += 8) {
        const uint32_t cs = (colour >> shift) & 0xFF, cd = (d >> shift) & 0xFF;
        const uint32_t c = (cs * a + ao / 2 + (cd * (255 - a) * ad + 127) / 255) / ao;
        out |= std::min<uint32_t>(c, 255) << shift;
    }
    return out;
}

void Picture::fillRun(uint32_t* p, int32_t n, uint32_t colour) {
    // Alpha 255, any colour above 0xFEFFFFFF, goes to the row filler as is.
    if (colour > 0xFEFFFFFFu) {
        PictureRows::rows().fill(p, n, colour);
        return;
    }
    if (softwareBlend_) {
        // Mixes each channel with weights a and 256 − a over 256 and keeps the destination's
        // alpha: red 255 at alpha 128 over black gives 127.
        const uint32_t a = colour >> 24;
        for (int32_t i = 0; i < n; ++i) {
            uint32_t out = p[i] & 0xFF000000u;
            for (int shift = 0; shift <= 16; shift += 8)
                out |= ((((colour >> shift) & 0xFF) * a + ((p[i] >> shift) & 0xFF) * (256 - a)) >> 8)
                       << shift;
            p[i] = out;
        }
        return;
    }
    // A prepared row of the colour, composited in runs of at most 16 pixels.
    alignas(64) uint32_t source[16];
    std::fill_n(source, 16, colour);
    for (int32_t i = 0; i < n; i += 16)
        PictureRows::rows().over(p + i, source, std::min(16, n - i));
}

void Picture::fillRect(int32_t x, int32_t y, int32_t w, int32_t h, uint32_t colour) {
    if (colour < 0x01000000u || empty()) return;
    const Rect r = Rect::ofSize(x, y, w, h).intersected(drawableArea());
    if (r.empty()) return;
    // An opaque rectangle that spans whole rows from column 0 lies end to end in the block and
    // takes one fill.
    if (r.left + origin_.x == 0 && r.width() == width_ && colour > 0xFEFFFFFFu) {
        // Whole rows: one run (at most kMaxPixelBytes / 4 pixels, which an int32_t holds).
        PictureRows::rows().fill(row(r.top + origin_.y), r.width() * r.height(), colour);
        return;
    }
    for (int32_t yy = r.top; yy < r.bottom; ++yy)
        fillRun(row(yy + origin_.y) + r.left + origin_.x, r.width(), colour);
}

// Pixel coordinates: origin and clip are ignored.
void Picture::setRect(const Rect& rect, uint32_t colour) {
    // Bounded by the pixels: the rectangle comes from callers that may be wrong.
    const Rect r = rect.intersected({0, 0, width_, height_});
    for (int32_t y = r.top; y < r.bottom; ++y)
        PictureRows::rows().fill(row(y) + r.left, r.width(), colour);
}

void Picture::invertRect(int32_t x, int32_t y, int32_t w, int32_t h) {
    if (empty()) return;
    // XOR of the colour bits only: alpha is kept, and inverting twice restores the pixels.
    const Rect r = Rect::ofSize(x, y, w, h).intersected(drawableArea());
    for (int32_t yy = r.top; yy < r.bottom; ++yy) {
        uint32_t* p = row(yy + origin_.y) + r.left + origin_.x;
        for (int32_t i = 0; i < r.width(); ++i)
            p[i] ^= 0x00FFFFFFu;
    }
}

void Picture::drawHorizontalLine(int32_t x, int32_t y, int32_t length, uint32_t colour) {
    fillRect(x, y, length, 1, colour);
}

void Picture::drawVerticalLine(int32_t x, int32_t y, int32_t length, uint32_t colour) {
    fillRect(x, y, 1, length, colour);
}

void Picture::drawFrame(int32_t x, int32_t y, int32_t w, int32_t h, uint32_t colour) {
    if (w <= 0 || h <= 0) return;
    // Top, bottom, then the sides only between them, so no pixel is blended twice.
    fillRect(x, y, w, 1, colour);
    if (h >= 2) fillRect(x, y + h - 1, w, 1, colour);
    if (h >= 3) {
        fillRect(x, y + 1, 1, h - 2, colour);
        if (w >= 2) fillRect(x + w - 1, y + 1, 1, h - 2, colour);
    }
}

void Picture::blendPixelUnchecked(int32_t x, int32_t y, uint32_t colour) {
    uint32_t& p = row(y + origin_.y)[x + origin_.x];
    // With software blending a translucent pixel gets the same mix as fills; opaque colours and
    // the other mode go through overPixel, which returns an opaque colour unchanged.
    if (softwareBlend_ && colour <= 0xFEFFFFFFu) {
        fillRun(&p, 1, colour);
        return;
    }
    p = overPixel(p, colour);
}

void Picture::blendPixel(int32_t x, int32_t y, uint32_t colour) {
    const Rect a = drawableArea();
    if (x < a.left || x >= a.right || y < a.top || y >= a.bottom || empty()) return;
    blendPixelUnchecked(x, y, colour);
}

void Picture::drawLine(int32_t x0, int32_t y0, int32_t x1, int32_t y1, uint32_t colour) {
    if (colour < 0x01000000u) return;
    // Integer error stepping on both axes; the loop stops on reaching (x1, y1), so equal end
    // points draw nothing, and (0, 0) to (3, 1) draws (0, 0), (1, 0) and (2, 1).
    const int32_t dx = std::abs(x1 - x0), dy = -std::abs(y1 - y0);
    const int32_t sx = x0 < x1 ? 1 : -1, sy = y0 < y1 ? 1 : -1;
    int32_t err = dx + dy;
    while (x0 != x1 || y0 != y1) {
        blendPixel(x0, y0, colour);
        const int32_t e2 = 2 * err;
        if (e2 >= dy) {
            err += dy;
            x0 += sx;
        }
        if (e2 <= dx) {
            err += dx;
            y0 += sy;
        }
    }
}

void Picture::drawLineAntialiased(float x0, float y0, float x1, float y1, uint32_t colour) {
    const uint32_t alpha = colour >> 24;
    const auto plot = [&](int32_t x, int32_t y, float coverage) {
        const uint32_t a = uint32_t(std::lround(float(alpha) * std::clamp(coverage, 0.0f, 1.0f)));
        if (a) blendPixel(x, y, (colour & 0x00FFFFFFu) | a << 24);
    };
    // The swaps make the loop run along the longer axis from left to right; each column splits the
    // alpha between the two pixels around the exact y, so y 2.25 gives 0.75 to row 2 and 0.25 to
    // row 3.
    const bool steep = std::fabs(y1 - y0) > std::fabs(x1 - x0);
    if (steep) {
        std::swap(x0, y0);
        std::swap(x1, y1);
    }
    if (x0 > x1) {
        std::swap(x0, x1);
        std::swap(y0, y1);
    }
    const float dx = x1 - x0, dy = y1 - y0;
    // dx is 0 only when both end points coincide, as the swap leaves |dx| ≥ |dy|; the gradient
    // then does not matter.
    const float gradient = dx == 0.0f ? 1.0f : dy / dx;
    float y = y0 + gradient * (std::round(x0) - x0);
    // Both rounded end columns are drawn.
    for (int32_t x = int32_t(std::round(x0)); x <= int32_t(std::round(x1)); ++x) {
        const int32_t yi = int32_t(std::floor(y));
        const float f = y - float(yi);
        if (steep) {
            plot(yi, x, 1.0f - f);
            plot(yi + 1, x, f);
        } else {
            plot(x, yi, 1.0f - f);
            plot(x, yi + 1, f);
        }
        y += gradient;
    }
}

// ---- compositing ----

void Picture::blendAt(int32_t x, int32_t y, const Picture& source, uint32_t frame, const Rect* sourceRect) {
    // The four compositing calls differ only in the combiner's functor and in taking a point or a
    // rectangle.
    PictureCombiner<PictureCombinerFunctors::BlendUsingAlpha>(this).drawAt(x, y, source, frame, sourceRect);
}

void Picture::copyAt(int32_t x, int32_t y, const Picture& source, uint32_t frame, const Rect* sourceRect) {
    PictureCombiner<PictureCombinerFunctors::CopySource>(this).drawAt(x, y, source, frame, sourceRect);
}

void Picture::blendInRect(const Rect& rect, const Picture& source, uint32_t frame, const Rect* clipRect) {
    PictureCombiner<PictureCombinerFunctors::BlendUsingAlpha>(this).drawInRect(rect, source, frame, clipRect);
}

void Picture::copyInRect(const Rect& rect, const Picture& source, uint32_t frame, const Rect* clipRect) {
    PictureCombiner<PictureCombinerFunctors::CopySource>(this).drawInRect(rect, source, frame, clipRect);
}

// ---- segments ----

void Picture::analyseSegments() {
    segmentMasks_.clear();
    // Masks exist only for pictures with fixed margins and alpha; then, and for margins that are
    // negative or leave no middle, the list stays empty.
    if (empty() || fixedFlags_ == 0 || !hasAlpha_) return;
    const int32_t frames = std::max(animationCount_, 1);
    const int32_t fw = frameWidth(), fh = frameHeight();
    const int32_t l = marginLeft(), rm = marginRight(), t = marginTop(), bm = marginBottom();
    if (fw - rm - l <= 0 || fh - bm - t <= 0 || l < 0 || rm < 0 || t < 0 || bm < 0) return;
    for (int32_t f = 0; f < frames; ++f) {
        const Point o = frameOrigin(uint32_t(f));
        // All nine bits start set; a pixel with nonzero alpha clears the bit of its segment.
        uint32_t mask = 0x1FF;
        int32_t r = 0;
        while (r < fh) {
            const int band = r < t ? 0 : r < fh - bm ? 1 : 2;
            const int32_t bandEnd = band == 0 ? t : band == 1 ? fh - bm : fh;
            const uint32_t bits = (mask >> (3 * band)) & 7;
            if (bits == 0) {
                r = bandEnd; // all three known to be visible: the next band
                continue;
            }
            const uint32_t* p = row(o.y + r) + o.x;
            const int32_t starts[3] = {0, l, fw - rm};
            int seg = (bits & 1) ? 0 : (bits & 2) ? 1 : 2;
            int32_t c = starts[seg];
            // After a hit the scan jumps to the next segment's first column, as the rest of the
            // hit one need not be read; a hit in the right segment ends the row.
            while (c < fw) {
                if (p[c] >> 24) {
                    const int hit = c < l ? 0 : c >= fw - rm ? 2 : 1;
                    mask &= ~(1u << (3 * band + hit));
                    if (hit == 2) break;
                    c = starts[hit + 1];
                    continue;
                }
                ++c;
            }
            ++r;
        }
        segmentMasks_.push_back(mask);
    }
}

void Picture::flipVertically() {
    // Swaps row i with its mirror row; the middle row of an odd height stays.
    for (int32_t i = 0; i < height_ / 2; ++i)
        std::swap_ranges(row(i), row(i) + width_, row(height_ - 1 - i));
}

// ---- scaling ----

namespace {
// lround rounds halves away from zero: 2.5 gives 3 and −2.5 gives −3.
int32_t roundAway(float v) {
    return int32_t(std::lround(v));
}
} // namespace

std::unique_ptr<Picture> Picture::createScaled(float factor, bool nearest) const {
    auto out = std::make_unique<Picture>();
    out->copyPropertiesFrom(*this);
    const float fw = float(width_) * factor, fh = float(height_) * factor;
    // Negated so that a NaN size fails too; the result is then an empty picture with the copied
    // properties.
    if (!(fw >= 0 && fh >= 0 && fw < 65536 && fh < 65536)) return out;
    const int32_t w = roundAway(fw), h = roundAway(fh);
    if (!out->setSize(w, h, true)) return out;
    out->setFixedTop(roundAway(float(fixedTop_) * factor));
    out->setFixedBottom(roundAway(float(fixedBottom_) * factor));
    out->setFixedLeft(roundAway(float(fixedLeft_) * factor));
    out->setFixedRight(roundAway(float(fixedRight_) * factor));
    if (w == 0 || h == 0 || empty()) return out;

    if (nearest) {
        std::vector<int32_t> xs(static_cast<size_t>(w));
        // Each output column maps to source column x·width/w, computed once: 3 columns doubled to
        // 6 give 0, 0, 1, 1, 2, 2.
        for (int32_t x = 0; x < w; ++x)
            xs[size_t(x)] = std::min(int32_t(int64_t(x) * width_ / w), width_ - 1);
        for (int32_t y = 0; y < h; ++y) {
            const uint32_t* src = row(std::min(int32_t(int64_t(y) * height_ / h), height_ - 1));
            uint32_t* dst = out->row(y);
            for (int32_t x = 0; x < w; ++x)
                dst[x] = src[xs[size_t(x)]];
        }
        return out;
    }
    // Bilinear, pixel centres mapped onto pixel centres, borders replicated; 8-bit fractions.
    struct Tap {
        int32_t i0, i1;
        uint32_t f;
    };
    const auto taps = [](int32_t from, int32_t to) {
        std::vector<Tap> t(static_cast<size_t>(to));
        const double scale = double(from) / double(to);
        for (int32_t i = 0; i < to; ++i) {
            // The output centre i + 0.5 is mapped back, clamped into the source and its fraction
            // kept in 256ths: 2 pixels to 4 give taps (0, 1, 0), (0, 1, 64), (0, 1, 192) and (1,
            // 1, 0).
            double s = (i + 0.5) * scale - 0.5;
            s = std::clamp(s, 0.0, double(from - 1));
            const int32_t i0 = int32_t(s);
            t[size_t(i)] = {i0, std::min(i0 + 1, from - 1), uint32_t(std::lround((s - i0) * 256))};
        }
        return t;
    };
    const auto tx = taps(width_, w), ty = taps(height_, h);
    for (int32_t y = 0; y < h; ++y) {
        const Tap& v = ty[size_t(y)];
        const uint32_t *r0 = row(v.i0), *r1 = row(v.i1);
        uint32_t* dst = out->row(y);
        for (int32_t x = 0; x < w; ++x) {
            const Tap& u = tx[size_t(x)];
            uint32_t px = 0;
            for (int shift = 0; shift <= 24; shift += 8) {
                const uint32_t a = (r0[u.i0] >> shift) & 0xFF, b = (r0[u.i1] >> shift) & 0xFF;
                const uint32_t c = (r1[u.i0] >> shift) & 0xFF, d = (r1[u.i1] >> shift) & 0xFF;
                const uint32_t top = a * (256 - u.f) + b * u.f, bottom = c * (256 - u.f) + d * u.f;
                // The two weights multiply to 65536, so adding 2^15 and shifting by 16 rounds; all
                // four channels, alpha too, are interpolated on non-premultiplied values.
                const uint32_t value = (top * (256 - v.f) + bottom * v.f + (1u << 15)) >> 16;
                px |= std::min<uint32_t>(value, 255) << shift;
            }
            dst[x] = px;
        }
    }
    return out;
}

} // namespace UIA
