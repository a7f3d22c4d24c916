// Draws the pictures of the updater window and the program icon, at scale 1 and as "@2x" variants, into a
// skin's pictures folder. Every shape is described in logical pixels and rasterised with 4 x 4 samples per
// device pixel, so both scales come from the same drawing and stay crisp.
//   generate-pictures PICTURES_FOLDER [ICON_FILE ICON_SIZE]...
// Sizes follow the stylesheet: a picture that fixes a widget's size has that size; one with fixed margins
// is small and stretches between them.
#include <png.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

namespace {

struct Color {
    float r = 0, g = 0, b = 0, a = 0; // straight alpha, 0..1
};

constexpr Color rgb(int r, int g, int b, float a = 1.0f) {
    return {r / 255.0f, g / 255.0f, b / 255.0f, a};
}

Color mix(Color x, Color y, float t) {
    t = std::clamp(t, 0.0f, 1.0f);
    return {x.r + (y.r - x.r) * t, x.g + (y.g - x.g) * t, x.b + (y.b - x.b) * t, x.a + (y.a - x.a) * t};
}

// Signed distances in logical pixels: negative inside.
using Shape = std::function<float(float x, float y)>;
using Paint = std::function<Color(float x, float y)>;

Shape roundRect(float left, float top, float width, float height, float radius) {
    return [=](float x, float y) {
        const float cx = left + width / 2, cy = top + height / 2;
        const float qx = std::fabs(x - cx) - (width / 2 - radius),
                    qy = std::fabs(y - cy) - (height / 2 - radius);
        const float ox = std::max(qx, 0.0f), oy = std::max(qy, 0.0f);
        return std::sqrt(ox * ox + oy * oy) + std::min(std::max(qx, qy), 0.0f) - radius;
    };
}

Shape circle(float cx, float cy, float r) {
    return [=](float x, float y) { return std::hypot(x - cx, y - cy) - r; };
}

// A stroke of the given half width along a segment, with round ends.
Shape segment(float ax, float ay, float bx, float by, float halfWidth) {
    return [=](float x, float y) {
        const float px = x - ax, py = y - ay, dx = bx - ax, dy = by - ay;
        const float t = std::clamp((px * dx + py * dy) / (dx * dx + dy * dy), 0.0f, 1.0f);
        return std::hypot(px - dx * t, py - dy * t) - halfWidth;
    };
}

// The band of a shape's outline, inset so that it lies inside the shape.
Shape outline(Shape s, float width) {
    return [=](float x, float y) { return std::fabs(s(x, y) + width / 2) - width / 2; };
}

Shape unite(Shape a, Shape b) {
    return [=](float x, float y) { return std::min(a(x, y), b(x, y)); };
}

Shape cut(Shape a, Shape b) {
    return [=](float x, float y) { return std::max(a(x, y), -b(x, y)); };
}

Paint solid(Color c) {
    return [=](float, float) { return c; };
}

Paint vertical(float top, float bottom, Color a, Color b) {
    return [=](float, float y) { return mix(a, b, (y - top) / (bottom - top)); };
}

class Canvas {
public:
    Canvas(int width, int height, int scale)
        : width_(width), height_(height), scale_(scale),
          pixels_(size_t(width * scale) * size_t(height * scale)) {}

    // Later drawing goes to frame n of a strip stacked vertically.
    void frame(int n) { originY_ = float(n * frameHeight_); }
    void setFrameHeight(int h) { frameHeight_ = h; }

    void fill(const Shape& shape, const Paint& paint) {
        constexpr int kSamples = 4;
        const int w = width_ * scale_, h = height_ * scale_;
        for (int py = 0; py < h; ++py)
            for (int px = 0; px < w; ++px) {
                int inside = 0;
                for (int sy = 0; sy < kSamples; ++sy)
                    for (int sx = 0; sx < kSamples; ++sx) {
                        const float x = (px + (sx + 0.5f) / kSamples) / scale_;
                        const float y = (py + (sy + 0.5f) / kSamples) / scale_ - originY_;
                        if (shape(x, y) <= 0) ++inside;
                    }
                if (!inside) continue;
                const float cx = (px + 0.5f) / scale_, cy = (py + 0.5f) / scale_ - originY_;
                Color c = paint(cx, cy);
                c.a *= float(inside) / (kSamples * kSamples);
                blend(pixels_[size_t(py) * size_t(w) + size_t(px)], c);
            }
    }

