#include "platform/OwnFile.h"
#include "platform/windows/Win32Support.h"

#include <windows.h>

#include <aclapi.h>
#include <fcntl.h>
#include <io.h>

#include <algorithm>
#include <cstring>
#include <vector>

namespace Platform {

namespace fs = std::filesystem;

namespace {

// What others may do with a file of ours and its name while it is open, as on Linux: read it, write it,
// rename or remove it (a rewrite renames the history over the file a reader has open).
constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

HANDLE handleOf(intptr_t native) {
    return reinterpret_cast<HANDLE>(native);
}

HANDLE handleOf(std::FILE* stream) {
    return reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(stream)));
}

bool isMissing(DWORD error) {
    return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND;
}

// A file of the disk, not a folder, a link or another reparse point; not a pipe, a console or a device.
bool isPlainFile(HANDLE file) {
    BY_HANDLE_FILE_INFORMATION info{};
    return GetFileType(file) == FILE_TYPE_DISK && GetFileInformationByHandle(file, &info) &&
           !(info.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT));
}

std::vector<BYTE> tokenSid(TOKEN_INFORMATION_CLASS which) {
    std::vector<BYTE> sid;
    HANDLE token = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return sid;
    DWORD size = 0;
    GetTokenInformation(token, which, nullptr, 0, &size);
    std::vector<BYTE> info(size);
    if (size > 0 && GetTokenInformation(token, which, info.data(), size, &size)) {
        // TOKEN_USER and TOKEN_OWNER both begin with the SID's address.
        const PSID found = which == TokenUser ? reinterpret_cast<TOKEN_USER*>(info.data())->User.Sid
                                              : reinterpret_cast<TOKEN_OWNER*>(info.data())->Owner;
        if (found && IsValidSid(found)) {
            const BYTE* bytes = static_cast<const BYTE*>(found);
            sid.assign(bytes, bytes + GetLengthSid(found));
        }
    }
    CloseHandle(token);
    return sid;
}

// This user: the token's user, or the owner it gives what it makes (an elevated administrator's files are
// the Administrators group's).
bool isThisUser(PSID sid) {
    if (!sid || !IsValidSid(sid)) return false;
    for (const auto which : {TokenUser, TokenOwner}) {
        std::vector<BYTE> mine = tokenSid(which);
        if (!mine.empty() && EqualSid(sid, mine.data())) return true;
    }
    return false;
}

bool isWellKnown(PSID sid, WELL_KNOWN_SID_TYPE type) {
    BYTE known[SECURITY_MAX_SID_SIZE];
    DWORD size = sizeof known;
    return CreateWellKnownSid(type, nullptr, known, &size) && EqualSid(sid, known);
}

// This user, or the system and the administrators, who may have every file anyway (as root may on Linux).
bool isTrusted(PSID sid) {
    return isThisUser(sid) || isWellKnown(sid, WinLocalSystemSid) ||
           isWellKnown(sid, WinBuiltinAdministratorsSid);
}

// Whether an access list lets anyone else do any of `rights` to the object itself.
bool othersMay(const ACL* dacl, ACCESS_MASK rights) {
    if (!dacl) return true; // no access list at all lets everyone do everything
    for (DWORD i = 0; i < dacl->AceCount; ++i) {
        ACE_HEADER* header = nullptr;
        if (!GetAce(const_cast<ACL*>(dacl), i, reinterpret_cast<void**>(&header))) return true;
        // Rights handed down to what is made inside, not held over this object.
        if (header->AceFlags & INHERIT_ONLY_ACE) continue;
        const auto type = header->AceType;
        if (type != ACCESS_ALLOWED_ACE_TYPE && type != ACCESS_ALLOWED_CALLBACK_ACE_TYPE &&
            type != ACCESS_ALLOWED_OBJECT_ACE_TYPE && type != ACCESS_ALLOWED_CALLBACK_OBJECT_ACE_TYPE)
            continue;
        // Every kind of allowing entry has its rights right after its header.
        const auto* allowed = reinterpret_cast<const ACCESS_ALLOWED_ACE*>(header);
        if (!(allowed->Mask & rights)) continue;
        // An object entry's trustee is not where a plain entry's is: taken as somebody else.
        if (type != ACCESS_ALLOWED_ACE_TYPE && type != ACCESS_ALLOWED_CALLBACK_ACE_TYPE) return true;
        if (!isTrusted(PSID(const_cast<DWORD*>(&allowed->SidStart)))) return true;
    }
    return false;
}

