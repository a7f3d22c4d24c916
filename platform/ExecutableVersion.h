#pragma once
// The version string the system keeps in the program's own file, where it keeps one.
#include <string>

namespace Platform {

// Windows: the FileVersion value of the executable's version resource (block 000004b0). Empty where the
// system has no such resource (Linux: the program's built-in resources carry it instead) or it is empty.
std::string executableFileVersion();

} // namespace Platform
