// The finished Windows program, driven as a user would: started with CreateProcessW against a simulated
// unit, its window found among the desktop's, keys typed with SendInput, its pixels read back through GDI
// and compared with the screens recorded on Linux, and its output read from pipes.
#include "tests/app/CliScenarioCases.h"
#include "tests/ui/GoldenPicture.h"
#include "uia/Picture.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <chrono>
#include <cwctype>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <regex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

using Clock = std::chrono::steady_clock;

// Where the recorded screens put things (logical pixels of the 628 x 336 window at scale 1).
const UIA::Rect kWheel = UIA::Rect::ofSize(40, 207, 29, 29);
// Under the message: the phase and the bar while the update runs, what went wrong and the log's name (a
// time) after a failure.
const UIA::Rect kStatusRow = UIA::Rect::ofSize(28, 280, 572, 38);
const UIA::Rect kFailureLine = UIA::Rect::ofSize(28, 280, 340, 38);

const wchar_t kTitle[] = L"Taliska+ Updater";
const wchar_t kQuestionTitle[] = L"TALISKA+ UPDATER";

std::wstring widen(const std::string& utf8) {
    std::wstring out(utf8.size(), L'\0');
    out.resize(
        size_t(MultiByteToWideChar(CP_UTF8, 0, utf8.data(), int(utf8.size()), out.data(), int(out.size()))));
    return out;
}

// The build hands over the program's path as the build machine sees it; Wine shows that machine's root as
// drive Z.
std::wstring programPath() {
    std::wstring path = widen(TALISKA_PROGRAM);
    if (path.starts_with(L"/")) path = L"Z:" + path;
    std::replace(path.begin(), path.end(), L'/', L'\\');
    return path;
}

// Pumps this thread's messages while it waits: a window of the test's own answers the activation messages
// the program sends it, so that neither waits for the other.
bool waitFor(const std::function<bool()>& done, std::chrono::milliseconds limit) {
    const auto deadline = Clock::now() + limit;
    while (!done()) {
        if (Clock::now() > deadline) return false;
        MsgWaitForMultipleObjects(0, nullptr, FALSE, 20, QS_ALLINPUT);
        MSG message;
        while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&message);
            DispatchMessageW(&message);
        }
    }
    return true;
}

// Standard output and error read on threads of their own as they come, so that a full pipe never holds
// the program; Windows' text mode ends its lines with CR LF, taken here as LF.
class Child {
public:
    ~Child() {
        if (process_ && WaitForSingleObject(process_, 0) == WAIT_TIMEOUT) {
            TerminateProcess(process_, 255);
            WaitForSingleObject(process_, 10000);
        }
        for (auto& r : readers_)
            if (r.joinable()) r.join();
        if (process_) CloseHandle(process_);
        if (job_) CloseHandle(job_);
    }

    bool start(const std::wstring& commandLine, std::vector<wchar_t>& environment) {
        SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
        HANDLE outRead = nullptr, outWrite = nullptr, errRead = nullptr, errWrite = nullptr;
        if (!CreatePipe(&outRead, &outWrite, &inherit, 0) || !CreatePipe(&errRead, &errWrite, &inherit, 0))
            return false;
        // Only the child's ends go to the child; no standard input at all (NUL, which is no console).
        SetHandleInformation(outRead, HANDLE_FLAG_INHERIT, 0);
        SetHandleInformation(errRead, HANDLE_FLAG_INHERIT, 0);
        HANDLE nul = CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit,
                                 OPEN_EXISTING, 0, nullptr);
        STARTUPINFOW startup{};
        startup.cb = sizeof startup;
        startup.dwFlags = STARTF_USESTDHANDLES;
        startup.hStdInput = nul;
        startup.hStdOutput = outWrite;
        startup.hStdError = errWrite;
        PROCESS_INFORMATION info{};
        std::wstring line = commandLine;
        const bool made = CreateProcessW(nullptr, line.data(), nullptr, nullptr, TRUE,
                                         CREATE_NO_WINDOW | CREATE_UNICODE_ENVIRONMENT | CREATE_SUSPENDED,
                                         environment.data(), nullptr, &startup, &info);
        CloseHandle(outWrite);
        CloseHandle(errWrite);
        if (nul != INVALID_HANDLE_VALUE) CloseHandle(nul);
        if (made) {
            // In a job that ends with the test process, also when a time limit kills that.
            job_ = CreateJobObjectW(nullptr, nullptr);
            JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
            limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
            if (job_) {
                SetInformationJobObject(job_, JobObjectExtendedLimitInformation, &limits, sizeof limits);
                AssignProcessToJobObject(job_, info.hProcess);
            }
            ResumeThread(info.hThread);
            process_ = info.hProcess;
            id_ = info.dwProcessId;
            CloseHandle(info.hThread);
        }
        readers_.emplace_back([this, outRead] { drain(outRead, out_); });
        readers_.emplace_back([this, errRead] { drain(errRead, err_); });
        return made;
    }

    DWORD id() const { return id_; }
    bool running() const { return process_ && WaitForSingleObject(process_, 0) == WAIT_TIMEOUT; }

    // The exit code once the process has ended within the limit, with all of its output read.
    std::optional<DWORD> waitExit(std::chrono::milliseconds limit) {
        if (!waitFor([&] { return !running(); }, limit)) return std::nullopt;
        DWORD code = 0;
        GetExitCodeProcess(process_, &code);
        for (auto& r : readers_)
            if (r.joinable()) r.join();
        return code;
    }

    std::string out() const { return text(out_); }
    std::string err() const { return text(err_); }

