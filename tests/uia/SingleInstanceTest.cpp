#include "platform/InstanceSocket.h"
#include "tests/gp/TempDir.h"

#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

std::string helperPath() {
    return std::string(TALISKA_INSTANCE_HELPER);
}

// Starts the helper; its standard output is read line by line.
class Helper {
public:
    Helper(const std::string& name, const std::vector<std::string>& args) {
        int out[2];
        if (::pipe(out) != 0) return;
        pid_ = ::fork();
        if (pid_ == 0) {
            ::dup2(out[1], 1);
            ::close(out[0]);
            std::vector<std::string> all{helperPath(), name};
            all.insert(all.end(), args.begin(), args.end());
            std::vector<char*> argv;
            for (auto& a : all)
                argv.push_back(a.data());
            argv.push_back(nullptr);
            ::execv(argv[0], argv.data());
            ::_exit(127);
        }
        ::close(out[1]);
        out_ = ::fdopen(out[0], "r");
    }
    ~Helper() {
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
        if (out_) std::fclose(out_);
    }
    std::string readLine() {
        char buf[512];
        if (!out_ || !std::fgets(buf, sizeof buf, out_)) return "<eof>";
        std::string line(buf);
        if (!line.empty() && line.back() == '\n') line.pop_back();
        return line;
    }
    int wait() {
        int status = 0;
        ::waitpid(pid_, &status, 0);
        pid_ = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    void crash() {
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
        pid_ = -1;
    }

private:
    pid_t pid_ = -1;
    FILE* out_ = nullptr;
};

std::string uniqueName(const char* what) {
    return std::string("TaliskaTest-") + what + "-" + std::to_string(::getpid());
}

} // namespace

TEST(SingleInstance, SecondInstanceHandsOverItsArgumentAndEnds) {
    TempDir dir;
    const auto existing = dir.write("firmware.bin", "x");
    const std::string name = uniqueName("handover");
    Helper first(name, {});
    ASSERT_EQ(first.readLine(), "first");

    Helper second(name, {"hello world"});
    EXPECT_EQ(second.readLine(), "second");
    EXPECT_EQ(second.wait(), 0);
    EXPECT_EQ(first.readLine(), "10006 hello world");
    EXPECT_EQ(first.readLine(), "raise");

    Helper third(name, {existing.string()});
    EXPECT_EQ(third.readLine(), "second");
    EXPECT_EQ(first.readLine(), "10003 " + existing.string());
    EXPECT_EQ(first.readLine(), "raise");

    Helper fourth(name, {});
    EXPECT_EQ(fourth.readLine(), "second");
    EXPECT_EQ(first.readLine(), "raise");
}

TEST(SingleInstance, StaleSocketOfACrashedInstanceIsReplaced) {
    const std::string name = uniqueName("stale");
    {
        Helper crashed(name, {});
        ASSERT_EQ(crashed.readLine(), "first");
        crashed.crash(); // its socket file stays behind
    }
    ASSERT_TRUE(std::filesystem::exists(Platform::instanceSocketPath(name)));
    Helper next(name, {});
    EXPECT_EQ(next.readLine(), "first");
}

namespace {
// A server in this process, with what it received.
struct Inbox {
    std::mutex lock;
    std::condition_variable changed;
    std::vector<Platform::InstanceRequest> got;
    bool waitFor(size_t n) {
        std::unique_lock guard(lock);
        return changed.wait_for(guard, std::chrono::seconds(5), [&] { return got.size() >= n; });
    }
};

int rawConnect(const std::string& path) {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::strncpy(addr.sun_path, path.c_str(), sizeof addr.sun_path - 1);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}
} // namespace

TEST(InstanceServer, MalformedOversizedAndForeignRequestsAreIgnored) {
    TempDir dir;
    ::chmod(dir.path().c_str(), 0755);
    const std::string path = (dir.path() / "i.socket").string();
    Inbox inbox;
    auto server = Platform::InstanceServer::listen(path, [&](const Platform::InstanceRequest& r) {
        std::lock_guard guard(inbox.lock);
        inbox.got.push_back(r);
        inbox.changed.notify_all();
    });
    ASSERT_TRUE(server);
    EXPECT_FALSE(Platform::InstanceServer::listen(path, [](const auto&) {}))
        << "a live marker is not replaced";

    const std::vector<std::string> bad = {
        std::string("JUNKJUNKJUNK", 12),
        std::string("TLSK\x16\x27\0\0\xff\xff\xff\x7f", 12), // kind 10006, 2 GB payload
        std::string("TLSK\x05\0\0\0\0\0\0\0", 12),           // unknown kind
        std::string("TLSK\x16\x27\0\0\x10\0\0\0abc", 15),    // payload shorter than announced
    };
    for (const auto& bytes : bad) {
        const int fd = rawConnect(path);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::send(fd, bytes.data(), bytes.size(), 0), ssize_t(bytes.size()));
        ::shutdown(fd, SHUT_WR);
        char c;
        EXPECT_LE(::recv(fd, &c, 1, 0), 0) << "no acknowledgement";
        ::close(fd);
    }

    if (::geteuid() == 0) {
        // A peer of another user id is not heard, even where the socket lets it connect.
        ::chmod(path.c_str(), 0777);
        const pid_t child = ::fork();
        if (child == 0) {
            if (::setuid(65534) != 0) ::_exit(2);
            Platform::InstanceRequest r{Platform::InstanceRequest::kOpenText, "from nobody"};
            ::_exit(Platform::contactRunningInstance(path, r) == Platform::InstanceContact::Delivered ? 1
                                                                                                      : 0);
        }
        int status = 0;
        ::waitpid(child, &status, 0);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }

    Platform::InstanceRequest good{Platform::InstanceRequest::kOpenText, "still serving"};
    EXPECT_EQ(Platform::contactRunningInstance(path, good), Platform::InstanceContact::Delivered);
    ASSERT_TRUE(inbox.waitFor(1));
    EXPECT_EQ(inbox.got.size(), 1u);
    EXPECT_EQ(inbox.got[0].payload, "still serving");

    server.reset();
    EXPECT_FALSE(std::filesystem::exists(path));
    EXPECT_EQ(Platform::contactRunningInstance(path, good), Platform::InstanceContact::NoInstance);
}

TEST(InstanceServer, RuntimeFolderMustBePrivate) {
    TempDir dir;
    ::chmod(dir.path().c_str(), 0755);
    const char* saved = std::getenv("XDG_RUNTIME_DIR");
    const std::string savedValue = saved ? saved : "";
    setenv("XDG_RUNTIME_DIR", dir.path().c_str(), 1);
    const std::string open = Platform::runtimeDirectory();
    ::chmod(dir.path().c_str(), 0700);
    const std::string closed = Platform::runtimeDirectory();
    if (saved)
        setenv("XDG_RUNTIME_DIR", savedValue.c_str(), 1);
    else
        unsetenv("XDG_RUNTIME_DIR");
    EXPECT_NE(open, dir.path().string()) << "a folder others can enter is not used";
    EXPECT_EQ(closed, dir.path().string());
    EXPECT_EQ(Platform::instanceSocketPath("a/../b c").substr(Platform::runtimeDirectory().size()),
              "/a_.._b_c.socket");
}
