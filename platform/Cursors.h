#pragma once

namespace Platform {

// The toolkit's cursor table: the index is what setCursor callers pass.
enum CursorIndex : int {
    kCursorArrow = 0,
    kCursorCross = 1,
    kCursorHand = 2,
    kCursorIBeam = 3,
    kCursorNotAllowed = 4,
    kCursorMove = 5,
    kCursorSizeNESW = 6,
    kCursorSizeNS = 7,
    kCursorSizeNWSE = 8,
    kCursorSizeWE = 9,
    kCursorUpArrow = 10,
    kCursorWait = 11,
    kCursorHidden = 12,
    kCursorHand2 = 13,
    kCursorHand3 = 14,
    kCursorArrow2 = 15,
    kCursorArrow3 = 16,
    kCursorCount = 17,
};

} // namespace Platform
