#include "platform/ErrnoText.h"

#include <cstring>

namespace Platform {

std::string errnoText(int error) {
    // The C runtime's texts are English whatever the user's language; it has none for the numbers MinGW
    // adds for POSIX (EWOULDBLOCK and the like), only "Unknown error".
    char text[128] = {};
    if (strerror_s(text, sizeof text, error) == 0 && text[0] && std::strcmp(text, "Unknown error") != 0)
        return text;
    return "error " + std::to_string(error);
}

} // namespace Platform
