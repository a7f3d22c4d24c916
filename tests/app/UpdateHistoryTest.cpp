// The update history: what each simulated scenario leaves, a record that was never completed, a damaged
// line, the bounds on records and logs, and a state folder that cannot be written.
#include "app/UpdateHistory.h"
#include "app/CliRunner.h"
#include "app/CliUnits.h"
#include "app/HistoryWriter.h"
#include "app/SimulationScenario.h"
#include "app/SupportLog.h"
#include "app/UsbSession.h"
#include "gp/src/common/DebugOutput.h"
#include "hwl2/Timing.h"
#include "platform/FileLock.h"
#include "tests/EnvironmentForTheTest.h"
#include "updater/UpdateWorkflow.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <optional>
#include <pwd.h>
#include <set>
#include <sstream>
#include <string>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

class History : public ::testing::Test {
protected:
    void SetUp() override {
        folder =
            fs::temp_directory_path() / ("taliska-history-" + std::to_string(getpid()) + "-" +
                                         ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(folder);
        saved = HWL2::timing();
        HWL2::setTiming(saved.scaled(0.001));
    }
    void TearDown() override {
        HWL2::setTiming(saved);
        // What a test's runs handed to the writer is done before their folder goes.
        HistoryWriter::instance().drain(std::chrono::seconds(10));
        fs::remove_all(folder);
    }
    std::shared_ptr<UpdateHistory> history() {
        return UpdateHistory::create(folder / "taliska-updater", "1.0.0 (R279)", "command line");
    }

    // A scenario's unit on a simulated bus, and a workflow on it that h records, the unit already read.
    struct Journalled {
        std::unique_ptr<UsbSession> session;
        std::unique_ptr<UpdateWorkflow> workflow = std::make_unique<UpdateWorkflow>();
    };
    static Journalled journalled(const char* scenarioName, const std::shared_ptr<UpdateHistory>& h) {
        auto scenario = *SimulationScenario::find(scenarioName);
        scenario.scaleTime(0.0);
        Journalled j;
        j.session = UsbSession::openSimulated(scenario);
        j.workflow->setJournal([h](const UnitReading& before) { return h->journal(before); });
        EXPECT_TRUE(j.workflow->inspect().updateNeeded) << scenarioName;
        return j;
    }

    // A whole --cli --yes run on the scenario's unit, its history kept by h; what it printed (standard
    // output, then standard error) is returned.
    std::string update(const char* scenarioName, const std::shared_ptr<UpdateHistory>& h,
                       const std::function<void(SimulationScenario&)>& edit = {}) {
        auto scenario = *SimulationScenario::find(scenarioName);
        scenario.scaleTime(0.0);
        if (edit) edit(scenario);
        auto session = UsbSession::openSimulated(scenario);
        UpdateWorkflow workflow;
        workflow.setJournal([h](const UnitReading& before) { return h->journal(before); });
        char *outText = nullptr, *errText = nullptr;
        size_t outSize = 0, errSize = 0;
        CliStreams s;
        s.out = open_memstream(&outText, &outSize);
        s.err = open_memstream(&errText, &errSize);
        runCli(CommandLine::parse({"--cli", "--yes"}), *session, workflow, s, h.get());
        std::fclose(s.out);
        std::fclose(s.err);
        std::string printed = std::string(outText) + errText;
        std::free(outText);
        std::free(errText);
        return printed;
    }
    // One update through the history's journal: begun as its write starts, and ended with the outcome (or,
    // with no outcome, left open as if still writing). The journal is returned to end it later.
    // An outdated unit as the journal hears of it, found under its lock.
    static UnitReading unitBefore(const std::string& serial = "SN0001", bool found = true) {
        UnitReading before;
        before.found = found, before.serial = serial, before.installed = "0.1.8", before.carried = "0.1.9";
        return before;
    }
    static UpdateObserver recordOne(UpdateHistory& h, const std::string& serial,
                                    std::optional<UpdateOutcome> outcome) {
        UpdateObserver o = h.journal(unitBefore(serial));
        o.phase(UpdatePhase::WritingImageA);
        if (outcome) o.finished(ended(*outcome));
        return o;
    }
    static UpdateReport ended(UpdateOutcome outcome) {
        UpdateReport done;
        done.outcome = outcome;
        done.phase = outcome == UpdateOutcome::Verified ? UpdatePhase::Verifying : UpdatePhase::WritingImageA;
        return done;
    }
    static std::string fileText(const fs::path& p) {
        std::ifstream in(p);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    static std::vector<std::string> linesOf(const std::string& text) {
        std::vector<std::string> lines;
        std::istringstream in(text);
        for (std::string line; std::getline(in, line);)
            lines.push_back(line);
        return lines;
    }
    // --history's table (or JSON lines).
    static std::string printed(const UpdateHistory& h, bool json = false) {
        char* text = nullptr;
        size_t size = 0;
        std::FILE* out = open_memstream(&text, &size);
        EXPECT_EQ(printHistory(h, json, out, out), 0);
        std::fclose(out);
        std::string shown(text, size);
        std::free(text);
        return shown;
    }
    static size_t logCount(const fs::path& dir) {
        size_t n = 0;
        std::error_code ec;
        for (const auto& e : fs::directory_iterator(dir, ec))
            n += e.path().extension() == ".log";
        return n;
    }

    fs::path folder;
    HWL2::Timing saved;
};

TEST_F(History, EachScenarioLeavesTheRecordItShould) {
    struct Row {
        const char* scenario;
        bool recorded; // only an update that goes to the unit is recorded (its switch on)
        const char* outcome;
        const char* phase;
        const char* after; // null: not read
    };
    const Row rows[] = {
        {"outdated", true, "verified", "verifying", "0.1.9"},
        {"write-fails", true, "write-failed", "writing-image-a", nullptr},
        {"no-return", true, "not-back", "searching", nullptr},
        {"wrong-secondary", true, "not-verified", "verifying", "0.1.9 / 7"},
        {"busy", true, "verified", "verifying", "0.1.9"},
        {"boot-fails", true, "switch-failed", "switching", nullptr},
        {"current", false, "", "", nullptr},
        {"absent", false, "", "", nullptr},
    };
    auto h = history();
    size_t expected = 0;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.scenario);
        const std::string err = update(row.scenario, h);
        const auto records = h->read();
        ASSERT_EQ(records.size(), expected + row.recorded);
        if (!row.recorded) continue;
        ++expected;
        const UpdateHistory::Record& r = records.back();
        EXPECT_EQ(r.outcome, row.outcome);
        EXPECT_EQ(r.phase, row.phase);
        EXPECT_EQ(r.serial, "SN0001");
        EXPECT_EQ(r.installedBefore, "0.1.8");
        EXPECT_EQ(r.carried, "0.1.9");
        EXPECT_EQ(r.installedAfter.value_or("(none)"), row.after ? row.after : "(none)");
        EXPECT_EQ(r.version, "1.0.0 (R279)");
        EXPECT_EQ(r.ranFrom, "command line");
        EXPECT_FALSE(r.started.empty());
        EXPECT_EQ(r.started.size(), std::string("2026-12-13T23:01:11Z").size());
        EXPECT_FALSE(r.ended.empty());
        const fs::path log = h->lastLog();
        EXPECT_EQ(log.filename().string(), r.id + ".log");
        const std::string logText = fileText(log);
        EXPECT_NE(logText.find("phase: switching"), std::string::npos) << logText;
        EXPECT_NE(logText.find(std::string("outcome: ") + row.outcome), std::string::npos) << logText;
        // A failure names the log for support on the command line.
        EXPECT_EQ(err.find("send them this file: " + log.string()) != std::string::npos,
                  std::string(row.outcome) != "verified")
            << err;
    }
    struct stat st {};
    ASSERT_EQ(stat(h->historyFile().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u) << "the user's alone";

    // --history shows them newest first, as a table and as JSON lines.
    char* text = nullptr;
    size_t size = 0;
    std::FILE* out = open_memstream(&text, &size);
    EXPECT_EQ(printHistory(*h, true, out, stderr), 0);
    std::fclose(out);
    const std::string json = text;
    std::free(text);
    EXPECT_EQ(std::count(json.begin(), json.end(), '\n'), long(expected));
    EXPECT_LT(json.find("\"outcome\": \"verified\", \"phase\": \"verifying\""),
              json.find("\"outcome\": \"write-failed\""))
        << "the last update (busy) comes first";
    out = open_memstream(&text, &size);
    EXPECT_EQ(printHistory(*h, false, out, stderr), 0);
    std::fclose(out);
    const std::string table = text;
    std::free(text);
    EXPECT_NE(table.find("0.1.8 -> 0.1.9/7"), std::string::npos) << table;
}

TEST_F(History, AnUnfinishedRecordADamagedLineAndTheBounds) {
    auto h = history();
    const UnitReading before = unitBefore();
    // Killed in the middle of the write: the record says so.
    UpdateObserver killed = h->journal(before);
    killed.phase(UpdatePhase::Switching);
    killed.phase(UpdatePhase::WritingImageA);
    auto records = h->read();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].outcome, "interrupted");
    EXPECT_TRUE(records[0].ended.empty());

    // Power lost while a record was appended: half a line, which the reader skips and the next record
    // does not run into.
    { std::ofstream(h->historyFile(), std::ios::app) << "{\"id\": \"2026"; }
    EXPECT_EQ(h->read().size(), 1u);
    UpdateObserver next = h->journal(before);
    next.phase(UpdatePhase::WritingImageA);
    UpdateReport done;
    done.outcome = UpdateOutcome::Verified, done.phase = UpdatePhase::Verifying;
    done.after.found = true, done.after.installed = "0.1.9";
    next.finished(done);
    records = h->read();
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[0].outcome, "interrupted");
    EXPECT_EQ(records[1].outcome, "verified");

    // The newest 1,000 records and 20 logs stay.
    {
        std::ofstream file(h->historyFile(), std::ios::app);
        for (int i = 0; i < 1005; ++i) {
            UpdateHistory::Record r;
            r.id = "filler-" + std::to_string(i);
            r.outcome = "verified";
            file << UpdateHistory::recordJson(r) << "\n";
        }
    }
    for (int i = 0; i < 22; ++i) {
        UpdateObserver o = h->journal(before);
        o.phase(UpdatePhase::WritingImageA);
        o.finished(done);
    }
    // All 22 rewrites done (a reader waits only a few seconds for the writer, too few under the sanitizers).
    ASSERT_TRUE(HistoryWriter::instance().drain(std::chrono::seconds(30)));
    records = h->read();
    ASSERT_EQ(records.size(), UpdateHistory::kKeptRecords);
    EXPECT_EQ(records.back().outcome, "verified");
    EXPECT_NE(records.back().id.find("SN0001"), std::string::npos) << "the newest kept";
    EXPECT_EQ(logCount(h->historyFile().parent_path()), UpdateHistory::kKeptLogs);
}

