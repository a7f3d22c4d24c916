#pragma once
// The command line's JSON: objects made with nlohmann-json, written on one line in the layout the program
// has always printed ("key": value, members separated by ", "). Text from a unit is untrusted: bytes that are
// not UTF-8 become U+FFFD, control characters are escaped.
#include <nlohmann/json.hpp>

#include <string>

using JsonObject = nlohmann::ordered_json;

std::string jsonLine(const JsonObject& value);
