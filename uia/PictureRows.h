#pragma once
// The three ways of combining a row of pixels with another ("over", a blend that keeps the destination's
// alpha, a colour through an alpha mask) and the filling of a row, each as plain code and as SSE2 and AVX2
// code that gives the same bytes. The widest the processor runs is chosen once; tests and benchmarks may name
// one.
#include <cstdint>

namespace UIA::PictureRows {

// Rounding divisions by 255 (each channel uses the one its formula names).
constexpr uint32_t div255a(uint32_t x) {
    return (x + (x >> 8) + 1) >> 8;
}
constexpr uint32_t div255b(uint32_t x) {
    return (x * 257 + 256) >> 16;
}

enum class Kernels { Plain, Sse2, Avx2 };

struct RowFunctions {
    // "Over" of non-premultiplied pixels: colour = as·Cs + (1 − as)·ad·Cd, alpha = as + (1 − as)·ad.
    void (*over)(uint32_t* d, const uint32_t* s, int32_t n);
    // The source weighted by its own and the destination's alpha; the destination keeps its alpha.
    void (*blend)(uint32_t* d, const uint32_t* s, int32_t n);
    // The colour painted through the mask's alpha (the mask's colours are not read); the destination keeps
    // its alpha.
    void (*dye)(uint32_t* d, const uint32_t* mask, int32_t n, uint32_t colour);
    // Stores the colour, unchanged, into n pixels.
    void (*fill)(uint32_t* d, int32_t n, uint32_t colour);
};

// The functions of one kind, or nullptr where this processor (or this build) has not got it.
const RowFunctions* rowFunctions(Kernels kind);
// The widest kind this processor runs, chosen at the first call.
const RowFunctions& rows();

} // namespace UIA::PictureRows
