#include "ui/AccessibilityBridge.h"

#include "gp/src/common/DebugOutput.h"
#include "gp/src/common/Translation.h"
#include "platform/a11y/AccessibilityBus.h"
#include "ui/MessageBoxWindow.h"
#include "ui/SpinningProgressWheel.h"
#include "ui/TextFormat.h"
#include "ui/UpdateWizardMainWidget.h"
#include "ui/WriteProgressBar.h"
#include "uia/Application.h"
#include "uia/GuiThreadInbox.h"
#include "uia/StandaloneWindowImpl.h"
#include "weft/core/Button.h"
#include "weft/core/Label.h"
#include "weft/core/MultilineText.h"

#include <algorithm>

using namespace Platform::A11y;

namespace {

// While a screen reader listens, the snapshot is made this often (microseconds of the window's clock).
constexpr int64_t kPublishMicros = 100'000;

// Where a top-level window is on the screen and how it scales, in device pixels.
struct Placement {
    int32_t x = 0, y = 0, width = 0, height = 0;
    float scale = 1.0f;
};

Placement placementOf(UIA::WindowBase& window) {
    Placement p;
    auto* impl = dynamic_cast<UIA::DETAIL::StandaloneWindowImpl*>(window.impl());
    if (!impl) return p;
    p.scale = impl->scaleFactor();
    if (Platform::NativeWindow* native = impl->native()) {
        int x = 0, y = 0, w = 0, h = 0;
        native->position(x, y);
        native->size(w, h);
        p.x = x, p.y = y, p.width = w, p.height = h;
    }
    return p;
}

void place(Node& n, const Weft::Widget& w, const Placement& p) {
    const UIA::Point at = w.absolutePosition();
    n.window = {int32_t(at.x * p.scale), int32_t(at.y * p.scale), int32_t(w.width() * p.scale),
                int32_t(w.height() * p.scale)};
    n.screen = {p.x + n.window.x, p.y + n.window.y, n.window.width, n.window.height};
}

void shown(Node& n, const Weft::Widget& w) {
    n.set(kStateVisible, w.isVisible());
    n.set(kStateShowing, w.isVisible());
    n.set(kStateEnabled, w.isEnabled());
    n.set(kStateSensitive, w.isEnabled());
}

} // namespace

AccessibilityBridge::AccessibilityBridge(UpdateWizardMainWidget& widget, UIA::WindowBase& window,
                                         std::string title)
    : widget_(widget), window_(window), title_(std::move(title)) {}

AccessibilityBridge::~AccessibilityBridge() {
    *alive_ = false;
    bus_.reset(); // its thread ends: no hook runs after this
    if (inbox_) inbox_->close();
}

void AccessibilityBridge::startService(const std::string& version) {
    if (bus_) return;
    inbox_ = UIA::GuiThreadInbox::create();
    Hooks hooks;
    // The service's thread only hands over; everything happens here, on the GUI thread, if the bridge lives.
    hooks.wanted = [inbox = inbox_, this, alive = alive_](bool on) {
        inbox->post([this, alive, on] {
            if (!*alive) return;
            GP::debugPrint("a11y", on ? "the desktop asks for accessibility: the window is served"
                                      : "accessibility is off: no connection to its bus");
            if (on && !publishing_) publishLoop();
        });
    };
    hooks.click = [inbox = inbox_, this, alive = alive_](uint64_t node) {
        inbox->post([this, alive, node] {
            if (*alive) click(node);
        });
    };
    hooks.focus = [inbox = inbox_, this, alive = alive_](uint64_t node) {
        inbox->post([this, alive, node] {
            if (*alive) focus(node);
        });
    };
    bus_ = AccessibilityBus::start(version, std::move(hooks));
}

void AccessibilityBridge::publishLoop() {
    // While the desktop asks for accessibility: before the connection too, which waits for a first snapshot.
    publishing_ = bus_ && bus_->wanted();
    if (!publishing_) return; // the loop ends when accessibility is turned off; turned on, it starts again
    bus_->publish(snapshot());
    if (UIA::Application* app = UIA::Application::instance())
        app->callAfter(kPublishMicros, [this, alive = alive_] {
            if (*alive) publishLoop();
        });
}

uint64_t AccessibilityBridge::idOf(const void* object) {
    const auto [at, added] = ids_.try_emplace(object, nextId_);
    if (added) ++nextId_;
    return at->second;
}

