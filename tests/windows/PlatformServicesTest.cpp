// The Windows forms of the services the Linux tests check with fork, sockets and modes: the unit lock, the
// single instance's marker, the shutdown block, the system log and the program's folder.
#include "platform/ErrnoText.h"
#include "platform/ExecutablePath.h"
#include "platform/FileLock.h"
#include "platform/InstanceSocket.h"
#include "platform/SleepInhibitor.h"
#include "platform/SystemLog.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <aclapi.h>
#include <sddl.h>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using Platform::FileLock;
using namespace std::chrono_literals;

namespace {

// A fresh folder under the user's temporary folder, removed with everything in it.
class TempFolder {
public:
    // Each name joins the process id with a counter that rises for every folder made in this
    // process, so folders of one run never share a path: the second folder of process 4120 is
    // taliska-test-4120-2. create_directories also makes any missing parent.
    TempFolder() {
        static int count = 0;
        path_ = fs::temp_directory_path() /
                ("taliska-test-" + std::to_string(GetCurrentProcessId()) + "-" + std::to_string(++count));
        fs::create_directories(path_);
    }
    // The error_code form keeps a failed removal, such as a file still held open, from throwing
    // out of the destructor; whatever cannot be removed is left behind without a report.
    ~TempFolder() {
        std::error_code ec;
        fs::remove_all(path_, ec);
    }
    const fs::path& path() const { return path_; }

private:
    fs::path path_;
};

// The output is sized at one wide unit per input byte, which is always enough because UTF-8 never
// takes fewer bytes than UTF-16 takes units. It is then cut to the count converted, so a failed or
// empty conversion returns 0 and leaves an empty string.
std::wstring widen(const std::string& utf8) {
    std::wstring out(utf8.size(), L'\0');
    out.resize(
        size_t(MultiByteToWideChar(CP_UTF8, 0, utf8.data(), int(utf8.size()), out.data(), int(out.size()))));
    return out;
}

// Binary mode keeps the bytes as written, so a CR LF would stay visible to the comparisons. A
// missing file gives an empty string rather than an error.
std::string readFile(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// A link made the way a user without privileges can (developer mode); Wine may make none.
bool makeLink(const fs::path& link, const fs::path& target, bool folder) {
    const DWORD flags = (folder ? SYMBOLIC_LINK_FLAG_DIRECTORY : 0) | 0x2; // ALLOW_UNPRIVILEGED_CREATE
    // When the call fails, for instance without developer mode, the caller skips the case instead
    // of failing it.
    if (!CreateSymbolicLinkW(link.c_str(), target.c_str(), flags)) return false;
    const DWORD attributes = GetFileAttributesW(link.c_str()); // Wine's stub says yes and makes nothing
    // Only a reparse point counts as a link made; a plain file or folder left behind by the call
    // counts as none.
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT);
}

// A folder whose list lets everybody write in it, where the file system keeps such lists.
bool makeOpenFolder(const fs::path& folder) {
    PSECURITY_DESCRIPTOR sd = nullptr;
    // The text becomes a descriptor allocated by the system, which LocalFree releases once the
    // folder has been created with it.
    if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(L"D:P(A;OICI;FA;;;WD)", SDDL_REVISION_1, &sd,
                                                              nullptr))
        return false;
    SECURITY_ATTRIBUTES sa{sizeof sa, sd, FALSE};
    // This also fails when the folder already exists; the check below is then skipped and the case
    // counts as not made.
    const bool made = CreateDirectoryW(folder.c_str(), &sa);
    LocalFree(sd);
    // Read back: a file system without lists gives one of its own.
    PSECURITY_DESCRIPTOR got = nullptr;
    PACL dacl = nullptr;
    bool open = false;
    // Only a successful read that returns a list is inspected; a missing list is not reported as
    // open.
    if (made &&
        GetNamedSecurityInfoW(folder.c_str(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr,
                              &dacl, nullptr, &got) == ERROR_SUCCESS &&
        dacl) {
        // Open means at least one allow entry for the world SID with FILE_ADD_FILE in its mask. A
        // file system that replaces the list with its own, without such an entry, gives false.
        for (DWORD i = 0; i < dacl->AceCount; ++i) {
            ACCESS_ALLOWED_ACE* ace = nullptr;
            // The world SID is rebuilt on each pass, with size starting afresh, because
            // CreateWellKnownSid writes back the length it used.
            BYTE everyone[SECURITY_MAX_SID_SIZE];
            DWORD size = sizeof everyone;
            if (GetAce(dacl, i, reinterpret_cast<void**>(&ace)) &&
                ace->Header.AceType == ACCESS_ALLOWED_ACE_TYPE &&
                CreateWellKnownSid(WinWorldSid, nullptr, everyone, &size) &&
                EqualSid(&ace->SidStart, everyone) && (ace->Mask & FILE_ADD_FILE))
                open = true;
        }
    }
    LocalFree(got);
    return open;
}

} // namespace