// RETRY after a refused switch: the unit is no longer open when the run starts, and the record still names
// it as it was last read.
TEST_F(History, ARetryAfterAPowerCycleIsRecordedWithTheUnitAsItWas) {
    auto h = history();
    auto [session, run] = journalled("boot-fails", h);
    UpdateWorkflow& workflow = *run;
    ASSERT_TRUE(workflow.start(UpdateWorkflow::Start::Switch, {}));
    ASSERT_TRUE(workflow.waitFor(std::chrono::seconds(20)));
    EXPECT_EQ(workflow.lastReport()->outcome, UpdateOutcome::SwitchFailed);
    ASSERT_EQ(h->read().size(), 1u) << "the switch went to the unit";
    EXPECT_EQ(h->read()[0].outcome, "switch-failed");
    session->powerCycleIntoUpdateMode();
    ASSERT_TRUE(workflow.start(UpdateWorkflow::Start::Retry, {}));
    ASSERT_TRUE(workflow.waitFor(std::chrono::seconds(20)));
    EXPECT_EQ(workflow.lastReport()->outcome, UpdateOutcome::Verified);
    const auto records = h->read();
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[1].outcome, "verified");
    EXPECT_EQ(records[1].serial, "SN0001");
    EXPECT_EQ(records[1].installedBefore, "0.1.8");
    EXPECT_EQ(records[1].installedAfter.value_or(""), "0.1.9");
}

