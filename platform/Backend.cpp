/*
 * Keeps the one installed backend; the release store pairs with the acquire load in backend().
 */
#include "platform/Backend.h"

#include <atomic>

namespace Platform {

namespace {
std::atomic<Backend*> installed{nullptr};
}

Backend* backend() {
    return installed.load(std::memory_order_acquire);
}

void setBackend(Backend* b) {
    installed.store(b, std::memory_order_release);
}

} // namespace Platform
