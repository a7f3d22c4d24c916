/*
 * Sets LANGUAGE from the user's Windows display language when no locale variable already names
 * one, so message catalogues follow the system's choice.
 */
#include "platform/UserLanguage.h"

#include <windows.h>

#include <cstdlib>
#include <string>

namespace Platform {

void adoptUserLanguage() {
    // Any nonempty one of these wins, and the user's own setting is left alone.
    for (const char* variable : {"LANGUAGE", "LC_ALL", "LC_MESSAGES", "LANG"})
        if (const char* value = std::getenv(variable); value && *value) return;
    wchar_t name[LOCALE_NAME_MAX_LENGTH] = {};
    // A language the system cannot name leaves LANGUAGE unset.
    if (LCIDToLocaleName(MAKELCID(GetUserDefaultUILanguage(), SORT_DEFAULT), name, LOCALE_NAME_MAX_LENGTH,
                         0) <= 0)
        return;
    // "de-DE" -> "de_DE:de": the catalogue of the region, else of the language.
    std::string language;
    for (const wchar_t* c = name; *c; ++c)
        language.push_back(*c == L'-' ? '_' : char(*c & 0x7F));
    const std::string base = language.substr(0, language.find('_'));
    // A name with no region, such as "fr", is left as it is.
    if (base != language) language += ":" + base;
    _putenv_s("LANGUAGE", language.c_str());
}

} // namespace Platform
