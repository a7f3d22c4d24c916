/*
 * Measures a widget's text in logical pixels at its pane's scale, and installs a Label's painting:
 * left-aligned by default, with the label's text and fitting.
 */
#include "weft/core/Label.h"

#include "uia/Font.h"
#include "weft/core/Pane.h"

#include <cmath>

namespace Weft {

UIA::Point measureText(const Widget& w, const std::string& text, bool vertical) {
    FontRef font = Layers::font(w);
    if (!font || !w.pane()) return {};
    const float s = w.pane()->scale();
    font->setScale(s);
    const auto lines = int32_t(std::count(text.begin(), text.end(), '\n')) + 1;
    const int32_t along = font->maxLineWidth(text), across = font->lineHeight() * lines;
    const auto logical = [s](int32_t device) { return int32_t(std::lround(device / s)); };
    return vertical ? UIA::Point{logical(across), logical(along)}
                    : UIA::Point{logical(along), logical(across)};
}

const Name& Label::getClass() const {
    static const Name name("Label");
    return name;
}

void Label::init(const std::string& text, const Name& styleClass) {
    setPaintProcedure([](Widget& w, BackgroundDrawingCanvas& canvas) {
        auto& label = static_cast<Label&>(w);
        Layers::textWidget(w, canvas, label.text(), Layers::alignment(w, UIA::kAlignLeft, 0),
                           label.textFitting());
    });
    invalidate();
    setText(text);
    setStyle(styleClass);
}

} // namespace Weft
