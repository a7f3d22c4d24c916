#include "platform/InstanceSocket.h"
#include "platform/windows/Win32Support.h"

#include <atomic>
#include <cstdio>
#include <future>
#include <thread>

namespace Platform {

namespace {
constexpr wchar_t kWindowClass[] = L"TaliskaUpdaterInstance";
// Asks the server's thread to end; heeded only once the owner has said so, whoever posts it.
constexpr UINT kEnd = WM_APP + 1;
// The running instance copies the request and answers before it acts on it: a second that does not
// hear in this time finds a hung instance.
constexpr UINT kDeliveryTimeoutMs = 1000;

bool knownKind(ULONG_PTR kind) {
    return kind == InstanceRequest::kRaise || kind == InstanceRequest::kOpenPath ||
           kind == InstanceRequest::kOpenText;
}

std::wstring desktopName() {
    const HDESK desk = GetThreadDesktop(GetCurrentThreadId());
    wchar_t name[256] = {};
    DWORD needed = 0;
    if (!desk || !GetUserObjectInformationW(desk, UOI_NAME, name, sizeof name - sizeof name[0], &needed))
        return {};
    return name;
}

// The claim on a marker's name: a window title can be taken twice, a named object cannot. Its name is
// per session ("Local"), told apart by desktop as the windows are, and short whatever the title: a digest
// (FNV-1a) of both.
std::wstring claimName(const std::wstring& title) {
    uint64_t hash = 14695981039346656037ull;
    for (wchar_t c : title + L'\n' + desktopName())
        for (int shift : {0, 8})
            hash = (hash ^ ((unsigned(c) >> shift) & 0xff)) * 1099511628211ull;
    wchar_t text[80];
    std::swprintf(text, 80, L"Local\\TaliskaUpdaterInstance-%016llx", static_cast<unsigned long long>(hash));
    return text;
}
} // namespace

std::string runtimeDirectory() {
    return {};
}

std::string instanceSocketPath(const std::string& instanceName) {
    const std::wstring sid = Windows::userSidText();
    return sid.empty() ? instanceName : instanceName + "@" + Windows::utf8(sid);
}

// The marker window is message-only (never shown, never asked to end the session) and lives on the
// server's own thread, whose message loop hands what arrives to the handler. Who sent a WM_COPYDATA
// cannot be told; the window is found only on this desktop, where a sender could type into the program
// anyway.
struct InstanceServer::Impl {
    std::function<void(const InstanceRequest&)> handler;
    Windows::Handle claim;
    std::thread thread;
    HWND window = nullptr;
    DWORD threadId = 0;
    std::atomic<bool> ending{false};

    static LRESULT CALLBACK proc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
        if (message == WM_NCCREATE)
            SetWindowLongPtrW(window, GWLP_USERDATA,
                              LONG_PTR(reinterpret_cast<CREATESTRUCTW*>(lParam)->lpCreateParams));
        auto* self = reinterpret_cast<Impl*>(GetWindowLongPtrW(window, GWLP_USERDATA));
        switch (message) {
        case WM_COPYDATA: {
            const auto* data = reinterpret_cast<const COPYDATASTRUCT*>(lParam);
            if (!self || !data || !knownKind(data->dwData) || data->cbData > kMaxPayload ||
                (data->cbData && !data->lpData))
                return FALSE;
            const InstanceRequest request{uint32_t(data->dwData),
                                          std::string(static_cast<const char*>(data->lpData), data->cbData)};
            // The data is the sender's until it is answered: copied, the sender goes on.
            ReplyMessage(TRUE);
            self->handler(request);
            return TRUE;
        }
        case WM_CLOSE:
            return 0; // only the server's owner ends it
        case kEnd:
            if (self && self->ending) DestroyWindow(window);
            return 0;
        case WM_DESTROY:
            PostQuitMessage(0);
            return 0;
        default:
            return DefWindowProcW(window, message, wParam, lParam);
        }
    }

    void run(const std::wstring& title, std::promise<bool>& started) {
        threadId = GetCurrentThreadId();
        const HINSTANCE instance = GetModuleHandleW(nullptr);
        WNDCLASSEXW type{};
        type.cbSize = sizeof type;
        type.lpfnWndProc = proc;
        type.hInstance = instance;
        type.lpszClassName = kWindowClass;
        if (!RegisterClassExW(&type) && GetLastError() != ERROR_CLASS_ALREADY_EXISTS) {
            started.set_value(false);
            return;
        }
        window = CreateWindowExW(0, kWindowClass, title.c_str(), 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                                 instance, this);
        started.set_value(window != nullptr);
        if (!window) return;
        MSG message;
        while (GetMessageW(&message, nullptr, 0, 0) > 0) {
            TranslateMessage(&message);
            DispatchMessageW(&message);
        }
    }
};

InstanceServer::InstanceServer() : impl_(std::make_unique<Impl>()) {}

std::unique_ptr<InstanceServer> InstanceServer::listen(const std::string& path,
                                                       std::function<void(const InstanceRequest&)> handler) {
    if (path.empty()) return nullptr;
    const std::wstring title = Windows::wide(path);
    // A crashed instance's claim and window went with its process: a live one's name is taken.
    Windows::Handle claim(CreateMutexW(nullptr, FALSE, claimName(title).c_str()));
    if (!claim || GetLastError() == ERROR_ALREADY_EXISTS) return nullptr;
    std::unique_ptr<InstanceServer> server(new InstanceServer);
    Impl& impl = *server->impl_;
    server->path_ = path;
    impl.claim = std::move(claim);
    impl.handler = std::move(handler);
    std::promise<bool> started;
    auto made = started.get_future();
    // The thread keeps the promise: it is done with it only once the thread has ended.
    impl.thread =
        std::thread([&impl, title, started = std::move(started)]() mutable { impl.run(title, started); });
    if (!made.get()) {
        impl.thread.join();
        return nullptr;
    }
    return server;
}

InstanceServer::~InstanceServer() {
    Impl& impl = *impl_;
    if (!impl.thread.joinable()) return;
    impl.ending = true;
    // A queue too full to take the request still ends with its thread, and the window with it.
    if (!PostMessageW(impl.window, kEnd, 0, 0)) PostThreadMessageW(impl.threadId, WM_QUIT, 0, 0);
    impl.thread.join();
}

InstanceContact contactRunningInstance(const std::string& path, const InstanceRequest& request) {
    if (path.empty()) return InstanceContact::NoInstance;
    const HWND window = FindWindowExW(HWND_MESSAGE, nullptr, kWindowClass, Windows::wide(path).c_str());
    if (!window) return InstanceContact::NoInstance;
    if (request.payload.size() > InstanceServer::kMaxPayload) return InstanceContact::Failed;
    // Only a process the user is working in may bring a window to the front: this one hands that on.
    if (request.kind == InstanceRequest::kRaise) {
        DWORD process = 0;
        if (GetWindowThreadProcessId(window, &process) && process) AllowSetForegroundWindow(process);
    }
    COPYDATASTRUCT data{};
    data.dwData = request.kind;
    data.cbData = DWORD(request.payload.size());
    data.lpData = data.cbData ? const_cast<char*>(request.payload.data()) : nullptr;
    DWORD_PTR answer = FALSE;
    if (!SendMessageTimeoutW(window, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&data),
                             SMTO_ABORTIFHUNG | SMTO_ERRORONEXIT, kDeliveryTimeoutMs, &answer))
        return IsWindow(window) ? InstanceContact::Failed : InstanceContact::NoInstance;
    return answer == TRUE ? InstanceContact::Delivered : InstanceContact::Failed;
}

} // namespace Platform
