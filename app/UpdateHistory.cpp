#include "app/UpdateHistory.h"

#include "app/CliUnits.h"
#include "app/HistoryWriter.h"
#include "app/JsonOutput.h"
#include "app/SupportLog.h"
#include "gp/src/common/DebugOutput.h"
#include "gp/src/common/Translation.h"
#include "hwl2/Trace.h"
#include "platform/FileLock.h"
#include "platform/OwnFile.h"
#include "platform/UserFolders.h"
#include "ui/TextFormat.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <iterator>
#include <map>
#include <random>
#include <set>

namespace fs = std::filesystem;

namespace {

// The date and time of day in UTC, to the second, ISO 8601 ("2026-12-13T23:01:11", compact
// "20261213T230111").
std::string utcDateTime(std::chrono::system_clock::time_point when, bool compact) {
    using namespace std::chrono;
    const auto second = floor<seconds>(when);
    const auto day = floor<days>(second);
    const year_month_day date{day};
    const hh_mm_ss time{second - day};
    char text[40];
    std::snprintf(text, sizeof text, compact ? "%04d%02u%02uT%02d%02d%02d" : "%04d-%02u-%02uT%02d:%02d:%02d",
                  int(date.year()), unsigned(date.month()), unsigned(date.day()), int(time.hours().count()),
                  int(time.minutes().count()), int(time.seconds().count()));
    return text;
}

// UTC, ISO 8601, to the second: the form of a record's times.
std::string utcTime(std::chrono::system_clock::time_point when) {
    return utcDateTime(when, false) + "Z";
}

// UTC, ISO 8601; with milliseconds for the log's lines and the record's id.
std::string utcNow(bool milliseconds, bool compact = false) {
    const auto now = std::chrono::system_clock::now();
    std::string out = utcDateTime(now, compact);
    if (milliseconds) {
        const auto ms =
            std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000;
        char frac[8];
        std::snprintf(frac, sizeof frac, ".%03d", int(ms));
        out += frac;
    }
    return out + "Z";
}

// A serial number from a unit names a file: only letters, digits, '-' and '_' pass.
std::string fileSafe(const std::string& text) {
    std::string out;
    for (char c : text)
        out += std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '_' ? c : '_';
    return out.empty() ? "unknown" : out.substr(0, 40);
}

void diagnose(const std::string& what) {
    GP::debugPrint("+history", what);
}

std::optional<UpdateHistory::Record> parseRecord(const std::string& line) {
    const auto j = nlohmann::json::parse(line, nullptr, false);
    if (!j.is_object() || !j.contains("id") || !j["id"].is_string()) return std::nullopt;
    const auto text = [&](const char* key) {
        const auto it = j.find(key);
        return it != j.end() && it->is_string() ? it->get<std::string>() : std::string();
    };
    UpdateHistory::Record r;
    r.id = text("id"), r.started = text("started"), r.ended = text("ended"), r.serial = text("serial");
    r.installedBefore = text("installedBefore"), r.carried = text("carried");
    if (const auto it = j.find("installedAfter"); it != j.end() && it->is_string())
        r.installedAfter = it->get<std::string>();
    r.outcome = text("outcome"), r.phase = text("phase"), r.version = text("version");
    r.ranFrom = text("ranFrom");
    if (const auto it = j.find("simulated"); it != j.end() && it->is_boolean()) r.simulated = it->get<bool>();
    return r;
}

// The history as lines, read as untrusted input: a regular file only (a FIFO in its place would hang every
// update and --history), at most kMaxFileBytes of it, and a line longer than kMaxLineBytes skipped whole.
constexpr size_t kMaxFileBytes = 16 * 1024 * 1024;
constexpr size_t kMaxLineBytes = 64 * 1024;

std::vector<std::string> readLines(const fs::path& file) {
    std::vector<std::string> lines;
    Platform::OwnFile in = Platform::OwnFile::open(file, Platform::OwnFile::Mode::Read);
    if (!in) {
        if (in.refusal() == Platform::OwnFile::Refusal::NotPlain)
            diagnose(file.string() + " is not a plain file; it is not read");
        else if (in.refusal() != Platform::OwnFile::Refusal::Missing)
            diagnose("cannot read " + file.string() + ": " + in.error());
        return lines;
    }
    std::string line;
    bool tooLong = false;
    size_t total = 0;
    char buffer[65536];
    for (;;) {
        const std::ptrdiff_t n = in.read(buffer, sizeof buffer);
        if (n <= 0) break;
        for (std::ptrdiff_t i = 0; i < n; ++i) {
            if (buffer[i] == '\n') {
                if (!tooLong) lines.push_back(std::move(line));
                line.clear();
                tooLong = false;
            } else if (!tooLong && line.size() < kMaxLineBytes) {
                line.push_back(buffer[i]);
            } else {
                tooLong = true;
                line.clear();
            }
        }
        total += size_t(n);
        if (total >= kMaxFileBytes) {
            diagnose(file.string() + " is larger than " + std::to_string(kMaxFileBytes) +
                     " bytes; the rest is not read");
            break;
        }
    }
    if (!tooLong && !line.empty()) lines.push_back(std::move(line));
    return lines;
}

// A file of the history folder, opened without following a link and only when it is a plain file of this
// user, kept to this user alone; closed, with a diagnostic, otherwise.
Platform::OwnFile openOwnFile(const fs::path& file, Platform::OwnFile::Mode mode) {
    Platform::OwnFile f = Platform::OwnFile::open(file, mode);
    if (f.refusal() == Platform::OwnFile::Refusal::CannotOpen)
        diagnose("cannot open " + file.string() + ": " + f.error());
    else if (!f)
        diagnose(file.string() + " is not a plain file of this user; it is left alone");
    return f;
}

// Records changed and not yet written (a new phase, the end), per history file: several runs that end
// together (--all), or phases that come faster than a slow disk writes them, are written in one rewrite of
// the file, not one each. The history's writer thread alone touches it.
std::map<fs::path, std::vector<UpdateHistory::Record>>& pendingCompletions() {
    static std::map<fs::path, std::vector<UpdateHistory::Record>> pending;
    return pending;
}

// How often in a row the pending records of a history file could not be written.
std::map<fs::path, int>& completionRetries() {
    static std::map<fs::path, int> tries;
    return tries;
}

// The run whose write this thread carries out (a worker), or null (the main thread, the USB event thread).
// Several units are written at once, each logged apart: a worker's lines go to its own run's log only,
// the shared threads' lines to every log open.
thread_local const void* writingRun = nullptr;

} // namespace

