#pragma once
// Key codes: the layout's character in upper case (or a fixed code for keys without one) with the modifier
// word, and the physical code of the key's position on a United States layout.
#include <cstdint>

namespace UIA {

// The fixed codes of some keys without a character (the low 24 bits of a key code).
enum KeyCode : uint32_t {
    kKeyEscape = 1,
    kKeyTab = 3,
    kKeyReturn = 5,
    kKeyLeft = 16,
    kKeyRight = 17,
};
// The character and fixed-code part of a key code, without the modifier word.
constexpr uint32_t kKeyCodeMask = 0x00FFFFFF;

// From the window system's modifier bits (Platform::Modifier) to the toolkit's modifier word.
uint32_t modifierWord(uint32_t platformModifiers);
// scancode and keycode as SDL numbers them.
uint32_t physicalKeyCode(int scancode);
uint32_t keyCode(int32_t keycode, int scancode, uint32_t platformModifiers);

} // namespace UIA
