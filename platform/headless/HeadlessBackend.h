#pragma once
// The backend of tests: no display, a simulated clock, scripted events and message-box answers.
//
// The clock only moves when the GUI thread waits: a wait with a deadline jumps the clock to it at once,
// so a 40 ms tick costs no real time. A wait without a deadline blocks until another thread wakes it.
#include "platform/Backend.h"
#include "platform/headless/HeadlessWindow.h"

#include <condition_variable>
#include <deque>
#include <mutex>
#include <string>
#include <vector>

namespace Platform {

class HeadlessBackend final : public Backend {
public:
    int64_t nowMicros() override;
    void advance(int64_t micros);
    void waitForEvents(std::optional<int64_t> deadlineMicros,
                       const std::function<void(const Event&)>& onEvent) override;
    void wake() override;
    // Queues an event that the next wait reports.
    void scriptEvent(const Event& event);
    int waitCount() const;

    std::unique_ptr<NativeWindow> createWindow(const WindowOptions& options) override;
    void focusWindow(NativeWindow& window) override { focused = window.id(); }
    void captureMouse(bool on) override { mouseCaptured = on; }
    // The windows made so far (owned by their callers; null once destroyed is not tracked).
    HeadlessWindow* lastWindow() const { return lastWindow_; }
    void setDpiScale(float scale) { dpiScale_ = scale; }
    uint32_t focused = 0;
    bool mouseCaptured = false;

    bool loadCursors() override;
    void releaseCursors() override;
    void showCursor(int index) override;
    void setCursorsFail(bool fail) { cursorsFail_ = fail; }
    bool cursorsLoaded() const { return cursorsLoaded_; }
    int shownCursor() const { return shownCursor_; }

    // An answer names the label of the button to press; an empty label presses the default button,
    // and "<close>" closes the box without a button (as Escape does).
    void scriptMessageBoxAnswer(std::string label);
    // Makes the next boxes fail to show, as when the window system is gone.
    void setMessageBoxesFail(bool fail);
    std::vector<MessageBoxRequest> shownMessageBoxes() const;

    std::vector<std::string> openedUrls() const;

    int showMessageBox(const MessageBoxRequest& box) override;
    bool openUrl(const std::string& url) override;
    bool setClipboardText(const std::string& text) override;
    std::string clipboardText() const;

private:
    mutable std::mutex lock_;
    std::condition_variable woken_;
    int64_t now_ = 1'000'000;
    std::string clipboard_;
    bool wakePending_ = false;
    int waits_ = 0;
    std::deque<Event> events_;
    bool cursorsFail_ = false;
    HeadlessWindow* lastWindow_ = nullptr;
    uint32_t nextWindowId_ = 1;
    float dpiScale_ = 1.0f;
    bool cursorsLoaded_ = false;
    int shownCursor_ = -1;
    std::deque<std::string> answers_;
    std::vector<MessageBoxRequest> shown_;
    std::vector<std::string> urls_;
    bool boxesFail_ = false;
};

} // namespace Platform
