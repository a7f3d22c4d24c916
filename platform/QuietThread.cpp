#include "platform/QuietThread.h"

#include <csignal>
#include <pthread.h>

namespace Platform {

std::thread startQuietThread(std::function<void()> body) {
    // A thread inherits the mask of the one that makes it: made with every signal blocked, then the mask of
    // the calling thread put back.
    sigset_t all, before;
    sigfillset(&all);
    pthread_sigmask(SIG_BLOCK, &all, &before);
    std::thread thread(std::move(body));
    pthread_sigmask(SIG_SETMASK, &before, nullptr);
    return thread;
}

} // namespace Platform
