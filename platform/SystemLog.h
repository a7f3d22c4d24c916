#pragma once
#include <string_view>

namespace Platform {

// Writes one line to the system log at debug level.
void writeSystemLog(std::string_view line);

} // namespace Platform
