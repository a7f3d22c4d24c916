#pragma once
// The widget library's start and end. Starting twice is a programming error that ends the process.

namespace Weft {

// Interns the library's names and readies the resource manager; false when that fails.
bool initWeft();
void shutdownWeft();
bool weftInitialised();

} // namespace Weft
