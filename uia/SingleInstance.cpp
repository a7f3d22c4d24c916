#include "uia/SingleInstance.h"

#include "platform/InstanceSocket.h"
#include "uia/Application.h"
#include "uia/Events.h"
#include "uia/MessageQueue.h"
#include "uia/WindowBase.h"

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

    // GUI thread.
    void deliver() {
        std::vector<Platform::InstanceRequest> requests;
        {
            std::lock_guard guard(lock_);
            requests.swap(inbox_);
        }
        Application* app = Application::instance();
        if (!app) return;
        for (auto& r : requests) {
            std::error_code ec;
            if (r.kind == Platform::InstanceRequest::kOpenPath && !r.payload.empty() &&
                std::filesystem::exists(r.payload, ec))
                app->sendEvent(kEventOpenPath, &r.payload);
            else if (r.kind == Platform::InstanceRequest::kOpenText)
                app->sendEvent(kEventOpenText, &r.payload);
            if (WindowBase* window = app->mainWindow()) window->bringToFront();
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

Platform::InstanceRequest requestFor(const std::vector<std::string>& args) {
    Platform::InstanceRequest request;
    if (args.size() < 2) return request;
    std::error_code ec;
    request.kind = std::filesystem::exists(args[1], ec) ? Platform::InstanceRequest::kOpenPath
                                                        : Platform::InstanceRequest::kOpenText;
    request.payload = args[1];
    return request;
}

} // namespace

bool checkSingleInstance(const std::string& instanceName, int mode, const std::vector<std::string>& args) {
    if (!fixedName) fixedName = instanceName;
    if (answer) return *answer;
    answer = false;

    const std::string path = Platform::instanceSocketPath(*fixedName);
    if (path.empty()) return false; // no private folder for the marker: run without one

    const bool allowedWithoutArgs = mode == 1 && args.size() < 2;
    auto ourMarker = std::make_unique<InstanceMarker>();
    if (ourMarker->listen(path)) {
        marker = std::move(ourMarker);
        return false;
    }
    // Somebody else holds the marker.
    if (allowedWithoutArgs) return false;
    const auto contact = Platform::contactRunningInstance(path, requestFor(args));
    answer = contact != Platform::InstanceContact::NoInstance;
    return *answer;
}

void endSingleInstance() {
    marker.reset();
}

std::vector<std::string> processArguments() {
    std::ifstream in("/proc/self/cmdline", std::ios::binary);
    const std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<std::string> args;
    size_t start = 0;
    while (start < all.size()) {
        size_t end = all.find('\0', start);
        if (end == std::string::npos) end = all.size();
        args.push_back(all.substr(start, end - start));
        start = end + 1;
    }
    return args;
}

} // namespace UIA
