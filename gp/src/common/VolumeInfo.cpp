/*
 * Keeps a mutex-guarded set of drive names that device notifications update and that callers query
 * by name; volumeInfo() returns the one instance shared by the process.
 */
#include "gp/src/common/VolumeInfo.h"

namespace GP {

void VolumeInfo::update(std::string_view drive, bool removed) {
    std::lock_guard guard(lock_);
    // A repeated arrival or a removal of an unknown name changes nothing, since the set holds each
    // name once and matches case-sensitively.
    if (removed)
        drives_.erase(std::string(drive));
    else
        drives_.emplace(drive);
}

bool VolumeInfo::contains(std::string_view drive) const {
    std::lock_guard guard(lock_);
    // std::less<> lets a string_view be looked up without building a string.
    return drives_.find(drive) != drives_.end();
}

void VolumeInfo::clear() {
    std::lock_guard guard(lock_);
    drives_.clear();
}

VolumeInfo& volumeInfo() {
    static VolumeInfo instance;
    return instance;
}

} // namespace GP
