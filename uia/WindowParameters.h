/*
 * These are a window's creation settings: each contentFlags bit marks one field as set, while
 * windowFlags holds independent style bits.
 */
#pragma once
#include "uia/Geometry.h"

#include <cstdint>
#include <string>

namespace UIA {

class StandaloneWindow;

struct WindowParameters {
    // Every value is a distinct single bit, so flags combine with | and are tested with &.
    enum ContentFlags : uint32_t {
        kHasSize = 0x1,
        kHasPosition = 0x2,
        kClientSize = 0x4,
        kClientPosition = 0x8,
        kHasTitle = 0x10,
        kHasBackground = 0x20,
        kHasParent = 0x40,
    };
    enum WindowFlags : uint32_t {
        kFixedSize = 0x1,
        kFrameless = 0x80,
        kAcceptsDrops = 0x400,
        kLayered = 0x1000,
        kDeferErase = 0x4000,
        kZoomMenuItem = 0x20000,
        kToolbarMenuItem = 0x40000,
    };
    uint32_t contentFlags = 0;
    uint32_t windowFlags = 0;
    Rect rect;         // logical pixels
    std::string title; // UTF-8
    uint32_t background = 0;
    StandaloneWindow* parent = nullptr;
};

} // namespace UIA
