#include "platform/ExecutableVersion.h"

#include <windows.h>

#include <vector>

namespace Platform {

std::string executableFileVersion() {
    std::vector<wchar_t> path(MAX_PATH);
    for (;;) {
        const DWORD n = GetModuleFileNameW(nullptr, path.data(), DWORD(path.size()));
        if (n == 0) return {};
        if (n < path.size()) break;
        if (path.size() >= 32768) return {};
        path.resize(path.size() * 2);
    }
    DWORD ignored = 0;
    const DWORD size = GetFileVersionInfoSizeW(path.data(), &ignored);
    if (size == 0) return {};
    std::vector<unsigned char> block(size);
    if (!GetFileVersionInfoW(path.data(), 0, size, block.data())) return {};
    wchar_t* value = nullptr;
    UINT length = 0;
    if (!VerQueryValueW(block.data(), L"\\StringFileInfo\\000004b0\\FileVersion",
                        reinterpret_cast<void**>(&value), &length) ||
        !value || length == 0)
        return {};
    // The length counts the terminating zero where there is one.
    while (length > 0 && value[length - 1] == L'\0')
        --length;
    const int n = WideCharToMultiByte(CP_UTF8, 0, value, int(length), nullptr, 0, nullptr, nullptr);
    std::string out(size_t(n > 0 ? n : 0), '\0');
    if (n > 0) WideCharToMultiByte(CP_UTF8, 0, value, int(length), out.data(), n, nullptr, nullptr);
    return out;
}

} // namespace Platform
