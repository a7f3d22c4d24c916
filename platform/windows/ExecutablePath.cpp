/*
 * Gives the running module's folder as text, worked out once on first call and kept; empty when
 * the module path is unknown.
 */
#include "platform/ExecutablePath.h"
#include "platform/windows/Win32Support.h"

namespace Platform {

const std::string& executableDirectory() {
    static const std::string dir = [] {
        const std::wstring path = Windows::modulePath();
        return path.empty() ? std::string() : Windows::pathText(std::filesystem::path(path).parent_path());
    }();
    return dir;
}

} // namespace Platform
