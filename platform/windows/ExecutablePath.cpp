#include "platform/ExecutablePath.h"
#include "platform/windows/Win32Support.h"

namespace Platform {

const std::string& executableDirectory() {
    static const std::string dir = [] {
        // A path longer than MAX_PATH (a long-path aware system) is cut to the buffer: grow it until it fits.
        std::wstring path(MAX_PATH, L'\0');
        for (;;) {
            const DWORD n = GetModuleFileNameW(nullptr, path.data(), DWORD(path.size()));
            if (n == 0) return std::string();
            if (n < path.size()) {
                path.resize(n);
                break;
            }
            if (path.size() >= 32768) return std::string(); // the longest path Windows has
            path.resize(path.size() * 2);
        }
        const std::filesystem::path folder = std::filesystem::path(path).parent_path();
        return Windows::pathText(folder);
    }();
    return dir;
}

} // namespace Platform
