#include "uia/SingleInstance.h"

#include "gp/src/common/DebugOutput.h"
#include "platform/DisplayName.h"
#include "platform/InstanceSocket.h"
#include "platform/OwnFile.h"
#include "platform/Process.h"
#include "uia/Application.h"
#include "uia/Events.h"
#include "uia/MessageQueue.h"
#include "uia/WindowBase.h"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <mutex>
#include <optional>

namespace UIA {

namespace {

// The running instance's marker: the socket server, and a handle on the GUI thread that hands what
// arrives to the application.
class InstanceMarker {
public:
    InstanceMarker() {
        handle_ = MessageQueue::instance().createHandle([this](const Message&) { deliver(); });
    }
    ~InstanceMarker() {
        server_.reset(); // joins the server's thread before the inbox goes
        MessageQueue::instance().destroyHandle(handle_);
    }

    bool listen(const std::string& path) {
        server_ = Platform::InstanceServer::listen(
            path, [this](const Platform::InstanceRequest& r) { receive(r); });
        return bool(server_);
    }

private:
    // Server thread.
    void receive(const Platform::InstanceRequest& request) {
        {
            std::lock_guard guard(lock_);
            inbox_.push_back(request);
        }
        MessageQueue::instance().post(handle_, kMessagePosted);
    }

    // GUI thread. A second start sends its arguments one by one and asks for the front last, so the window
    // comes up once, after the arguments are in. A path that has gone since it was sent still arrives,
    // as text.
    void deliver() {
        std::vector<Platform::InstanceRequest> requests;
        {
            std::lock_guard guard(lock_);
            requests.swap(inbox_);
        }
        Application* app = Application::instance();
        if (!app) return;
        for (auto& r : requests) {
            if (r.kind == Platform::InstanceRequest::kRaise) {
                if (WindowBase* window = app->mainWindow()) window->bringToFront();
                continue;
            }
            std::error_code ec;
            const bool path = r.kind == Platform::InstanceRequest::kOpenPath && !r.payload.empty() &&
                              std::filesystem::exists(Platform::pathFromUtf8(r.payload), ec);
            GP::debugPrint("instance",
                           std::string(path ? "path from a second start: " : "text from a second start: ") +
                               r.payload);
            app->sendEvent(path ? kEventOpenPath : kEventOpenText, &r.payload);
        }
    }