    bool writePng(const std::string& path) const {
        std::FILE* f = std::fopen(path.c_str(), "wb");
        if (!f) return false;
        png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
        png_infop info = png ? png_create_info_struct(png) : nullptr;
        if (!info || setjmp(png_jmpbuf(png))) {
            png_destroy_write_struct(&png, &info);
            std::fclose(f);
            return false;
        }
        const int w = width_ * scale_, h = height_ * scale_;
        png_init_io(png, f);
        png_set_IHDR(png, info, png_uint_32(w), png_uint_32(h), 8, PNG_COLOR_TYPE_RGB_ALPHA,
                     PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
        png_set_compression_level(png, 9);
        // No row filter: these flat pictures come out smaller without one, and the program decodes them
        // about twice as fast (they are decoded while its window first shows).
        png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_NONE);
        png_write_info(png, info);
        std::vector<png_byte> row(size_t(w) * 4);
        for (int y = 0; y < h; ++y) {
            for (int x = 0; x < w; ++x) {
                const Color& c = pixels_[size_t(y) * size_t(w) + size_t(x)];
                const auto byte = [](float v) {
                    return png_byte(std::lround(std::clamp(v, 0.0f, 1.0f) * 255));
                };
                row[size_t(x) * 4 + 0] = byte(c.r);
                row[size_t(x) * 4 + 1] = byte(c.g);
                row[size_t(x) * 4 + 2] = byte(c.b);
                row[size_t(x) * 4 + 3] = byte(c.a);
            }
            png_write_row(png, row.data());
        }
        png_write_end(png, nullptr);
        png_destroy_write_struct(&png, &info);
        return std::fclose(f) == 0;
    }

private:
    static void blend(Color& dst, const Color& src) {
        const float a = src.a + dst.a * (1 - src.a);
        if (a <= 0) return;
        const auto channel = [&](float s, float d) { return (s * src.a + d * dst.a * (1 - src.a)) / a; };
        dst = {channel(src.r, dst.r), channel(src.g, dst.g), channel(src.b, dst.b), a};
    }

