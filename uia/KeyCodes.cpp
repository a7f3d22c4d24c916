/*
 * Turns SDL key events into the toolkit's key codes. physicalKeyCode maps a scancode, a key's
 * position, to a fixed code; keyCode prefers the layout's character, upper-cased, and falls back
 * to that fixed code, except on the keypad, where the fixed code always wins; modifierWord adds
 * the held modifiers as high bits.
 */
#include "uia/KeyCodes.h"

#include "platform/Event.h"
#include "uia/InputEvents.h"

#include <SDL_keycode.h>
#include <SDL_scancode.h>
#include <utf8proc.h>

namespace UIA {

uint32_t modifierWord(uint32_t m) {
    uint32_t word = 0;
    if (m & Platform::kModShift) word |= kShiftHeld;
    if (m & Platform::kModControl) word |= kControlHeld;
    if (m & Platform::kModAlt) word |= kAltHeld;
    if (m & Platform::kModCapsLock) word |= kCapsLockOn;
    // A Windows key counts only together with another modifier.
    if ((m & Platform::kModGui) && (word & (kShiftHeld | kControlHeld | kAltHeld))) word |= kWindowsKeyHeld;
    return word;
}

uint32_t physicalKeyCode(int sc) {
    // The ranges rely on SDL numbering A to Z, 1 to 9, F1 to F12 and keypad 1 to 9 consecutively;
    // 0 follows 9 in SDL, so it needs its own case.
    if (sc >= SDL_SCANCODE_A && sc <= SDL_SCANCODE_Z) return uint32_t('A' + (sc - SDL_SCANCODE_A));
    if (sc >= SDL_SCANCODE_1 && sc <= SDL_SCANCODE_9) return uint32_t('1' + (sc - SDL_SCANCODE_1));
    if (sc >= SDL_SCANCODE_F1 && sc <= SDL_SCANCODE_F12) return 0x10001u + uint32_t(sc - SDL_SCANCODE_F1);
    // Keypad codes carry the kKeypadKey bit, which keyCode tests.
    if (sc >= SDL_SCANCODE_KP_1 && sc <= SDL_SCANCODE_KP_9)
        return 0x800031u + uint32_t(sc - SDL_SCANCODE_KP_1);
    switch (sc) {
    case SDL_SCANCODE_0:
        return '0';
    case SDL_SCANCODE_MINUS:
        return 45;
    case SDL_SCANCODE_EQUALS:
        return 61;
    case SDL_SCANCODE_LEFTBRACKET:
        return 91;
    case SDL_SCANCODE_RIGHTBRACKET:
        return 93;
    case SDL_SCANCODE_SEMICOLON:
        return 59;
    case SDL_SCANCODE_APOSTROPHE:
        return 34;
    case SDL_SCANCODE_GRAVE:
        return 126;
    case SDL_SCANCODE_BACKSLASH:
        return 92;
    case SDL_SCANCODE_COMMA:
        return 44;
    case SDL_SCANCODE_PERIOD:
        return 46;
    case SDL_SCANCODE_SLASH:
        return 47;
    case SDL_SCANCODE_SPACE:
        return 32;
    case SDL_SCANCODE_ESCAPE:
        return kKeyEscape;
    case SDL_SCANCODE_BACKSPACE:
        return 2;
    case SDL_SCANCODE_TAB:
        return kKeyTab;
    case SDL_SCANCODE_RETURN:
        return kKeyReturn;
    case SDL_SCANCODE_INSERT:
        return 8;
    case SDL_SCANCODE_DELETE:
        return 9;
    case SDL_SCANCODE_HOME:
        return 10;
    case SDL_SCANCODE_END:
        return 11;
    case SDL_SCANCODE_PAGEUP:
        return 12;
    case SDL_SCANCODE_PAGEDOWN:
        return 13;
    case SDL_SCANCODE_UP:
        return 14;
    case SDL_SCANCODE_DOWN:
        return 15;
    case SDL_SCANCODE_LEFT:
        return kKeyLeft;
    case SDL_SCANCODE_RIGHT:
        return kKeyRight;
    case SDL_SCANCODE_PAUSE:
        return 18;
    case SDL_SCANCODE_KP_0:
        return 0x800030;
    case SDL_SCANCODE_KP_DIVIDE:
        return 0x80002F;
    case SDL_SCANCODE_KP_MULTIPLY:
        return 0x80002A;
    case SDL_SCANCODE_KP_MINUS:
        return 0x80002D;
    case SDL_SCANCODE_KP_PLUS:
        return 0x80002B;
    case SDL_SCANCODE_KP_PERIOD:
        return 0x80002C;
    case SDL_SCANCODE_KP_ENTER:
        return uint32_t(kKeypadKey) | kKeyReturn;
    default:
        // Unmapped scancodes give 0, which keyCode reports as no key when there is no character
        // either.
        return 0;
    }
}

uint32_t keyCode(int32_t keycode, int scancode, uint32_t platformModifiers) {
    const uint32_t physical = physicalKeyCode(scancode);
    uint32_t code = 0;
    if (physical & kKeypadKey) {
        // The keypad's keys carry their character (or fixed code) and the keypad bit.
        code = physical;
    } else if (keycode >= 32 && keycode != 127 && !(keycode & SDLK_SCANCODE_MASK)) {
        // Upper case by the Unicode tables, whatever the C library's locale ("C" maps only ASCII).
        code = uint32_t(utf8proc_toupper(utf8proc_int32_t(keycode)));
    } else {
        code = physical; // keys without a character: their fixed code
    }
    // A key with no code returns 0 rather than bare modifier bits.
    if (code == 0) return 0;
    return code | modifierWord(platformModifiers);
}

} // namespace UIA
