/*
 * Keeps a headless window's frame, a width × height pixel vector that starts black and that
 * present fills from the caller's buffer, recording every call's rectangles for tests.
 */
#include "platform/headless/HeadlessWindow.h"

#include <algorithm>
#include <cmath>

namespace Platform {

HeadlessWindow::HeadlessWindow(uint32_t id, const WindowOptions& options, float dpiScale)
    : title(options.title), width(options.width), height(options.height), scale(dpiScale),
      fixedSize(options.fixedSize), id_(id) {
    if (options.x) x = *options.x;
    if (options.y) y = *options.y;
    frame.assign(size_t(width) * size_t(height), 0);
}

void HeadlessWindow::setSize(int w, int h) {
    width = w, height = h;
    // Resizing clears the frame to zero: what was presented before is gone until the next present.
    frame.assign(size_t(width) * size_t(height), 0);
}

void HeadlessWindow::present(const uint32_t* pixels, int w, int h, const DeviceRect& source,
                             const DeviceRect& destination) {
    presentedSources.push_back(source);
    presentedDestinations.push_back(destination);
    // Reallocates the frame if width or height were changed directly through the public fields.
    if (frame.size() != size_t(width) * size_t(height)) frame.assign(size_t(width) * size_t(height), 0);
    const bool scaled = w != width || h != height;
    // Only the part of the destination inside the window is written; the other pixels keep what
    // earlier presents left, and the source rectangle is only recorded.
    for (int dy = std::max(destination.top, 0); dy < std::min(destination.bottom, height); ++dy) {
        for (int dx = std::max(destination.left, 0); dx < std::min(destination.right, width); ++dx) {
            // Unscaled: the same place; scaled: the nearest source pixel (the real backend filters).
            const int sx = scaled ? std::min(int(int64_t(dx) * w / width), w - 1) : dx;
            // For a 200-row buffer in a 100-row window, row 50 reads buffer row 100; the min keeps
            // the last row within the buffer.
            const int sy = scaled ? std::min(int(int64_t(dy) * h / height), h - 1) : dy;
            if (sx < w && sy < h)
                frame[size_t(dy) * size_t(width) + size_t(dx)] = pixels[size_t(sy) * size_t(w) + size_t(sx)];
        }
    }
}

} // namespace Platform
