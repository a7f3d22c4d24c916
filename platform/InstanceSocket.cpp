/*
 * Marks one running instance per user and name with a Unix socket in a private runtime folder.
 * listen binds it, replacing a leftover file that no process answers on, then a thread polls the
 * socket together with a stop pipe and serves one client at a time. A client sends a 12-byte
 * header and a payload; the server checks that the peer runs as the same user, the size and the
 * kind, replies with one ack byte and then calls the handler. contactRunningInstance is the
 * sending side, and the destructor stops the thread through the pipe before it closes and removes
 * the socket.
 */
#include "platform/InstanceSocket.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>

namespace Platform {

namespace {
// "TLSK", then kind and payload length (both u32, little-endian), then the payload.
constexpr char kMagic[4] = {'T', 'L', 'S', 'K'};
// Becomes a timeval of 0 s and 500000 µs, applied to each send and receive, so that a silent peer
// blocks one call for half a second at most.
constexpr int kIoTimeoutMs = 500;

// lstat does not follow a link, so a link in the folder's place fails S_ISDIR; the 077 mask
// rejects any right for the group or for others.
bool privateFolder(const std::string& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::geteuid() &&
           (st.st_mode & 077) == 0;
}

bool fillAddress(const std::string& path, sockaddr_un& addr) {
    std::memset(&addr, 0, sizeof addr);
    addr.sun_family = AF_UNIX;
    // The path must leave room for its terminating NUL inside sun_path.
    if (path.empty() || path.size() >= sizeof addr.sun_path) return false;
    std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
    return true;
}

void setTimeouts(int fd) {
    timeval tv{kIoTimeoutMs / 1000, (kIoTimeoutMs % 1000) * 1000};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
}

bool readAll(int fd, void* buf, size_t n) {
    auto* p = static_cast<char*>(buf);
    while (n > 0) {
        const ssize_t got = ::recv(fd, p, n, 0);
        if (got < 0 && errno == EINTR) continue;
        // A return of 0 means the peer closed early, and a timeout comes back as -1; both end the
        // read as a failure.
        if (got <= 0) return false;
        p += got;
        n -= size_t(got);
    }
    return true;
}

bool writeAll(int fd, const void* buf, size_t n) {
    const auto* p = static_cast<const char*>(buf);
    while (n > 0) {
        // MSG_NOSIGNAL turns a peer that has already closed into an error return instead of a
        // SIGPIPE.
        const ssize_t put = ::send(fd, p, n, MSG_NOSIGNAL);
        if (put < 0 && errno == EINTR) continue;
        if (put <= 0) return false;
        p += put;
        n -= size_t(put);
    }
    return true;
}

// Little-endian: 10003 (0x2713) is written as the bytes 13 27 00 00.
void putU32(char* out, uint32_t v) {
    for (int i = 0; i < 4; ++i)
        out[i] = char(v >> (8 * i));
}

uint32_t getU32(const unsigned char* in) {
    return uint32_t(in[0]) | uint32_t(in[1]) << 8 | uint32_t(in[2]) << 16 | uint32_t(in[3]) << 24;
}

// -1 when nothing listens at path (no socket file, or a stale one).
int connectTo(const std::string& path) {
    sockaddr_un addr;
    if (!fillAddress(path, addr)) return -1;
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        ::close(fd);
        return -1;
    }
    setTimeouts(fd);
    return fd;
}
} // namespace

std::string runtimeDirectory() {
    // An XDG_RUNTIME_DIR that is unset, empty or not private falls through to the /tmp folder.
    if (const char* xdg = std::getenv("XDG_RUNTIME_DIR"); xdg && *xdg && privateFolder(xdg)) return xdg;
    const std::string fallback = "/tmp/taliska-" + std::to_string(::geteuid());
    // EEXIST is accepted because the folder may be left over from an earlier run; privateFolder
    // then rejects it if it is a link, another user's, or open to others.
    if (::mkdir(fallback.c_str(), 0700) != 0 && errno != EEXIST) return {};
    return privateFolder(fallback) ? fallback : std::string();
}

std::string instanceSocketPath(const std::string& instanceName) {
    const std::string dir = runtimeDirectory();
    if (dir.empty()) return {};
    std::string safe;
    // Any byte other than a letter, digit, '-', '_' or '.' becomes '_', so the name cannot add a
    // path separator.
    for (char c : instanceName) {
        const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                           c == '-' || c == '_' || c == '.';
        safe.push_back(plain ? c : '_');
    }
    // An empty name becomes "_" and ".." becomes "_..", so the file never gets the name ".socket"
    // alone or a dot-only name.
    if (safe.empty() || safe == "." || safe == "..") safe = "_" + safe;
    const std::string path = dir + "/" + safe + ".socket";
    return path.size() < sizeof(sockaddr_un::sun_path) ? path : std::string();
}

struct InstanceServer::Impl {
    int listenFd = -1;
    int stopPipe[2] = {-1, -1};
    std::function<void(const InstanceRequest&)> handler;
    std::thread thread;

    void serve();
    void handleClient(int fd);
};

InstanceServer::InstanceServer() : impl_(std::make_unique<Impl>()) {}

