/*
 * Checks skins in two ways. Skins are built in temporary folders and passed to checkSkin, whose
 * problem lines ("file:line: message") are compared with expected lists. Hostile skins are checked
 * by the program itself, run with --check-skin as a child process. runProgram forks it with
 * standard output and error on one pipe, reads until end of file or the deadline, kills the child
 * on timeout, then reaps it with wait4 to get the exit status and peak memory.
 */
#include "app/SkinChecker.h"
#include "tests/gp/TempDir.h"
#include "tests/uia/PictureFixtures.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <fstream>
#include <functional>
#include <poll.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {
std::string bytes(const std::vector<uint8_t>& v) {
    return std::string(v.begin(), v.end());
}
// A failed open leaves the stream empty, so a missing font file yields an empty string rather than
// an error.
std::string typeface() {
    std::ifstream in("/usr/share/fonts/truetype/open-sans/OpenSans-Regular.ttf", std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}
} // namespace

TEST(SkinChecker, ReportsEachProblemWithFileAndLine) {
    TempDir skin;
    skin.write("stylesheets/FirmwareUpdaterStyles.txt",
               "A { image: url(\"Good.png\"); font-name: url(\"plinth.ttf\") }\n"
               "B { image: url(\"Missing.png\") }\n"
               "C { image: url(\"Broken.png\"); font-name: url(\"nofont.ttf\") }\n"
               "D { v: rgb(1, 2) }\n"
               "E { animations: 1.5; image: url(\"Good.png\") }\n");
    // Content counts, not the file name: this TGA stored as Good.png must raise no problem.
    skin.write("pictures/Good.png", bytes(Fixtures::tga(2, 2, 2, 24, true, std::vector<uint8_t>(12, 9))));
    skin.write("pictures/Broken.png", "no picture");
    // The @2x variant beside Broken.png is checked too and reported against the same sheet line,
    // 3.
    skin.write("pictures/Broken@2x.png", "no picture either");
    skin.write("fonts/plinth.ttf", typeface());
    const std::string sheet = (skin.path() / "stylesheets/FirmwareUpdaterStyles.txt").string();
    const auto problems = checkSkin(skin.path().string());
    const std::vector<std::string> expected = {
        sheet + ":4: PARSER ERROR: invalid color declaration",
        sheet + ":2: missing picture Missing.png",
        sheet + ":3: picture Broken.png cannot be decoded",
        sheet + ":3: picture Broken@2x.png cannot be decoded",
        sheet + ":3: missing font nofont.ttf",
        sheet + ":5: property animations has a value of the wrong type",
    };
    EXPECT_EQ(problems, expected);
}

TEST(SkinChecker, AGoodSkinAndAMissingOne) {
    TempDir skin;
    skin.write("stylesheets/FirmwareUpdaterStyles.txt", "A { image: url(\"Good.png\") }\n");
    skin.write("pictures/Good.png", bytes(Fixtures::tga(2, 2, 2, 24, true, std::vector<uint8_t>(12, 9))));
    EXPECT_TRUE(checkSkin(skin.path().string()).empty()) << "the message boxes' sheet is optional";
    // When the skin brings one, it is checked like the window's.
    skin.write("stylesheets/MessageBoxStyles.txt", "Label#MessageBoxIcon { image: url(\"NoIcon.png\") }\n");
    EXPECT_EQ(checkSkin(skin.path().string()),
              std::vector<std::string>{(skin.path() / "stylesheets/MessageBoxStyles.txt").string() +
                                       ":1: missing picture NoIcon.png"});
    // An empty folder gives exactly one problem, the missing main stylesheet, and stops there.
    TempDir empty;
    const auto problems = checkSkin(empty.path().string());
    ASSERT_EQ(problems.size(), 1u);
    EXPECT_NE(problems[0].find("missing stylesheet FirmwareUpdaterStyles.txt"), std::string::npos);
    EXPECT_EQ(checkSkin("/no/such/folder"), std::vector<std::string>{"/no/such/folder: not a folder"});
}

