#include "platform/headless/HeadlessBackend.h"

namespace Platform {

void HeadlessBackend::scriptMessageBoxAnswer(std::string label) {
    std::lock_guard guard(lock_);
    answers_.push_back(std::move(label));
}

void HeadlessBackend::setMessageBoxesFail(bool fail) {
    std::lock_guard guard(lock_);
    boxesFail_ = fail;
}

std::vector<MessageBoxSpec> HeadlessBackend::shownMessageBoxes() const {
    std::lock_guard guard(lock_);
    return shown_;
}

std::vector<std::string> HeadlessBackend::openedUrls() const {
    std::lock_guard guard(lock_);
    return urls_;
}

int HeadlessBackend::showMessageBox(const MessageBoxSpec& spec) {
    std::lock_guard guard(lock_);
    if (boxesFail_ || spec.buttons.empty()) return -1;
    shown_.push_back(spec);
    std::string answer;
    if (!answers_.empty()) {
        answer = std::move(answers_.front());
        answers_.pop_front();
    }
    size_t pressed = size_t(spec.defaultIndex);
    if (answer == "<close>") {
        pressed = size_t(spec.escapeIndex);
    } else if (!answer.empty()) {
        pressed = spec.buttons.size();
        for (size_t i = 0; i < spec.buttons.size(); ++i)
            if (spec.buttons[i].label == answer) pressed = i;
        if (pressed == spec.buttons.size()) return -1; // the script names a button the box does not have
    }
    return pressed < spec.buttons.size() ? spec.buttons[pressed].code : -1;
}

bool HeadlessBackend::openUrl(const std::string& url) {
    std::lock_guard guard(lock_);
    urls_.push_back(url);
    return true;
}

} // namespace Platform
