#pragma once
#include "uia/ApplicationMessageWindow.h"
#include "uia/EventTarget.h"
#include "uia/EventTimerManager.h"
#include "uia/IApplication.h"

#include <memory>
#include <string>

namespace UIA {

class WindowBase;

// The application object: owns the GUI thread's message loop, posted work, delayed calls and the timer
// service. Construct it on the GUI thread, with the platform backend installed.
class Application : public EventTarget, public IApplication {
public:
    Application();
    ~Application() override;

    // Sends to onEventFrom with the main window as sender.
    bool sendEvent(uint32_t type, void* data) override;
    // Handles the quit command; everything else is unhandled.
    bool onEvent(uint32_t type, void* data) override;

    virtual bool onEventFrom(uint32_t type, void* data, EventTarget* sender);

    void setModule(AppModule* module) override { module_ = module; }
    int run() override;
    bool init() override { return true; }
    void exit(bool /*initSucceeded*/) override {}
    void requestQuit() override;
    void postToGuiThread(std::function<void()> function) override;
    void setTimerResolution(int32_t ms) override { timerManager_.setTimerResolution(ms); }
    int32_t timerResolution() const override { return timerManager_.timerResolution(); }
    uint64_t callAfter(int64_t microseconds, std::function<void()> function) override;
    void cancelCall(uint64_t id) override;

    AppModule* module() const { return module_; }
    const std::string& name() const { return name_; }
    void setName(std::string name) { name_ = std::move(name); }
    WindowBase* mainWindow() const { return mainWindow_; }
    void setMainWindow(WindowBase* window) {
        mainWindow_ = window;
        if (window) hadMainWindow_ = true;
    }
    bool quitting() const { return quitting_; }
    bool perMonitorScaling() const { return perMonitorScaling_; }
    void setPerMonitorScaling(bool on) { perMonitorScaling_ = on; }
    EventTimerManager& timerManager() { return timerManager_; }
    ApplicationMessageWindow& messageWindow() { return *messageWindow_; }
    // The longest time one message of the loop kept the GUI thread busy, in microseconds.
    int64_t longestStepMicros() const { return longestStepMicros_; }

    // The application of this process while one exists.
    static Application* instance();

private:
    void onQuitCommand();

    std::unique_ptr<ApplicationMessageWindow> messageWindow_;
    AppModule* module_ = nullptr;
    std::string name_;
    WindowBase* mainWindow_ = nullptr;
    bool hadMainWindow_ = false;
    bool quitting_ = false;
    bool perMonitorScaling_ = true;
    int64_t longestStepMicros_ = 0;
    EventTimerManager timerManager_;
};

} // namespace UIA
