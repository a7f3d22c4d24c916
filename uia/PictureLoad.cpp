// Decoding pictures: PNG (libpng), JPEG (libjpeg, with the embedded ICC profile applied by Little CMS) and
// TGA, tried in that order from the same stream position. The data is untrusted (a skin folder may hold
// anything): every decoder fails cleanly on malformed, truncated or oversized input.
#include "gp/src/common/Stream.h"
#include "uia/Picture.h"

#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <jpeglib.h>
#include <lcms2.h>
#include <map>
#include <png.h>
#include <vector>

namespace UIA {

namespace {

// ---- PNG ----

void pngRead(png_structp png, png_bytep data, png_size_t length) {
    // A request too large for the stream's 32-bit count, or any short read, is raised through
    // png_error. pngError then jumps back to the setjmp in decodePngBody.
    auto* stream = static_cast<GP::Stream*>(png_get_io_ptr(png));
    if (length > UINT32_MAX || stream->read(data, uint32_t(length)) != length) png_error(png, "short read");
}
void pngError(png_structp png, png_const_charp) {
    // libpng's error handler must not return, so it leaves by the jump buffer set in
    // decodePngBody.
    png_longjmp(png, 1);
}
// Warnings are dropped.
void pngWarning(png_structp, png_const_charp) {}

// Owns the libpng handles and row pointers from outside the function that calls setjmp, so the
// destructor frees them whether decoding ends normally or by a jump.
struct PngState {
    png_structp png = nullptr;
    png_infop info = nullptr;
    std::vector<png_bytep> rows;
    int colourType = -1;
    ~PngState() {
        // info is destroyed together with png; a null pointer is passed when it was never created.
        if (png) png_destroy_read_struct(&png, info ? &info : nullptr, nullptr);
    }
};

// Everything the library may leave by a non-local return lives in the caller's state, not here.
bool decodePngBody(PngState& st, Picture& picture, GP::Stream& stream) {
    png_structp png = st.png;
    png_infop info = st.info;
    // Any later libpng error arrives here with a nonzero value and the decode fails. png and info
    // are not changed after this point, so they stay valid across the jump.
    if (setjmp(png_jmpbuf(png))) return false;
    png_set_read_fn(png, &stream, pngRead);
    // Images wider or taller than 0x7FFF are refused by libpng itself, matching the side limit
    // used by the JPEG path and readPngSize.
    png_set_user_limits(png, 0x7FFF, 0x7FFF);
    png_read_info(png, info);
    const png_uint_32 width = png_get_image_width(png, info), height = png_get_image_height(png, info);
    // The header's size is checked in 64 bits before setSize, so an oversized picture is refused
    // before any pixel memory is allocated.
    if (uint64_t(width) * height * 4 > Picture::kMaxPixelBytes) return false; // before any row is buffered
    st.colourType = png_get_color_type(png, info);
    // A tRNS chunk is expanded into a full alpha channel.
    if (png_get_valid(png, info, PNG_INFO_tRNS)) png_set_tRNS_to_alpha(png);
    // Samples are brought to 8 bits: 16-bit ones are stripped and 1-, 2- and 4-bit ones unpacked
    // to one per byte.
    if (png_get_bit_depth(png, info) == 16) png_set_strip_16(png);
    if (png_get_bit_depth(png, info) < 8) png_set_packing(png);
    // Every accepted colour type ends as four bytes a pixel, the colours in B, G, R order followed
    // by alpha. filler adds an opaque alpha where the file has none. Gray types skip the
    // reordering because their three colour bytes are equal.
    switch (st.colourType) {
    case PNG_COLOR_TYPE_GRAY:
        if (png_get_bit_depth(png, info) < 8) png_set_expand_gray_1_2_4_to_8(png);
        png_set_filler(png, 0xFF, PNG_FILLER_AFTER);
        png_set_gray_to_rgb(png);
        break;
    case PNG_COLOR_TYPE_GRAY_ALPHA:
        png_set_gray_to_rgb(png);
        break;
    case PNG_COLOR_TYPE_RGB:
        png_set_filler(png, 0xFF, PNG_FILLER_AFTER);
        png_set_bgr(png);
        break;
    case PNG_COLOR_TYPE_RGB_ALPHA:
        png_set_bgr(png);
        break;
    case PNG_COLOR_TYPE_PALETTE:
        png_set_filler(png, 0xFF, PNG_FILLER_AFTER);
        png_set_palette_to_rgb(png);
        png_set_bgr(png);
        break;
    // Any other colour type is refused.
    default:
        return false;
    }
    png_read_update_info(png, info);
    // Each row is read straight into the picture's own row. The transformed width must be exactly
    // four bytes a pixel, or the picture is refused.
    if (png_get_rowbytes(png, info) != size_t(width) * 4 ||
        !picture.setSize(int32_t(width), int32_t(height), true))
        return false;
    st.rows.resize(height);
    // Each pointer aims at the picture's own row, so libpng decodes in place with no copy.
    for (png_uint_32 y = 0; y < height; ++y)
        st.rows[y] = reinterpret_cast<png_bytep>(picture.row(int32_t(y)));
    png_read_image(png, st.rows.data());
    // The chunks after the image data are read too, and an error in them fails the load.
    png_read_end(png, nullptr);
    return true;
}

bool decodePng(Picture& picture, GP::Stream& stream, bool detectAlpha) {
    PngState st;
    // The custom handlers make errors end in the longjmp and keep warnings quiet.
    st.png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, pngError, pngWarning);
    if (!st.png) return false;
    st.info = png_create_info_struct(st.png);
    // On either failure PngState's destructor frees whatever was created.
    if (!st.info) return false;
    if (!decodePngBody(st, picture, stream)) return false;

