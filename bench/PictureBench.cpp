// Pixel work at the size of the updater's window (628 × 336).
#include "uia/Picture.h"

#include <benchmark/benchmark.h>
#include <pixman.h>

#include <memory>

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

// "Over" of a translucent 628 × 336 picture onto an opaque one: ours, and pixman's on the same pixels
// (premultiplied first, as pixman wants them; outside the timing).
void BM_OverOurs(benchmark::State& state) {
    auto source = translucent(kW, kH);
    auto target = opaque(kW, kH, 0xFF336699);
    for (auto _ : state) {
        target->copyAt(0, 0, *source, 0);
        benchmark::DoNotOptimize(target->pixels());
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kW * kH);
}
BENCHMARK(BM_OverOurs)->Unit(benchmark::kMicrosecond);

void BM_OverPixman(benchmark::State& state) {
    auto source = translucent(kW, kH);
    for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x) {
            uint32_t& p = source->row(y)[x];
            const uint32_t a = p >> 24;
            uint32_t out = a << 24;
            for (int s = 0; s <= 16; s += 8)
                out |= (((p >> s) & 0xFF) * a / 255) << s;
            p = out;
        }
    auto target = opaque(kW, kH, 0xFF336699);
    pixman_image_t* src = pixman_image_create_bits(PIXMAN_a8r8g8b8, kW, kH, source->pixels(), kW * 4);
    pixman_image_t* dst = pixman_image_create_bits(PIXMAN_a8r8g8b8, kW, kH, target->pixels(), kW * 4);
    for (auto _ : state) {
        pixman_image_composite32(PIXMAN_OP_OVER, src, nullptr, dst, 0, 0, 0, 0, 0, 0, kW, kH);
        benchmark::DoNotOptimize(target->pixels());
    }
    pixman_image_unref(src);
    pixman_image_unref(dst);
    state.SetItemsProcessed(int64_t(state.iterations()) * kW * kH);
}
BENCHMARK(BM_OverPixman)->Unit(benchmark::kMicrosecond);

} // namespace