private:
    // Reads until the program has ended and the pipe is empty, not until the pipe's end: under Wine the
    // desktop's process, which a program's first window may start, keeps that program's standard error.
    void drain(HANDLE pipe, std::string& into) {
        char buffer[4096];
        bool ended = false;
        for (;;) {
            DWORD ready = 0;
            const bool open = PeekNamedPipe(pipe, nullptr, 0, nullptr, &ready, nullptr);
            if (!open || ready > 0) {
                // What is there, or what the last writer left before it closed.
                DWORD got = 0;
                if (!ReadFile(pipe, buffer, sizeof buffer, &got, nullptr) || got == 0) break;
                std::lock_guard guard(lock_);
                into.append(buffer, got);
                continue;
            }
            if (ended || !process_) break; // all it wrote before its end has been read
            ended = WaitForSingleObject(process_, 10) == WAIT_OBJECT_0;
        }
        CloseHandle(pipe);
    }
    std::string text(const std::string& from) const {
        std::lock_guard guard(lock_);
        std::string t = from;
        for (size_t at = 0; (at = t.find("\r\n", at)) != std::string::npos;)
            t.erase(at, 1);
        return t;
    }

    HANDLE process_ = nullptr, job_ = nullptr;
    DWORD id_ = 0;
    mutable std::mutex lock_;
    std::string out_, err_;
    std::vector<std::thread> readers_;
};