namespace {
// The program run as a user would, with a time limit: its output, exit status, time and peak memory.
struct ProgramRun {
    // Stays -1 when the pipe cannot be made or the child ends by a signal, a SIGKILL on timeout
    // included.
    int status = -1;
    bool timedOut = false;
    // Taken from ru_maxrss, which Linux gives in kilobytes.
    long maxResidentKb = 0;
    double seconds = 0;
    std::string output;
};

ProgramRun runProgram(const std::vector<std::string>& args, int timeoutMs) {
    ProgramRun run;
    int out[2];
    // Returns the default run, status -1 and no output, when no pipe can be made.
    if (pipe(out) != 0) return run;
    const auto started = std::chrono::steady_clock::now();
    const pid_t pid = fork();
    if (pid == 0) {
        // Standard error shares the pipe with standard output, so output holds both in the order
        // written.
        dup2(out[1], 1);
        dup2(out[1], 2);
        close(out[0]);
        std::vector<char*> argv{const_cast<char*>(TALISKA_PROGRAM)};
        for (const auto& a : args)
            argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        execv(TALISKA_PROGRAM, argv.data());
        _exit(127);
    }
    // The parent must drop its write end; otherwise read never sees end of file and every run
    // would last until the timeout.
    close(out[1]);
    pollfd p{out[0], POLLIN, 0};
    char buffer[4096];
    for (;;) {
        // Recomputed from the start each time round, so repeated polls never stretch the run past
        // timeoutMs.
        const auto left = std::chrono::milliseconds(timeoutMs) - (std::chrono::steady_clock::now() - started);
        if (left <= std::chrono::milliseconds(0)) {
            run.timedOut = true;
            kill(pid, SIGKILL);
            break;
        }
        // A poll that times out or is interrupted goes round again, where the deadline check does
        // the kill.
        if (poll(&p, 1, int(std::chrono::duration_cast<std::chrono::milliseconds>(left).count())) <= 0)
            continue;
        const ssize_t n = read(out[0], buffer, sizeof buffer);
        // Zero is end of file, once the child and all its copies of the write end have closed; a
        // read error also ends the loop.
        if (n <= 0) break;
        run.output.append(buffer, size_t(n));
    }
    close(out[0]);
    int status = 0;
    rusage usage{};
    // Blocks until the child has ended; after the SIGKILL above this is immediate, and usage holds
    // its resource counts.
    wait4(pid, &status, 0, &usage);
    run.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    run.maxResidentKb = usage.ru_maxrss;
    return run;
}
} // namespace

