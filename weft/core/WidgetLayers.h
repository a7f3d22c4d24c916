#pragma once
// The layers a widget's paint procedure draws, each from the style values that hold for the widget's
// current states (a state rule changes the look without a new style application).
#include "weft/core/BackgroundDrawingCanvas.h"

#include <cstdint>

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

} // namespace Layers
} // namespace Weft