class Program : public ::testing::Test {
protected:
    void SetUp() override {
        // The program's history and its logs go to a folder of the test's own, through %LOCALAPPDATA%.
        localAppData =
            fs::temp_directory_path() / ("taliska-e2e-" + std::to_string(GetCurrentProcessId()) + "-" +
                                         ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(localAppData);
        ASSERT_TRUE(fs::create_directories(localAppData));
    }
    void TearDown() override {
        children.clear(); // ends whatever still runs
        if (ownWindow) DestroyWindow(ownWindow);
        std::error_code ec;
        fs::remove_all(localAppData, ec);
    }

    // Starts the program with the arguments; the time scale shortens the simulated unit's waits.
    Child& start(const std::vector<std::string>& args, const char* timeScale = "0.1") {
        std::wstring line = L"\"" + programPath() + L"\"";
        for (const auto& a : args)
            line += L" " + widen(a);
        // In English whatever the desktop speaks: the texts and the recorded screens are.
        auto environment = environmentBlock({{L"LOCALAPPDATA", localAppData.wstring()},
                                             {L"TALISKA_SIMULATION_TIME_SCALE", widen(timeScale)},
                                             {L"LC_ALL", L"C.UTF-8"},
                                             {L"LANGUAGE", L""}});
        children.push_back(std::make_unique<Child>());
        Child& child = *children.back();
        EXPECT_TRUE(child.start(line, environment)) << "CreateProcessW: error " << GetLastError();
        return child;
    }

    // Runs the program to its end: its exit code (-1 when it did not end within the limit).
    struct Run {
        long code;
        std::string out, err;
    };
    Run run(const std::vector<std::string>& args, const char* timeScale = "0.01") {
        Child& child = start(args, timeScale);
        const auto code = child.waitExit(60s);
        return {code ? long(*code) : -1, child.out(), child.err()};
    }

    // This process's environment with the given variables set (an empty value removes one): sorted by
    // name, as Windows keeps it.
    static std::vector<wchar_t> environmentBlock(const std::map<std::wstring, std::wstring>& set) {
        const auto upper = [](std::wstring s) {
            for (auto& c : s)
                c = wchar_t(std::towupper(c));
            return s;
        };
        std::map<std::wstring, std::wstring> entries; // by upper-case name: the whole "NAME=value"
        wchar_t* all = GetEnvironmentStringsW();
        for (const wchar_t* p = all; *p; p += wcslen(p) + 1) {
            const std::wstring entry = p;
            const size_t eq = entry.find(L'=', 1); // "=C:=C:\..." names start with '='
            entries[upper(entry.substr(0, eq))] = entry;
        }
        FreeEnvironmentStringsW(all);
        for (const auto& [name, value] : set)
            if (value.empty())
                entries.erase(upper(name));
            else
                entries[upper(name)] = name + L"=" + value;
        std::vector<wchar_t> block;
        for (const auto& [name, entry] : entries) {
            block.insert(block.end(), entry.begin(), entry.end());
            block.push_back(L'\0');
        }
        block.push_back(L'\0');
        return block;
    }

    // The process's visible top-level windows with that title.
    static std::vector<HWND> windowsOf(DWORD process, const std::wstring& title) {
        struct Search {
            DWORD process;
            const std::wstring& title;
            std::vector<HWND> found;
        } search{process, title, {}};
        EnumWindows(
            [](HWND w, LPARAM data) -> BOOL {
                auto& s = *reinterpret_cast<Search*>(data);
                DWORD owner = 0;
                GetWindowThreadProcessId(w, &owner);
                wchar_t text[128] = {};
                GetWindowTextW(w, text, 128);
                if (owner == s.process && IsWindowVisible(w) && s.title == text) s.found.push_back(w);
                return TRUE;
            },
            reinterpret_cast<LPARAM>(&search));
        return search.found;
    }

    static HWND waitForWindow(const Child& child, const std::wstring& title = kTitle) {
        HWND found = nullptr;
        waitFor(
            [&] {
                const auto w = windowsOf(child.id(), title);
                found = w.empty() ? nullptr : w.front();
                return found != nullptr;
            },
            20s);
        return found;
    }

    // The client area's pixels as the program last drew them.
    static std::unique_ptr<UIA::Picture> capture(HWND w) {
        auto picture = std::make_unique<UIA::Picture>();
        RECT client{};
        if (!GetClientRect(w, &client) || client.right <= 0 || client.bottom <= 0) return picture;
        const int width = client.right, height = client.bottom;
        HDC source = GetDC(w);
        HDC memory = CreateCompatibleDC(source);
        BITMAPINFO layout{};
        layout.bmiHeader.biSize = sizeof layout.bmiHeader;
        layout.bmiHeader.biWidth = width;
        layout.bmiHeader.biHeight = -height; // top-down
        layout.bmiHeader.biPlanes = 1;
        layout.bmiHeader.biBitCount = 32;
        layout.bmiHeader.biCompression = BI_RGB;
        void* bits = nullptr;
        HBITMAP bitmap = CreateDIBSection(memory, &layout, DIB_RGB_COLORS, &bits, nullptr, 0);
        if (bitmap) {
            const HGDIOBJ old = SelectObject(memory, bitmap);
            if (BitBlt(memory, 0, 0, width, height, source, 0, 0, SRCCOPY)) {
                GdiFlush();
                picture->setSize(width, height);
                const auto* p = static_cast<const uint32_t*>(bits);
                for (int y = 0; y < height; ++y)
                    for (int x = 0; x < width; ++x)
                        picture->row(y)[x] = 0xFF000000u | (p[size_t(y) * width + x] & 0xFFFFFF);
            }
            SelectObject(memory, old);
            DeleteObject(bitmap);
        }
        DeleteDC(memory);
        ReleaseDC(w, source);
        return picture;
    }

    // Waits until the window shows the recorded screen; empty when it does, else the last difference (and
    // the picture beside the test's working folder).
    static std::string waitForScreen(HWND w, const std::string& screen, std::vector<UIA::Rect> skip = {},
                                     std::chrono::milliseconds limit = 20s) {
        GoldenOptions quiet;
        quiet.skip = skip, quiet.saveActual = false, quiet.mayUpdate = false;
        std::string why;
        waitFor([&] { return (why = compareWithGolden(*capture(w), screen, quiet)).empty(); }, limit);
        if (why.empty()) return why;
        GoldenOptions loud = quiet;
        loud.saveActual = true;
        return compareWithGolden(*capture(w), screen, loud);
    }

    // The wheel's frame changes within two seconds.
    static bool wheelTurns(HWND w) {
        const auto first = capture(w);
        if (first->width() < kWheel.right || first->height() < kWheel.bottom) return false;
        return waitFor(
            [&] {
                const auto now = capture(w);
                if (now->width() != first->width() || now->height() != first->height()) return false;
                for (int y = kWheel.top; y < kWheel.bottom; ++y)
                    for (int x = kWheel.left; x < kWheel.right; ++x)
                        if (now->row(y)[x] != first->row(y)[x]) return true;
                return false;
            },
            2s);
    }

    // A key as the keyboard types it, to whichever window has the focus; with Shift held when asked.
    static void type(WORD key, bool shift = false) {
        const bool extended = key == VK_LEFT || key == VK_RIGHT || key == VK_UP || key == VK_DOWN;
        std::vector<INPUT> inputs;
        const auto add = [&](WORD vk, bool up, bool ext) {
            INPUT i{};
            i.type = INPUT_KEYBOARD;
            i.ki.wVk = vk;
            i.ki.wScan = WORD(MapVirtualKeyW(vk, MAPVK_VK_TO_VSC));
            i.ki.dwFlags = (up ? KEYEVENTF_KEYUP : 0) | (ext ? KEYEVENTF_EXTENDEDKEY : 0);
            inputs.push_back(i);
        };
        if (shift) add(VK_SHIFT, false, false);
        add(key, false, extended);
        add(key, true, extended);
        if (shift) add(VK_SHIFT, true, false);
        ASSERT_EQ(SendInput(UINT(inputs.size()), inputs.data(), sizeof(INPUT)), inputs.size());
    }

    // The window in front with the keyboard, as a user's click on it would make it.
    static void activate(HWND w) {
        if (GetForegroundWindow() != w) SetForegroundWindow(w);
        ASSERT_TRUE(waitFor([&] { return GetForegroundWindow() == w; }, 5s)) << "the window is not in front";
    }

    // A plain window of the test's own, put in front of the program's.
    HWND showOwnWindow() {
        static const wchar_t kClass[] = L"TaliskaEndToEndTest";
        WNDCLASSEXW type{};
        type.cbSize = sizeof type;
        type.lpfnWndProc = DefWindowProcW;
        type.hInstance = GetModuleHandleW(nullptr);
        type.lpszClassName = kClass;
        RegisterClassExW(&type);
        ownWindow = CreateWindowExW(0, kClass, L"Somebody else", WS_OVERLAPPEDWINDOW, 0, 0, 300, 200, nullptr,
                                    nullptr, type.hInstance, nullptr);
        if (!ownWindow) return nullptr;
        ShowWindow(ownWindow, SW_SHOW);
        SetForegroundWindow(ownWindow);
        return ownWindow;
    }

    // The history the program keeps in the test's folder, newest first.
    std::string historyJson() {
        const Run h = run({"--history", "--json"});
        EXPECT_EQ(h.code, 0) << h.err;
        return h.out;
    }

    fs::path localAppData;
    std::vector<std::unique_ptr<Child>> children;
    HWND ownWindow = nullptr;
};

TEST_F(Program, FirstScreenMatchesTheOneRecordedOnLinux) {
    Child& program = start({"--simulate"});
    const HWND w = waitForWindow(program);
    ASSERT_TRUE(w) << "no window; standard error:\n" << program.err();
    EXPECT_TRUE(waitFor([&] { return GetForegroundWindow() == w; }, 5s)) << "in front, with the keyboard";
    EXPECT_EQ(waitForScreen(w, "update-available"), "") << "the unit's revisions before the window shows";
    EXPECT_TRUE(program.running());
}

// Keys alone, as a user without a mouse: Tab walks the buttons, Return presses UPDATE and at the end
// FINISH, which ends the program; the history has the update afterwards.
TEST_F(Program, AWholeUpdateByKeyboard) {
    Child& program = start({"--simulate"});
    const HWND w = waitForWindow(program);
    ASSERT_TRUE(w) << program.err();
    ASSERT_EQ(waitForScreen(w, "update-available"), "");
    activate(w);
    type(VK_TAB); // from UPDATE round to the logo
    EXPECT_EQ(waitForScreen(w, "logo-focused"), "");
    type(VK_TAB, true); // and back
    ASSERT_EQ(waitForScreen(w, "update-available"), "");
    type(VK_RETURN);
    EXPECT_EQ(waitForScreen(w, "updating", {kWheel, kStatusRow}), "");
    EXPECT_TRUE(wheelTurns(w)) << "the wheel turns while the rest stays";
    ASSERT_EQ(waitForScreen(w, "succeeded", {}, 60s), "")
        << "FINISH with the installed revision equal to the carried one";
    type(VK_RETURN);
    const auto code = program.waitExit(20s);
    ASSERT_TRUE(code) << "FINISH did not end the program";
    EXPECT_EQ(*code, 0u) << program.err();
    const std::string history = historyJson();
    EXPECT_EQ(std::count(history.begin(), history.end(), '\n'), 1) << history;
    EXPECT_NE(history.find(R"("outcome": "verified")"), std::string::npos) << history;
    EXPECT_NE(history.find(R"("ranFrom": "window", "simulated": true)"), std::string::npos) << history;
}

// Closing the window during the write asks first; the question has the keyboard, and No (the default,
// Return) keeps the update and the window, twice; Yes (Left, Return) ends the program.
TEST_F(Program, ClosingDuringAnUpdateAsksFirst) {
    // At the unit's own pace a unit that does not come back keeps the update going long enough for three
    // questions, however slow the machine.
    Child& program = start({"--simulate=no-return"}, "1");
    const HWND w = waitForWindow(program);
    ASSERT_TRUE(w) << program.err();
    ASSERT_EQ(waitForScreen(w, "update-available"), "");
    activate(w);
    type(VK_RETURN);
    ASSERT_EQ(waitForScreen(w, "updating", {kWheel, kStatusRow}), "");

    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE("No, round " + std::to_string(round + 1));
        PostMessageW(w, WM_CLOSE, 0, 0);
        const HWND box = waitForWindow(program, kQuestionTitle);
        ASSERT_TRUE(box) << "the question";
        EXPECT_TRUE(waitFor([&] { return GetForegroundWindow() == box; }, 5s)) << "the box has the focus";
        EXPECT_TRUE(wheelTurns(w)) << "the window paints behind the question";
        type(VK_RETURN);
        EXPECT_TRUE(waitFor([&] { return windowsOf(program.id(), kQuestionTitle).empty(); }, 5s));
        EXPECT_FALSE(program.waitExit(300ms)) << "still running";
        EXPECT_EQ(waitForScreen(w, "updating", {kWheel, kStatusRow}), "");
    }

