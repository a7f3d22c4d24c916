// The updater's real window content on the headless platform: a full repaint of the main widget with the
// shipped stylesheet and pictures at scale 1 and 2, the same in Japanese (its characters from the system's
// face the text stack falls back to), and a window tick of the Updating screen (the wheel's frame changes
// every second tick). The full repaint also reports, measured in the same run, what it costs in full-window
// pixman "over"s of a translucent picture (counter pixman_overs) and, at scale 2, in scale-1 repaints
// (counter scale_1_repaints).
#include "gp/src/common/Translation.h"
#include "tests/ui/HeadlessUpdaterWindow.h"

#include <benchmark/benchmark.h>
#include <pixman.h>

#include <algorithm>
#include <chrono>
#include <clocale>
#include <cstdlib>
#include <vector>

namespace {

struct UpdaterWindow : HeadlessUpdaterWindow {
    explicit UpdaterWindow(float scale) {
        unit.find = {true};
        open(unit, scale);
        for (int i = 0; i < 3; ++i)
            window->frame(); // styles, layout, first paint: every picture decoded and glyph cached
    }
    void repaintAll() {
        window->rootPane()->invalidateArea({0, 0, 628, 336});
        window->frame();
    }
    ScriptedUnit unit;
};

// The median time of one call of f, in microseconds, over a number of calls.
template <typename F> double medianMicros(F&& f, int calls = 101) {
    std::vector<double> times;
    for (int i = 0; i < calls; ++i) {
        const auto start = std::chrono::steady_clock::now();
        f();
        times.push_back(
            std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count());
    }
    std::nth_element(times.begin(), times.begin() + calls / 2, times.end());
    return times[size_t(calls / 2)];
}

// pixman's "over" of a translucent premultiplied 628 × 336 picture onto an opaque one.
double pixmanOverMicros() {
    constexpr int w = 628, h = 336;
    std::vector<uint32_t> source(size_t(w) * h), target(size_t(w) * h, 0xFF336699);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const uint32_t a = uint32_t(1 + (x + y) % 254);
            source[size_t(y) * w + size_t(x)] =
                a << 24 | (uint32_t(x * 7 & 0xFF) * a / 255) << 16 | (0x40 * a / 255) << 8 | 0x80 * a / 255;
        }
    pixman_image_t* src = pixman_image_create_bits(PIXMAN_a8r8g8b8, w, h, source.data(), w * 4);
    pixman_image_t* dst = pixman_image_create_bits(PIXMAN_a8r8g8b8, w, h, target.data(), w * 4);
    const double us = medianMicros(
        [&] { pixman_image_composite32(PIXMAN_OP_OVER, src, nullptr, dst, 0, 0, 0, 0, 0, 0, w, h); });
    pixman_image_unref(src);
    pixman_image_unref(dst);
    return us;
}

void BM_FullRepaint(benchmark::State& state) {
    UpdaterWindow w(float(state.range(0)));
    for (auto _ : state)
        w.repaintAll();
    // The yardsticks, each against the median of the same number of repaints taken just before it.
    const double ours = medianMicros([&] { w.repaintAll(); });
    state.counters["pixman_overs"] = ours / pixmanOverMicros();
    if (state.range(0) == 2) {
        UpdaterWindow one(1.0f);
        const double scale2 = medianMicros([&] { w.repaintAll(); });
        state.counters["scale_1_repaints"] = scale2 / medianMicros([&] { one.repaintAll(); });
    }
}
BENCHMARK(BM_FullRepaint)->Arg(1)->Arg(2)->Unit(benchmark::kMicrosecond);

// The offer screen in Japanese against BM_FullRepaint/1 (the build tree's catalogues).
void BM_FullRepaintJapanese(benchmark::State& state) {
    setenv("LANGUAGE", "ja", 1);
    setenv("LC_ALL", "C.UTF-8", 1);
    GP::initTranslations("/nonexistent");
    {
        UpdaterWindow w(1.0f);
        for (auto _ : state)
            w.repaintAll();
    }
    unsetenv("LANGUAGE");
    setenv("LC_ALL", "C", 1);
    std::setlocale(LC_ALL, "C");
}
BENCHMARK(BM_FullRepaintJapanese)->Unit(benchmark::kMicrosecond);

void BM_UpdatingTick(benchmark::State& state) {
    UpdaterWindow w(1.0f);
    w.widget->advance(); // UPDATE: the wheel turns from now on
    for (auto _ : state)
        w.window->frame();
}
BENCHMARK(BM_UpdatingTick)->Unit(benchmark::kMicrosecond);

} // namespace
