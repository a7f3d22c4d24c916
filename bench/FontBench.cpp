// The longest message of the updater's screens, drawn into a 520-pixel-wide area with a warm glyph cache.
#include "uia/Font.h"
#include "uia/Picture.h"

#include <benchmark/benchmark.h>

namespace {

const char* kMessage = "An error occurred while updating your Taliska+ (error -2). Please disconnect the "
                       "Taliska+, unpower it and quit "
                       "the Taliska+ Updater. Then reconnect the Taliska+, restart Taliska+ Updater and try "
                       "performing the update "
                       "again. Alternatively contact the Velm Technical Support.";

void BM_DrawTextLongestMessage(benchmark::State& state) {
    const float scale = float(state.range(0));
    UIA::FontDescription d;
    d.resourceId = 1;
    d.size = 12;
    UIA::Font font(d);
    font.setScale(scale);
    const int w = int(520 * scale), h = int(120 * scale);
    UIA::Picture picture;
    picture.setSize(w, h);
    picture.setRect({0, 0, w, h}, 0xFFFFFFFF);
    // The message as the label wraps it: four lines.
    const std::string text = std::string(kMessage, 100) + "\n" + std::string(kMessage + 100, 80) + "\n" +
                             std::string(kMessage + 180, 60) + "\n" + std::string(kMessage + 240);
    font.drawText(picture, {0, 0, w, h}, text.c_str(), -1, 0xFF333333, UIA::kAlignLeft, 2); // warm the cache
    for (auto _ : state) {
        font.drawText(picture, {0, 0, w, h}, text.c_str(), -1, 0xFF333333, UIA::kAlignLeft, 2);
        benchmark::DoNotOptimize(picture.pixels());
    }
    state.SetLabel("scale " + std::to_string(state.range(0)));
}
BENCHMARK(BM_DrawTextLongestMessage)->Arg(1)->Arg(2)->Unit(benchmark::kMicrosecond);

} // namespace
