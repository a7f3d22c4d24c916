/*
 * Keeps the process-wide diagnostics listeners under one mutex, keyed by increasing ids handed out
 * on registration. Each text goes first to the debug output and then to every listener, in id
 * order.
 */
#include "weft/style/StyleDiagnostics.h"

#include "gp/src/common/DebugOutput.h"

#include <fmt/format.h>
#include <map>
#include <mutex>

namespace Weft {

namespace {
std::mutex lock;
std::map<int, StyleDiagnosticsListener> listeners;
int nextId = 1;
} // namespace

int addStyleDiagnosticsListener(StyleDiagnosticsListener listener) {
    std::lock_guard guard(lock);
    listeners.emplace(nextId, std::move(listener));
    return nextId++;
}

void removeStyleDiagnosticsListener(int id) {
    std::lock_guard guard(lock);
    listeners.erase(id);
}

void reportStyleDiagnostic(const std::string& sheet, int line, const std::string& message) {
    passStyleDiagnostic(fmt::format("Stylesheet error: {0}:{1} - {2}", sheet, line, message));
}

void passStyleDiagnostic(const std::string& text) {
    GP::debugPrint("-styles", text);
    // The listeners run on a copy taken under the lock, with the lock released, so a listener may
    // add or remove listeners without blocking on it.
    std::map<int, StyleDiagnosticsListener> copy;
    {
        std::lock_guard guard(lock);
        copy = listeners;
    }
    for (auto& [id, l] : copy)
        l(text);
}

} // namespace Weft
