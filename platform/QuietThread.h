#pragma once
// A thread that takes none of the process's signals: the ones the program keeps for its own thread must not
// land in a helper thread of the toolkit's. Where the system has no per-thread signals (Windows, whose
// console events come on a thread of their own), a plain thread.
#include <functional>
#include <thread>

namespace Platform {

std::thread startQuietThread(std::function<void()> body);

} // namespace Platform
