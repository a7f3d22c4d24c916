#pragma once
// The one thread that does the update history's file work: records begun and completed, and the lines of
// the support logs. An update's worker only hands work over and never waits on the file system, so a slow
// or hung home folder (NFS, a lock another process holds) delays the history, never the write. Record work
// is always kept; log lines beyond the queue's bound are dropped and counted.
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

class HistoryWriter {
public:
    static constexpr size_t kMaxQueuedLines = 4096;
    // How long the program waits for the history's writer to finish a piece of its last work before it
    // ends (a hung home folder must not hold it), and how long a reader of the history waits for that.
    static constexpr std::chrono::seconds kFinalDrain{5};
    static constexpr std::chrono::seconds kReadDrain{3};
    // A drain waits at most this many of its limits in all, however steadily the work goes on.
    static constexpr int kDrainLimits = 6;

    // The program's one writer; never destroyed (its thread may be busy as the process ends).
    static HistoryWriter& instance();

    // Never blocks on the file system.
    void post(std::function<void()> work);
    // False (and counted) when kMaxQueuedLines lines wait already.
    bool postLine(std::function<void()> work);
    // Waits until all work posted before the call is done, and what that work hands on, for as long as the
    // writer gets on: false once the limit has passed with no piece of work finished (a hung folder), never
    // for a slow one that moves. Called on the writer's own thread it does not wait (it would wait for
    // itself).
    bool drain(std::chrono::milliseconds limit);
    uint64_t droppedLines() const;
    bool onWriterThread() const { return std::this_thread::get_id() == thread_.get_id(); }

private:
    HistoryWriter();
    void run();

    mutable std::mutex lock_;
    std::condition_variable wake_, done_;
    std::deque<std::pair<bool, std::function<void()>>> queue_; // (is a log line, work)
    size_t queuedLines_ = 0;
    uint64_t posted_ = 0, finished_ = 0, dropped_ = 0;
    uint64_t handedOn_ = 0; // the place in the queue of the last work the writer posted itself
    std::thread thread_;
};
