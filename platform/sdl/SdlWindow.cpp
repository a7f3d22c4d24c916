#include "platform/sdl/SdlWindow.h"

#include "platform/Cursors.h"
#include "platform/sdl/SdlBackend.h"

namespace Platform {

std::unique_ptr<SdlWindow> SdlWindow::create(const WindowOptions& options,
                                             std::function<SDL_Cursor*(int)> cursors) {
    std::unique_ptr<SdlWindow> w(new SdlWindow);
    Uint32 flags = SDL_WINDOW_HIDDEN;
    if (options.frameless) flags |= SDL_WINDOW_BORDERLESS;
    if (!options.fixedSize) flags |= SDL_WINDOW_RESIZABLE;
    const int x = options.x ? *options.x : int(SDL_WINDOWPOS_CENTERED);
    const int y = options.y ? *options.y : int(SDL_WINDOWPOS_CENTERED);
    w->window_ = SDL_CreateWindow(options.title.c_str(), x, y, options.width, options.height, flags);
    if (!w->window_) return nullptr;
    w->fixedSize_ = options.fixedSize;
    if (options.fixedSize) {
        // Minimum = maximum size: the window manager offers no resizing.
        SDL_SetWindowMinimumSize(w->window_, options.width, options.height);
        SDL_SetWindowMaximumSize(w->window_, options.width, options.height);
    }
    SdlBackend::noteOwnWindow(w->x11Window(), true);
    w->followScale();
    // A window whose frame cannot be had could show nothing: it is no window.
    if (!SDL_GetWindowSurface(w->window_)) return nullptr;
    w->cursors_ = std::move(cursors);
    // Asked on every pointer event: the display's resource database does not change for this connection.
    w->dpiScale_ = w->readDpiScale();
    return w;
}

SdlWindow::~SdlWindow() {
    if (window_) {
        SdlBackend::noteOwnWindow(x11Window(), false);
        SDL_DestroyWindow(window_);
    }
}

void SdlWindow::setIcon(const uint32_t* pixels, int width, int height) {
    SDL_Surface* s = SDL_CreateRGBSurfaceWithFormatFrom(const_cast<uint32_t*>(pixels), width, height, 32,
                                                        width * 4, SDL_PIXELFORMAT_ARGB8888);
    if (!s) return;
    SDL_SetWindowIcon(window_, s);
    SDL_FreeSurface(s);
}

void SdlWindow::raise() {
    if (isMinimized()) SDL_RestoreWindow(window_);
    SDL_ShowWindow(window_);
    SDL_RaiseWindow(window_);
}

void SdlWindow::setSize(int width, int height) {
    if (fixedSize_) {
        SDL_SetWindowMinimumSize(window_, width, height);
        SDL_SetWindowMaximumSize(window_, width, height);
    }
    SDL_SetWindowSize(window_, width, height);
}

DeviceRect SdlWindow::workArea() const {
    SDL_Rect r{0, 0, 0, 0};
    const int display = SDL_GetWindowDisplayIndex(window_);
    if (SDL_GetDisplayUsableBounds(display < 0 ? 0 : display, &r) != 0) SDL_GetDisplayBounds(0, &r);
    return {r.x, r.y, r.x + r.w, r.y + r.h};
}

void SdlWindow::present(const uint32_t* pixels, int width, int height, const DeviceRect& source,
                        const DeviceRect&) {
    // The window's own surface is the frame the system shows: the damaged rows are copied into it and only
    // they are sent, with no buffer of the window's size of our own in between. (Asked for each time: the
    // surface is made anew when the window's size changes.)
    SDL_Surface* target = SDL_GetWindowSurface(window_);
    if (!target || width <= 0 || height <= 0) return;
    // The alpha byte is no window transparency: where the window's pixels are 0xXXRRGGBB, ours are read as
    // such, so that rows are copied as they are; other formats are converted.
    const Uint32 format =
        target->format->format == SDL_PIXELFORMAT_RGB888 ? SDL_PIXELFORMAT_RGB888 : SDL_PIXELFORMAT_ARGB8888;
    SDL_Surface* from = SDL_CreateRGBSurfaceWithFormatFrom(const_cast<uint32_t*>(pixels), width, height, 32,
                                                           width * 4, format);
    if (!from) return;
    SDL_SetSurfaceBlendMode(from, SDL_BLENDMODE_NONE); // copy, never blend
    if (target->w == width && target->h == height) {
        SDL_Rect r{source.left, source.top, source.right - source.left, source.bottom - source.top};
        const SDL_Rect all{0, 0, width, height};
        SDL_Rect clipped;
        if (SDL_IntersectRect(&r, &all, &clipped)) {
            SDL_Rect at = clipped;
            if (SDL_BlitSurface(from, &clipped, target, &at) == 0)
                SDL_UpdateWindowSurfaceRects(window_, &clipped, 1);
        }
    } else {
        // Another size (the window manager did not keep ours): the whole picture stretched smoothly onto
        // the whole window, in the window's format (converted first where it is another).
        SDL_Surface* same =
            target->format->format == format ? from : SDL_ConvertSurface(from, target->format, 0);
        if (same && SDL_SoftStretchLinear(same, nullptr, target, nullptr) == 0)
            SDL_UpdateWindowSurface(window_);
        if (same && same != from) SDL_FreeSurface(same);
    }
    SDL_FreeSurface(from);
}

void SdlWindow::setCursor(int index) {
    SDL_Cursor* c = cursors_ ? cursors_(index) : nullptr;
    if (!c) return;
    if (index == kCursorHidden) {
        SDL_ShowCursor(SDL_DISABLE);
        return;
    }
    SDL_ShowCursor(SDL_ENABLE);
    SDL_SetCursor(c);
}

void SdlWindow::setTransientFor(NativeWindow* parent) {
    auto* p = dynamic_cast<SdlWindow*>(parent);
    if (p) SDL_SetWindowModalFor(window_, p->window_);
}

} // namespace Platform
