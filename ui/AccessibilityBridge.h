#pragma once
// The one bridge between the updater's windows and the desktop's accessibility bus. On the GUI thread it
// describes what a user perceives (the main window's buttons, the revision rows, the message, the busy wheel
// and the progress, the About overlay, each message box) as a snapshot of plain values, ten times a second
// while a screen reader listens and never otherwise; the bus's own thread serves the snapshot and tells what
// changed. Actions come back here, through the GUI thread's inbox, and do what a click does.
#include "platform/a11y/AccessibleTree.h"

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace Platform::A11y {
class AccessibilityBus;
}
namespace UIA {
class GuiThreadInbox;
class WindowBase;
} // namespace UIA
namespace Weft {
class Button;
class Widget;
} // namespace Weft
class MessageBoxWindow;
class UpdateWizardMainWidget;

class AccessibilityBridge {
public:
    // The window is the main widget's; the title names its frame.
    AccessibilityBridge(UpdateWizardMainWidget& widget, UIA::WindowBase& window, std::string title);
    ~AccessibilityBridge();
    AccessibilityBridge(const AccessibilityBridge&) = delete;
    AccessibilityBridge& operator=(const AccessibilityBridge&) = delete;

    // Starts watching the desktop's accessibility status (a thread of its own; no connection while it is
    // off). Without a call, the bridge only describes (tests).
    void startService(const std::string& version);

    // GUI thread: what the windows show now.
    Platform::A11y::Tree snapshot();
    // GUI thread: a node's action ("click") and focus request, as the service hands them over.
    void click(uint64_t node);
    void focus(uint64_t node);

private:
    uint64_t idOf(const void* object);
    // What a click or a focus request does to a box's button or to one of the window's.
    void act(uint64_t node, void (MessageBoxWindow::*onBox)(int),
             void (UpdateWizardMainWidget::*onWindow)(Weft::Button&));
    void forgetClosedBoxes();
    void publishLoop();

    UpdateWizardMainWidget& widget_;
    UIA::WindowBase& window_;
    std::string title_;
    // Stable numbers for the widgets described (a closed box's are forgotten), and the widgets back from
    // them (weakly).
    std::map<const void*, uint64_t> ids_;
    std::map<const void*, std::vector<const void*>> boxObjects_; // box -> what of it has a number
    std::map<uint64_t, std::weak_ptr<Weft::Widget>> widgets_;
    std::map<uint64_t, std::pair<const void*, int>> boxButtons_; // node -> (box, button index)
    uint64_t nextId_ = 1;
    std::shared_ptr<UIA::GuiThreadInbox> inbox_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
    bool publishing_ = false;
    std::unique_ptr<Platform::A11y::AccessibilityBus> bus_;
};
