/*
 * Two non-virtual helpers are built on the pure virtuals, so an implementation supplies only the
 * single-step operations.
 */
#pragma once
// What a toolkit window asks of its native half. Sizes and positions are logical pixels unless stated.
#include "gp/src/common/ResourceModule.h"
#include "uia/Geometry.h"

#include <cstdint>
#include <string>
#include <vector>

namespace UIA {
// Picture is used only by reference, so a forward declaration is enough here.
class Picture;
}

namespace UIA::DETAIL {

class WindowImpl {
public:
    virtual ~WindowImpl() = default;
    virtual bool updateLayered(const Picture& picture) = 0;
    virtual bool isVisible() const = 0;
    virtual void setTitle(const std::string& utf8) = 0;
    virtual bool setIcon(const GP::ResourceName& name) = 0;
    virtual void setCursor(int cursor) = 0;
    virtual void resetCursor() = 0;
    virtual void show(bool visible) = 0;
    virtual void destroy() = 0;
    virtual void maximize() = 0;
    virtual void minimize() = 0;
    virtual void restore() = 0;
    virtual bool isMaximized() const = 0;
    virtual bool isMinimized() const = 0;
    // Full screen is not checked: a full-screen window that is neither maximized nor minimized
    // counts as normal.
    bool isNormal() const { return !isMaximized() && !isMinimized(); }
    virtual void invalidateAll() = 0;
    virtual void invalidate(const Rect& rect) = 0;
    // Each rectangle is invalidated on its own, in order; an empty vector invalidates nothing, and
    // overlapping rectangles are passed on unmerged.
    void invalidateRegion(const std::vector<Rect>& rects) {
        for (const Rect& r : rects)
            invalidate(r);
    }
    virtual void update() = 0;
    virtual Point getPosition() const = 0;
    virtual void setPosition(Point p) = 0;
    virtual Point getSize() const = 0;
    virtual void setSize(Point size) = 0;
    virtual float scaleFactor() const = 0;
    virtual void enterFullScreen() = 0;
    virtual bool isFullScreen() const = 0;
    virtual void exitFullScreen() = 0;
    virtual void focus() = 0;
    virtual void captureMouse() = 0;
    virtual void releaseMouse() = 0;
    virtual void setModified(bool modified) = 0;
    virtual bool dispatchEvent(uint32_t type, void* data, bool toApplication) = 0;
};

} // namespace UIA::DETAIL