// One update's record and log. The worker's side (attempted, sink, detail) is touched by the worker alone;
// the file side (record, begun, log and its bound) by the history's writer thread alone, in the order the
// work was posted.
struct UpdateHistory::Run {
    Record record;
    bool attempted = false;
    std::unique_ptr<GP::ScopedDebugSink> sink;
    // The hardware layer's detail is made while this run keeps a log.
    std::unique_ptr<HWL2::DetailListener> detail;
    // When the run began (the journal was made): the log's header carries it, as the lines kept from before
    // the record began are as old.
    std::string startStamp;

    bool begun = false, fromSwitch = false;
    uint64_t droppedAtStart = 0;
    fs::path logPath;
    SupportLog log;
};

namespace {
// A line for a run's log, stamped now and written when the writer gets to it (or dropped when it is far
// behind: the worker never waits for it).
void postLogLine(const std::shared_ptr<UpdateHistory::Run>& run, std::string text) {
    HistoryWriter::instance().postLine(
        [run, stamp = utcNow(true), text = std::move(text)] { run->log.line(stamp, text); });
}
} // namespace

fs::path UpdateHistory::defaultFolder() {
    return Platform::historyFolder();
}

std::shared_ptr<UpdateHistory> UpdateHistory::create(fs::path folder, std::string version,
                                                     std::string ranFrom) {
    return std::shared_ptr<UpdateHistory>(
        new UpdateHistory(std::move(folder), std::move(version), std::move(ranFrom)));
}

UpdateHistory::UpdateHistory(fs::path folder, std::string version, std::string ranFrom)
    : folder_(std::move(folder)), version_(std::move(version)), ranFrom_(std::move(ranFrom)) {}

