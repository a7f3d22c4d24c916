#pragma once
// The thin base of each concrete widget class: its own shared-pointer factory.
#include "weft/core/Widget.h"

namespace Weft {

template <class T> class WidgetTemplate : public Widget {
public:
    template <class... Args> static std::shared_ptr<T> make(Args&&... args) {
        return Widget::create<T>(std::forward<Args>(args)...);
    }
};

} // namespace Weft
