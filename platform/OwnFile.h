#pragma once
// The files the program keeps for itself (the update history, the support logs) and the files it reads from
// outside (skins, the general-purpose layer's files), opened the way the system makes safe: a plain file
// only, never a pipe, a device or a folder that was put in a file's place, and the program's own files
// never through a link and only when they are this user's.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>

namespace Platform {

// A plain file opened without following a link; the file is closed with the object.
class OwnFile {
public:
    enum class Mode {
        Read,      // an existing plain file, whoever's: what is read from it is checked as input
        Append,    // a plain file of this user, made when missing; every write goes to its end
        CreateNew, // a plain file of this user that this open alone makes (never one that is there)
    };
    // Why an open failed.
    enum class Refusal {
        None,
        Missing,    // Read: there is no such file
        CannotOpen, // error() says why (on Linux also a link: the open refuses it)
        NotPlain,   // a folder, a pipe or a device (on Windows also a link or another reparse point)
        NotOwn,     // Append and CreateNew: a plain file, but another user's
    };

    // Append and CreateNew leave the file readable and writable by this user alone, and by whom the system
    // lets have every file (root; the system and the administrators), also a file an older version made with
    // other rights.
    static OwnFile open(const std::filesystem::path& file, Mode mode);

    OwnFile() = default;
    ~OwnFile() { close(); }
    OwnFile(OwnFile&& other) noexcept { *this = std::move(other); }
    OwnFile& operator=(OwnFile&& other) noexcept {
        if (this != &other) {
            close();
            native_ = std::exchange(other.native_, kClosed);
            mode_ = other.mode_;
            refusal_ = other.refusal_;
            error_ = std::move(other.error_);
        }
        return *this;
    }
    OwnFile(const OwnFile&) = delete;
    OwnFile& operator=(const OwnFile&) = delete;

    explicit operator bool() const { return native_ != kClosed; }
    Refusal refusal() const { return refusal_; }
    // The system's words for the last failure (an open, a write, a sync), in English.
    const std::string& error() const { return error_; }

    // Every byte, or false (error() says why).
    bool writeAll(std::string_view bytes);
    // On the disk: what was written survives a power cut.
    bool sync();
    std::optional<uint64_t> size();
    // The file's last byte; none when it is empty or cannot be read.
    std::optional<char> lastByte();
    // Up to `capacity` bytes from where the last read ended: how many, 0 at the end, -1 on an error.
    std::ptrdiff_t read(char* buffer, size_t capacity);
    // The file as a C stream, "rb" for Read and "wb" otherwise, bytes written as they are (the stream owns
    // the file from now on); null when none can be made, the file closed then.
    std::FILE* toStream();
    void close();

private:
    static constexpr intptr_t kClosed = -1; // the system's own "no file" (-1 and INVALID_HANDLE_VALUE)
    intptr_t native_ = kClosed;
    Mode mode_ = Mode::Read;
    Refusal refusal_ = Refusal::None;
    std::string error_;
};

// How a whole plain file was read by readPlainFile.
enum class PlainRead { Ok, Missing, NotPlain, TooLarge, Failed };
// A file from outside read whole (its links followed): only a plain file, opened so that a pipe or a device
// cannot block the caller, and no more than maxBytes + 1 bytes read, so that a larger file is refused
// without being taken in. `out` is empty unless Ok.
PlainRead readPlainFile(const std::filesystem::path& file, size_t maxBytes, std::string& out);

// `from` renamed over `to` in one step: a reader of `to` finds the old file or the new one, never none, also
// while it has the old one open where the system allows that.
void replaceFile(const std::filesystem::path& from, const std::filesystem::path& to, std::error_code& ec);

// The folder's entries (a file made or renamed in it) on the disk, where the system needs it said.
void syncFolder(const std::filesystem::path& folder);

// A real folder (not a link) of this user, in which nobody else may make, replace or remove a file.
bool isOwnFolder(const std::filesystem::path& folder);

// The C library's buffered stream on a plain file (its links followed), for the general-purpose layer's
// files. Read: an existing file, opened so that a pipe or a device put in its place cannot block; Write: made
// or emptied; ReadWrite: an existing file as it is, else made. Bytes are read and written as they are.
enum class StreamAccess { Read, Write, ReadWrite };
// Null when it cannot be opened; `refused` is set when it was not even tried (a folder, a device, or a file
// whose state cannot be read).
std::FILE* openPlainStream(const std::filesystem::path& file, StreamAccess access, bool* refused = nullptr);
// An exclusive lock among the program's processes (advisory: it does not keep anyone from reading or
// writing the file), taken at once or waited for; given back with unlockStream or when the stream closes.
bool lockStream(std::FILE* stream, bool wait);
void unlockStream(std::FILE* stream);
// The file's size now; 0 when it cannot be had.
int64_t streamSize(std::FILE* stream);
// 64-bit positions (whence as fseek's); false / -1 on a failure.
bool seekStream(std::FILE* stream, int64_t offset, int whence);
int64_t tellStream(std::FILE* stream);
// What was written through the stream (flushed first) on the disk.
bool syncStream(std::FILE* stream);

// Paths from and to UTF-8, the program's text, whatever the system's own form of a path is. Bytes that are
// not UTF-8 (a name in a hostile file) give a path that names no file of the program's, never an exception.
inline std::filesystem::path pathFromUtf8(std::string_view text) {
    try {
        return std::filesystem::path(std::u8string(text.begin(), text.end()));
    } catch (const std::exception&) {
        return std::filesystem::path(u8"\uFFFD");
    }
}
inline std::string utf8Of(const std::filesystem::path& path) {
    const std::u8string text = path.u8string();
    return std::string(text.begin(), text.end());
}

} // namespace Platform
