#pragma once
#include "gp/src/common/IStorage.h"

namespace GP {

// A read-only view of a block of bytes owned by someone else (an embedded resource).
class MemoryStorage final : public IStorage {
public:
    ~MemoryStorage() override { close(); }

    bool openView(const void* data, uint32_t size);
    void close();

    uint32_t read(void* destination, uint32_t length) override;
    // Views are read-only: writing fails.
    uint32_t write(const void* source, uint32_t length) override;
    int64_t tell64() override;
    void seek64(int64_t offset, int origin) override;

    uint32_t size() const { return size_; }

private:
    const uint8_t* data_ = nullptr;
    uint32_t size_ = 0;
    uint32_t position_ = 0;
};

} // namespace GP
