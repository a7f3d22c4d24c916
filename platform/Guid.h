#pragma once
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace Platform {

// An interface-class identifier in the layout the driver contract uses.
struct Guid {
    uint32_t data1 = 0;
    uint16_t data2 = 0;
    uint16_t data3 = 0;
    std::array<uint8_t, 8> data4{};

    // Accepts "xxxxxxxx-xxxx-xxxx-xxxx-xxxxxxxxxxxx", with or without braces, in either letter case.
    static std::optional<Guid> parse(std::string_view text);
    // Lower-case text in braces, as interface paths carry it.
    std::string toString() const;

    friend bool operator==(const Guid&, const Guid&) = default;
};

} // namespace Platform