    int width_, height_, scale_;
    int frameHeight_ = 0;
    float originY_ = 0;
    std::vector<Color> pixels_;
};

// The palette: a calm light theme with one blue accent and clear state colours.
const Color kWhite = rgb(255, 255, 255);
const Color kPanelTop = rgb(255, 255, 255);
const Color kPanelBottom = rgb(246, 248, 250);
const Color kBorder = rgb(209, 215, 221);
const Color kBorderDark = rgb(176, 185, 194);
const Color kInk = rgb(22, 52, 74);
const Color kAccent = rgb(36, 118, 196);
const Color kAccentLight = rgb(222, 236, 250);
const Color kOk = rgb(46, 150, 82);
const Color kOkLight = rgb(233, 246, 237);
const Color kOkBorder = rgb(166, 214, 180);
const Color kError = rgb(210, 70, 60);
const Color kErrorLight = rgb(252, 236, 234);
const Color kErrorBorder = rgb(233, 176, 170);
const Color kInfoLight = rgb(236, 244, 252);
const Color kInfoBorder = rgb(176, 204, 232);

// A raised panel: border, a light gradient inside, one highlight line along the top.
void panel(Canvas& c, float x, float y, float w, float h, float r, Color top, Color bottom, Color border) {
    const Shape outer = roundRect(x, y, w, h, r);
    c.fill(outer, solid(border));
    c.fill(roundRect(x + 1, y + 1, w - 2, h - 2, std::max(0.0f, r - 1)), vertical(y, y + h, top, bottom));
    c.fill(cut(roundRect(x + 1, y + 1, w - 2, h - 2, std::max(0.0f, r - 1)),
               roundRect(x + 1, y + 2, w - 2, h, r)),
           solid(rgb(255, 255, 255, 0.8f)));
}

using Draw = std::function<void(Canvas&)>;

struct Picture {
    std::string name;
    int width, height, frames;
    Draw draw; // draws every frame; Canvas::frame moves between them
};

void header(Canvas& c) {
    panel(c, 0, 0, 609, 39, 5, kPanelTop, rgb(240, 243, 246), kBorder);
    // A thin accent under the headline.
    c.fill(roundRect(254, 33, 101, 2, 1), solid(rgb(36, 118, 196, 0.55f)));
}

void logo(Canvas& c) {
    // The maker's mark: a bold "V" of two strokes on a rounded tile.
    c.fill(roundRect(0.5f, 0.5f, 29, 20, 4), vertical(0, 21, rgb(44, 130, 210), rgb(26, 92, 160)));
    c.fill(unite(segment(8.5f, 5.5f, 15, 15.5f, 1.9f), segment(21.5f, 5.5f, 15, 15.5f, 1.9f)), solid(kWhite));
}

void innerBackground(Canvas& c) {
    c.fill(roundRect(0, 0, 16, 16, 4), solid(kBorder));
    c.fill(roundRect(1, 1, 14, 14, 3), solid(rgb(250, 251, 252)));
}

void statusBackgrounds(Canvas& c) {
    const Color fills[3] = {kErrorLight, kOkLight, kInfoLight};
    const Color borders[3] = {kErrorBorder, kOkBorder, kInfoBorder};
    for (int f = 0; f < 3; ++f) {
        c.frame(f);
        c.fill(roundRect(0, 0, 24, 24, 5), solid(borders[f]));
        c.fill(roundRect(1, 1, 22, 22, 4), solid(fills[f]));
    }
}

void statusIcons(Canvas& c) {
    // Frame 0: ok, a tick in a green disc; frame 1: attention, an exclamation mark in a red disc.
    c.frame(0);
    c.fill(circle(12.5f, 12.5f, 12), vertical(0, 25, rgb(72, 178, 106), kOk));
    c.fill(unite(segment(7.2f, 13, 10.8f, 16.6f, 1.5f), segment(10.8f, 16.6f, 17.8f, 8.8f, 1.5f)),
           solid(kWhite));
    c.frame(1);
    c.fill(circle(12.5f, 12.5f, 12), vertical(0, 25, rgb(232, 98, 86), kError));
    c.fill(segment(12.5f, 6.5f, 12.5f, 14, 1.6f), solid(kWhite));
    c.fill(circle(12.5f, 18.3f, 1.8f), solid(kWhite));
}

void busyWheel(Canvas& c) {
    // Twelve spokes; the bright one moves on by one spoke per frame and a fading tail follows it.
    constexpr float kPi = 3.14159265f;
    for (int f = 0; f < 12; ++f) {
        c.frame(f);
        for (int s = 0; s < 12; ++s) {
            const float angle = float(s) * kPi / 6 - kPi / 2;
            const float ca = std::cos(angle), sa = std::sin(angle);
            const int age = (f - s + 12) % 12;
            const float strength = std::max(0.18f, 1.0f - float(age) * 0.12f);
            c.fill(segment(14.5f + ca * 7, 14.5f + sa * 7, 14.5f + ca * 12, 14.5f + sa * 12, 1.6f),
                   solid(mix(rgb(200, 214, 228), kAccent, strength)));
        }
    }
}

// Seven frames: normal, selected, down, selected and down, over, selected and over, disabled or focus.
void buttons(Canvas& c, bool focus) {
    const Color base = focus ? kAccentLight : kPanelTop;
    const Color baseBottom = focus ? rgb(203, 224, 246) : rgb(236, 240, 244);
    const Color border = focus ? kAccent : kBorderDark;
    for (int f = 0; f < 7; ++f) {
        c.frame(f);
        const bool selected = f == 1 || f == 3 || f == 5;
        const bool down = f == 2 || f == 3;
        const bool over = f == 4 || f == 5;
        const bool disabled = f == 6;
        Color top = base, bottom = baseBottom, edge = border;
        if (over)
            top = mix(top, kWhite, 0.6f), bottom = mix(bottom, kAccentLight, 0.5f),
            edge = mix(edge, kAccent, 0.5f);
        if (down) std::swap(top, bottom), top = mix(top, kBorder, 0.35f);
        if (selected) edge = kAccent;
        if (disabled) top = bottom = rgb(240, 242, 244), edge = kBorder;
        // One pixel of shadow below, then the button.
        c.fill(roundRect(0, 1.5f, 110, 31.5f, 5), solid(rgb(0, 0, 0, disabled ? 0.03f : 0.08f)));
        c.fill(roundRect(0, 1, 110, 31, 5), solid(edge));
        c.fill(roundRect(1, 2, 108, 29, 4), vertical(2, 31, top, bottom));
        if (!down && !disabled)
            c.fill(cut(roundRect(1, 2, 108, 29, 4), roundRect(1, 3, 108, 29, 4)),
                   solid(rgb(255, 255, 255, 0.9f)));
        if (selected) c.fill(outline(roundRect(2, 3, 106, 27, 3), 1), solid(rgb(36, 118, 196, 0.35f)));
    }
}

void contentBackground(Canvas& c) {
    c.fill(roundRect(0, 0, 24, 24, 5), solid(kBorder));
    c.fill(roundRect(1, 1, 22, 22, 4), vertical(1, 23, kWhite, kPanelBottom));
}

void textDisplays(Canvas& c) {
    // Frames: neutral, success, fail, and a spare quiet one. Corners stay inside the two fixed columns so
    // that the field stretches cleanly.
    const Color fills[4] = {kWhite, kOkLight, kErrorLight, rgb(244, 246, 248)};
    const Color borders[4] = {kBorderDark, kOk, kError, kBorder};
    for (int f = 0; f < 4; ++f) {
        c.frame(f);
        c.fill(roundRect(0, 0, 120, 18, 2), solid(borders[f]));
        c.fill(roundRect(1, 1, 118, 16, 1.5f), solid(fills[f]));
        c.fill(cut(roundRect(1, 1, 118, 16, 1.5f), roundRect(1, 2, 118, 16, 1.5f)),
               solid(rgb(0, 0, 0, 0.05f)));
    }
}

void device(Canvas& c) {
    // A compact unit seen from the front: a dark body, a screen, four knobs and two rows of pads.
    c.fill(roundRect(3, 66, 89, 4, 2), solid(rgb(0, 0, 0, 0.12f)));
    c.fill(roundRect(2, 6, 91, 61, 6), vertical(6, 67, rgb(70, 76, 84), rgb(38, 42, 48)));
    c.fill(outline(roundRect(2, 6, 91, 61, 6), 1), solid(rgb(24, 27, 31)));
    c.fill(cut(roundRect(3, 7, 89, 59, 5), roundRect(3, 8, 89, 59, 5)), solid(rgb(255, 255, 255, 0.25f)));
    // Screen with a little waveform and a text line.
    c.fill(roundRect(9, 12, 44, 20, 2), solid(rgb(18, 22, 26)));
    c.fill(roundRect(10, 13, 42, 18, 1.5f), vertical(13, 31, rgb(64, 150, 220), rgb(32, 100, 170)));
    for (int i = 0; i < 7; ++i) {
        const float x = 14 + float(i) * 5, h = 3.0f + float((i * 5) % 7);
        c.fill(roundRect(x, 27 - h, 2.4f, h, 0.8f), solid(rgb(230, 244, 255, 0.9f)));
    }
    c.fill(roundRect(13, 15, 18, 1.6f, 0.8f), solid(rgb(230, 244, 255, 0.7f)));
    // Knobs.
    for (int k = 0; k < 4; ++k) {
        const float cx = 62 + float(k % 2) * 13, cy = 16 + float(k / 2) * 12;
        c.fill(circle(cx, cy, 4.6f), solid(rgb(20, 22, 25)));
        c.fill(circle(cx, cy, 3.8f), vertical(cy - 4, cy + 4, rgb(150, 156, 164), rgb(92, 98, 106)));
        c.fill(segment(cx, cy, cx + 1.6f, cy - 2.6f, 0.55f), solid(kWhite));
    }
    // Pads: eight, two of them lit.
    for (int p = 0; p < 8; ++p) {
        const float x = 9 + float(p % 4) * 11, y = 38 + float(p / 4) * 12;
        const bool lit = p == 1 || p == 6;
        c.fill(roundRect(x, y, 9, 9, 2), solid(rgb(20, 22, 25)));
        c.fill(roundRect(x + 0.6f, y + 0.6f, 7.8f, 7.8f, 1.5f),
               lit ? vertical(y, y + 9, rgb(120, 200, 255), rgb(50, 140, 220))
                   : vertical(y, y + 9, rgb(104, 110, 118), rgb(80, 86, 94)));
    }
    // A small fader.
    c.fill(roundRect(61, 42, 27, 3, 1.5f), solid(rgb(20, 22, 25)));
    c.fill(roundRect(70, 39, 6, 9, 1.5f), vertical(39, 48, rgb(210, 214, 220), rgb(150, 156, 164)));
    c.fill(circle(86, 59, 1.4f), solid(rgb(90, 210, 120)));
}

void overlayBackground(Canvas& c) {
    // A card with a soft shadow; the shadow stays within the picture.
    for (int i = 4; i >= 1; --i)
        c.fill(roundRect(4 - float(i), 4 - float(i) + 1.5f, 410 + 2 * float(i), 246 + 2 * float(i),
                         8 + float(i)),
               solid(rgb(0, 0, 0, 0.035f)));
    c.fill(roundRect(4, 4, 410, 246, 8), solid(kBorder));
    c.fill(roundRect(5, 5, 408, 244, 7), vertical(5, 249, kWhite, kPanelBottom));
    c.fill(cut(roundRect(5, 5, 408, 244, 7), roundRect(5, 8, 408, 244, 7)), solid(kAccent));
}

void icon(Canvas& c, int size) {
    // Drawn on a 32-unit grid: a blue tile, the unit in white, an arrow of the update on it.
    const float u = float(size) / 32;
    const auto R = [u](float x, float y, float w, float h, float r) {
        return roundRect(x * u, y * u, w * u, h * u, r * u);
    };
    c.fill(R(1, 1, 30, 30, 7), vertical(0, float(size), rgb(52, 140, 220), rgb(24, 86, 156)));
    c.fill(cut(R(1, 1, 30, 30, 7), R(1, 2, 30, 30, 7)), solid(rgb(255, 255, 255, 0.35f)));
    c.fill(R(6, 9, 20, 15, 3), solid(kWhite));
    c.fill(R(8, 11, 9, 5, 1), solid(rgb(36, 104, 176)));
    for (int p = 0; p < 3; ++p)
        c.fill(R(8 + float(p) * 3.2f, 18, 2.4f, 3.6f, 0.6f), solid(rgb(120, 150, 180)));
    c.fill(circle(22 * u, 14 * u, 2.2f * u), solid(rgb(120, 150, 180)));
    c.fill(circle(22 * u, 20 * u, 2.2f * u), solid(rgb(120, 150, 180)));
    // The arrow.
    c.fill(circle(25 * u, 25 * u, 6.2f * u), solid(kOk));
    c.fill(unite(segment(25 * u, 28 * u, 25 * u, 22 * u, 1.1f * u),
                 unite(segment(25 * u, 21.5f * u, 22.2f * u, 24.3f * u, 1.1f * u),
                       segment(25 * u, 21.5f * u, 27.8f * u, 24.3f * u, 1.1f * u))),
           solid(kWhite));
}

// A filled triangle (its corners clockwise), as a signed distance.
Shape triangle(float ax, float ay, float bx, float by, float cx, float cy) {
    return [=](float x, float y) {
        const auto side = [&](float px, float py, float qx, float qy) {
            const float dx = qx - px, dy = qy - py, len = std::hypot(dx, dy);
            return ((x - px) * dy - (y - py) * dx) / len;
        };
        return std::max({side(ax, ay, bx, by), side(bx, by, cx, cy), side(cx, cy, ax, ay)});
    };
}

void messageBoxIcons(Canvas& c) {
    const Color kWarning = rgb(232, 160, 40);
    // Frame 0: error, a cross in a red disc.
    c.frame(0);
    c.fill(circle(16, 16, 15), vertical(0, 32, rgb(232, 98, 86), kError));
    c.fill(unite(segment(11, 11, 21, 21, 1.9f), segment(21, 11, 11, 21, 1.9f)), solid(kWhite));
    // Frame 1: warning, an exclamation mark on an amber triangle.
    c.frame(1);
    c.fill(
        unite(triangle(16, 2.5f, 30, 28.5f, 2, 28.5f), outline(triangle(16, 2.5f, 30, 28.5f, 2, 28.5f), 1)),
        vertical(2, 29, rgb(245, 190, 80), kWarning));
    c.fill(segment(16, 11, 16, 19.5f, 1.8f), solid(kInk));
    c.fill(circle(16, 24, 1.9f), solid(kInk));
    // Frame 2: question, a question mark in a blue disc.
    c.frame(2);
    c.fill(circle(16, 16, 15), vertical(0, 32, rgb(70, 150, 222), kAccent));
    c.fill(cut(outline(circle(16, 12.5f, 5.2f), 2.6f), roundRect(6, 12.5f, 10, 8, 0)), solid(kWhite));
    c.fill(segment(17.3f, 16.9f, 16, 19, 1.3f), solid(kWhite));
    c.fill(circle(16, 24, 1.7f), solid(kWhite));
    // Frame 3: information, an "i" in a blue disc.
    c.frame(3);
    c.fill(circle(16, 16, 15), vertical(0, 32, rgb(70, 150, 222), kAccent));
    c.fill(circle(16, 9.5f, 1.9f), solid(kWhite));
    c.fill(segment(16, 14, 16, 23.5f, 1.8f), solid(kWhite));
}

const std::vector<Picture>& pictures() {
    static const std::vector<Picture> all = {
        {"Bg_Header_FU.png", 609, 39, 1, header},
        {"Logo_Velm.png", 30, 21, 1, logo},
        {"Bg_Inner_FU.png", 16, 16, 1, innerBackground},
        {"Bg_Status.png", 24, 24, 3, statusBackgrounds},
        {"Icon_Big_Status.png", 25, 25, 2, statusIcons},
        {"Busywheel.png", 29, 29, 12, busyWheel},
        {"button_forward_FU.png", 110, 33, 7, [](Canvas& c) { buttons(c, false); }},
        {"button_forward_focus_FU.png", 110, 33, 7, [](Canvas& c) { buttons(c, true); }},
        {"Bg_Content.png", 24, 24, 1, contentBackground},
        {"Text_Display.png", 120, 18, 4, textDisplays},
        {"device.png", 95, 72, 1, device},
        {"Bg_Overlay_FU.png", 418, 254, 1, overlayBackground},
        {"Icon_MessageBox.png", 32, 32, 4, messageBoxIcons},
    };
    return all;
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 2 || argc % 2 != 0) {
        std::fprintf(stderr, "usage: %s PICTURES_FOLDER [ICON_FILE ICON_SIZE]...\n", argv[0]);
        return 2;
    }
    const std::string folder = argv[1];
    for (const Picture& p : pictures()) {
        for (int scale : {1, 2}) {
            Canvas canvas(p.width, p.height * p.frames, scale);
            canvas.setFrameHeight(p.height);
            p.draw(canvas);
            std::string name = p.name;
            if (scale == 2) name.insert(name.rfind('.'), "@2x");
            if (!canvas.writePng(folder + "/" + name)) {
                std::fprintf(stderr, "cannot write %s/%s\n", folder.c_str(), name.c_str());
                return 1;
            }
        }
    }
    for (int i = 2; i + 1 < argc; i += 2) {
        const int size = std::atoi(argv[i + 1]);
        if (size < 16 || size > 1024) {
            std::fprintf(stderr, "icon size %s is not between 16 and 1024\n", argv[i + 1]);
            return 2;
        }
        Canvas canvas(size, size, 1);
        icon(canvas, size);
        if (!canvas.writePng(argv[i])) {
            std::fprintf(stderr, "cannot write %s\n", argv[i]);
            return 1;
        }
    }
    return 0;
}
