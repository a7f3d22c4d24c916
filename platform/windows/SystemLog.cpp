#include "platform/SystemLog.h"

#include <windows.h>

#include <string>

namespace Platform {

namespace {
// Windows keeps no log a program may write to without an installed event source: the debug output, which
// a debugger or a tracing tool shows, one line with the program's name as syslog's would.
void writeDebugOutput(std::string_view line) {
    std::string text = "taliska-updater: ";
    text.append(line);
    text += '\n';
    OutputDebugStringA(text.c_str());
}
} // namespace

void writeSystemLog(std::string_view line) {
    writeDebugOutput(line);
}

void writeSystemNotice(std::string_view line) {
    writeDebugOutput(line);
}

} // namespace Platform
