#pragma once
#include <string>

namespace Platform {

// The folder that holds the running executable; empty when the system cannot tell.
const std::string& executableDirectory();

} // namespace Platform
