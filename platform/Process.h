#pragma once
// The running process, as the system numbers it.
#include <cstdint>
#include <string>
#include <vector>

namespace Platform {

// This process's id: a lock's holder, a log's writer, the process a handler was installed in.
uint32_t processId();
// The arguments the process was started with, the program's name first, as UTF-8.
std::vector<std::string> processArguments();

} // namespace Platform