std::string UpdateHistory::recordJson(const Record& r) {
    JsonObject j;
    j["id"] = r.id;
    j["started"] = r.started;
    j["ended"] = r.ended.empty() ? JsonObject(nullptr) : JsonObject(r.ended);
    j["serial"] = r.serial;
    j["installedBefore"] = r.installedBefore;
    j["carried"] = r.carried;
    j["installedAfter"] = r.installedAfter ? JsonObject(*r.installedAfter) : JsonObject(nullptr);
    j["outcome"] = r.outcome;
    j["phase"] = r.phase;
    j["version"] = r.version;
    j["ranFrom"] = r.ranFrom;
    if (r.simulated) j["simulated"] = true; // real records keep the form they always had
    return jsonLine(j);
}

std::vector<UpdateHistory::Record> UpdateHistory::read() const {
    HistoryWriter::instance().drain(HistoryWriter::kReadDrain);
    std::lock_guard guard(lock_);
    std::vector<Record> out;
    if (folder_.empty()) return out; // no home folder: no history (never a file of the current folder)
    for (const std::string& line : readLines(historyFile()))
        if (auto r = parseRecord(line)) out.push_back(std::move(*r));
    return out;
}

fs::path UpdateHistory::lastLog() const {
    HistoryWriter::instance().drain(HistoryWriter::kReadDrain);
    // Not the history's lock: the writer holds that through its file work, which may hang.
    std::lock_guard guard(lastLogLock_);
    return lastLog_;
}

UpdateObserver UpdateHistory::journal(const UnitReading& before) {
    auto run = std::make_shared<Run>();
    run->record.serial = before.serial;
    run->record.installedBefore = before.installed;
    run->record.carried = before.carried;
    run->record.version = version_;
    run->record.ranFrom = ranFrom_;
    run->record.simulated = simulated_;
    run->droppedAtStart = HistoryWriter::instance().droppedLines();
    run->startStamp = utcNow(true);
    run->detail = std::make_unique<HWL2::DetailListener>();
    // The switch goes to a unit found again under its lock; one that was not may still come up in update
    // mode (RETRY after a power cycle), and is recorded from its first write.
    run->fromSwitch = before.found;
    {
        // From here the last log is this run's, or none (it sends nothing, or its folder cannot be
        // written): never an earlier run's.
        std::lock_guard lastGuard(lastLogLock_);
        lastLog_.clear();
    }
    // Made on the update's worker: from here its diagnostics (and the shared threads') are this run's, and
    // another worker's are not. Everything that touches a file is handed to the writer thread.
    writingRun = run.get();
    run->sink = std::make_unique<GP::ScopedDebugSink>(
        [raw = run.get(), weak = std::weak_ptr(run)](std::string_view text) {
            if (writingRun && writingRun != raw) return;
            if (auto r = weak.lock()) postLogLine(r, std::string(text));
        });
    UpdateObserver o;
    o.phase = [self = shared_from_this(), run](UpdatePhase phase) {
        // An update is recorded once it goes to the unit: from the switch on (a switch that fails has its
        // record and its log too: support asks for it), else from its first write. A run that ends before
        // (up to date, or another updater has the unit) has none.
        const bool sends = run->fromSwitch || phase != UpdatePhase::Switching;
        // One attempt: a folder that cannot be written gives one diagnostic, not one per phase.
        if (!run->attempted && sends) {
            run->attempted = true;
            HistoryWriter::instance().post([self, run, phase] { run->begun = self->begin(*run, phase); });
        } else if (run->attempted) {
            // From the switch on the record follows the phases (a few rewrites), so that an update cut
            // short by a quit, a crash or a power cut says where it was.
            HistoryWriter::instance().post([self, run, phase] {
                if (run->begun) self->follow(*run, phase);
            });
        }
        postLogLine(run, std::string("phase: ") + phaseName(phase));
    };
    o.finished = [self = shared_from_this(), run](const UpdateReport& report) {
        run->sink.reset();
        run->detail.reset();
        if (writingRun == run.get()) writingRun = nullptr;
        if (!run->attempted) {
            HistoryWriter::instance().post([run] { run->log.noFile(); });
            return;
        }
        HistoryWriter::instance().post([self, run, report] {
            if (run->begun) self->complete(*run, report);
        });
    };
    return o;
}

