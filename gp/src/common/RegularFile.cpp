#include "gp/src/common/RegularFile.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace GP {

RegularFileResult readRegularFile(const std::string& path, size_t maxBytes, std::string& out) {
    out.clear();
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0)
        return errno == ENOENT || errno == ENOTDIR ? RegularFileResult::Missing : RegularFileResult::Failed;
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(fd);
        return RegularFileResult::NotRegular;
    }
    RegularFileResult result = RegularFileResult::Ok;
    char chunk[64 * 1024];
    for (;;) {
        const size_t room = maxBytes + 1 - out.size();
        const ssize_t n = ::read(fd, chunk, std::min(sizeof chunk, room));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            result = RegularFileResult::Failed;
            break;
        }
        if (n == 0) break;
        out.append(chunk, size_t(n));
        if (out.size() > maxBytes) {
            result = RegularFileResult::TooLarge;
            break;
        }
    }
    ::close(fd);
    if (result != RegularFileResult::Ok) out.clear();
    return result;
}

const char* describe(RegularFileResult result) {
    switch (result) {
    case RegularFileResult::Ok:
        return "read";
    case RegularFileResult::Missing:
        return "not found";
    case RegularFileResult::NotRegular:
        return "not a regular file";
    case RegularFileResult::TooLarge:
        return "larger than its limit";
    case RegularFileResult::Failed:
        return "cannot be read";
    }
    return "cannot be read";
}

} // namespace GP
