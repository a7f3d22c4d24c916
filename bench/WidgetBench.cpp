// One frame of a window-sized widget tree: about 40 widgets with stretched pictures, colours and text,
// repainted in full at scale 1 and 2, and the cost of a tick when nothing changed.
#include "gp/src/common/ResourceModule.h"
#include "tests/gp/TempDir.h"
#include "tests/uia/PictureFixtures.h"
#include "uia/Picture.h"
#include "weft/core/BackgroundDrawingCanvas.h"
#include "weft/core/Bar.h"
#include "weft/core/Button.h"
#include "weft/core/Label.h"
#include "weft/core/ManagerContainer.h"
#include "weft/core/Pane.h"
#include "weft/style/StyleManager.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <string>

namespace {

using namespace Weft;

// Every widget gets font resource 1 at size 12. Row bars and buttons draw Panel.png with "fixed:
// 8". Buttons under the pointer use animation index 1, and the swatch and the column get solid
// background colours.
constexpr const char* kSheet =
    "* { font-resid: 1; font-size: 12; }\n"
    "Bar.row { image: url(\"Panel.png\"); fixed: 8; margin: 4px; spacing: 6px; }\n"
    "Label { foreground-color: rgba(10, 20, 26, 230); }\n"
    "Button { image: url(\"Panel.png\"); fixed: 8; foreground-color: rgb(16, 35, 49); }\n"
    "Button:over { animation-index: 1; }\n"
    "Bar.swatch { background-color: rgb(242, 242, 242); "
    "background-border-color: rgb(182, 195, 203); }\n"
    "Bar#column { background-color: rgb(255, 255, 255); }\n";

// The constructor's order matters. Skin search is switched on and Panel.png is written into the
// temporary directory before the container is made. The container's source is then pointed at that
// skin folder before the stylesheet that refers to the picture is loaded.
struct Tree {
    explicit Tree(float scale) {
        ManagerContainer::setSkinSearch(true);
        // The fixture's pixel data is 24 × 24 × 4 bytes, every one 0xC0.
        const auto panel = Fixtures::tga(2, 24, 24, 32, true, std::vector<uint8_t>(24 * 24 * 4, 0xC0));
        dir.write("skin/pictures/Panel.png", std::string(panel.begin(), panel.end()));
        container = std::make_unique<ManagerContainer>(GP::ResourceModule::executable(),
                                                       ManagerContainer::Locations{dir.path(), dir.path()});
        container->decideSource();
        container->setSourceMode(ManagerContainer::kSkinFolder, dir.path() / "skin");
        styles = std::make_unique<StyleManager>(container.get());
        // The constructor goes on even when the sheet fails to load. BM_FullRepaint checks ok and
        // skips.
        ok = styles->loadString(kSheet);
        pane->setStyleManager(styles.get());
        pane->setScale(scale);
        pane->setSize(628, 336);
        // Eight rows of 42 pixels fill the column's 336-pixel height exactly.
        auto column = Widget::create<Bar>();
        column->setOrientation(Bar::kTopToBottom);
        column->setSize(628, 336);
        pane->addChild(column, Name("column"));
        for (int r = 0; r < 8; ++r) {
            auto row = Widget::create<Bar>();
            row->setOrientation(Bar::kLeftToRight, Name("row"));
            row->setSize(628, 42);
            column->addChild(row, Name("row" + std::to_string(r)));
            auto name = Widget::create<Label>();
            name->setSize(150, 0);
            name->init("Installed firmware", Name());
            auto value = Widget::create<Label>();
            value->setSize(200, 0);
            value->init("2.4.1 (serial TX-0042-1187)", Name());
            auto button = Widget::create<Button>();
            button->setSize(120, 0);
            button->setText("Update");
            auto swatch = Widget::create<Bar>();
            swatch->setOrientation(Bar::kLeftToRight, Name("swatch"));
            swatch->setSize(60, 0);
            row->addChild(name);
            row->addChild(value);
            row->addChild(button);
            row->addChild(swatch);
        }
        pane->tick();
        // The back picture is in device pixels: 628 × 336 at scale 1 and 1256 × 672 at scale 2. It
        // is filled with opaque white, the value the "covered" counter compares against.
        back.setSize(int32_t(628 * scale), int32_t(336 * scale));
        back.setRect({0, 0, back.width(), back.height()}, 0xFFFFFFFF); // opaque, as the window keeps it
    }
    // The whole pane is invalidated in its own units (628 × 336 at any scale), and the area taken
    // back is painted onto back through a canvas at the pane's scale.
    void paintAll() {
        pane->invalidateArea({0, 0, 628, 336});
        BackgroundDrawingCanvas canvas(back, pane->scale());
        pane->paintTree(canvas, pane->takeInvalidArea());
    }

    TempDir dir;
    std::unique_ptr<ManagerContainer> container;
    std::unique_ptr<StyleManager> styles;
    bool ok = false;
    std::shared_ptr<Pane> pane = Widget::create<Pane>();
    UIA::Picture back;
};

// The count includes w itself. For the tree above: pane 1 + column 1 + 8 rows × (row + 4 children)
// = 42.
size_t countWidgets(const Widget& w) {
    size_t n = 1;
    for (const auto& c : w.children())
        n += countWidgets(*c);
    return n;
}

void BM_FullRepaint(benchmark::State& state) {
    Tree tree(float(state.range(0)));
    if (!tree.ok) {
        state.SkipWithError("stylesheet");
        return;
    }
    tree.paintAll(); // pictures and glyphs loaded once, as after the first frame
    for (auto _ : state) {
        tree.paintAll();
        benchmark::DoNotOptimize(tree.back.pixels());
    }
    state.counters["widgets"] = double(countWidgets(*tree.pane));
    // How much of the window the tree covers, as a check that pictures and text were drawn.
    size_t covered = 0;
    const size_t all = size_t(tree.back.width()) * size_t(tree.back.height());
    // A pixel counts as covered only if it differs from opaque white, so any drawn pixel that is
    // exactly 0xFFFFFFFF counts as uncovered.
    for (size_t i = 0; i < all; ++i)
        covered += tree.back.pixels()[i] != 0xFFFFFFFF;
    state.counters["covered"] = double(covered) / double(all);
}
BENCHMARK(BM_FullRepaint)->Arg(1)->Arg(2)->Unit(benchmark::kMicrosecond);

// Nothing is painted here. The counter only records how many ticks left a non-empty invalid area
// for the following takeInvalidArea call to return.
void BM_IdleTick(benchmark::State& state) {
    Tree tree(1.0f);
    tree.paintAll();
    int64_t paints = 0;
    for (auto _ : state) {
        tree.pane->tick();
        if (!tree.pane->takeInvalidArea().empty()) ++paints;
    }
    state.counters["ticks_that_paint"] = double(paints);
}
BENCHMARK(BM_IdleTick)->Unit(benchmark::kMicrosecond);

} // namespace
