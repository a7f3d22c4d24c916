/*
 * Gives a standalone window its native side. create makes a backend window and enters its id in a
 * shared registry; routeEvent looks up each Platform::Event there, and handle turns it into
 * toolkit events sent to the owner first, then, for some kinds, to the Application. Damage is
 * gathered into one device rectangle: the first mark posts a paint message to the GUI queue, and
 * paint sends kEventWindowPaint with a bound device context, filling with the background colour
 * when nothing painted. Logical and device coordinates convert through dpiScale, and scaleFactor
 * is its whole-number ceiling. A static modal id keeps input from every other window.
 */
#include "uia/StandaloneWindowImpl.h"

#include "gp/src/common/ResourceStream.h"
#include "gp/src/common/StartupTrace.h"
#include "platform/Backend.h"
#include "uia/Application.h"
#include "uia/EventTarget.h"
#include "uia/InputEvents.h"
#include "uia/KeyCodes.h"
#include "uia/MessageQueue.h"
#include "uia/Picture.h"

#include <cmath>
#include <unordered_map>
#include <vector>

namespace UIA::DETAIL {

namespace {

constexpr uint32_t kPaintMessage = 15;

// Native window id to implementation, shared by all windows: an entry exists only while its
// implementation holds its native window, added in create and erased in destroy and the
// destructor.
std::unordered_map<uint32_t, StandaloneWindowImpl*>& registry() {
    static std::unordered_map<uint32_t, StandaloneWindowImpl*> windows;
    return windows;
}

// Without an application, per-monitor scaling counts as on.
bool perMonitorScaling() {
    const Application* app = Application::instance();
    return !app || app->perMonitorScaling();
}

// The smallest rectangle covering both; markDamage passes only non-empty rectangles here.
Platform::DeviceRect unite(const Platform::DeviceRect& a, const Platform::DeviceRect& b) {
    return {std::min(a.left, b.left), std::min(a.top, b.top), std::max(a.right, b.right),
            std::max(a.bottom, b.bottom)};
}

// Window-system button numbers (1 left, 2 middle, 3 right) to the toolkit's button bits.
int32_t toolkitButton(int button) {
    switch (button) {
    case 1:
        return kButtonLeft;
    case 2:
        return kButtonMiddle;
    case 3:
        return kButtonRight;
    default:
        return 0;
    }
}

} // namespace

StandaloneWindowImpl::StandaloneWindowImpl(EventTarget* owner) : owner_(owner) {
    // Any message on this handle with another number is ignored.
    paintHandle_ = MessageQueue::instance().createHandle([this](const Message& m) {
        if (m.number == kPaintMessage) paint();
    });
}

StandaloneWindowImpl::~StandaloneWindowImpl() {
    // Unregistered first, so routeEvent no longer reaches this object while it is taken apart.
    if (native_) registry().erase(native_->id());
    if (mouseCaptured_ && Platform::backend()) Platform::backend()->captureMouse(false);
    MessageQueue::instance().destroyHandle(paintHandle_);
}

bool StandaloneWindowImpl::create(const WindowParameters& p) {
    Platform::Backend* backend = Platform::backend();
    if (native_ || !backend) return false;
    Platform::WindowOptions options;
    options.fixedSize = p.windowFlags & WindowParameters::kFixedSize;
    options.frameless = p.windowFlags & WindowParameters::kFrameless;
    if (p.contentFlags & WindowParameters::kHasTitle) title_ = p.title;
    if (p.contentFlags & WindowParameters::kHasBackground) {
        // 0x00BBGGRR; 0 is the system's window colour, white.
        const uint32_t c = p.background ? p.background : 0xFFFFFF;
        // From 0x00BBGGRR to opaque 0xAARRGGBB: 0x00336699 becomes 0xFF996633. background_ stays
        // unset without kHasBackground, and paint then fills nothing.
        background_ = 0xFF000000u | ((c & 0xFF) << 16) | (c & 0xFF00) | ((c >> 16) & 0xFF);
    }
    options.title = title_;
    if (p.contentFlags & WindowParameters::kHasSize) {
        // Logical sizes of at least one pixel; they are scaled to device pixels once the window
        // exists.
        options.width = std::max(1, p.rect.width());
        options.height = std::max(1, p.rect.height());
    }
    native_ = backend->createWindow(options);
    if (!native_) return false;
    registry()[native_->id()] = this;

    // The window system only knows the display's scale once the window exists: sizes and positions are
    // applied again in device pixels.
    const float s = dpiScale();
    if ((p.contentFlags & WindowParameters::kHasSize) && s != 1.0f)
        native_->setSize(roundHalfAway(options.width * s), roundHalfAway(options.height * s));
    if (p.contentFlags & WindowParameters::kHasPosition) {
        // Logical position to device pixels, then kept inside the work area.
        placeInWorkArea(roundHalfAway(p.rect.left * s), roundHalfAway(p.rect.top * s));
    } else if (s != 1.0f) {
        // The system centred the window for its size at scale 1: centre its device size.
        const Platform::DeviceRect work = native_->workArea();
        int w = 0, h = 0;
        native_->size(w, h);
        placeInWorkArea(work.left + (work.right - work.left - w) / 2,
                        work.top + (work.bottom - work.top - h) / 2);
    }
    // Stored so that checkScaleChange reacts only to later changes.
    lastScaleFactor_ = scaleFactor();
    lastDpiScale_ = s;
    dispatchEvent(kEventWindowCreated, nullptr, false);
    // A handler of the created event may destroy the window, so success is judged after it.
    return native_ != nullptr;
}

namespace {
// Native id of the modal window, 0 when there is none; one value for all windows.
uint32_t modal = 0;

// The kinds blocked for other windows while one is modal; close requests count, while exposure,
// resizing and focus still pass.
bool isInput(Platform::Event::Kind kind) {
    using K = Platform::Event::Kind;
    switch (kind) {
    case K::CloseRequested:
    case K::MouseMoved:
    case K::ButtonDown:
    case K::ButtonUp:
    case K::Wheel:
    case K::KeyDown:
    case K::KeyUp:
    case K::TextInput:
        return true;
    default:
        return false;
    }
}
} // namespace

void StandaloneWindowImpl::setModalWindow(uint32_t nativeId) {
    modal = nativeId;
}

uint32_t StandaloneWindowImpl::modalWindow() {
    return modal;
}

bool StandaloneWindowImpl::routeEvent(const Platform::Event& e) {
    // Input for another window is swallowed while a modal window is up: reported as handled, with
    // nothing done. An id in no registry entry returns false.
    if (modal != 0 && e.window != modal && isInput(e.kind)) return true;
    const auto it = registry().find(e.window);
    if (it == registry().end()) return false;
    it->second->handle(e);
    return true;
}

float StandaloneWindowImpl::dpiScale() const {
    // 1 without a native window, without per-monitor scaling, or when the backend reports no
    // positive scale.
    if (!native_ || !perMonitorScaling()) return 1.0f;
    const float s = native_->dpiScale();
    return s > 0 ? s : 1.0f;
}

float StandaloneWindowImpl::scaleFactor() const {
    // The scale rounded up: 1.25 gives 2, and 2.0 stays 2.
    return std::ceil(dpiScale());
}

Point StandaloneWindowImpl::toLogical(int x, int y) const {
    const double s = dpiScale();
    // Rounded half away from zero, as pointer positions are: at 1.5, device x 151 is logical 101.
    return {roundHalfAway(x / s), roundHalfAway(y / s)};
}

bool StandaloneWindowImpl::dispatchEvent(uint32_t type, void* data, bool toApplication) {
    // The owner first; the application only when toApplication is set and the owner left the event
    // unhandled. The result tells whether either handled it.
    if (owner_ && owner_->sendEvent(type, data)) return true;
    Application* app = Application::instance();
    return toApplication && app && app->sendEvent(type, data);
}

void StandaloneWindowImpl::handle(const Platform::Event& e) {
    using K = Platform::Event::Kind;
    switch (e.kind) {
    case K::CloseRequested: {
        // Starts true, so an unhandled close request destroys the window; a handler keeps it by
        // writing false.
        bool answer = true;
        dispatchEvent(kEventCloseRequest, &answer, false);
        if (answer) destroy();
        break;
    }
    case K::Exposed:
        invalidateAll();
        break;
    case K::Resized: {
        invalidateAll();
        // 2 for minimized, 1 for maximized, 0 otherwise, the same coding used on state changes and
        // in setSize.
        int32_t state = isMinimized() ? 2 : isMaximized() ? 1 : 0;
        dispatchEvent(kEventWindowResized, &state, false);
        break;
    }
    case K::Minimized:
    case K::Maximized:
    case K::Restored: {
        int32_t state = e.kind == K::Minimized ? 2 : e.kind == K::Maximized ? 1 : 0;
        dispatchEvent(kEventWindowResized, &state, false);
        break;
    }
    case K::Moved:
    case K::DisplayChanged:
        checkScaleChange();
        break;
    case K::FocusGained:
        dispatchEvent(kEventWindowActivated, nullptr, false);
        dispatchEvent(kEventFocusGained, nullptr, false);
        break;
    case K::FocusLost:
        // Losing focus ends any drag: the capture goes, held buttons are forgotten, and the owner
        // hears of the lost capture before the deactivation.
        if (mouseCaptured_) {
            releaseMouse();
            buttonsHeld_ = 0;
            dispatchEvent(kEventCaptureLost, nullptr, false);
        }
        dispatchEvent(kEventWindowDeactivated, nullptr, false);
        dispatchEvent(kEventFocusLost, nullptr, false);
        break;
    case K::KeyDown:
    case K::KeyUp:
        handleKey(e);
        break;
    case K::TextInput: {
        std::string text = e.text;
        // Empty text is not sent; the text goes to the application too when the owner leaves it.
        if (!text.empty()) dispatchEvent(kEventText, &text, true);
        break;
    }
    case K::QuitRequested:
        break;
    default:
        // Moves, buttons, wheel and leaving go to handleMouse, which ignores any other kind.
        handleMouse(e);
        break;
    }
}

void StandaloneWindowImpl::handleMouse(const Platform::Event& e) {
    using K = Platform::Event::Kind;
    const int32_t mods = int32_t(modifierWord(e.modifiers));
    // Only moves and buttons carry a place; the wheel and leaving use the last one seen.
    if (e.kind == K::MouseMoved || e.kind == K::ButtonDown || e.kind == K::ButtonUp)
        lastX_ = e.x, lastY_ = e.y;
    const Point p = toLogical(lastX_, lastY_);
    switch (e.kind) {
    case K::ButtonDown:
    case K::ButtonUp: {
        const int32_t button = toolkitButton(e.button);
        // Buttons other than 1 to 3 are dropped without touching the held-button bits or the
        // capture.
        if (!button) return;
        const bool down = e.kind == K::ButtonDown;
        // The mouse stays ours while any button is held, so the release arrives even outside the window.
        if (down) {
            // Captured at the first held button; released further down, after the event is sent,
            // when the last one comes up. Two or more clicks make a press a double click.
            if (!buttonsHeld_) captureMouse();
            buttonsHeld_ |= uint32_t(button);
        } else {
            buttonsHeld_ &= ~uint32_t(button);
        }
        MouseEventData data{p.x, p.y, mods, button,
                            down ? (e.clicks >= 2 ? kDoubleClick : kPress) : kRelease};
        dispatchEvent(kEventMouseButton, &data, false);
        if (!down && !buttonsHeld_) releaseMouse();
        break;
    }
    case K::MouseMoved: {
        PointerEventData data{p.x, p.y, mods};
        // The window is entered by the first move inside it; the window system's own enter carries no place.
        if (!hover_) {
            hover_ = true;
            dispatchEvent(kEventMouseEnter, &data, false);
        }
        dispatchEvent(buttonsHeld_ ? kEventMouseDrag : kEventMouseMove, &data, false);
        // Raw motion is reported only while the mouse is captured and the system gives a relative
        // move.
        if (mouseCaptured_ && (e.relX || e.relY)) {
            // Relative motion at the system's default pointer speed (10 of 20): 10^1.747 x 0.019.
            static const double kSpeedFactor = std::pow(10.0, 1.747) * 0.019;
            RawMotionEventData raw{p.x, p.y, mods, e.relX * kSpeedFactor, e.relY * kSpeedFactor};
            dispatchEvent(kEventMouseRaw, &raw, false);
        }
        break;
    }
    case K::MouseLeft: {
        hover_ = false;
        PointerEventData data{p.x, p.y, mods};
        dispatchEvent(kEventMouseLeave, &data, false);
        break;
    }
    case K::Wheel: {
        // One notch is 120; Shift turns the vertical wheel into a horizontal one. The place is in device
        // pixels of the client area, unscaled.
        const bool shift = e.modifiers & Platform::kModShift;
        if (e.deltaY) {
            // One notch, deltaY 1, is sent as 120; the last value is 1 for a vertical wheel and 0
            // for a horizontal one.
            WheelEventData data{lastX_, lastY_, mods, e.deltaY * 120, shift ? 0 : 1};
            dispatchEvent(kEventMouseWheel, &data, false);
        }
        if (e.deltaX) {
            WheelEventData data{lastX_, lastY_, mods, e.deltaX * 120, 0};
            dispatchEvent(kEventMouseWheel, &data, false);
        }
        break;
    }
    default:
        break;
    }
}

void StandaloneWindowImpl::reportModifiers(uint32_t word) {
    // kEventModifiers is sent only when the word changes, and reaches the application when the
    // owner leaves it.
    if (word == modifierWord_) return;
    modifierWord_ = word;
    ModifierEventData data{int32_t(word), 0};
    dispatchEvent(kEventModifiers, &data, true);
}

// Keys go to the application as well when the window leaves them unhandled.
void StandaloneWindowImpl::handleKey(const Platform::Event& e) {
    const bool down = e.kind == Platform::Event::Kind::KeyDown;
    // On a press the new modifier word is reported before the key event, on a release after it.
    // The third value is true unless the key repeats.
    if (down) reportModifiers(modifierWord(e.modifiers));
    KeyEventData data{keyCode(e.keycode, e.scancode, e.modifiers), physicalKeyCode(e.scancode), !e.repeat};
    // Modifier keys alone only change the modifier word.
    if (data.physicalCode || (data.keyCode & 0x00FFFFFF))
        dispatchEvent(down ? kEventKeyDown : kEventKeyUp, &data, true);
    if (!down) reportModifiers(modifierWord(e.modifiers));
}

void StandaloneWindowImpl::checkScaleChange() {
    if (!perMonitorScaling()) return;
    const float dpi = dpiScale();
    // The logical size is kept: 300 device pixels at 1.5 become 400 at 2.0. A change from 1.25 to
    // 1.5 resizes but sends no kEventScaleChanged, as both ceilings are 2.
    if (native_ && dpi != lastDpiScale_) {
        // The window keeps its logical size at the new scale, and stays whole on the screen (where the
        // system suggests a rectangle, this is it).
        int w = 0, h = 0, x = 0, y = 0;
        native_->size(w, h);
        native_->position(x, y);
        native_->setSize(roundHalfAway(w / double(lastDpiScale_) * dpi),
                         roundHalfAway(h / double(lastDpiScale_) * dpi));
        lastDpiScale_ = dpi;
        placeInWorkArea(x, y);
        invalidateAll();
    }
    const float factor = scaleFactor();
    if (factor == lastScaleFactor_) return;
    lastScaleFactor_ = factor;
    float value = factor;
    dispatchEvent(kEventScaleChanged, &value, false);
    invalidateAll();
}

void StandaloneWindowImpl::markDamage(const Platform::DeviceRect& r) {
    // Empty or inverted rectangles are ignored. Only the first mark since the last paint posts a
    // message, so many marks bring one paint.
    if (!native_ || r.right <= r.left || r.bottom <= r.top) return;
    const bool wasDamaged = damaged_;
    damage_ = damaged_ ? unite(damage_, r) : r;
    damaged_ = true;
    if (!wasDamaged) MessageQueue::instance().post(paintHandle_, kPaintMessage);
}

void StandaloneWindowImpl::invalidateAll() {
    if (!native_) return;
    int w = 0, h = 0;
    native_->size(w, h);
    markDamage({0, 0, w, h});
}

void StandaloneWindowImpl::invalidate(const Rect& r) {
    const double s = dpiScale();
    // Rounded outward to whole device pixels: at 1.5, logical left 1 and right 3 cover device 1 to
    // 5.
    markDamage({int(std::floor(r.left * s)), int(std::floor(r.top * s)), int(std::ceil(r.right * s)),
                int(std::ceil(r.bottom * s))});
}

void StandaloneWindowImpl::update() {
    // Paints now; the paint message posted earlier then finds nothing damaged and does nothing.
    paint();
}

void StandaloneWindowImpl::paint() {
    if (!native_ || !damaged_) return;
    int w = 0, h = 0;
    native_->size(w, h);
    // The damage is clipped to the current size. damaged_ is cleared before the paint event, so
    // marks made while painting post a new paint.
    Platform::DeviceRect d{std::max(0, damage_.left), std::max(0, damage_.top), std::min(w, damage_.right),
                           std::min(h, damage_.bottom)};
    damaged_ = false;
    if (d.right <= d.left || d.bottom <= d.top) return;
    deviceContext_.bind(native_.get(), d, scaleFactor(), dpiScale());
    const bool painted = dispatchEvent(kEventWindowPaint, &deviceContext_, false);
    deviceContext_.unbind();
    GP::startupFirstFrame();
    if (!painted && background_) {
        // Nobody painted: the damaged area shows the background colour.
        const std::vector<uint32_t> fill(size_t(w) * size_t(h), *background_);
        native_->present(fill.data(), w, h, d, d);
    }
}

bool StandaloneWindowImpl::updateLayered(const Picture& picture) {
    // An empty picture counts as success and shows nothing.
    if (picture.empty()) return true;
    if (!native_) return false;
    // The window system composes our windows opaquely, so the premultiplied pixels are what it shows.
    std::vector<uint32_t> pixels(size_t(picture.width()) * size_t(picture.height()));
    const uint32_t* src = picture.pixels();
    for (size_t i = 0; i < pixels.size(); ++i)
        pixels[i] = premultiplied(src[i]);
    const Platform::DeviceRect all{0, 0, picture.width(), picture.height()};
    native_->present(pixels.data(), picture.width(), picture.height(), all, all);
    return true;
}

void StandaloneWindowImpl::showTitle() {
    // A modified window shows "*" after its title.
    if (native_) native_->setTitle(modified_ ? title_ + "*" : title_);
}

void StandaloneWindowImpl::setTitle(const std::string& utf8) {
    title_ = utf8;
    showTitle();
}

void StandaloneWindowImpl::setModified(bool modified) {
    modified_ = modified;
    showTitle();
}

bool StandaloneWindowImpl::setIcon(const GP::ResourceName& name) {
    if (!native_) return false;
    GP::ResourceStream stream;
    Picture icon;
    if (!stream.open(GP::ResourceModule::executable(), name, "ICON") || !icon.load(stream, true) ||
        icon.empty())
        return false;
    native_->setIcon(icon.pixels(), icon.width(), icon.height());
    return true;
}

void StandaloneWindowImpl::setCursor(int cursor) {
    // Remembered even without a native window, so resetCursor sends cursor 0 only after a
    // setCursor.
    customCursor_ = true;
    if (native_) native_->setCursor(cursor);
}

void StandaloneWindowImpl::resetCursor() {
    if (!customCursor_) return;
    customCursor_ = false;
    if (native_) native_->setCursor(0);
}

void StandaloneWindowImpl::show(bool visible) {
    if (native_) native_->show(visible);
}

void StandaloneWindowImpl::destroy() {
    if (!native_) return;
    // The capture goes before the owner hears of the destruction.
    releaseMouse();
    dispatchEvent(kEventWindowDestroyed, nullptr, false);
    // The owner may have destroyed the window while handling the event.
    if (!native_) return;
    registry().erase(native_->id());
    native_.reset();
    // A paint message still queued then finds nothing to do.
    damaged_ = false;
}

void StandaloneWindowImpl::maximize() {
    if (native_) native_->maximize();
}
void StandaloneWindowImpl::minimize() {
    if (native_) native_->minimize();
}
void StandaloneWindowImpl::restore() {
    if (native_) native_->restore();
}

Point StandaloneWindowImpl::getPosition() const {
    if (!native_) return {};
    int x = 0, y = 0;
    native_->position(x, y);
    const double s = dpiScale();
    return {roundHalfAway(x / s), roundHalfAway(y / s)};
}

void StandaloneWindowImpl::setPosition(Point p) {
    if (!native_) return;
    const double s = dpiScale();
    placeInWorkArea(roundHalfAway(p.x * s), roundHalfAway(p.y * s));
}

void StandaloneWindowImpl::placeInWorkArea(int x, int y) {
    // The whole window stays inside the work area (its top left corner where it is larger).
    const Platform::DeviceRect work = native_->workArea();
    int w = 0, h = 0;
    native_->size(w, h);
    // At a work area 0 to 1920 wide, an 800-wide window at x 1500 moves to 1120; a window wider
    // than the area goes to its left edge.
    native_->setPosition(std::clamp(x, work.left, std::max(work.left, work.right - w)),
                         std::clamp(y, work.top, std::max(work.top, work.bottom - h)));
}

Point StandaloneWindowImpl::getSize() const {
    if (!native_) return {};
    int w = 0, h = 0;
    native_->size(w, h);
    const double s = dpiScale();
    return {roundHalfAway(w / s), roundHalfAway(h / s)};
}

void StandaloneWindowImpl::setSize(Point size) {
    if (!native_) return;
    const double s = dpiScale();
    // At least one device pixel; the resize event and full repaint follow here at once rather than
    // waiting for the backend.
    native_->setSize(std::max(1, roundHalfAway(size.x * s)), std::max(1, roundHalfAway(size.y * s)));
    int32_t state = isMinimized() ? 2 : isMaximized() ? 1 : 0;
    dispatchEvent(kEventWindowResized, &state, false);
    invalidateAll();
}

void StandaloneWindowImpl::enterFullScreen() {
    // Full screen is switched only when the window is not in that state already.
    if (native_ && !native_->isFullScreen()) native_->setFullScreen(true);
}

void StandaloneWindowImpl::exitFullScreen() {
    if (native_ && native_->isFullScreen()) native_->setFullScreen(false);
}

void StandaloneWindowImpl::focus() {
    if (native_ && Platform::backend()) Platform::backend()->focusWindow(*native_);
}

void StandaloneWindowImpl::captureMouse() {
    // Without a backend nothing is captured; releaseMouse clears the flag even when the backend
    // has gone.
    if (mouseCaptured_ || !Platform::backend()) return;
    mouseCaptured_ = true;
    Platform::backend()->captureMouse(true);
}

void StandaloneWindowImpl::releaseMouse() {
    if (!mouseCaptured_) return;
    mouseCaptured_ = false;
    if (Platform::backend()) Platform::backend()->captureMouse(false);
}

} // namespace UIA::DETAIL
