#pragma once
// What happened, kept: one JSON line per update that went to a unit (from its switch on), in the user's
// state folder ($XDG_STATE_HOME/taliska-updater/history.jsonl, else ~/.local/state/...), and beside it the
// diagnostics of each such update in a log named after its record. A record is written when the switch
// begins (outcome "interrupted"), written again at each phase after that and completed at the end, so that a
// quit, a crash or a power loss leaves it saying so, and in which phase.
// Nothing here may stop an update: a folder that cannot be written gives a diagnostic and no more.
#include "updater/UpdateWorkflow.h"

#include <chrono>
#include <cstddef>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace Platform {
class FileLock;
}

class UpdateHistory : public std::enable_shared_from_this<UpdateHistory> {
public:
    static constexpr size_t kKeptRecords = 1000;
    static constexpr size_t kKeptLogs = 20;

    struct Record {
        std::string id, started, ended, serial, installedBefore, carried;
        std::optional<std::string> installedAfter;
        std::string outcome, phase, version, ranFrom;
        bool simulated = false; // --simulate: no unit was written
    };

    // The user's history folder as the system names it (Platform::historyFolder): on Linux
    // $XDG_STATE_HOME/taliska-updater, else ~/.local/state/taliska-updater.
    static std::filesystem::path defaultFolder();
    // Always shared: a worker's journal keeps it alive.
    static std::shared_ptr<UpdateHistory> create(std::filesystem::path folder, std::string version,
                                                 std::string ranFrom);

    // The records this object begins are of simulated updates (set before any journal is made).
    void setSimulated(bool simulated) { simulated_ = simulated; }
    std::filesystem::path historyFile() const { return folder_ / "history.jsonl"; }
    // The records that can be read, oldest first; a damaged line (a write cut short) is skipped.
    std::vector<Record> read() const;
    // The observer that keeps one update's record and log (UpdateWorkflow::setJournal).
    UpdateObserver journal(const UnitReading& before);
    // The log of the last update this object recorded; empty when none was written.
    std::filesystem::path lastLog() const;

    static std::string recordJson(const Record& r);

private:
    UpdateHistory(std::filesystem::path folder, std::string version, std::string ranFrom);

public:
    struct Run; // one update's record and log (the writer thread's work)

private:
    // Writes the records again through a temporary file and a rename, the newest kKeptRecords only.
    bool rewrite(const std::vector<std::string>& lines) const;
    // The history's lock among processes (null, with a diagnostic, when it cannot be had in time).
    std::unique_ptr<Platform::FileLock> lockHistory() const;
    static constexpr std::chrono::milliseconds kLockWait{10000};
    bool begin(Run& run, UpdatePhase phase);
    // The begun record, in the phase the update has reached (with the completions, in one rewrite).
    void follow(Run& run, UpdatePhase phase);
    void complete(Run& run, const UpdateReport& report);
    // The changed records (phases, completions) that wait for this history file, in one rewrite.
    void writeCompletions();
    // The pending records could not be written: a few more tries are posted, then it is said.
    void tryAgainLater();
    static constexpr int kCompletionRetries = 2;
    // The newest kKeptLogs logs stay, among them those of the records just written.
    void pruneLogs(const std::vector<std::string>& lines, const std::set<std::string>& recorded) const;

    std::filesystem::path folder_;
    std::string version_, ranFrom_;
    bool simulated_ = false;
    mutable std::mutex lock_;
    mutable std::mutex lastLogLock_; // lastLog_ alone, never held during file work
    std::filesystem::path lastLog_;
};

// --history: the records as a table, newest first (JSON lines with json); 0 also when there are none.
int printHistory(const UpdateHistory& history, bool json, std::FILE* out, std::FILE* err);
