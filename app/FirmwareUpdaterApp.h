#pragma once
// The updater's application object: one instance per process, its stylesheet, the main widget in a fixed
// window, the question before quitting during an update, and the About and web-page commands.
#include "gp/src/common/Translation.h"
#include "ui/FirmwareUpdaterSettings.h"
#include "ui/UpdateWizardMainWidget.h"
#include "uia/Application.h"
#include "uia/StandaloneWindow.h"
#include "weft/core/Window.h"

#include <functional>
#include <memory>

class UpdateWizardMainWidget;
class AccessibilityBridge;

class FirmwareUpdaterApp : public UIA::Application {
public:
    static constexpr int32_t kCommandAbout = 30003;
    static constexpr int32_t kCommandKnowledgeBase = 40000;
    static constexpr int32_t kCommandHomePage = 40001;
    static constexpr const char* kQuitQuestion = N_(
        "An update is currently in progress. Interrupting the update process may damage the device.\nDo you "
        "really want to quit ?");

    // The record must outlive the application.
    explicit FirmwareUpdaterApp(const FirmwareUpdaterSettings& settings);
    ~FirmwareUpdaterApp() override;

    bool init() override;
    // Shown in a warning box right after the window (empty: none).
    void setStartupWarning(std::string text) { startupWarning_ = std::move(text); }
    // The program (not its tests) serves the window to the desktop's accessibility bus when a screen reader
    // asks for it.
    void setAccessibilityService(bool on) { accessibilityService_ = on; }
    bool onEvent(uint32_t type, void* data) override;

    UpdateWizardMainWidget* mainWidget() const { return widget_.get(); }
    Weft::Window<UIA::StandaloneWindow>* window() const { return window_.get(); }

private:
    std::function<void()> showAbout_;
    const FirmwareUpdaterSettings* settings_;
    std::shared_ptr<UpdateWizardMainWidget> widget_;
    std::unique_ptr<Weft::Window<UIA::StandaloneWindow>> window_;
    std::string startupWarning_;
    bool accessibilityService_ = false;
    std::unique_ptr<AccessibilityBridge> accessibility_;
};