bool UpdateHistory::begin(Run& run, UpdatePhase phase) {
    std::lock_guard guard(lock_);
    if (folder_.empty()) {
        diagnose("no folder for the update history: neither XDG_STATE_HOME nor a home folder is known");
        return false;
    }
    // A folder of this user alone (made 0700, not a link, ours): files in a folder that another user may
    // write or replace could be pointed anywhere.
    std::string why;
    if (!Platform::FileLock::ownFolder(folder_, &why)) {
        diagnose("cannot keep the update history: " + why);
        return false;
    }
    // Processes that record at the same moment take turns: the id is chosen and the line appended under
    // the history's lock, so no two runs share an id and no line is lost to another's rewrite.
    const auto locked = lockHistory();
    if (!locked) return false;
    run.record.started = utcNow(false);
    // Named by its time and unit; two in the same millisecond get a number.
    const std::string base = utcNow(true, true) + "-" + fileSafe(run.record.serial);
    run.record.id = base;
    std::error_code ec;
    for (int n = 2; fs::exists(fs::symlink_status(folder_ / (run.record.id + ".log"), ec)); ++n)
        run.record.id = base + "-" + std::to_string(n);
    run.record.outcome = "interrupted";
    run.record.phase = phaseName(phase);

    // Appended in one write; a line a crash cut short before it gets its own line ending first.
    Platform::OwnFile history = openOwnFile(historyFile(), Platform::OwnFile::Mode::Append);
    if (!history) return false;
    std::string line = recordJson(run.record) + "\n";
    if (const auto last = history.lastByte(); last && *last != '\n') line.insert(line.begin(), '\n');
    const bool written = history.writeAll(line) && history.sync();
    history.close();
    if (!written) {
        diagnose("cannot write " + historyFile().string() + ": " + history.error());
        return false;
    }

    run.logPath = folder_ / (run.record.id + ".log");
    std::FILE* file = openOwnFile(run.logPath, Platform::OwnFile::Mode::CreateNew).toStream();
    Platform::syncFolder(folder_); // the history file (when it is new) and the log
    if (!file) {
        run.log.noFile();
        return true; // the record is kept; only the log is missing (openOwnFile said why)
    }
    {
        std::lock_guard lastGuard(lastLogLock_);
        lastLog_ = run.logPath;
    }
    // Stamped with the run's start: the lines kept from before the record began follow it.
    run.log.attach(file, run.startStamp + " update " + run.record.id + " of " + run.record.serial +
                             ": installed " + run.record.installedBefore + ", carried " + run.record.carried +
                             "; " + version_ + ", " + ranFrom_ + (run.record.simulated ? ", simulated" : "") +
                             "; recorded from " + utcNow(true));
    return true;
}

void UpdateHistory::follow(Run& run, UpdatePhase phase) {
    run.record.phase = phaseName(phase);
    pendingCompletions()[historyFile()].push_back(run.record);
    HistoryWriter::instance().post([self = shared_from_this()] { self->writeCompletions(); });
}

void UpdateHistory::complete(Run& run, const UpdateReport& report) {
    run.record.ended = utcNow(false);
    run.record.outcome = outcomeName(report.outcome);
    run.record.phase = phaseName(report.phase);
    if (report.after.found) run.record.installedAfter = report.after.installed;
    // Counted for the whole process: with several units at once, some may be other units' lines.
    run.log.close(utcNow(true), HistoryWriter::instance().droppedLines() - run.droppedAtStart,
                  "outcome: " + run.record.outcome + " in " + run.record.phase);
    // Written with whatever other completions wait by then: the work queued behind this one is looked
    // at first.
    pendingCompletions()[historyFile()].push_back(run.record);
    HistoryWriter::instance().post([self = shared_from_this()] { self->writeCompletions(); });
}

