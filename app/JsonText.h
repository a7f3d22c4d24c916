#pragma once
#include <optional>
#include <string>
#include <string_view>

// A JSON string literal of UTF-8 text (control characters and bytes that are not valid UTF-8 escaped), or
// null.
std::string jsonString(std::string_view text);
std::string jsonOrNull(const std::optional<std::string>& text);
