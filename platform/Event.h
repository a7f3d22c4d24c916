#pragma once
#include <cstdint>
#include <string>

namespace Platform {

// What the window system reports to the GUI thread. Coordinates are device pixels of the window's client
// area.
struct Event {
    enum class Kind {
        QuitRequested, // SIGTERM, SIGINT or the session ending: goes through the may-quit question
        CloseRequested,
        Exposed, // the window's pixels must be painted again
        Resized, // width, height
        Moved,
        Minimized,
        Maximized,
        Restored,
        FocusGained,
        FocusLost,
        MouseEntered,
        MouseLeft,
        MouseMoved, // x, y, buttons, relX, relY (the motion since the last report)
        ButtonDown, // x, y, button (1 left, 2 middle, 3 right as the window system numbers them), clicks
        ButtonUp,
        Wheel,   // x, y, deltaX, deltaY (notches)
        KeyDown, // scancode, keycode (the layout's character or key symbol), modifiers, repeat
        KeyUp,
        TextInput, // text (UTF-8)
        DisplayChanged,
    };
    Event() = default;
    explicit Event(Kind k, uint32_t w = 0, int px = 0, int py = 0) : kind(k), window(w), x(px), y(py) {}

    Kind kind = Kind::QuitRequested;
    uint32_t window = 0;
    int x = 0, y = 0;
    int button = 0, clicks = 0;
    uint32_t buttons = 0;
    int deltaX = 0, deltaY = 0;
    int relX = 0, relY = 0;
    int width = 0, height = 0;
    int scancode = 0;
    int32_t keycode = 0;
    uint32_t modifiers = 0; // Platform::Modifier bits
    bool repeat = false;
    std::string text;
};

enum Modifier : uint32_t {
    kModShift = 1,
    kModControl = 2,
    kModAlt = 4,
    kModGui = 8,
    kModCapsLock = 16,
};

} // namespace Platform
