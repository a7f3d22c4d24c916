#pragma once
// What the stylesheet says about a picture: animation frames and fixed margins. Kept apart from pixels so
// that a style can hold one per picture reference and copy it onto the loaded picture.
#include <cstdint>

namespace GP {
class Stream;
}

namespace UIA {

class PictureProperties {
public:
    enum FixedFlags : int32_t { kFixedVertical = 1, kFixedHorizontal = 2 };
    static constexpr uint32_t kSerialisedSize = 33;

    virtual ~PictureProperties() = default;

    virtual void setHasAlpha(bool on) { hasAlpha_ = on, propertiesChanged(); }
    virtual void setHorizontalAnimations(bool on) { animationOrientation_ = on ? 2 : 1, propertiesChanged(); }
    virtual void setAnimationOrientation(int32_t v) { animationOrientation_ = v, propertiesChanged(); }
    virtual void setAnimationCount(int32_t v) { animationCount_ = v, propertiesChanged(); }
    virtual void setFixedVertical(bool on) {
        fixedFlags_ = on ? (fixedFlags_ | kFixedVertical) : (fixedFlags_ & ~kFixedVertical),
        propertiesChanged();
    }
    virtual void setFixedHorizontal(bool on) {
        fixedFlags_ = on ? (fixedFlags_ | kFixedHorizontal) : (fixedFlags_ & ~kFixedHorizontal),
        propertiesChanged();
    }
    virtual void setFixedTop(int32_t v) { fixedTop_ = v, propertiesChanged(); }
    virtual void setFixedBottom(int32_t v) { fixedBottom_ = v, propertiesChanged(); }
    virtual void setFixedLeft(int32_t v) { fixedLeft_ = v, propertiesChanged(); }
    virtual void setFixedRight(int32_t v) { fixedRight_ = v, propertiesChanged(); }
    // The 33-byte record, in the stream's byte order.
    virtual bool read(GP::Stream& stream);
    virtual bool write(GP::Stream& stream) const;
    virtual void propertiesChanged() {}

    bool hasAlpha() const { return hasAlpha_; }
    int32_t animationOrientation() const { return animationOrientation_; }
    int32_t animationCount() const { return animationCount_; }
    int32_t fixedFlags() const { return fixedFlags_; }
    int32_t fixedTop() const { return fixedTop_; }
    int32_t fixedBottom() const { return fixedBottom_; }
    int32_t fixedLeft() const { return fixedLeft_; }
    int32_t fixedRight() const { return fixedRight_; }
    // The margins in force: those of an axis whose flag is clear count as 0.
    int32_t marginTop() const { return fixedFlags_ & kFixedVertical ? fixedTop_ : 0; }
    int32_t marginBottom() const { return fixedFlags_ & kFixedVertical ? fixedBottom_ : 0; }
    int32_t marginLeft() const { return fixedFlags_ & kFixedHorizontal ? fixedLeft_ : 0; }
    int32_t marginRight() const { return fixedFlags_ & kFixedHorizontal ? fixedRight_ : 0; }

    // The size of one frame of a picture of the given size with these properties.
    int32_t frameWidthOf(int32_t width) const {
        return animationOrientation_ == 1 ? width : width / (animationCount_ > 1 ? animationCount_ : 1);
    }
    int32_t frameHeightOf(int32_t height) const {
        return animationOrientation_ == 1 ? height / (animationCount_ > 1 ? animationCount_ : 1) : height;
    }

    // Copies the eight stored values (not the alpha mark) without calling the hook.
    void copyPropertiesFrom(const PictureProperties& o);
    bool samePropertiesAs(const PictureProperties& o) const;

protected:
    bool hasAlpha_ = false;
    int32_t animationOrientation_ = 1;
    int32_t animationCount_ = 0;
    int32_t fixedFlags_ = 0;
    int32_t fixedTop_ = 0;
    int32_t fixedBottom_ = 0;
    int32_t fixedLeft_ = 0;
    int32_t fixedRight_ = 0;
};

} // namespace UIA
