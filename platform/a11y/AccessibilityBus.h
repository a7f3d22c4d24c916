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

#include <atomic>
#include <functional>
#include <memory>
#include <string>

namespace Platform::A11y {

struct Hooks {
    // Any time the connection comes or goes (on the service's thread).
    std::function<void(bool connected)> connected;
    // DoAction on a node (its only action is "click"), and GrabFocus.
    std::function<void(uint64_t node)> click;
    std::function<void(uint64_t node)> focus;
};

class AccessibilityBus {
public:
    // Starts the service's thread; the application is named on the bus as given.
    static std::unique_ptr<AccessibilityBus> start(std::string applicationName, std::string version,
                                                   Hooks hooks);
    // Ends the thread; the application leaves the bus.
    ~AccessibilityBus();
    AccessibilityBus(const AccessibilityBus&) = delete;
    AccessibilityBus& operator=(const AccessibilityBus&) = delete;

    // Any thread, never blocks on the bus: the newest snapshot, served from now on.
    void publish(Tree tree);
    // True while the accessibility bus is connected.
    bool connected() const { return connected_; }

    struct Impl;

private:
    explicit AccessibilityBus(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
    std::atomic<bool> connected_{false};
};

} // namespace Platform::A11y
