#pragma once
// A style property's value and unit.
#include "uia/Font.h"
#include "uia/Geometry.h"
#include "uia/LazyPicture.h"

#include <cstdint>
#include <memory>
#include <string>
#include <variant>

namespace Weft {

struct Property {
    enum eUnit : int32_t {
        kNoUnit = 0,
        kPixels = 1,
        kPercent = 2,
        kBoolean = 3,
        kUrl = 4,
        kIdentifier = 5,
        kColour = 6,
    };
};

using FontRef = std::shared_ptr<UIA::Font>;
using PictureRef = std::shared_ptr<UIA::LazyPicture>; // shared, so that every holder uses one cache

// The alternatives in this order: float, unsigned (colours), signed, bool, string, font, point, picture.
// monostate is "no value" (an undefined constant).
using PropertyValue = std::variant<std::monostate, float, uint32_t, int32_t, bool, std::string, FontRef,
                                   UIA::Point, PictureRef>;

struct ValueWithUnit {
    PropertyValue value;
    Property::eUnit unit = Property::kNoUnit;
};

} // namespace Weft
