#include "uia/PictureCombiner.h"

#include <algorithm>
#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace UIA {

namespace PictureCombinerFunctors {

#if defined(__SSE2__)
// Two pixels per register as eight 16-bit channels (B, G, R, A, B, G, R, A). Every product below is at most
// 255 × 255 and every sum of two weighted channels at most 255 × 255 too, so 16 bits hold them; div255a and
// div255b agree on that whole range, so one rounding serves all channels.
namespace {
inline __m128i div255(__m128i x) {
    return _mm_srli_epi16(_mm_add_epi16(_mm_add_epi16(x, _mm_srli_epi16(x, 8)), _mm_set1_epi16(1)), 8);
}
inline __m128i alphaOf(__m128i px) {
    return _mm_shufflehi_epi16(_mm_shufflelo_epi16(px, 0xFF), 0xFF);
}
const __m128i kColourLanes = _mm_set_epi16(0, -1, -1, -1, 0, -1, -1, -1);
const __m128i kAlphaLanes = _mm_set_epi16(-1, 0, 0, 0, -1, 0, 0, 0);

// "Over", for two pixels: the alpha lanes take 255 on both sides, which makes the colour formula yield
// as + wd there.
inline __m128i over2(__m128i s, __m128i d) {
    const __m128i sa = alphaOf(s), da = alphaOf(d);
    const __m128i wd = div255(_mm_mullo_epi16(_mm_sub_epi16(_mm_set1_epi16(255), sa), da));
    const __m128i full = _mm_and_si128(kAlphaLanes, _mm_set1_epi16(255));
    const __m128i sc = _mm_or_si128(_mm_and_si128(s, kColourLanes), full);
    const __m128i dc = _mm_or_si128(_mm_and_si128(d, kColourLanes), full);
    return div255(_mm_add_epi16(_mm_mullo_epi16(sa, sc), _mm_mullo_epi16(wd, dc)));
}

// A weighted mix that keeps the destination's alpha: the alpha lanes take da on both sides.
inline __m128i mix2(__m128i s, __m128i d, __m128i weight) {
    const __m128i da = _mm_and_si128(alphaOf(d), kAlphaLanes);
    const __m128i sc = _mm_or_si128(_mm_and_si128(s, kColourLanes), da);
    const __m128i keep = _mm_sub_epi16(_mm_set1_epi16(255), weight);
    return div255(_mm_add_epi16(_mm_mullo_epi16(d, keep), _mm_mullo_epi16(sc, weight)));
}

// Runs f on four pixels at a time: f(sLow, dLow) and f(sHigh, dHigh) on the unpacked halves.
template <typename F> inline int32_t forFours(uint32_t* d, const uint32_t* s, int32_t n, F f) {
    const __m128i zero = _mm_setzero_si128();
    int32_t i = 0;
    for (; i + 4 <= n; i += 4) {
        const __m128i sp = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i));
        const __m128i dp = _mm_loadu_si128(reinterpret_cast<const __m128i*>(d + i));
        const __m128i lo = f(_mm_unpacklo_epi8(sp, zero), _mm_unpacklo_epi8(dp, zero));
        const __m128i hi = f(_mm_unpackhi_epi8(sp, zero), _mm_unpackhi_epi8(dp, zero));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(d + i), _mm_packus_epi16(lo, hi));
    }
    return i;
}
} // namespace
#endif

void BlendUsingAlpha::operator()(uint32_t* d, const uint32_t* s, int32_t n) const {
    int32_t i = 0;
#if defined(__SSE2__)
    i = forFours(d, s, n, [](__m128i sp, __m128i dp) {
        return mix2(sp, dp, div255(_mm_mullo_epi16(alphaOf(sp), alphaOf(dp))));
    });
#endif
    for (; i < n; ++i) {
        const uint32_t sp = s[i], dp = d[i];
        const uint32_t f = div255a((sp >> 24) * (dp >> 24));
        if (f == 0) continue;
        if (f == 255) {
            d[i] = (dp & 0xFF000000u) | (sp & 0x00FFFFFFu);
            continue;
        }
        const uint32_t g = 255 - f;
        const uint32_t b = div255a((dp & 0xFF) * g + (sp & 0xFF) * f);
        const uint32_t gr = div255a(((dp >> 8) & 0xFF) * g + ((sp >> 8) & 0xFF) * f);
        const uint32_t r = div255b(((dp >> 16) & 0xFF) * g + ((sp >> 16) & 0xFF) * f);
        d[i] = (dp & 0xFF000000u) | r << 16 | gr << 8 | b;
    }
}

