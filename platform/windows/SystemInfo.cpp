#include "platform/SystemInfo.h"
#include "platform/windows/Win32Support.h"

#include <windows.h>

namespace Platform {

namespace {

// 100 ns steps since 1601.
unsigned long long ticksOf(const FILETIME& time) {
    return (static_cast<unsigned long long>(time.dwHighDateTime) << 32) | time.dwLowDateTime;
}

} // namespace

std::string systemName() {
    // GetVersionEx answers 6.2 to a program whose manifest does not name the newer systems; the kernel's
    // own call tells the truth.
    using RtlGetVersion = LONG(WINAPI*)(OSVERSIONINFOW*);
    const HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
    const FARPROC found = ntdll ? GetProcAddress(ntdll, "RtlGetVersion") : nullptr;
    if (!found) return "";
    OSVERSIONINFOW version{};
    version.dwOSVersionInfoSize = sizeof version;
    if (reinterpret_cast<RtlGetVersion>(reinterpret_cast<void (*)()>(found))(&version) != 0) return "";
    return "Windows " + std::to_string(version.dwMajorVersion) + "." +
           std::to_string(version.dwMinorVersion) + "." + std::to_string(version.dwBuildNumber);
}

std::string computerName() {
    wchar_t name[MAX_COMPUTERNAME_LENGTH + 1] = {};
    DWORD length = MAX_COMPUTERNAME_LENGTH + 1;
    if (!GetComputerNameW(name, &length)) return "";
    return Windows::utf8(std::wstring_view(name, length));
}

double millisecondsSinceProcessStart() {
    FILETIME created{}, exited{}, kernel{}, user{};
    if (!GetProcessTimes(GetCurrentProcess(), &created, &exited, &kernel, &user)) return -1;
    FILETIME now{};
    GetSystemTimeAsFileTime(&now);
    return (double(ticksOf(now)) - double(ticksOf(created))) / 1e4;
}

bool isTerminal(StandardStream stream) {
    const DWORD which = stream == StandardStream::Input    ? STD_INPUT_HANDLE
                        : stream == StandardStream::Output ? STD_OUTPUT_HANDLE
                                                           : STD_ERROR_HANDLE;
    // Only a console has a console mode. A pipe is none, also the one a terminal emulator of a Unix-like
    // environment (MinTTY) or Wine gives the program; NUL is none either, though the C runtime's _isatty
    // takes every character device for one.
    const HANDLE handle = GetStdHandle(which);
    DWORD mode = 0;
    return handle && handle != INVALID_HANDLE_VALUE && GetConsoleMode(handle, &mode);
}

} // namespace Platform
