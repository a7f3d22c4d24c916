// The updater's real window content on the headless platform: a full repaint of the main widget with the
// shipped stylesheet and pictures at scale 1 and 2, and a window tick of the Updating screen (the wheel's
// frame changes every second tick).
#include "tests/ui/HeadlessUpdaterWindow.h"

#include <benchmark/benchmark.h>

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

void BM_FullRepaint(benchmark::State& state) {
    UpdaterWindow w(float(state.range(0)));
    for (auto _ : state)
        w.repaintAll();
}
BENCHMARK(BM_FullRepaint)->Arg(1)->Arg(2)->Unit(benchmark::kMicrosecond);

void BM_UpdatingTick(benchmark::State& state) {
    UpdaterWindow w(1.0f);
    w.widget->advance(); // UPDATE: the wheel turns from now on
    for (auto _ : state)
        w.window->frame();
}
BENCHMARK(BM_UpdatingTick)->Unit(benchmark::kMicrosecond);

} // namespace
