/*
 * Writes a JSON value on one line, with ": " after each key and ", " between members. It recurses
 * through objects and arrays and leaves scalars and keys to nlohmann's dump. Members keep their
 * insertion order.
 */
#include "app/JsonOutput.h"

namespace {
std::string scalar(const JsonObject& value) {
    // Compact dump with ensure_ascii off, so UTF-8 stays as it is. Invalid UTF-8 becomes U+FFFD
    // instead of throwing.
    return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}
} // namespace

std::string jsonLine(const JsonObject& value) {
    std::string out;
    if (value.is_object()) {
        for (const auto& [key, member] : value.items())
            out += (out.empty() ? "" : ", ") + scalar(key) + ": " + jsonLine(member);
        return "{" + out + "}";
    }
    if (value.is_array()) {
        for (const auto& element : value)
            out += (out.empty() ? "" : ", ") + jsonLine(element);
        return "[" + out + "]";
    }
    return scalar(value);
}
