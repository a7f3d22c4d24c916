/*
 * Assembles and splits fixed-size integers in the stream's byte order, on top of its raw read and
 * write.
 */
#include "gp/src/common/Stream.h"

namespace GP {

uint8_t Stream::readU8() {
    // Zero-initialised, so a short or failed read gives zeros for the missing bytes.
    uint8_t b = 0;
    read(&b, 1);
    return b;
}

uint16_t Stream::readU16() {
    uint8_t b[2] = {};
    read(b, 2);
    // The bytes 0x12 0x34 give 0x3412 little-endian and 0x1234 big-endian; any order value other
    // than kLittleEndian reads as big-endian.
    return byteOrder_ == kLittleEndian ? uint16_t(b[0] | b[1] << 8) : uint16_t(b[0] << 8 | b[1]);
}

uint32_t Stream::readU32() {
    uint8_t b[4] = {};
    read(b, 4);
    if (byteOrder_ == kLittleEndian)
        return uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24;
    return uint32_t(b[0]) << 24 | uint32_t(b[1]) << 16 | uint32_t(b[2]) << 8 | uint32_t(b[3]);
}

void Stream::writeU8(uint8_t value) {
    write(&value, 1);
}

void Stream::writeU32(uint32_t value) {
    uint8_t b[4];
    for (int i = 0; i < 4; ++i) {
        // Little-endian puts the lowest byte first: 0x11223344 is written as 44 33 22 11.
        const int shift = byteOrder_ == kLittleEndian ? 8 * i : 8 * (3 - i);
        b[i] = uint8_t(value >> shift);
    }
    write(b, 4);
}

} // namespace GP
