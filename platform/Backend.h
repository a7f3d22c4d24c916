#pragma once
// The services the toolkit needs from the window system. The program installs the SDL backend; tests
// install the headless one. Nothing above this layer talks to SDL directly.
#include <string>
#include <vector>

namespace Platform {

enum class MessageBoxIcon { None, Error, Warning, Question, Information };

struct MessageBoxButton {
    std::string label;
    int code = 0; // what showMessageBox answers when this button is pressed
};

struct MessageBoxSpec {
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

    // Blocks until answered. Returns the pressed button's code, or -1 when no box could be shown.
    virtual int showMessageBox(const MessageBoxSpec& spec) = 0;
    // Opens an address in the user's browser; false when nothing could be started.
    virtual bool openUrl(const std::string& url) = 0;
};

// The process's backend, or null while none is installed (a command-line run shows no boxes).
Backend* backend();
// Installs (or with null removes) the backend; the caller keeps ownership.
void setBackend(Backend* backend);

} // namespace Platform