// A run whose unit was not found again under its lock sends nothing in its switch (a RETRY with the unit
// unplugged): no record and no log, and no earlier run's log is taken for its. One found again is recorded
// from the switch on.
TEST_F(History, OnlyARunThatGoesToTheUnitIsRecorded) {
    auto h = history();
    update("write-fails", h);
    ASSERT_FALSE(h->lastLog().empty());
    ASSERT_EQ(h->read().size(), 1u);
    UpdateReport refused;
    refused.outcome = UpdateOutcome::SwitchFailed;
    for (const bool found : {false, true}) {
        SCOPED_TRACE(found ? "found again" : "not found again");
        const UpdateObserver o = h->journal(unitBefore("SN0001", found));
        o.phase(UpdatePhase::Switching);
        o.finished(refused);
        const auto records = h->read();
        ASSERT_EQ(records.size(), found ? 2u : 1u);
        EXPECT_EQ(h->lastLog().empty(), !found);
        if (found) {
            EXPECT_EQ(records.back().outcome, "switch-failed");
        }
    }
}

TEST_F(History, AFolderThatCannotBeWrittenDoesNotStopTheUpdate) {
    fs::create_directories(folder);
    { std::ofstream(folder / "taliska-updater") << "a file where the folder should be"; }
    auto h = history();
    std::string diagnostics;
    GP::ScopedDebugSink sink([&](std::string_view line) { diagnostics += line; });
    const std::string err = update("outdated", h);
    EXPECT_NE(err.find("updated to 0.1.9 and verified"), std::string::npos) << err;
    size_t said = 0;
    for (size_t at = 0; (at = diagnostics.find("cannot keep the update history", at)) != std::string::npos;
         ++at)
        ++said;
    EXPECT_EQ(said, 1u) << "said once, not at every phase: " << diagnostics;
    EXPECT_TRUE(h->read().empty());
}

// The window names the last run's log after a failure: a run whose log could not be made names none, never
// the log of an earlier run.
TEST_F(History, ARunWithoutALogNamesNoEarlierOne) {
    auto h = history();
    recordOne(*h, "SN0001", UpdateOutcome::NotBack);
    ASSERT_FALSE(h->lastLog().empty());
    fs::remove_all(folder / "taliska-updater");
    { std::ofstream(folder / "taliska-updater") << "a file where the folder should be"; }
    recordOne(*h, "SN0001", UpdateOutcome::NotBack);
    EXPECT_EQ(h->lastLog(), fs::path());
}

} // namespace

