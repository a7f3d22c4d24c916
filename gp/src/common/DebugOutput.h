#pragma once
// The general-purpose debug output. Lines go to the system log at debug level, to standard error when
// TALISKA_DEBUG is set, and to any sinks attached (tests attach their own). They never reach a dialog.
#include <functional>
#include <string_view>

namespace GP {

// Channels that are null, empty or start with "+" are always shown; any other channel only when
// TALISKA_DEBUG is "all" or names it (a comma-separated list: "startup,x11"), or a channel filter says so.
void debugPrint(const char* channel, std::string_view message);

// A filter for the channels that are not always shown; null restores the default (hidden).
void setDebugChannelFilter(std::function<bool(std::string_view channel)> filter);

using DebugSink = std::function<void(std::string_view line)>;
// Attaches a sink that receives every shown line (with its line feed); returns an id for detaching.
int attachDebugSink(DebugSink sink);
void detachDebugSink(int id);

// Attaches a sink for the lifetime of this object.
class ScopedDebugSink {
public:
    explicit ScopedDebugSink(DebugSink sink) : id_(attachDebugSink(std::move(sink))) {}
    ~ScopedDebugSink() { detachDebugSink(id_); }
    ScopedDebugSink(const ScopedDebugSink&) = delete;
    ScopedDebugSink& operator=(const ScopedDebugSink&) = delete;

private:
    int id_;
};

} // namespace GP