void overRow(uint32_t* d, const uint32_t* s, int32_t n) {
    int32_t i = 0;
#if defined(__SSE2__)
    i = forFours(d, s, n, over2);
#endif
    for (; i < n; ++i) {
        const uint32_t sp = s[i], dp = d[i];
        const uint32_t sa = sp >> 24, da = dp >> 24;
        if (sa == 255) {
            d[i] = sp;
            continue;
        }
        if (sa == 0 && da == 255) continue;
        const uint32_t wd = div255a((255 - sa) * da);
        const uint32_t b = div255a((sp & 0xFF) * sa + (dp & 0xFF) * wd);
        const uint32_t g = div255a(((sp >> 8) & 0xFF) * sa + ((dp >> 8) & 0xFF) * wd);
        const uint32_t r = div255a(((sp >> 16) & 0xFF) * sa + ((dp >> 16) & 0xFF) * wd);
        d[i] = (sa + wd) << 24 | r << 16 | g << 8 | b;
    }
}

void CopySource::prepare(const Picture& target, const Picture& source) {
    if (!source.hasAlpha())
        mode = Mode::Verbatim;
    else if (target.softwareBlend() || source.softwareBlend())
        mode = Mode::Software;
    else
        mode = Mode::Over;
}

void CopySource::operator()(uint32_t* d, const uint32_t* s, int32_t n) const {
    switch (mode) {
    case Mode::Verbatim:
        std::memmove(d, s, size_t(n) * 4);
        return;
    case Mode::Over:
        overRow(d, s, n);
        return;
    case Mode::Software:
        for (int32_t i = 0; i < n; ++i) {
            const uint32_t sp = s[i], dp = d[i], sa = sp >> 24;
            if (sa == 255) {
                d[i] = sp;
            } else if (sa != 0) {
                uint32_t out = sa << 24;
                for (int shift = 0; shift <= 16; shift += 8) {
                    const uint32_t c =
                        (((sp >> shift) & 0xFF) * sa + ((dp >> shift) & 0xFF) * (255 - sa)) >> 8;
                    out |= c << shift;
                }
                d[i] = out;
            }
        }
        return;
    }
}

void DyeUsingAlphaMask::operator()(uint32_t* d, const uint32_t* s, int32_t n) const {
    const uint32_t ca = colour >> 24;
    const uint32_t cb = colour & 0xFF, cg = (colour >> 8) & 0xFF, cr = (colour >> 16) & 0xFF;
    int32_t i = 0;
#if defined(__SSE2__)
    const __m128i c = _mm_unpacklo_epi8(_mm_set1_epi32(int(colour)), _mm_setzero_si128());
    const __m128i caLanes = _mm_set1_epi16(int16_t(ca));
    i = forFours(d, s, n, [&](__m128i mask, __m128i dp) {
        return mix2(c, dp, div255(_mm_mullo_epi16(alphaOf(mask), caLanes)));
    });
#endif
    for (; i < n; ++i) {
        const uint32_t w = div255a((s[i] >> 24) * ca);
        if (w == 0) continue;
        const uint32_t dp = d[i], v = 255 - w;
        const uint32_t b = div255a((dp & 0xFF) * v + cb * w);
        const uint32_t g = div255a(((dp >> 8) & 0xFF) * v + cg * w);
        const uint32_t r = div255b(((dp >> 16) & 0xFF) * v + cr * w);
        d[i] = (dp & 0xFF000000u) | r << 16 | g << 8 | b;
    }
}

} // namespace PictureCombinerFunctors

template <typename F>
void PictureCombiner<F>::tile(const Rect& area, const Picture& source, const Rect& tileRect) {
    const int32_t tw = tileRect.width(), th = tileRect.height();
    if (tw <= 0 || th <= 0 || area.empty()) return;
    // Margins come from stylesheets: a tile that does not lie inside the source is not drawn.
    if (tileRect.left < 0 || tileRect.top < 0 || tileRect.right > source.width() ||
        tileRect.bottom > source.height())
        return;
    const Rect visible = area.intersected(target_->drawableArea());
    if (visible.empty()) return;
    const Point o = target_->origin();
    for (int32_t y = visible.top; y < visible.bottom; ++y) {
        // The phase keeps the pattern anchored to the unclipped area.
        const int32_t sy = tileRect.top + (y - area.top) % th;
        const uint32_t* srcRow = source.row(sy);
        uint32_t* dstRow = target_->row(y + o.y) + o.x;
        int32_t x = visible.left;
        int32_t sx = tileRect.left + (x - area.left) % tw;
        while (x < visible.right) {
            const int32_t run = std::min(tileRect.right - sx, visible.right - x);
            functor_(dstRow + x, srcRow + sx, run);
            x += run;
            sx = tileRect.left;
        }
    }
}

