#include "gp/src/common/Translation.h"

#include "gp/src/common/DebugOutput.h"
#include "platform/ExecutablePath.h"
#include "platform/OwnFile.h"
#include "platform/UserLanguage.h"

#include <clocale>
#include <cstring>
#include <filesystem>
#include <libintl.h>
#include <string>

namespace GP {

namespace {
bool hasCatalogues(const std::filesystem::path& folder) {
    std::error_code ec;
    return std::filesystem::is_directory(folder, ec);
}
} // namespace

std::string initTranslations(const std::string& installedLocaleFolder) {
    // The user's language for the messages; numbers and byte handling stay "C": JSON and formatted values
    // never become "42,5", and a serial number's letters are never lowered the Turkish way.
    // Unqualified: where the catalogues' reader has a setlocale of its own (it keeps the name for itself
    // where the C library's names are not POSIX ones), its header puts it in place of the C library's.
    Platform::adoptUserLanguage();
    setlocale(LC_ALL, "");
    setlocale(LC_NUMERIC, "C");
    setlocale(LC_CTYPE, "C");
    // Run from the build tree, the catalogues made there; installed, the ones beside the program's prefix
    // (whatever prefix it was installed to), or beside the program in a folder of its own; else the folder
    // it was built for.
    std::string folder = installedLocaleFolder;
    const std::string program = Platform::executableDirectory();
    if (!program.empty()) {
        const std::filesystem::path parent = Platform::pathFromUtf8(program).parent_path();
        std::error_code ec;
        if (std::filesystem::exists(
                parent / "locale" / "de" / "LC_MESSAGES" / (std::string(kTextDomain) + ".mo"), ec))
            folder = Platform::utf8Of(parent / "locale");
        else if (hasCatalogues(parent / "share" / "locale"))
            folder = Platform::utf8Of(parent / "share" / "locale");
        else if (hasCatalogues(Platform::pathFromUtf8(program) / "locale"))
            folder =
                Platform::utf8Of(Platform::pathFromUtf8(program) / "locale"); // a folder of its own (Windows)
    }
    bindtextdomain(kTextDomain, folder.c_str());
    bind_textdomain_codeset(kTextDomain, "UTF-8");
    debugPrint("i18n", "catalogues from " + folder);
    return folder;
}

namespace {
thread_local int englishScopes = 0;
}

EnglishScope::EnglishScope() {
    ++englishScopes;
}

EnglishScope::~EnglishScope() {
    --englishScopes;
}

const char* tr(const char* english) {
    if (englishScopes) return english;
    return dgettext(kTextDomain, english);
}

const char* trc(const char* context, const char* english) {
    if (englishScopes) return english;
    // As gettext.h's pgettext: the id is the context, EOT, the text; untranslated, the text alone.
    std::string id = std::string(context) + '\004' + english;
    const char* found = dgettext(kTextDomain, id.c_str());
    return found == id.c_str() || std::strcmp(found, id.c_str()) == 0 ? english : found;
}

const char* trn(const char* singular, const char* plural, unsigned long n) {
    if (englishScopes) return n == 1 ? singular : plural;
    return dngettext(kTextDomain, singular, plural, n);
}

} // namespace GP