    PostMessageW(w, WM_CLOSE, 0, 0);
    const HWND box = waitForWindow(program, kQuestionTitle);
    ASSERT_TRUE(box);
    ASSERT_TRUE(waitFor([&] { return GetForegroundWindow() == box; }, 5s));
    type(VK_LEFT);
    type(VK_RETURN);
    const auto code = program.waitExit(20s);
    ASSERT_TRUE(code) << "Yes did not end the program";
    EXPECT_EQ(*code, 0u) << "a clean end, the worker still writing: " << program.err();
}

TEST_F(Program, AWriteErrorEndsInTheFailureScreen) {
    Child& program = start({"--simulate=write-fails"});
    const HWND w = waitForWindow(program);
    ASSERT_TRUE(w) << program.err();
    ASSERT_EQ(waitForScreen(w, "update-available"), "");
    activate(w);
    type(VK_RETURN);
    EXPECT_EQ(waitForScreen(w, "failed", {kFailureLine}, 60s), "") << "error -2";
    type(VK_RETURN); // QUIT has the focus
    const auto code = program.waitExit(20s);
    ASSERT_TRUE(code) << "QUIT did not end the program";
    EXPECT_EQ(*code, 0u);
    const std::string history = historyJson();
    EXPECT_NE(history.find(R"("outcome": "write-failed")"), std::string::npos) << history;
    // The run's log for technical support is beside the history, in the folder the test gave.
    size_t logs = 0;
    for (const auto& e : fs::directory_iterator(localAppData / "Taliska Updater"))
        logs += e.path().extension() == ".log";
    EXPECT_EQ(logs, 1u);
}

