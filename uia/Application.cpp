#include "uia/Application.h"

#include "gp/src/common/DebugOutput.h"

#include "uia/Events.h"
#include "uia/MessageQueue.h"
#include "uia/StandaloneWindowImpl.h"
#include "uia/WindowBase.h"

#include <algorithm>
#include <cstdio>

namespace UIA {

namespace {
Application* current = nullptr;
} // namespace

Application::Application()
    : messageWindow_(std::make_unique<ApplicationMessageWindow>([this](int32_t command) {
          int32_t id = command;
          sendEvent(kEventCommand, &id);
      })) {
    if (!current) current = this;
    // The system's own request to end (a signal, the session ending) is a quit command, which asks the
    // may-quit question like the close box does.
    MessageQueue::instance().setPlatformEventHandler([this](const Platform::Event& e) {
        if (e.window) {
            DETAIL::StandaloneWindowImpl::routeEvent(e);
        } else if (e.kind == Platform::Event::Kind::QuitRequested) {
            int32_t id = kCommandQuit;
            sendEvent(kEventCommand, &id);
        }
    });
}

Application::~Application() {
    // The message window goes first: pending delayed calls are cancelled and queued functions dropped.
    messageWindow_.reset();
    MessageQueue::instance().setPlatformEventHandler(nullptr);
    if (current == this) current = nullptr;
}

Application* Application::instance() {
    return current;
}

bool Application::sendEvent(uint32_t type, void* data) {
    return onEventFrom(type, data, mainWindow_);
}

bool Application::onEventFrom(uint32_t type, void* data, EventTarget* /*sender*/) {
    return onEvent(type, data);
}

bool Application::onEvent(uint32_t type, void* data) {
    if (type == kEventCommand && data && *static_cast<int32_t*>(data) == kCommandQuit) {
        onQuitCommand();
        return true;
    }
    return false;
}

void Application::onQuitCommand() {
    bool answer = true;
    onEvent(kEventMayQuit, &answer);
    if (!answer) return;
    // Quitting is set first: the window's destroy event must not ask for another quit.
    quitting_ = true;
    if (WindowBase* window = mainWindow_) {
        mainWindow_ = nullptr;
        window->destroy();
    }
}

int Application::run() {
    MessageQueue& queue = MessageQueue::instance();
    Message message;
    while (queue.getMessage(message)) {
        const int64_t started = queue.nowMicros();
        if (message.number >= kMessagePosted && message.number <= kMessageLastApplication)
            timerManager_.catchUp();
        queue.dispatch(message);
        longestStepMicros_ = std::max(longestStepMicros_, queue.nowMicros() - started);
        if (quitting_) queue.postQuit();
    }
    // A window that stops answering is the fault users see first: the longest step says how close it came.
    char line[80];
    std::snprintf(line, sizeof line, "longest step of the GUI thread: %.1f ms",
                  double(longestStepMicros_) / 1000.0);
    GP::debugPrint("loop", line);
    return 0;
}

void Application::requestQuit() {
    // The command asks the may-quit question first, as the close box does; only its answer ends the loop.
    if (mainWindow_ || !hadMainWindow_) {
        messageWindow_->postCommand(kCommandQuit);
        return;
    }
    // The main window is gone: its close was answered already, and there is nobody left to ask.
    quitting_ = true;
    MessageQueue::instance().postQuit();
}

void Application::postToGuiThread(std::function<void()> function) {
    messageWindow_->postToGuiThread(std::move(function));
}

uint64_t Application::callAfter(int64_t microseconds, std::function<void()> function) {
    return messageWindow_->callAfter(microseconds, std::move(function));
}

void Application::cancelCall(uint64_t id) {
    messageWindow_->cancelCall(id);
}

} // namespace UIA
