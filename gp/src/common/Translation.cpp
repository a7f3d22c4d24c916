#include "gp/src/common/Translation.h"

#include "platform/ExecutablePath.h"

#include <clocale>
#include <cstring>
#include <filesystem>
#include <libintl.h>
#include <string>

namespace GP {

void initTranslations(const std::string& installedLocaleFolder) {
    std::setlocale(LC_ALL, "");
    std::setlocale(LC_NUMERIC, "C");
    // Run from the build tree, the catalogues made there serve (./run.sh shows translations too).
    std::string folder = installedLocaleFolder;
    std::error_code ec;
    const std::filesystem::path built =
        std::filesystem::path(Platform::executableDirectory()).parent_path() / "locale";
    if (!Platform::executableDirectory().empty() &&
        std::filesystem::exists(built / "de" / "LC_MESSAGES" / (std::string(kTextDomain) + ".mo"), ec))
        folder = built.string();
    bindtextdomain(kTextDomain, folder.c_str());
    bind_textdomain_codeset(kTextDomain, "UTF-8");
}

const char* tr(const char* english) {
    return dgettext(kTextDomain, english);
}

const char* trc(const char* context, const char* english) {
    // As gettext.h's pgettext: the id is the context, EOT, the text; untranslated, the text alone.
    std::string id = std::string(context) + '\004' + english;
    const char* found = dgettext(kTextDomain, id.c_str());
    return found == id.c_str() || std::strcmp(found, id.c_str()) == 0 ? english : found;
}

const char* trn(const char* singular, const char* plural, unsigned long n) {
    return dngettext(kTextDomain, singular, plural, n);
}

} // namespace GP
