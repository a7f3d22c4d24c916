/*
 * Helpers for the command-line updater: finding the units on the USB host, choosing among them,
 * turning workflow callbacks into progress, and shaping text for a terminal. connectedUnits is the
 * base list. It takes every host device record and each interface of the vendor DFU class on it,
 * reads its identity through the hardware layer, falls back to descriptor and bus data when that
 * read fails, and sorts the result by port. readableUnits, windowUnits and the list helpers filter
 * or reshape that list. WriteProgress::observer stores callback state that the drawing code later
 * reads through phaseLabel, phaseBoundSeconds and WriteFraction. printable, displayWidth, padded
 * and wrapped escape control bytes and count wide characters, so columns line up.
 */
#include "app/CliUnits.h"

#include "app/UsbSession.h"
#include "gp/src/common/Translation.h"
#include "gp/src/common/Utf.h"
#include "hwl2/DeviceRegistry.h"
#include "hwl2/IdentityReaders.h"
#include "hwl2/Timing.h"
#include "platform/usb/DriverContract.h"
#include "platform/usb/UsbDescriptors.h"
#include "ui/TextFormat.h"

#include <algorithm>
#include <map>

// Counts matching interfaces without reading any unit, so it is cheap to call on the window's
// thread; a device with two such interfaces counts twice.
size_t unitCount(UsbSession& session) {
    size_t n = 0;
    for (const auto& record : session.host().devices())
        for (const auto& cls : Platform::VendorDriver::interfaceClasses(record))
            n += cls == Platform::kGuidVelmDfu;
    return n;
}

std::vector<ConnectedUnit> connectedUnits(UsbSession& session) {
    std::vector<ConnectedUnit> units;
    for (const auto& record : session.host().devices()) {
        for (const auto& cls : Platform::VendorDriver::interfaceClasses(record)) {
            if (cls != Platform::kGuidVelmDfu) continue;
            ConnectedUnit u;
            u.path = Platform::VendorDriver::interfacePath(record, cls);
            u.accessible = record.accessible;
            // A failed identity read still yields a listed unit: info is reset so no half-read
            // field survives, then vendor and product come from the raw descriptor when it parses,
            // and the serial from the host record.
            if (!HWL2::readDeviceInfoByKind(HWL2::kFilterVendorUsb, u.path, u.info, true)) {
                u.readable = false;
                u.info = HWL2::USBDeviceInfo{};
                if (const auto id = Platform::parseDeviceDescriptor(record.deviceDescriptor)) {
                    u.info.vendorId = id->vendorId;
                    u.info.productId = id->productId;
                }
                u.info.serialNumber = record.serialNumber;
            }
            u.location = record.location;
            u.busNumber = record.busNumber;
            u.deviceAddress = record.deviceAddress;
            units.push_back(std::move(u));
        }
    }
    // In the order of their places on the bus, so that every listing reads the same.
    std::stable_sort(units.begin(), units.end(),
                     [](const ConnectedUnit& a, const ConnectedUnit& b) { return a.location < b.location; });
    return units;
}

std::vector<ConnectedUnit> readableUnits(UsbSession& session) {
    // erase_if keeps the remaining order, so these stay sorted by port, and front() is the unit a
    // run takes by default.
    std::vector<ConnectedUnit> units = connectedUnits(session);
    std::erase_if(units, [](const ConnectedUnit& u) { return !u.readable; });
    return units;
}

std::string listedRevision(const ConnectedUnit& u) {
    // A unit that could not be read, or whose product id marks update mode, shows the
    // unknown-revision marker instead of info.revision.
    if (!u.readable || HWL2::DeviceRegistry::isUpdateModeProductId(u.info.productId))
        return RivetUpdaterUpgradeLogic::kUnknownRevision;
    return RivetUpdaterUpgradeLogic::revisionText(u.info.revision);
}

std::string unreadableLine(const ConnectedUnit& unit) {
    // With no serial the port names the unit, so the line then shows the port twice.
    const std::string name = unit.info.serialNumber.empty() ? unit.location : unit.info.serialNumber;
    // TRANSLATORS: %1% is a serial number (or a port), %2% its bus and port path, %3% why.
    return format(GP::tr("Taliska+ %1% on port %2%: could not be read: %3%"), printable(name),
                  printable(unit.location), unreadableReason(unit));
}

