// libFuzzer target: a typeface from arbitrary bytes through the font engine's own loading (as a skin's font
// arrives): it must be refused or measure and draw text without a crash, an overrun or absurd metrics.
#include "gp/src/common/MemoryStorage.h"
#include "gp/src/common/Stream.h"
#include "uia/Font.h"
#include "uia/Picture.h"

#include <cstdio>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const uint8_t none = 0;
    static unsigned serial = 0;
    const std::string name = "fuzz:" + std::to_string(serial++);
    {
        GP::MemoryStorage storage;
        storage.openView(size ? data : &none, uint32_t(size));
        GP::Stream stream(&storage);
        UIA::FontDescription description;
        description.name = name;
        description.size = 13;
        UIA::Font font(stream, description);
        if (font.hasRenderCache()) {
            const char* text = "Taliska+ 0.1.9 \xC3\x84\xC3\xB6 ?\xE2\x80\xA6";
            if (font.lineHeight() <= 0 || font.lineHeight() > 4 * 13 + 16) {
                std::fprintf(stderr, "absurd line height %d\n", font.lineHeight());
                std::abort();
            }
            UIA::Picture picture;
            if (picture.setSize(96, 32)) {
                picture.setRect({0, 0, 96, 32}, 0xFFFFFFFF);
                font.drawText(picture, {0, 0, 96, 32}, text, -1, 0xFF000000, 0, 0);
            }
            (void)font.textWidth(text);
        }
    }
    UIA::FontLibrary::instance().releaseTypeface(name);
    return 0;
}
