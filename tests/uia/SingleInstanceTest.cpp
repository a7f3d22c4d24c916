#include "uia/SingleInstance.h"
#include "platform/InstanceSocket.h"
#include "tests/gp/TempDir.h"

#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <optional>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

std::string helperPath() {
    return std::string(TALISKA_INSTANCE_HELPER);
}

// What a helper's environment changes: variables (a null value unsets one) and its working folder.
struct Setting {
    std::vector<std::pair<std::string, const char*>> env;
    std::string folder;
};

// Starts the helper; its standard output is read line by line.
class Helper {
public:
    Helper(const std::string& name, const std::vector<std::string>& args, const Setting& setting = {}) {
        int out[2];
        if (::pipe(out) != 0) return;
        pid_ = ::fork();
        if (pid_ == 0) {
            ::dup2(out[1], 1);
            ::close(out[0]);
            for (const auto& [variable, value] : setting.env)
                value ? ::setenv(variable.c_str(), value, 1) : ::unsetenv(variable.c_str());
            if (!setting.folder.empty() && ::chdir(setting.folder.c_str()) != 0) ::_exit(126);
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
        out_ = out[0];
    }
    ~Helper() {
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
        if (out_ >= 0) ::close(out_);
    }
    // The next line; "<silent>" when none comes within five seconds (a failure's limit: a helper that
    // prints nothing more must not hold the test).
    std::string readLine() {
        std::string line;
        for (char c;;) {
            pollfd p{out_, POLLIN, 0};
            if (out_ < 0 || ::poll(&p, 1, 5000) <= 0) return "<silent>";
            if (::read(out_, &c, 1) != 1) return "<eof>";
            if (c == '\n') return line;
            line += c;
        }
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
    int out_ = -1;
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

// Every argument arrives, in order and before the one request for the front; a file given relative to the
// second start's folder arrives by its absolute path, as the first instance works in another folder.
TEST(SingleInstance, EveryArgumentArrivesAndAFileByItsAbsolutePath) {
    TempDir runtime, work;
    work.write("firmware.bin", "x");
    const std::string name = uniqueName("arguments");
    const Setting here{{{"XDG_RUNTIME_DIR", runtime.path().c_str()}, {"DISPLAY", ":5"}}, {}};
    Helper first(name, {}, here);
    ASSERT_EQ(first.readLine(), "first");

    Setting elsewhere = here;
    elsewhere.folder = work.path().string();
    Helper second(name, {"--serial", "", "firmware.bin", "--cli"}, elsewhere);
    EXPECT_EQ(second.readLine(), "second");
    EXPECT_EQ(second.wait(), 0);
    EXPECT_EQ(first.readLine(), "10006 --serial");
    EXPECT_EQ(first.readLine(), "10006 ");
    EXPECT_EQ(first.readLine(), "10003 " + (work.path() / "firmware.bin").string());
    EXPECT_EQ(first.readLine(), "10006 --cli");
    EXPECT_EQ(first.readLine(), "raise");
}

// One instance per user and display: another X server or Wayland display (another login session's, say)
// gets a window of its own; one display however written, or the X display a Wayland desktop gives its X
// programs, meets the running instance.
TEST(SingleInstance, OneInstancePerDisplay) {
    TempDir runtime;
    const std::string name = uniqueName("displays"), waylandPath = (runtime.path() / "wayland-1").string();
    auto on = [&](const char* display, const char* wayland = nullptr, const char* driver = nullptr) {
        return Setting{{{"XDG_RUNTIME_DIR", runtime.path().c_str()},
                        {"DISPLAY", display},
                        {"WAYLAND_DISPLAY", wayland},
                        {"SDL_VIDEODRIVER", driver}},
                       {}};
    };
    Helper x98(name, {}, on(":98"));
    ASSERT_EQ(x98.readLine(), "first");
    Helper x99(name, {}, on(":99"));
    EXPECT_EQ(x99.readLine(), "first") << "another X server, another window";
    Helper wayland(name, {}, on(nullptr, "wayland-1"));
    EXPECT_EQ(wayland.readLine(), "first");

    struct Case {
        Setting setting;
        Helper* running;
    };
    const Case cases[] = {
        {on(":99.0"), &x99},
        {on("unix:98"), &x98},
        {on(":98", "wayland-1"), &x98},                // the X display comes first
        {on(":98", "wayland-1", "wayland"), &wayland}, // unless Wayland is asked for
        {on(nullptr, waylandPath.c_str()), &wayland},  // by its full path
    };
    for (const auto& c : cases) {
        Helper again(name, {}, c.setting);
        EXPECT_EQ(again.readLine(), "second") << "case " << &c - cases;
        EXPECT_EQ(c.running->readLine(), "raise");
    }
}

// However deep the runtime folder (up to where a socket's path can still end in it), the marker holds: a
// name that leaves no room is replaced by a short digest of itself.
TEST(SingleInstance, ADeepRuntimeFolderStillHoldsTheMarker) {
    TempDir top;
    auto deep = top.path();
    while (deep.string().size() < 64) // 64 to 70 characters: room for 33 more
        deep /= "deeper";
    std::filesystem::create_directories(deep);
    std::filesystem::permissions(deep, std::filesystem::perms::owner_all);
    const std::string name = uniqueName("a-rather-long-instance-name-3C6A9E52-81B7-4D0F-A2C4-6F19E80B7D35");
    const Setting here{{{"XDG_RUNTIME_DIR", deep.c_str()}, {"DISPLAY", ":12345.0"}}, {}};
    Helper first(name, {}, here);
    ASSERT_EQ(first.readLine(), "first");
    Helper second(name, {}, here);
    EXPECT_EQ(second.readLine(), "second");
    EXPECT_EQ(first.readLine(), "raise");
}

TEST(SingleInstance, TheDisplayAsTheUserReadsIt) {
    const char* variables[] = {"DISPLAY", "WAYLAND_DISPLAY", "SDL_VIDEODRIVER"};
    std::vector<std::optional<std::string>> saved;
    for (const char* v : variables)
        saved.push_back(std::getenv(v) ? std::optional<std::string>(std::getenv(v)) : std::nullopt);
    auto set = [&](std::array<const char*, 3> values) {
        for (size_t i = 0; i < values.size(); ++i)
            values[i] ? ::setenv(variables[i], values[i], 1) : ::unsetenv(variables[i]);
    };
    struct Case {
        std::array<const char*, 3> environment; // DISPLAY, WAYLAND_DISPLAY, SDL_VIDEODRIVER
        const char* shown;
    };
    const Case cases[] = {
        {{":0", nullptr, nullptr}, ":0 (X11)"},
        {{":0", "wayland-0", nullptr}, ":0 (X11)"},
        {{":0", "wayland-0", "wayland,x11"}, "wayland-0 (Wayland)"},
        {{nullptr, nullptr, "Wayland"}, "wayland-0 (Wayland)"},
        {{nullptr, nullptr, "dummy"}, "dummy"},
        {{nullptr, nullptr, nullptr}, ""},
    };
    for (const auto& c : cases) {
        set(c.environment);
        EXPECT_EQ(UIA::instanceDisplay(), c.shown);
    }
    // A display name of any length leaves a marker path a socket can have, and a distinct one.
    set({(std::string(300, 'h') + ":0").c_str(), nullptr, nullptr});
    const std::string longKey = UIA::instanceDisplayKey();
    EXPECT_LE(longKey.size(), 40u);
    EXPECT_FALSE(UIA::instanceMarkerPath("TaliskaTest").empty());
    set({(std::string(300, 'h') + ":1").c_str(), nullptr, nullptr});
    EXPECT_NE(UIA::instanceDisplayKey(), longKey);
    for (size_t i = 0; i < saved.size(); ++i)
        saved[i] ? ::setenv(variables[i], saved[i]->c_str(), 1) : ::unsetenv(variables[i]);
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