std::vector<WizardUnit> windowUnits(UsbSession& session) {
    // One unit, the usual case: no choice to offer, and nothing read on the window's thread for it.
    if (unitCount(session) < 2) return {};
    // Unreadable units are dropped here, so the list can hold fewer units than unitCount counted,
    // even one or none.
    std::vector<WizardUnit> out;
    for (const ConnectedUnit& u : readableUnits(session)) {
        WizardUnit w;
        w.serial = u.info.serialNumber;
        w.port = u.location;
        w.installed = shownRevision(listedRevision(u));
        out.push_back(std::move(w));
    }
    return out;
}

std::string unreadableReason(const ConnectedUnit& unit, bool english) {
    // The English form is fixed short text for JSON and the history; the other form goes through
    // translation.
    if (english) return unit.accessible ? "no answer" : "no access";
    // TRANSLATORS: why a unit could not be read: the system refused this user, or the unit was silent.
    return unit.accessible ? GP::tr("it did not answer") : GP::tr("this user may not open it");
}

bool chosen(const CommandLine& cl, const ConnectedUnit& unit) {
    const auto in = [](const std::vector<std::string>& values, const std::string& v) {
        // An empty option list matches any unit, and a unit must pass both lists: --serial A with
        // --port 1-2 picks only unit A on port 1-2.
        return values.empty() || std::find(values.begin(), values.end(), v) != values.end();
    };
    return in(cl.serials, unit.info.serialNumber) && in(cl.ports, unit.location);
}

std::string sharedSerial(const std::vector<ConnectedUnit>& units) {
    std::map<std::string, int> seen;
    for (const ConnectedUnit& u : units)
        if (!u.info.serialNumber.empty() && ++seen[u.info.serialNumber] == 2) return u.info.serialNumber;
    return {};
}

size_t unitsReporting(const std::vector<ConnectedUnit>& units, const std::string& serial) {
    // Exact comparison, so an empty serial counts every unit that reports none.
    return size_t(std::count_if(units.begin(), units.end(),
                                [&](const ConnectedUnit& u) { return u.info.serialNumber == serial; }));
}

UpdateObserver WriteProgress::observer(std::shared_ptr<WriteProgress> progress) {
    UpdateObserver o;
    o.phase = [p = progress](UpdatePhase phase) {
        p->done = 0;
        // The clock restarts only when the shown label changes: Restarting to Searching, or image
        // B to image A, keeps one timer, while done always resets for the new phase.
        if (phaseLabel(phase) != phaseLabel(p->phase.load()))
            p->since = std::chrono::steady_clock::now().time_since_epoch().count();
        p->phase = phase;
        // One bit per phase value, which needs every UpdatePhase value below 32; the drawer uses
        // it to report phases that passed between two redraws.
        p->entered |= 1u << unsigned(phase);
    };
    o.progress = [p = progress](uint32_t done, uint32_t) { p->done = done; };
    o.writeFailed = [p = std::move(progress)] {
        // A failure restarts the clock, so the failure line is timed from the moment it happened.
        p->since = std::chrono::steady_clock::now().time_since_epoch().count();
        p->failed = true;
    };
    return o;
}

std::string sharedSerialText(const std::string& serial) {
    // TRANSLATORS: %1% is a serial number; --port is the option's name and stays as it is.
    return format(GP::tr("two units report %1%; choose one with --port"), printable(serial));
}

std::string shownRevision(const std::string& installed) {
    if (installed == RivetUpdaterUpgradeLogic::kUnknownRevision)
        return GP::trc("firmware revision", "unknown");
    return installed;
}

const char* failedWriteLabel() {
    // N_ only marks the text for translation; callers translate it. Phases that share a case
    // return the same pointer, and the progress code compares labels by address.
    return N_("The write failed; the unit restarts");
}

