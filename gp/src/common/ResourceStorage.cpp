/*
 * Opens an embedded resource as a MemoryStorage view and forwards reads, writes, tell and seek to
 * it. After each call it copies the inner status back, so status() here matches the view's. open
 * closes anything held first, and fills lastingBytes only for the executable's own module.
 */
#include "gp/src/common/ResourceStorage.h"

#include "gp/src/common/DebugOutput.h"

#include <limits>

namespace GP {

bool ResourceStorage::open(const ResourceModule& module, const ResourceName& name, std::string_view type) {
    // Reopening drops the previous view first, so a failed open leaves the storage closed.
    close();
    const ResourceEntry* entry = module.find(type, name);
    auto inner = std::make_unique<MemoryStorage>();
    // A size beyond 32 bits cannot be addressed by the view, so it is refused like a missing
    // resource.
    if (!entry || entry->size > std::numeric_limits<uint32_t>::max() ||
        !inner->openView(entry->data, uint32_t(entry->size))) {
        debugPrint(nullptr, "cannot resolve resource: " + describeResource(type, name));
        return false;
    }
    inner_ = std::move(inner);
    // Identity, not content, decides: only the bytes of the executable() module are known to
    // outlive this storage.
    if (&module == &ResourceModule::executable()) lasting_ = {entry->data, entry->size};
    access_ = kAccessRead;
    // The view opens in good status, even for an empty resource.
    status_ = inner_->status();
    return true;
}

void ResourceStorage::close() {
    inner_.reset();
    lasting_ = {};
    access_ = kAccessNone;
    status_ = kClosed;
}

uint32_t ResourceStorage::read(void* destination, uint32_t length) {
    if (!canTransfer() || !inner_) return 0;
    const uint32_t n = inner_->read(destination, length);
    status_ = inner_->status();
    return n;
}

uint32_t ResourceStorage::write(const void* source, uint32_t length) {
    if (!canTransfer() || !inner_) return 0;
    // Passed on so that the view sets the failed status: resources are read-only.
    const uint32_t n = inner_->write(source, length);
    status_ = inner_->status();
    return n;
}

int64_t ResourceStorage::tell64() {
    if (status_ == kClosed || !inner_) return -1;
    const int64_t pos = inner_->tell64();
    status_ = inner_->status();
    return pos;
}

void ResourceStorage::seek64(int64_t offset, int origin) {
    if (!inner_) return;
    // Relative seeks are ignored when closed or failed, as in MemoryStorage; absolute ones are
    // passed on and can clear a failure.
    if (origin == kFromCurrent && (status_ == kClosed || status_ == kFailed)) return;
    inner_->seek64(offset, origin);
    status_ = inner_->status();
}

} // namespace GP
