#pragma once
// A text broken into lines that fit the widget's inner width, and the label that shows it.
#include "weft/core/WidgetTemplate.h"

#include <stdexcept>
#include <string>
#include <vector>

namespace Weft {

// A text that is not valid UTF-8 cannot be laid out.
class Utf8Error : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

namespace DETAIL {

class MultilineText : public WidgetTemplate<MultilineText> {
public:
    struct LineStart {
        size_t position;
        int32_t codePoint; // at the position, or -1 at the end
    };

    // The same text again changes nothing; another is laid out again.
    void setText(const std::string& text);
    const std::string& text() const { return text_; }
    int32_t lineSpacing() const { return lineSpacing_; }
    size_t lineCount() const { return lines_.size() - 1; }
    std::string lineText(size_t index) const;
    const std::vector<LineStart>& lines() const { return lines_; }
    // Logical pixels of one line: the font's line height at the window's scale plus the line spacing.
    int32_t lineHeight() const;
    // True when the wrapped lines are taller than the widget, so that drawing cuts them (a widget with an
    // automatic height never is: whether its holder cuts it is the holder's to tell).
    bool textClipped() const { return height() > 0 && int32_t(lineCount()) * lineHeight() > height(); }

    // Builds the line table for the current inner width (nothing while detached). Throws Utf8Error.
    void buildLines();
    // One line of text as it fits the inner width at the current scale: whole when it fits, else with its
    // middle replaced by an ellipsis, so that both its start and its end stay readable (a path, whose file
    // name is at the end). Whole while detached, when nothing can be measured.
    std::string elidedToFit(const std::string& line) const;

protected:
    void applyStyle() override;
    void arrange() override;
    // After the lines were built.
    virtual void linesBuilt() {}

private:
    std::string text_;
    int32_t lineSpacing_ = 0;
    std::vector<LineStart> lines_{{0, -1}, {0, -1}};
    int32_t wrapWidth_ = -1;
};

} // namespace DETAIL

class MultilineLabel : public DETAIL::MultilineText {
public:
    MultilineLabel();
    const Name& getClass() const override;
    void setAutomaticHeight(bool on);
    bool automaticHeight() const { return autoHeight_; }
    uint32_t horizontalFlags() const { return horizontal_; }
    uint32_t verticalFlags() const { return vertical_; }

protected:
    void applyStyle() override;
    void linesBuilt() override;

private:
    void paintLines(BackgroundDrawingCanvas& canvas);

    uint32_t horizontal_ = 0x1000;
    uint32_t vertical_ = 0x100;
    bool autoHeight_ = false;
};

} // namespace Weft
