/*
 * Builds small picture files in memory with libpng, libjpeg and Little CMS, plus a hand-made TGA
 * header, so the decoder tests need no files on disk. Each writer returns the whole encoded file
 * as a byte vector, and load passes bytes back through Picture::load over a memory view.
 */
#include "tests/uia/PictureFixtures.h"

#include <cstdio>
#include <cstring>
#include <jpeglib.h>
#include <lcms2.h>
#include <png.h>

namespace Fixtures {

std::vector<uint8_t> png(const PngLayout& layout) {
    std::vector<uint8_t> out;
    png_structp p = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(p);
    // libpng hands each block it produces to this callback, which appends it to out, reached
    // through the io pointer.
    png_set_write_fn(
        p, &out,
        [](png_structp s, png_bytep data, png_size_t n) {
            auto* v = static_cast<std::vector<uint8_t>*>(png_get_io_ptr(s));
            v->insert(v->end(), data, data + n);
        },
        nullptr);
    png_set_IHDR(p, info, png_uint_32(layout.width), png_uint_32(layout.height), layout.bitDepth,
                 layout.colourType, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    if (!layout.palette.empty())
        png_set_PLTE(p, info, reinterpret_cast<png_const_colorp>(layout.palette.data()),
                     int(layout.palette.size() / 3));
    if (!layout.trnsAlpha.empty())
        png_set_tRNS(p, info, layout.trnsAlpha.data(), int(layout.trnsAlpha.size()), nullptr);
    // The tRNS colour is all zero, so grey or RGB pixels of value 0 become transparent, which the
    // "grey with tRNS" case in PictureLoadTest expects.
    if (layout.trnsColour) {
        png_color_16 c{};
        png_set_tRNS(p, info, nullptr, 0, &c);
    }
    png_write_info(p, info);
    // rows must hold height rows of equal length: one 16-bit RGB pixel gives 6 bytes and a stride
    // of 6.
    const size_t stride = layout.rows.size() / size_t(layout.height);
    for (int y = 0; y < layout.height; ++y)
        png_write_row(p, layout.rows.data() + size_t(y) * stride);
    png_write_end(p, nullptr);
    png_destroy_write_struct(&p, &info);
    return out;
}

std::vector<uint8_t> jpeg(int width, int height, const std::vector<uint8_t>& rgb, bool rgbColourSpace,
                          const std::vector<uint8_t>& icc, size_t chunkSize) {
    jpeg_compress_struct c{};
    jpeg_error_mgr err{};
    c.err = jpeg_std_error(&err);
    jpeg_create_compress(&c);
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    // The library allocates the output buffer and sets size as it writes; the result is copied out
    // and the buffer freed at the end.
    jpeg_mem_dest(&c, &buffer, &size);
    c.image_width = JDIMENSION(width);
    c.image_height = JDIMENSION(height);
    c.input_components = 3;
    c.in_color_space = JCS_RGB;
    jpeg_set_defaults(&c);
    // jpeg_set_defaults picks YCbCr for RGB input; this keeps the file's channels as RGB, and it
    // must come after the defaults.
    if (rgbColourSpace) jpeg_set_colorspace(&c, JCS_RGB);
    jpeg_set_quality(&c, 100, TRUE);
    jpeg_start_compress(&c, TRUE);
    // The chunk count rounds up: a 250-byte profile with chunkSize 100 gives 3 chunks of 100, 100
    // and 50 bytes.
    const size_t chunks = icc.empty() ? 0 : (icc.size() + chunkSize - 1) / chunkSize;
    // libjpeg takes extra markers only after jpeg_start_compress and before the first scanline,
    // hence this place. Each APP2 payload is the "ICC_PROFILE" tag with its ending zero byte, a
    // sequence number counted from 1, the chunk count, then the slice.
    for (size_t i = 0; i < chunks; ++i) {
        std::vector<uint8_t> m(14);
        std::memcpy(m.data(), "ICC_PROFILE\0", 12);
        m[12] = uint8_t(i + 1);
        m[13] = uint8_t(chunks);
        const size_t from = i * chunkSize, n = std::min(chunkSize, icc.size() - from);
        m.insert(m.end(), icc.begin() + long(from), icc.begin() + long(from + n));
        jpeg_write_marker(&c, JPEG_APP0 + 2, m.data(), unsigned(m.size()));
    }
    for (int y = 0; y < height; ++y) {
        // Each row is width × 3 bytes; libjpeg wants a non-const row pointer, though it only reads
        // from it.
        JSAMPROW row = const_cast<JSAMPROW>(rgb.data() + size_t(y) * size_t(width) * 3);
        jpeg_write_scanlines(&c, &row, 1);
    }
    jpeg_finish_compress(&c);
    jpeg_destroy_compress(&c);
    std::vector<uint8_t> out(buffer, buffer + size);
    std::free(buffer);
    return out;
}

namespace {
// The first call only reports the size and the second fills the buffer; the profile is closed
// here, so callers only pass it in.
std::vector<uint8_t> save(cmsHPROFILE profile) {
    cmsUInt32Number n = 0;
    cmsSaveProfileToMem(profile, nullptr, &n);
    std::vector<uint8_t> out(n);
    cmsSaveProfileToMem(profile, out.data(), &n);
    cmsCloseProfile(profile);
    return out;
}
} // namespace

std::vector<uint8_t> srgbProfile() {
    return save(cmsCreate_sRGBProfile());
}
std::vector<uint8_t> cmykProfile() {
    // A device link over CMYK data, used where an RGB JPEG must carry a profile of the wrong
    // colour space.
    return save(cmsCreateInkLimitingDeviceLink(cmsSigCmykData, 300));
}

std::vector<uint8_t> tga(int type, int width, int height, int depth, bool topDown,
                         const std::vector<uint8_t>& body) {
    // An 18-byte header with no ID and no colour map: the image type at byte 2, width and height
    // little-endian at 12 and 14, the depth at 16, and the descriptor at 17, where 0x20 puts the
    // first row at the top.
    std::vector<uint8_t> out(18, 0);
    out[2] = uint8_t(type);
    out[12] = uint8_t(width), out[13] = uint8_t(width >> 8);
    out[14] = uint8_t(height), out[15] = uint8_t(height >> 8);
    out[16] = uint8_t(depth);
    out[17] = topDown ? 0x20 : 0;
    out.insert(out.end(), body.begin(), body.end());
    return out;
}

Loaded load(const std::vector<uint8_t>& bytes, bool detectAlpha) {
    static const uint8_t none = 0;
    GP::MemoryStorage m;
    // An empty vector may return a null data(), so empty input gets a view on a static byte with
    // length 0 instead.
    m.openView(bytes.empty() ? &none : bytes.data(), uint32_t(bytes.size()));
    GP::Stream s(&m);
    auto picture = std::make_unique<UIA::Picture>();
    // The result is returned even when loading fails, so tests can check ok and the picture
    // together.
    const bool ok = picture->load(s, detectAlpha);
    return {ok, std::move(picture)};
}

} // namespace Fixtures