// Processes that begin and complete their records at the same instant: every record is there, each
// completed, none lost to another's rewrite.
TEST_F(History, ProcessesThatOverlapLoseNoRecord) {
    const auto folder = history()->historyFile().parent_path();
    constexpr int kProcesses = 8, kRunsEach = 5;
    int go[2];
    ASSERT_EQ(pipe(go), 0);
    std::vector<pid_t> children;
    for (int p = 0; p < kProcesses; ++p) {
        const pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            close(go[1]);
            char start;
            if (read(go[0], &start, 1) != 0) _exit(3); // all start when the pipe closes
            auto h = UpdateHistory::create(folder, "test", "command line");
            UnitReading before;
            before.found = true, before.serial = "SN" + std::to_string(p), before.installed = "0.1.8";
            UpdateReport done;
            done.outcome = UpdateOutcome::Verified, done.phase = UpdatePhase::Verifying;
            done.after.found = true, done.after.installed = "0.1.9";
            for (int run = 0; run < kRunsEach; ++run) {
                UpdateObserver o = h->journal(before);
                o.phase(UpdatePhase::WritingImageA);
                o.finished(done);
            }
            HistoryWriter::instance().drain(std::chrono::seconds(20)); // as the program does before it ends
            _exit(0);
        }
        children.push_back(pid);
    }
    close(go[0]);
    close(go[1]);
    for (pid_t pid : children) {
        int status = 0;
        waitpid(pid, &status, 0);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    const auto records = history()->read();
    EXPECT_EQ(records.size(), size_t(kProcesses * kRunsEach));
    std::set<std::string> ids;
    for (const auto& r : records) {
        EXPECT_EQ(r.outcome, "verified") << r.id;
        ids.insert(r.id);
    }
    EXPECT_EQ(ids.size(), records.size()) << "two runs shared an id";
}

// Several units written at once by one process: each support log holds its own worker's lines and the
// shared threads' lines, never another worker's.
TEST_F(History, EachUnitsLogHoldsItsOwnWorkersLines) {
    const auto folder = history()->historyFile().parent_path();
    std::shared_ptr<UpdateHistory> h[2] = {UpdateHistory::create(folder, "test", "command line"),
                                           UpdateHistory::create(folder, "test", "command line")};
    std::mutex lock;
    std::condition_variable step;
    int begun = 0;
    bool shared = false;
    const auto worker = [&](int k) {
        UpdateObserver o = h[k]->journal(unitBefore("SN" + std::to_string(k)));
        GP::debugPrint("+update", "switching line of worker " + std::to_string(k)); // before the write
        o.phase(UpdatePhase::WritingImageA);
        {
            std::unique_lock guard(lock);
            ++begun;
            step.notify_all();
            step.wait(guard, [&] { return begun == 2; }); // both logs open before either writes
        }
        GP::debugPrint("+update", "line of worker " + std::to_string(k));
        {
            std::unique_lock guard(lock);
            step.wait(guard, [&] { return shared; });
        }
        UpdateReport done;
        done.outcome = UpdateOutcome::WriteFailed, done.phase = UpdatePhase::WritingImageA;
        o.finished(done);
    };
    std::thread a(worker, 0), b(worker, 1);
    {
        std::unique_lock guard(lock);
        step.wait(guard, [&] { return begun == 2; });
    }
    GP::debugPrint("+update", "line of the main thread");
    {
        std::lock_guard guard(lock);
        shared = true;
    }
    step.notify_all();
    a.join();
    b.join();
    for (int k = 0; k < 2; ++k) {
        const std::string log = fileText(h[k]->lastLog());
        for (const char* line : {"switching line of worker ", "line of worker "}) {
            EXPECT_NE(log.find(line + std::to_string(k)), std::string::npos) << log;
            EXPECT_EQ(log.find(line + std::to_string(1 - k)), std::string::npos) << log;
        }
        EXPECT_NE(log.find("line of the main thread"), std::string::npos) << log;
    }
}

// What a unit or a file says reaches the terminal escaped: a serial number with ESC and CR cannot move the
// cursor or rewrite the lines before it in the --history table.
TEST_F(History, TheTableShowsControlCharactersEscaped) {
    auto h = history();
    recordOne(*h, "SN\x1b]0;owned\x07\r\x9b", UpdateOutcome::WriteFailed);
    char* text = nullptr;
    size_t size = 0;
    std::FILE* out = open_memstream(&text, &size);
    ASSERT_EQ(printHistory(*h, false, out, out), 0);
    std::fclose(out);
    const std::string shown(text, size);
    std::free(text);
    EXPECT_NE(shown.find("SN\\x1b]0;owned\\x07\\x0d"), std::string::npos) << shown;
    for (char c : shown)
        EXPECT_TRUE(c == '\n' || static_cast<unsigned char>(c) >= 0x20)
            << "a control byte reached the terminal";
}

// The history's file work never holds up the write: with the history's lock held elsewhere for the whole
// update (as a hung home folder would hold it), the update still ends at its own pace; the record follows
// once the lock is let go.
TEST_F(History, ASlowHistoryNeverHoldsUpTheWrite) {
    auto h = history();
    ASSERT_TRUE(Platform::FileLock::ownFolder(folder / "taliska-updater", nullptr));
    Platform::FileLock::Result result;
    auto held = Platform::FileLock::take(folder / "taliska-updater" / "history.lock",
                                         std::chrono::milliseconds(0), &result, nullptr);
    ASSERT_TRUE(held);
    auto [session, run] = journalled("outdated", h);
    UpdateWorkflow& workflow = *run;
    const auto started = std::chrono::steady_clock::now();
    ASSERT_TRUE(workflow.start(UpdateWorkflow::Start::Switch, {}));
    // The lock's own wait is 10 s: a write that waited for it would still be running here.
    ASSERT_TRUE(workflow.waitFor(std::chrono::seconds(5)));
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(5));
    EXPECT_EQ(workflow.lastReport()->outcome, UpdateOutcome::Verified);
    held.reset();
    const auto records = h->read();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].outcome, "verified");
}