// The locks folder is not made beforehand, so a first take that succeeds shows that take creates
// it.
TEST(WindowsFileLock, OneHolderAtATimeNamedInTheFileAndFreeOnceItGoes) {
    TempFolder dir;
    const fs::path file = dir.path() / "locks" / "port-1-1";
    FileLock::Result result{};
    std::string why;
    auto first = FileLock::take(file, 0ms, &result, &why);
    ASSERT_TRUE(first) << why;
    EXPECT_EQ(result, FileLock::Result::Taken);
    // Readable by anybody who looks while it is held: the lock does not cover the holder's id.
    EXPECT_EQ(readFile(file), std::to_string(GetCurrentProcessId()) + "\n");

    // The refused take is timed to show that Busy comes only after the 30 ms wait has passed, not
    // at once.
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(FileLock::take(file, 30ms, &result, &why)) << "a second open file of this process";
    EXPECT_EQ(result, FileLock::Result::Busy);
    EXPECT_GE(std::chrono::steady_clock::now() - start, 30ms) << "waited as long as asked";
    EXPECT_NE(why.find("port-1-1"), std::string::npos) << why;

    // Dropping the holder must free the lock at once: the next take succeeds with a zero wait.
    first.reset();
    auto again = FileLock::take(file, 0ms, &result, &why);
    EXPECT_TRUE(again) << why;
    EXPECT_EQ(result, FileLock::Result::Taken);

    // Among candidates, one that cannot be used gives way; the held lock is busy, not gone round.
    const fs::path notAFolder = dir.path() / "plain";
    // A plain file named as a candidate folder cannot hold locks, so takeFirst moves on to the
    // locks folder, where the still-held again makes the result Busy.
    std::ofstream(notAFolder) << "x";
    EXPECT_FALSE(FileLock::takeFirst({notAFolder, dir.path() / "locks"}, "port-1-1", &result, &why));
    EXPECT_EQ(result, FileLock::Result::Busy) << why;
}

namespace {
// One wrong thing placed where the lock belongs. what names the case in messages and in the skip
// list, file is the lock's name inside the folder, and prepare builds the folder, or what stands
// in its place, beside a victim file it may point at.
struct PlacedCase {
    const char* what;
    const char* file;
    // False when the case cannot be made here (Wine makes no links and keeps no access lists).
    bool (*prepare)(const fs::path& folder, const fs::path& victim);
};

// Each case refused, and the file elsewhere left as it was; the names of those that could not be made.
std::vector<std::string> expectRefused(const std::vector<PlacedCase>& cases) {
    std::vector<std::string> skipped;
    for (const PlacedCase& c : cases) {
        // Each case gets a fresh folder and a victim outside locks, so a lock that followed a link
        // or wrote through a wrong path would show up as changed victim content.
        TempFolder dir;
        const fs::path victim = dir.path() / "elsewhere" / "precious";
        fs::create_directories(victim.parent_path());
        std::ofstream(victim) << "keep me";
        const fs::path folder = dir.path() / "locks";
        // A case that cannot be made is recorded and not checked; the caller decides whether that
        // means skip or fail.
        if (!c.prepare(folder, victim)) {
            skipped.push_back(c.what);
            continue;
        }
        FileLock::Result result{};
        std::string why;
        // The refusal must be Unavailable, not Busy: nothing holds the lock, the place itself is
        // wrong.
        EXPECT_FALSE(FileLock::take(folder / c.file, 0ms, &result, &why)) << c.what;
        EXPECT_EQ(result, FileLock::Result::Unavailable) << c.what;
        EXPECT_FALSE(why.empty()) << c.what;
        EXPECT_EQ(readFile(victim), "keep me") << c.what;
    }
    return skipped;
}
} // namespace

