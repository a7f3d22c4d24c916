#pragma once
// An exclusive advisory lock (flock; on Windows LockFileEx) on a file of the user's own, held while the
// object lives: one update per unit among our processes, one writer of the update history at a time. The
// folder is made 0700 (on Windows: for this user and the system alone) and must be a real folder of this
// user; the lock file is opened without following links (reparse points), so that nobody can point it at
// a file of theirs (or of root's).
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace Platform {

class FileLock {
public:
    enum class Result {
        Taken,
        Busy,        // another open file holds it (another process, or another object of this one)
        Unavailable, // the folder or the file cannot be used; why says what
    };

    // Tries once (wait zero) or until the wait has passed.
    static std::unique_ptr<FileLock> take(const std::filesystem::path& file, std::chrono::milliseconds wait,
                                          Result* result, std::string* why);
    ~FileLock();
    FileLock(const FileLock&) = delete;
    FileLock& operator=(const FileLock&) = delete;

    // Makes the folder (and its parents) 0700 where missing and checks it: a folder, not a link, owned by
    // this user, that nobody else may write. False, with the reason, otherwise.
    static bool ownFolder(const std::filesystem::path& folder, std::string* why);
    // Letters, digits, '.', '-' and '_' kept, every other byte as %XX, so that a name from a unit cannot
    // leave the folder or reach another file.
    static std::string safeName(const std::string& text);
    // Where the units' locks may live, first choice first: $XDG_RUNTIME_DIR/taliska-updater, the same in
    // the user's session runtime folder (/run/user/UID) where there is one, then the user's cache folder
    // ($XDG_CACHE_HOME, else ~/.cache)/taliska-updater/units. On Windows %LOCALAPPDATA%\Taliska
    // Updater\units. Empty when none is known.
    static std::vector<std::filesystem::path> unitLockFolders();
    // The lock file `name` in the first of the folders that can be used: one that cannot (a folder another
    // user made there, a sudo run's leftover) gives way to the next. Busy as soon as one is held by another
    // process (after waiting up to `wait` for it); Unavailable, with every folder's reason, when none can be
    // used.
    static std::unique_ptr<FileLock> takeFirst(const std::vector<std::filesystem::path>& folders,
                                               const std::string& name, Result* result, std::string* why,
                                               std::chrono::milliseconds wait = std::chrono::milliseconds(0));

private:
    explicit FileLock(intptr_t handle) : handle_(handle) {}
    intptr_t handle_; // the open lock file: a descriptor, or on Windows a HANDLE
};

} // namespace Platform