Tree AccessibilityBridge::snapshot() {
    Tree tree;
    Node root;
    root.id = 0;
    root.role = kRoleApplication;
    root.name = title_;
    tree.nodes.push_back(root);
    const auto& boxes = MessageBoxWindow::openBoxes();
    forgetClosedBoxes();

    // The main window.
    const Placement main = placementOf(window_);
    Node frame;
    frame.id = idOf(&widget_);
    frame.parent = 0;
    frame.role = kRoleFrame;
    frame.name = title_;
    frame.screen = {main.x, main.y, main.width, main.height};
    frame.window = {0, 0, main.width, main.height};
    for (const State s : {kStateVisible, kStateShowing, kStateEnabled, kStateSensitive})
        frame.set(s);
    frame.set(kStateActive, boxes.empty());
    tree.nodes[0].children.push_back(frame.id);
    const size_t frameAt = tree.nodes.size();
    tree.nodes.push_back(frame);

    const auto add = [&](size_t parentAt, Node n) {
        n.parent = tree.nodes[parentAt].id;
        tree.nodes[parentAt].children.push_back(n.id);
        tree.nodes.push_back(std::move(n));
        return tree.nodes.size() - 1;
    };
    const auto button = [&](Weft::Button& b, const std::string& name, bool focused) {
        Node n;
        n.id = idOf(&b);
        widgets_[n.id] = b.weak_from_this();
        n.role = kRolePushButton;
        n.name = name;
        n.clickable = true;
        shown(n, b);
        // A box on screen takes every input: the window's buttons wait, for a screen reader too.
        n.set(kStateSensitive, b.isEnabled() && boxes.empty());
        n.set(kStateFocusable);
        n.set(kStateFocused, focused);
        place(n, b, main);
        return n;
    };
    const auto label = [&](const Weft::Widget& w, const std::string& name, const std::string& text) {
        Node n;
        n.id = idOf(&w);
        n.role = kRoleLabel;
        n.name = name;
        n.text = text;
        shown(n, w);
        n.set(kStateReadOnly);
        place(n, w, main);
        return n;
    };

    UpdateWizardMainWidget& w = widget_;
    const bool keyboardHere = boxes.empty();
    if (w.overlay().isOwnVisible()) {
        // About covers the window: its texts, and a click anywhere closes it.
        Node about;
        about.id = idOf(&w.overlayPanel());
        widgets_[about.id] = w.overlay().weak_from_this();
        about.role = kRoleDialog;
        about.name = GP::tr("About");
        about.clickable = true;
        shown(about, w.overlay());
        about.set(kStateSensitive, boxes.empty());
        about.set(kStateFocusable);
        about.set(kStateFocused, keyboardHere);
        place(about, w.overlayPanel(), main);
        const size_t aboutAt = add(frameAt, about);
        for (const Weft::Label* line : w.aboutTexts())
            add(aboutAt, label(*line, line->text(), line->text()));
    } else {
        const std::string& message = w.infoText().text();
        auto* focused = keyboardHere ? w.focusedButton() : nullptr;
        add(frameAt, button(w.aboutButton(), GP::tr("About"), focused == &w.aboutButton()));
        const struct {
            Weft::Label& value;
            const char* row;
        } rows[] = {{w.carriedRevisionValue(), "Updater Firmware"},
                    {w.installedRevisionValue(), "Installed Firmware"},
                    {w.serialNumberValue(), "Serial Number"}};
        for (const auto& r : rows) {
            // TRANSLATORS: a firmware row as a screen reader names it, "Installed Firmware: 0.1.8".
            const char* pattern = GP::tr("%1%: %2%");
            add(frameAt, label(r.value, format(pattern, GP::tr(r.row), r.value.text()), r.value.text()));
        }
        Node info = label(w.infoText(), message, message);
        info.set(kStateMultiLine);
        // The message changes with each screen: said when it does, also without the focus on it.
        info.attributes = {{"live", "polite"}, {"container-live", "polite"}};
        add(frameAt, info);
        if (w.spinner().isVisible()) {
            Node busy;
            busy.id = idOf(&w.spinner());
            busy.role = kRoleProgressBar;
            // TRANSLATORS: the busy wheel of the Updating screen, as a screen reader names it.
            busy.name = GP::tr("Updating");
            shown(busy, w.spinner());
            busy.set(kStateBusy);
            place(busy, w.spinner(), main);
            add(frameAt, busy);
        }
        if (w.statusText().isVisible() && !w.statusText().text().empty())
            add(frameAt, label(w.statusText(), w.statusText().text(), w.statusText().text()));
        if (w.progressBar().isVisible()) {
            Node bar;
            bar.id = idOf(&w.progressBar());
            bar.role = kRoleProgressBar;
            bar.name = w.statusText().text();
            bar.value = w.progressBar().permille() / 10.0;
            bar.maximum = 100.0;
            shown(bar, w.progressBar());
            place(bar, w.progressBar(), main);
            add(frameAt, bar);
        }
        // Left to right, as Tab goes. The focused one carries the message: a screen reader that speaks the
        // focus says what the screen says, the result of an update too.
        for (Weft::Button* b : {&w.unitButton(), &w.copyButton(), &w.quitButton(), &w.actionButton()}) {
            if (!b->isVisible()) continue;
            Node n = button(*b, b->text(), focused == b);
            if (focused == b) n.description = message;
            add(frameAt, n);
        }
    }

    // Each box on screen: an alert with its text and buttons, the innermost one active.
    for (size_t i = 0; i < boxes.size(); ++i) {
        MessageBoxWindow& box = *boxes[i];
        const Placement p = placementOf(box);
        Node alert;
        alert.id = idOf(&box);
        alert.role = kRoleAlert;
        alert.name = box.request().caption;
        alert.description = box.request().text;
        alert.screen = {p.x, p.y, p.width, p.height};
        alert.window = {0, 0, p.width, p.height};
        for (const State s : {kStateVisible, kStateShowing, kStateEnabled, kStateSensitive, kStateModal})
            alert.set(s);
        alert.set(kStateActive, i + 1 == boxes.size());
        const size_t alertAt = add(0, alert);
        std::vector<const void*>& objects = boxObjects_[&box];
        objects = {&box, &box.text()};
        Node text;
        text.id = idOf(&box.text());
        text.role = kRoleLabel;
        text.name = box.request().text;
        text.text = box.request().text;
        shown(text, box.text());
        text.set(kStateMultiLine);
        place(text, box.text(), p);
        add(alertAt, text);
        for (size_t b = 0; b < box.buttons().size(); ++b) {
            Weft::Button& bw = *box.buttons()[b];
            Node n;
            n.id = idOf(&bw);
            boxButtons_[n.id] = {&box, int(b)};
            objects.push_back(&bw);
            n.role = kRolePushButton;
            n.name = bw.text();
            n.clickable = true;
            shown(n, bw);
            n.set(kStateFocusable);
            n.set(kStateFocused, i + 1 == boxes.size() && box.focusedIndex() == int(b));
            n.set(kStateIsDefault, int(b) == box.request().defaultIndex);
            place(n, bw, p);
            add(alertAt, n);
        }
    }
    return tree;
}

