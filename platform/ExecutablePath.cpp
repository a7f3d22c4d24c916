/*
 * Resolves /proc/self/exe once per process and caches its folder.
 */
#include "platform/ExecutablePath.h"

#include <climits>
#include <unistd.h>

namespace Platform {

const std::string& executableDirectory() {
    static const std::string dir = [] {
        char buf[PATH_MAX];
        // readlink does not terminate the text, so the length n builds the string.
        const ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
        if (n <= 0) return std::string();
        const std::string path(buf, size_t(n));
        const auto slash = path.rfind('/');
        if (slash == std::string::npos) return std::string();
        // A binary at /prog gives "/", and /usr/bin/app gives /usr/bin.
        return slash == 0 ? std::string("/") : path.substr(0, slash);
    }();
    return dir;
}

} // namespace Platform