TEST_F(Program, RetryAfterAPowerCycleUpdates) {
    Child& program = start({"--simulate=boot-fails"});
    const HWND w = waitForWindow(program);
    ASSERT_TRUE(w) << program.err();
    ASSERT_EQ(waitForScreen(w, "update-available"), "");
    activate(w);
    type(VK_RETURN);
    EXPECT_EQ(waitForScreen(w, "boot-failed", {kFailureLine}, 60s), "") << "the unit ignored the switch";
    // The simulated user has power-cycled the unit into update mode: RETRY, which has the focus, finds it
    // there.
    type(VK_RETURN);
    EXPECT_EQ(waitForScreen(w, "succeeded", {}, 60s), "");
}

// A second start hands its arguments to the running window, says so, ends at once and brings that window
// to the front, in front of another program's window.
TEST_F(Program, ASecondStartBringsTheFirstWindowToTheFront) {
    Child& first = start({"--simulate"});
    const HWND w = waitForWindow(first);
    ASSERT_TRUE(w) << first.err();
    ASSERT_EQ(waitForScreen(w, "update-available"), "");
    const HWND other = showOwnWindow();
    ASSERT_TRUE(other);
    ASSERT_TRUE(waitFor([&] { return GetForegroundWindow() == other; }, 5s)) << "the test's window in front";

    const auto started = Clock::now();
    Child& second = start({"--simulate"});
    const auto code = second.waitExit(20s);
    ASSERT_TRUE(code) << "the second start did not end";
    EXPECT_LT(Clock::now() - started, 10s);
    EXPECT_EQ(*code, 0u) << second.err();
    EXPECT_NE(second.err().find("Taliska+ Updater is already running on display "), std::string::npos)
        << second.err();
    EXPECT_NE(second.err().find("; its window was asked to come to the front."), std::string::npos)
        << second.err();
    EXPECT_NE(second.err().find("The running window keeps its settings"), std::string::npos) << second.err();
    EXPECT_TRUE(waitFor([&] { return GetForegroundWindow() == w; }, 10s)) << "the first window in front";
    EXPECT_TRUE(first.running());
    EXPECT_EQ(waitForScreen(w, "update-available"), "");
}

