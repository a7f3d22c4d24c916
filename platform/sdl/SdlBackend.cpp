#include "platform/sdl/SdlBackend.h"

#include "platform/Cursors.h"
#include "platform/QuietThread.h"
#include "platform/sdl/SdlWindow.h"

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <utility>
#include <vector>

namespace Platform {

namespace {
// For requests from threads that may come before the backend or after it: the lock keeps the backend from
// going away while such a request uses it.
std::mutex liveLock;
SdlBackend* liveBackend = nullptr;
} // namespace

std::unique_ptr<SdlBackend> SdlBackend::create(std::string* error) {
    // Desktop-program defaults in place of SDL's game-oriented ones; they must be set before video starts.
    SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");  // else OpenGL costs start time and memory
    SDL_SetHint(SDL_HINT_QUIT_ON_LAST_WINDOW_CLOSE, "0"); // one close request, not close and quit
    SDL_SetHint(SDL_HINT_VIDEO_ALLOW_SCREENSAVER, "1");   // a firmware updater is no game
    SDL_SetHint(SDL_HINT_VIDEO_X11_NET_WM_BYPASS_COMPOSITOR, "0");
    SDL_SetHint(SDL_HINT_MOUSE_FOCUS_CLICKTHROUGH, "1"); // the click that activates a window counts
    // SIGINT and SIGTERM are the program's own: during a write they must not end it through a question
    // nobody may be there to answer.
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    beforeVideo();
    if (SDL_Init(SDL_INIT_VIDEO) != 0) {
        if (error) *error = SDL_GetError();
        return nullptr;
    }
    // Without a display SDL falls back to drivers that show nothing; a user would see a program that runs
    // with no window. They are taken only when asked for by name (tests do).
    const char* driver = SDL_GetCurrentVideoDriver();
    const char* wanted = SDL_getenv("SDL_VIDEODRIVER");
    if (driver && (std::strcmp(driver, "offscreen") == 0 || std::strcmp(driver, "dummy") == 0) &&
        !(wanted && std::strcmp(wanted, driver) == 0)) {
        if (error) *error = "neither an X11 nor a Wayland display was found";
        SDL_Quit();
        return nullptr;
    }
    std::unique_ptr<SdlBackend> backend(new SdlBackend);
    backend->wakeEvent_ = SDL_RegisterEvents(1);
    if (backend->wakeEvent_ == Uint32(-1)) {
        if (error) *error = "no user event type left";
        return nullptr;
    }
    // The waker takes no signal of the process's.
    backend->waker_ = startQuietThread([b = backend.get()] { b->runWaker(); });
    std::lock_guard live(liveLock);
    liveBackend = backend.get();
    return backend;
}

SdlBackend::~SdlBackend() {
    {
        std::lock_guard live(liveLock);
        liveBackend = nullptr;
    }
    {
        std::lock_guard guard(wakeLock_);
        stopping_ = true;
    }
    wakeWanted_.notify_one();
    if (waker_.joinable()) waker_.join();
    releaseCursors();
    SDL_Quit();
}

void SdlBackend::runWaker() {
    std::unique_lock guard(wakeLock_);
    for (;;) {
        wakeWanted_.wait(guard, [this] { return wake_ || quit_ || stopping_; });
        if (stopping_) return;
        const bool wake = std::exchange(wake_, false), quit = std::exchange(quit_, false);
        guard.unlock();
        SDL_Event e{};
        if (quit) {
            e.type = SDL_QUIT;
            SDL_PushEvent(&e);
        }
        // One wake event in the queue is enough, however many threads post.
        if (wake && !wakeQueued_.exchange(true)) {
            e.type = wakeEvent_;
            if (SDL_PushEvent(&e) != 1) wakeQueued_ = false;
        }
        guard.lock();
    }
}

int64_t SdlBackend::nowMicros() {
    using namespace std::chrono;
    return duration_cast<microseconds>(steady_clock::now().time_since_epoch()).count();
}

// SDL blocks in the window system's wait only while one of its windows is shown; without one it polls
// every millisecond. The program always shows its main window while the loop runs.
void SdlBackend::waitForEvents(std::optional<int64_t> deadlineMicros,
                               const std::function<void(const Event&)>& onEvent) {
    SDL_Event e;
    int got;
    if (deadlineMicros) {
        const int64_t left = *deadlineMicros - nowMicros();
        if (left <= 0) {
            got = SDL_PollEvent(&e);
        } else {
            // Round up: waking early would only mean another wait.
            got = SDL_WaitEventTimeout(&e, int((left + 999) / 1000));
        }
    } else {
        got = SDL_WaitEvent(&e);
    }
    while (got) {
        translate(e, onEvent);
        got = SDL_PollEvent(&e);
    }
}

void SdlBackend::requestQuit() {
    std::lock_guard live(liveLock);
    SdlBackend* b = liveBackend;
    if (!b) return;
    {
        std::lock_guard guard(b->wakeLock_);
        b->quit_ = true;
    }
    b->wakeWanted_.notify_one();
}

void SdlBackend::wake() {
    {
        std::lock_guard guard(wakeLock_);
        wake_ = true;
    }
    wakeWanted_.notify_one();
}

namespace {
uint32_t modifiersOf(Uint16 mod) {
    uint32_t m = 0;
    if (mod & KMOD_SHIFT) m |= kModShift;
    if (mod & KMOD_CTRL) m |= kModControl;
    if (mod & KMOD_ALT) m |= kModAlt;
    if (mod & KMOD_GUI) m |= kModGui;
    if (mod & KMOD_CAPS) m |= kModCapsLock;
    return m;
}
} // namespace

std::unique_ptr<NativeWindow> SdlBackend::createWindow(const WindowOptions& options) {
    return SdlWindow::create(options, [this](int index) { return cursor(index); });
}

void SdlBackend::focusWindow(NativeWindow& window) {
    if (auto* w = dynamic_cast<SdlWindow*>(&window)) SDL_SetWindowInputFocus(w->sdlWindow());
}

void SdlBackend::captureMouse(bool on) {
    SDL_CaptureMouse(on ? SDL_TRUE : SDL_FALSE);
}

void SdlBackend::translate(const SDL_Event& e, const std::function<void(const Event&)>& onEvent) {
    if (e.type == wakeEvent_) {
        wakeQueued_ = false;
        return;
    }
    Event out;
    switch (e.type) {
    case SDL_QUIT:
        out.kind = Event::Kind::QuitRequested;
        break;
    case SDL_WINDOWEVENT:
        out.window = e.window.windowID;
        switch (e.window.event) {
        case SDL_WINDOWEVENT_CLOSE:
            out.kind = Event::Kind::CloseRequested;
            break;
        case SDL_WINDOWEVENT_EXPOSED:
            out.kind = Event::Kind::Exposed;
            break;
        case SDL_WINDOWEVENT_SIZE_CHANGED:
            out.kind = Event::Kind::Resized;
            out.width = e.window.data1, out.height = e.window.data2;
            break;
        case SDL_WINDOWEVENT_MOVED:
            out.kind = Event::Kind::Moved;
            break;
        case SDL_WINDOWEVENT_MINIMIZED:
            out.kind = Event::Kind::Minimized;
            break;
        case SDL_WINDOWEVENT_MAXIMIZED:
            out.kind = Event::Kind::Maximized;
            break;
        case SDL_WINDOWEVENT_RESTORED:
            out.kind = Event::Kind::Restored;
            break;
        case SDL_WINDOWEVENT_FOCUS_GAINED:
            out.kind = Event::Kind::FocusGained;
            break;
        case SDL_WINDOWEVENT_FOCUS_LOST:
            out.kind = Event::Kind::FocusLost;
            break;
        case SDL_WINDOWEVENT_ENTER:
            out.kind = Event::Kind::MouseEntered;
            break;
        case SDL_WINDOWEVENT_LEAVE:
            out.kind = Event::Kind::MouseLeft;
            break;
        case SDL_WINDOWEVENT_DISPLAY_CHANGED:
            out.kind = Event::Kind::DisplayChanged;
            break;
        default:
            return;
        }
        break;
    case SDL_MOUSEMOTION:
        out = Event(Event::Kind::MouseMoved, e.motion.windowID, e.motion.x, e.motion.y);
        out.buttons = e.motion.state;
        out.relX = e.motion.xrel, out.relY = e.motion.yrel;
        out.modifiers = modifiersOf(Uint16(SDL_GetModState()));
        break;
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP:
        out = Event(e.type == SDL_MOUSEBUTTONDOWN ? Event::Kind::ButtonDown : Event::Kind::ButtonUp,
                    e.button.windowID, e.button.x, e.button.y);
        out.button = e.button.button;
        out.clicks = e.button.clicks;
        out.modifiers = modifiersOf(Uint16(SDL_GetModState()));
        break;
    case SDL_MOUSEWHEEL:
        out.kind = Event::Kind::Wheel;
        out.window = e.wheel.windowID;
        SDL_GetMouseState(&out.x, &out.y);
        out.deltaX = e.wheel.x, out.deltaY = e.wheel.y;
        out.modifiers = modifiersOf(Uint16(SDL_GetModState()));
        break;
    case SDL_KEYDOWN:
    case SDL_KEYUP:
        out.kind = e.type == SDL_KEYDOWN ? Event::Kind::KeyDown : Event::Kind::KeyUp;
        out.window = e.key.windowID;
        out.scancode = e.key.keysym.scancode;
        out.keycode = e.key.keysym.sym;
        out.modifiers = modifiersOf(e.key.keysym.mod);
        out.repeat = e.key.repeat != 0;
        break;
    case SDL_TEXTINPUT:
        out.kind = Event::Kind::TextInput;
        out.window = e.text.windowID;
        out.text = e.text.text;
        break;
    default:
        return;
    }
    onEvent(out);
}

bool SdlBackend::loadCursors() {
    cursorsLoaded_ = true;
    return true;
}

SDL_Cursor* SdlBackend::cursor(int index) {
    static constexpr SDL_SystemCursor kinds[kCursorCount] = {
        SDL_SYSTEM_CURSOR_ARROW,    SDL_SYSTEM_CURSOR_CROSSHAIR, SDL_SYSTEM_CURSOR_HAND,
        SDL_SYSTEM_CURSOR_IBEAM,    SDL_SYSTEM_CURSOR_NO,        SDL_SYSTEM_CURSOR_SIZEALL,
        SDL_SYSTEM_CURSOR_SIZENESW, SDL_SYSTEM_CURSOR_SIZENS,    SDL_SYSTEM_CURSOR_SIZENWSE,
        SDL_SYSTEM_CURSOR_SIZEWE,
        SDL_SYSTEM_CURSOR_ARROW, // SDL has no up arrow
        SDL_SYSTEM_CURSOR_WAIT,
        SDL_SYSTEM_CURSOR_ARROW, // the hidden cursor: showCursor hides the pointer instead
        SDL_SYSTEM_CURSOR_HAND,     SDL_SYSTEM_CURSOR_HAND,      SDL_SYSTEM_CURSOR_ARROW,
        SDL_SYSTEM_CURSOR_ARROW,
    };
    if (!cursorsLoaded_ || index < 0 || index >= kCursorCount) return nullptr;
    SDL_Cursor*& c = cursors_[size_t(index)];
    // A cursor the theme cannot give is asked for once, not on every pointer move.
    if (!c && !cursorTried_[size_t(index)]) c = SDL_CreateSystemCursor(kinds[index]);
    cursorTried_[size_t(index)] = true;
    return c;
}

void SdlBackend::releaseCursors() {
    for (SDL_Cursor*& c : cursors_) {
        if (c) SDL_FreeCursor(c);
        c = nullptr;
    }
    cursorTried_ = {};
    cursorsLoaded_ = false;
}

void SdlBackend::showCursor(int index) {
    SDL_Cursor* c = cursor(index);
    if (!c) return;
    if (index == kCursorHidden) {
        SDL_ShowCursor(SDL_DISABLE);
        return;
    }
    SDL_ShowCursor(SDL_ENABLE);
    SDL_SetCursor(c);
}

void SdlBackend::discardInputQueuedMeanwhile() {
    // Clicks, keys and close requests meant for the main window while the box was open are dropped, not
    // replayed once it has closed (a second close request would ask the quit question again after "No").
    // Other window events (exposure, focus) stay, in their order; signals (SDL_QUIT) stay too.
    SDL_PumpEvents();
    SDL_FlushEvents(SDL_KEYDOWN, SDL_MOUSEWHEEL);
    SDL_FlushEvents(SDL_FINGERDOWN, SDL_FINGERMOTION);
    std::vector<SDL_Event> kept;
    SDL_Event e;
    while (SDL_PeepEvents(&e, 1, SDL_GETEVENT, SDL_WINDOWEVENT, SDL_WINDOWEVENT) == 1)
        if (e.window.event != SDL_WINDOWEVENT_CLOSE) kept.push_back(e);
    for (SDL_Event& k : kept)
        SDL_PushEvent(&k);
}

int SdlBackend::showMessageBox(const MessageBoxRequest& box) {
    if (box.buttons.empty()) return -1;
    std::vector<SDL_MessageBoxButtonData> buttons;
    buttons.reserve(box.buttons.size());
    for (size_t i = 0; i < box.buttons.size(); ++i) {
        Uint32 flags = 0;
        if (int(i) == box.defaultIndex) flags |= SDL_MESSAGEBOX_BUTTON_RETURNKEY_DEFAULT;
        if (int(i) == box.escapeIndex) flags |= SDL_MESSAGEBOX_BUTTON_ESCAPEKEY_DEFAULT;
        buttons.push_back({flags, int(i), box.buttons[i].label.c_str()});
    }
    SDL_MessageBoxData data{};
    // SDL knows no question icon; information is the nearest.
    switch (box.icon) {
    case MessageBoxIcon::Error:
        data.flags = SDL_MESSAGEBOX_ERROR;
        break;
    case MessageBoxIcon::Warning:
        data.flags = SDL_MESSAGEBOX_WARNING;
        break;
    case MessageBoxIcon::Question:
    case MessageBoxIcon::Information:
        data.flags = SDL_MESSAGEBOX_INFORMATION;
        break;
    case MessageBoxIcon::None:
        break;
    }
    data.flags |= SDL_MESSAGEBOX_BUTTONS_LEFT_TO_RIGHT;
    data.title = box.caption.c_str();
    data.message = box.text.c_str();
    data.numbuttons = int(buttons.size());
    data.buttons = buttons.data();
    int pressed = -1;
    const int shown = SDL_ShowMessageBox(&data, &pressed);
    discardInputQueuedMeanwhile();
    if (shown != 0) return -1;
    if (pressed < 0) pressed = box.escapeIndex; // closed by the window manager
    return pressed >= 0 && size_t(pressed) < box.buttons.size() ? box.buttons[size_t(pressed)].code : -1;
}

bool SdlBackend::openUrl(const std::string& url) {
    // SDL's launcher clears the signal mask in its child: the browser does not begin with the signals this
    // program keeps for its own thread blocked (the Xvfb tests check it).
    return SDL_OpenURL(url.c_str()) == 0;
}

bool SdlBackend::setClipboardText(const std::string& text) {
    return SDL_SetClipboardText(text.c_str()) == 0;
}

} // namespace Platform
