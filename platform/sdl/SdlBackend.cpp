#include "platform/sdl/SdlBackend.h"

#include <SDL.h>

#include <vector>

namespace Platform {

SdlBackend::SdlBackend() {
    // Desktop-program defaults in place of SDL's game-oriented ones; they must be set before the video
    // subsystem starts.
    SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
    SDL_SetHint(SDL_HINT_QUIT_ON_LAST_WINDOW_CLOSE, "0");
    SDL_SetHint(SDL_HINT_VIDEO_ALLOW_SCREENSAVER, "1");
    SDL_SetHint(SDL_HINT_VIDEO_X11_NET_WM_BYPASS_COMPOSITOR, "0");
}

SdlBackend::~SdlBackend() { SDL_Quit(); }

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
    case MessageBoxIcon::Error: data.flags = SDL_MESSAGEBOX_ERROR; break;
    case MessageBoxIcon::Warning: data.flags = SDL_MESSAGEBOX_WARNING; break;
    case MessageBoxIcon::Question:
    case MessageBoxIcon::Information: data.flags = SDL_MESSAGEBOX_INFORMATION; break;
    case MessageBoxIcon::None: break;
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

bool SdlBackend::openUrl(const std::string& url) { return SDL_OpenURL(url.c_str()) == 0; }

} // namespace Platform