void UpdateHistory::writeCompletions() {
    auto& pending = pendingCompletions();
    if (pending.find(historyFile()) == pending.end()) return; // written with an earlier batch

    std::lock_guard guard(lock_);
    // Read again and written anew under the lock: whatever another process appended or completed
    // meanwhile is in what is read, and so in what is written. Without the lock the batch stays pending
    // and is tried again, a few times (the program's last drain waits for them), never dropped unsaid.
    const auto locked = lockHistory();
    if (!locked) return tryAgainLater();
    const auto waiting = pending.find(historyFile());
    std::vector<Record> completed = std::move(waiting->second);
    pending.erase(waiting);
    // A run's record may wait here more than once (its phases, then its end): the last one posted is it.
    std::map<std::string, const Record*> byId;
    for (const Record& r : completed)
        byId[r.id] = &r;
    std::vector<std::string> lines;
    std::set<std::string> replaced;
    for (const std::string& line : readLines(historyFile())) {
        const auto r = parseRecord(line);
        if (!r) continue; // damaged: nothing to keep
        if (const auto it = byId.find(r->id); it != byId.end()) {
            lines.push_back(recordJson(*it->second));
            replaced.insert(r->id);
        } else {
            lines.push_back(line);
        }
    }
    std::set<std::string> ids;
    for (const Record& r : completed)
        if (ids.insert(r.id).second && !replaced.count(r.id)) lines.push_back(recordJson(*byId[r.id]));
    // The newest kKeptRecords only; the logs follow the records kept.
    if (lines.size() > kKeptRecords) lines.erase(lines.begin(), lines.end() - kKeptRecords);
    if (!rewrite(lines)) {
        diagnose("cannot complete the records in " + historyFile().string());
        // Kept for the next write, before whatever was posted since (the last posted of a run wins).
        auto& again = pending[historyFile()];
        again.insert(again.begin(), std::make_move_iterator(completed.begin()),
                     std::make_move_iterator(completed.end()));
        return tryAgainLater();
    }
    completionRetries()[historyFile()] = 0;
    // Only an ended run can let a log go: a batch of phase changes leaves the logs as they are.
    if (std::any_of(completed.begin(), completed.end(), [](const Record& r) { return !r.ended.empty(); }))
        pruneLogs(lines, ids);
}

void UpdateHistory::tryAgainLater() {
    int& tries = completionRetries()[historyFile()];
    if (++tries <= kCompletionRetries) {
        HistoryWriter::instance().post([self = shared_from_this()] { self->writeCompletions(); });
        return;
    }
    tries = 0;
    const auto waiting = pendingCompletions().find(historyFile());
    diagnose(std::to_string(waiting == pendingCompletions().end() ? 0 : waiting->second.size()) +
             " records could not be written to " + historyFile().string() + " after " +
             std::to_string(kCompletionRetries + 1) + " tries; they are tried again with the next record");
}

std::unique_ptr<Platform::FileLock> UpdateHistory::lockHistory() const {
    Platform::FileLock::Result result;
    std::string why;
    auto lock = Platform::FileLock::take(folder_ / "history.lock", kLockWait, &result, &why);
    if (!lock) diagnose("cannot lock the update history: " + why);
    return lock;
}

bool UpdateHistory::rewrite(const std::vector<std::string>& lines) const {
    const size_t first = lines.size() > kKeptRecords ? lines.size() - kKeptRecords : 0;
    std::string text;
    for (size_t i = first; i < lines.size(); ++i)
        text += lines[i] + "\n";
    // A name nobody can have made beforehand, made by this open alone.
    std::random_device random;
    char suffix[24];
    std::snprintf(suffix, sizeof suffix, "%08x%08x", random(), random());
    const std::string prefix = "history.jsonl.tmp-";
    const fs::path temporary = folder_ / (prefix + suffix);
    // Every rewrite holds the history's lock, as this one does: a temporary file there now is what a
    // process that was killed while it wrote left behind.
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(folder_, ec))
        if (entry.path().filename().string().rfind(prefix, 0) == 0) fs::remove(entry.path(), ec);
    Platform::OwnFile file = openOwnFile(temporary, Platform::OwnFile::Mode::CreateNew);
    if (!file) return false;
    const bool written = file.writeAll(text) && file.sync();
    file.close();
    if (written) Platform::replaceFile(temporary, historyFile(), ec);
    if (!written || ec) {
        fs::remove(temporary, ec);
        return false;
    }
    Platform::syncFolder(folder_);
    return true;
}

