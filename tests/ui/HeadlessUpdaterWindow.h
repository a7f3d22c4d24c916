#pragma once
// The updater's window as the program makes it (628 x 336, the main widget in its root pane, the shipped
// stylesheet and pictures), on the headless platform, with its workflow scripted by a ScriptedUnit.
#include "platform/headless/HeadlessBackend.h"
#include "tests/ui/ScriptedUnit.h"
#include "ui/UpdateWizardMainWidget.h"
#include "uia/Application.h"
#include "uia/StandaloneWindow.h"
#include "weft/core/ManagerContainer.h"
#include "weft/core/Window.h"

#include <chrono>
#include <memory>

struct HeadlessUpdaterWindow {
    HeadlessUpdaterWindow() {
        Platform::setBackend(&backend);
        app = std::make_unique<UIA::Application>();
        container = std::make_unique<Weft::ManagerContainer>(
            GP::ResourceModule::executable(), Weft::ManagerContainer::Locations{"/none", "/none"});
        stylesheetLoaded = container->defaultStyleManager().loadStylesheet("FirmwareUpdaterStyles.txt");
    }
    ~HeadlessUpdaterWindow() {
        window.reset();
        widget.reset();
        container.reset();
        app.reset();
        Platform::setBackend(nullptr);
    }
    // The widget takes the unit's callables (its first step runs), then the window opens; false when it
    // cannot.
    bool open(ScriptedUnit& unit, float scale = 1.0f) {
        settings = unit.settings();
        widget = Weft::Widget::create<UpdateWizardMainWidget>(settings);
        widget->bindUpgradeLogic(settings);
        backend.setDpiScale(scale);
        window = std::make_unique<Weft::Window<UIA::StandaloneWindow>>();
        window->rootPane()->setStyleManager(&container->defaultStyleManager());
        window->rootPane()->addChild(widget, Weft::Name("FirmwareUpdaterMainWidget"));
        window->rootPane()->setInputWidget(widget.get()); // as the program does
        UIA::WindowParameters p;
        p.contentFlags = UIA::WindowParameters::kHasSize | UIA::WindowParameters::kClientSize;
        p.rect = UIA::Rect::ofSize(0, 0, 628, 336);
        if (!window->create(p)) return false;
        native = backend.lastWindow();
        return true;
    }

    Platform::HeadlessBackend backend;
    std::unique_ptr<UIA::Application> app;
    std::unique_ptr<Weft::ManagerContainer> container;
    bool stylesheetLoaded = false;
    FirmwareUpdaterSettings settings;
    std::shared_ptr<UpdateWizardMainWidget> widget;
    std::unique_ptr<Weft::Window<UIA::StandaloneWindow>> window;
    Platform::HeadlessWindow* native = nullptr;
};
