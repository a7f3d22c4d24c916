// Writes the two firmware blocks the program carries: image A (373,824 bytes) and image B (16,384 bytes),
// each from its own fixed seed, so that every build embeds the same release.
//   generate-firmware IMAGE_A_FILE IMAGE_B_FILE
#include <cstdint>
#include <cstdio>
#include <vector>

namespace {
constexpr uint32_t kImageASize = 373824;
constexpr uint32_t kImageBSize = 16384;
constexpr uint64_t kImageASeed = 0x54414C49534B4141ull; // "TALISKAA"
constexpr uint64_t kImageBSeed = 0x54414C49534B4142ull; // "TALISKAB"

std::vector<uint8_t> generate(uint64_t seed, uint32_t size) {
    std::vector<uint8_t> out(size);
    uint64_t state = seed;
    for (uint32_t i = 0; i < size; i += 8) {
        // splitmix64
        uint64_t z = (state += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        z ^= z >> 31;
        for (uint32_t j = 0; j < 8 && i + j < size; ++j)
            out[i + j] = uint8_t(z >> (8 * j));
    }
    return out;
}

bool write(const char* path, const std::vector<uint8_t>& bytes) {
    std::FILE* f = std::fopen(path, "wb");
    if (!f) return false;
    const bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    return std::fclose(f) == 0 && ok;
}
} // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s IMAGE_A_FILE IMAGE_B_FILE\n", argv[0]);
        return 2;
    }
    if (!write(argv[1], generate(kImageASeed, kImageASize)) ||
        !write(argv[2], generate(kImageBSeed, kImageBSize))) {
        std::perror("generate-firmware");
        return 1;
    }
    return 0;
}