// Units that end together (--all) on a slow disk: their completions are written in one rewrite of the
// history, and the program's last drain waits for as long as the writer gets on, so none stays
// "interrupted". A temporary file a killed process left is removed by the next rewrite.
TEST_F(History, CompletionsThatEndTogetherAreWrittenTogetherAndNoneIsLost) {
    auto h = history();
    const UnitReading before = unitBefore();
    std::vector<UpdateObserver> runs(5);
    for (auto& run : runs) {
        run = h->journal(before);
        run.phase(UpdatePhase::WritingImageA);
    }
    ASSERT_TRUE(HistoryWriter::instance().drain(std::chrono::seconds(10)));
    const fs::path stale = folder / "taliska-updater" / "history.jsonl.tmp-0123456789abcdef";
    { std::ofstream(stale) << "{\"id\": \"half"; }

    const int watch = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    ASSERT_GE(watch, 0);
    ASSERT_GE(::inotify_add_watch(watch, (folder / "taliska-updater").c_str(), IN_CREATE), 0);
    // The writer is held up while every run ends, as a slow fsync holds it.
    std::mutex lock;
    std::condition_variable wake;
    bool go = false;
    HistoryWriter::instance().post([&] {
        std::unique_lock guard(lock);
        wake.wait(guard, [&] { return go; });
    });
    UpdateReport done;
    done.outcome = UpdateOutcome::Verified, done.phase = UpdatePhase::Verifying;
    done.after.found = true, done.after.installed = "0.1.9";
    for (auto& run : runs)
        run.finished(done);
    {
        std::lock_guard guard(lock);
        go = true;
    }
    wake.notify_all();
    ASSERT_TRUE(HistoryWriter::instance().drain(std::chrono::seconds(10)));

    int rewrites = 0;
    alignas(inotify_event) char events[4096];
    for (ssize_t n; (n = ::read(watch, events, sizeof events)) > 0;)
        for (ssize_t at = 0; at < n;) {
            const auto* e = reinterpret_cast<const inotify_event*>(events + at);
            // Each rewrite writes a temporary file of its own name (identical events would be merged).
            rewrites += e->len && std::string(e->name).rfind("history.jsonl.tmp-", 0) == 0;
            at += ssize_t(sizeof(inotify_event) + e->len);
        }
    ::close(watch);
    EXPECT_EQ(rewrites, 1) << "one rewrite for the five completions";
    const auto records = h->read();
    ASSERT_EQ(records.size(), runs.size());
    for (const auto& r : records)
        EXPECT_EQ(r.outcome, "verified");
    EXPECT_FALSE(fs::exists(stale)) << "a killed process's temporary file";
}

// The program's last wait for the history: as long as the writer finishes work within the limit it goes
// on, however much is queued; a writer that hangs is given up after the limit.
TEST(HistoryWriterDrain, WaitsWhileTheWriterGetsOnNotForAHungOne) {
    HistoryWriter& writer = HistoryWriter::instance();
    ASSERT_TRUE(writer.drain(std::chrono::seconds(10)));
    // A limit far above a piece's time, so that a busy machine's late wake-ups do not count.
    for (int i = 0; i < 40; ++i)
        writer.post([] { std::this_thread::sleep_for(std::chrono::milliseconds(20)); });
    EXPECT_TRUE(writer.drain(std::chrono::milliseconds(500))) << "800 ms of work, 20 ms a piece";
    // Steady progress is not waited for without end: a few limits in all (here 6 x 100 ms against 800 ms of
    // work; a busy machine only makes the work longer).
    for (int i = 0; i < 40; ++i)
        writer.post([] { std::this_thread::sleep_for(std::chrono::milliseconds(20)); });
    EXPECT_FALSE(writer.drain(std::chrono::milliseconds(100)));
    ASSERT_TRUE(writer.drain(std::chrono::seconds(10)));

    std::mutex lock;
    std::condition_variable wake;
    bool go = false;
    writer.post([&] {
        std::unique_lock guard(lock);
        wake.wait(guard, [&] { return go; });
    });
    EXPECT_FALSE(writer.drain(std::chrono::milliseconds(50)));
    {
        std::lock_guard guard(lock);
        go = true;
    }
    wake.notify_all();
    EXPECT_TRUE(writer.drain(std::chrono::seconds(10)));
}

