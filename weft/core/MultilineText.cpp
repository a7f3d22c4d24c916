/*
 * Lays out a UTF-8 text into lines that fit a widget's inner width, and paints them in a label.
 * buildLines walks the text one code point at a time and measures the current line's prefix with
 * the font at the pane's scale. It records a LineStart wherever a newline, the last break
 * opportunity or, when there is none, the overflowing character begins a line. The table ends with
 * an entry at the text's size, so lineCount is its length minus one. applyStyle and a changed
 * width rebuild the table, and linesBuilt lets MultilineLabel fit its height to the lines before
 * paintLines draws them.
 */
#include "weft/core/MultilineText.h"

#include "uia/Font.h"
#include "weft/core/BackgroundDrawingCanvas.h"
#include "weft/core/Pane.h"
#include "weft/core/WidgetLayers.h"
#include "weft/style/StyleManager.h"

#include <cmath>

namespace Weft {

namespace {

// The code point at i and its length; throws on anything that is not valid UTF-8.
std::pair<int32_t, size_t> decode(const std::string& s, size_t i) {
    const auto b = [&](size_t k) { return uint8_t(s[k]); };
    const uint8_t lead = b(i);
    if (lead < 0x80) return {lead, 1};
    size_t n = 0;
    int32_t cp = 0;
    if ((lead & 0xE0) == 0xC0)
        n = 2, cp = lead & 0x1F;
    else if ((lead & 0xF0) == 0xE0)
        n = 3, cp = lead & 0x0F;
    else if ((lead & 0xF8) == 0xF0)
        n = 4, cp = lead & 0x07;
    else
        throw Utf8Error("invalid UTF-8 lead byte");
    // The length is checked before any continuation byte is read, so b never indexes past the end
    // of the string.
    if (i + n > s.size()) throw Utf8Error("truncated UTF-8 sequence");
    for (size_t k = 1; k < n; ++k) {
        if ((b(i + k) & 0xC0) != 0x80) throw Utf8Error("invalid UTF-8 continuation byte");
        cp = (cp << 6) | (b(i + k) & 0x3F);
    }
    // Each sequence length has a smallest code point it may carry; a two-byte form that decodes
    // below 0x80 is rejected as overlong.
    static const int32_t smallest[5] = {0, 0, 0x80, 0x800, 0x10000};
    if (cp < smallest[n]) throw Utf8Error("overlong UTF-8 form");
    if (cp >= 0xD800 && cp <= 0xDFFF) throw Utf8Error("UTF-8 encoded surrogate");
    if (cp > 0x10FFFF) throw Utf8Error("code point above U+10FFFF");
    return {cp, n};
}

// The characters after which a line may be wrapped.
bool isBreak(int32_t c) {
    return c == '\t' || c == ' ' || c == '-' || c == '/' || c == '\\';
}

// Device pixels back to logical ones, rounded: 25 device pixels at scale 2 give lround(12.5) = 13.
int32_t logical(int32_t device, float s) {
    return int32_t(std::lround(device / s));
}

} // namespace

namespace DETAIL {

void MultilineText::setText(const std::string& text) {
    if (text == text_) return;
    text_ = text;
    buildLines();
}

std::string MultilineText::lineText(size_t index) const {
    // An index past the last line gives an empty string; a line's text keeps its own trailing
    // '\n'.
    if (index + 1 >= lines_.size()) return {};
    return text_.substr(lines_[index].position, lines_[index + 1].position - lines_[index].position);
}

int32_t MultilineText::lineHeight() const {
    FontRef font = Layers::font(*this);
    if (!font || !pane()) return lineSpacing_;
    font->setScale(pane()->scale());
    return logical(font->lineHeight(), pane()->scale()) + lineSpacing_;
}

void MultilineText::buildLines() {
    if (!pane()) return;
    FontRef font = Layers::font(*this);
    const float s = pane()->scale();
    if (font) font->setScale(s);
    const int32_t inner = width() - margins().right - margins().left;
    // Recorded so that arrange rebuilds only when the inner width really changes.
    wrapWidth_ = inner;
    std::vector<LineStart> table;
    const auto codePointAt = [&](size_t i) { return i < text_.size() ? decode(text_, i).first : -1; };
    table.push_back({0, codePointAt(0)});
    // candidate stays equal to lineStart while the current line has no break opportunity yet.
    size_t lineStart = 0, candidate = 0;
    for (size_t i = 0; i < text_.size();) {
        const auto [c, n] = decode(text_, i);
        const size_t next = i + n;
        if (c == '\n') {
            table.push_back({next, codePointAt(next)});
            lineStart = candidate = next;
            i = next;
            continue;
        }
        // The whole line up to and including c is measured again at each step; without a font the
        // width is 0, so only newlines break.
        const int32_t w =
            font ? logical(font->textWidth(text_.data() + lineStart, ptrdiff_t(next - lineStart)), s) : 0;
        if (w > inner) {
            // The i != lineStart guard keeps a single character wider than the line alone on its
            // own line instead of adding an empty line.
            if (candidate == lineStart) {
                // No break opportunity on this line: the word is split before c.
                if (i != lineStart) {
                    table.push_back({i, c});
                    lineStart = candidate = i;
                }
            } else {
                // The new line starts after the break character: for "ab cd" when "ab cd" is too
                // wide, the space at 2 gives a line starting at 3, "cd".
                const size_t after = candidate + decode(text_, candidate).second;
                table.push_back({after, codePointAt(after)});
                lineStart = candidate = after;
            }
        }
        // A break character followed by something else is where the line may end.
        if (isBreak(c) && next < text_.size() && !isBreak(decode(text_, next).first)) candidate = i;
        i = next;
    }
    table.push_back({text_.size(), -1});
    lines_ = std::move(table);
    invalidate();
    linesBuilt();
}

std::string MultilineText::elidedToFit(const std::string& line) const {
    FontRef font = Layers::font(*this);
    if (!font || !pane()) return line;
    const float s = pane()->scale();
    font->setScale(s);
    const int32_t inner = width() - margins().right - margins().left;
    const auto widthOf = [&](const std::string& t) {
        return logical(font->textWidth(t.data(), ptrdiff_t(t.size())), s);
    };
    if (widthOf(line) <= inner) return line;
    // The code points' starts, so that no character is cut in two.
    std::vector<size_t> starts;
    for (size_t i = 0; i < line.size(); i += decode(line, i).second)
        starts.push_back(i);
    starts.push_back(line.size());
    // n is the number of code points; starts holds n + 1 offsets, the last one the line's size.
    const size_t n = starts.size() - 1;
    // Code points kept from the start (head) and from the end (tail): the tail keeps the larger half. The
    // most that fit, by halving: the width grows with what is kept.
    const auto kept = [&](size_t count) {
        const size_t head = count / 2, tail = count - head;
        return line.substr(0, starts[head]) + "\u2026" + line.substr(starts[n - tail]);
    };
    // Invariant: kept(fits) is returned and kept(tooMany) is too wide; when even the ellipsis
    // alone is too wide it is still what comes back. With n = 10, kept(5) keeps 2 code points at
    // the head and 3 at the tail.
    size_t fits = 0, tooMany = n; // kept(0) is the ellipsis alone; all n do not fit
    while (tooMany - fits > 1) {
        const size_t middle = fits + (tooMany - fits) / 2;
        if (widthOf(kept(middle)) <= inner)
            fits = middle;
        else
            tooMany = middle;
    }
    return kept(fits);
}

void MultilineText::applyStyle() {
    if (StyleManager* sm = styleManager()) {
        int32_t spacing = 0;
        // A missing line-spacing value means 0.
        lineSpacing_ = sm->get(*this, Name("line-spacing"), spacing) ? spacing : 0;
    }
    // The base style is applied before the lines are built, so the table is laid out with the
    // style just applied.
    Widget::applyStyle();
    buildLines();
}

void MultilineText::arrange() {
    // A new inner width lays the text out again.
    if (width() - margins().right - margins().left != wrapWidth_) buildLines();
}

} // namespace DETAIL

MultilineLabel::MultilineLabel() {
    setPaintProcedure([](Widget& w, BackgroundDrawingCanvas& canvas) {
        Layers::background(w, canvas, 0);
        Layers::dye(w, canvas);
        static_cast<MultilineLabel&>(w).paintLines(canvas);
    });
}

const Name& MultilineLabel::getClass() const {
    static const Name name("MultilineLabel");
    return name;
}

// Calls linesBuilt at once so the height follows the switch without waiting for a rebuild.
void MultilineLabel::setAutomaticHeight(bool on) {
    autoHeight_ = on;
    linesBuilt();
}

void MultilineLabel::applyStyle() {
    horizontal_ = Layers::horizontalAlignment(*this, 0x1000);
    vertical_ = Layers::verticalAlignment(*this, 0x100);
    MultilineText::applyStyle();
}

void MultilineLabel::linesBuilt() {
    if (!autoHeight_ || !pane()) return;
    const int32_t wanted = lineHeight() * int32_t(lineCount());
    // A maximumHeight of 0 leaves the height uncapped: 4 lines of 18 want 72, and a maximum of 50
    // gives 50.
    const int32_t h = maximumHeight() == 0 || maximumHeight() >= wanted ? wanted : maximumHeight();
    setSize(width(), h);
}

void MultilineLabel::paintLines(BackgroundDrawingCanvas& canvas) {
    const Margins& m = margins();
    const UIA::Rect inner{m.left, m.top, width() - m.right, height() - m.bottom};
    const int32_t L = lineHeight();
    const auto n = int32_t(lineCount());
    int32_t v = 0;
    // With a fixed height, vertical_ 0 centres the block and 0x10 puts it at the bottom: an inner
    // height of 100 with 3 lines of 20 gives v = 20.
    if (!autoHeight_) {
        if (vertical_ == 0)
            v = (inner.height() - L * n) / 2;
        else if (vertical_ == 0x10)
            v = inner.bottom - L * n - inner.top;
    }
    for (int32_t i = 0; i < n; ++i) {
        const int32_t top = m.top + L * i + v;
        const UIA::Rect line{inner.left, top, inner.right, top + L};
        // Lines wholly outside the inner rectangle are not drawn.
        if (line.intersected(inner).empty()) continue;
        // When the next line would reach the widget's height, this line draws all remaining text,
        // with its newlines removed and ".." appended, and painting stops.
        if (!autoHeight_ && i + 1 < n && top + 2 * L >= height()) {
            // The last line that fits shows the rest of the text, shortened.
            std::string rest = text().substr(lines()[size_t(i)].position);
            std::erase(rest, '\n');
            Layers::text(*this, canvas, rest + "..", line, horizontal_ | 0x100);
            return;
        }
        std::string s = lineText(size_t(i));
        if (!s.empty() && s.back() == '\n') s.pop_back();
        Layers::text(*this, canvas, s, line, horizontal_ | 0x100);
    }
}

} // namespace Weft
