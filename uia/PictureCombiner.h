#pragma once
// Drawing one picture into another, pixel rows at a time, through one of three ways of combining pixels.
#include "uia/Picture.h"
#include "uia/PictureRows.h"

#include <cstdint>

namespace UIA {

namespace PictureCombinerFunctors {

using PictureRows::div255a;
using PictureRows::div255b;

// The source weighted by its own and the destination's alpha; the destination keeps its alpha.
struct BlendUsingAlpha {
    void prepare(const Picture&, const Picture&) {}
    void operator()(uint32_t* d, const uint32_t* s, int32_t n) const;
};

// The source replaces the destination (or, with alpha, is laid over it).
struct CopySource {
    enum class Mode { Verbatim, Software, Over };
    Mode mode = Mode::Over;
    void prepare(const Picture& target, const Picture& source);
    void operator()(uint32_t* d, const uint32_t* s, int32_t n) const;
};

// The dye colour painted through the source's alpha; the source's colours are not read.
struct DyeUsingAlphaMask {
    uint32_t colour = 0;
    void prepare(const Picture&, const Picture&) {}
    void operator()(uint32_t* d, const uint32_t* s, int32_t n) const;
};

} // namespace PictureCombinerFunctors

template <typename F> class PictureCombiner {
public:
    explicit PictureCombiner(Picture* target) : target_(target) {}
    // The dye variant: the colour painted through the mask.
    PictureCombiner(Picture* target, const uint32_t* colour) : target_(target) {
        if constexpr (requires(F f) { f.colour; }) functor_.colour = *colour;
    }
    virtual ~PictureCombiner() = default;

    void drawAt(int32_t x, int32_t y, const Picture& source, uint32_t frame,
                const Rect* sourceRect = nullptr);
    void drawInRect(const Rect& rect, const Picture& source, uint32_t frame, const Rect* clipRect = nullptr);

private:
    // Fills the area (drawing coordinates) with copies of the tile, anchored at the area's top-left corner.
    void tile(const Rect& area, const Picture& source, const Rect& tileRect);

    // Tiles narrower than this are spread along a row first.
    static constexpr int32_t kSpreadBelow = 64;

    Picture* target_;
    F functor_;
};

} // namespace UIA
