/*
 * Opens and reads files through descriptors so that the checks apply to the file actually opened:
 * each open checks the result with fstat and rejects anything that is not a regular file. OwnFile
 * adds O_NOFOLLOW and, for writing, an owner check and 0600 rights. readPlainFile reads a whole
 * file within a size limit. The stream helpers wrap FILE* with flock locking, 64-bit seeking and
 * fsync. syncFolder and replaceFile support the rename-then-sync pattern for the program's own
 * files.
 */
#include "platform/OwnFile.h"
#include "platform/ErrnoText.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace Platform {

namespace fs = std::filesystem;

OwnFile OwnFile::open(const fs::path& file, Mode mode) {
    OwnFile f;
    f.mode_ = mode;
    // Never blocking: a FIFO in the file's place would hang the program on the open.
    const int common = O_NOFOLLOW | O_CLOEXEC | O_NOCTTY | O_NONBLOCK;
    // Append uses O_RDWR so that lastByte can pread; CreateNew adds O_EXCL, so the open fails when
    // any file, or a link, is already at the path.
    const int flags = mode == Mode::Read     ? O_RDONLY
                      : mode == Mode::Append ? O_RDWR | O_APPEND | O_CREAT
                                             : O_WRONLY | O_CREAT | O_EXCL;
    const int fd = ::open(file.c_str(), flags | common, 0600);
    if (fd < 0) {
        // Only a missing file opened for reading counts as Missing; in the other modes a failed
        // open is CannotOpen.
        f.refusal_ = mode == Mode::Read && errno == ENOENT ? Refusal::Missing : Refusal::CannotOpen;
        f.error_ = errnoText(errno);
        return f;
    }
    struct stat st {};
    // The check is on the open descriptor rather than the path, so a folder, pipe or device found
    // there is refused even if it was swapped in just before the open.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        // NotPlain and NotOwn leave error_ empty: the refusal code alone says why.
        f.refusal_ = Refusal::NotPlain;
        return f;
    }
    if (mode != Mode::Read) {
        if (st.st_uid != ::geteuid()) {
            ::close(fd);
            f.refusal_ = Refusal::NotOwn;
            return f;
        }
        ::fchmod(fd, 0600);
    }
    f.native_ = fd;
    return f;
}

void OwnFile::close() {
    if (native_ != kClosed) ::close(int(native_));
    native_ = kClosed;
}

bool OwnFile::writeAll(std::string_view bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
        // write may store fewer bytes than asked; the loop continues from where it stopped and
        // retries after a signal.
        const ssize_t n = ::write(int(native_), bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            error_ = errnoText(errno);
            return false;
        }
        done += size_t(n);
    }
    return true;
}

bool OwnFile::sync() {
    if (::fsync(int(native_)) == 0) return true;
    error_ = errnoText(errno);
    return false;
}

std::optional<uint64_t> OwnFile::size() {
    struct stat st {};
    if (::fstat(int(native_), &st) != 0) return std::nullopt;
    return uint64_t(st.st_size);
}

std::optional<char> OwnFile::lastByte() {
    struct stat st {};
    char last = 0;
    if (::fstat(int(native_), &st) == 0 && st.st_size > 0 &&
        ::pread(int(native_), &last, 1, st.st_size - 1) == 1)
        return last;
    return std::nullopt;
}

std::ptrdiff_t OwnFile::read(char* buffer, size_t capacity) {
    for (;;) {
        const ssize_t n = ::read(int(native_), buffer, capacity);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) error_ = errnoText(errno);
        return n;
    }
}

std::FILE* OwnFile::toStream() {
    if (native_ == kClosed) return nullptr;
    std::FILE* stream = ::fdopen(int(native_), mode_ == Mode::Read ? "rb" : "wb");
    // From here the stream owns the descriptor, so the close() below leaves it open; when fdopen
    // fails, that close() releases it.
    if (stream)
        native_ = kClosed;
    else
        error_ = errnoText(errno);
    close();
    return stream;
}

