#include "platform/sdl/SdlBackend.h"

#include "platform/Cursors.h"

#include <chrono>
#include <vector>

namespace Platform {

std::unique_ptr<SdlBackend> SdlBackend::create(std::string* error) {
    // Desktop-program defaults in place of SDL's game-oriented ones; they must be set before video starts.
    SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");  // else OpenGL costs start time and memory
    SDL_SetHint(SDL_HINT_QUIT_ON_LAST_WINDOW_CLOSE, "0"); // one close request, not close and quit
    SDL_SetHint(SDL_HINT_VIDEO_ALLOW_SCREENSAVER, "1");   // a firmware updater is no game
    SDL_SetHint(SDL_HINT_VIDEO_X11_NET_WM_BYPASS_COMPOSITOR, "0");
    if (SDL_Init(SDL_INIT_VIDEO) != 0) {
        if (error) *error = SDL_GetError();
        return nullptr;
    }
    std::unique_ptr<SdlBackend> backend(new SdlBackend);
    backend->wakeEvent_ = SDL_RegisterEvents(1);
    if (backend->wakeEvent_ == Uint32(-1)) {
        if (error) *error = "no user event type left";
        return nullptr;
    }
    return backend;
}

SdlBackend::~SdlBackend() {
    releaseCursors();
    SDL_Quit();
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

void SdlBackend::wake() {
    // One wake event in the queue is enough, however many threads post.
    if (wakeQueued_.exchange(true)) return;
    SDL_Event e{};
    e.type = wakeEvent_;
    if (SDL_PushEvent(&e) != 1) wakeQueued_ = false;
}

void SdlBackend::translate(const SDL_Event& e, const std::function<void(const Event&)>& onEvent) {
    if (e.type == wakeEvent_) {
        wakeQueued_ = false;
        return;
    }
    switch (e.type) {
    case SDL_QUIT:
        onEvent(Event{Event::Kind::QuitRequested});
        break;
    default:
        break;
    }
}

bool SdlBackend::loadCursors() {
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
    for (int i = 0; i < kCursorCount; ++i) {
        cursors_[size_t(i)] = SDL_CreateSystemCursor(kinds[i]);
        if (!cursors_[size_t(i)]) {
            releaseCursors();
            return false;
        }
    }
    return true;
}

void SdlBackend::releaseCursors() {
    for (SDL_Cursor*& c : cursors_) {
        if (c) SDL_FreeCursor(c);
        c = nullptr;
    }
}

void SdlBackend::showCursor(int index) {
    if (index < 0 || index >= kCursorCount || !cursors_[size_t(index)]) return;
    if (index == kCursorHidden) {
        SDL_ShowCursor(SDL_DISABLE);
        return;
    }
    SDL_ShowCursor(SDL_ENABLE);
    SDL_SetCursor(cursors_[size_t(index)]);
}

int SdlBackend::showMessageBox(const MessageBoxSpec& spec) {
    if (spec.buttons.empty()) return -1;
    std::vector<SDL_MessageBoxButtonData> buttons;
    buttons.reserve(spec.buttons.size());
    for (size_t i = 0; i < spec.buttons.size(); ++i) {
        Uint32 flags = 0;
        if (int(i) == spec.defaultIndex) flags |= SDL_MESSAGEBOX_BUTTON_RETURNKEY_DEFAULT;
        if (int(i) == spec.escapeIndex) flags |= SDL_MESSAGEBOX_BUTTON_ESCAPEKEY_DEFAULT;
        buttons.push_back({flags, int(i), spec.buttons[i].label.c_str()});
    }
    SDL_MessageBoxData data{};
    // SDL knows no question icon; information is the nearest.
    switch (spec.icon) {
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
    data.title = spec.caption.c_str();
    data.message = spec.text.c_str();
    data.numbuttons = int(buttons.size());
    data.buttons = buttons.data();
    int pressed = -1;
    if (SDL_ShowMessageBox(&data, &pressed) != 0) return -1;
    if (pressed < 0) pressed = spec.escapeIndex; // closed by the window manager
    return pressed >= 0 && size_t(pressed) < spec.buttons.size() ? spec.buttons[size_t(pressed)].code : -1;
}

bool SdlBackend::openUrl(const std::string& url) {
    return SDL_OpenURL(url.c_str()) == 0;
}

} // namespace Platform