// Skins as they come from outside: files that are pipes or devices, past their limits, or that claim more
// than they hold. --check-skin reads each through the same resource manager, parser and decoders as the
// program's start; each ends with a problem reported, quickly, and within 200 MB.
TEST(SkinChecker, HostileSkinsEndWithADiagnosticInTimeAndMemory) {
    const std::vector<uint8_t> grey(8 * 8 * 3, 0x80);
    std::string wideJpeg = bytes(Fixtures::jpeg(8, 8, grey, false));
    // Finds the first SOF0 or SOF2 marker. In that segment, bytes 5-6 after the marker are the
    // height and 7-8 the width, both big-endian, so 12000 becomes 0x2E, 0xE0 in each. The i + 9
    // bound keeps i + 8 inside the data.
    for (size_t i = 0; i + 9 < wideJpeg.size(); ++i)
        if (uint8_t(wideJpeg[i]) == 0xFF &&
            (uint8_t(wideJpeg[i + 1]) == 0xC0 || uint8_t(wideJpeg[i + 1]) == 0xC2)) {
            wideJpeg[i + 5] = char(12000 >> 8), wideJpeg[i + 6] = char(12000 & 0xFF);
            wideJpeg[i + 7] = char(12000 >> 8), wideJpeg[i + 8] = char(12000 & 0xFF);
            break;
        }
    struct Case {
        const char* what;
        std::function<void(TempDir&)> make;
        // Searched for as a substring of the program's output, not matched as a whole line.
        const char* reported; // a piece of the problem line
    };
    const auto sheet = [](TempDir& d, const std::string& text) {
        d.write("stylesheets/FirmwareUpdaterStyles.txt", text);
    };
    const std::vector<Case> cases = {
        {"an import of /dev/zero", [&](TempDir& d) { sheet(d, "@import url(\"/dev/zero\");\nA { v: 1 }\n"); },
         "Failed to import stylesheet /dev/zero"},
        {"an import of a named pipe",
         [&](TempDir& d) {
             const auto fifo = d.path() / "pipe.txt";
             mkfifo(fifo.c_str(), 0600);
             sheet(d, "@import url(\"" + fifo.string() + "\");\nA { v: 1 }\n");
         },
         "Failed to import stylesheet"},
        {"the stylesheet is a named pipe",
         [&](TempDir& d) {
             std::filesystem::create_directories(d.path() / "stylesheets");
             // The stylesheet itself is a pipe with no writer: opening it to read would block, so
             // the check must refuse it by type.
             mkfifo((d.path() / "stylesheets/FirmwareUpdaterStyles.txt").c_str(), 0600);
         },
         "stylesheet FirmwareUpdaterStyles.txt is not a regular file"},
        {"a stylesheet past 4 MB", [&](TempDir& d) { sheet(d, "A { v: 1 }\n" + std::string(5 << 20, ' ')); },
         "stylesheet FirmwareUpdaterStyles.txt is larger than 4194304 bytes"},
        {"a picture that is a named pipe",
         [&](TempDir& d) {
             sheet(d, "A { image: url(\"Pipe.png\") }\n");
             std::filesystem::create_directories(d.path() / "pictures");
             mkfifo((d.path() / "pictures/Pipe.png").c_str(), 0600);
         },
         "picture Pipe.png is not a regular file"},
        {"a picture that is /dev/zero",
         [&](TempDir& d) {
             sheet(d, "A { image: url(\"Zero.png\") }\n");
             std::filesystem::create_directories(d.path() / "pictures");
             // The link is reported as not a regular file, so the check looks at what the link
             // points to.
             std::filesystem::create_symlink("/dev/zero", d.path() / "pictures/Zero.png");
         },
         "picture Zero.png is not a regular file"},
        {"a picture of 70 MB",
         [&](TempDir& d) {
             sheet(d, "A { image: url(\"Huge.png\") }\n");
             const auto file = d.write("pictures/Huge.png", "\x89PNG");
             // Extended with zeros to 70 << 20 = 73400320 bytes; only the four signature bytes are
             // real, and the size alone must trip the 67108864 (64 << 20) limit.
             std::filesystem::resize_file(file, 70u << 20);
         },
         "picture Huge.png is larger than 67108864 bytes"},
        {"a JPEG that claims 12000 x 12000 pixels",
         [&](TempDir& d) {
             sheet(d, "A { image: url(\"Wide.jpg\") }\n");
             d.write("pictures/Wide.jpg", wideJpeg);
         },
         "picture Wide.jpg cannot be decoded"},
        {"a font that is /dev/zero",
         [&](TempDir& d) {
             sheet(d, "A { font-name: url(\"zero.ttf\") }\n");
             std::filesystem::create_directories(d.path() / "fonts");
             std::filesystem::create_symlink("/dev/zero", d.path() / "fonts/zero.ttf");
         },
         "font zero.ttf is not a regular file"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir skin;
        c.make(skin);
        // The 10 s kill limit is a backstop; the expected time below is 5 s.
        const ProgramRun r = runProgram({"--check-skin", skin.path().string()}, 10000);
        EXPECT_FALSE(r.timedOut);
        // Status 1 means the check ran and found problems; a killed run gives -1.
        EXPECT_EQ(r.status, 1) << r.output;
        EXPECT_NE(r.output.find(c.reported), std::string::npos) << r.output;
        EXPECT_LT(r.seconds, 5.0);
        // 200 MB in kilobytes, the unit of maxResidentKb.
        EXPECT_LT(r.maxResidentKb, 200 * 1024);
    }
}
