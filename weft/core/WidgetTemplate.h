#pragma once
// The thin base of each concrete widget class, between it and Widget (widgets are made with Widget::create).
#include "weft/core/Widget.h"

namespace Weft {

template <class T> class WidgetTemplate : public Widget {};

} // namespace Weft
