#pragma once
// The toolkit's only bitmap: 32-bit pixels 0xAARRGGBB (not premultiplied), rows top-down without gaps,
// after a 40-byte header area that the window layer fills when it hands the picture to the system. Widgets
// paint into pictures, pictures are drawn into each other, and the window presents its back-buffer picture.
#include "uia/Geometry.h"
#include "uia/PictureProperties.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace GP {
class Stream;
}

namespace UIA {

// Segment bits of a nine-segment picture; a set bit marks a segment that is entirely transparent.
enum SegmentBits : uint32_t {
    kSegmentTopLeft = 0x001,
    kSegmentTop = 0x002,
    kSegmentTopRight = 0x004,
    kSegmentLeft = 0x008,
    kSegmentCentre = 0x010,
    kSegmentRight = 0x020,
    kSegmentBottomLeft = 0x040,
    kSegmentBottom = 0x080,
    kSegmentBottomRight = 0x100,
};

class Picture : public PictureProperties {
public:
    static constexpr uint32_t kHeaderSize = 40;
    // Pictures larger than this are refused, as if no storage could be had.
    static constexpr uint64_t kMaxPixelBytes = 256ull * 1024 * 1024;

    Picture() = default;
    ~Picture() override = default;
    Picture(const Picture&) = delete;
    Picture& operator=(const Picture&) = delete;

    // Makes room for width × height pixels (contents undefined); a smaller block is kept unless shrink.
    virtual bool allocate(int32_t width, int32_t height, bool shrink);
    // allocate, then the new size, origin (0, 0) and no clip.
    bool setSize(int32_t width, int32_t height, bool shrink = true);
    // Decodes PNG, JPEG or TGA from the stream's position; false when no decoder accepts the data.
    bool load(GP::Stream& stream, bool detectAlpha);
    // The size a PNG at the stream's position says it has, read from its header alone, within the limits
    // load keeps; false for any other data. (Whether the rest decodes is known only when it is decoded.)
    static bool readPngSize(GP::Stream& stream, int32_t& width, int32_t& height);

    int32_t width() const { return width_; }
    int32_t height() const { return height_; }
    bool empty() const { return !pixels_ || width_ <= 0 || height_ <= 0; }
    uint32_t* pixels() { return pixels_; }
    const uint32_t* pixels() const { return pixels_; }
    uint32_t* row(int32_t y) { return pixels_ + size_t(y) * size_t(width_); }
    const uint32_t* row(int32_t y) const { return pixels_ + size_t(y) * size_t(width_); }
    uint32_t pixel(int32_t x, int32_t y) const { return row(y)[x]; }
    uint8_t* headerArea() { return storage_.get(); }

    int32_t frameWidth() const;
    int32_t frameHeight() const;
    // The top-left pixel of a frame (the index clamped to the last frame).
    Point frameOrigin(uint32_t frame) const;

    bool softwareBlend() const { return softwareBlend_; }
    void setSoftwareBlend(bool on) { softwareBlend_ = on; }

    // Clipping and origin, in drawing coordinates (a drawing at (x, y) addresses pixel (x, y) + origin).
    void setClip(const Rect& clip);
    void disableClip();
    bool clipEnabled() const { return clipEnabled_; }
    const Rect& clip() const { return clip_; }
    void setOrigin(Point origin);
    Point origin() const { return origin_; }
    // The area drawing may touch, in drawing coordinates: the clip, or else the whole picture.
    Rect drawableArea() const;

    // Fills: an opaque colour is stored, an invisible one draws nothing, a translucent one is composited.
    void fillRect(int32_t x, int32_t y, int32_t w, int32_t h, uint32_t colour);
    // Stores the colour unchanged (no blending), also to clear to transparent.
    void setRect(const Rect& rect, uint32_t colour);
    void invertRect(int32_t x, int32_t y, int32_t w, int32_t h);
    void drawHorizontalLine(int32_t x, int32_t y, int32_t length, uint32_t colour);
    void drawVerticalLine(int32_t x, int32_t y, int32_t length, uint32_t colour);
    void drawFrame(int32_t x, int32_t y, int32_t w, int32_t h, uint32_t colour);
    // From (x0, y0) towards (x1, y1), the end point itself not drawn.
    void drawLine(int32_t x0, int32_t y0, int32_t x1, int32_t y1, uint32_t colour);
    void drawLineAntialiased(float x0, float y0, float x1, float y1, uint32_t colour);
    void blendPixel(int32_t x, int32_t y, uint32_t colour);
    // Without the clip test: the caller keeps (x, y) inside the picture.
    void blendPixelUnchecked(int32_t x, int32_t y, uint32_t colour);

    // One frame (or part of it) at a point, blended by alpha or copied.
    void blendAt(int32_t x, int32_t y, const Picture& source, uint32_t frame,
                 const Rect* sourceRect = nullptr);
    void copyAt(int32_t x, int32_t y, const Picture& source, uint32_t frame,
                const Rect* sourceRect = nullptr);
    // One frame over a rectangle; a picture with fixed margins is drawn as nine segments, tiling its edges
    // and centre.
    void blendInRect(const Rect& rect, const Picture& source, uint32_t frame, const Rect* clipRect = nullptr);
    void copyInRect(const Rect& rect, const Picture& source, uint32_t frame, const Rect* clipRect = nullptr);

    // Which segments of each frame are entirely transparent.
    void analyseSegments();
    const std::vector<uint32_t>& segmentMasks() const { return segmentMasks_; }

    void flipVertically();
    // A new picture scaled by the factor (sizes and margins rounded half away from zero).
    std::unique_ptr<Picture> createScaled(float factor, bool nearest) const;

    // "Over" of one colour onto one pixel, the integer form every single-pixel drawing uses.
    static uint32_t overPixel(uint32_t destination, uint32_t colour);

private:
    void fillRun(uint32_t* p, int32_t n, uint32_t colour);

    std::unique_ptr<uint8_t[]> storage_;
    uint32_t* pixels_ = nullptr;
    int32_t width_ = 0;
    int32_t height_ = 0;
    uint32_t storageSize_ = 0;
    bool softwareBlend_ = false;
    bool clipEnabled_ = false;
    Rect clip_;
    Point origin_;
    std::vector<uint32_t> segmentMasks_;
};

// Sets a clip for its lifetime (intersected with the clip in force) and restores origin and clip after.
class ClipScope {
public:
    ClipScope(Picture& picture, const Rect& clip);
    ~ClipScope();
    ClipScope(const ClipScope&) = delete;
    ClipScope& operator=(const ClipScope&) = delete;

private:
    Picture& picture_;
    Point origin_;
    bool enabled_;
    Rect clip_;
};

} // namespace UIA
