/*
 * Implements FileStorage over a C stdio FILE opened through the platform layer, after turning the
 * wide path into UTF-8 and then into a platform path. open first closes any file still open, may
 * take a lock, and records size, access and path; close undoes all of it. read, write, tell64 and
 * seek64 keep status_ current, and a failed transfer or position is reported through it as
 * kFailed.
 */
#include "gp/src/common/FileStorage.h"

#include "gp/src/common/Utf.h"
#include "platform/OwnFile.h"

namespace GP {

bool FileStorage::open(const std::wstring& path, uint32_t access, int lockKind) {
    if (file_) close();
    Platform::StreamAccess mode;
    switch (access) {
    case kAccessRead:
        mode = Platform::StreamAccess::Read;
        break;
    case kAccessWrite:
        mode = Platform::StreamAccess::Write;
        break;
    case kAccessReadWrite:
        mode = Platform::StreamAccess::ReadWrite;
        break;
    // An unknown access value returns false before anything is opened; if a file was open, close
    // has already set status_ to kClosed.
    default:
        return false;
    }
    // Only a plain file: a folder, or a file whose state cannot be read, is not even tried.
    bool refused = false;
    file_ = Platform::openPlainStream(Platform::pathFromUtf8(toUtf8(path)), mode, &refused);
    // A refused path returns false without setting kFailed, unlike an open that was tried and
    // failed.
    if (refused) return false;
    if (!file_) {
        status_ = kFailed;
        return false;
    }

    if ((lockKind == kTryLock || lockKind == kWaitForLock) &&
        !Platform::lockStream(file_, lockKind == kWaitForLock)) {
        // A lock that cannot be had closes the file, so no open handle is kept without the lock
        // that was asked for.
        std::fclose(file_);
        file_ = nullptr;
        status_ = kFailed;
        return false;
    }

    // The size is taken once, here; later writes do not update it.
    size_ = Platform::streamSize(file_);
    access_ = access;
    status_ = kGood;
    locked_ = lockKind != kNoLock;
    path_ = path;
    return true;
}

void FileStorage::close() {
    if (file_) {
        if (locked_) {
            // Buffered data is flushed while the lock is still held, so it reaches the file before
            // another holder can read it.
            std::fflush(file_);
            Platform::unlockStream(file_);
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
    // A full read that also reaches end of file gives kAtEnd, while a short read gives kFailed
    // even at end of file: asking 10 bytes of an 8-byte remainder returns 8 with kFailed.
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
    const int64_t pos = Platform::tellStream(file_);
    if (pos < 0) status_ = kFailed;
    return pos;
}

void FileStorage::seek64(int64_t offset, int origin) {
    if (!file_) return;
    // A relative seek is refused after a failure or close, since the current position is not
    // known; an absolute seek is allowed and, on success, clears the failure.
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
    if (!Platform::seekStream(file_, offset, whence)) {
        status_ = kFailed;
        return;
    }
    if (status_ == kClosed || status_ == kFailed) status_ = kGood;
}

} // namespace GP