    bool alpha = false;
    // 3, 4 and 6 are the values of PNG_COLOR_TYPE_PALETTE, _GRAY_ALPHA and _RGB_ALPHA. For these
    // the scan stops at the first pixel whose alpha is not 255. Without detectAlpha the picture is
    // always marked opaque.
    if (detectAlpha && (st.colourType == 3 || st.colourType == 4 || st.colourType == 6)) {
        const uint32_t* p = picture.pixels();
        const size_t n = size_t(picture.width()) * size_t(picture.height());
        for (size_t i = 0; i < n && !alpha; ++i)
            alpha = (p[i] >> 24) != 0xFF;
    }
    picture.setHasAlpha(alpha);
    return true;
}

// ---- JPEG ----

struct JpegError {
    // The manager comes first, so the err pointer libjpeg hands back can be cast to the whole
    // struct to reach jump.
    jpeg_error_mgr manager;
    jmp_buf jump;
};

void jpegFail(j_common_ptr info) {
    // error_exit must not return, so it jumps to the setjmp in decodeJpeg.
    longjmp(reinterpret_cast<JpegError*>(info->err)->jump, 1);
}
// All library messages and warnings are silenced.
void jpegQuiet(j_common_ptr) {}
void jpegQuietLevel(j_common_ptr, int) {}

struct JpegSource {
    // manager comes first, so info->src can be cast back to the whole struct.
    jpeg_source_mgr manager;
    GP::Stream* stream;
    bool ended; // the data ran out before the image did
    JOCTET buffer[512];
};

void sourceInit(j_decompress_ptr) {}
// Called whenever libjpeg has used up the buffer, and refills it with up to 512 bytes from the
// stream.
boolean sourceFill(j_decompress_ptr info) {
    auto* src = reinterpret_cast<JpegSource*>(info->src);
    const uint32_t n = src->stream->read(src->buffer, sizeof src->buffer);
    if (n == 0) {
        // The end came early: hand over an end-of-image marker, as the library expects, and remember it.
        src->ended = true;
        src->buffer[0] = 0xFF;
        src->buffer[1] = JPEG_EOI;
        src->manager.bytes_in_buffer = 2;
    } else {
        src->manager.bytes_in_buffer = n;
    }
    src->manager.next_input_byte = src->buffer;
    // Data is always supplied, with a faked end marker if need be, so libjpeg never suspends.
    return TRUE;
}
// A skip is served from the buffer when it fits. Otherwise the buffer is emptied and the rest is
// skipped by seeking, so the next fill reads from the new position.
void sourceSkip(j_decompress_ptr info, long count) {
    auto* src = reinterpret_cast<JpegSource*>(info->src);
    if (count <= 0) return;
    if (size_t(count) <= src->manager.bytes_in_buffer) {
        src->manager.next_input_byte += count;
        src->manager.bytes_in_buffer -= size_t(count);
        return;
    }
    const long rest = count - long(src->manager.bytes_in_buffer);
    src->manager.bytes_in_buffer = 0;
    src->stream->seek64(rest, GP::IStorage::kFromCurrent);
}
void sourceTerm(j_decompress_ptr) {}

// The profile from the APP2 "ICC_PROFILE" chunks, in sequence order; empty when the set is incomplete or
// inconsistent.
std::vector<uint8_t> iccProfile(j_decompress_ptr info) {
    // The map keeps chunks ordered by sequence number; duplicates are caught by hand below.
    std::map<int, std::pair<const uint8_t*, size_t>> chunks;
    int count = -1;
    for (jpeg_saved_marker_ptr m = info->marker_list; m; m = m->next) {
        if (m->marker != JPEG_APP0 + 2 || m->data_length < 14 ||
            std::memcmp(m->data, "ICC_PROFILE\0", 12) != 0)
            continue;
        // After the 12-byte name come the sequence number, counted from 1, and the total chunk
        // count. A sequence of 0, a total unlike an earlier chunk's, or a repeated sequence
        // discards the whole profile.
        const int sequence = m->data[12], total = m->data[13];
        if (sequence == 0 || (count >= 0 && total != count) || chunks.count(sequence)) return {};
        count = total;
        chunks[sequence] = {m->data + 14, m->data_length - 14};
    }
    // The chunk count must match the total; e.g. a total of 3 with chunks 1 and 3 gives size 2 and
    // fails here.
    if (count <= 0 || int(chunks.size()) != count) return {};
    std::vector<uint8_t> profile;
    // Every sequence 1..count must be found; e.g. count 2 with sequences 1 and 5 passes the size
    // check but fails the lookup of 2.
    for (int i = 1; i <= count; ++i) {
        const auto it = chunks.find(i);
        if (it == chunks.end()) return {};
        profile.insert(profile.end(), it->second.first, it->second.first + it->second.second);
    }
    return profile;
}

// Keeps all decoder state outside decodeJpegBody, so the Little CMS handles are released by the
// destructor even after a jump out of libjpeg.
struct JpegState {
    jpeg_decompress_struct info{};
    JpegError error{};
    JpegSource source{};
    cmsHPROFILE input = nullptr, output = nullptr;
    cmsHTRANSFORM transform = nullptr;
    std::vector<uint8_t> line;
    // The libjpeg struct itself is destroyed by decodeJpeg, not here.
    ~JpegState() {
        if (transform) cmsDeleteTransform(transform);
        if (input) cmsCloseProfile(input);
        if (output) cmsCloseProfile(output);
    }
};

// What libjpeg may allocate for one picture (a progressive file keeps all its coefficients).
constexpr long kJpegWorkingMemory = 128L * 1024 * 1024;

// The part between setjmp and the end; it must not own anything with a destructor of its own.
bool decodeJpegBody(Picture& picture, JpegState& st, bool detectAlpha) {
    jpeg_decompress_struct& info = st.info;
    // APP2 markers are kept, up to 0xFFFF bytes each, so iccProfile can read them once the header
    // is in.
    jpeg_save_markers(&info, JPEG_APP0 + 2, 0xFFFF);
    // With TRUE, anything short of a full image header counts as failure.
    if (jpeg_read_header(&info, TRUE) != JPEG_HEADER_OK) return false;
    // The size rule before anything is buffered for the image: decompressing starts by allocating it whole
    // (a progressive file all its coefficients), and libjpeg's own memory stays bounded beside it.
    if (info.image_width > 0x7FFF || info.image_height > 0x7FFF ||
        uint64_t(info.image_width) * info.image_height * 4 > Picture::kMaxPixelBytes)
        return false;
    info.mem->max_memory_to_use = kJpegWorkingMemory;
    bool manage = false;
    cmsUInt32Number inputFormat = 0;
    cmsColorSpaceSignature wanted{};
    // Only RGB and CMYK data is colour-managed, and only when an ICC profile is present. libjpeg
    // converts gray and YCbCr itself, and any other colour space is refused.
    switch (info.jpeg_color_space) {
    case JCS_GRAYSCALE:
        info.out_color_space = JCS_GRAYSCALE;
        break;
    case JCS_RGB:
        info.out_color_space = JCS_RGB;
        manage = true;
        inputFormat = TYPE_RGB_8;
        wanted = cmsSigRgbData;
        break;
    case JCS_YCbCr:
        info.out_color_space = JCS_RGB;
        break;
    case JCS_CMYK:
    case JCS_YCCK:
        info.out_color_space = JCS_CMYK;
        manage = true;
        // Adobe CMYK files store inverted values, hence the reversed input format.
        inputFormat = info.saw_Adobe_marker ? TYPE_CMYK_8_REV : TYPE_CMYK_8;
        wanted = cmsSigCmykData;
        break;
    default:
        return false;
    }
    if (manage) {
        const std::vector<uint8_t> profile = iccProfile(&info);
        if (!profile.empty()) {
            st.input = cmsOpenProfileFromMem(profile.data(), cmsUInt32Number(profile.size()));
            // A profile that fails to parse, or that describes another colour space than the
            // data's, fails the whole load rather than being ignored.
            if (!st.input || cmsGetColorSpace(st.input) != wanted) return false;
            st.output = cmsCreate_sRGBProfile();
            if (!st.output) return false;
            st.transform =
                cmsCreateTransform(st.input, inputFormat, st.output, TYPE_BGRA_8, INTENT_PERCEPTUAL, 0);
            if (!st.transform) return false;
        }
    }
    info.do_fancy_upsampling = FALSE;
    info.do_block_smoothing = FALSE;
    if (!jpeg_start_decompress(&info)) return false;
    const int32_t w = int32_t(info.output_width), h = int32_t(info.output_height);
    // The output size is checked again after decompression starts, and setSize may still refuse
    // the picture.
    if (info.output_width > 0x7FFF || info.output_height > 0x7FFF || !picture.setSize(w, h, true))
        return false;
    // Every pixel starts opaque white, so any byte not written per row, such as alpha, stays 0xFF.
    std::fill_n(picture.pixels(), size_t(w) * size_t(h), 0xFFFFFFFFu);
    const int channels = info.output_components;
    // One scanline at output_components bytes a pixel: 1 for gray, 3 for RGB or 4 for CMYK.
    st.line.resize(size_t(w) * size_t(channels));
    for (int32_t y = 0; y < h; ++y) {
        JSAMPROW rowPointer = st.line.data();
        if (jpeg_read_scanlines(&info, &rowPointer, 1) != 1) return false;
        uint32_t* out = picture.row(y);
        const uint8_t* in = st.line.data();
        if (st.transform) {
            cmsDoTransform(st.transform, in, out, cmsUInt32Number(w));
            continue;
        }
        // Without colour management only the layout changes.
        for (int32_t x = 0; x < w; ++x) {
            uint32_t r, g, b;
            if (channels == 1) {
                r = g = b = in[x];
            } else if (channels == 3) {
                r = in[3 * x], g = in[3 * x + 1], b = in[3 * x + 2];
            } else {
                uint32_t c = in[4 * x], m = in[4 * x + 1], yy = in[4 * x + 2], k = in[4 * x + 3];
                // Adobe values are flipped back first. Each colour is then (255 - ink) * (255 - k)
                // / 255; e.g. c 0 and k 128 give r = 255 * 127 / 255 = 127.
                if (info.saw_Adobe_marker) c = 255 - c, m = 255 - m, yy = 255 - yy, k = 255 - k;
                r = (255 - c) * (255 - k) / 255, g = (255 - m) * (255 - k) / 255,
                b = (255 - yy) * (255 - k) / 255;
            }
            out[x] = 0xFF000000u | r << 16 | g << 8 | b;
        }
    }
    // The faked end marker lets libjpeg finish the rows normally, but this flag still makes a
    // truncated file fail.
    if (st.source.ended) return false; // a short read
    jpeg_finish_decompress(&info);
    // JPEG carries no alpha.
    if (detectAlpha) picture.setHasAlpha(false);
    return true;
}

bool decodeJpeg(Picture& picture, GP::Stream& stream, bool detectAlpha) {
    JpegState st;
    // Errors are routed to jpegFail and its jump, and all messages are muted.
    st.info.err = jpeg_std_error(&st.error.manager);
    st.error.manager.error_exit = jpegFail;
    st.error.manager.output_message = jpegQuiet;
    st.error.manager.emit_message = jpegQuietLevel;
    // Any libjpeg error lands here. The decompressor is destroyed and JpegState's destructor frees
    // the colour-management handles.
    if (setjmp(st.error.jump)) {
        jpeg_destroy_decompress(&st.info);
        return false;
    }
    jpeg_create_decompress(&st.info);
    st.source.stream = &stream;
    // A stream-backed source manager; jpeg_resync_to_restart is libjpeg's stock handler for
    // damaged restart markers.
    st.source.manager.init_source = sourceInit;
    st.source.manager.fill_input_buffer = sourceFill;
    st.source.manager.skip_input_data = sourceSkip;
    st.source.manager.resync_to_restart = jpeg_resync_to_restart;
    st.source.manager.term_source = sourceTerm;
    st.info.src = &st.source.manager;
    // The first bytes must be a JPEG start-of-image, or this is some other format.
    uint8_t magic[2] = {};
    if (stream.read(magic, 2) != 2 || magic[0] != 0xFF || magic[1] != 0xD8) {
        jpeg_destroy_decompress(&st.info);
        return false;
    }
    // The two bytes already read to check the marker are put back in front, so libjpeg still sees
    // the whole image.
    st.source.buffer[0] = 0xFF;
    st.source.buffer[1] = 0xD8;
    st.source.manager.next_input_byte = st.source.buffer;
    st.source.manager.bytes_in_buffer = 2;
    const bool ok = decodeJpegBody(picture, st, detectAlpha);
    jpeg_destroy_decompress(&st.info);
    return ok;
}

// ---- TGA ----

bool decodeTga(Picture& picture, GP::Stream& stream, bool detectAlpha) {
    // The fixed 18-byte header; its multi-byte fields are little-endian.
    uint8_t h[18];
    if (stream.read(h, sizeof h) != sizeof h) return false;
    const uint8_t idLength = h[0], mapType = h[1], type = h[2];
    const uint32_t mapLength = uint32_t(h[5] | h[6] << 8), mapBits = h[7];
    const int32_t width = h[12] | h[13] << 8, height = h[14] | h[15] << 8;
    const uint8_t depth = h[16], descriptor = h[17];
    // Type 10 is read as run-length packets and type 2 as plain rows; every other type fails.
    if (type != 2 && type != 10) return false;
    if (depth != 16 && depth != 24 && depth != 32) return false;
    // The image ID and any colour map are skipped. The stream status is checked once after both
    // seeks.
    stream.seek64(idLength, GP::IStorage::kFromCurrent);
    // Colour-map entries take whole bytes each (a 15-bit entry two), ahead of true-colour pixels unused.
    if (mapType == 1) stream.seek64(int64_t(mapLength) * ((mapBits + 7) / 8), GP::IStorage::kFromCurrent);
    if (stream.status() == GP::IStorage::kFailed || width == 0 || height == 0) return false;
    if (!picture.setSize(width, height, true)) return false;
    // Marked opaque first; the scan after decoding may set alpha again.
    if (detectAlpha) picture.setHasAlpha(false);

    const size_t total = size_t(width) * size_t(height);
    uint32_t* out = picture.pixels();
    const uint32_t bytesPerPixel = depth / 8;
    const auto pixelOf = [&](const uint8_t* b) -> uint32_t {
        if (depth == 16) {
            const uint32_t v = uint32_t(b[0] | b[1] << 8);
            if (v == 0) return 0;
            // Each of the 5-bit red, green and blue fields is shifted left 3, so 31 becomes 248. A
            // value of exactly 0 becomes a fully transparent 0 pixel, which the alpha scan looks
            // for.
            return 0xFF000000u | ((v >> 10) & 0x1F) << 19 | ((v >> 5) & 0x1F) << 11 | (v & 0x1F) << 3;
        }
        // Pixel bytes are stored blue, green, red, with alpha fourth in 32-bit pixels.
        if (depth == 24) return 0xFF000000u | uint32_t(b[2]) << 16 | uint32_t(b[1]) << 8 | b[0];
        return uint32_t(b[3]) << 24 | uint32_t(b[2]) << 16 | uint32_t(b[1]) << 8 | b[0];
    };
    if (type == 10 && depth == 32) {
        // Run-length packets; a packet that would run past the last pixel is cut there.
        size_t i = 0;
        uint8_t b[4];
        while (i < total) {
            const uint8_t packet = stream.readU8();
            if (stream.status() == GP::IStorage::kFailed) return false;
            // The packet's top bit selects one repeated pixel and the low 7 bits give the count
            // minus one. E.g. 0x83 repeats the next pixel 4 times, while 0x02 is followed by 3
            // literal pixels.
            const size_t n = std::min<size_t>((packet & 0x7F) + 1, total - i);
            if (packet & 0x80) {
                if (stream.read(b, 4) != 4) return false;
                std::fill_n(out + i, n, pixelOf(b));
            } else {
                for (size_t k = 0; k < n; ++k) {
                    if (stream.read(b, 4) != 4) return false;
                    out[i + k] = pixelOf(b);
                }
            }
            i += n;
        }
    } else {
        // rowBytes is used only by the uncompressed path.
        std::vector<uint8_t> rowBytes(size_t(width) * bytesPerPixel);
        if (type == 10) {
            // Run-length packets of 16- and 24-bit pixels are decoded too.
            size_t i = 0;
            uint8_t b[4];
            while (i < total) {
                const uint8_t packet = stream.readU8();
                if (stream.status() == GP::IStorage::kFailed) return false;
                const size_t n = std::min<size_t>((packet & 0x7F) + 1, total - i);
                if (packet & 0x80) {
                    if (stream.read(b, bytesPerPixel) != bytesPerPixel) return false;
                    std::fill_n(out + i, n, pixelOf(b));
                } else {
                    for (size_t k = 0; k < n; ++k) {
                        if (stream.read(b, bytesPerPixel) != bytesPerPixel) return false;
                        out[i + k] = pixelOf(b);
                    }
                }
                i += n;
            }
        } else {
            for (int32_t y = 0; y < height; ++y) {
                if (stream.read(rowBytes.data(), uint32_t(rowBytes.size())) != rowBytes.size()) return false;
                for (int32_t x = 0; x < width; ++x)
                    out[size_t(y) * size_t(width) + size_t(x)] =
                        pixelOf(&rowBytes[size_t(x) * bytesPerPixel]);
            }
        }
    }
    // A 16-bit picture has alpha if any pixel is the transparent 0, and a 32-bit one if any alpha
    // byte is below 255. A 24-bit picture is never marked as having alpha.
    if (detectAlpha) {
        bool alpha = false;
        for (size_t i = 0; i < total && !alpha; ++i)
            alpha = depth == 16 ? out[i] == 0 : (out[i] >> 24) < 255;
        picture.setHasAlpha(alpha && depth != 24);
    }
    // Rows are stored bottom-up unless descriptor bit 0x20 is set, so they are flipped into
    // top-down order.
    if (!(descriptor & 0x20)) picture.flipVertically();
    if (descriptor & 0x10) {
        // Stored right to left.
        for (int32_t y = 0; y < height; ++y)
            std::reverse(picture.row(y), picture.row(y) + width);
    }
    return true;
}

} // namespace

