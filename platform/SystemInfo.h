#pragma once
// What the program reports of the system it runs on, and of its own process.
#include <string>

namespace Platform {

// The system and its version as support reads them: "Linux 6.1.0-18-amd64", "Windows 10.0.19045". Empty
// when the system does not say.
std::string systemName();
// This computer's name on the network, in UTF-8: empty when the system does not say.
std::string computerName();
// How long ago the system started this process, in milliseconds (to a few of them); negative when unknown.
double millisecondsSinceProcessStart();

enum class StandardStream { Input, Output, Error };
// Whether the stream is a terminal a person works at (a console window on Windows), not a file or pipe.
bool isTerminal(StandardStream stream);

} // namespace Platform
