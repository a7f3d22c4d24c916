/*
 * Takes an exclusive flock on a file inside a folder owned by the effective user alone, creating
 * the folder and file as needed, and offers the candidate folders for unit locks. take checks the
 * folder with ownFolder, opens the file without following links, and retries a non-blocking lock
 * until the wait ends. It then writes the holder's process id; destroying the FileLock closes the
 * descriptor, which drops the lock.
 */
#include "platform/FileLock.h"
#include "platform/ErrnoText.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace Platform {

namespace fs = std::filesystem;

bool FileLock::ownFolder(const fs::path& folder, std::string* why) {
    std::error_code ec;
    // Parents the way mkdir -p makes them; only the last one is ours to check.
    if (folder.has_parent_path()) fs::create_directories(folder.parent_path(), ec);
    // An existing folder is accepted here and then checked below like a new one.
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) {
        if (why) *why = "cannot make " + folder.string() + ": " + errnoText(errno);
        return false;
    }
    struct stat st {};
    // lstat, not stat, so a symbolic link in the folder's place fails the directory test.
    if (::lstat(folder.c_str(), &st) != 0) {
        if (why) *why = "cannot read " + folder.string() + ": " + errnoText(errno);
        return false;
    }
    // Any group or other write bit (022) refuses the folder.
    if (!S_ISDIR(st.st_mode) || st.st_uid != ::geteuid() || (st.st_mode & 022) != 0) {
        if (why) *why = folder.string() + " is not a folder of this user alone";
        return false;
    }
    return true;
}

std::vector<fs::path> FileLock::unitLockFolders() {
    std::vector<fs::path> folders;
    // Keeps first-seen order and drops duplicates, as when XDG_RUNTIME_DIR is itself
    // /run/user/<uid>.
    const auto add = [&](fs::path folder) {
        if (std::find(folders.begin(), folders.end(), folder) == folders.end()) folders.push_back(folder);
    };
    // Only absolute values count; a relative or empty variable is skipped.
    if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime && *runtime == '/')
        add(fs::path(runtime) / "taliska-updater");
    // Started without the session's environment (env -i, a service, su): the session's runtime folder is
    // still this user's, and a run from the desktop takes its locks there.
    const fs::path session = "/run/user/" + std::to_string(::geteuid());
    if (struct stat st{}; ::lstat(session.c_str(), &st) == 0 && S_ISDIR(st.st_mode) &&
                          st.st_uid == ::geteuid() && (st.st_mode & 022) == 0)
        add(session / "taliska-updater");
    if (const char* cache = std::getenv("XDG_CACHE_HOME"); cache && *cache == '/')
        add(fs::path(cache) / "taliska-updater" / "units");
    if (const char* home = std::getenv("HOME"); home && *home == '/')
        add(fs::path(home) / ".cache" / "taliska-updater" / "units");
    return folders;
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
    if (!ownFolder(file.parent_path(), &folderWhy)) return say(Result::Unavailable, folderWhy);
    const int fd = ::open(file.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY, 0600);
    if (fd < 0) return say(Result::Unavailable, "cannot open " + file.string() + ": " + errnoText(errno));
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return say(Result::Unavailable, file.string() + " is not a plain file");
    }
    // A zero wait gives one attempt, since the first failure finds the deadline already passed.
    const auto until = std::chrono::steady_clock::now() + wait;
    for (;;) {
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0) break;
        const int error = errno;
        // EWOULDBLOCK means another descriptor holds the lock and EINTR an interrupted call; both
        // retry, and any other error gives up.
        if (error != EWOULDBLOCK && error != EINTR) {
            ::close(fd);
            return say(Result::Unavailable, "cannot lock " + file.string() + ": " + errnoText(error));
        }
        if (std::chrono::steady_clock::now() >= until) {
            ::close(fd);
            return say(Result::Busy, file.string() + " is locked by another process");
        }
        // Polled every 5 ms, so the wait may overrun by up to one interval.
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    if (result) *result = Result::Taken;
    // Who holds it, for a person who looks: the process id, written over what the last holder left.
    const std::string holder = std::to_string(::getpid()) + "\n";
    // The pid is written only when truncation worked; a failed write still leaves the lock taken.
    if (::ftruncate(fd, 0) == 0) [[maybe_unused]]
        auto n = ::pwrite(fd, holder.data(), holder.size(), 0);
    return std::unique_ptr<FileLock>(new FileLock(fd));
}

FileLock::~FileLock() {
    ::close(int(handle_));
}

} // namespace Platform