// The history folder is untrusted ground: files that are links, a FIFO, a huge line, a folder of another
// user. Nothing outside the folder is touched, nothing hangs, and reading stays bounded.
TEST_F(History, HostileHistoryFilesAreLeftAlone) {
    const fs::path dir = folder / "taliska-updater";
    const fs::path victim = folder / "victim";
    const auto journalOne = [&](const std::shared_ptr<UpdateHistory>& h) {
        recordOne(*h, "SN1", UpdateOutcome::Verified);
        HistoryWriter::instance().drain(std::chrono::seconds(10));
    };
    const auto fresh = [&] {
        fs::remove_all(dir);
        fs::create_directories(dir);
        fs::permissions(dir, fs::perms::owner_all);
        std::ofstream(victim) << "precious\n";
        fs::permissions(victim, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                                    fs::perms::others_read);
    };

    // The history file a link to a file elsewhere: neither appended to nor made 0600 through the link.
    fresh();
    fs::create_symlink(victim, dir / "history.jsonl");
    journalOne(history());
    EXPECT_EQ(fileText(victim), "precious\n");
    EXPECT_EQ(fs::status(victim).permissions() & fs::perms::others_read, fs::perms::others_read);

    // A FIFO in its place: reading returns at once, and an update's record neither hangs nor is written.
    fresh();
    ASSERT_EQ(mkfifo((dir / "history.jsonl").c_str(), 0600), 0);
    const auto started = std::chrono::steady_clock::now();
    EXPECT_TRUE(history()->read().empty());
    journalOne(history());
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(5));

    // A record, then a 100 MB line (sparse: no newline in it): the record is read, the rest bounded.
    fresh();
    journalOne(history());
    {
        const int fd = ::open((dir / "history.jsonl").c_str(), O_WRONLY | O_APPEND);
        ASSERT_GE(fd, 0);
        struct stat st {};
        ASSERT_EQ(fstat(fd, &st), 0);
        ASSERT_EQ(ftruncate(fd, st.st_size + 100 * 1024 * 1024), 0);
        ::close(fd);
    }
    EXPECT_EQ(history()->read().size(), 1u);

    // The folder of another user (as root only: others cannot give a folder away): nothing is written in it.
    if (geteuid() == 0) {
        fresh();
        ASSERT_EQ(chown(dir.c_str(), 65534, 65534), 0);
        journalOne(history());
        EXPECT_FALSE(fs::exists(dir / "history.jsonl"));
    }
    fs::remove(victim);
}

// Logs are pruned by the time their records began, never the running update's (with the clock set back,
// the running update's log is the one with the oldest name), nor that of an update another run is still
// writing (begun within the day, not completed).
TEST_F(History, PruningKeepsTheLogsOfUpdatesInProgress) {
    const fs::path dir = folder / "taliska-updater";
    fs::create_directories(dir);
    fs::permissions(dir, fs::perms::owner_all);
    {
        std::ofstream lines(dir / "history.jsonl");
        for (int n = 0; n < 25; ++n) {
            char id[48], record[200];
            std::snprintf(id, sizeof id, "20300101T0000%02d.000Z-OLD", n);
            std::snprintf(
                record, sizeof record,
                R"({"id": "%s", "started": "2030-01-01T00:00:%02dZ", "ended": "2030-01-01T00:01:%02dZ", )"
                R"("outcome": "verified"})",
                id, n, n);
            lines << record << "\n";
            std::ofstream(dir / (std::string(id) + ".log")) << "old\n";
        }
    }
    auto other = history(); // another unit's update, begun and still being written
    UpdateObserver writing = recordOne(*other, "SN2", std::nullopt);
    const fs::path otherLog = other->lastLog();
    ASSERT_FALSE(otherLog.empty());

    auto h = history();
    recordOne(*h, "SN1", UpdateOutcome::Verified);
    const fs::path mine = h->lastLog();
    ASSERT_FALSE(mine.empty());
    EXPECT_TRUE(fs::exists(mine)) << "the running update's log was pruned";
    EXPECT_TRUE(fs::exists(otherLog)) << "the log of an update still being written was pruned";
    EXPECT_EQ(logCount(dir), UpdateHistory::kKeptLogs + 1)
        << "the newest 20, and the one still being written";
    EXPECT_FALSE(fs::exists(dir / "20300101T000000.000Z-OLD.log")) << "the oldest record's log goes first";
    writing.finished(ended(UpdateOutcome::Verified));
}

// Without XDG_STATE_HOME and HOME (a service, env -i) the history lives in the home folder the system
// knows for the user, never in a shared folder such as /tmp.
TEST(HistoryFolder, WithoutHomeItIsTheUsersOwnNeverTmp) {
    fs::path folder;
    {
        EnvironmentForTheTest state("XDG_STATE_HOME", nullptr), home("HOME", nullptr);
        folder = UpdateHistory::defaultFolder();
    }
    const struct passwd* me = getpwuid(geteuid());
    ASSERT_TRUE(me);
    EXPECT_EQ(folder, fs::path(me->pw_dir) / ".local" / "state" / "taliska-updater");
    EXPECT_NE(folder.string().rfind("/tmp", 0), 0u);
}

