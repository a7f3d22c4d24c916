#include "platform/Process.h"
#include "platform/DisplayName.h"
#include "platform/windows/Win32Support.h"

#include <shellapi.h>
#include <windows.h>

namespace Platform {

uint32_t processId() {
    return uint32_t(GetCurrentProcessId());
}

std::vector<std::string> processArguments() {
    std::vector<std::string> args;
    int count = 0;
    wchar_t** list = CommandLineToArgvW(GetCommandLineW(), &count);
    if (!list) return args;
    for (int i = 0; i < count; ++i)
        args.push_back(Windows::utf8(list[i]));
    LocalFree(list);
    return args;
}

// Windows opens a program's windows on the desktop of its logon session: one instance per session.
DisplayName currentDisplay() {
    DWORD session = 0;
    if (!ProcessIdToSessionId(GetCurrentProcessId(), &session)) return {"Windows", ""};
    return {"Windows", "session " + std::to_string(session)};
}

} // namespace Platform
