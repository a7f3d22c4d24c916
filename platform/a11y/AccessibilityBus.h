#pragma once
// The program on the desktop's accessibility bus, served from a thread of its own so that no call from a
// screen reader ever waits on the GUI thread, nor the GUI thread on the bus. The thread watches the
// session bus's org.a11y.Status: only while it asks for accessibility (IsEnabled or ScreenReaderEnabled) is
// the accessibility bus connected, the application embedded with the registry and the snapshot served;
// without a session bus or with accessibility off the program makes no connection to it at all.
//
// The GUI thread publishes snapshots of its windows (AccessibleTree.h); the service answers the protocol's
// calls from the newest one and tells listeners what changed between two (focus, names, texts, values,
// states, children). Actions and focus requests go back through the hooks, which must hand them to the GUI
// thread and return at once.
#include "platform/a11y/AccessibleTree.h"

#include <functional>
#include <memory>
#include <string>

namespace Platform::A11y {

struct Hooks {
    // The desktop's accessibility status, as read at start and whenever it changes (on the service's
    // thread): while it asks for accessibility the GUI thread keeps publishing snapshots; the bus is
    // connected and the application embedded once there is one to serve.
    std::function<void(bool wanted)> wanted;
    // DoAction on a node (its only action is "click"), and GrabFocus.
    std::function<void(uint64_t node)> click;
    std::function<void(uint64_t node)> focus;
};

class AccessibilityBus {
public:
    // Starts the service's thread; the version is the toolkit's, as the bus asks for it.
    static std::unique_ptr<AccessibilityBus> start(std::string version, Hooks hooks);
    // Ends the service: the application leaves the bus. Waits a moment for the thread, never longer: a bus
    // that stopped reading must not keep the program from ending (the thread then ends on its own, holding
    // only what is its own).
    ~AccessibilityBus();
    AccessibilityBus(const AccessibilityBus&) = delete;
    AccessibilityBus& operator=(const AccessibilityBus&) = delete;

    // Any thread, never blocks on the bus: the newest snapshot, served from now on.
    void publish(Tree tree);
    // True while the desktop asks for accessibility, and while the accessibility bus is connected.
    bool wanted() const;
    bool connected() const;

    struct Impl;

private:
    explicit AccessibilityBus(std::shared_ptr<Impl> impl);
    std::shared_ptr<Impl> impl_;
};

} // namespace Platform::A11y
