/*
 * Reaches the executable's linked resource table through a weak symbol and looks resources up in
 * it by type and name, ignoring letter case. executable() builds its module on the first call, and
 * every later call returns that same module.
 */
#include "gp/src/common/ResourceModule.h"

#include <string>

// Defined by the bundle that the build links into an executable; absent in one that carries none.
extern "C" const GP::ResourceEntry* taliskaResourceTable(std::size_t* count) __attribute__((weak));

namespace GP {

namespace {
// Only ASCII a to z are folded, so "bitmap" matches "BITMAP", but every other byte must match
// exactly.
bool equalsIgnoringCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        const auto up = [](char c) { return c >= 'a' && c <= 'z' ? char(c - 'a' + 'A') : c; };
        if (up(a[i]) != up(b[i])) return false;
    }
    return true;
}
} // namespace

const ResourceModule& ResourceModule::executable() {
    static const ResourceModule module = [] {
        // When the weak symbol is not defined its address is null, and the module stays empty.
        if (!taliskaResourceTable) return ResourceModule();
        std::size_t count = 0;
        const ResourceEntry* table = taliskaResourceTable(&count);
        return ResourceModule(std::span(table, count));
    }();
    return module;
}

const ResourceEntry* ResourceModule::find(std::string_view type, const ResourceName& name) const {
    std::string numeric;
    std::string_view wanted;
    if (const auto* id = std::get_if<uint16_t>(&name)) {
        // Numeric ids are matched in their stored form: id 101 looks for "#101". numeric keeps
        // that text alive while wanted views it.
        numeric = "#" + std::to_string(*id);
        wanted = numeric;
    } else {
        wanted = std::get<std::string_view>(name);
    }
    // A linear search in which the first matching entry wins when names repeat.
    for (const ResourceEntry& e : entries_)
        if (equalsIgnoringCase(e.type, type) && equalsIgnoringCase(e.name, wanted)) return &e;
    return nullptr;
}

std::string describeResource(std::string_view type, const ResourceName& name) {
    // Example: type "BITMAP" with id 7 gives "BITMAP 7"; a named resource is described by its name
    // alone.
    if (const auto* id = std::get_if<uint16_t>(&name)) return std::string(type) + " " + std::to_string(*id);
    return std::string(std::get<std::string_view>(name));
}

} // namespace GP
