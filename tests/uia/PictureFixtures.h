#pragma once
// Small picture files made in code, for the decoders' tests.
#include "gp/src/common/MemoryStorage.h"
#include "gp/src/common/Stream.h"
#include "uia/Picture.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace Fixtures {

struct PngLayout {
    int width = 2, height = 2;
    int colourType = 6; // libpng's numbers
    int bitDepth = 8;
    std::vector<uint8_t> rows;      // packed rows as libpng expects them for this type and depth
    std::vector<uint8_t> palette;   // RGB triples
    std::vector<uint8_t> trnsAlpha; // palette alphas, or empty
    bool trnsColour = false;        // a tRNS colour for grey/RGB images
};
std::vector<uint8_t> png(const PngLayout& layout);

// 8-bit RGB pixels, written as YCbCr or as RGB, with an optional ICC profile in APP2 chunks.
std::vector<uint8_t> jpeg(int width, int height, const std::vector<uint8_t>& rgb, bool rgbColourSpace,
                          const std::vector<uint8_t>& icc = {}, size_t chunkSize = 60000);
std::vector<uint8_t> srgbProfile();
std::vector<uint8_t> cmykProfile();

// A TGA header followed by the given body.
std::vector<uint8_t> tga(int type, int width, int height, int depth, bool topDown,
                         const std::vector<uint8_t>& body);

// Decodes bytes with Picture::load.
struct Loaded {
    bool ok;
    std::unique_ptr<UIA::Picture> picture;
};
Loaded load(const std::vector<uint8_t>& bytes, bool detectAlpha = true);

} // namespace Fixtures
