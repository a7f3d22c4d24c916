/*
 * Declares a storage backed by a stdio FILE with an optional file lock. The destructor closes it,
 * so the file and any lock end with the object.
 */
#pragma once
#include "gp/src/common/IStorage.h"

#include <cstdio>
#include <string>

namespace GP {

// A file read or written through the C library's buffered I/O.
class FileStorage final : public IStorage {
public:
    enum LockKind { kNoLock = 0, kTryLock = 1, kWaitForLock = 2 };

    ~FileStorage() override { close(); }

    bool open(const std::wstring& path, uint32_t access, int lockKind);
    void close();

    uint32_t read(void* destination, uint32_t length) override;
    uint32_t write(const void* source, uint32_t length) override;
    int64_t tell64() override;
    void seek64(int64_t offset, int origin) override;

    const std::wstring& path() const { return path_; }
    // This is the size measured at open; it is 0 after close and does not follow writes.
    int64_t sizeWhenOpened() const { return size_; }

private:
    std::wstring path_;
    std::FILE* file_ = nullptr;
    int64_t size_ = 0;
    bool locked_ = false;
};

} // namespace GP
