#pragma once
// The language the user reads the program's texts in, made known to the catalogues' reader.

namespace Platform {

// On Linux the environment (LANGUAGE, LC_ALL, LC_MESSAGES, LANG) says it already, and the reader takes it
// from there. On Windows the user's display language is the system's setting: unless the environment
// names a language (a test does), it is given to the reader as LANGUAGE.
void adoptUserLanguage();

} // namespace Platform