// What a file made 0600 has here: its rights are this user's alone (and the system's and the
// administrators'), whatever its folder would hand down.
class PrivateRights {
public:
    PrivateRights() {
        const std::vector<BYTE> user = tokenSid(TokenUser);
        BYTE system[SECURITY_MAX_SID_SIZE], administrators[SECURITY_MAX_SID_SIZE];
        DWORD systemSize = sizeof system, administratorsSize = sizeof administrators;
        if (user.empty() || !CreateWellKnownSid(WinLocalSystemSid, nullptr, system, &systemSize) ||
            !CreateWellKnownSid(WinBuiltinAdministratorsSid, nullptr, administrators, &administratorsSize))
            return;
        acl_.resize(sizeof(ACL) + 3 * sizeof(ACCESS_ALLOWED_ACE) + user.size() + systemSize +
                    administratorsSize);
        ACL* list = acl();
        const PSID trustees[] = {PSID(user.data()), system, administrators};
        bool made = InitializeAcl(list, DWORD(acl_.size()), ACL_REVISION);
        for (const PSID trustee : trustees)
            made = made && AddAccessAllowedAce(list, ACL_REVISION, FILE_ALL_ACCESS, trustee);
        made = made && InitializeSecurityDescriptor(&descriptor_, SECURITY_DESCRIPTOR_REVISION) &&
               SetSecurityDescriptorDacl(&descriptor_, TRUE, list, FALSE) &&
               SetSecurityDescriptorControl(&descriptor_, SE_DACL_PROTECTED, SE_DACL_PROTECTED);
        if (!made) acl_.clear();
        attributes_.lpSecurityDescriptor = &descriptor_;
    }
    PrivateRights(const PrivateRights&) = delete;
    PrivateRights& operator=(const PrivateRights&) = delete;

    ACL* acl() { return acl_.empty() ? nullptr : reinterpret_cast<ACL*>(acl_.data()); }
    // For a file made with them; null (the folder's rights) when they could not be made.
    SECURITY_ATTRIBUTES* forCreation() { return acl_.empty() ? nullptr : &attributes_; }
    // For a file that was there: set only where others may touch it, so that a file kept right is not
    // written to on every open.
    void keep(HANDLE file, const ACL* current) {
        if (acl() && othersMay(current, ~ACCESS_MASK(SYNCHRONIZE | READ_CONTROL | FILE_READ_ATTRIBUTES)))
            SetSecurityInfo(file, SE_FILE_OBJECT,
                            DACL_SECURITY_INFORMATION | PROTECTED_DACL_SECURITY_INFORMATION, nullptr, nullptr,
                            acl(), nullptr);
    }

private:
    std::vector<BYTE> acl_;
    SECURITY_DESCRIPTOR descriptor_{};
    SECURITY_ATTRIBUTES attributes_{sizeof(SECURITY_ATTRIBUTES), nullptr, FALSE};
};

} // namespace

