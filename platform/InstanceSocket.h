#pragma once
// The per-user socket that marks a running instance of the program. A second instance connects to it and
// hands over its request; the running instance accepts requests only from its own user, bounded in size.
// On Windows the marker is a message-only window titled with the marker's name, on the user's desktop,
// and a request arrives as WM_COPYDATA.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace Platform {

struct InstanceRequest {
    enum Kind : uint32_t { kRaise = 0, kOpenPath = 10003, kOpenText = 10006 };
    uint32_t kind = kRaise;
    std::string payload; // UTF-8
};

// The folder of the user's sockets: $XDG_RUNTIME_DIR, else a private folder under /tmp made with mode 0700.
// Empty when neither is safe to use (not ours, or open to others). Always empty on Windows, whose marker
// needs no folder.
std::string runtimeDirectory();
// The socket's path for an instance name; empty when no safe folder exists. On Windows the marker
// window's title: the name and the user's SID, so that another account on the same desktop keeps an
// instance of its own.
std::string instanceSocketPath(const std::string& instanceName);

class InstanceServer {
public:
    static constexpr uint32_t kMaxPayload = 64 * 1024;

    // Listens at path, replacing a stale socket that nobody answers on. Null when the path is taken by a
    // live instance or cannot be used. handler runs on the server's own thread.
    static std::unique_ptr<InstanceServer> listen(const std::string& path,
                                                  std::function<void(const InstanceRequest&)> handler);
    ~InstanceServer();
    InstanceServer(const InstanceServer&) = delete;
    InstanceServer& operator=(const InstanceServer&) = delete;

    const std::string& path() const { return path_; }

private:
    struct Impl;
    InstanceServer();

    std::string path_;
    std::unique_ptr<Impl> impl_;
};

enum class InstanceContact { NoInstance, Delivered, Failed };

// Hands the request to the instance listening at path. NoInstance when nobody listens there (no socket,
// or a stale one); Failed when one listens but the request could not be delivered in time.
InstanceContact contactRunningInstance(const std::string& path, const InstanceRequest& request);

} // namespace Platform