// The command line's exit codes and JSON for every scenario, as on Linux; the log of a failed run lies in
// the history folder the test gave, and NUL as standard input is no terminal to ask.
TEST_F(Program, CommandLineExitCodesAndJson) {
    // Without --yes nobody can be asked: nothing is written.
    const char* const notAsked =
        R"({"state": "update-available", "serial": "SN0001", "installed": "0.1.8", "carried": "0.1.9", "result": null, "port": "1-1", "reason": null, "log": null})";
    std::vector<std::pair<std::vector<std::string>, CliScenarioCase>> cases;
    for (const CliScenarioCase& c : kCliScenarioCases)
        cases.push_back({{"--cli", "--yes", "--json", std::string("--simulate=") + c.scenario}, c});
    cases.push_back({{"--cli", "--json", "--simulate=outdated"}, {"outdated", 1, notAsked}});
    // A log's name holds the time: any log in the test's history folder stands for it.
    std::string folder; // as JSON writes it, its backslashes doubled
    for (char c : (localAppData / "Taliska Updater").string())
        folder += c == '\\' ? std::string("\\\\") : std::string(1, c);
    const std::regex special(R"([.^$|()\[\]{}*+?\\])");
    const std::regex log("\"log\": \"" + std::regex_replace(folder, special, R"(\$&)") +
                         R"(\\\\[^"\\]+\.log")");
    for (const auto& [args, c] : cases) {
        const Run r = run(args);
        EXPECT_EQ(r.code, c.code) << args.back() << "\n" << r.err;
        EXPECT_EQ(std::regex_replace(r.out, log, R"("log": "PATH")"), std::string(c.json) + "\n")
            << args.back();
    }
    EXPECT_EQ(run({"--cli", "--simulate=sideways"}).code, 2);
    const Run bad = run({"--frobnicate"});
    EXPECT_EQ(bad.code, 2);
    EXPECT_EQ(bad.out, "");
    EXPECT_EQ(bad.err, "taliska-updater: unknown option: --frobnicate\nTry 'taliska-updater --help'.\n");
    // Every run that wrote is in the history, newest first.
    const std::string history = historyJson();
    EXPECT_EQ(std::count(history.begin(), history.end(), '\n'), 7) << history;
    EXPECT_EQ(history.rfind(R"({"id": )", 0), 0u) << history;
    EXPECT_LT(history.find(R"("outcome": "verified")"), history.find(R"("outcome": "write-failed")"))
        << history;
}

} // namespace
