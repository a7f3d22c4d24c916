#pragma once
#include <string_view>

namespace Platform {

// Writes one line to the system log at debug level.
void writeSystemLog(std::string_view line);
// Writes one line to the system log at notice level, which desktops keep: what a user or support must be
// able to find afterwards.
void writeSystemNotice(std::string_view line);

} // namespace Platform
