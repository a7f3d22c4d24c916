// Looks at a window on an X server, for the screenshot and measurement scripts.
//   xprobe wait TITLE TIMEOUT_MS       waits until a window of that title is mapped and painted (not one
//                                      colour); prints its id and the milliseconds since the process started
//   xprobe shot WINDOW_ID FILE.png     writes the window's pixels as a PNG
//   xprobe close WINDOW_ID             asks the window to close, as its close box does
#include <png.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

// Last: Xlib's macros must not meet the headers above.
// clang-format off
#include <X11/Xlib.h>
#include <X11/Xatom.h>
#include <X11/Xutil.h>
// clang-format on

namespace {

// Reads WM_NAME as 8-bit text, up to 256 32-bit units, without deleting it; a failed read, a
// missing property or another format gives an empty string, so such a window never matches a
// title.
std::string title(Display* d, Window w) {
    Atom type = 0;
    int format = 0;
    unsigned long items = 0, after = 0;
    unsigned char* data = nullptr;
    std::string out;
    if (XGetWindowProperty(d, w, XA_WM_NAME, 0, 256, False, AnyPropertyType, &type, &format, &items, &after,
                           &data) == Success &&
        data && format == 8)
        out.assign(reinterpret_cast<char*>(data), items);
    if (data) XFree(data);
    return out;
}

// Searches only the root's direct children, bottom of the stacking order first, and returns the
// first viewable one whose title matches exactly; 0 when none matches or the tree cannot be read.
Window findMapped(Display* d, const std::string& wanted) {
    Window root = DefaultRootWindow(d), parent = 0, *children = nullptr, found = 0;
    unsigned count = 0;
    if (!XQueryTree(d, root, &root, &parent, &children, &count)) return 0;
    for (unsigned i = 0; i < count && !found; ++i) {
        XWindowAttributes a;
        // The title is compared first, so attributes are fetched only for a window that matches.
        if (title(d, children[i]) == wanted && XGetWindowAttributes(d, children[i], &a) &&
            a.map_state == IsViewable)
            found = children[i];
    }
    if (children) XFree(children);
    return found;
}

// The window's pixels, 0xRRGGBB, row by row; empty when it cannot be read.
std::vector<uint32_t> pixels(Display* d, Window w, int& width, int& height) {
    XWindowAttributes a;
    if (!XGetWindowAttributes(d, w, &a)) return {};
    // The size is set before the capture, so a failed capture still leaves the window's size with
    // an empty vector.
    width = a.width, height = a.height;
    // For a window that is not viewable or not wholly on screen, X reports BadMatch; the ignoring
    // error handler turns that into a null image here.
    XImage* image = XGetImage(d, w, 0, 0, unsigned(width), unsigned(height), AllPlanes, ZPixmap);
    if (!image) return {};
    std::vector<uint32_t> out(size_t(width) * size_t(height));
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            out[size_t(y) * size_t(width) + size_t(x)] = uint32_t(XGetPixel(image, x, y) & 0xFFFFFF);
    XDestroyImage(image);
    return out;
}

// Painted means any pixel differs from the first, so an empty vector is never painted and wait
// keeps polling.
bool painted(const std::vector<uint32_t>& p) {
    for (uint32_t v : p)
        if (v != p.front()) return true;
    return false;
}

bool writePng(const std::string& path, const std::vector<uint32_t>& p, int width, int height) {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return false;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    // libpng jumps back here on any later error; the same cleanup then closes the file and reports
    // failure.
    if (!info || setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        std::fclose(f);
        return false;
    }
    png_init_io(png, f);
    png_set_IHDR(png, info, png_uint_32(width), png_uint_32(height), 8, PNG_COLOR_TYPE_RGB,
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    std::vector<png_byte> row(size_t(width) * 3);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const uint32_t v = p[size_t(y) * size_t(width) + size_t(x)];
            // For example, 0x336699 becomes the bytes 0x33, 0x66, 0x99.
            row[size_t(x) * 3] = png_byte(v >> 16), row[size_t(x) * 3 + 1] = png_byte(v >> 8),
                            row[size_t(x) * 3 + 2] = png_byte(v);
        }
        png_write_row(png, row.data());
    }
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    // A failed close also counts as a failed write.
    return std::fclose(f) == 0;
}

int usage() {
    std::fputs("usage: xprobe wait TITLE TIMEOUT_MS | shot WINDOW_ID FILE.png | close WINDOW_ID\n", stderr);
    // Exit code 2 tells a wrong command line apart from a failed probe, which gives 1.
    return 2;
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 2) return usage();
    const std::string command = argv[1];
    Display* d = XOpenDisplay(nullptr);
    if (!d) {
        std::fputs("xprobe: cannot open the display\n", stderr);
        return 1;
    }
    // A window may go while it is looked at.
    XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
    int rc = 0;
    if (command == "wait" && argc == 4) {
        const auto start = std::chrono::steady_clock::now();
        // A timeout that is not a number reads as 0, so the loop never runs and wait exits with 1.
        const auto limit = std::chrono::milliseconds(std::atol(argv[3]));
        rc = 1;
        // Polls about each millisecond plus the time of a search and capture; rc stays 1 when the
        // limit passes.
        while (std::chrono::steady_clock::now() - start < limit) {
            if (const Window w = findMapped(d, argv[2])) {
                int width = 0, height = 0;
                if (painted(pixels(d, w, width, height))) {
                    const auto ms =
                        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start);
                    // The id is printed in decimal and the elapsed time with one decimal place.
                    std::printf("%lu %.1f\n", w, ms.count());
                    rc = 0;
                    break;
                }
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    } else if (command == "shot" && argc == 4) {
        int width = 0, height = 0;
        // Base 0 takes the decimal id that wait prints, and 0x-prefixed hex too.
        const auto p = pixels(d, Window(std::strtoul(argv[2], nullptr, 0)), width, height);
        rc = !p.empty() && writePng(argv[3], p, width, height) ? 0 : 1;
    } else if (command == "close" && argc == 3) {
        XEvent e{};
        e.xclient.type = ClientMessage;
        e.xclient.window = Window(std::strtoul(argv[2], nullptr, 0));
        // WM_PROTOCOLS carrying WM_DELETE_WINDOW is the request a close box makes; the window's
        // client decides whether to close.
        e.xclient.message_type = XInternAtom(d, "WM_PROTOCOLS", False);
        e.xclient.format = 32;
        e.xclient.data.l[0] = long(XInternAtom(d, "WM_DELETE_WINDOW", False));
        e.xclient.data.l[1] = CurrentTime;
        // A nonzero result means only that the event was sent, not that the window closed; XSync
        // makes sure it leaves before the display closes.
        rc = XSendEvent(d, e.xclient.window, False, NoEventMask, &e) ? 0 : 1;
        XSync(d, False);
    } else {
        rc = usage();
    }
    XCloseDisplay(d);
    return rc;
}
