/*
 * Reads a caller-owned byte block through IStorage: openView points at the bytes without copying
 * them, reads copy out and advance a 32-bit position, and seeks move that position within 0 to
 * size. Writing always fails. A read or seek past the end sets the failed status, and only a seek
 * from the start or end clears it.
 */
#include "gp/src/common/MemoryStorage.h"

#include <cstring>

namespace GP {

// A null block is refused; a non-null block of size 0 opens in good status, and its first read of
// any nonzero length fails.
bool MemoryStorage::openView(const void* data, uint32_t size) {
    if (!data) return false;
    data_ = static_cast<const uint8_t*>(data);
    size_ = size;
    position_ = 0;
    access_ = kAccessRead;
    status_ = kGood;
    return true;
}

void MemoryStorage::close() {
    data_ = nullptr;
    size_ = position_ = 0;
    access_ = kAccessNone;
    status_ = kClosed;
}

uint32_t MemoryStorage::read(void* destination, uint32_t length) {
    if (!canTransfer()) return 0;
    // Example: size 10, position 8, length 5 gives 13 > 10, so the status fails and only 2 bytes
    // are copied and returned; the 64-bit sum keeps position plus length from wrapping.
    if (uint64_t(position_) + length > size_) {
        status_ = kFailed;
        length = size_ - position_;
    }
    if (length) std::memcpy(destination, data_ + position_, length);
    position_ += length;
    // A short read stays failed; a read that lands exactly on the end reports at end.
    if (position_ == size_ && (status_ == kGood || status_ == kAtEnd)) status_ = kAtEnd;
    return length;
}

uint32_t MemoryStorage::write(const void*, uint32_t) {
    if (!canTransfer()) return 0;
    status_ = kFailed;
    return 0;
}

int64_t MemoryStorage::tell64() {
    return status_ == kClosed ? -1 : int64_t(position_);
}

void MemoryStorage::seek64(int64_t offset, int origin) {
    if (status_ == kClosed) return;
    // Relative moves are ignored in failed status, but a seek from the start or end still brings
    // the view back.
    if (origin == kFromCurrent && status_ == kFailed) return;
    int64_t base = 0;
    switch (origin) {
    case kFromStart:
        base = 0;
        break;
    case kFromCurrent:
        base = position_;
        break;
    case kFromEnd:
        base = size_;
        break;
    default:
        return;
    }
    int64_t target = 0;
    // Example: size 100, seek64(-10, kFromEnd) reaches 90; seek64(5, kFromEnd) gives 105, fails,
    // and leaves the position where it was.
    if (__builtin_add_overflow(base, offset, &target) || target < 0 || target > int64_t(size_)) {
        status_ = kFailed;
        return;
    }
    position_ = uint32_t(target);
    status_ = position_ == size_ ? kAtEnd : kGood;
}

} // namespace GP
