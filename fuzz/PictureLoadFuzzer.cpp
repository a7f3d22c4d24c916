// libFuzzer target: Picture::load on arbitrary bytes must end in a picture or false, never in a crash, a
// hang or an allocation beyond the picture bound.
#include "gp/src/common/MemoryStorage.h"
#include "gp/src/common/Stream.h"
#include "uia/Picture.h"

#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const uint8_t none = 0;
    GP::MemoryStorage storage;
    storage.openView(size ? data : &none, uint32_t(size));
    GP::Stream stream(&storage);
    UIA::Picture picture;
    if (picture.load(stream, true) && !picture.empty()) {
        // Touch what was decoded: a scaled copy and a segment analysis read every pixel.
        picture.setFixedTop(1);
        picture.setFixedVertical(true);
        picture.analyseSegments();
        picture.createScaled(0.5f, false);
    }
    return 0;
}
