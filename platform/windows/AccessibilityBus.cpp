// Windows has no accessibility bus of this kind: a screen reader there asks the program through UI
// Automation, which this program does not provide yet. No service starts, so the window publishes nothing;
// keyboard operation is the same as on Linux.
#include "platform/a11y/AccessibilityBus.h"

namespace Platform::A11y {

struct AccessibilityBus::Impl {};

std::unique_ptr<AccessibilityBus> AccessibilityBus::start(std::string, Hooks) {
    return nullptr;
}

AccessibilityBus::AccessibilityBus(std::shared_ptr<Impl> impl) : impl_(std::move(impl)) {}
AccessibilityBus::~AccessibilityBus() = default;

void AccessibilityBus::publish(Tree) {}

bool AccessibilityBus::wanted() const {
    return false;
}

bool AccessibilityBus::connected() const {
    return false;
}

} // namespace Platform::A11y
