// Without a language in the environment, the user's display language is handed to the catalogues' reader; a
// language the environment names is left as it is.
#include "platform/UserLanguage.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <regex>
#include <string>

namespace {
const char* const kVariables[] = {"LANGUAGE", "LC_ALL", "LC_MESSAGES", "LANG"};

std::string value(const char* name) {
    const char* v = std::getenv(name);
    return v ? v : "";
}
} // namespace

TEST(UserLanguage, TheDisplayLanguageGoesToTheReaderUnlessTheEnvironmentNamesOne) {
    for (const char* name : kVariables)
        _putenv_s(name, "");
    Platform::adoptUserLanguage();
    // "en_US:en", "de_DE:de", or a language without a region ("ja").
    EXPECT_TRUE(std::regex_match(value("LANGUAGE"), std::regex("[a-z]{2,3}(_[A-Za-z0-9]+:[a-z]{2,3})?")))
        << value("LANGUAGE");

    _putenv_s("LANGUAGE", "");
    _putenv_s("LC_MESSAGES", "fr_FR.UTF-8");
    Platform::adoptUserLanguage();
    EXPECT_EQ(value("LANGUAGE"), "") << "the environment's choice stands";
    _putenv_s("LC_MESSAGES", "");
}
