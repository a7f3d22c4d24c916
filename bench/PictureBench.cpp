// Pixel work at the size of the updater's window (628 × 336).
#include "uia/Picture.h"
#include "uia/PictureCombiner.h"
#include "uia/PictureRows.h"

#include <benchmark/benchmark.h>
#include <pixman.h>

#include <memory>
#include <string>

namespace {

constexpr int kW = 628, kH = 336;

std::unique_ptr<UIA::Picture> opaque(int w, int h, uint32_t colour) {
    auto p = std::make_unique<UIA::Picture>();
    p->setSize(w, h);
    p->setRect({0, 0, w, h}, colour);
    return p;
}

// A translucent gradient over the whole picture: every pixel needs the full formula.
std::unique_ptr<UIA::Picture> translucent(int w, int h) {
    auto p = std::make_unique<UIA::Picture>();
    p->setSize(w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            p->row(y)[x] = uint32_t(1 + (x + y) % 254) << 24 | uint32_t(x * 7 & 0xFF) << 16 | 0x4080;
    p->setHasAlpha(true);
    return p;
}

void BM_BlendInRectNineSegment(benchmark::State& state) {
    auto target = opaque(kW, kH, 0xFFEEEEEE);
    // A panel background: opaque centre, soft translucent border, 12-pixel margins.
    auto panel = opaque(40, 40, 0xFFFFFFFF);
    for (int i = 0; i < 12; ++i)
        panel->drawFrame(i, i, 40 - 2 * i, 40 - 2 * i, uint32_t(20 * i + 10) << 24 | 0x808080);
    panel->setHasAlpha(true);
    panel->setFixedTop(12), panel->setFixedBottom(12), panel->setFixedLeft(12), panel->setFixedRight(12);
    panel->setFixedVertical(true), panel->setFixedHorizontal(true);
    panel->analyseSegments();
    for (auto _ : state) {
        target->blendInRect({0, 0, kW, kH}, *panel, 0);
        benchmark::DoNotOptimize(target->pixels());
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kW * kH);
}
BENCHMARK(BM_BlendInRectNineSegment)->Unit(benchmark::kMicrosecond);

void BM_FillRectTranslucent(benchmark::State& state) {
    auto target = opaque(kW, kH, 0xFF336699);
    for (auto _ : state) {
        target->fillRect(0, 0, kW, kH, 0x80FFFFFF);
        benchmark::DoNotOptimize(target->pixels());
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kW * kH);
}
BENCHMARK(BM_FillRectTranslucent)->Unit(benchmark::kMicrosecond);

void BM_CreateScaledBy2(benchmark::State& state) {
    auto source = translucent(kW / 2, kH / 2);
    const bool nearest = state.range(0) != 0;
    for (auto _ : state)
        benchmark::DoNotOptimize(source->createScaled(2.0f, nearest));
    state.SetLabel(nearest ? "nearest" : "bilinear");
}
BENCHMARK(BM_CreateScaledBy2)->Arg(1)->Arg(0)->Unit(benchmark::kMicrosecond);

// The combiner's three blends on a translucent 628 × 336 picture over an opaque one, and pixman's nearest
// operator on the same pixels (premultiplied first, as pixman wants them; outside the timing): "over" against
// OVER, the blend that keeps the destination's alpha against ATOP, the dye through a mask against OVER of a
// solid colour through the mask. Each of ours also per kind of row code (0 plain, 1 SSE2, 2 AVX2).

std::unique_ptr<UIA::Picture> premultiplied(const UIA::Picture& from) {
    auto p = opaque(from.width(), from.height(), 0);
    for (int y = 0; y < from.height(); ++y)
        for (int x = 0; x < from.width(); ++x) {
            const uint32_t px = from.row(y)[x], a = px >> 24;
            uint32_t out = a << 24;
            for (int s = 0; s <= 16; s += 8)
                out |= (((px >> s) & 0xFF) * a / 255) << s;
            p->row(y)[x] = out;
        }
    return p;
}

// Ours through the combiner: 0 "over", 1 the blend that keeps the destination's alpha, 2 the dye.
void BM_Ours(benchmark::State& state) {
    auto source = translucent(kW, kH);
    auto target = opaque(kW, kH, 0xFF336699);
    const uint32_t colour = 0xFFE06020;
    const int64_t op = state.range(0);
    for (auto _ : state) {
        if (op == 0) target->copyAt(0, 0, *source, 0);
        if (op == 1) target->blendAt(0, 0, *source, 0);
        if (op == 2)
            UIA::PictureCombiner<UIA::PictureCombinerFunctors::DyeUsingAlphaMask>(target.get(), &colour)
                .drawAt(0, 0, *source, 0);
        benchmark::DoNotOptimize(target->pixels());
    }
    state.SetLabel(op == 0 ? "over" : op == 1 ? "blend" : "dye");
    state.SetItemsProcessed(int64_t(state.iterations()) * kW * kH);
}
BENCHMARK(BM_Ours)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMicrosecond);

// Rows straight through one kind of row code: 0 over, 1 blend, 2 dye.
void BM_RowsByKind(benchmark::State& state) {
    const auto kind = UIA::PictureRows::Kernels(state.range(0));
    const UIA::PictureRows::RowFunctions* f = UIA::PictureRows::rowFunctions(kind);
    if (!f) {
        state.SkipWithError("this processor has not got it");
        return;
    }
    auto source = translucent(kW, kH);
    auto target = opaque(kW, kH, 0xFF336699);
    const int64_t blend = state.range(1);
    for (auto _ : state) {
        for (int y = 0; y < kH; ++y) {
            if (blend == 0) f->over(target->row(y), source->row(y), kW);
            if (blend == 1) f->blend(target->row(y), source->row(y), kW);
            if (blend == 2) f->dye(target->row(y), source->row(y), kW, 0xFFE06020);
        }
        benchmark::DoNotOptimize(target->pixels());
    }
    state.SetLabel(std::string(kind == UIA::PictureRows::Kernels::Plain  ? "plain "
                               : kind == UIA::PictureRows::Kernels::Sse2 ? "SSE2 "
                                                                         : "AVX2 ") +
                   (blend == 0   ? "over"
                    : blend == 1 ? "blend"
                                 : "dye"));
    state.SetItemsProcessed(int64_t(state.iterations()) * kW * kH);
}
BENCHMARK(BM_RowsByKind)->ArgsProduct({{0, 1, 2}, {0, 1, 2}})->Unit(benchmark::kMicrosecond);

// pixman: 0 OVER, 1 ATOP, 2 OVER of a solid colour through the mask.
void BM_Pixman(benchmark::State& state) {
    auto source = premultiplied(*translucent(kW, kH));
    auto target = opaque(kW, kH, 0xFF336699);
    pixman_image_t* src = pixman_image_create_bits(PIXMAN_a8r8g8b8, kW, kH, source->pixels(), kW * 4);
    pixman_image_t* dst = pixman_image_create_bits(PIXMAN_a8r8g8b8, kW, kH, target->pixels(), kW * 4);
    const pixman_color_t colour{0xE0E0, 0x6060, 0x2020, 0xFFFF};
    pixman_image_t* solid = pixman_image_create_solid_fill(&colour);
    const int64_t op = state.range(0);
    for (auto _ : state) {
        if (op == 2)
            pixman_image_composite32(PIXMAN_OP_OVER, solid, src, dst, 0, 0, 0, 0, 0, 0, kW, kH);
        else
            pixman_image_composite32(op == 0 ? PIXMAN_OP_OVER : PIXMAN_OP_ATOP, src, nullptr, dst, 0, 0, 0, 0,
                                     0, 0, kW, kH);
        benchmark::DoNotOptimize(target->pixels());
    }
    pixman_image_unref(solid);
    pixman_image_unref(src);
    pixman_image_unref(dst);
    state.SetLabel(op == 0 ? "OVER" : op == 1 ? "ATOP" : "OVER solid through mask");
    state.SetItemsProcessed(int64_t(state.iterations()) * kW * kH);
}
BENCHMARK(BM_Pixman)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMicrosecond);

} // namespace