OwnFile OwnFile::open(const fs::path& file, Mode mode) {
    OwnFile f;
    f.mode_ = mode;
    // Append: data appended only, so that every write goes to the end as one piece. The owner and the rights
    // of the program's own files are read and set through the open file itself.
    const DWORD own = READ_CONTROL | WRITE_DAC;
    const DWORD access = mode == Mode::Read     ? GENERIC_READ
                         : mode == Mode::Append ? GENERIC_READ | FILE_APPEND_DATA | own
                                                : GENERIC_WRITE | own;
    const DWORD disposition = mode == Mode::Read     ? OPEN_EXISTING
                              : mode == Mode::Append ? OPEN_ALWAYS
                                                     : CREATE_NEW;
    // The link itself, never what it points to (it is refused below); a folder opens, to be refused too. A
    // file this open makes has this user's rights from the start.
    PrivateRights rights;
    const HANDLE handle = CreateFileW(
        file.c_str(), access, kShareAll, mode == Mode::Read ? nullptr : rights.forCreation(), disposition,
        FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        const DWORD error = GetLastError();
        f.refusal_ = mode == Mode::Read && isMissing(error) ? Refusal::Missing : Refusal::CannotOpen;
        f.error_ = Windows::errorText(error);
        return f;
    }
    if (!isPlainFile(handle)) {
        CloseHandle(handle);
        f.refusal_ = Refusal::NotPlain;
        return f;
    }
    if (mode != Mode::Read) {
        PSID owner = nullptr;
        ACL* dacl = nullptr;
        PSECURITY_DESCRIPTOR descriptor = nullptr;
        const bool mine =
            GetSecurityInfo(handle, SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION,
                            &owner, nullptr, &dacl, nullptr, &descriptor) == ERROR_SUCCESS &&
            isThisUser(owner);
        // Also a file an older version made with other rights.
        if (mine) rights.keep(handle, dacl);
        LocalFree(descriptor);
        if (!mine) {
            CloseHandle(handle);
            f.refusal_ = Refusal::NotOwn;
            return f;
        }
    }
    f.native_ = reinterpret_cast<intptr_t>(handle);
    return f;
}

void OwnFile::close() {
    if (native_ != kClosed) CloseHandle(handleOf(native_));
    native_ = kClosed;
}

bool OwnFile::writeAll(std::string_view bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
        const DWORD chunk = DWORD(std::min<size_t>(bytes.size() - done, 1u << 30));
        DWORD written = 0;
        if (!WriteFile(handleOf(native_), bytes.data() + done, chunk, &written, nullptr) || written == 0) {
            error_ = Windows::errorText(GetLastError());
            return false;
        }
        done += written;
    }
    return true;
}

bool OwnFile::sync() {
    if (FlushFileBuffers(handleOf(native_))) return true;
    error_ = Windows::errorText(GetLastError());
    return false;
}

std::optional<uint64_t> OwnFile::size() {
    LARGE_INTEGER size{};
    if (!GetFileSizeEx(handleOf(native_), &size)) return std::nullopt;
    return uint64_t(size.QuadPart);
}

std::optional<char> OwnFile::lastByte() {
    const auto length = size();
    if (!length || *length == 0) return std::nullopt;
    const uint64_t at = *length - 1;
    OVERLAPPED where{};
    where.Offset = DWORD(at);
    where.OffsetHigh = DWORD(at >> 32);
    char last = 0;
    DWORD got = 0;
    if (!ReadFile(handleOf(native_), &last, 1, &got, &where) || got != 1) return std::nullopt;
    return last;
}

std::ptrdiff_t OwnFile::read(char* buffer, size_t capacity) {
    DWORD got = 0;
    if (ReadFile(handleOf(native_), buffer, DWORD(std::min<size_t>(capacity, 1u << 30)), &got, nullptr))
        return std::ptrdiff_t(got);
    const DWORD error = GetLastError();
    if (error == ERROR_HANDLE_EOF) return 0;
    error_ = Windows::errorText(error);
    return -1;
}

std::FILE* OwnFile::toStream() {
    if (native_ == kClosed) return nullptr;
    // Binary: a log's lines end as they are written, the same on every system.
    const int flags = _O_BINARY | (mode_ == Mode::Read     ? _O_RDONLY
                                   : mode_ == Mode::Append ? _O_WRONLY | _O_APPEND
                                                           : _O_WRONLY);
    const int fd = _open_osfhandle(native_, flags);
    if (fd < 0) {
        error_ = Windows::errorText(ERROR_TOO_MANY_OPEN_FILES);
        close();
        return nullptr;
    }
    native_ = kClosed; // the descriptor has it now
    std::FILE* stream = _fdopen(fd, mode_ == Mode::Read ? "rb" : "wb");
    if (!stream) {
        error_ = Windows::errorText(ERROR_NOT_ENOUGH_MEMORY);
        _close(fd);
    }
    return stream;
}