const char* phaseLabel(UpdatePhase phase) {
    switch (phase) {
    case UpdatePhase::Switching:
        return N_("Switching to update mode");
    case UpdatePhase::WritingImageB:
    case UpdatePhase::WritingImageA:
        return N_("Writing the firmware");
    case UpdatePhase::Installing:
        return N_("Installing");
    case UpdatePhase::Restarting:
    case UpdatePhase::Searching:
        return N_("Waiting for the unit to restart");
    case UpdatePhase::Verifying:
        return N_("Checking the new firmware");
    }
    return "";
}

uint32_t phaseBoundSeconds(UpdatePhase phase) {
    const HWL2::Timing& t = HWL2::timing();
    switch (phase) {
    case UpdatePhase::Switching: // a claim another program holds is waited for first
        // Milliseconds are rounded up to whole seconds, for example 2500 ms gives 3 s. Switching
        // allows both the wait for another program's claim and the detach search.
        return (t.claimLimitMs + t.detachSearchLimitMs + 999) / 1000;
    case UpdatePhase::Installing:
        return (t.manifestLimitMs + 999) / 1000;
    case UpdatePhase::Restarting:
    case UpdatePhase::Searching:
        return (t.writeSearchLimitMs + 999) / 1000;
    default:
        return 0;
    }
}

WriteFraction::WriteFraction(uint32_t imageBBytes, uint32_t imageABytes)
    : imageB_(imageBBytes), imageA_(imageABytes) {}

int WriteFraction::percent(UpdatePhase phase, uint32_t done) const {
    const uint64_t all = uint64_t(imageB_) + imageA_;
    // Percent of all bytes across both images. For example, with B = 100 and A = 300,
    // WritingImageA with done = 150 gives 100 + 150 = 250, so 62 %. done is clamped to each image.
    // Any other phase counts as all sent (100 %). B is 0 when image B is not written. The 64-bit
    // sum keeps sent * 100 from overflowing.
    if (all == 0) return 0;
    const uint64_t sent = phase == UpdatePhase::WritingImageB   ? std::min(done, imageB_)
                          : phase == UpdatePhase::WritingImageA ? uint64_t(imageB_) + std::min(done, imageA_)
                                                                : all;
    return int(sent * 100 / all);
}

std::string printable(const std::string& text) {
    std::string out;
    const auto escape = [&](unsigned c) {
        char hex[8];
        std::snprintf(hex, sizeof hex, "\\x%02x", c);
        out += hex;
    };
    for (size_t i = 0; i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        // C0 controls and DEL become \xNN. A UTF-8 C1 control (C2 followed by 80–9F) drops the C2
        // and escapes the second byte, so C2 9B becomes \x9b. All other bytes pass unchanged,
        // including malformed UTF-8.
        if (c < 0x20 || c == 0x7F) {
            escape(c);
        } else if (c == 0xC2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) >= 0x80 &&
                   static_cast<unsigned char>(text[i + 1]) <= 0x9F) {
            escape(static_cast<unsigned char>(text[++i])); // a C1 control, as UTF-8
        } else {
            out.push_back(char(c));
        }
    }
    return out;
}

namespace {
int columnsOf(char32_t cp) {
    // Combining marks take no column, the listed East Asian ranges take two, and everything else
    // takes one.
    if ((cp >= 0x0300 && cp <= 0x036F) || (cp >= 0x3099 && cp <= 0x309A)) return 0; // combining marks
    const bool wide =
        (cp >= 0x1100 && cp <= 0x115F) || (cp >= 0x2E80 && cp <= 0x303E) || (cp >= 0x3041 && cp <= 0x33FF) ||
        (cp >= 0x3400 && cp <= 0x4DBF) || (cp >= 0x4E00 && cp <= 0x9FFF) || (cp >= 0xA000 && cp <= 0xA4CF) ||
        (cp >= 0xAC00 && cp <= 0xD7A3) || (cp >= 0xF900 && cp <= 0xFAFF) || (cp >= 0xFE30 && cp <= 0xFE4F) ||
        (cp >= 0xFF00 && cp <= 0xFF60) || (cp >= 0xFFE0 && cp <= 0xFFE6) || (cp >= 0x20000 && cp <= 0x3FFFD);
    return wide ? 2 : 1;
}
} // namespace

