/*
 * Each call to next decodes one code point with utf8proc_iterate, then absorbs any combining marks
 * that follow and advances position_ past all of them, so the next call starts at the next base
 * character. Only when marks were absorbed is the span recomposed with utf8proc_map.
 */
#include "uia/TextIterator.h"

#include <cstdlib>
#include <cstring>
#include <utf8proc.h>

namespace UIA {

TextIterator::TextIterator(const char* text, ptrdiff_t length)
    : text_(reinterpret_cast<const unsigned char*>(text ? text : "")) {
    if (length < 0) {
        length_ = std::strlen(reinterpret_cast<const char*>(text_));
    } else {
        // A zero byte inside the given length cuts the text short: "ab\0c" with length 4 gives
        // length_ 2.
        const void* zero = std::memchr(text_, 0, size_t(length));
        length_ = zero ? size_t(static_cast<const unsigned char*>(zero) - text_) : size_t(length);
    }
}

bool TextIterator::decode(size_t at, uint32_t& cp, size_t& size) const {
    utf8proc_int32_t value = 0;
    const utf8proc_ssize_t n = utf8proc_iterate(text_ + at, utf8proc_ssize_t(length_ - at), &value);
    // An invalid or truncated sequence consumes exactly one byte, so the walk always moves
    // forward.
    if (n <= 0) {
        cp = 0xFFFD;
        size = 1;
        return false;
    }
    cp = uint32_t(value);
    size = size_t(n);
    return true;
}

bool TextIterator::next(uint32_t& codePoint, size_t& begin, size_t& end) {
    if (position_ >= length_) return false;
    begin = position_;
    size_t size = 0;
    decode(position_, codePoint, size);
    end = position_ + size;
    // Up to three combining diacritical marks belong to the character.
    int marks = 0;
    while (marks < 3 && end < length_) {
        uint32_t mark = 0;
        size_t markSize = 0;
        // A fourth mark, a non-mark or a bad byte ends the character; a fourth mark then starts
        // the next character on its own.
        if (!decode(end, mark, markSize) || mark < 0x300 || mark > 0x36F) break;
        end += markSize;
        ++marks;
    }
    position_ = end;
    if (marks > 0) {
        utf8proc_uint8_t* composed = nullptr;
        // For example, "e" followed by U+0301 composes to U+00E9; when the result is more than one
        // code point, codePoint stays the base.
        const utf8proc_ssize_t n = utf8proc_map(text_ + begin, utf8proc_ssize_t(end - begin), &composed,
                                                utf8proc_option_t(UTF8PROC_STABLE | UTF8PROC_COMPOSE));
        if (n > 0 && composed) {
            utf8proc_int32_t first = 0;
            const utf8proc_ssize_t firstSize = utf8proc_iterate(composed, n, &first);
            if (firstSize == n) codePoint = uint32_t(first); // one precomposed code point
        }
        // utf8proc_map allocates the result with malloc, and free(nullptr) is a no-op when mapping
        // failed.
        std::free(composed);
    }
    return true;
}

} // namespace UIA
