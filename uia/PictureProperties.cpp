/*
 * Serialises a picture's stylesheet properties as a version word, an alpha byte and seven 32-bit
 * values, 33 bytes in all. It also copies and compares them between instances. read fires
 * propertiesChanged once after filling every field, while copyPropertiesFrom copies without firing
 * it.
 */
#include "uia/PictureProperties.h"

#include "gp/src/common/Stream.h"

#include <initializer_list>

namespace UIA {

bool PictureProperties::read(GP::Stream& s) {
    // The version word is read past without being checked; write always puts 1.
    s.readU32(); // version
    hasAlpha_ = s.readU8() != 0;
    animationOrientation_ = int32_t(s.readU32());
    animationCount_ = int32_t(s.readU32());
    fixedFlags_ = int32_t(s.readU32());
    fixedTop_ = int32_t(s.readU32());
    fixedBottom_ = int32_t(s.readU32());
    fixedLeft_ = int32_t(s.readU32());
    fixedRight_ = int32_t(s.readU32());
    // The hook runs once after all fields are set, not once per field as the setters do.
    propertiesChanged();
    return true;
}

bool PictureProperties::write(GP::Stream& s) const {
    s.writeU32(1);
    s.writeU8(hasAlpha_ ? 1 : 0);
    for (int32_t v : {animationOrientation_, animationCount_, fixedFlags_, fixedTop_, fixedBottom_,
                      fixedLeft_, fixedRight_})
        s.writeU32(uint32_t(v));
    return true;
}

// All eight fields are copied, hasAlpha_ included, and propertiesChanged is not called.
void PictureProperties::copyPropertiesFrom(const PictureProperties& o) {
    hasAlpha_ = o.hasAlpha_;
    animationOrientation_ = o.animationOrientation_;
    animationCount_ = o.animationCount_;
    fixedFlags_ = o.fixedFlags_;
    fixedTop_ = o.fixedTop_;
    fixedBottom_ = o.fixedBottom_;
    fixedLeft_ = o.fixedLeft_;
    fixedRight_ = o.fixedRight_;
}

bool PictureProperties::samePropertiesAs(const PictureProperties& o) const {
    // hasAlpha_ is not compared, so two sets differing only in alpha count as the same.
    return animationCount_ == o.animationCount_ && fixedTop_ == o.fixedTop_ &&
           fixedBottom_ == o.fixedBottom_ && fixedLeft_ == o.fixedLeft_ && fixedRight_ == o.fixedRight_ &&
           animationOrientation_ == o.animationOrientation_ && fixedFlags_ == o.fixedFlags_;
}

} // namespace UIA
