/*
 * Ties a top-level window to the application. create builds the implementation object, and a
 * window that is not a dialog becomes the application's main window. onEvent turns a close request
 * into a kEventMayQuit question to the application and turns destruction into a request to quit.
 * Events numbered 1300 to 1399 are passed to the application with this window as sender, and the
 * destructor clears the main-window pointer if it still points here.
 */
#include "uia/StandaloneWindow.h"

#include "uia/Application.h"
#include "uia/Events.h"
#include "uia/InputEvents.h"

#include <memory>

namespace UIA {

StandaloneWindow::~StandaloneWindow() {
    Application* app = Application::instance();
    if (app && app->mainWindow() == this) app->setMainWindow(nullptr);
}

bool StandaloneWindow::create(const WindowParameters& parameters) {
    if (impl_) return false;
    // impl_ holds the object before the native window is made, so standaloneImpl() is not null
    // while raw->create dispatches its events.
    auto impl = std::make_unique<DETAIL::StandaloneWindowImpl>(this);
    DETAIL::StandaloneWindowImpl* raw = impl.get();
    impl_ = std::move(impl);
    if (!raw->create(parameters)) {
        impl_.reset();
        return false;
    }
    if (Application* app = Application::instance(); app && !isDialog()) app->setMainWindow(this);
    return true;
}

bool StandaloneWindow::onEvent(uint32_t type, void* data) {
    Application* app = Application::instance();
    // Left unhandled for a dialog: the implementation's answer stays true, so a dialog closes
    // without asking the application, and its destruction ends nothing.
    if (isDialog() && (type == kEventCloseRequest || type == kEventWindowDestroyed)) return false;
    if (type == kEventCloseRequest) {
        bool answer = true;
        if (app) app->onEventFrom(kEventMayQuit, &answer, this);
        if (data) *static_cast<bool*>(data) = answer;
        return true;
    }
    if (type == kEventWindowDestroyed) {
        // While the application is already quitting, a destroyed window asks for no second quit.
        if (!app || app->quitting()) return false;
        if (app->mainWindow() == this) app->setMainWindow(nullptr);
        app->requestQuit();
        return true;
    }
    if (type >= 1300 && type <= 1399) return app && app->onEventFrom(type, data, this);
    return false;
}

void StandaloneWindow::destroy() {
    if (impl_) impl_->destroy();
}

void StandaloneWindow::bringToFront() {
    DETAIL::StandaloneWindowImpl* impl = standaloneImpl();
    if (!impl || !impl->native()) return;
    if (impl->isMinimized()) impl->restore();
    impl->show(true);
    impl->native()->raise();
    impl->focus();
}

} // namespace UIA