// What support needs to tell a bad unit from a bad cable, in the log of a write that failed at block 5: the
// unit as it answered, its DFU attributes, its state changes, the failing request or answer, what the unit
// said after it, the block and the bytes written, the waits. The header is stamped no later than any line.
TEST_F(History, AFailedWriteLeavesALogSupportCanUse) {
    struct Case {
        const char* what;
        std::function<void(Platform::SimulatedUnit::Faults&)> fault;
        std::vector<std::string> says;
    };
    const Case cases[] = {
        {"the unit answers a write error",
         [](auto& f) { f.statusErrorAtBlock = 5; },
         {"DFU state dfuDNLOAD-IDLE -> dfuERROR, status errWRITE",
          "image A: block 5 (of 92, numbered from 0) failed: the unit answered status errWRITE (3), state "
          "dfuERROR (10); 20480 of 373824 bytes written before it",
          "after the failure the unit reports status errWRITE (3), state dfuERROR (10)"}},
        {"the unit is pulled out",
         [](auto& f) { f.removeAtBlock = 5; },
         {"image A: block 5 (of 92, numbered from 0) failed: DFU_GETSTATUS failed: error 1167 (the unit is "
          "gone from the bus); 20480 of 373824 bytes written before it",
          "after the failure the unit's status cannot be read: error"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto h = history();
        update("outdated", h, [&](SimulationScenario& s) { c.fault(s.unit.faults); });
        const std::string log = fileText(h->lastLog());
        std::vector<std::string> says = c.says;
        for (const char* always :
             {"unit 2e6a:1820, device revision 0018, port 1-1, manufacturer \"Velm\", product \"Taliska+\", "
              "serial \"SN0001\"; DFU run-time mode, attributes 0x0f (download, upload, manifestation "
              "tolerant, will detach), detach timeout 30 ms, transfer size 4096",
              "unit 2e6a:1822", "DFU update mode", "DFU_DETACH sent: taken",
              "ms for the unit to leave and come back in update mode",
              "DFU state dfuIDLE -> dfuDNBUSY, status OK", "ms after the write (",
              "outcome: write-failed in writing-image-a"})
            says.push_back(always);
        for (const std::string& line : says)
            EXPECT_NE(log.find(line), std::string::npos) << line << "\n" << log;

        const auto lines = linesOf(log);
        ASSERT_GE(lines.size(), 2u) << log;
        const auto stamp = [](const std::string& line) { return line.substr(0, line.find(' ')); };
        EXPECT_EQ(stamp(lines[0]).size(), std::string("2026-12-13T23:01:11.123Z").size()) << lines[0];
        for (const std::string& line : lines)
            EXPECT_LE(stamp(lines[0]), stamp(line)) << "the header is later than a line under it\n" << log;
        EXPECT_LT(lines.size(), 60u) << "the block cycle's polls are counted, not logged\n" << log;
    }
}

// Whatever floods the debug output while a unit is written, its log stays within its bounds: an answer
// polled again and again is one line and a count, a huge line is cut, and past the bound the lines are
// counted in one closing line before the outcome.
TEST_F(History, ALogStaysWithinItsBoundsWhateverFloodsIt) {
    auto h = history();
    const UnitReading before = unitBefore();
    UpdateObserver o = h->journal(before);
    o.phase(UpdatePhase::WritingImageA);
    GP::debugPrint("+hwl2", std::string(100000, 'y'));
    for (int i = 0; i < 500; ++i)
        GP::debugPrint("+hwl2", "DFU state dfuMANIFEST, the same answer");
    // Paced by the writer, whose queue would drop lines past its own bound (counted apart).
    const std::string filler(150, 'x');
    for (int i = 0; i < 4000; ++i) {
        GP::debugPrint("+hwl2", "line " + std::to_string(i) + " " + filler);
        if (i % 500 == 0) {
            ASSERT_TRUE(HistoryWriter::instance().drain(std::chrono::seconds(10)));
        }
    }
    o.finished(ended(UpdateOutcome::WriteFailed));
    const std::string log = fileText(h->lastLog());
    const auto lines = linesOf(log);
    EXPECT_LE(lines.size(), SupportLog::kMaxLines + 4);
    EXPECT_LE(log.size(), SupportLog::kMaxBytes + 4096);
    for (const std::string& line : lines)
        EXPECT_LE(line.size(), SupportLog::kMaxLineBytes + 64);
    EXPECT_NE(log.find("yyy [cut: 100006 bytes]"), std::string::npos) << "\"hwl2: \" and 100000 bytes";
    EXPECT_NE(log.find("DFU state dfuMANIFEST, the same answer\n"), std::string::npos);
    EXPECT_NE(log.find("(the line above came 499 more times)"), std::string::npos) << log.substr(0, 3000);
    ASSERT_GE(lines.size(), 2u);
    EXPECT_NE(lines[lines.size() - 2].find("lines ("), std::string::npos) << lines[lines.size() - 2];
    EXPECT_NE(lines[lines.size() - 2].find("bytes) were left out"), std::string::npos);
    EXPECT_NE(lines.back().find("outcome: write-failed in writing-image-a"), std::string::npos);
}

// The user quits while the unit installs (the program ends with the worker still in the write, after the
// history's work is done), or the power goes: the record on disk says the update was cut short there, and
// --history shows it so. A run that goes on completes its record.
TEST_F(History, AnUpdateCutShortSaysWhichPhaseItWasIn) {
    auto h = history();
    auto [session, run] = journalled("outdated", h);
    std::mutex lock;
    std::condition_variable step;
    bool installing = false, go = false;
    UpdateObserver window;
    window.phase = [&](UpdatePhase p) {
        if (p != UpdatePhase::Installing) return;
        std::unique_lock guard(lock);
        installing = true;
        step.notify_all();
        step.wait(guard, [&] { return go; });
    };
    const auto release = [&] {
        std::lock_guard guard(lock);
        go = true;
        step.notify_all();
    };
    struct Release {
        std::function<void()> release;
        ~Release() { release(); }
    } whatever{release};
    ASSERT_TRUE(run->start(UpdateWorkflow::Start::Switch, window));
    {
        std::unique_lock guard(lock);
        ASSERT_TRUE(step.wait_for(guard, std::chrono::seconds(20), [&] { return installing; }));
    }
    ASSERT_TRUE(HistoryWriter::instance().drain(std::chrono::seconds(10)));
    auto records = history()->read(); // as another process reads the file
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].outcome, "interrupted");
    EXPECT_EQ(records[0].phase, "installing");
    EXPECT_TRUE(records[0].ended.empty());
    const auto table = linesOf(printed(*h));
    ASSERT_EQ(table.size(), 2u);
    EXPECT_NE(table[1].find("  installing  interrupted"), std::string::npos) << table[1];

    release();
    ASSERT_TRUE(run->waitFor(std::chrono::seconds(20)));
    records = h->read();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].outcome, "verified");
    EXPECT_EQ(records[0].phase, "verifying");
}

