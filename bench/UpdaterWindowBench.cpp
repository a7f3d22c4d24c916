// The updater's real window content on the headless platform: a full repaint of the main widget with the
// shipped stylesheet and pictures at scale 1 and 2, the same in Japanese (its characters from the system's
// face the text stack falls back to), and a window tick of the Updating screen (the wheel's frame changes
// every second tick).
#include "gp/src/common/Translation.h"
#include "tests/ui/HeadlessUpdaterWindow.h"

#include <benchmark/benchmark.h>

#include <clocale>
#include <cstdlib>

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
