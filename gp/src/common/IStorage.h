/*
 * Declares the positioned byte storage that every backend implements: subclasses supply read,
 * write, tell64 and seek64 and keep access_ and status_ current, and the 32-bit tell and seek
 * forward to their 64-bit forms. Status moves between closed, good, at end and failed, and
 * canTransfer lets a transfer go ahead only in good or at-end status.
 */
#pragma once
#include <cstdint>

namespace GP {

// A positioned byte source or sink.
class IStorage {
public:
    enum Access : uint32_t { kAccessNone = 0, kAccessRead = 1, kAccessWrite = 2, kAccessReadWrite = 3 };
    enum Status : uint32_t { kClosed = 0, kGood = 1, kAtEnd = 2, kFailed = 3 };
    enum Origin : int { kFromStart = 0, kFromCurrent = 1, kFromEnd = 2 };

    IStorage() = default;
    IStorage(const IStorage&) = delete;
    IStorage& operator=(const IStorage&) = delete;
    virtual ~IStorage() = default;

    virtual bool isOpen() const { return status_ != kClosed; }
    virtual uint32_t read(void* destination, uint32_t length) = 0;
    virtual uint32_t write(const void* source, uint32_t length) = 0;
    // The 64-bit position is cut to its low 32 bits, so -1 (closed) stays -1, but a position of
    // 2^31 or more comes back negative.
    virtual int32_t tell() { return int32_t(uint32_t(uint64_t(tell64()))); }
    virtual int64_t tell64() = 0;
    virtual void seek(int32_t offset, int origin) { seek64(int64_t(offset), origin); }
    virtual void seek64(int64_t offset, int origin) = 0;

    uint32_t access() const { return access_; }
    uint32_t status() const { return status_; }

protected:
    // Closed and failed storages transfer nothing; at end still counts as able, so the subclass
    // decides what a read there does.
    bool canTransfer() const { return status_ == kGood || status_ == kAtEnd; }

    uint32_t access_ = kAccessNone;
    uint32_t status_ = kClosed;
};

} // namespace GP
