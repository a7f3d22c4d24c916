#pragma once
// The services the toolkit needs from the window system. The program installs the SDL backend; tests
// install the headless one. Nothing above this layer talks to SDL directly.
#include "platform/Event.h"
#include "platform/NativeWindow.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace Platform {

enum class MessageBoxIcon { None, Error, Warning, Question, Information };

struct MessageBoxButton {
    std::string label;
    int code = 0; // what showMessageBox answers when this button is pressed
};

struct MessageBoxRequest {
    std::string caption;
    std::string text;
    std::vector<MessageBoxButton> buttons;
    int defaultIndex = 0; // index into buttons: Return presses it and it has the focus
    int escapeIndex = 0;  // index into buttons: Escape or closing the box presses it
    MessageBoxIcon icon = MessageBoxIcon::None;
};

class Backend {
public:
    virtual ~Backend() = default;

    // Monotonic time in microseconds.
    virtual int64_t nowMicros() = 0;
    // Blocks the GUI thread until the window system has something to report, wake() is called, or the
    // deadline (on the clock of nowMicros) has come; without a deadline it waits for the first two only.
    // Reported events are handed to onEvent before it returns.
    virtual void waitForEvents(std::optional<int64_t> deadlineMicros,
                               const std::function<void(const Event&)>& onEvent) = 0;
    // Ends a wait from any thread; a wake that comes while nobody waits ends the next wait at once.
    virtual void wake() = 0;

    // A new top-level window (hidden until shown); null when the window system refuses.
    virtual std::unique_ptr<NativeWindow> createWindow(const WindowOptions& options) = 0;
    // The keyboard focus goes to the window.
    virtual void focusWindow(NativeWindow& window) = 0;
    // Captures the mouse (events keep coming while a button is held outside the window) or releases it.
    virtual void captureMouse(bool on) = 0;

    // Loads the cursor table (false when it cannot be had), releases it, and shows one of its cursors.
    virtual bool loadCursors() = 0;
    virtual void releaseCursors() = 0;
    virtual void showCursor(int index) = 0;

    // Blocks until answered. Returns the pressed button's code, or -1 when no box could be shown.
    virtual int showMessageBox(const MessageBoxRequest& box) = 0;
    // Opens an address in the user's browser; false when nothing could be started.
    virtual bool openUrl(const std::string& url) = 0;
    // Puts a text on the desktop's clipboard; false when it could not.
    virtual bool setClipboardText(const std::string& text) = 0;
};

// The process's backend, or null while none is installed (a command-line run shows no boxes).
Backend* backend();
// Installs (or with null removes) the backend; the caller keeps ownership.
void setBackend(Backend* backend);

} // namespace Platform
