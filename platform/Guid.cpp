/*
 * Converts identifiers between their 16-byte form and the text
 * "xxxxxxxx-xxxx-xxxx-xxxx-xxxxxxxxxxxx", with or without braces. parse checks the length and the
 * dash positions first, then reads each field with readHex, which fails on the first byte that is
 * not a hex digit. toString writes the fields back in lower case, inside braces.
 */
#include "platform/Guid.h"

#include <cstdio>

namespace Platform {

namespace {
int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Callers pass at most 8 digits, so the 64-bit value cannot overflow; the caller has already
// checked the length, so pos + digits stays inside the text.
bool readHex(std::string_view text, size_t pos, size_t digits, uint64_t& out) {
    out = 0;
    for (size_t i = 0; i < digits; ++i) {
        const int v = hexValue(text[pos + i]);
        if (v < 0) return false;
        out = out << 4 | uint64_t(v);
    }
    return true;
}
} // namespace

std::optional<Guid> Guid::parse(std::string_view text) {
    // 38 characters can only be the braced form; the braces are stripped so that both forms are
    // checked by the same 36-character test below.
    if (text.size() == 38) {
        if (text.front() != '{' || text.back() != '}') return std::nullopt;
        text = text.substr(1, 36);
    }
    if (text.size() != 36 || text[8] != '-' || text[13] != '-' || text[18] != '-' || text[23] != '-')
        return std::nullopt;
    Guid g;
    uint64_t v = 0;
    if (!readHex(text, 0, 8, v)) return std::nullopt;
    g.data1 = uint32_t(v);
    if (!readHex(text, 9, 4, v)) return std::nullopt;
    g.data2 = uint16_t(v);
    if (!readHex(text, 14, 4, v)) return std::nullopt;
    g.data3 = uint16_t(v);
    for (size_t i = 0; i < 8; ++i) {
        // The last 16 digits are split by the dash at 23: bytes 0 and 1 start at 19 and 21, bytes
        // 2 to 7 at 24, 26, 28, 30, 32 and 34.
        const size_t pos = i < 2 ? 19 + 2 * i : 24 + 2 * (i - 2);
        if (!readHex(text, pos, 2, v)) return std::nullopt;
        g.data4[i] = uint8_t(v);
    }
    return g;
}

std::string Guid::toString() const {
    // 38 characters plus the terminating NUL.
    char buf[39];
    std::snprintf(buf, sizeof buf, "{%08x-%04x-%04x-%02x%02x-%02x%02x%02x%02x%02x%02x}", data1, data2, data3,
                  data4[0], data4[1], data4[2], data4[3], data4[4], data4[5], data4[6], data4[7]);
    return buf;
}

} // namespace Platform
