#pragma once
// The GUI thread's hidden window: it brings posted functions and delayed calls onto the GUI thread.
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace UIA {

struct Message;

class ApplicationMessageWindow {
public:
    // Created on the GUI thread. commandHandler receives the command messages sent to this window.
    explicit ApplicationMessageWindow(std::function<void(int32_t command)> commandHandler);
    ~ApplicationMessageWindow();
    ApplicationMessageWindow(const ApplicationMessageWindow&) = delete;
    ApplicationMessageWindow& operator=(const ApplicationMessageWindow&) = delete;

    // Any thread.
    void postToGuiThread(std::function<void()> function);
    // GUI thread. The delay is in microseconds; the window-system timer has millisecond steps.
    uint64_t callAfter(int64_t microseconds, std::function<void()> function);
    void cancelCall(uint64_t id);
    // Any thread: sends the command to this window's command handler on the GUI thread.
    void postCommand(int32_t command);

    uint32_t handle() const { return handle_; }
    // "UIA_InternalWindow_" and a random UUID, made once per process.
    static const std::string& className();

private:
    void onMessage(const Message& message);
    void runPosted();
    void runDelayed(uintptr_t timerId);

    uint32_t handle_ = 0;
    std::function<void(int32_t)> commandHandler_;

    std::mutex queueLock_;
    std::vector<std::function<void()>> pending_;
    std::vector<std::function<void()>> spare_;

    std::mutex callLock_;
    std::map<uint64_t, std::function<void()>> calls_;
    uint64_t nextCallId_ = 0;
};

} // namespace UIA
