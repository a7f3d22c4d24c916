/*
 * Converts the two request records to and from their fixed little-endian byte layouts and splits a
 * USB bmRequestType byte into the header's fields. decode reads back what encode writes, and
 * requestType() packs the three split fields into one byte again.
 */
#include "platform/usb/DriverContract.h"

namespace Platform {

DriverControlHeader DriverControlHeader::fromRequestType(uint8_t bmRequestType, uint8_t bRequest,
                                                         uint16_t wValue, uint16_t wIndex, uint16_t wLength) {
    DriverControlHeader h;
    // Bit 7 is the direction, bits 5–6 the type, bits 0–1 the recipient: 0xA1 gives direction 1,
    // type 1 (class), recipient 1.
    h.direction = bmRequestType >> 7;
    h.type = (bmRequestType >> 5) & 3;
    h.recipient = bmRequestType & 3;
    h.bRequest = bRequest;
    h.wValue = wValue;
    h.wIndex = wIndex;
    h.wLength = wLength;
    return h;
}

std::array<uint8_t, DriverControlHeader::kSize> DriverControlHeader::encode() const {
    std::array<uint8_t, kSize> b{};
    // Byte 0 holds the direction. Bytes 1–4 hold the type and bytes 5–8 the recipient, each as a
    // 32-bit little-endian value. Byte 9 is bRequest, and wValue, wIndex and wLength follow at 10,
    // 12 and 14.
    b[0] = direction;
    for (int i = 0; i < 4; ++i) {
        b[1 + size_t(i)] = uint8_t(type >> (8 * i));
        b[5 + size_t(i)] = uint8_t(recipient >> (8 * i));
    }
    b[9] = bRequest;
    writeLe16(&b[10], wValue);
    writeLe16(&b[12], wIndex);
    writeLe16(&b[14], wLength);
    return b;
}

// Reads all 16 bytes, so the caller must supply at least kSize of them.
DriverControlHeader DriverControlHeader::decode(const uint8_t* b) {
    DriverControlHeader h;
    h.direction = b[0];
    h.type = uint32_t(b[1]) | uint32_t(b[2]) << 8 | uint32_t(b[3]) << 16 | uint32_t(b[4]) << 24;
    h.recipient = uint32_t(b[5]) | uint32_t(b[6]) << 8 | uint32_t(b[7]) << 16 | uint32_t(b[8]) << 24;
    h.bRequest = b[9];
    h.wValue = readLe16(b + 10);
    h.wIndex = readLe16(b + 12);
    h.wLength = readLe16(b + 14);
    return h;
}

std::array<uint8_t, DescriptorRequest::kSize> DescriptorRequest::encode() const {
    std::array<uint8_t, kSize> b{};
    // Bytes 0–3 stay zero and decode ignores them; the type, index and 16-bit language follow.
    b[4] = type;
    b[5] = index;
    writeLe16(&b[6], languageId);
    return b;
}

DescriptorRequest DescriptorRequest::decode(const uint8_t* b) {
    DescriptorRequest r;
    r.type = b[4];
    r.index = b[5];
    r.languageId = readLe16(b + 6);
    return r;
}

} // namespace Platform
