#pragma once
#include "gp/src/common/FileStorage.h"
#include "gp/src/common/Stream.h"

namespace GP {

// A stream over a file storage of its own.
class FileStream final : public Stream {
public:
    FileStream() : Stream(&file_) {}

    bool open(const std::wstring& path, uint32_t access, int lockKind = FileStorage::kNoLock) {
        return file_.open(path, access, lockKind);
    }
    FileStorage& file() { return file_; }

private:
    FileStorage file_;
};

} // namespace GP
