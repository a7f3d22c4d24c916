/*
 * Starts the body on a plain std::thread, with nothing else added on Windows.
 */
#include "platform/QuietThread.h"

namespace Platform {

std::thread startQuietThread(std::function<void()> body) {
    return std::thread(std::move(body));
}

} // namespace Platform
