/*
 * Implements the test backend behind one mutex, which guards the simulated clock, the event queue,
 * the wake flag, the scripted answers and the records of boxes, URLs and clipboard, so a test
 * thread can script and inspect while the GUI thread waits. waitForEvents takes the whole queue
 * under the lock and reports it after releasing it. Each shown message box uses up the oldest
 * scripted answer.
 */
#include "platform/headless/HeadlessBackend.h"

namespace Platform {

int64_t HeadlessBackend::nowMicros() {
    std::lock_guard guard(lock_);
    return now_;
}

void HeadlessBackend::advance(int64_t micros) {
    std::lock_guard guard(lock_);
    now_ += micros;
}

void HeadlessBackend::waitForEvents(std::optional<int64_t> deadlineMicros,
                                    const std::function<void(const Event&)>& onEvent) {
    std::deque<Event> events;
    {
        std::unique_lock guard(lock_);
        ++waits_;
        // A wait blocks or moves the clock only when nothing is queued and no wake is pending;
        // otherwise it returns at once with the queue and the clock unchanged.
        if (events_.empty() && !wakePending_) {
            if (deadlineMicros) {
                // The clock never goes back: a deadline of 900'000 while now_ is 1'000'000 leaves
                // it at 1'000'000.
                if (*deadlineMicros > now_) now_ = *deadlineMicros;
            } else {
                woken_.wait(guard, [&] { return wakePending_ || !events_.empty(); });
            }
        }
        // Clearing the flag here makes any number of wake() calls before a wait end just that one
        // wait.
        wakePending_ = false;
        events.swap(events_);
    }
    // Reported outside the lock, so onEvent may call wake, scriptEvent or advance without
    // deadlocking.
    for (const Event& e : events)
        onEvent(e);
}

void HeadlessBackend::wake() {
    {
        std::lock_guard guard(lock_);
        wakePending_ = true;
    }
    woken_.notify_all();
}

void HeadlessBackend::scriptEvent(const Event& event) {
    {
        std::lock_guard guard(lock_);
        events_.push_back(event);
    }
    woken_.notify_all();
}

int HeadlessBackend::waitCount() const {
    std::lock_guard guard(lock_);
    return waits_;
}

std::unique_ptr<NativeWindow> HeadlessBackend::createWindow(const WindowOptions& options) {
    auto w = std::make_unique<HeadlessWindow>(nextWindowId_++, options, dpiScale_);
    lastWindow_ = w.get();
    return w;
}

bool HeadlessBackend::loadCursors() {
    cursorsLoaded_ = !cursorsFail_;
    return cursorsLoaded_;
}

void HeadlessBackend::releaseCursors() {
    cursorsLoaded_ = false;
}

void HeadlessBackend::showCursor(int index) {
    shownCursor_ = index;
}

void HeadlessBackend::scriptMessageBoxAnswer(std::string label) {
    std::lock_guard guard(lock_);
    answers_.push_back(std::move(label));
}

void HeadlessBackend::setMessageBoxesFail(bool fail) {
    std::lock_guard guard(lock_);
    boxesFail_ = fail;
}

std::vector<MessageBoxRequest> HeadlessBackend::shownMessageBoxes() const {
    std::lock_guard guard(lock_);
    return shown_;
}

std::vector<std::string> HeadlessBackend::openedUrls() const {
    std::lock_guard guard(lock_);
    return urls_;
}

int HeadlessBackend::showMessageBox(const MessageBoxRequest& box) {
    std::lock_guard guard(lock_);
    if (boxesFail_ || box.buttons.empty()) return -1;
    shown_.push_back(box);
    std::string answer;
    if (!answers_.empty()) {
        answer = std::move(answers_.front());
        answers_.pop_front();
    }
    // Without a scripted answer the default button is pressed; a defaultIndex outside the buttons
    // gives -1 below.
    size_t pressed = size_t(box.defaultIndex);
    if (answer == "<close>") {
        pressed = size_t(box.escapeIndex);
    } else if (!answer.empty()) {
        // With buttons "Yes" and "No" and the answer "No", pressed ends as 1 and the box returns
        // the code of "No"; if two buttons share a label, the last one wins.
        pressed = box.buttons.size();
        for (size_t i = 0; i < box.buttons.size(); ++i)
            if (box.buttons[i].label == answer) pressed = i;
        if (pressed == box.buttons.size()) return -1; // the script names a button the box does not have
    }
    // An index of -1 becomes a huge size_t here, so it also returns -1.
    return pressed < box.buttons.size() ? box.buttons[pressed].code : -1;
}

bool HeadlessBackend::setClipboardText(const std::string& text) {
    std::lock_guard guard(lock_);
    clipboard_ = text;
    return true;
}

std::string HeadlessBackend::clipboardText() const {
    std::lock_guard guard(lock_);
    return clipboard_;
}

bool HeadlessBackend::openUrl(const std::string& url) {
    std::lock_guard guard(lock_);
    urls_.push_back(url);
    return true;
}

} // namespace Platform
