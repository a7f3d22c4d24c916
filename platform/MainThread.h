#pragma once
// Work that system services (the USB driver's notifications) hand to the GUI thread. The toolkit's loop runs
// it between its messages; a program without a loop can run it itself.
#include <functional>

namespace Platform {

// Any thread. Wakes the GUI thread's wait through the installed backend.
void postToMainThread(std::function<void()> work);
// GUI thread. Runs everything posted so far, in order; answers how many ran.
int runMainThreadWork();
bool hasMainThreadWork();

} // namespace Platform
