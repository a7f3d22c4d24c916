#pragma once
// What an error number means, in English whatever the user's language: diagnostics and support logs are
// read by support, and the C library's strerror follows the locale's messages.
#include <string>

namespace Platform {

std::string errnoText(int error);

} // namespace Platform
