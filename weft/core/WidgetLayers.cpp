/*
 * Paints a widget's style-driven layers: fill colours and borders, a picture, a dye mask and text.
 * Each property is read through the widget's style manager, with a fallback when it or the
 * property is missing. Drawing uses widget-local coordinates and loops over the canvas repaint
 * rectangles that meet the widget, clipping each draw to them. textWidget composes the layers in
 * order: background with picture, then dye, then text inside the margins.
 */
#include "weft/core/WidgetLayers.h"

#include "uia/LazyPicture.h"
#include "uia/Picture.h"
#include "weft/core/Widget.h"
#include "weft/style/StyleManager.h"

#include <cmath>
#include <fmt/format.h>

namespace Weft::Layers {

namespace {

// Slot numbers index this table. Slots 5 and 6 are the border colours that background pairs with
// slots 0 and 2.
const char* const kSlotNames[7] = {
    "background-color", "selection-background-color", "foreground-color",       "selection-foreground-color",
    "dye-color",        "background-border-color",    "foreground-border-color"};

template <typename T> T value(const Widget& w, const char* property, T fallback) {
    StyleManager* sm = w.styleManager();
    T out = fallback;
    // The fallback is returned both when there is no manager and when the property is absent.
    if (sm && sm->get(w, Name(property), out)) return out;
    return fallback;
}

UIA::Rect widgetRect(const Widget& w) {
    return {0, 0, w.width(), w.height()};
}

UIA::Rect innerRect(const Widget& w) {
    const Margins& m = w.margins();
    return {m.left, m.top, w.width() - m.right, w.height() - m.bottom};
}

// The picture's target: the whole widget or inside the margins, moved by the displacement.
UIA::Rect pictureTarget(const Widget& w) {
    const UIA::Rect r = value(w, "picture-includes-margin", false) ? widgetRect(w) : innerRect(w);
    const UIA::Point d = value(w, "picture-displacement", UIA::Point{});
    return r.translated(d.x, d.y);
}

uint32_t frameIndex(const Widget& w, const char* property) {
    // A negative frame index becomes 0.
    return uint32_t(std::max(0, value(w, property, int32_t(0))));
}

} // namespace

uint32_t colour(const Widget& w, int slot) {
    // A slot outside 0..6 or a missing manager gives colour 0, which draws nothing.
    if (slot < 0 || slot > 6) return 0;
    StyleManager* sm = w.styleManager();
    if (!sm) return 0;
    // A palette selection names the colour to use instead.
    UIA::Point palette;
    if (sm->get(w, Name(std::string(kSlotNames[slot]) + "-palette"), palette)) {
        uint32_t c = 0;
        // The palette point selects the property name. For example, "background-color-palette" (2,
        // 3) reads "palette2-color3", and gives 0 when that is absent.
        sm->get(w, Name(fmt::format("palette{}-color{}", palette.x, palette.y)), c);
        return c;
    }
    uint32_t c = 0;
    sm->get(w, Name(kSlotNames[slot]), c);
    return c;
}

void background(const Widget& w, BackgroundDrawingCanvas& canvas, int slot) {
    const uint32_t c = colour(w, slot);
    // Only the background and foreground slots have a border colour.
    const int borderSlot = slot == 0 ? 5 : slot == 2 ? 6 : -1;
    const uint32_t b = borderSlot < 0 ? 0 : colour(w, borderSlot);
    if (c || b) {
        for (const UIA::Rect& r : canvas.repaintRects(widgetRect(w))) {
            // A colour is drawn only above 0x00FFFFFF; for example, 0x000000FF is skipped.
            if (c > 0x00FFFFFF) canvas.fill(r, c);
            if (b > 0x00FFFFFF) {
                canvas.pushClip(r);
                canvas.frame(widgetRect(w), b);
                canvas.popClip();
            }
        }
    }
    // The picture belongs to the background slot and is drawn even when neither colour is.
    if (slot == 0) picture(w, canvas);
}

void picture(const Widget& w, BackgroundDrawingCanvas& canvas) {
    PictureRef ref = value(w, "picture", PictureRef());
    // The picture is looked up at the canvas scale. A missing or empty picture draws nothing.
    const UIA::Picture* p = ref ? ref->lookup(canvas.scale()) : nullptr;
    if (!p || p->empty()) return;
    const UIA::Rect target = pictureTarget(w);
    const uint32_t frame = frameIndex(w, "animation-index");
    for (const UIA::Rect& r : canvas.repaintRects(widgetRect(w))) {
        canvas.pushClip(r);
        canvas.picture(target, *p, frame);
        canvas.popClip();
    }
}

void dye(const Widget& w, BackgroundDrawingCanvas& canvas) {
    PictureRef ref = value(w, "dye-mask-picture", PictureRef());
    const UIA::Picture* mask = ref ? ref->lookup(canvas.scale()) : nullptr;
    if (!mask || mask->empty()) return;
    const UIA::Rect target = pictureTarget(w);
    const uint32_t frame = frameIndex(w, "dye-mask-animation-index");
    // The mask is tinted with slot 4, the dye colour.
    const uint32_t c = colour(w, 4);
    for (const UIA::Rect& r : canvas.repaintRects(widgetRect(w))) {
        canvas.pushClip(r);
        canvas.dye(target, c, *mask, frame);
        canvas.popClip();
    }
}

FontRef font(const Widget& w) {
    return value(w, "font", FontRef());
}

uint32_t horizontalAlignment(const Widget& w, uint32_t fallback) {
    std::string word;
    StyleManager* sm = w.styleManager();
    if (!sm || !sm->get(w, Name("horizontal-alignment"), word)) return fallback;
    // Any other word gives 0x1000u; unlike the vertical case, the fallback is not used.
    return word == "right" ? 0x1u : word == "center" ? 0u : 0x1000u;
}

uint32_t verticalAlignment(const Widget& w, uint32_t fallback) {
    std::string word;
    StyleManager* sm = w.styleManager();
    if (!sm || !sm->get(w, Name("vertical-alignment"), word)) return fallback;
    // An unknown word leaves the default: the left flag it once gave overrode a right or centred
    // horizontal alignment.
    return word == "top" ? 0x100u : word == "bottom" ? 0x10u : word == "center" ? 0u : fallback;
}

uint32_t alignment(const Widget& w, uint32_t horizontalDefault, uint32_t verticalDefault) {
    return horizontalAlignment(w, horizontalDefault) | verticalAlignment(w, verticalDefault);
}

void text(const Widget& w, BackgroundDrawingCanvas& canvas, const std::string& s, const UIA::Rect& rect,
          uint32_t flags, const TextFitting& fitting) {
    // "draw_foreground: false" leaves the text out, the widget's background and picture still drawn.
    if (!w.drawsForeground()) return;
    const uint32_t c = colour(w, 2);
    if (!c) return;
    FontRef f = font(w);
    if (!f) return;
    // Sets the font's scale to the canvas scale before measuring or drawing.
    f->setScale(canvas.scale());
    const UIA::Point d = value(w, "text-displacement", UIA::Point{});
    const int32_t available = rect.width() - d.x;
    const UIA::Rect target = rect.translated(d.x, d.y);
    // The fitting gets the width left after the displacement, in device pixels. For example, a
    // width of 100, a displacement of 10 and a scale of 1.5 give 135.
    const std::string shown = fitting ? fitting(s, *f, int32_t(std::lround(available * canvas.scale()))) : s;
    for (const UIA::Rect& r : canvas.repaintRects(widgetRect(w))) {
        canvas.pushClip(r);
        canvas.text(shown, target, *f, c, flags);
        canvas.popClip();
    }
}

void textWidget(const Widget& w, BackgroundDrawingCanvas& canvas, const std::string& s, uint32_t flags,
                const TextFitting& fitting) {
    background(w, canvas, 0);
    dye(w, canvas);
    text(w, canvas, s, innerRect(w), flags, fitting);
}

} // namespace Weft::Layers
