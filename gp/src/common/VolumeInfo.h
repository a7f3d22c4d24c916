#pragma once
#include <mutex>
#include <set>
#include <string>
#include <string_view>

namespace GP {

// The volumes ("A:" to "Z:" and beyond) that device broadcasts have announced and not yet withdrawn.
class VolumeInfo {
public:
    void update(std::string_view drive, bool removed);
    bool contains(std::string_view drive) const;
    void clear();

private:
    mutable std::mutex lock_;
    std::set<std::string, std::less<>> drives_;
};

VolumeInfo& volumeInfo();

} // namespace GP
