#pragma once
// Walks UTF-8 text a character at a time: a code point with up to three combining marks (U+0300 to U+036F),
// composed into one precomposed code point when Unicode has one. Stops at a zero byte or after the given
// number of bytes. Bytes that are not UTF-8 give U+FFFD, one byte at a time.
#include <cstddef>
#include <cstdint>

namespace UIA {

class TextIterator {
public:
    // length < 0: up to the terminating zero byte.
    TextIterator(const char* text, ptrdiff_t length);

    // False at the end. codePoint is the character's (composed, or first) code point; the character spans
    // [begin, end) bytes of the text.
    bool next(uint32_t& codePoint, size_t& begin, size_t& end);

private:
    bool decode(size_t at, uint32_t& codePoint, size_t& size) const;
    const unsigned char* text_;
    size_t length_;
    size_t position_ = 0;
};

} // namespace UIA
