/*
 * Decides per channel whether a debug line is shown, and sends each shown line to the system log,
 * to standard error when TALISKA_DEBUG is set, and to every attached sink. The channel filter and
 * the sink map sit behind one mutex that debugPrint holds throughout. Sinks are therefore called
 * under it, and must not print, attach or detach from inside, because std::mutex is not recursive.
 */
#include "gp/src/common/DebugOutput.h"

#include "platform/SystemLog.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <string>

namespace GP {

namespace {
std::mutex lock;
std::function<bool(std::string_view)> channelFilter;
std::map<int, DebugSink> sinks;
int nextSinkId = 1;

const char* debugEnvironment() {
    // The variable is read once, on first use; later changes to the environment are not seen.
    static const char* value = std::getenv("TALISKA_DEBUG");
    return value;
}
// Whether the channel is one of a comma-separated list ("startup,x11"), as TALISKA_DEBUG may give them.
bool named(const char* list, std::string_view channel) {
    if (!list || channel.empty()) return false;
    for (std::string_view rest = list; !rest.empty();) {
        const size_t comma = rest.find(',');
        if (rest.substr(0, comma) == channel) return true;
        if (comma == std::string_view::npos) break;
        rest.remove_prefix(comma + 1);
    }
    return false;
}
} // namespace

void debugPrint(const char* channel, std::string_view message) {
    std::string_view name = channel ? channel : "";
    std::unique_lock guard(lock);
    const bool always = name.empty() || name.front() == '+';
    if (!always) {
        const char* env = debugEnvironment();
        const bool all = env && std::strcmp(env, "all") == 0;
        if (!all && !named(env, name) && !(channelFilter && channelFilter(name))) return;
    }
    // A '+' or '-' prefix is dropped from the printed name; only '+' also forces the line to show.
    if (!name.empty() && (name.front() == '+' || name.front() == '-')) name.remove_prefix(1);

    std::string line;
    line.reserve(name.size() + message.size() + 3);
    if (!name.empty()) line.append(name).append(": ");
    line.append(message).push_back('\n');

    // The system log gets the line without its line feed; standard error and the sinks get it with
    // the line feed.
    Platform::writeSystemLog(std::string_view(line).substr(0, line.size() - 1));
    if (debugEnvironment()) std::fwrite(line.data(), 1, line.size(), stderr);
    for (const auto& [id, sink] : sinks)
        sink(line);
}

void setDebugChannelFilter(std::function<bool(std::string_view)> filter) {
    std::lock_guard guard(lock);
    channelFilter = std::move(filter);
}

int attachDebugSink(DebugSink sink) {
    std::lock_guard guard(lock);
    const int id = nextSinkId++;
    sinks.emplace(id, std::move(sink));
    return id;
}

void detachDebugSink(int id) {
    std::lock_guard guard(lock);
    sinks.erase(id);
}

} // namespace GP
