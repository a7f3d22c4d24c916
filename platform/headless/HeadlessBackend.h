#pragma once
// The backend of tests: no display; message boxes are recorded and answered from a script.
#include "platform/Backend.h"

#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

namespace Platform {

class HeadlessBackend final : public Backend {
public:
    // An answer names the label of the button to press; an empty label presses the default button,
    // and "<close>" closes the box without a button (as Escape does).
    void scriptMessageBoxAnswer(std::string label);
    // Makes the next boxes fail to show, as when the window system is gone.
    void setMessageBoxesFail(bool fail);
    std::vector<MessageBoxSpec> shownMessageBoxes() const;

    std::vector<std::string> openedUrls() const;

    int showMessageBox(const MessageBoxSpec& spec) override;
    bool openUrl(const std::string& url) override;

private:
    mutable std::mutex lock_;
    std::deque<std::string> answers_;
    std::vector<MessageBoxSpec> shown_;
    std::vector<std::string> urls_;
    bool boxesFail_ = false;
};

} // namespace Platform
