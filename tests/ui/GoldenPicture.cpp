/*
 * Turns a UIA picture into 8-bit RGBA PNG bytes through the test fixtures, either to save it or to
 * compare it with a golden file. compareWithGolden builds the golden path from TALISKA_GOLDEN_DIR
 * and the name. When updating is allowed and the environment asks for it, the golden file is
 * overwritten. Otherwise the golden file is decoded and compared pixel by pixel, and a mismatch
 * can also be written out as NAME.actual.png.
 */
#include "tests/ui/GoldenPicture.h"

#include "tests/uia/PictureFixtures.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>
#include <vector>

namespace {

bool writeFile(const std::string& path, const std::vector<uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    // Converting the stream to bool gives false when the file could not be opened or the write
    // failed.
    return bool(out);
}

std::vector<uint8_t> encode(const UIA::Picture& picture) {
    Fixtures::PngLayout layout;
    layout.width = picture.width(), layout.height = picture.height();
    // PNG colour type 6 at 8 bits means four bytes per pixel in red, green, blue, alpha order.
    layout.colourType = 6, layout.bitDepth = 8;
    layout.rows.reserve(size_t(picture.width()) * size_t(picture.height()) * 4);
    for (int32_t y = 0; y < picture.height(); ++y)
        for (int32_t x = 0; x < picture.width(); ++x) {
            const uint32_t p = picture.row(y)[x];
            // The shifts take the pixel word's bits 16–23, 8–15, 0–7 and then 24–31. For example,
            // 0x80112233 is written as 11 22 33 80.
            for (int shift : {16, 8, 0, 24})
                layout.rows.push_back(uint8_t(p >> shift));
        }
    return Fixtures::png(layout);
}

} // namespace

bool savePicture(const UIA::Picture& picture, const std::string& path) {
    return writeFile(path, encode(picture));
}

std::string compareWithGolden(const UIA::Picture& picture, const std::string& name,
                              const GoldenOptions& options) {
    const int tolerance = options.tolerance;
    const std::string golden = std::string(TALISKA_GOLDEN_DIR) + "/" + name + ".png";
    const char* update = std::getenv("TALISKA_UPDATE_GOLDEN");
    // The update path runs only when mayUpdate is set and the variable is exactly "1". A
    // successful write then counts as a match.
    if (options.mayUpdate && update && std::string(update) == "1")
        return writeFile(golden, encode(picture)) ? std::string() : "cannot write " + golden;

    std::ifstream in(golden, std::ios::binary);
    if (!in) return "no golden picture " + golden + " (tools/update-golden.sh makes it)";
    const std::vector<uint8_t> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    const Fixtures::Loaded expected = Fixtures::load(bytes, true);
    if (!expected.ok) return golden + " cannot be decoded";
    const UIA::Picture& e = *expected.picture;
    std::ostringstream why;
    // When the sizes differ, no pixels are compared and only the two sizes are reported.
    if (e.width() != picture.width() || e.height() != picture.height()) {
        why << "size " << picture.width() << "x" << picture.height() << ", golden " << e.width() << "x"
            << e.height();
    } else {
        size_t off = 0;
        int worst = 0, wx = 0, wy = 0;
        for (int32_t y = 0; y < e.height(); ++y)
            for (int32_t x = 0; x < e.width(); ++x) {
                if (std::any_of(options.skip.begin(), options.skip.end(), [&](const UIA::Rect& r) {
                        return r.contains({x, y});
                    }))
                    continue;
                const uint32_t a = picture.row(y)[x], b = e.row(y)[x];
                int diff = 0;
                // diff is the largest absolute difference over the four bytes. For 0x00FF0000
                // against 0x00F80000 it is 7, which is over the default tolerance of 6.
                for (int shift : {0, 8, 16, 24})
                    diff = std::max(diff, std::abs(int((a >> shift) & 0xFF) - int((b >> shift) & 0xFF)));
                if (diff > tolerance) ++off;
                // worst is tracked even for pixels within tolerance, but it is reported only when
                // some pixel is off. On a tie, the earliest pixel is kept.
                if (diff > worst) worst = diff, wx = x, wy = y;
            }
        if (off == 0) return {};
        why << off << " pixels differ by more than " << tolerance << " (worst " << worst << " at " << wx
            << "," << wy << ")";
    }
    // The rendered copy is written to the working folder under the name, and its file name is
    // added to the reason.
    if (!options.saveActual) return why.str();
    const std::string actual = name + ".actual.png";
    writeFile(actual, encode(picture));
    why << "; rendered picture in " << actual;
    return why.str();
}
