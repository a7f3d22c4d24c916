#include "platform/SleepInhibitor.h"
#include "platform/windows/Win32Support.h"

#include <atomic>
#include <future>
#include <thread>

namespace Platform {

namespace {
constexpr wchar_t kWindowClass[] = L"TaliskaUpdaterShutdownBlock";
// Asks the window's thread to let go; heeded only once the owner has said so, whoever posts it.
constexpr UINT kEnd = WM_APP + 1;
} // namespace

// Both halves of the lock belong to one thread of the lock's own: the execution state is the thread's (it
// ends with the thread, whatever thread the caller's is), and the shutdown block's reason can be set and
// cleared only by the thread that made the window. The window is top-level, as only those are asked
// whether the session may end, and hidden.
struct SleepInhibitor::Impl {
    std::thread thread;
    HWND window = nullptr;
    DWORD threadId = 0;
    std::atomic<bool> ending{false};

    static LRESULT CALLBACK proc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
        if (message == WM_NCCREATE)
            SetWindowLongPtrW(window, GWLP_USERDATA,
                              LONG_PTR(reinterpret_cast<CREATESTRUCTW*>(lParam)->lpCreateParams));
        const auto* self = reinterpret_cast<const Impl*>(GetWindowLongPtrW(window, GWLP_USERDATA));
        switch (message) {
        case WM_QUERYENDSESSION:
            return FALSE; // a write is running: the session waits, and the user is shown why
        case WM_CLOSE:
            return 0; // only the lock's owner ends it
        case kEnd:
            if (self && self->ending) {
                ShutdownBlockReasonDestroy(window);
                DestroyWindow(window);
            }
            return 0;
        case WM_DESTROY:
            PostQuitMessage(0);
            return 0;
        default:
            return DefWindowProcW(window, message, wParam, lParam);
        }
    }

    void run(const std::wstring& title, const std::wstring& reason, std::promise<std::string>& started) {
        threadId = GetCurrentThreadId();
        const HINSTANCE instance = GetModuleHandleW(nullptr);
        WNDCLASSEXW type{};
        type.cbSize = sizeof type;
        type.lpfnWndProc = proc;
        type.hInstance = instance;
        type.lpszClassName = kWindowClass;
        if (!RegisterClassExW(&type) && GetLastError() != ERROR_CLASS_ALREADY_EXISTS) {
            started.set_value("cannot register the shutdown block's window: " +
                              Windows::errorText(GetLastError()));
            return;
        }
        // The title names the program in the list of what holds up the shutdown.
        window = CreateWindowExW(WS_EX_TOOLWINDOW, kWindowClass, title.c_str(), WS_OVERLAPPED, 0, 0, 0, 0,
                                 nullptr, nullptr, instance, this);
        if (!window) {
            // Wine without a display fails without saying why.
            const DWORD error = GetLastError();
            started.set_value(
                "cannot make the shutdown block's window" +
                (error ? ": " + Windows::errorText(error) : std::string(" (no window system)")));
            return;
        }
        // Without a reason a hidden window's refusal still holds; the reason is what the user reads.
        ShutdownBlockReasonCreate(window, reason.c_str());
        SetThreadExecutionState(ES_CONTINUOUS | ES_SYSTEM_REQUIRED);
        started.set_value({});
        MSG message;
        while (GetMessageW(&message, nullptr, 0, 0) > 0) {
            TranslateMessage(&message);
            DispatchMessageW(&message);
        }
        SetThreadExecutionState(ES_CONTINUOUS);
    }
};

SleepInhibitor::SleepInhibitor(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

std::unique_ptr<SleepInhibitor> SleepInhibitor::take(const std::string& who, const std::string& why,
                                                     std::string* error) {
    auto impl = std::make_unique<Impl>();
    std::promise<std::string> started;
    auto result = started.get_future();
    // The thread keeps the promise: it is done with it only once the thread has ended.
    impl->thread =
        std::thread([self = impl.get(), title = Windows::wide(who), reason = Windows::wide(why),
                     started = std::move(started)]() mutable { self->run(title, reason, started); });
    const std::string failed = result.get();
    if (!failed.empty()) {
        impl->thread.join();
        if (error) *error = failed;
        return nullptr;
    }
    return std::unique_ptr<SleepInhibitor>(new SleepInhibitor(std::move(impl)));
}

SleepInhibitor::~SleepInhibitor() {
    impl_->ending = true;
    // A queue too full to take the request still ends with its thread, and the window with it.
    if (!PostMessageW(impl_->window, kEnd, 0, 0)) PostThreadMessageW(impl_->threadId, WM_QUIT, 0, 0);
    impl_->thread.join();
}

} // namespace Platform
