#pragma once
// The paint target handed to paint handlers: while a window paints it knows the damaged rectangle and the
// two scale factors, and presents back-buffer pixels on the window.
#include "platform/NativeWindow.h"

#include <cstdint>

namespace UIA {

class Picture;

// R(x): rounded to the nearest integer, halves away from zero.
int32_t roundHalfAway(double x);

class DeviceContext {
public:
    virtual ~DeviceContext() = default;

    // Paints the damaged part of the window from a back buffer drawn at the integer factor, stretched to the
    // exact factor when they differ. Does nothing outside painting or for a picture without pixels.
    void drawPicture(const Picture& picture);

    // Binding by the window while it paints. A right or bottom of 0 in the damage stands for the full size.
    void bind(Platform::NativeWindow* window, const Platform::DeviceRect& damage, float integerFactor,
              float exactFactor);
    void unbind() { window_ = nullptr; }
    bool painting() const { return window_ != nullptr; }
    float integerFactor() const { return integerFactor_; }
    float exactFactor() const { return exactFactor_; }

private:
    Platform::NativeWindow* window_ = nullptr;
    Platform::DeviceRect damage_;
    float integerFactor_ = 1.0f;
    float exactFactor_ = 1.0f;
};

// A copy of the pixels premultiplied by their alpha, as window systems with per-pixel alpha take them:
// A stays, each colour channel becomes channel × A / 255 (integer division).
uint32_t premultiplied(uint32_t argb);

} // namespace UIA