TEST(WindowsFileLock, SomethingElseWhereTheFolderOrFileShouldBeIsRefused) {
    // None of these cases needs links or access lists, so each must be makeable anywhere and the
    // skip list must come back empty. NUL is a reserved device name inside any folder on Windows.
    const auto skipped = expectRefused({
        {"the folder is a file", "unit.lock",
         [](const fs::path& folder, const fs::path&) { return bool(std::ofstream(folder) << "x"); }},
        {"the lock file is a folder", "unit.lock",
         [](const fs::path& folder, const fs::path&) {
             // create_directories returns true here because it makes both locks and unit.lock.
             return fs::create_directories(folder / "unit.lock");
         }},
        {"the lock file is a device", "NUL",
         [](const fs::path& folder, const fs::path&) { return fs::create_directory(folder); }},
    });
    EXPECT_TRUE(skipped.empty());
}

TEST(WindowsFileLock, ALinkOrAFolderOthersMayWriteIsRefused) {
    // The cases that could be made are checked inside expectRefused before any skip, so their
    // failures still count; only the unmakeable ones are named in the skip.
    const auto skipped = expectRefused({
        {"others may write the folder", "unit.lock",
         [](const fs::path& folder, const fs::path&) { return makeOpenFolder(folder); }},
        {"the folder is a link", "unit.lock",
         [](const fs::path& folder, const fs::path& victim) {
             // The locks folder becomes a directory link to the victim's folder, so a lock that
             // followed it would land beside precious.
             return makeLink(folder, victim.parent_path(), true);
         }},
        {"the lock file is a link to another file", "unit.lock",
         [](const fs::path& folder, const fs::path& victim) {
             // unit.lock becomes a file link to precious; opening the lock through it would
             // overwrite keep me.
             return fs::create_directory(folder) && makeLink(folder / "unit.lock", victim, false);
         }},
    });
    if (!skipped.empty()) {
        std::string list;
        for (const auto& s : skipped)
            list += "; " + s;
        GTEST_SKIP() << "cannot be made on this system (Wine makes no links and keeps no access lists)"
                     << list;
    }
}

TEST(WindowsFileLock, UnitLocksLiveInTheUsersLocalApplicationData) {
    const auto folders = FileLock::unitLockFolders();
    ASSERT_EQ(folders.size(), 1u);
    EXPECT_TRUE(folders[0].is_absolute()) << folders[0];
    EXPECT_EQ(folders[0].filename(), "units");
    EXPECT_EQ(folders[0].parent_path().filename(), "Taliska Updater");
}

namespace {
// A server in this process, with what it received.
struct Inbox {
    std::mutex lock;
    std::condition_variable changed;
    std::vector<Platform::InstanceRequest> got;
    // Runs on the server's thread; notify_all wakes waitFor, which checks the count again under
    // the lock.
    void add(const Platform::InstanceRequest& r) {
        std::lock_guard guard(lock);
        got.push_back(r);
        changed.notify_all();
    }
    // Returns false if fewer than n requests came within five seconds; the predicate also covers
    // requests that arrived before the wait began.
    bool waitFor(size_t n) {
        std::unique_lock guard(lock);
        return changed.wait_for(guard, std::chrono::seconds(5), [&] { return got.size() >= n; });
    }
};

// What a client that does not keep to the rules sends: the server answers TRUE only for what it takes.
LRESULT sendRaw(const std::string& title, ULONG_PTR kind, const void* data, DWORD size) {
    // The server is looked up as a message-only window whose title is the path. -1 means no window
    // or no answer within five seconds, kept apart from the server's own TRUE or FALSE.
    const HWND window = FindWindowExW(HWND_MESSAGE, nullptr, nullptr, widen(title).c_str());
    if (!window) return -1;
    // kind goes in dwData, and size is sent as given even with null data, which lets a test claim
    // a length with no bytes behind it.
    COPYDATASTRUCT copy{kind, size, const_cast<void*>(data)};
    DWORD_PTR answer = 0;
    if (!SendMessageTimeoutW(window, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&copy), SMTO_ABORTIFHUNG, 5000,
                             &answer))
        return -1;
    return LRESULT(answer);
}
} // namespace

