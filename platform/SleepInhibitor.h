#pragma once
// A lock that keeps the system from shutting down or sleeping while it is held: systemd-logind's inhibitor
// (kWhatWhileWriting, else "shutdown:sleep"; mode "block") over the system D-Bus, as long as the object
// lives. A unit that loses power in the middle of a write may be left without firmware.
#include <memory>
#include <string>

namespace Platform {

class SleepInhibitor {
public:
    // Shutdown, sleep, the lid switch and the suspend and hibernate keys.
    static constexpr const char* kWhatWhileWriting =
        "shutdown:sleep:handle-lid-switch:handle-suspend-key:handle-hibernate-key";

    // Null, with the reason in error, when there is no system bus or no logind on it (or it refused):
    // the caller goes on without a lock.
    static std::unique_ptr<SleepInhibitor> take(const std::string& who, const std::string& why,
                                                std::string* error);
    // Closing the descriptor is what releases the lock.
    ~SleepInhibitor();
    SleepInhibitor(const SleepInhibitor&) = delete;
    SleepInhibitor& operator=(const SleepInhibitor&) = delete;

private:
    static std::unique_ptr<SleepInhibitor> take(const char* what, const std::string& who,
                                                const std::string& why, std::string* error);
    explicit SleepInhibitor(int fd) : fd_(fd) {}
    int fd_;
};

} // namespace Platform
