#pragma once
// The system's faces for a character that the skin's font lacks (Japanese text in a Latin face, say), best
// first for the user's language. The toolkit opens them in turn and keeps the first that has the character.
#include <cstdint>
#include <string>
#include <vector>

namespace Platform {

struct FontFile {
    std::string path; // UTF-8
    int index = 0;    // the face within a collection (.ttc)
};

// At most `limit` candidates; empty when the system knows of none.
std::vector<FontFile> fallbackFontFiles(uint32_t codePoint, size_t limit = 8);

} // namespace Platform
