#include "platform/FileLock.h"
#include "platform/Process.h"
#include "platform/windows/Win32Support.h"

#include <aclapi.h>
#include <sddl.h>

#include <thread>

namespace Platform {

namespace fs = std::filesystem;
using Windows::Handle;
using Windows::pathText;

namespace {

// Windows locks the bytes themselves against every other handle: the lock takes one byte far beyond the
// file's end, so that the holder's id at its start stays readable to a person who looks.
constexpr DWORD kLockOffsetHigh = 0x40000000;

// What lets a holder of the right put or replace files in a folder, or give itself more.
constexpr ACCESS_MASK kWriteRights = FILE_ADD_FILE | FILE_ADD_SUBDIRECTORY | FILE_DELETE_CHILD |
                                     FILE_WRITE_EA | FILE_WRITE_ATTRIBUTES | DELETE | WRITE_DAC |
                                     WRITE_OWNER | GENERIC_WRITE | GENERIC_ALL;

bool sidIs(PSID sid, WELL_KNOWN_SID_TYPE type) {
    BYTE buffer[SECURITY_MAX_SID_SIZE];
    DWORD size = sizeof buffer;
    return CreateWellKnownSid(type, nullptr, buffer, &size) && EqualSid(sid, buffer);
}

// Those who may write a folder of ours: this user (and the owner an elevated run of it gives what it makes),
// the system, and the administrators, who can take any folder anyway.
bool trusted(PSID sid, const Windows::TokenIdentity& me) {
    return (me.userSid() && EqualSid(sid, me.userSid())) || (me.ownerSid() && EqualSid(sid, me.ownerSid())) ||
           sidIs(sid, WinLocalSystemSid) || sidIs(sid, WinBuiltinAdministratorsSid) ||
           sidIs(sid, WinCreatorOwnerSid) || sidIs(sid, WinCreatorOwnerRightsSid);
}

// The folder's owner is this user and nobody else may write it. Where the file system keeps no security
// (FAT, a share that does not tell), there is nothing to check.
bool ownedAndClosed(HANDLE folder, const std::string& name, std::string* why) {
    PSID owner = nullptr;
    PACL dacl = nullptr;
    PSECURITY_DESCRIPTOR sd = nullptr;
    const DWORD rc =
        GetSecurityInfo(folder, SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION,
                        &owner, nullptr, &dacl, nullptr, &sd);
    if (rc == ERROR_ACCESS_DENIED) {
        if (why) *why = "cannot read " + name + ": " + Windows::errorText(rc);
        return false;
    }
    if (rc != ERROR_SUCCESS || !sd) {
        LocalFree(sd);
        return true;
    }
    const Windows::TokenIdentity me = Windows::tokenIdentity();
    bool ours = !owner || !me.userSid() || EqualSid(owner, me.userSid()) ||
                (me.ownerSid() && EqualSid(owner, me.ownerSid()));
    BOOL present = FALSE, defaulted = FALSE;
    if (ours && GetSecurityDescriptorDacl(sd, &present, &dacl, &defaulted) && present) {
        // No list at all lets everybody in; an entry for somebody else with a right to write, or one of a
        // kind not read here, makes it a folder that is not ours alone.
        if (!dacl) ours = false;
        for (DWORD i = 0; ours && dacl && i < dacl->AceCount; ++i) {
            ACE_HEADER* ace = nullptr;
            if (!GetAce(dacl, i, reinterpret_cast<void**>(&ace))) {
                ours = false;
                break;
            }
            if (ace->AceFlags & INHERIT_ONLY_ACE) continue; // for what is made inside, not for the folder
            if (ace->AceType == ACCESS_ALLOWED_ACE_TYPE || ace->AceType == ACCESS_ALLOWED_CALLBACK_ACE_TYPE) {
                const auto* allowed = reinterpret_cast<ACCESS_ALLOWED_ACE*>(ace);
                if ((allowed->Mask & kWriteRights) && !trusted(PSID(&allowed->SidStart), me)) ours = false;
            } else if (ace->AceType == ACCESS_ALLOWED_OBJECT_ACE_TYPE ||
                       ace->AceType == ACCESS_ALLOWED_CALLBACK_OBJECT_ACE_TYPE ||
                       ace->AceType == ACCESS_ALLOWED_COMPOUND_ACE_TYPE) {
                ours = false;
            }
        }
    }
    LocalFree(sd);
    if (!ours && why) *why = name + " is not a folder of this user alone";
    return ours;
}

// A new folder owned by this user even in an elevated run (the administrators' group as its owner would
// make a later run without elevation refuse it): for this user and the system alone when `closed`, else
// with what its parent passes on.
bool makeFolder(const fs::path& folder, bool closed) {
    const std::wstring sid = Windows::userSidText();
    PSECURITY_DESCRIPTOR sd = nullptr;
    if (!sid.empty()) {
        std::wstring text = L"O:" + sid;
        if (closed) text += L"D:P(A;OICI;FA;;;" + sid + L")(A;OICI;FA;;;SY)";
        if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(text.c_str(), SDDL_REVISION_1, &sd,
                                                                  nullptr))
            sd = nullptr;
    }
    SECURITY_ATTRIBUTES sa{sizeof sa, sd, FALSE};
    const BOOL made = CreateDirectoryW(folder.c_str(), sd ? &sa : nullptr);
    const DWORD error = GetLastError();
    LocalFree(sd);
    if (!made) SetLastError(error);
    return made;
}

// The folder made where missing and checked, held open: while the handle lives the folder cannot be
// renamed or removed, so a check is good for what is opened in it afterwards.
Handle openOwnFolder(const fs::path& folder, std::string* why) {
    const std::string name = pathText(folder);
    // Parents the way mkdir -p makes them; only the last one is ours to check.
    fs::path parent;
    for (auto part = folder.begin(); part != folder.end() && std::next(part) != folder.end(); ++part) {
        parent /= *part;
        if (parent.has_relative_path()) makeFolder(parent, false);
    }
    if (!makeFolder(folder, true) && GetLastError() != ERROR_ALREADY_EXISTS) {
        if (why) *why = "cannot make " + name + ": " + Windows::errorText(GetLastError());
        return {};
    }
    // The folder itself, not where a junction or link would lead; shared with anything but its deletion.
    Handle handle(CreateFileW(folder.c_str(), FILE_READ_ATTRIBUTES | READ_CONTROL,
                              FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                              FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    if (!handle) {
        if (why) *why = "cannot read " + name + ": " + Windows::errorText(GetLastError());
        return {};
    }
    BY_HANDLE_FILE_INFORMATION info{};
    if (!GetFileInformationByHandle(handle.get(), &info)) {
        if (why) *why = "cannot read " + name + ": " + Windows::errorText(GetLastError());
        return {};
    }
    if (!(info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) ||
        (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT)) {
        if (why) *why = name + " is not a folder of this user alone";
        return {};
    }
    if (!ownedAndClosed(handle.get(), name, why)) return {};
    return handle;
}

} // namespace

bool FileLock::ownFolder(const fs::path& folder, std::string* why) {
    return bool(openOwnFolder(folder, why));
}

std::vector<fs::path> FileLock::unitLockFolders() {
    const fs::path base = Windows::localAppData();
    if (base.empty()) return {};
    return {base / L"Taliska Updater" / L"units"};
}

std::unique_ptr<FileLock> FileLock::take(const fs::path& file, std::chrono::milliseconds wait, Result* result,
                                         std::string* why) {
    const auto say = [&](Result r, std::string text) {
        if (result) *result = r;
        if (why) *why = std::move(text);
        return nullptr;
    };
    if (file.empty()) return say(Result::Unavailable, "no folder for the lock");
    std::string folderWhy;
    const Handle folder = openOwnFolder(file.parent_path(), &folderWhy);
    if (!folder) return say(Result::Unavailable, folderWhy);
    const std::string name = pathText(file);
    // Shared for reading and writing: another process opens it too, and finds it locked. Not inherited by
    // the processes this one starts.
    Handle handle(CreateFileW(file.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                              nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT,
                              nullptr));
    if (!handle)
        return say(Result::Unavailable, "cannot open " + name + ": " + Windows::errorText(GetLastError()));
    BY_HANDLE_FILE_INFORMATION info{};
    if (GetFileType(handle.get()) != FILE_TYPE_DISK || !GetFileInformationByHandle(handle.get(), &info) ||
        (info.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)))
        return say(Result::Unavailable, name + " is not a plain file");
    const auto until = std::chrono::steady_clock::now() + wait;
    for (;;) {
        OVERLAPPED at{};
        at.OffsetHigh = kLockOffsetHigh;
        if (LockFileEx(handle.get(), LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &at))
            break;
        const DWORD error = GetLastError();
        if (error != ERROR_LOCK_VIOLATION)
            return say(Result::Unavailable, "cannot lock " + name + ": " + Windows::errorText(error));
        if (std::chrono::steady_clock::now() >= until)
            return say(Result::Busy, name + " is locked by another process");
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    if (result) *result = Result::Taken;
    // Who holds it, for a person who looks: the process id, written over what the last holder left.
    const std::string holder = std::to_string(processId()) + "\n";
    DWORD written = 0;
    if (SetFilePointerEx(handle.get(), LARGE_INTEGER{}, nullptr, FILE_BEGIN) && SetEndOfFile(handle.get()))
        WriteFile(handle.get(), holder.data(), DWORD(holder.size()), &written, nullptr);
    return std::unique_ptr<FileLock>(new FileLock(reinterpret_cast<intptr_t>(handle.release())));
}

FileLock::~FileLock() {
    const HANDLE handle = reinterpret_cast<HANDLE>(handle_);
    // Closing alone frees the lock only when the system gets round to it; the next taker must not wait.
    OVERLAPPED at{};
    at.OffsetHigh = kLockOffsetHigh;
    UnlockFileEx(handle, 0, 1, 0, &at);
    CloseHandle(handle);
}

} // namespace Platform
