/*
 * Draws one picture into another through a pixel functor chosen by the template argument. drawAt
 * and drawInRect pick the source rectangle, which is a whole picture, one animation frame, or the
 * nine margin segments of a picture with fixed margins. Each piece goes to tile, which clips it to
 * the target's drawable area and feeds it to the functor one row run at a time. Each public draw
 * calls the functor's prepare before any tiling, so CopySource can choose its mode from both
 * pictures. The call operator then combines n destination pixels with n source pixels.
 */
#include "uia/PictureCombiner.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace UIA {

namespace PictureCombinerFunctors {

void BlendUsingAlpha::operator()(uint32_t* d, const uint32_t* s, int32_t n) const {
    PictureRows::rows().blend(d, s, n);
}

void CopySource::prepare(const Picture& target, const Picture& source) {
    // The mode is chosen once per draw. An opaque source is copied verbatim. A source with alpha
    // is composited either by the portable loop below, when either picture asks for software
    // blending, or by the row routines' over operation.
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
        // memmove rather than memcpy keeps the copy defined even when the two rows overlap.
        std::memmove(d, s, size_t(n) * 4);
        return;
    case Mode::Over:
        PictureRows::rows().over(d, s, n);
        return;
    case Mode::Software:
        for (int32_t i = 0; i < n; ++i) {
            const uint32_t sp = s[i], dp = d[i], sa = sp >> 24;
            // A fully opaque pixel replaces the destination and a fully transparent one leaves it
            // untouched. Otherwise each colour byte is mixed as (s*a + d*(255-a)) >> 8 and takes
            // the source alpha; e.g. sa 128, source byte 255 and destination byte 0 give 32640 >>
            // 8 = 127.
            if (sa == 255) {
                d[i] = sp;
            } else if (sa != 0) {
                uint32_t out = sa << 24;
                // Shifts 0, 8 and 16 cover the three colour bytes; the top byte was already set
                // from sa.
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
    // colour is set only by the combiner's two-argument constructor and is 0 otherwise.
    PictureRows::rows().dye(d, s, n, colour);
}

} // namespace PictureCombinerFunctors

template <typename F>
void PictureCombiner<F>::tile(const Rect& area, const Picture& source, const Rect& tileRect) {
    const int32_t tw = tileRect.width(), th = tileRect.height();
    // An empty tile would also make the modulo phase below divide by zero, so it is refused along
    // with an empty area.
    if (tw <= 0 || th <= 0 || area.empty()) return;
    // Margins come from stylesheets: a tile that does not lie inside the source is not drawn.
    if (tileRect.left < 0 || tileRect.top < 0 || tileRect.right > source.width() ||
        tileRect.bottom > source.height())
        return;
    // Only the part of the area inside the target's drawable area is visited. origin then shifts
    // drawing coordinates to the target's own pixel rows and columns.
    const Rect visible = area.intersected(target_->drawableArea());
    if (visible.empty()) return;
    const Point o = target_->origin();
    const int32_t width = visible.width();
    // A narrow tile (a nine-segment picture's edges and centre are often a pixel or two) is laid out along
    // the row once, so that each row is one run through the row code rather than one per copy of the tile.
    const bool spread = tw < kSpreadBelow && width > tw;
    // Kept from one drawing to the next: combiners are made for each drawing.
    thread_local std::vector<uint32_t> spreadRow;
    // The buffer only grows and is per thread, so after one wide draw the narrower ones reuse it
    // without allocating.
    if (spread && spreadRow.size() < size_t(width)) spreadRow.resize(size_t(width));
    // The source row currently spread into spreadRow, with -1 meaning none yet. The row is rebuilt
    // only when sy changes, so a tile one pixel high is spread once for the whole area.
    int32_t spreadFrom = -1;
    for (int32_t y = visible.top; y < visible.bottom; ++y) {
        // The phase keeps the pattern anchored to the unclipped area.
        const int32_t sy = tileRect.top + (y - area.top) % th;
        const uint32_t* srcRow = source.row(sy);
        uint32_t* dstRow = target_->row(y + o.y) + o.x;
        int32_t x = visible.left;
        int32_t sx = tileRect.left + (x - area.left) % tw;
        if (spread) {
            if (spreadFrom != sy) {
                // One copy of the tile from the phase on, then the copies doubled.
                uint32_t* out = spreadRow.data();
                // head runs from the phase to the tile's right edge and the rest wraps from its
                // left; e.g. left 10, tw 4 and sx 12 give head 2, so pixels 12, 13, 10, 11.
                const int32_t head = tileRect.right - sx;
                std::memcpy(out, srcRow + sx, size_t(head) * 4);
                std::memcpy(out + head, srcRow + tileRect.left, size_t(tw - head) * 4);
                // Each pass copies the filled part onto its own end; e.g. tw 3 and width 10 fill
                // 3, then 6, then 10, with the last copy cut to 4.
                for (int32_t done = tw; done < width; done *= 2)
                    std::memcpy(out + done, out, size_t(std::min(done, width - done)) * 4);
                spreadFrom = sy;
            }
            functor_(dstRow + x, spreadRow.data(), width);
            continue;
        }
        while (x < visible.right) {
            // A run stops at the tile's right edge or the visible edge, whichever is nearer; every
            // run after the first starts at the tile's left.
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
    // Nothing is drawn from an empty source or into a missing or empty target.
    if (source.empty() || !target_ || target_->empty()) return;
    functor_.prepare(*target_, source);
    Rect area = sourceRect ? *sourceRect : Rect{0, 0, source.width(), source.height()};
    // An animated source is read at the frame's origin. Without sourceRect the rectangle is also
    // cut to one frame; an explicit sourceRect keeps its size and is read relative to the frame.
    if (source.animationCount() > 1) {
        const Point f = source.frameOrigin(frame);
        area = area.translated(f.x, f.y);
        if (!sourceRect) {
            area.right = area.left + source.frameWidth();
            area.bottom = area.top + source.frameHeight();
        }
    }
    // A rectangle starting outside the source is dropped, and one hanging past the right or bottom
    // is cut back. This lets tile's inside-the-source check pass for what remains.
    if (area.left >= source.width() || area.top >= source.height() || area.left < 0 || area.top < 0) return;
    // Never read outside the source.
    area.right = std::min(area.right, source.width());
    area.bottom = std::min(area.bottom, source.height());
    if (area.empty()) return;
    // The drawing area has the source rectangle's size, so tile lays down exactly one copy.
    tile(Rect::ofSize(x, y, area.width(), area.height()), source, area);
}

template <typename F>
void PictureCombiner<F>::drawInRect(const Rect& rect, const Picture& source, uint32_t frame,
                                    const Rect* clipRect) {
    if (source.empty() || !target_ || target_->empty()) return;
    // Without fixed margins the picture is drawn once at its own size from rect's corner, not
    // stretched or tiled. A clipRect is applied through a ClipScope around that one draw.
    if (source.fixedFlags() == 0) {
        if (clipRect) {
            ClipScope scope(*target_, *clipRect);
            drawAt(rect.left, rect.top, source, frame);
        } else {
            drawAt(rect.left, rect.top, source, frame);
        }
        return;
    }
    // If rect already has the picture's size, and so does any clipRect, the picture is drawn once
    // through drawAt, at the clipRect's corner when there is one.
    if (rect.width() == source.width() && rect.height() == source.height() &&
        (!clipRect || (clipRect->width() == source.width() && clipRect->height() == source.height()))) {
        const Rect& at = clipRect ? *clipRect : rect;
        drawAt(at.left, at.top, source, frame);
        return;
    }
    // prepare must run here too, since the segments go to tile directly rather than through
    // drawAt.
    functor_.prepare(*target_, source);
    const Point f = source.frameOrigin(frame);
    const int32_t fx = f.x, fy = f.y, fw = source.frameWidth(), fh = source.frameHeight();
    const int32_t l = source.marginLeft(), rm = source.marginRight(), t = source.marginTop(),
                  bm = source.marginBottom();
    // cw and ch are the frame's stretchable middle; e.g. a 20-wide frame with margins 4 and 6
    // leaves cw 10. When the margins use up the frame, nothing is drawn.
    const int32_t cw = fw - l - rm, ch = fh - t - bm;
    if (cw <= 0 || ch <= 0) return;
    const int32_t count = std::max(source.animationCount(), 1);
    // The frame is clamped to the last one. Its segmentMasks entry, if any, has a bit set for each
    // segment to leave out; a frame without an entry draws all nine.
    const uint32_t clamped = std::min<uint32_t>(frame, uint32_t(count - 1));
    const auto& masks = source.segmentMasks();
    const uint32_t k = clamped < masks.size() ? masks[clamped] : 0;
    const auto want = [&](uint32_t bit) { return !(k & bit); };

    // The scope uses clipRect, or rect when there is none, and lasts to the end of the call.
    ClipScope scope(*target_, clipRect ? *clipRect : rect);
    // x1 and y2 are where the right and bottom margins start, so the edges and centre repeat their
    // tile across whatever rect leaves between the margins.
    const int32_t left = rect.left, top = rect.top, x1 = rect.right - rm, y2 = rect.bottom - bm;
    const auto corner = [&](int32_t x, int32_t y, Rect src) {
        tile(Rect::ofSize(x, y, src.width(), src.height()), source, src);
    };
    // A margin of 0 skips its corners and edge, but the top and bottom edges and the centre are
    // still drawn when l or rm is 0.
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

// Explicit instantiations, since the members are defined only in this file.
template class PictureCombiner<PictureCombinerFunctors::BlendUsingAlpha>;
template class PictureCombiner<PictureCombinerFunctors::CopySource>;
template class PictureCombiner<PictureCombinerFunctors::DyeUsingAlphaMask>;

} // namespace UIA
