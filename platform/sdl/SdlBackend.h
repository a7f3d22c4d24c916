#pragma once
#include "platform/Backend.h"

#include <SDL.h>

#include <array>
#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace Platform {

// The window system of the program: SDL2.
class SdlBackend final : public Backend {
public:
    // Null, with the reason in error, when the video system cannot start (no display).
    static std::unique_ptr<SdlBackend> create(std::string* error);
    ~SdlBackend() override;
    SdlBackend(const SdlBackend&) = delete;
    SdlBackend& operator=(const SdlBackend&) = delete;

    int64_t nowMicros() override;
    void waitForEvents(std::optional<int64_t> deadlineMicros,
                       const std::function<void(const Event&)>& onEvent) override;
    void wake() override;

    std::unique_ptr<NativeWindow> createWindow(const WindowOptions& options) override;
    void focusWindow(NativeWindow& window) override;
    void captureMouse(bool on) override;

    bool loadCursors() override;
    void releaseCursors() override;
    void showCursor(int index) override;
    // The cursor of the table's index, made the first time it is asked for (reading the cursor theme's
    // files costs start-up time, and most cursors are never shown); null when it cannot be had or the table
    // is not loaded. GUI thread.
    SDL_Cursor* cursor(int index);

    int showMessageBox(const MessageBoxRequest& box) override;
    bool openUrl(const std::string& url) override;
    bool setClipboardText(const std::string& text) override;

    // Any thread: the system asks the program to end; the loop sees it as a quit request. Nothing happens
    // while no backend runs.
    static void requestQuit();
    // What runs, on the thread that met it, when the connection to the X server is lost (the session
    // ended, the remote display dropped; any connection of the process, a message box's too), or when one
    // of the program's windows was destroyed from outside (windowGone). It must not return; if it does, the
    // process ends with status 1, as X's own handler would end it. Other X errors go to note and the
    // program goes on.
    static void setDisplayLostHandler(std::function<void(const char* why, bool windowGone)> handler,
                                      std::function<void(const std::string& what)> note = {});
    // The X window of one of the program's windows, from its creation until it is destroyed.
    static void noteOwnWindow(unsigned long xid, bool alive);

private:
    // What the window system needs before video starts: on Windows, the console window made for a program
    // started from the desktop goes away (a window program shows its window, not a console).
    static void beforeVideo();
    // Drops the input that reached the main window while a message box was open.
    static void discardInputQueuedMeanwhile();
    SdlBackend() = default;
    void translate(const SDL_Event& e, const std::function<void(const Event&)>& onEvent);

    // Wakes the loop from the waker's own thread: a thread that calls into X can meet the loss of the
    // display there and is held in the handler, so workers and USB threads only signal the waker.
    void runWaker();

    Uint32 wakeEvent_ = Uint32(-1);
    std::atomic<bool> wakeQueued_{false};
    std::mutex wakeLock_;
    std::condition_variable wakeWanted_;
    bool wake_ = false, quit_ = false, stopping_ = false;
    std::thread waker_;
    bool cursorsLoaded_ = false;
    std::array<SDL_Cursor*, 17> cursors_{};
    std::array<bool, 17> cursorTried_{};
};

} // namespace Platform
