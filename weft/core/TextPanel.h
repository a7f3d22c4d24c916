#pragma once
// A widget with one text that can size itself to it.
#include "weft/core/WidgetLayers.h"
#include "weft/core/WidgetTemplate.h"

#include <string>

namespace Weft {

// Logical extent (width, height) of a text in the widget's font at its window's scale; (0, 0) without a
// font or window.
UIA::Point measureText(const Widget& widget, const std::string& text, bool vertical);

template <class T> class TextPanel : public WidgetTemplate<T> {
public:
    // A changed text repaints; the size follows the text in every case.
    void setText(const std::string& text) {
        if (text != text_) {
            text_ = text;
            this->invalidate();
        }
        sizeToText();
    }
    const std::string& text() const { return text_; }
    // True when the text is wider than the widget's inner width, so that drawing cuts it (a longer
    // translation, say); false without a window to measure in.
    bool textClipped() const {
        if (!this->pane()) return false;
        const Margins& m = this->margins();
        return measureText(*this, text_, vertical_).x > this->width() - m.left - m.right;
    }
    void setAutoSize(bool on) {
        autoSize_ = on;
        sizeToText();
    }
    bool autoSize() const { return autoSize_; }
    void setVerticalText(bool on) { vertical_ = on; }
    bool verticalText() const { return vertical_; }
    void setTextFitting(Layers::TextFitting fitting) { fitting_ = std::move(fitting); }
    const Layers::TextFitting& textFitting() const { return fitting_; }

protected:
    void applyStyle() override {
        Widget::applyStyle();
        sizeToText();
    }

private:
    void sizeToText() {
        if (!autoSize_ || !this->pane()) return;
        const UIA::Point extent = measureText(*this, text_, vertical_);
        const Margins& m = this->margins();
        int32_t w = m.left + extent.x + m.right;
        if (this->maximumWidth() > 0 && this->maximumWidth() < w) w = this->maximumWidth();
        this->setSize(w, this->height());
        int32_t h = m.top + extent.y + m.bottom;
        if (this->maximumHeight() > 0 && this->maximumHeight() < h) h = this->maximumHeight();
        this->setSize(this->width(), h);
    }

    std::string text_;
    bool autoSize_ = false;
    bool vertical_ = false;
    Layers::TextFitting fitting_;
};

} // namespace Weft
