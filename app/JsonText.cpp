#include "app/JsonText.h"

#include <cstdio>

std::string jsonString(std::string_view text) {
    std::string out = "\"";
    for (size_t i = 0; i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        char escape[8];
        switch (c) {
        case '"':
            out += "\\\"";
            continue;
        case '\\':
            out += "\\\\";
            continue;
        case '\n':
            out += "\\n";
            continue;
        case '\r':
            out += "\\r";
            continue;
        case '\t':
            out += "\\t";
            continue;
        default:
            break;
        }
        if (c < 0x20 || c == 0x7F) {
            std::snprintf(escape, sizeof escape, "\\u%04x", c);
            out += escape;
            continue;
        }
        if (c < 0x80) {
            out.push_back(char(c));
            continue;
        }
        // A whole, well-formed UTF-8 sequence passes; any other byte becomes U+FFFD.
        const int extra = c >= 0xF0 && c <= 0xF4 ? 3 : c >= 0xE0 ? 2 : c >= 0xC2 && c <= 0xDF ? 1 : -1;
        // "é" is C3 A9: the lead byte gives extra 1, A9 matches 10xxxxxx, and both bytes are
        // copied. A lone C3 at the end fails the length test.
        bool whole = extra > 0 && i + size_t(extra) < text.size();
        for (int k = 1; whole && k <= extra; ++k)
            whole = (static_cast<unsigned char>(text[i + size_t(k)]) & 0xC0) == 0x80;
        if (!whole) {
            out += "\\ufffd";
            continue;
        }
        out.append(text.substr(i, size_t(extra) + 1));
        i += size_t(extra);
    }
    return out + "\"";
}

std::string jsonOrNull(const std::optional<std::string>& text) {
    return text ? jsonString(*text) : "null";
}