// --history's table: a header, and no line wider than 100 columns whatever the records hold, every fact a
// user needs kept for the records a unit and this program make (a long serial number, revisions with
// secondary revisions); what a hostile file made up is cut to fit, never the mark of a simulated update.
TEST_F(History, TheTableHasAHeaderAndFitsAHundredColumns) {
    const fs::path dir = folder / "taliska-updater";
    fs::create_directories(dir);
    const auto record = [](std::string started, std::string serial, std::string before,
                           std::optional<std::string> after, std::string outcome, std::string phase,
                           bool simulated) {
        UpdateHistory::Record r;
        r.id = started + serial;
        r.started = std::move(started), r.serial = std::move(serial), r.installedBefore = std::move(before);
        r.carried = "0.1.9", r.installedAfter = std::move(after);
        r.outcome = std::move(outcome), r.phase = std::move(phase), r.simulated = simulated;
        return UpdateHistory::recordJson(r);
    };
    const auto table = [&](const std::vector<std::string>& records) {
        {
            std::ofstream file(dir / "history.jsonl");
            for (const std::string& r : records)
                file << r << "\n";
        }
        const auto lines = linesOf(printed(*history()));
        EXPECT_EQ(lines.size(), records.size() + 1);
        for (const std::string& line : lines)
            EXPECT_LE(displayWidth(line), 100) << line;
        return lines;
    };

    auto lines = table({
        record("2026-12-13T23:01:11Z", "SN0001", "0.1.8", "0.1.9", "verified", "verifying", false),
        record("2026-12-13T23:05:00Z", "SN0002", "0.1.8", std::nullopt, "interrupted", "installing", true),
        record("2026-12-13T23:09:00Z", "TLK260001234", "0.1.9 / 6", "0.1.9 / 7", "not-verified", "verifying",
               true),
        record("2026-12-13T23:12:00Z", "TLK260001235", "0.1.9 / 6", std::nullopt, "unit-busy", "searching",
               true),
    });
    ASSERT_EQ(lines.size(), 5u);
    for (const char* heading : {"Started (UTC)", "Unit", "Firmware", "Phase", "Outcome"})
        EXPECT_NE(lines[0].find(heading), std::string::npos) << lines[0];
    // Newest first; each row whole.
    for (const char* fact : {"2026-12-13 23:12", "TLK260001235", "0.1.9/6 -> 0.1.9", "coming back",
                             "held by another program (simulated)"})
        EXPECT_NE(lines[1].find(fact), std::string::npos) << fact << "\n" << lines[1];
    for (const char* fact : {"TLK260001234", "0.1.9/6 -> 0.1.9/7", "not verified (simulated)"})
        EXPECT_NE(lines[2].find(fact), std::string::npos) << fact << "\n" << lines[2];
    for (const char* fact : {"SN0002", "0.1.8 -> 0.1.9", "installing", "interrupted (simulated)"})
        EXPECT_NE(lines[3].find(fact), std::string::npos) << fact << "\n" << lines[3];
    for (const char* fact : {"2026-12-13 23:01", "0.1.8 -> 0.1.9", "updated and verified"})
        EXPECT_NE(lines[4].find(fact), std::string::npos) << fact << "\n" << lines[4];
    EXPECT_EQ(lines[4].find("simulated"), std::string::npos) << lines[4];

    lines = table({
        record(std::string(60, '2'), std::string(64, 'S'), std::string(40, '8'), std::string(40, '9'),
               std::string(200, 'o'), std::string(50, 'p'), true),
        record("2026-12-13T23:01:11Z", "SN0001", "0.1.8", "0.1.9", "verified", "verifying", false),
    });
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_NE(lines[2].find("oo~ (simulated)"), std::string::npos) << lines[2];
    EXPECT_NE(lines[1].find("updated and verified"), std::string::npos) << lines[1];
}
