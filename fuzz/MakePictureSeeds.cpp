// Writes the seed corpus of the picture fuzzer: one small file of each kind the decoders know.
#include "tests/uia/PictureFixtures.h"

#include <fstream>
#include <string>

namespace {
// The ofstream is a temporary, so it is destroyed at the end of this statement, which flushes and
// closes the file before the next seed is written.
void put(const std::string& dir, const std::string& name, const std::vector<uint8_t>& bytes) {
    std::ofstream(dir + "/" + name, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}
} // namespace

int main(int argc, char** argv) {
    // The only argument is the folder the seeds go into; any other argument count writes nothing
    // and exits with status 2.
    if (argc != 2) return 2;
    const std::string dir = argv[1];
    put(dir, "rgba.png", Fixtures::png({3, 2, 6, 8, std::vector<uint8_t>(24, 0x80), {}, {}, false}));
    put(dir, "palette.png", Fixtures::png({2, 1, 3, 8, {0, 1}, {1, 2, 3, 4, 5, 6}, {0}, false}));
    put(dir, "grey16.png", Fixtures::png({1, 1, 0, 16, {1, 2}, {}, {}, true}));
    put(dir, "ycc.jpg", Fixtures::jpeg(8, 8, std::vector<uint8_t>(192, 90), false));
    put(dir, "rgb-icc.jpg",
        Fixtures::jpeg(8, 8, std::vector<uint8_t>(192, 90), true, Fixtures::srgbProfile(), 200));
    put(dir, "rle32.tga", Fixtures::tga(10, 3, 1, 32, true, {0x81, 1, 2, 3, 0x80, 0x00, 9, 9, 9, 9}));
    put(dir, "rle16.tga", Fixtures::tga(10, 2, 2, 16, false, {0x83, 0xFF, 0x7F}));
    put(dir, "plain24.tga", Fixtures::tga(2, 2, 1, 24, true, {1, 2, 3, 4, 5, 6}));
    // Every seed is written whether or not an earlier one could be created, and the exit status
    // does not reflect a write that failed.
    return 0;
}
