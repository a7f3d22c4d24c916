#pragma once
#include <functional>
#include <string_view>

namespace Platform {
struct MessageBoxRequest;
}

namespace GP {

enum MessageBoxButtons : int {
    kButtonsOk = 0,
    kButtonsOkCancel = 1,
    kButtonsYesNo = 2,
    kButtonsYesNoCancel = 3,
    kButtonsRetryCancel = 4,
    kButtonsAbortRetryIgnore = 5,
};

enum MessageBoxIcon : int {
    kIconNone = 0,
    kIconError = 1,
    kIconWarning = 2,
    kIconQuestion = 3,
    kIconInformation = 4
};

// Result codes: also how a default button is named.
enum MessageBoxResult : int {
    kResultOk = 0, // also: no box was shown
    kResultCancel = 1,
    kResultYes = 2,
    kResultNo = 3,
    kResultAbort = 4,
    kResultRetry = 5,
    kResultIgnore = 6,
};

// Shows a modal box and blocks until it is answered. A null caption means the application name. The box is
// the installed presenter's; when it cannot draw one (or none is installed), the window system's; when that
// fails too, the text goes to standard error and the answer is OK.
int showMessageBox(std::string_view text, int buttons, int defaultButton, int icon,
                   const char* caption = nullptr);

// Draws a box and answers with the code of the button pressed, or -1 when it cannot (a higher layer
// installs one once its toolkit is up; null removes it).
using MessageBoxPresenter = std::function<int(const Platform::MessageBoxRequest&)>;
void setMessageBoxPresenter(MessageBoxPresenter presenter);

} // namespace GP