TEST(WindowsInstanceServer, RequestsArriveOnTheServersThreadAndMisfitsAreIgnored) {
    using Platform::InstanceContact;
    using Platform::InstanceRequest;
    const std::string path =
        Platform::instanceSocketPath("TaliskaTest-instance-" + std::to_string(GetCurrentProcessId()));
    ASSERT_FALSE(path.empty());
    // With no server yet, contacting the path must report NoInstance, not Failed.
    EXPECT_EQ(Platform::contactRunningInstance(path, {}), InstanceContact::NoInstance);

    Inbox inbox;
    DWORD handlerThread = 0;
    auto server = Platform::InstanceServer::listen(path, [&](const InstanceRequest& r) {
        handlerThread = GetCurrentThreadId();
        inbox.add(r);
    });
    ASSERT_TRUE(server);
    EXPECT_EQ(server->path(), path);
    EXPECT_FALSE(Platform::InstanceServer::listen(path, [](const auto&) {})) << "a live marker is not taken";

    // Refused by the server itself: a payload over the bound, an unknown kind, a length without data.
    const std::string tooLong(Platform::InstanceServer::kMaxPayload + 1, 'x');
    EXPECT_EQ(sendRaw(path, InstanceRequest::kOpenText, tooLong.data(), DWORD(tooLong.size())), FALSE);
    EXPECT_EQ(sendRaw(path, 5, "abc", 3), FALSE);
    EXPECT_EQ(sendRaw(path, InstanceRequest::kOpenText, nullptr, 3), FALSE);
    // Through the normal client an oversized payload is Failed, not NoInstance: a server is there
    // but refuses it.
    EXPECT_EQ(Platform::contactRunningInstance(path, {InstanceRequest::kOpenText, tooLong}),
              InstanceContact::Failed);

    // The literal is split so that the \x9f escape does not swallow the e that follows.
    const std::string text = "Gr\xc3\xbc\xc3\x9f"
                             "e\0und mehr";
    // longest is exactly kMaxPayload, one byte under tooLong, so the bound itself is accepted; the
    // empty payloads show that zero length is accepted too.
    const std::string longest(Platform::InstanceServer::kMaxPayload, 'y');
    const InstanceRequest sent[] = {
        {InstanceRequest::kOpenText, std::string(text.data(), 16)},
        {InstanceRequest::kOpenPath, "C:\\Firmware\\unit.bin"},
        {InstanceRequest::kOpenText, longest},
        {InstanceRequest::kOpenText, ""},
        {InstanceRequest::kRaise, ""},
    };
    for (const auto& r : sent)
        EXPECT_EQ(Platform::contactRunningInstance(path, r), InstanceContact::Delivered) << r.kind;
    // Delivered does not mean the handler has already run, so the count is awaited first. Exactly
    // five arrivals, in order, also show that none of the refused sends reached the handler.
    ASSERT_TRUE(inbox.waitFor(std::size(sent)));
    ASSERT_EQ(inbox.got.size(), std::size(sent)) << "only what was taken arrived";
    for (size_t i = 0; i < std::size(sent); ++i) {
        EXPECT_EQ(inbox.got[i].kind, sent[i].kind) << i;
        EXPECT_EQ(inbox.got[i].payload, sent[i].payload) << i;
    }
    EXPECT_NE(handlerThread, GetCurrentThreadId()) << "the handler runs on the server's thread";

    server.reset();
    // Resetting the server must free the name at once, both for clients and for a new listen.
    EXPECT_EQ(Platform::contactRunningInstance(path, {}), InstanceContact::NoInstance);
    EXPECT_TRUE(Platform::InstanceServer::listen(path, [](const auto&) {})) << "the name is free again";
}

// Whether this system makes top-level windows at all: Wine without a display has no driver for them.
bool topLevelWindowsWork() {
    // A zero-size hidden STATIC window is enough to learn whether creation works, and it is
    // destroyed at once.
    const HWND probe = CreateWindowExW(0, L"STATIC", L"", WS_OVERLAPPED, 0, 0, 0, 0, nullptr, nullptr,
                                       GetModuleHandleW(nullptr), nullptr);
    if (probe) DestroyWindow(probe);
    return probe != nullptr;
}