    uint32_t handle_ = 0;
    std::unique_ptr<Platform::InstanceServer> server_;
    std::mutex lock_;
    std::vector<Platform::InstanceRequest> inbox_;
};

std::unique_ptr<InstanceMarker> marker;
std::optional<std::string> fixedName;
std::optional<bool> answer;

std::optional<bool> answered;

// An argument as the running instance gets it: a file that exists here by its absolute path, as that
// instance works in a folder of its own; anything else as it was given.
Platform::InstanceRequest requestFor(const std::string& arg) {
    Platform::InstanceRequest request{Platform::InstanceRequest::kOpenText, arg};
    std::error_code ec;
    if (arg.empty() || !std::filesystem::exists(Platform::pathFromUtf8(arg), ec)) return request;
    const auto absolute = std::filesystem::absolute(Platform::pathFromUtf8(arg), ec);
    if (ec) return request;
    request.kind = Platform::InstanceRequest::kOpenPath;
    request.payload = Platform::utf8Of(absolute.lexically_normal());
    return request;
}

std::string environment(const char* name) {
    const char* value = std::getenv(name);
    return value ? value : "";
}

// 16 hex digits of FNV-1a: names apart, not secrets.
std::string digest(const std::string& text) {
    uint64_t hash = 14695981039346656037ull;
    for (unsigned char c : text)
        hash = (hash ^ c) * 1099511628211ull;
    char hex[17];
    std::snprintf(hex, sizeof hex, "%016llx", static_cast<unsigned long long>(hash));
    return hex;
}

// One X server by one name: "unix:0.1" is ":0". A Wayland socket given by its full path in the runtime
// folder is the one given by its name.
std::string displayKey(const Platform::DisplayName& d) {
    if (d.system.empty()) return {};
    std::string key;
    if (d.system == "X11") {
        std::string host, number = d.name;
        if (const auto colon = d.name.rfind(':'); colon != std::string::npos) {
            host = d.name.substr(0, colon);
            number = d.name.substr(colon + 1);
        }
        if (const auto dot = number.find('.'); dot != std::string::npos) number.resize(dot);
        if (host == "unix") host.clear();
        key = "x11-" + host + ":" + number;
    } else if (d.system == "Wayland") {
        std::string name = d.name;
        const std::string runtime = environment("XDG_RUNTIME_DIR");
        if (!runtime.empty() && name.size() > runtime.size() + 1 &&
            name.compare(0, runtime.size(), runtime) == 0 && name[runtime.size()] == '/')
            name.erase(0, runtime.size() + 1);
        key = "wayland-" + name;
    } else {
        key = d.name.empty() ? d.system : d.system + "-" + d.name;
    }
    // A socket's path is short: a long display name stands as a digest of itself.
    return key.size() <= 40 ? key : key.substr(0, 8) + "-" + digest(key);
}

} // namespace

bool checkSingleInstance(const std::string& instanceName, int mode, const std::vector<std::string>& args) {
    if (!fixedName) fixedName = instanceName;
    if (answer) return *answer;
    answer = false;

    const std::string path = instanceMarkerPath(*fixedName);
    if (path.empty()) return false; // no private folder for the marker: run without one

    const bool allowedWithoutArgs = mode == 1 && args.size() < 2;
    auto ourMarker = std::make_unique<InstanceMarker>();
    if (ourMarker->listen(path)) {
        marker = std::move(ourMarker);
        return false;
    }
    // Somebody else holds the marker. Each argument goes as a request of its own, in order; one too long
    // for a request is left out. The last request asks for the front: it tells whether the other answered.
    if (allowedWithoutArgs) return false;
    // The other one ended meanwhile: this one runs instead, and marks itself where it can.
    auto runInstead = [&] {
        if (ourMarker->listen(path)) marker = std::move(ourMarker);
        return false;
    };
    for (size_t i = 1; i < args.size(); ++i) {
        if (args[i].size() > Platform::InstanceServer::kMaxPayload) continue;
        const auto sent = Platform::contactRunningInstance(path, requestFor(args[i]));
        if (sent == Platform::InstanceContact::NoInstance) return runInstead();
        // One that does not answer is not asked again for each argument: it is told once, below.
        if (sent != Platform::InstanceContact::Delivered) break;
    }
    const auto contact = Platform::contactRunningInstance(path, {});
    if (contact == Platform::InstanceContact::NoInstance) return runInstead();
    answered = contact == Platform::InstanceContact::Delivered;
    answer = true;
    return true;
}

bool singleInstanceAnswered() {
    return answered.value_or(true);
}

void endSingleInstance() {
    marker.reset();
}

std::vector<std::string> processArguments() {
    return Platform::processArguments();
}

std::string instanceDisplay() {
    const Platform::DisplayName d = Platform::currentDisplay();
    if (d.name.empty()) return d.system;
    return d.name + " (" + d.system + ")";
}

std::string instanceMarkerPath(const std::string& instanceName) {
    const std::string key = instanceDisplayKey();
    const std::string name = key.empty() ? instanceName : instanceName + "@" + key;
    const std::string path = Platform::instanceSocketPath(name);
    // A runtime folder deep enough to leave no room for the name in a socket's path: its digest.
    return path.empty() ? Platform::instanceSocketPath("instance-" + digest(name)) : path;
}

std::string instanceDisplayKey() {
    return displayKey(Platform::currentDisplay());
}

} // namespace UIA
