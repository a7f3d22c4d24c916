#pragma once
// Functions that other threads hand to the GUI thread, run there in posting order. The inbox is made and
// closed on the GUI thread; once closed, what is still queued or posted later is dropped, so a worker that
// outlives a window (or the whole toolkit) never calls into it or wakes a loop that is gone.
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>

namespace UIA {

class GuiThreadInbox {
public:
    // GUI thread, with the platform backend installed.
    static std::shared_ptr<GuiThreadInbox> create();
    ~GuiThreadInbox();
    GuiThreadInbox(const GuiThreadInbox&) = delete;
    GuiThreadInbox& operator=(const GuiThreadInbox&) = delete;

    // Any thread.
    void post(std::function<void()> function);
    // GUI thread. Also done by the destructor.
    void close();

private:
    GuiThreadInbox() = default;
    void runPosted();

    std::mutex lock_;
    std::deque<std::function<void()>> pending_;
    uint32_t handle_ = 0; // 0 once closed
};

} // namespace UIA