void UpdateHistory::pruneLogs(const std::vector<std::string>& lines,
                              const std::set<std::string>& recorded) const {
    // The newest logs by the time their records say they began (a clock set back does not make the running
    // update's log the oldest), never the log of the update being recorded. A log without a record goes
    // first.
    std::map<std::string, std::string> started;
    std::set<std::string> unfinished;
    // An update still being written by another run (another unit, another process) keeps its log: a record
    // begun less than a day ago and not completed. One older than that was cut short long ago.
    const std::string dayAgo = utcTime(std::chrono::system_clock::now() - std::chrono::hours(24));
    const std::string hourAhead = utcTime(std::chrono::system_clock::now() + std::chrono::hours(1));
    for (const std::string& line : lines) {
        const auto r = parseRecord(line);
        if (!r) continue;
        started[r->id] = r->started;
        if (r->ended.empty() && r->started >= dayAgo && r->started <= hourAhead) unfinished.insert(r->id);
    }
    std::error_code ec;
    std::vector<std::pair<std::string, fs::path>> logs;
    for (const auto& entry : fs::directory_iterator(folder_, ec)) {
        const fs::path& path = entry.path();
        if (path.extension() != ".log" || unfinished.count(path.stem().string())) continue;
        const auto it = started.find(path.stem().string());
        // The logs of the records just written go last, whatever their times say.
        const std::string order = recorded.count(path.stem().string()) ? "1" : "0";
        logs.emplace_back(order + (it == started.end() ? std::string() : it->second + " " + it->first), path);
    }
    std::sort(logs.begin(), logs.end());
    // kKeptLogs in all.
    for (size_t i = 0; i + kKeptLogs < logs.size(); ++i)
        fs::remove(logs[i].second, ec);
}

namespace {
// The history keeps its outcomes and phases as ids; people read them in words, in their language.
std::string outcomeWords(const std::string& id) {
    static const std::map<std::string, const char*> words = {
        // TRANSLATORS: how a recorded update ended, in the last column of the --history table (beside the
        // phase it ended in); short, as the table must fit 100 columns.
        {"verified", NC_("history outcome", "updated and verified")},
        {"switch-failed", NC_("history outcome", "did not switch")},
        {"not-ready", NC_("history outcome", "not ready")},
        {"write-failed", NC_("history outcome", "write failed")},
        {"not-back", NC_("history outcome", "did not come back")},
        {"not-verified", NC_("history outcome", "not verified")},
        {"stopped", NC_("history outcome", "stopped")},
        {"unit-busy", NC_("history outcome", "held by another program")},
        {"interrupted", NC_("history outcome", "interrupted")},
    };
    const auto it = words.find(id);
    return it == words.end() ? id : GP::trc("history outcome", it->second);
}

// Where it ended, in a word: the table's phase column.
std::string phaseWords(const std::string& id) {
    static const std::map<std::string, const char*> words = {
        // TRANSLATORS: the phase a recorded update ended in (or was in when it was cut short), in a column of
        // the --history table; a word or two.
        {"switching", NC_("history phase", "switching")},
        {"writing-image-b", NC_("history phase", "writing")},
        {"writing-image-a", NC_("history phase", "writing")},
        {"writing", NC_("history phase", "writing")},
        {"installing", NC_("history phase", "installing")},
        {"restarting", NC_("history phase", "restarting")},
        {"searching", NC_("history phase", "coming back")},
        {"verifying", NC_("history phase", "verifying")},
    };
    const auto it = words.find(id);
    return it == words.end() ? id : GP::trc("history phase", it->second);
}

// The text in at most the columns, cut with "~" when it is longer (a table line must not wrap).
std::string fitted(const std::string& text, int columns) {
    if (displayWidth(text) <= columns) return text;
    std::string out;
    int used = 0;
    for (size_t i = 0; i < text.size();) {
        const auto lead = static_cast<unsigned char>(text[i]);
        const size_t n = std::min<size_t>(lead >= 0xF0   ? 4
                                          : lead >= 0xE0 ? 3
                                          : lead >= 0xC0 ? 2
                                                         : 1,
                                          text.size() - i);
        const int width = displayWidth(std::string_view(text).substr(i, n));
        if (used + width > columns - 1) break;
        out.append(text, i, n);
        used += width;
        i += n;
    }
    return out + "~";
}

// A revision text with a secondary revision, "0.1.9 / 7", as "0.1.9/7": the firmware column is narrow.
std::string compactRevision(std::string text) {
    for (size_t at; (at = text.find(" / ")) != std::string::npos;)
        text.replace(at, 3, "/");
    return text;
}

// "2026-12-13T23:01:11Z" as "2026-12-13 23:01"; another text as it is.
std::string shortTime(const std::string& iso) {
    if (iso.size() == 20 && iso[10] == 'T' && iso[19] == 'Z')
        return iso.substr(0, 10) + " " + iso.substr(11, 5);
    return iso;
}
} // namespace