bool isYes(std::string_view answer) {
    const auto lower = [](std::string_view text) {
        std::string out(text);
        for (char& c : out)
            if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
        return out;
    };
    // Surrounding ASCII whitespace is trimmed and only ASCII letters are lowercased, so "  YES\n"
    // becomes "yes". An empty or blank answer means no.
    const size_t first = answer.find_first_not_of(" \t\r\n");
    if (first == std::string_view::npos) return false;
    const std::string given = lower(answer.substr(first, answer.find_last_not_of(" \t\r\n") - first + 1));
    // TRANSLATORS: the answers that mean yes, separated by |, lower case; keep the English y and yes.
    const std::string accepted = std::string("y|yes|") + GP::tr("y|yes");
    size_t at = 0;
    // Splits on '|' and skips empty pieces; the English answers always count whatever the
    // translation says, and the loop stops once at passes the end.
    while (at <= accepted.size()) {
        const size_t end = std::min(accepted.find('|', at), accepted.size());
        if (end > at && lower(std::string_view(accepted).substr(at, end - at)) == given) return true;
        at = end + 1;
    }
    return false;
}

int displayWidth(std::string_view text) {
    int columns = 0;
    for (const wchar_t c : GP::toWide(text))
        columns += columnsOf(char32_t(c));
    return columns;
}

std::string padded(std::string_view text, int columns) {
    std::string out(text);
    // Text already wider than columns is returned whole, never cut.
    out.append(size_t(std::max(0, columns - displayWidth(text))), ' ');
    return out;
}

std::string wrapped(std::string_view text, int columns, int indent) {
    // A line may break after a space, and before or after a wide character (Japanese has no spaces), but
    // never before closing punctuation nor after opening punctuation.
    const auto closing = [](char32_t c) {
        return c == 0x3001 || c == 0x3002 || c == 0xFF09 || c == 0x300D || c == 0x300F || c == 0xFF0C ||
               c == 0xFF0E || c == 0xFF1A || c == 0xFF1B || c == 0xFF01 || c == 0xFF1F || c == ')' ||
               c == ',' || c == '.' || c == ':' || c == ';';
    };
    const auto opening = [](char32_t c) { return c == 0xFF08 || c == 0x300C || c == 0x300E || c == '('; };
    std::wstring out, line;
    int lineColumns = 0;
    // breakAt is a position in line where a break is allowed, or npos when there is none yet.
    size_t breakAt = std::wstring::npos; // in line
    bool lastWide = false, lastOpening = false;
    const auto endLine = [&](size_t at) {
        // Spaces at the break are trimmed on both sides, continuation lines get the indent, and
        // the carried tail's width is counted again.
        std::wstring head = line.substr(0, at), tail = line.substr(at);
        while (!head.empty() && head.back() == L' ')
            head.pop_back();
        while (!tail.empty() && tail.front() == L' ')
            tail.erase(0, 1);
        if (!out.empty()) out += L"\n" + std::wstring(size_t(indent), L' ');
        out += head;
        line = tail;
        lineColumns = 0;
        for (const wchar_t c : line)
            lineColumns += columnsOf(char32_t(c));
        breakAt = std::wstring::npos;
    };
    for (const wchar_t c : GP::toWide(text)) {
        const auto cp = char32_t(c);
        const bool wide = columnsOf(cp) == 2;
        // A break is allowed before this character when it or the previous one is wide, unless
        // this one closes or the previous one opened.
        if ((wide || lastWide) && !closing(cp) && !lastOpening) breakAt = line.size();
        // A break happens only at a recorded point past the start, so a word wider than columns
        // stays on one overlong line.
        if (lineColumns + columnsOf(cp) > columns && breakAt != std::wstring::npos && breakAt > 0)
            endLine(breakAt);
        line.push_back(c);
        lineColumns += columnsOf(cp);
        if (cp == U' ') breakAt = line.size();
        lastWide = wide;
        lastOpening = opening(cp);
    }
    // Flushes the last line; empty input gives an empty string.
    endLine(line.size());
    return GP::toUtf8(out);
}
