/*
 * Reads the module's VERSION/FILEVERSION resource as text, dropping trailing newlines, carriage
 * returns and NULs. A missing or empty resource, or one of only those characters, gives the
 * fallback.
 */
#include "app/VersionResource.h"

#include "gp/src/common/ResourceStream.h"

std::string readVersionString(const GP::ResourceModule& module, const std::string& fallback) {
    const GP::ResourceEntry* entry = module.find("VERSION", std::string_view("FILEVERSION"));
    if (!entry || entry->size == 0) return fallback;
    std::string text(reinterpret_cast<const char*>(entry->data), entry->size);
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == '\0')) text.pop_back();
    return text.empty() ? fallback : text;
}
