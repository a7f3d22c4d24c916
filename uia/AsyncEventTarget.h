#pragma once
// A process-wide registry of handlers that other threads reach through the GUI thread's queue: a post
// with a key and a value runs the key's handler with the value on the GUI thread.
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>

namespace UIA {

class AsyncEventTarget {
public:
    AsyncEventTarget();
    ~AsyncEventTarget();
    AsyncEventTarget(const AsyncEventTarget&) = delete;
    AsyncEventTarget& operator=(const AsyncEventTarget&) = delete;

    // The target made by initToolkit, or null.
    static AsyncEventTarget* instance();

    void registerHandler(uint32_t key, std::function<void(uintptr_t)> handler);
    void unregisterHandler(uint32_t key);
    // Any thread.
    void post(uint32_t key, uintptr_t value);

    const std::string& className() const { return className_; }
    static const char* title() { return "AsyncEventTargetWindow"; }

private:
    friend bool initToolkit();
    friend void shutdownToolkit();

    std::recursive_mutex lock_;
    std::map<uint32_t, std::function<void(uintptr_t)>> handlers_;
    std::string className_;
    uint32_t handle_ = 0;
};

} // namespace UIA