PlainRead readPlainFile(const fs::path& file, size_t maxBytes, std::string& out) {
    out.clear();
    // A folder opens (and is refused as not plain, as on Linux); a link is followed.
    const HANDLE handle = CreateFileW(file.c_str(), GENERIC_READ, kShareAll, nullptr, OPEN_EXISTING,
                                      FILE_ATTRIBUTE_NORMAL | FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (handle == INVALID_HANDLE_VALUE)
        return isMissing(GetLastError()) ? PlainRead::Missing : PlainRead::Failed;
    // Checked before the first read: a pipe's read would wait for its writer, a device's may never end.
    if (!isPlainFile(handle)) {
        CloseHandle(handle);
        return PlainRead::NotPlain;
    }
    PlainRead result = PlainRead::Ok;
    std::vector<char> chunk(64 * 1024);
    for (;;) {
        const size_t room = maxBytes + 1 - out.size();
        DWORD got = 0;
        if (!ReadFile(handle, chunk.data(), DWORD(std::min(chunk.size(), room)), &got, nullptr)) {
            result = PlainRead::Failed;
            break;
        }
        if (got == 0) break;
        out.append(chunk.data(), got);
        if (out.size() > maxBytes) {
            result = PlainRead::TooLarge;
            break;
        }
    }
    CloseHandle(handle);
    if (result != PlainRead::Ok) out.clear();
    return result;
}

// NTFS keeps a file's name with the file: once the file is flushed its entry in the folder is on the disk
// too, and a folder cannot be flushed on its own. Nothing to do.
void syncFolder(const fs::path&) {}

bool isOwnFolder(const fs::path& folder) {
    const HANDLE handle =
        CreateFileW(folder.c_str(), READ_CONTROL | FILE_READ_ATTRIBUTES, kShareAll, nullptr, OPEN_EXISTING,
                    FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return false;
    BY_HANDLE_FILE_INFORMATION info{};
    const bool realFolder = GetFileInformationByHandle(handle, &info) &&
                            (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) &&
                            !(info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT);
    PSID owner = nullptr;
    ACL* dacl = nullptr;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    const bool described =
        realFolder &&
        GetSecurityInfo(handle, SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION,
                        &owner, nullptr, &dacl, nullptr, &descriptor) == ERROR_SUCCESS;
    CloseHandle(handle);
    // What gives others a say over the folder's entries: making, replacing or removing them, or the folder's
    // own rights and owner.
    constexpr ACCESS_MASK kChanges = FILE_ADD_FILE | FILE_ADD_SUBDIRECTORY | FILE_DELETE_CHILD | DELETE |
                                     WRITE_DAC | WRITE_OWNER | GENERIC_WRITE | GENERIC_ALL;
    const bool own = described && isThisUser(owner) && !othersMay(dacl, kChanges);
    LocalFree(descriptor);
    return own;
}

void replaceFile(const fs::path& from, const fs::path& to, std::error_code& ec) {
    ec.clear();
    // As on Linux (Windows 10 1709 on, NTFS): the name is taken over also while a reader has the old file
    // open, which a plain move refuses.
    const HANDLE handle = CreateFileW(from.c_str(), DELETE | SYNCHRONIZE, kShareAll, nullptr, OPEN_EXISTING,
                                      FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (handle != INVALID_HANDLE_VALUE) {
        const std::wstring& target = to.native();
        std::vector<BYTE> buffer(sizeof(FILE_RENAME_INFO) + target.size() * sizeof(wchar_t));
        auto* info = reinterpret_cast<FILE_RENAME_INFO*>(buffer.data());
        info->Flags = FILE_RENAME_FLAG_REPLACE_IF_EXISTS | FILE_RENAME_FLAG_POSIX_SEMANTICS;
        info->RootDirectory = nullptr;
        info->FileNameLength = DWORD(target.size() * sizeof(wchar_t));
        std::memcpy(info->FileName, target.data(), info->FileNameLength);
        // FileRenameInfoEx, which the headers name only for Windows 10 1709 on.
        constexpr auto kRenameInfoEx = static_cast<FILE_INFO_BY_HANDLE_CLASS>(22);
        const bool renamed = SetFileInformationByHandle(handle, kRenameInfoEx, info, DWORD(buffer.size()));
        CloseHandle(handle);
        if (renamed) return;
    }
    // Older systems, other file systems: replaced unless the file is open elsewhere, and on the disk before
    // this returns.
    if (!MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
        ec = std::error_code(int(GetLastError()), std::system_category());
}

std::FILE* openPlainStream(const fs::path& file, StreamAccess access, bool* refused) {
    if (refused) *refused = false;
    const DWORD attributes = GetFileAttributesW(file.c_str());
    const bool exists = attributes != INVALID_FILE_ATTRIBUTES;
    if ((!exists && !isMissing(GetLastError())) || (exists && (attributes & FILE_ATTRIBUTE_DIRECTORY))) {
        if (refused) *refused = true;
        return nullptr;
    }
    const DWORD rights = access == StreamAccess::Read    ? GENERIC_READ
                         : access == StreamAccess::Write ? GENERIC_WRITE
                                                         : GENERIC_READ | GENERIC_WRITE;
    // Write empties the file, and ReadWrite one that was not there when it was looked at: only once it is
    // known to be a plain file, below.
    const bool empty = access == StreamAccess::Write || (access == StreamAccess::ReadWrite && !exists);
    const HANDLE handle = CreateFileW(file.c_str(), rights, kShareAll, nullptr,
                                      access == StreamAccess::Read || !empty ? OPEN_EXISTING : OPEN_ALWAYS,
                                      FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return nullptr;
    // A pipe or a device behind the name (a link's target, a name the system keeps for a device) must not
    // hang or flood the reader, nor be written as a file.
    if (!isPlainFile(handle) || (empty && !SetEndOfFile(handle))) {
        CloseHandle(handle);
        return nullptr;
    }
    const int flags = _O_BINARY | (access == StreamAccess::Read    ? _O_RDONLY
                                   : access == StreamAccess::Write ? _O_WRONLY
                                                                   : _O_RDWR);
    const int fd = _open_osfhandle(reinterpret_cast<intptr_t>(handle), flags);
    if (fd < 0) {
        CloseHandle(handle);
        return nullptr;
    }
    std::FILE* stream = _fdopen(fd, access == StreamAccess::Read    ? "rb"
                                    : access == StreamAccess::Write ? "wb"
                                                                    : "r+b");
    if (!stream) _close(fd);
    return stream;
}

namespace {
// The lock is a byte far beyond any file's data: a lock on the data itself would keep other handles (another
// process's reader) from reading or writing it, which a lock here must not do.
OVERLAPPED lockedByte() {
    OVERLAPPED at{};
    at.Offset = 0xFFFFFFFE;
    at.OffsetHigh = 0x7FFFFFFF;
    return at;
}
} // namespace

bool lockStream(std::FILE* stream, bool wait) {
    OVERLAPPED at = lockedByte();
    return LockFileEx(handleOf(stream), LOCKFILE_EXCLUSIVE_LOCK | (wait ? 0 : LOCKFILE_FAIL_IMMEDIATELY), 0,
                      1, 0, &at);
}

void unlockStream(std::FILE* stream) {
    OVERLAPPED at = lockedByte();
    UnlockFileEx(handleOf(stream), 0, 1, 0, &at);
}

int64_t streamSize(std::FILE* stream) {
    LARGE_INTEGER size{};
    return GetFileSizeEx(handleOf(stream), &size) ? int64_t(size.QuadPart) : 0;
}

bool seekStream(std::FILE* stream, int64_t offset, int whence) {
    return _fseeki64(stream, offset, whence) == 0;
}

int64_t tellStream(std::FILE* stream) {
    return _ftelli64(stream);
}

bool syncStream(std::FILE* stream) {
    std::fflush(stream);
    return FlushFileBuffers(handleOf(stream));
}

} // namespace Platform
