#pragma once
#include "gp/src/common/IStorage.h"

#include <cstdint>

namespace GP {

// A handle on a storage that adds a byte order and typed reads and writes. The storage is not owned.
class Stream {
public:
    enum ByteOrder : int32_t { kLittleEndian = 1, kBigEndian = 0 };

    explicit Stream(IStorage* storage = nullptr) : storage_(storage) {}
    Stream(const Stream&) = delete;
    Stream& operator=(const Stream&) = delete;
    virtual ~Stream() = default;

    IStorage* storage() const { return storage_; }
    int32_t byteOrder() const { return byteOrder_; }
    void setByteOrder(int32_t order) { byteOrder_ = order; }

    // A short read leaves the missing bytes zero and the storage's status at failed.
    uint8_t readU8();
    uint16_t readU16();
    uint32_t readU32();
    void writeU8(uint8_t value);
    void writeU32(uint32_t value);

    uint32_t read(void* destination, uint32_t length) {
        return storage_ ? storage_->read(destination, length) : 0;
    }
    uint32_t write(const void* source, uint32_t length) {
        return storage_ ? storage_->write(source, length) : 0;
    }
    int64_t tell64() { return storage_ ? storage_->tell64() : -1; }
    int32_t tell() { return storage_ ? storage_->tell() : -1; }
    void seek64(int64_t offset, int origin) {
        if (storage_) storage_->seek64(offset, origin);
    }
    void seek(int32_t offset, int origin) {
        if (storage_) storage_->seek(offset, origin);
    }
    uint32_t status() const { return storage_ ? storage_->status() : IStorage::kClosed; }

protected:
    IStorage* storage_;
    int32_t byteOrder_ = kLittleEndian;
};

} // namespace GP
