#include "app/UpdateHistory.h"

#include "app/CliUnits.h"
#include "app/JsonOutput.h"
#include "gp/src/common/DebugOutput.h"
#include "platform/FileLock.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <fstream>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// UTC, ISO 8601; with milliseconds for the log's lines and the record's id.
std::string utcNow(bool milliseconds, bool compact = false) {
    const auto now = std::chrono::system_clock::now();
    const std::time_t t = std::chrono::system_clock::to_time_t(now);
    std::tm tm{};
    gmtime_r(&t, &tm);
    char text[40];
    std::strftime(text, sizeof text, compact ? "%Y%m%dT%H%M%S" : "%Y-%m-%dT%H:%M:%S", &tm);
    std::string out = text;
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

std::vector<std::string> readLines(const fs::path& file) {
    std::vector<std::string> lines;
    std::ifstream in(file);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

bool writeAll(int fd, const std::string& text) {
    size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += size_t(n);
    }
    return true;
}

// The run whose write this thread carries out (a worker), or null (the main thread, the USB event thread).
// Several units are written at once, each logged apart: a worker's lines go to its own run's log only,
// the shared threads' lines to every log open.
thread_local const void* writingRun = nullptr;

} // namespace

struct UpdateHistory::Run {
    std::mutex lock; // the record and the state; never held by a sink
    Record record;
    bool begun = false, attempted = false;
    std::unique_ptr<GP::ScopedDebugSink> sink;
    fs::path logPath;
    std::vector<std::string> earlier; // the phases before the first write, with their times

    // The log has a lock of its own, held for nothing but the file: the debug output calls the sink
    // under its lock, from any thread.
    std::mutex logLock;
    std::FILE* log = nullptr;

    void logLine(std::string_view text) {
        std::lock_guard guard(logLock);
        if (!log) return;
        std::fprintf(log, "%s %.*s", utcNow(true).c_str(), int(text.size()), text.data());
        if (text.empty() || text.back() != '\n') std::fputc('\n', log);
        std::fflush(log);
    }
    void closeLog() {
        std::lock_guard guard(logLock);
        if (log) std::fclose(log);
        log = nullptr;
    }
};

fs::path UpdateHistory::defaultFolder() {
    const char* state = std::getenv("XDG_STATE_HOME");
    if (state && *state == '/') return fs::path(state) / "taliska-updater";
    const char* home = std::getenv("HOME");
    return fs::path(home && *home ? home : "/tmp") / ".local" / "state" / "taliska-updater";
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
    std::lock_guard guard(lock_);
    std::vector<Record> out;
    for (const std::string& line : readLines(historyFile()))
        if (auto r = parseRecord(line)) out.push_back(std::move(*r));
    return out;
}

fs::path UpdateHistory::lastLog() const {
    std::lock_guard guard(lock_);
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
    UpdateObserver o;
    o.phase = [self = shared_from_this(), run](UpdatePhase phase) {
        std::lock_guard guard(run->lock);
        // An update is recorded once it writes to the unit.
        const std::string line = std::string("phase: ") + phaseName(phase);
        if (!run->begun && phase != UpdatePhase::WritingImageB && phase != UpdatePhase::WritingImageA) {
            run->earlier.push_back(utcNow(true) + " " + line);
            return;
        }
        // One attempt: a folder that cannot be written gives one diagnostic, not one per phase.
        if (!run->begun && !run->attempted) {
            run->attempted = true;
            run->begun = self->begin(*run);
        }
        run->logLine(line);
    };
    o.finished = [self = shared_from_this(), run](const UpdateReport& report) {
        std::lock_guard guard(run->lock);
        if (run->begun) self->complete(*run, report);
    };
    return o;
}