bool Picture::readPngSize(GP::Stream& stream, int32_t& width, int32_t& height) {
    // The signature, then the first chunk, which must be IHDR: its length, name, width and height.
    static constexpr uint8_t kStart[16] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n',
                                           0,    0,   0,   13,  'I',  'H',  'D',  'R'};
    // The 16 fixed bytes followed by IHDR's big-endian width and height.
    uint8_t h[24];
    if (stream.read(h, sizeof h) != sizeof h || std::memcmp(h, kStart, sizeof kStart) != 0) return false;
    const auto big = [](const uint8_t* b) {
        return uint32_t(b[0]) << 24 | uint32_t(b[1]) << 16 | uint32_t(b[2]) << 8 | b[3];
    };
    const uint32_t w = big(h + 16), hh = big(h + 20);
    // The decoder's limits: 0x7FFF a side, and the pixels within kMaxPixelBytes.
    if (w == 0 || hh == 0 || w > 0x7FFF || hh > 0x7FFF || uint64_t(w) * hh * 4 > kMaxPixelBytes) return false;
    // width and height are written only when every check has passed.
    width = int32_t(w);
    height = int32_t(hh);
    return true;
}

bool Picture::load(GP::Stream& stream, bool detectAlpha) {
    // Every decoder starts from this same position, and a stream that cannot report its position
    // fails the load.
    const int64_t start = stream.tell64();
    if (start < 0) return false;
    using Decoder = bool (*)(Picture&, GP::Stream&, bool);
    for (Decoder decode : {Decoder(decodePng), Decoder(decodeJpeg), Decoder(decodeTga)}) {
        // Rewound before each attempt, since a failed decoder may have read any amount.
        stream.seek64(start, GP::IStorage::kFromStart);
        if (decode(*this, stream, detectAlpha)) return true;
    }
    return false;
}

} // namespace UIA
