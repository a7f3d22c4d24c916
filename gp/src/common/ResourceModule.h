#pragma once
// The read-only resource bundle of a module: byte blocks addressed by type and name, matched without
// regard to letter case. Numeric names are stored as "#<id>".
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <variant>

namespace GP {

struct ResourceEntry {
    const char* type = nullptr;
    const char* name = nullptr;
    const unsigned char* data = nullptr;
    std::size_t size = 0;
};

// A resource's name, or its numeric id.
using ResourceName = std::variant<std::string_view, uint16_t>;

class ResourceModule {
public:
    constexpr ResourceModule() = default;
    constexpr explicit ResourceModule(std::span<const ResourceEntry> entries) : entries_(entries) {}

    // The bundle linked into this executable (empty when it carries none).
    static const ResourceModule& executable();

    const ResourceEntry* find(std::string_view type, const ResourceName& name) const;
    std::span<const ResourceEntry> entries() const { return entries_; }

private:
    std::span<const ResourceEntry> entries_;
};

// "NAME", or "TYPE ID" for a numeric id: how diagnostics name a resource.
std::string describeResource(std::string_view type, const ResourceName& name);

} // namespace GP