PlainRead readPlainFile(const fs::path& file, size_t maxBytes, std::string& out) {
    out.clear();
    const int fd = ::open(file.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) return errno == ENOENT || errno == ENOTDIR ? PlainRead::Missing : PlainRead::Failed;
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(fd);
        return PlainRead::NotPlain;
    }
    PlainRead result = PlainRead::Ok;
    char chunk[64 * 1024];
    for (;;) {
        // Reads at most one byte past the limit: with maxBytes 10, an 11-byte file gives 11 bytes,
        // 11 > 10, so TooLarge, without reading the rest.
        const size_t room = maxBytes + 1 - out.size();
        const ssize_t n = ::read(fd, chunk, std::min(sizeof chunk, room));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            result = PlainRead::Failed;
            break;
        }
        if (n == 0) break;
        out.append(chunk, size_t(n));
        if (out.size() > maxBytes) {
            result = PlainRead::TooLarge;
            break;
        }
    }
    ::close(fd);
    // A failed or oversized read empties the buffer, so callers never see part of a file.
    if (result != PlainRead::Ok) out.clear();
    return result;
}

void replaceFile(const fs::path& from, const fs::path& to, std::error_code& ec) {
    // On POSIX, rename replaces the target in one step.
    fs::rename(from, to, ec);
}

// A file made or renamed in the folder stays there after a power cut only once the folder is synced too.
void syncFolder(const fs::path& folder) {
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return;
    ::fsync(fd);
    ::close(fd);
}

bool isOwnFolder(const fs::path& folder) {
    struct stat st {};
    // The 022 mask rejects write rights for the group or for others, which would let them add,
    // replace or remove entries.
    return ::lstat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::geteuid() &&
           (st.st_mode & 022) == 0;
}

std::FILE* openPlainStream(const fs::path& file, StreamAccess access, bool* refused) {
    if (refused) *refused = false;
    struct stat info {};
    // stat follows links, so a link to a regular file passes; ENOENT is allowed because Write and
    // ReadWrite create the file.
    const bool exists = ::stat(file.c_str(), &info) == 0;
    if ((!exists && errno != ENOENT) || (exists && !S_ISREG(info.st_mode))) {
        if (refused) *refused = true;
        return nullptr;
    }
    if (access != StreamAccess::Read)
        return std::fopen(file.c_str(), access == StreamAccess::Write ? "wb" : exists ? "r+b" : "w+b");
    // Opened without blocking and checked again on the open file: a pipe or device swapped in after the
    // check above must not hang or flood the reader.
    const int fd = ::open(file.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) return nullptr;
    struct stat opened {};
    if (::fstat(fd, &opened) != 0 || !S_ISREG(opened.st_mode) ||
        ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK) != 0) {
        ::close(fd);
        return nullptr;
    }
    std::FILE* stream = ::fdopen(fd, "rb");
    // fdopen failing leaves the descriptor unowned, so it is closed here.
    if (!stream) ::close(fd);
    return stream;
}

bool lockStream(std::FILE* stream, bool wait) {
    // LOCK_NB makes flock fail at once when another open file holds the lock; EINTR from a signal
    // during a blocking wait retries the call.
    const int op = LOCK_EX | (wait ? 0 : LOCK_NB);
    int rc;
    do {
        rc = ::flock(::fileno(stream), op);
    } while (rc != 0 && errno == EINTR);
    return rc == 0;
}

void unlockStream(std::FILE* stream) {
    ::flock(::fileno(stream), LOCK_UN);
}

int64_t streamSize(std::FILE* stream) {
    struct stat opened {};
    return ::fstat(::fileno(stream), &opened) == 0 ? int64_t(opened.st_size) : 0;
}

bool seekStream(std::FILE* stream, int64_t offset, int whence) {
    return ::fseeko(stream, off_t(offset), whence) == 0;
}

int64_t tellStream(std::FILE* stream) {
    return ::ftello(stream);
}

bool syncStream(std::FILE* stream) {
    std::fflush(stream);
    // fflush moves the stream's buffer into the file first, otherwise fsync would miss the bytes
    // still held in memory.
    return ::fsync(::fileno(stream)) == 0;
}

} // namespace Platform
