#pragma once
// The program's texts in the user's language: glibc's gettext with one text domain, "taliska-updater". The
// English texts are the message ids; a text without a translation stays English. Numbers keep the "C"
// conventions in every language, so that JSON and formatted values never become "42,5".
#include <string>

namespace GP {

constexpr const char* kTextDomain = "taliska-updater";

// Once, first in main: the messages' locale from the environment (numbers and character handling kept at
// "C") and the catalogues from the build tree's "locale" beside the program's folder when run from there,
// else from "share/locale" of the prefix the program is installed in, else from the folder given. Returns
// the folder taken.
std::string initTranslations(const std::string& installedLocaleFolder);

// The text in the user's language.
const char* tr(const char* english);
// The same, where one English word needs two translations: the context tells them apart.
const char* trc(const char* context, const char* english);
// Counted: the singular or plural form the language needs for n.
const char* trn(const char* singular, const char* plural, unsigned long n);

// While one lives, this thread's tr, trc and trn give the English text: for the same sentence written both
// to the user (translated) and to a log that support reads (English).
class EnglishScope {
public:
    EnglishScope();
    ~EnglishScope();
    EnglishScope(const EnglishScope&) = delete;
    EnglishScope& operator=(const EnglishScope&) = delete;
};

} // namespace GP

// Marks a text for the catalogue where it is defined; tr() translates it where it is used.
#define N_(text) text
// The same, for a text that trc() translates in its context.
#define NC_(context, text) text