template <typename F>
void PictureCombiner<F>::drawAt(int32_t x, int32_t y, const Picture& source, uint32_t frame,
                                const Rect* sourceRect) {
    if (source.empty() || !target_ || target_->empty()) return;
    functor_.prepare(*target_, source);
    Rect area = sourceRect ? *sourceRect : Rect{0, 0, source.width(), source.height()};
    if (source.animationCount() > 1) {
        const Point f = source.frameOrigin(frame);
        area = area.translated(f.x, f.y);
        if (!sourceRect) {
            area.right = area.left + source.frameWidth();
            area.bottom = area.top + source.frameHeight();
        }
    }
    if (area.left >= source.width() || area.top >= source.height() || area.left < 0 || area.top < 0) return;
    // Never read outside the source.
    area.right = std::min(area.right, source.width());
    area.bottom = std::min(area.bottom, source.height());
    if (area.empty()) return;
    tile(Rect::ofSize(x, y, area.width(), area.height()), source, area);
}

template <typename F>
void PictureCombiner<F>::drawInRect(const Rect& rect, const Picture& source, uint32_t frame,
                                    const Rect* clipRect) {
    if (source.empty() || !target_ || target_->empty()) return;
    if (source.fixedFlags() == 0) {
        if (clipRect) {
            ClipScope scope(*target_, *clipRect);
            drawAt(rect.left, rect.top, source, frame);
        } else {
            drawAt(rect.left, rect.top, source, frame);
        }
        return;
    }
    if (rect.width() == source.width() && rect.height() == source.height() &&
        (!clipRect || (clipRect->width() == source.width() && clipRect->height() == source.height()))) {
        const Rect& at = clipRect ? *clipRect : rect;
        drawAt(at.left, at.top, source, frame);
        return;
    }
    functor_.prepare(*target_, source);
    const Point f = source.frameOrigin(frame);
    const int32_t fx = f.x, fy = f.y, fw = source.frameWidth(), fh = source.frameHeight();
    const int32_t l = source.marginLeft(), rm = source.marginRight(), t = source.marginTop(),
                  bm = source.marginBottom();
    const int32_t cw = fw - l - rm, ch = fh - t - bm;
    if (cw <= 0 || ch <= 0) return;
    const int32_t count = std::max(source.animationCount(), 1);
    const uint32_t clamped = std::min<uint32_t>(frame, uint32_t(count - 1));
    const auto& masks = source.segmentMasks();
    const uint32_t k = clamped < masks.size() ? masks[clamped] : 0;
    const auto want = [&](uint32_t bit) { return !(k & bit); };

    ClipScope scope(*target_, clipRect ? *clipRect : rect);
    const int32_t left = rect.left, top = rect.top, x1 = rect.right - rm, y2 = rect.bottom - bm;
    const auto corner = [&](int32_t x, int32_t y, Rect src) {
        tile(Rect::ofSize(x, y, src.width(), src.height()), source, src);
    };
    if (t > 0) {
        if (l > 0 && want(kSegmentTopLeft)) corner(left, top, Rect::ofSize(fx, fy, l, t));
        if (want(kSegmentTop)) tile({left + l, top, x1, top + t}, source, Rect::ofSize(fx + l, fy, cw, t));
        if (rm > 0 && want(kSegmentTopRight)) corner(x1, top, Rect::ofSize(fx + fw - rm, fy, rm, t));
    }
    if (l > 0 && want(kSegmentLeft))
        tile({left, top + t, left + l, y2}, source, Rect::ofSize(fx, fy + t, l, ch));
    if (want(kSegmentCentre)) tile({left + l, top + t, x1, y2}, source, Rect::ofSize(fx + l, fy + t, cw, ch));
    if (rm > 0 && want(kSegmentRight))
        tile({x1, top + t, x1 + rm, y2}, source, Rect::ofSize(fx + fw - rm, fy + t, rm, ch));
    if (bm > 0) {
        if (l > 0 && want(kSegmentBottomLeft)) corner(left, y2, Rect::ofSize(fx, fy + fh - bm, l, bm));
        if (want(kSegmentBottom))
            tile({left + l, y2, x1, y2 + bm}, source, Rect::ofSize(fx + l, fy + fh - bm, cw, bm));
        if (rm > 0 && want(kSegmentBottomRight))
            corner(x1, y2, Rect::ofSize(fx + fw - rm, fy + fh - bm, rm, bm));
    }
}

template class PictureCombiner<PictureCombinerFunctors::BlendUsingAlpha>;
template class PictureCombiner<PictureCombinerFunctors::CopySource>;
template class PictureCombiner<PictureCombinerFunctors::DyeUsingAlphaMask>;

} // namespace UIA