bool UpdateHistory::begin(Run& run) {
    std::lock_guard guard(lock_);
    std::error_code ec;
    fs::create_directories(folder_, ec);
    if (ec) {
        diagnose("cannot keep the update history in " + folder_.string() + ": " + ec.message());
        return false;
    }
    fs::permissions(folder_, fs::perms::owner_all, ec);
    // Processes that record at the same moment take turns: the id is chosen and the line appended under
    // the history's lock, so no two runs share an id and no line is lost to another's rewrite.
    const auto locked = lockHistory();
    if (!locked) return false;
    const std::string stamp = utcNow(true);
    run.record.started = utcNow(false);
    // Named by its time and unit; two in the same millisecond get a number.
    const std::string base = utcNow(true, true) + "-" + fileSafe(run.record.serial);
    run.record.id = base;
    for (int n = 2; fs::exists(folder_ / (run.record.id + ".log"), ec); ++n)
        run.record.id = base + "-" + std::to_string(n);
    run.record.outcome = "interrupted";
    run.record.phase = "writing";

    // Appended in one write; a line a crash cut short before it gets its own line ending first.
    const int fd = ::open(historyFile().c_str(), O_RDWR | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) {
        diagnose("cannot write " + historyFile().string() + ": " + std::strerror(errno));
        return false;
    }
    fchmod(fd, 0600);
    std::string line = recordJson(run.record) + "\n";
    struct stat st {};
    char last = '\n';
    if (fstat(fd, &st) == 0 && st.st_size > 0 && pread(fd, &last, 1, st.st_size - 1) == 1 && last != '\n')
        line.insert(line.begin(), '\n');
    const bool written = writeAll(fd, line) && fsync(fd) == 0;
    ::close(fd);
    if (!written) {
        diagnose("cannot write " + historyFile().string() + ": " + std::strerror(errno));
        return false;
    }

    run.logPath = folder_ / (run.record.id + ".log");
    const int logFd = ::open(run.logPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    {
        std::lock_guard logGuard(run.logLock);
        run.log = logFd >= 0 ? fdopen(logFd, "w") : nullptr;
    }
    if (!run.log) {
        if (logFd >= 0) ::close(logFd);
        diagnose("cannot write " + run.logPath.string() + ": " + std::strerror(errno));
    } else {
        lastLog_ = run.logPath;
        run.logLine("update " + run.record.id + " of " + run.record.serial + ": installed " +
                    run.record.installedBefore + ", carried " + run.record.carried + "; " + version_ + ", " +
                    ranFrom_);
        for (const std::string& line : run.earlier) {
            std::lock_guard logGuard(run.logLock);
            std::fprintf(run.log, "%s\n", line.c_str());
        }
        // The hardware layer's trace and the program's diagnostics while it writes, from any thread.
        Run* raw = &run;
        writingRun = raw;
        run.sink = std::make_unique<GP::ScopedDebugSink>([raw](std::string_view text) {
            if (!writingRun || writingRun == raw) raw->logLine(text);
        });
    }
    return true;
}

void UpdateHistory::complete(Run& run, const UpdateReport& report) {
    run.sink.reset();
    if (writingRun == &run) writingRun = nullptr;
    run.record.ended = utcNow(false);
    run.record.outcome = outcomeName(report.outcome);
    run.record.phase = phaseName(report.phase);
    if (report.after.found) run.record.installedAfter = report.after.installed;
    run.logLine("outcome: " + run.record.outcome + " in " + run.record.phase);
    run.closeLog();

    std::lock_guard guard(lock_);
    // Read again and written anew under the lock: whatever another process appended or completed
    // meanwhile is in what is read, and so in what is written.
    const auto locked = lockHistory();
    if (!locked) return;
    std::vector<std::string> lines;
    bool replaced = false;
    for (const std::string& line : readLines(historyFile())) {
        const auto r = parseRecord(line);
        if (!r) continue; // damaged: nothing to keep
        if (r->id == run.record.id) {
            lines.push_back(recordJson(run.record));
            replaced = true;
        } else {
            lines.push_back(line);
        }
    }
    if (!replaced) lines.push_back(recordJson(run.record));
    if (!rewrite(lines)) diagnose("cannot complete the record in " + historyFile().string());
    pruneLogs();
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
    const fs::path temporary = folder_ / ("history.jsonl.tmp-" + std::to_string(getpid()));
    const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) return false;
    const bool written = writeAll(fd, text) && fsync(fd) == 0;
    ::close(fd);
    std::error_code ec;
    if (written) fs::rename(temporary, historyFile(), ec);
    if (!written || ec) {
        fs::remove(temporary, ec);
        return false;
    }
    return true;
}

void UpdateHistory::pruneLogs() const {
    std::error_code ec;
    std::vector<fs::path> logs;
    for (const auto& entry : fs::directory_iterator(folder_, ec))
        if (entry.path().extension() == ".log") logs.push_back(entry.path());
    // The names begin with the time of their update.
    std::sort(logs.begin(), logs.end());
    for (size_t i = 0; i + kKeptLogs < logs.size(); ++i)
        fs::remove(logs[i], ec);
}

int printHistory(const UpdateHistory& history, bool json, std::FILE* out, std::FILE* err) {
    auto records = history.read();
    std::reverse(records.begin(), records.end());
    if (records.empty()) {
        std::fprintf(err, "No update has been recorded yet (%s).\n",
                     printable(history.historyFile()).c_str());
        return 0;
    }
    for (const auto& r : records) {
        if (json) {
            std::fprintf(out, "%s\n", UpdateHistory::recordJson(r).c_str());
            continue;
        }
        // Every field comes from a file that anyone with the user's rights may have written: shown escaped.
        const auto p = [](const std::string& field) { return printable(field); };
        const std::string after = r.installedAfter ? *r.installedAfter : "-";
        std::fprintf(out, "%-20s  %-12s  %-10s -> %-10s (carried %s)  %-13s  in %-15s  %s\n",
                     p(r.started).c_str(), p(r.serial).c_str(), p(r.installedBefore).c_str(),
                     p(after).c_str(), p(r.carried).c_str(), p(r.outcome).c_str(), p(r.phase).c_str(),
                     p(r.ranFrom + (r.simulated ? " (simulated)" : "")).c_str());
    }
    return 0;
}
