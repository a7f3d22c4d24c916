#pragma once
// The handler that takes the console's control events for EndRequests: the system calls it on a thread of
// its own. Its tests call it directly for the events that no program can send (the console's close).
#include <windows.h>

namespace Platform {

BOOL WINAPI onConsoleControl(DWORD event);

} // namespace Platform
