// The updater's real window content on the headless platform: a full repaint of the main widget with the
// shipped stylesheet and pictures at scale 1 and 2, and a window tick of the Updating screen (the wheel's
// frame changes every second tick).
#include "platform/headless/HeadlessBackend.h"
#include "tests/ui/ScriptedUnit.h"
#include "ui/UpdateWizardMainWidget.h"
#include "uia/Application.h"
#include "uia/StandaloneWindow.h"
#include "weft/core/ManagerContainer.h"
#include "weft/core/Window.h"

#include <benchmark/benchmark.h>

#include <memory>

namespace {

struct UpdaterWindow {
    explicit UpdaterWindow(float scale) {
        Platform::setBackend(&backend);
        backend.setDpiScale(scale);
        app = std::make_unique<UIA::Application>();
        container = std::make_unique<Weft::ManagerContainer>(
            GP::ResourceModule::executable(), Weft::ManagerContainer::Locations{"/none", "/none"});
        container->defaultStyleManager().loadStylesheet("FirmwareUpdaterStyles.txt");
        unit.find = {true};
        unit.enter = {true};
        settings = unit.settings();
        widget = Weft::Widget::create<UpdateWizardMainWidget>(settings);
        widget->bindUpgradeLogic(settings);
        window = std::make_unique<Weft::Window<UIA::StandaloneWindow>>();
        window->rootPane()->setStyleManager(&container->defaultStyleManager());
        window->rootPane()->addChild(widget, Weft::Name("FirmwareUpdaterMainWidget"));
        UIA::WindowParameters p;
        p.contentFlags = UIA::WindowParameters::kHasSize | UIA::WindowParameters::kClientSize;
        p.rect = UIA::Rect::ofSize(0, 0, 627, 335);
        window->create(p);
        for (int i = 0; i < 3; ++i)
            window->frame(); // styles, layout, first paint: every picture decoded and glyph cached
    }
    ~UpdaterWindow() {
        window.reset();
        widget.reset();
        container.reset();
        app.reset();
        Platform::setBackend(nullptr);
    }
    void repaintAll() {
        window->rootPane()->invalidateArea({0, 0, 627, 335});
        window->frame();
    }

    Platform::HeadlessBackend backend;
    std::unique_ptr<UIA::Application> app;
    std::unique_ptr<Weft::ManagerContainer> container;
    ScriptedUnit unit;
    FirmwareUpdaterSettings settings;
    std::shared_ptr<UpdateWizardMainWidget> widget;
    std::unique_ptr<Weft::Window<UIA::StandaloneWindow>> window;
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
