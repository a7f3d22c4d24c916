/*
 * Builds and runs a modal message box. present needs a toolkit application and at least one
 * button. The constructor lays out the icon, text and buttons under the box's own style manager.
 * open makes the native window, centres it over the main window and makes it the modal window, and
 * run dispatches messages until press stores an answer. A list of the boxes on screen gains a box
 * in open and loses it in the destructor, which also hands back the previous modal window.
 */
#include "ui/MessageBoxWindow.h"

#include "uia/Application.h"
#include "uia/Events.h"
#include "uia/InputEvents.h"
#include "uia/KeyCodes.h"
#include "uia/MessageQueue.h"
#include "uia/StandaloneWindowImpl.h"
#include "weft/core/Bar.h"
#include "weft/core/Button.h"
#include "weft/core/Label.h"
#include "weft/core/ManagerContainer.h"
#include "weft/core/MultilineText.h"

#include <algorithm>

using Weft::Name;

namespace {

constexpr const char* kStylesheet = "MessageBoxStyles.txt";

// Gives the icon label's "icon" attribute; None, and any value the switch does not name, give
// "none".
const char* iconName(Platform::MessageBoxIcon icon) {
    switch (icon) {
    case Platform::MessageBoxIcon::Error:
        return "error";
    case Platform::MessageBoxIcon::Warning:
        return "warning";
    case Platform::MessageBoxIcon::Question:
        return "question";
    case Platform::MessageBoxIcon::Information:
        return "information";
    case Platform::MessageBoxIcon::None:
        break;
    }
    return "none";
}

} // namespace

int MessageBoxWindow::present(const Platform::MessageBoxRequest& request) {
    // With no buttons press would have no code to give, so an empty request fails like a missing
    // application, with -1.
    if (!UIA::Application::instance() || request.buttons.empty()) return -1;
    // The box lives on the stack: once run returns, its destructor removes it from the on-screen
    // list and restores the earlier modal window.
    MessageBoxWindow box(request);
    if (!box.open()) return -1;
    return box.run();
}

// A style manager of its own: merging a sheet replaces every rule of a manager, the main window's too. A
// skin's stylesheet of the same name replaces the built-in one.
MessageBoxStyleHolder::MessageBoxStyleHolder()
    : styles(std::make_unique<Weft::StyleManager>(&Weft::ManagerContainer::instance())) {
    styles->loadString(Weft::StyleManager::kDefaultSheet);
    styles->loadStylesheet(kStylesheet);
}

MessageBoxStyleHolder::~MessageBoxStyleHolder() = default;

MessageBoxWindow::MessageBoxWindow(const Platform::MessageBoxRequest& request) : request_(request) {
    rootPane()->setStyleManager(styles.get());

    body_ = Weft::Widget::create<Weft::Bar>();
    body_->setOrientation(Weft::Bar::kTopToBottom, Name("MessageBox"));
    rootPane()->addChild(body_, Name("MessageBox"));
    auto row = Weft::Widget::create<Weft::Bar>();
    row->setOrientation(Weft::Bar::kLeftToRight, Name("MessageBoxRow"));
    body_->addChild(row, Name("MessageBoxRow"));
    icon_ = Weft::Widget::create<Weft::Label>();
    icon_->init("", Name());
    icon_->setAttribute(Name("icon"), iconName(request_.icon));
    icon_->setVisible(request_.icon != Platform::MessageBoxIcon::None);
    row->addChild(icon_, Name("MessageBoxIcon"));
    text_ = Weft::Widget::create<Weft::MultilineLabel>();
    text_->setAutomaticHeight(true);
    text_->setText(request_.text);
    row->addChild(text_, Name("MessageBoxText"));

    // The buttons in the request's order, at the right: the bar fills from the right.
    auto buttonBar = Weft::Widget::create<Weft::Bar>();
    buttonBar->setOrientation(Weft::Bar::kRightToLeft, Name("MessageBoxButtons"));
    body_->addChild(buttonBar, Name("MessageBoxButtons"));
    for (size_t i = 0; i < request_.buttons.size(); ++i) {
        auto button = Weft::Widget::create<Weft::Button>();
        button->setText(request_.buttons[i].label);
        // The index is captured by value, so each button answers with its own code.
        button->clicked.connect([this, i](const Weft::ButtonImpl::tSignalData&) { press(int(i)); });
        buttons_.push_back(button);
    }
    for (auto it = buttons_.rbegin(); it != buttons_.rend(); ++it)
        buttonBar->addChild(*it, Name("MessageBoxButton"));
    // A default index out of range falls back to the first button inside focusOn.
    focusOn(request_.defaultIndex);
}

namespace {
// A function-local static, so the list exists on first use whatever the order of static
// initialisation.
std::vector<MessageBoxWindow*>& boxesOnScreen() {
    static std::vector<MessageBoxWindow*> boxes;
    return boxes;
}
} // namespace

const std::vector<MessageBoxWindow*>& MessageBoxWindow::openBoxes() {
    return boxesOnScreen();
}

