#pragma once
// What merging a stylesheet needs from the resource manager: stylesheets to import, pictures and fonts.
#include "uia/FontDescription.h"
#include "uia/LazyPicture.h"
#include "uia/PictureProperties.h"
#include "weft/style/Property.h"
#include "weft/style/StyleParser2.h"

#include <string>

namespace Weft {

class StyleResources : public StyleSheetSource {
public:
    virtual UIA::LazyPicture picture(const std::string& name, const UIA::PictureProperties& properties) = 0;
    // The shared font for the description; null when its typeface cannot be had.
    virtual FontRef font(const UIA::FontDescription& description) = 0;
    virtual UIA::FontDescription defaultFontDescription() const = 0;
};

} // namespace Weft
