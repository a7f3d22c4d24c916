#pragma once
// What the desktop's accessibility bus is told of the program's windows: a snapshot of plain values, made on
// the GUI thread from the widgets and handed to the bus's thread, which answers every question from it. The
// numbers are those of the accessibility bus's own protocol (roles, states, coordinate kinds).
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace Platform::A11y {

enum Role : uint32_t {
    kRoleAlert = 2,
    kRoleDialog = 16,
    kRoleFrame = 23,
    kRoleLabel = 29,
    kRolePanel = 39,
    kRoleProgressBar = 42,
    kRolePushButton = 43,
    kRoleApplication = 75,
};

enum State : uint32_t {
    kStateActive = 1,
    kStateBusy = 3,
    kStateEnabled = 8,
    kStateFocusable = 11,
    kStateFocused = 12,
    kStateModal = 16,
    kStateMultiLine = 17,
    kStateSensitive = 24,
    kStateShowing = 25,
    kStateVisible = 30,
    kStateIsDefault = 39,
    kStateReadOnly = 43,
};

struct Rect {
    int32_t x = 0, y = 0, width = 0, height = 0;
    bool operator==(const Rect&) const = default;
};

struct Node {
    uint64_t id = 0; // 0 is the application; its path names "root", the others their number
    uint64_t parent = 0;
    std::vector<uint64_t> children;
    uint32_t role = kRolePanel;
    std::string name, description;
    uint64_t states = 0;             // a bit per State
    Rect screen, window;             // in device pixels: on the screen, and in the node's top-level window
    bool clickable = false;          // one action, "click"
    std::optional<std::string> text; // labels: what they show
    std::optional<double> value, maximum; // a progress bar that knows its fraction (minimum 0)
    std::vector<std::pair<std::string, std::string>> attributes;

    bool has(State s) const { return (states >> s) & 1u; }
    void set(State s, bool on = true) {
        if (on)
            states |= uint64_t(1) << s;
        else
            states &= ~(uint64_t(1) << s);
    }
    bool operator==(const Node&) const = default;
};

// Node 0 first; every node's children are in the snapshot.
struct Tree {
    std::vector<Node> nodes;
    const Node* find(uint64_t id) const {
        for (const Node& n : nodes)
            if (n.id == id) return &n;
        return nullptr;
    }
};

} // namespace Platform::A11y
