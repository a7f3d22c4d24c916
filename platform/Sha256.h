#pragma once
#include <array>
#include <cstdint>
#include <span>
#include <string>

namespace Platform {

using Sha256Digest = std::array<uint8_t, 32>;

class Sha256 {
public:
    Sha256();
    void update(std::span<const uint8_t> bytes);
    Sha256Digest finish();

    static Sha256Digest of(std::span<const uint8_t> bytes);
    static std::string hex(const Sha256Digest& digest);

private:
    void block(const uint8_t* p);
    std::array<uint32_t, 8> h_;
    std::array<uint8_t, 64> buffer_{};
    size_t used_ = 0;
    uint64_t length_ = 0;
};

} // namespace Platform