void AccessibilityBridge::forgetClosedBoxes() {
    // A box that went: its numbers are not given again (the next box is often made at the same address, and
    // a screen reader must meet it as a new window).
    const auto& open = MessageBoxWindow::openBoxes();
    for (auto box = boxObjects_.begin(); box != boxObjects_.end();) {
        if (std::find(open.begin(), open.end(), box->first) != open.end()) {
            ++box;
            continue;
        }
        for (const void* object : box->second)
            if (const auto id = ids_.find(object); id != ids_.end()) {
                boxButtons_.erase(id->second);
                widgets_.erase(id->second);
                ids_.erase(id);
            }
        box = boxObjects_.erase(box);
    }
}

void AccessibilityBridge::act(uint64_t node, void (MessageBoxWindow::*onBox)(int),
                              void (UpdateWizardMainWidget::*onWindow)(Weft::Button&)) {
    // A box's button, while the box is still on screen.
    if (const auto b = boxButtons_.find(node); b != boxButtons_.end()) {
        for (MessageBoxWindow* box : MessageBoxWindow::openBoxes())
            if (box == b->second.first) (box->*onBox)(b->second.second);
        return;
    }
    const auto w = widgets_.find(node);
    // The window's own buttons wait while a box is on screen, as they do for the mouse and the keyboard.
    if (w == widgets_.end() || !MessageBoxWindow::openBoxes().empty()) return;
    if (auto widget = w->second.lock())
        if (auto* button = dynamic_cast<Weft::Button*>(widget.get())) (widget_.*onWindow)(*button);
}

void AccessibilityBridge::click(uint64_t node) {
    act(node, &MessageBoxWindow::activate, &UpdateWizardMainWidget::press);
}

void AccessibilityBridge::focus(uint64_t node) {
    act(node, &MessageBoxWindow::focusButton, &UpdateWizardMainWidget::focusButton);
}
