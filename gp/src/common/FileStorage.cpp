#include "gp/src/common/FileStorage.h"

#include "gp/src/common/Utf.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace GP {

bool FileStorage::open(const std::wstring& path, uint32_t access, int lockKind) {
    if (file_) close();
    const std::string native = toUtf8(path);

    struct stat info {};
    const bool exists = ::stat(native.c_str(), &info) == 0;
    if (!exists && errno != ENOENT) return false;
    if (exists && !S_ISREG(info.st_mode)) return false;

    const char* mode = nullptr;
    switch (access) {
    case kAccessRead:
        mode = "rb";
        break;
    case kAccessWrite:
        mode = "wb";
        break;
    case kAccessReadWrite:
        mode = exists ? "r+b" : "w+b";
        break;
    default:
        return false;
    }
    if (access == kAccessRead) {
        // Opened without blocking and checked again on the open file: a pipe or device swapped in after the
        // check above must not hang or flood the reader.
        const int fd = ::open(native.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
        struct stat opened {};
        if (fd >= 0 && (::fstat(fd, &opened) != 0 || !S_ISREG(opened.st_mode) ||
                        ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK) != 0)) {
            ::close(fd);
        } else if (fd >= 0) {
            file_ = ::fdopen(fd, mode);
            if (!file_) ::close(fd);
        }
    } else {
        file_ = std::fopen(native.c_str(), mode);
    }
    if (!file_) {
        status_ = kFailed;
        return false;
    }

    if (lockKind == kTryLock || lockKind == kWaitForLock) {
        const int op = LOCK_EX | (lockKind == kTryLock ? LOCK_NB : 0);
        int rc;
        do {
            rc = ::flock(fileno(file_), op);
        } while (rc != 0 && errno == EINTR);
        if (rc != 0) {
            std::fclose(file_);
            file_ = nullptr;
            status_ = kFailed;
            return false;
        }
    }

    struct stat opened {};
    size_ = ::fstat(fileno(file_), &opened) == 0 ? int64_t(opened.st_size) : 0;
    access_ = access;
    status_ = kGood;
    locked_ = lockKind != kNoLock;
    path_ = path;
    return true;
}

void FileStorage::close() {
    if (file_) {
        if (locked_) {
            std::fflush(file_);
            ::flock(fileno(file_), LOCK_UN);
        }
        std::fclose(file_);
        file_ = nullptr;
    }
    access_ = kAccessNone;
    status_ = kClosed;
    size_ = 0;
    locked_ = false;
    path_.clear();
}

uint32_t FileStorage::read(void* destination, uint32_t length) {
    if (!canTransfer() || !file_) return 0;
    const size_t got = std::fread(destination, 1, length, file_);
    if (got == length)
        status_ = std::feof(file_) ? kAtEnd : kGood;
    else
        status_ = kFailed;
    return uint32_t(got);
}

uint32_t FileStorage::write(const void* source, uint32_t length) {
    if (!canTransfer() || !file_) return 0;
    if (std::fwrite(source, 1, length, file_) == length) {
        status_ = kGood;
        return length;
    }
    status_ = kFailed;
    return 0;
}

int64_t FileStorage::tell64() {
    if (!file_) return -1;
    const int64_t pos = ::ftello(file_);
    if (pos < 0) status_ = kFailed;
    return pos;
}

void FileStorage::seek64(int64_t offset, int origin) {
    if (!file_) return;
    if (origin == kFromCurrent && (status_ == kClosed || status_ == kFailed)) return;
    int whence;
    switch (origin) {
    case kFromStart:
        whence = SEEK_SET;
        break;
    case kFromCurrent:
        whence = SEEK_CUR;
        break;
    case kFromEnd:
        whence = SEEK_END;
        break;
    default:
        return;
    }
    if (::fseeko(file_, off_t(offset), whence) != 0) {
        status_ = kFailed;
        return;
    }
    if (status_ == kClosed || status_ == kFailed) status_ = kGood;
}

} // namespace GP
