#pragma once
// SHA-256 over nettle: what the simulated unit checks a written image against.
#include <array>
#include <cstdint>
#include <nettle/sha2.h>
#include <span>
#include <string>

namespace Platform {

using Sha256Digest = std::array<uint8_t, 32>;

class Sha256 {
public:
    Sha256();
    void update(std::span<const uint8_t> bytes);
    // The digest of everything so far; the object starts again afterwards.
    Sha256Digest finish();

    static Sha256Digest of(std::span<const uint8_t> bytes);
    static std::string hex(const Sha256Digest& digest);

private:
    sha256_ctx context_;
};

} // namespace Platform
