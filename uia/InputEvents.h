/*
 * Numeric ids for window and input events, each noted with the type of the pointer that travels
 * with it, along with modifier bits, mouse buttons and the plain structs those pointers point to.
 */
#pragma once
// The toolkit's window and input events and their data.
#include <cstdint>
#include <string>

namespace UIA {

enum WindowEventType : uint32_t {
    // Window ids start at 1000000 and input ids at 1000, so the two ranges never overlap.
    kEventWindowCreated = 1000000,
    kEventWindowDestroyed = 1000001,
    kEventWindowPaint = 1000002,   // DeviceContext*
    kEventWindowResized = 1000003, // int32_t*: 0 normal, 1 maximized, 2 minimized
    kEventWindowOnTop = 1000004,
    kEventWindowActivated = 1000005,
    kEventWindowDeactivated = 1000006,
    kEventCaptureLost = 1000007,
    kEventFocusGained = 1000008,
    kEventFocusLost = 1000009,
    kEventSizeLimits = 1000010,    // SizeLimits*
    kEventPreferredSize = 1000011, // PreferredSize*
    kEventCloseRequest = 1000012,  // bool*, in/out, true on entry
    kEventScaleChanged = 1000015,  // float*
};

enum InputEventType : uint32_t {
    kEventMouseButton = 1000, // MouseEventData*
    kEventMouseMove = 1001,   // PointerEventData*
    kEventMouseDrag = 1002,   // PointerEventData*
    kEventMouseWheel = 1003,  // WheelEventData*
    kEventMouseEnter = 1004,  // PointerEventData*
    kEventMouseLeave = 1005,  // PointerEventData*
    kEventMouseRaw = 1006,    // RawMotionEventData*
    kEventKeyDown = 1100,     // KeyEventData*
    kEventKeyUp = 1101,       // KeyEventData*
    kEventText = 1102,        // std::string* (UTF-8)
    kEventModifiers = 1103,   // ModifierEventData*
    kEventDeadKey = 1104,     // std::string*
};

enum ModifierBits : uint32_t {
    // The bits sit at 0x00800000 and above, while Unicode code points end at 0x10FFFF, so keyCode
    // can OR them onto a character code without clashing.
    kShiftHeld = 0x10000000,
    kControlHeld = 0x20000000,
    kAltHeld = 0x40000000,
    kCapsLockOn = 0x02000000,
    kWindowsKeyHeld = 0x01000000,
    // Also carried by keypad key codes themselves, which keyCode tests to keep those keys apart
    // from the main ones.
    kKeypadKey = 0x00800000,
};

enum MouseButton : int32_t { kButtonLeft = 1, kButtonRight = 2, kButtonMiddle = 4 };
enum MouseKind : int32_t { kPress = 1, kRelease = 2, kDoubleClick = 3 };

struct MouseEventData {
    int32_t x, y, modifiers, button, kind;
};
struct PointerEventData {
    int32_t x, y, modifiers;
};
struct RawMotionEventData {
    int32_t x, y, modifiers;
    double dx, dy;
};
struct WheelEventData {
    int32_t x, y, modifiers, delta, vertical;
};
struct KeyEventData {
    uint32_t keyCode, physicalCode;
    bool firstPress;
};
struct ModifierEventData {
    int32_t modifiers, unused;
};
struct SizeLimits {
    int32_t flags, minWidth, minHeight, maxWidth, maxHeight;
};
struct PreferredSize {
    int32_t width, height;
};

} // namespace UIA
