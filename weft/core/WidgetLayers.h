#pragma once
// The layers a widget's paint procedure draws, each from the style values that hold for the widget's
// current states (a state rule changes the look without a new style application).
#include "weft/core/BackgroundDrawingCanvas.h"

#include "weft/style/Property.h"

#include <cstdint>
#include <functional>
#include <string>

namespace Weft {

class Widget;

namespace Layers {

// The colour of a slot: 0 background, 1 selection background, 2 foreground, 3 selection foreground,
// 4 dye, 5 background border, 6 foreground border; through the palette when the slot's palette is given.
uint32_t colour(const Widget& widget, int slot);
// Fill and border of the slot; for slot 0 the picture layer follows.
void background(const Widget& widget, BackgroundDrawingCanvas& canvas, int slot = 0);
void picture(const Widget& widget, BackgroundDrawingCanvas& canvas);
void dye(const Widget& widget, BackgroundDrawingCanvas& canvas);
// The state-matched font, or null.
FontRef font(const Widget& widget);
// The alignment flags of the style's words, with the defaults given (0x1000 left, 0x1 right, 0x100 top,
// 0x10 bottom, 0 centred; an unknown word gives 0x1000).
uint32_t horizontalAlignment(const Widget& widget, uint32_t fallback);
uint32_t verticalAlignment(const Widget& widget, uint32_t fallback);
uint32_t alignment(const Widget& widget, uint32_t horizontalDefault, uint32_t verticalDefault);
// Turns a text into what fits the available device width (the text-fitting callback of text widgets).
using TextFitting = std::function<std::string(const std::string& text, const UIA::Font& font, int32_t width)>;
// The text in the rectangle (widget coordinates) with the foreground colour; nothing without one.
void text(const Widget& widget, BackgroundDrawingCanvas& canvas, const std::string& text,
          const UIA::Rect& rect, uint32_t flags, const TextFitting& fitting = {});
// What labels and buttons draw: background with picture, dye, then the text inside the margins.
void textWidget(const Widget& widget, BackgroundDrawingCanvas& canvas, const std::string& text,
                uint32_t flags, const TextFitting& fitting);

} // namespace Layers
} // namespace Weft
