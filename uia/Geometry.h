/*
 * Integer points and rectangles with exclusive right and bottom edges, plus size, emptiness,
 * containment, overlap and shifting.
 */
#pragma once
#include <algorithm>
#include <cstdint>

namespace UIA {

struct Point {
    int32_t x = 0;
    int32_t y = 0;
    friend bool operator==(const Point&, const Point&) = default;
};

// Right and bottom are exclusive.
struct Rect {
    int32_t left = 0;
    int32_t top = 0;
    int32_t right = 0;
    int32_t bottom = 0;

    // Example: ofSize(10, 20, 30, 40) gives {10, 20, 40, 60}, whose width is 30.
    static Rect ofSize(int32_t x, int32_t y, int32_t w, int32_t h) { return {x, y, x + w, y + h}; }
    int32_t width() const { return right - left; }
    int32_t height() const { return bottom - top; }
    // A zero or negative extent counts as empty, so an inverted rect is empty.
    bool empty() const { return right <= left || bottom <= top; }
    bool contains(Point p) const { return p.x >= left && p.x < right && p.y >= top && p.y < bottom; }
    // The overlap; (0, 0, 0, 0) when either is empty or they do not overlap.
    Rect intersected(const Rect& o) const {
        if (empty() || o.empty()) return {};
        const Rect r{std::max(left, o.left), std::max(top, o.top), std::min(right, o.right),
                     std::min(bottom, o.bottom)};
        // Rects that only touch, such as right equal to the other's left, give zero width and so
        // the all-zero rect.
        return r.empty() ? Rect{} : r;
    }
    Rect translated(int32_t dx, int32_t dy) const { return {left + dx, top + dy, right + dx, bottom + dy}; }
    friend bool operator==(const Rect&, const Rect&) = default;
};

} // namespace UIA
