#include "platform/SleepInhibitor.h"
#include "platform/ErrnoText.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <systemd/sd-bus.h>
#include <unistd.h>

namespace Platform {

namespace {
// A logind that does not answer must not hold up the update it is asked to protect.
constexpr uint64_t kCallTimeoutMicros = 3'000'000;

std::string describe(const sd_bus_error& e, int r) {
    if (sd_bus_error_is_set(&e)) return std::string(e.name) + ": " + (e.message ? e.message : "");
    return errnoText(-r);
}

// logind's lock: a descriptor that holds it while it is open; -1, with the reason, when there is none.
int inhibit(const char* what, const std::string& who, const std::string& why, std::string* error) {
    sd_bus* bus = nullptr;
    sd_bus_message* call = nullptr;
    sd_bus_message* reply = nullptr;
    sd_bus_error e = SD_BUS_ERROR_NULL;
    int fd = -1;
    int r = sd_bus_open_system(&bus);
    if (r >= 0)
        r = sd_bus_message_new_method_call(bus, &call, "org.freedesktop.login1", "/org/freedesktop/login1",
                                           "org.freedesktop.login1.Manager", "Inhibit");
    if (r >= 0) r = sd_bus_message_append(call, "ssss", what, who.c_str(), why.c_str(), "block");
    if (r >= 0) r = sd_bus_call(bus, call, kCallTimeoutMicros, &e, &reply);
    int received = -1;
    if (r >= 0) r = sd_bus_message_read(reply, "h", &received);
    // The reply owns the descriptor it carries; the lock lives as long as a copy of it.
    if (r >= 0) {
        fd = fcntl(received, F_DUPFD_CLOEXEC, 3);
        if (fd < 0) r = -errno;
    }
    if (r < 0 && error) *error = "no inhibitor lock from logind (" + describe(e, r) + ")";
    sd_bus_error_free(&e);
    sd_bus_message_unref(reply);
    sd_bus_message_unref(call);
    sd_bus_flush_close_unref(bus);
    return fd;
}
} // namespace

struct SleepInhibitor::Impl {
    int fd;
};

SleepInhibitor::SleepInhibitor(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

std::unique_ptr<SleepInhibitor> SleepInhibitor::take(const std::string& who, const std::string& why,
                                                     std::string* error) {
    // The lid switch and the suspend and hibernate keys too: logind suspends on the lid by default even
    // against a sleep lock (LidSwitchIgnoreInhibited=yes). Where policy refuses those, the lock against
    // shutdown and sleep alone is still worth having.
    int fd = inhibit(kWhatWhileWriting, who, why, nullptr);
    if (fd < 0) fd = inhibit("shutdown:sleep", who, why, error);
    if (fd < 0) return nullptr;
    return std::unique_ptr<SleepInhibitor>(new SleepInhibitor(std::make_unique<Impl>(Impl{fd})));
}

SleepInhibitor::~SleepInhibitor() {
    close(impl_->fd);
}

} // namespace Platform
