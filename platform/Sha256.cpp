/*
 * Wraps nettle's SHA-256 context: the constructor initialises it, update feeds bytes in, and
 * finish writes the 32-byte digest. of hashes one buffer in a single call, and hex renders a
 * digest as lowercase hexadecimal.
 */
#include "platform/Sha256.h"

#include <cstdio>

namespace Platform {

Sha256::Sha256() {
    sha256_init(&context_);
}

void Sha256::update(std::span<const uint8_t> bytes) {
    sha256_update(&context_, bytes.size(), bytes.data());
}

Sha256Digest Sha256::finish() {
    Sha256Digest out;
    // The length asked of nettle is the array's size, so the full 32-byte digest is written.
    sha256_digest(&context_, out.size(), out.data());
    return out;
}

Sha256Digest Sha256::of(std::span<const uint8_t> bytes) {
    Sha256 s;
    s.update(bytes);
    return s.finish();
}

std::string Sha256::hex(const Sha256Digest& digest) {
    std::string out;
    // Two hex digits plus the terminating NUL. Each byte adds exactly two characters, so a digest
    // becomes 64 characters; for example, byte 0x0a becomes "0a".
    char two[3];
    for (uint8_t b : digest) {
        std::snprintf(two, sizeof two, "%02x", b);
        out += two;
    }
    return out;
}

} // namespace Platform
