/*
 * Keeps the trace settings in file-level state: an atomic threshold, a set of enabled channels and
 * an output stream both guarded by one mutex, and an atomic count of live DetailListeners. trace
 * formats a message only after the level and channel checks pass, writes it to the stream under
 * the mutex, and then writes it to the debug output. detail formats only while the listener count
 * is above zero.
 */
#include "hwl2/Trace.h"

#include "gp/src/common/DebugOutput.h"

#include <atomic>
#include <cstdarg>
#include <mutex>
#include <set>

namespace HWL2 {

namespace {
std::atomic<int> threshold{2};
std::mutex lock;
std::set<std::string> channels;
std::FILE* stream = nullptr;
std::atomic<int> listeners{0};
} // namespace

void setTraceThreshold(int level) {
    threshold = level;
}
int traceThreshold() {
    return threshold;
}

void enableTraceChannel(const std::string& channel, bool on) {
    std::lock_guard guard(lock);
    if (on)
        channels.insert(channel);
    else
        channels.erase(channel);
}

bool traceChannelEnabled(const std::string& channel) {
    std::lock_guard guard(lock);
    return channels.count(channel) != 0;
}

void setTraceStream(std::FILE* s) {
    std::lock_guard guard(lock);
    stream = s;
}

void trace(int level, const char* channel, const char* format, ...) {
    if (threshold > level) return;
    // With the default threshold of 2, a level-1 message has already returned above, so channels
    // matter only once the threshold is set to 1 or lower; a level-1 message with a null channel
    // is always dropped.
    if (level == 1 && !(channel && traceChannelEnabled(channel))) return;
    char text[1024];
    va_list args;
    va_start(args, format);
    // vsnprintf cuts longer messages to 1023 characters plus the terminator.
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    {
        std::lock_guard guard(lock);
        if (stream) {
            std::fputs(text, stream);
            std::fflush(stream);
        }
    }
    std::string_view line(text);
    // The trailing newline is kept for the stream and dropped for the debug output, which takes
    // one line at a time.
    if (!line.empty() && line.back() == '\n') line.remove_suffix(1);
    GP::debugPrint("+hwl2", line);
}

bool detailWanted() {
    // Only the count is read and no other data depends on it, so a relaxed load is enough.
    return listeners.load(std::memory_order_relaxed) > 0;
}

void detail(const char* format, ...) {
    if (!detailWanted()) return;
    char text[1024];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    GP::debugPrint("+hwl2", text);
}

DetailListener::DetailListener() {
    ++listeners;
}

DetailListener::~DetailListener() {
    --listeners;
}

} // namespace HWL2