TEST(WindowsSleepInhibitor, RefusesTheEndOfTheSessionWhileHeld) {
    // Without windows the inhibitor must refuse, with an error that mentions window, instead of
    // handing back a lock that blocks nothing.
    if (!topLevelWindowsWork()) {
        std::string error;
        EXPECT_FALSE(Platform::SleepInhibitor::take("TaliskaTest", "A test is writing.", &error));
        EXPECT_NE(error.find("window"), std::string::npos) << error;
        GTEST_SKIP() << "no top-level windows here (Wine without a display): only the refusal is checked";
    }
    // The process id in the name keeps test runs that happen at the same time from finding each
    // other's window by title.
    const std::string who = "TaliskaTest-inhibitor-" + std::to_string(GetCurrentProcessId());
    const std::wstring title = widen(who);
    std::string error;
    auto lock = Platform::SleepInhibitor::take(who, "A test is writing.", &error);
    ASSERT_TRUE(lock) << error;
    const HWND window = FindWindowW(nullptr, title.c_str());
    ASSERT_TRUE(window) << "a top-level window, as only those are asked";
    EXPECT_FALSE(IsWindowVisible(window));
    // answer starts at TRUE, so the check below passes only if the window really answers FALSE.
    DWORD_PTR answer = TRUE;
    ASSERT_TRUE(SendMessageTimeoutW(window, WM_QUERYENDSESSION, 0, 0, SMTO_ABORTIFHUNG, 5000, &answer));
    EXPECT_EQ(answer, DWORD_PTR(FALSE));
    // WM_CLOSE must not destroy the window; only releasing the lock does, as checked after
    // lock.reset.
    SendMessageTimeoutW(window, WM_CLOSE, 0, 0, SMTO_ABORTIFHUNG, 5000, &answer);
    EXPECT_TRUE(IsWindow(window)) << "nobody but the owner ends it";

    // Another lock at the same time (two units written at once) is a window of its own.
    auto second = Platform::SleepInhibitor::take(who + "-2", "A test is writing.", &error);
    EXPECT_TRUE(second) << error;

    // Dropping the first lock destroys only its own window; second keeps its window until the test
    // ends.
    lock.reset();
    EXPECT_FALSE(IsWindow(window));
    EXPECT_FALSE(FindWindowW(nullptr, title.c_str()));
}

TEST(WindowsSystemLog, ALineGoesToTheDebugOutputUnderTheProgramsName) {
    // Read the way a debug viewer reads it: a shared buffer, its owner's id first, and two events.
    const HANDLE ready = CreateEventW(nullptr, FALSE, FALSE, L"DBWIN_BUFFER_READY");
    const HANDLE data = CreateEventW(nullptr, FALSE, FALSE, L"DBWIN_DATA_READY");
    const HANDLE buffer =
        CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, 4096, L"DBWIN_BUFFER");
    // If the buffer already existed, another viewer owns it and this test would not be the only
    // reader, so it skips.
    const bool another = GetLastError() == ERROR_ALREADY_EXISTS;
    const auto* view =
        buffer ? static_cast<const char*>(MapViewOfFile(buffer, FILE_MAP_READ, 0, 0, 4096)) : nullptr;
    if (!ready || !data || !view || another || IsDebuggerPresent())
        GTEST_SKIP() << "another reader of the debug output is there";
    // Setting ready tells writers that the buffer is free for the next message.
    SetEvent(ready);
    Platform::writeSystemLog("written \xc3\xa0 la ligne");
    std::string got;
    // Up to ten waits of half a second. A message from another process is passed over by setting
    // ready again; only one whose first four bytes carry this process's id is taken.
    for (int i = 0; i < 10 && got.empty(); ++i) {
        if (WaitForSingleObject(data, 500) != WAIT_OBJECT_0) continue;
        if (*reinterpret_cast<const DWORD*>(view) == GetCurrentProcessId())
            got = view + sizeof(DWORD);
        else
            SetEvent(ready);
    }
    // The system log adds the program's name in front and ends the line with a newline.
    EXPECT_EQ(got, "taliska-updater: written \xc3\xa0 la ligne\n");
    UnmapViewOfFile(view);
    CloseHandle(buffer);
    CloseHandle(data);
    CloseHandle(ready);
}

TEST(WindowsPlatformText, ErrorNumbersInEnglishAndTheProgramsFolder) {
    // The texts are in English whatever the system speaks, and an unknown number falls back to
    // error followed by the number.
    EXPECT_EQ(Platform::errnoText(ENOENT), "No such file or directory");
    EXPECT_EQ(Platform::errnoText(EACCES), "Permission denied");
    EXPECT_EQ(Platform::errnoText(99999), "error 99999");

    const std::string dir = Platform::executableDirectory();
    ASSERT_FALSE(dir.empty());
    EXPECT_TRUE(fs::is_directory(fs::path(widen(dir)))) << dir;
    // No trailing backslash: the path names the folder that holds the program, not the executable.
    EXPECT_NE(dir.back(), '\\') << "a folder, not the program";
}