MessageBoxWindow::~MessageBoxWindow() {
    auto& boxes = boxesOnScreen();
    // Removes this box wherever it sits, so boxes closed out of order leave the others listed.
    boxes.erase(std::remove(boxes.begin(), boxes.end(), this), boxes.end());
    // A box opened from another box's loop gives the outer box its input back.
    if (modalBefore_) UIA::DETAIL::StandaloneWindowImpl::setModalWindow(*modalBefore_);
    destroy();
}

bool MessageBoxWindow::open() {
    UIA::WindowParameters p;
    p.contentFlags = UIA::WindowParameters::kHasSize | UIA::WindowParameters::kClientSize |
                     UIA::WindowParameters::kHasTitle;
    p.windowFlags = UIA::WindowParameters::kFixedSize;
    p.rect = UIA::Rect::ofSize(0, 0, kWidth, kHeight);
    p.title = request_.caption;
    // These failures return before the modal window is saved, so the destructor has nothing to
    // restore.
    if (!create(p) || !standaloneImpl() || !standaloneImpl()->native()) return false;
    Platform::NativeWindow& native = *standaloneImpl()->native();
    UIA::WindowBase* main = UIA::Application::instance()->mainWindow();
    auto* mainImpl = main ? dynamic_cast<UIA::DETAIL::StandaloneWindowImpl*>(main->impl()) : nullptr;
    if (mainImpl && mainImpl->native()) {
        Platform::NativeWindow& parent = *mainImpl->native();
        native.setTransientFor(&parent);
        int px = 0, py = 0, pw = 0, ph = 0, w = 0, h = 0;
        parent.position(px, py);
        parent.size(pw, ph);
        native.size(w, h);
        // Centring: a parent at (100, 50) sized 1000x700 and a 440x160 box give (100 + 280, 50 +
        // 270) = (380, 320).
        native.setPosition(px + (pw - w) / 2, py + (ph - h) / 2);
    }
    // Saved before this window takes the modal place, for the destructor to give it back.
    modalBefore_ = UIA::DETAIL::StandaloneWindowImpl::modalWindow();
    UIA::DETAIL::StandaloneWindowImpl::setModalWindow(native.id());
    standaloneImpl()->show(true);
    native.raise();
    if (Platform::Backend* backend = Platform::backend()) backend->focusWindow(native);
    // Pushed last, so the innermost box is the list's last entry.
    boxesOnScreen().push_back(this);
    return true;
}

int MessageBoxWindow::run() {
    UIA::MessageQueue& queue = UIA::MessageQueue::instance();
    UIA::Message message;
    // A dispatched click, key or close request ends in press, which sets answer_ and ends the
    // loop.
    while (!answer_) {
        if (!queue.getMessage(message)) {
            // The program is ending: the loop outside gets its quit again, the box its escape answer.
            queue.postQuit();
            press(request_.escapeIndex);
            break;
        }
        queue.dispatch(message);
    }
    // The loop leaves only once answer_ is set, or right after a press.
    return *answer_;
}

bool MessageBoxWindow::onEvent(uint32_t type, void* data) {
    if (type == UIA::kEventCloseRequest && data) {
        // The close box answers like Escape; the window goes when the caller is done with it.
        *static_cast<bool*>(data) = false;
        press(request_.escapeIndex);
        return true;
    }
    if (type == UIA::kEventKeyDown && data) {
        const uint32_t code = static_cast<UIA::KeyEventData*>(data)->keyCode;
        // Return of the keypad too: its code is Return's with the keypad bit.
        const uint32_t key = code & UIA::kKeyCodeMask & ~uint32_t(UIA::kKeypadKey);
        const int count = int(buttons_.size());
        if (key == UIA::kKeyReturn) {
            press(focus_);
        } else if (key == UIA::kKeyEscape) {
            press(request_.escapeIndex);
        } else if (key == UIA::kKeyTab) {
            // Adding count - 1 steps back by one: with three buttons and focus 0, Shift+Tab gives
            // (0 + 2) % 3 = 2.
            focusOn((focus_ + ((code & UIA::kShiftHeld) ? count - 1 : 1)) % count);
        } else if (key == UIA::kKeyLeft) {
            focusOn((focus_ + count - 1) % count);
        } else if (key == UIA::kKeyRight) {
            focusOn((focus_ + 1) % count);
        } else {
            // Unhandled keys go to the base window; the keys handled here return true and go no
            // further.
            return Weft::Window<UIA::StandaloneWindow>::onEvent(type, data);
        }
        return true;
    }
    return Weft::Window<UIA::StandaloneWindow>::onEvent(type, data);
}

void MessageBoxWindow::focusOn(int index) {
    // Any index out of range, negative or past the end, focuses the first button.
    if (index < 0 || index >= int(buttons_.size())) index = 0;
    focus_ = index;
    for (size_t i = 0; i < buttons_.size(); ++i)
        buttons_[i]->setAttribute(Name("hasFocus"), int(i) == focus_ ? "true" : "false");
}

void MessageBoxWindow::press(int index) {
    // The first answer stands: later clicks, keys or close requests change nothing.
    if (answer_) return;
    // An escape index of 5 with three buttons, for example, answers with button 0's code.
    if (index < 0 || index >= int(request_.buttons.size())) index = 0;
    answer_ = request_.buttons[size_t(index)].code;
}