std::unique_ptr<InstanceServer> InstanceServer::listen(const std::string& path,
                                                       std::function<void(const InstanceRequest&)> handler) {
    sockaddr_un addr;
    if (!fillAddress(path, addr)) return nullptr;
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return nullptr;
    // With the umask at 077 the socket file bind creates has no rights for the group or for
    // others; the old mask is restored right after the binds.
    const mode_t old = ::umask(077);
    int rc = ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    // EADDRINUSE means a file is already at the path; it is unlinked only when connecting to it
    // fails, so a live instance keeps its socket and this listen returns null.
    if (rc != 0 && errno == EADDRINUSE) {
        // Someone's socket file is there: a live instance answers, a crashed one's does not.
        const int probe = connectTo(path);
        if (probe >= 0) {
            ::close(probe);
        } else {
            ::unlink(path.c_str());
            rc = ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
        }
    }
    ::umask(old);
    if (rc != 0 || ::listen(fd, 8) != 0) {
        ::close(fd);
        return nullptr;
    }
    std::unique_ptr<InstanceServer> server(new InstanceServer);
    Impl& impl = *server->impl_;
    server->path_ = path;
    impl.listenFd = fd;
    impl.handler = std::move(handler);
    if (::pipe2(impl.stopPipe, O_CLOEXEC) != 0) return nullptr; // the destructor closes the socket
    // The lambda keeps a reference to the heap-allocated Impl, which stays in place when the
    // unique_ptr to the server is moved to the caller.
    impl.thread = std::thread([&impl] { impl.serve(); });
    return server;
}

InstanceServer::~InstanceServer() {
    Impl& impl = *impl_;
    if (impl.thread.joinable()) {
        const char stop = 1;
        (void)!::write(impl.stopPipe[1], &stop, 1);
        impl.thread.join();
    }
    for (int fd : {impl.stopPipe[0], impl.stopPipe[1]})
        if (fd >= 0) ::close(fd);
    // The socket file is removed only when this object had bound it.
    if (impl.listenFd >= 0) {
        ::close(impl.listenFd);
        ::unlink(path_.c_str());
    }
}

void InstanceServer::Impl::serve() {
    for (;;) {
        // The poll has no timeout: the thread sleeps until a client connects or the destructor
        // writes to the stop pipe.
        pollfd fds[2] = {{listenFd, POLLIN, 0}, {stopPipe[0], POLLIN, 0}};
        if (::poll(fds, 2, -1) < 0) {
            if (errno == EINTR) continue;
            return;
        }
        // The stop pipe is checked first, so a stop request wins over clients still waiting in the
        // backlog.
        if (fds[1].revents) return;
        if (!(fds[0].revents & POLLIN)) continue;
        const int client = ::accept4(listenFd, nullptr, nullptr, SOCK_CLOEXEC);
        if (client < 0) continue;
        // Clients are handled one after another on this thread, and the handler runs inside this
        // call, so a slow handler delays the next client.
        handleClient(client);
        ::close(client);
    }
}

void InstanceServer::Impl::handleClient(int fd) {
    ucred peer{};
    socklen_t len = sizeof peer;
    // SO_PEERCRED reports the connecting process's uid; a connection from another user is closed
    // without a reply.
    if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &len) != 0 || peer.uid != ::geteuid()) return;
    setTimeouts(fd);
    unsigned char header[12];
    if (!readAll(fd, header, sizeof header) || std::memcmp(header, kMagic, 4) != 0) return;
    InstanceRequest request;
    request.kind = getU32(header + 4);
    const uint32_t size = getU32(header + 8);
    // The size and the kind are checked before the resize, so a header cannot make the server
    // allocate more than kMaxPayload or accept an unknown kind.
    if (size > kMaxPayload) return;
    if (request.kind != InstanceRequest::kRaise && request.kind != InstanceRequest::kOpenPath &&
        request.kind != InstanceRequest::kOpenText)
        return;
    request.payload.resize(size);
    if (size && !readAll(fd, request.payload.data(), size)) return;
    // The ack is sent before the handler runs, so the sender's wait does not include the handler's
    // work.
    const char ack = 1;
    writeAll(fd, &ack, 1);
    handler(request);
}

InstanceContact contactRunningInstance(const std::string& path, const InstanceRequest& request) {
    const int fd = connectTo(path);
    if (fd < 0) return InstanceContact::NoInstance;
    InstanceContact result = InstanceContact::Failed;
    // A payload larger than the server accepts is not sent at all and gives Failed.
    if (request.payload.size() <= InstanceServer::kMaxPayload) {
        char header[12];
        std::memcpy(header, kMagic, 4);
        putU32(header + 4, request.kind);
        putU32(header + 8, uint32_t(request.payload.size()));
        char ack = 0;
        // Delivered needs every byte written and the server's ack read as 1; ack starts at 0, so a
        // short or missing reply counts as Failed.
        if (writeAll(fd, header, sizeof header) &&
            writeAll(fd, request.payload.data(), request.payload.size()) && readAll(fd, &ack, 1) && ack == 1)
            result = InstanceContact::Delivered;
    }
    ::close(fd);
    return result;
}

} // namespace Platform
