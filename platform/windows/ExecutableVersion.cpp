/*
 * Reads the FileVersion string from the running module's version resource and returns it as UTF-8,
 * or an empty string when the path, the resource or the value is missing.
 */
#include "platform/ExecutableVersion.h"
#include "platform/windows/Win32Support.h"

#include <windows.h>

#include <vector>

namespace Platform {

std::string executableFileVersion() {
    const std::wstring path = Windows::modulePath();
    if (path.empty()) return {};
    DWORD ignored = 0;
    const DWORD size = GetFileVersionInfoSizeW(path.c_str(), &ignored);
    if (size == 0) return {};
    std::vector<unsigned char> block(size);
    if (!GetFileVersionInfoW(path.c_str(), 0, size, block.data())) return {};
    wchar_t* value = nullptr;
    UINT length = 0;
    // Only the string table keyed 000004b0 is asked; a FileVersion kept under any other language
    // and code page key gives an empty string.
    if (!VerQueryValueW(block.data(), L"\\StringFileInfo\\000004b0\\FileVersion",
                        reinterpret_cast<void**>(&value), &length) ||
        !value || length == 0)
        return {};
    // The length counts the terminating zero where there is one.
    while (length > 0 && value[length - 1] == L'\0')
        --length;
    return Windows::utf8(std::wstring_view(value, length));
}

} // namespace Platform
