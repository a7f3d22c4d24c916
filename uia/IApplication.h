#pragma once
#include <cstdint>
#include <functional>

namespace UIA {

class AppModule;

// The application as the rest of the system holds it.
class IApplication {
public:
    virtual ~IApplication() = default;
    virtual void setModule(AppModule* module) = 0;
    virtual int run() = 0;
    virtual bool init() = 0;
    virtual void exit(bool initSucceeded) = 0;
    virtual void requestQuit() = 0;
    // Any thread. The function runs on the GUI thread, in posting order, in a later batch.
    virtual void postToGuiThread(std::function<void()> function) = 0;
    virtual void setTimerResolution(int32_t ms) = 0;
    virtual int32_t timerResolution() const = 0;
    // GUI thread. Runs the function once after the delay; the id cancels it.
    virtual uint64_t callAfter(int64_t microseconds, std::function<void()> function) = 0;
    virtual void cancelCall(uint64_t id) = 0;
};

} // namespace UIA
