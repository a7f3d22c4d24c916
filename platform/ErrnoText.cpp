#include "platform/ErrnoText.h"

#include <cstring>

namespace Platform {

std::string errnoText(int error) {
    // The description of the error's name, never translated (glibc 2.32 and later).
    if (const char* text = strerrordesc_np(error)) return text;
    return "error " + std::to_string(error);
}

} // namespace Platform
