#include "app/HistoryWriter.h"

#include "gp/src/common/DebugOutput.h"
#include "platform/Process.h"

#include <algorithm>
#include <cstdint>
#include <exception>

HistoryWriter& HistoryWriter::instance() {
    // A forked child has the parent's object but not its thread: it makes a writer of its own (the
    // parent's is left as it is, its lock perhaps held by a thread the child does not have).
    static std::mutex made;
    static HistoryWriter* writer = nullptr;
    static uint32_t owner = 0;
    std::lock_guard guard(made);
    if (!writer || owner != Platform::processId()) {
        writer = new HistoryWriter;
        owner = Platform::processId();
    }
    return *writer;
}

HistoryWriter::HistoryWriter() : thread_([this] { run(); }) {}

void HistoryWriter::post(std::function<void()> work) {
    {
        std::lock_guard guard(lock_);
        queue_.emplace_back(false, std::move(work));
        ++posted_;
        if (onWriterThread()) handedOn_ = posted_;
    }
    wake_.notify_one();
}

bool HistoryWriter::postLine(std::function<void()> work) {
    {
        std::lock_guard guard(lock_);
        if (queuedLines_ >= kMaxQueuedLines) {
            ++dropped_;
            return false;
        }
        queue_.emplace_back(true, std::move(work));
        ++queuedLines_;
        ++posted_;
    }
    wake_.notify_one();
    return true;
}

bool HistoryWriter::drain(std::chrono::milliseconds limit) {
    if (onWriterThread()) return false;
    // The work posted so far, and what it hands on (a completed record, written with others); not what
    // an update that still runs posts meanwhile.
    std::unique_lock guard(lock_);
    const uint64_t wanted = posted_;
    const auto done = [&] { return finished_ >= std::max(wanted, handedOn_); };
    // Each piece may take up to the limit; all of them together no more than a few limits, so that a slow
    // disk that still makes progress does not hold the program's end for minutes.
    const auto deadline = std::chrono::steady_clock::now() + limit * kDrainLimits;
    for (uint64_t seen = finished_;; seen = finished_) {
        const auto until = std::min(deadline, std::chrono::steady_clock::now() + limit);
        if (!done_.wait_until(guard, until, [&] { return done() || finished_ != seen; })) return false;
        if (done()) return true;
    }
}

uint64_t HistoryWriter::droppedLines() const {
    std::lock_guard guard(lock_);
    return dropped_;
}

void HistoryWriter::run() {
    std::unique_lock guard(lock_);
    for (;;) {
        wake_.wait(guard, [this] { return !queue_.empty(); });
        auto [line, work] = std::move(queue_.front());
        queue_.pop_front();
        if (line) --queuedLines_;
        guard.unlock();
        // The history is worth less than the program: whatever its files throw is reported, not raised.
        try {
            work();
        } catch (const std::exception& e) {
            GP::debugPrint("+history", std::string("the update history failed: ") + e.what());
        }
        guard.lock();
        ++finished_;
        done_.notify_all();
    }
}