int printHistory(const UpdateHistory& history, bool json, std::FILE* out, std::FILE* err) {
    auto records = history.read();
    std::reverse(records.begin(), records.end());
    if (records.empty()) {
        if (history.historyFile().is_absolute())
            std::fprintf(err, "%s\n",
                         // TRANSLATORS: %1% is the path of the history file.
                         format(GP::tr("No update has been recorded yet (%1%)."),
                                printable(history.historyFile().string()))
                             .c_str());
        else
            std::fprintf(err, "%s\n",
                         GP::tr("No update history: neither XDG_STATE_HOME nor a home folder is known."));
        return 0;
    }
    if (json) {
        for (const auto& r : records)
            std::fprintf(out, "%s\n", UpdateHistory::recordJson(r).c_str());
        return 0;
    }
    // A table that fits 100 columns: when, unit, from -> to, phase and outcome. Every field comes from a
    // file that anyone with the user's rights may have written: shown escaped, and cut to its column.
    constexpr int kLine = 100;
    constexpr int kGap = 2;
    constexpr int kColumns = 5;
    // Each column as wide as its widest text up to its largest width; should the line still be too wide,
    // the column with the most beyond its least width gives a column, and again (the least widths fit).
    constexpr int kLargest[kColumns] = {16, 24, 22, 14, 60};
    constexpr int kLeast[kColumns] = {16, 8, 14, 8, 24};
    using Row = std::array<std::string, kColumns>;
    std::vector<Row> rows;
    std::vector<bool> simulated = {false}; // per row, the header's first
    // TRANSLATORS: the headings of the --history table's columns: when an update began (in UTC), the unit
    // (its serial number), its firmware before -> after, the phase it ended in, and how it ended.
    rows.push_back({GP::trc("history table", "Started (UTC)"), GP::trc("history table", "Unit"),
                    GP::trc("history table", "Firmware"), GP::trc("history table", "Phase"),
                    GP::trc("history table", "Outcome")});
    for (const auto& r : records) {
        const auto p = [](const std::string& field) { return printable(field.empty() ? "-" : field); };
        // To what the unit reported after the update where it was read, else to what this program carried.
        const std::string to = r.installedAfter ? *r.installedAfter : r.carried;
        rows.push_back({p(shortTime(r.started)), p(r.serial),
                        p(compactRevision(r.installedBefore)) + " -> " + p(compactRevision(to)),
                        // "Updated and verified" needs no phase; any other outcome says where it ended.
                        r.outcome == "verified" ? "-" : p(phaseWords(r.phase)), p(outcomeWords(r.outcome))});
        simulated.push_back(r.simulated);
    }
    // TRANSLATORS: after the outcome of an update in the --history table: it was simulated (--simulate).
    const std::string mark = std::string(" ") + GP::trc("history table", "(simulated)");
    const int markWidth = displayWidth(mark);
    int width[kColumns] = {};
    for (size_t i = 0; i < rows.size(); ++i)
        for (int c = 0; c < kColumns; ++c) {
            const int wanted = displayWidth(rows[i][size_t(c)]) + (c == 4 && simulated[i] ? markWidth : 0);
            width[c] = std::min(kLargest[c], std::max(width[c], wanted));
        }
    for (;;) {
        int total = (kColumns - 1) * kGap, widest = -1;
        for (int c = 0; c < kColumns; ++c) {
            total += width[c];
            if (width[c] > kLeast[c] && (widest < 0 || width[c] - kLeast[c] > width[widest] - kLeast[widest]))
                widest = c;
        }
        if (total <= kLine || widest < 0) break;
        --width[widest];
    }
    for (size_t i = 0; i < rows.size(); ++i) {
        std::string line;
        for (int c = 0; c < kColumns - 1; ++c)
            line += padded(fitted(rows[i][size_t(c)], width[c]), width[c] + kGap);
        // A long outcome is cut, never the mark of a simulated update.
        if (simulated[i])
            line += fitted(rows[i][4], std::max(1, width[4] - markWidth)) + mark;
        else
            line += fitted(rows[i][4], width[4]);
        std::fprintf(out, "%s\n", line.c_str());
    }
    return 0;
}
