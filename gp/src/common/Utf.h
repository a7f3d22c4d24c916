#pragma once
#include <string>
#include <string_view>

namespace GP {

// Conversions between UTF-8 and wide strings; invalid sequences are skipped.
std::string toUtf8(std::wstring_view text);
std::wstring toWide(std::string_view text);

} // namespace GP
