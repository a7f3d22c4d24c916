#pragma once
// A lock that keeps the system from shutting down or sleeping while it is held: systemd-logind's inhibitor
// (kWhatWhileWriting, else "shutdown:sleep"; mode "block") over the system D-Bus, as long as the object
// lives. On Windows: no sleep for want of input (SetThreadExecutionState) and a shutdown or log-off
// refused with the reason shown, by a hidden window of the lock's own. A unit that loses power in the
// middle of a write may be left without firmware.
#include <memory>
#include <string>

namespace Platform {

class SleepInhibitor {
public:
    // Shutdown, sleep, the lid switch and the suspend and hibernate keys (logind's names).
    static constexpr const char* kWhatWhileWriting =
        "shutdown:sleep:handle-lid-switch:handle-suspend-key:handle-hibernate-key";

    // Null, with the reason in error, when there is no system bus or no logind on it (or it refused), or
    // on Windows when the window cannot be made: the caller goes on without a lock. why is what the user
    // is shown when a shutdown waits for it.
    static std::unique_ptr<SleepInhibitor> take(const std::string& who, const std::string& why,
                                                std::string* error);
    // Releases the lock (closes logind's descriptor; ends the window and its thread).
    ~SleepInhibitor();
    SleepInhibitor(const SleepInhibitor&) = delete;
    SleepInhibitor& operator=(const SleepInhibitor&) = delete;

private:
    struct Impl;
    explicit SleepInhibitor(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
};

} // namespace Platform
