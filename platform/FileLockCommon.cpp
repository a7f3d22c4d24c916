// What the lock does alike on every system: the names of its files and the choice among folders.
#include "platform/FileLock.h"

#include <cstdio>

namespace Platform {

namespace fs = std::filesystem;

// Each byte is tested as unsigned, so UTF-8 bytes above 0x7F are escaped too; for example "a/b"
// becomes "a%2Fb" and "é" becomes "%C3%A9", while '%' itself is escaped as "%25", so two different
// names never give the same file.
std::string FileLock::safeName(const std::string& text) {
    std::string out;
    for (unsigned char c : text) {
        if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
            c == '_' || c == '.') {
            out.push_back(char(c));
        } else {
            // Room for '%', two hex digits and the terminating NUL.
            char hex[4];
            std::snprintf(hex, sizeof hex, "%%%02X", c);
            out += hex;
        }
    }
    return out;
}

// Folders are tried in the caller's order, each with the full wait, so the worst case waits once
// per folder.
std::unique_ptr<FileLock> FileLock::takeFirst(const std::vector<fs::path>& folders, const std::string& name,
                                              Result* result, std::string* why,
                                              std::chrono::milliseconds wait) {
    std::string reasons;
    for (const fs::path& folder : folders) {
        Result r = Result::Unavailable;
        std::string reason;
        auto lock = take(folder / name, wait, &r, &reason);
        // Busy ends the search rather than moving on: going to the next folder would let two
        // processes each take "the" lock in different folders.
        if (lock || r == Result::Busy) {
            if (result) *result = r;
            if (why) *why = reason;
            return lock;
        }
        // Every refusal is kept, joined with "; ", so an Unavailable answer shows why each folder
        // failed.
        reasons += (reasons.empty() ? "" : "; ") + reason;
    }
    if (result) *result = Result::Unavailable;
    // With no folders at all there are no reasons to join, so a fixed text stands in.
    if (why) *why = folders.empty() ? "no folder for the lock" : reasons;
    return nullptr;
}

} // namespace Platform
