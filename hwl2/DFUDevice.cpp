#include "hwl2/DFUDevice.h"

#include "hwl2/DeviceRegistry.h"
#include "hwl2/IdentityReaders.h"
#include "hwl2/Timing.h"
#include "hwl2/Trace.h"
#include "hwl2/USBDeviceFactory.h"
#include "hwl2/USBDeviceOSImpl.h"
#include "platform/usb/DriverContract.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

namespace HWL2 {

namespace {
constexpr uint8_t kManifestationTolerant = 0x04;
constexpr uint8_t kWillDetach = 0x08;
constexpr uint16_t kVendorChunk = 256;
constexpr uint32_t kMaxTransferSize = 8192; // exclusive: the payload area holds 8192, the engine takes less
// A request that succeeded with fewer bytes than its record: a failure of its own, with no driver error.
constexpr uint32_t kShortReply = 0xFFFFFFFF;

const char* requestName(uint32_t code) {
    switch (code) {
    case Platform::kRequestDfuInfo:
        return "DFU information";
    case Platform::kRequestDfuDetach:
        return "DFU_DETACH";
    case Platform::kRequestDfuDownload:
        return "DFU_DNLOAD";
    case Platform::kRequestDfuGetStatus:
        return "DFU_GETSTATUS";
    case Platform::kRequestDfuClrStatus:
        return "DFU_CLRSTATUS";
    case Platform::kRequestDfuGetState:
        return "DFU_GETSTATE";
    case Platform::kRequestDfuAbort:
        return "DFU_ABORT";
    case Platform::kRequestReset:
        return "USB reset";
    default:
        return "request";
    }
}

std::string failureText(uint32_t error) {
    if (error == kShortReply) return "a short reply";
    char text[96];
    std::snprintf(text, sizeof text, "error %u (%s)", unsigned(error), requestErrorText(error));
    return text;
}

long long msSince(std::chrono::steady_clock::time_point start) {
    return static_cast<long long>(
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start)
            .count());
}

// A string the unit sent, quoted: control characters, quotes, backslashes and every byte beyond ASCII as
// \xNN (no C1 control or broken UTF-8 from a unit reaches a terminal that shows the log), at most 64 bytes.
std::string quoted(const std::string& text) {
    std::string out = "\"";
    for (size_t i = 0; i < text.size() && i < 64; ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c < 0x20 || c >= 0x7F || c == '"' || c == '\\') {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\x%02x", c);
            out += escaped;
        } else {
            out += char(c);
        }
    }
    if (text.size() > 64) out += "...";
    return out + "\"";
}

std::string attributeNames(uint8_t bits) {
    std::string out;
    const std::pair<uint8_t, const char*> names[] = {
        {0x01, "download"}, {0x02, "upload"}, {0x04, "manifestation tolerant"}, {0x08, "will detach"}};
    for (const auto& [bit, name] : names)
        if (bits & bit) out += (out.empty() ? "" : ", ") + std::string(name);
    return out.empty() ? "none" : out;
}

// The download's block cycle: the states every block goes through.
bool inBlockCycle(uint8_t state) {
    return state == Platform::kDfuDnloadSync || state == Platform::kDfuDnBusy ||
           state == Platform::kDfuDnloadIdle;
}
} // namespace

const char* dfuStateName(uint8_t state) {
    static const char* const names[] = {"appIDLE",          "appDETACH",   "dfuIDLE",
                                        "dfuDNLOAD-SYNC",   "dfuDNBUSY",   "dfuDNLOAD-IDLE",
                                        "dfuMANIFEST-SYNC", "dfuMANIFEST", "dfuMANIFEST-WAIT-RESET",
                                        "dfuUPLOAD-IDLE",   "dfuERROR"};
    if (state == DFUDevice::kStateUnknown) return "(none heard)";
    return state < std::size(names) ? names[state] : "(unknown state)";
}

const char* dfuStatusName(uint8_t status) {
    static const char* const names[] = {"OK",         "errTARGET",       "errFILE",     "errWRITE",
                                        "errERASE",   "errCHECK_ERASED", "errPROG",     "errVERIFY",
                                        "errADDRESS", "errNOTDONE",      "errFIRMWARE", "errVENDOR",
                                        "errUSBR",    "errPOR",          "errUNKNOWN",  "errSTALLEDPKT"};
    return status < std::size(names) ? names[status] : "(unknown status)";
}

bool DFUDevice::sameUnit(const USBDeviceInfo& known, const USBDeviceInfo& arriving) {
    // By serial number where both report one (a loader may not), and by where it sits on the bus where
    // both tell it: two units may report one serial number, and a unit comes back on its own port. A unit
    // known by neither is taken as it comes, as there is nothing to tell it by.
    if (!known.location.empty() && !arriving.location.empty() && known.location != arriving.location)
        return false;
    if (!known.serialNumber.empty() && !arriving.serialNumber.empty())
        return known.serialNumber == arriving.serialNumber;
    if (known.serialNumber.empty() && known.location.empty()) return true;
    // One of them reports no serial number: only its port tells it, where both tell one.
    return !known.location.empty() && known.location == arriving.location;
}

bool DFUDevice::request(uint32_t code, const void* in, uint32_t inSize, void* out, uint32_t outSize,
                        uint32_t* got) {
    const uint32_t error = impl().deviceIoControl(code, in, inSize, out, outSize, got);
    if (error == 0) return true;
    failed_ = {code, error};
    detail("%s failed: %s", requestName(code), failureText(error).c_str());
    return false;
}

void DFUDevice::heard(uint8_t state, const DFUStatus* status) {
    const uint8_t was = state_, wasStatus = statusCode_;
    state_ = state;
    if (status) statusCode_ = status->bStatus;
    // Only news: the same answer polled again says nothing, and the block cycle of a download in progress
    // is counted, not logged, unless it reports an error.
    const bool news = was != state || (status && status->bStatus != wasStatus);
    if (!news || !detailWanted()) return;
    if (quiet_ && inBlockCycle(was) && inBlockCycle(state) && statusCode_ == Platform::kStatusOk) return;
    if (status)
        detail("DFU state %s -> %s, status %s, poll time %u ms", dfuStateName(was), dfuStateName(state),
               dfuStatusName(status->bStatus), unsigned(status->bwPollTimeout));
    else
        detail("DFU state %s -> %s", dfuStateName(was), dfuStateName(state));
}

std::string DFUDevice::describe() const {
    if (!isOpen()) return "no unit open";
    const USBDeviceInfo& unit = info();
    char text[200];
    std::snprintf(text, sizeof text, "unit %04x:%04x, device revision %04x, port %s", unit.vendorId,
                  unit.productId, unit.revision, unit.location.empty() ? "unknown" : unit.location.c_str());
    std::string out = text;
    out += ", manufacturer " + quoted(unit.manufacturer) + ", product " + quoted(unit.product) + ", serial " +
           quoted(unit.serialNumber);
    char dfu[200];
    std::snprintf(dfu, sizeof dfu, "; DFU %s, attributes 0x%02x (%s), detach timeout %u ms, transfer size %u",
                  mode_ == kModeUpdate    ? "update mode"
                  : mode_ == kModeRunTime ? "run-time mode"
                                          : "mode unknown",
                  bmAttributes_, attributeNames(bmAttributes_).c_str(), unsigned(wDetachTimeOut_),
                  unsigned(wTransferSize_));
    out += dfu;
    return out;
}

bool DFUDevice::onOpened() {
    readDfuInfo();
    return true;
}

bool DFUDevice::readDfuInfo() {
    USBDevice::onOpened();
    // What an earlier interface said is not this one's: a failed read leaves nothing behind.
    mode_ = bmAttributes_ = extraInfo_ = 0;
    wDetachTimeOut_ = wTransferSize_ = 0;
    state_ = kStateUnknown;
    statusCode_ = Platform::kStatusOk;
    uint8_t info[Platform::kDfuInfoSize] = {};
    uint32_t got = 0;
    // Up to the transfer size the record must be whole; only its extra byte may be missing.
    if (!request(Platform::kRequestDfuInfo, nullptr, 0, info, sizeof info, &got) || got < 6) return false;
    mode_ = info[0];
    bmAttributes_ = info[1];
    wDetachTimeOut_ = Platform::readLe16(info + 2);
    wTransferSize_ = Platform::readLe16(info + 4);
    extraInfo_ = got >= Platform::kDfuInfoSize ? info[6] : info[0];
    return true;
}

bool DFUDevice::detach() {
    const uint32_t error =
        impl().deviceIoControl(Platform::kRequestDfuDetach, nullptr, 0, nullptr, 0, nullptr);
    detail("DFU_DETACH sent: %s", error == 0 ? "taken" : failureText(error).c_str());
    // A unit may leave the bus as it takes the request, before its answer is in (or the answer comes after
    // the request's time-out on a busy host): such an end says nothing of whether it switched.
    return error == Platform::kErrorSuccess || error == Platform::kErrorSemTimeout ||
           error == Platform::kWaitTimeout || error == Platform::kErrorOperationAborted ||
           error == Platform::kErrorCancelled || error == Platform::kErrorDeviceNotConnected;
}

bool DFUDevice::getStatus(DFUStatus& status) {
    uint8_t reply[Platform::kDfuStatusSize] = {};
    uint32_t got = 0;
    // A short reply is no status: its missing bytes would read as OK and appIDLE.
    if (!request(Platform::kRequestDfuGetStatus, nullptr, 0, reply, sizeof reply, &got)) return false;
    if (got < sizeof reply) {
        failed_ = {Platform::kRequestDfuGetStatus, kShortReply};
        detail("DFU_GETSTATUS failed: %u of %u bytes", unsigned(got), unsigned(sizeof reply));
        return false;
    }
    status.bStatus = reply[0];
    status.bwPollTimeout = uint32_t(reply[1]) | uint32_t(reply[2]) << 8 | uint32_t(reply[3]) << 16;
    status.bState = reply[4];
    status.iString = reply[5];
    ++polls_;
    heard(status.bState, &status);
    return true;
}

bool DFUDevice::getState(uint8_t& state) {
    uint8_t reply = 0;
    uint32_t got = 0;
    if (!request(Platform::kRequestDfuGetState, nullptr, 0, &reply, 1, &got)) return false;
    if (got < 1) {
        failed_ = {Platform::kRequestDfuGetState, kShortReply};
        return false;
    }
    state = reply;
    heard(state, nullptr);
    return true;
}

bool DFUDevice::clrStatus() {
    return request(Platform::kRequestDfuClrStatus, nullptr, 0, nullptr, 0, nullptr);
}

bool DFUDevice::bringToIdle(DFUStatus& status, DFUStatus* firstHeard) {
    if (firstHeard) firstHeard->bState = kStateUnknown;
    // Each state has its own way out, as DFU 1.1 gives it: CLRSTATUS leaves dfuERROR, ABORT an unfinished
    // transfer (and nothing else: elsewhere it stalls, which leaves dfuERROR, cleared in the next round),
    // and a unit busy writing or manifesting is left its poll time first.
    constexpr int kRounds = 4;
    for (int round = 0; round < kRounds; ++round) {
        if (!getStatus(status)) break;
        if (firstHeard && round == 0) {
            *firstHeard = status;
            trace(2, "DFUDevice", "after the failure the unit reports status %s (%u), state %s (%u)\n",
                  dfuStatusName(status.bStatus), unsigned(status.bStatus), dfuStateName(status.bState),
                  unsigned(status.bState));
        }
        if (status.bState == Platform::kDfuIdle && status.bStatus == Platform::kStatusOk) {
            status = DFUStatus{};
            return true;
        }
        if (round == kRounds - 1) break;
        switch (status.bState) {
        case Platform::kDfuError:
            clrStatus();
            break;
        case Platform::kDfuDnloadSync:
        case Platform::kDfuDnloadIdle:
        case Platform::kDfuManifestSync:
        case Platform::kDfuUploadIdle:
            abort();
            break;
        case Platform::kDfuDnBusy:
        case Platform::kDfuManifest: {
            const uint32_t pause = status.bwPollTimeout
                                       ? std::min(status.bwPollTimeout, timing().pollTimeoutCapMs)
                                       : timing().tolerantManifestWaitMs;
            const auto started = std::chrono::steady_clock::now();
            sleepFor(pause);
            detail("waited %u ms for the unit busy in %s (%lld ms)", unsigned(pause),
                   dfuStateName(status.bState), msSince(started));
            break;
        }
        default: // application states, dfuMANIFEST-WAIT-RESET: no request leaves them
            round = kRounds;
            break;
        }
    }
    if (status.bStatus == Platform::kStatusOk) status.bStatus = Platform::kErrUnknown;
    return false;
}

bool DFUDevice::abort() {
    return request(Platform::kRequestDfuAbort, nullptr, 0, nullptr, 0, nullptr);
}

bool DFUDevice::resetDevice() {
    if (isOpen() && mode_ == kModeRunTime) return true;
    return request(Platform::kRequestReset, nullptr, 0, nullptr, 0, nullptr);
}

bool DFUDevice::openForUpdate(const USBDeviceOSHandle& handle) {
    return open(handle) && mode_ != 0;
}

bool DFUDevice::downloadBlock(const uint8_t* downloadRequest, DFUStatus& status) {
    if (!request(Platform::kRequestDfuDownload, downloadRequest, kRequestBufferSize, nullptr, 0, nullptr))
        return false;
    // A unit may stay busy for ever; past the limit that counts as a failure. Counted in the pauses made
    // and on the clock, as a unit that answers slowly with no poll time spends its time in the requests.
    int64_t budget = timing().busyLimitMs;
    const auto started = std::chrono::steady_clock::now();
    const auto limit = std::chrono::milliseconds(timing().busyLimitMs);
    for (;;) {
        if (!getStatus(status) || status.bStatus != Platform::kStatusOk) return false;
        if (status.bState == Platform::kDfuDnloadIdle) return true;
        if (status.bState != Platform::kDfuDnBusy) return false;
        const uint32_t pause = std::min(status.bwPollTimeout, timing().pollTimeoutCapMs);
        pausedMs_ += pause;
        longestPause_ = std::max(longestPause_, pause);
        budget -= std::max<uint32_t>(pause, 1);
        if (budget < 0 || std::chrono::steady_clock::now() - started > limit) {
            status.bStatus = Platform::kErrUnknown;
            return false;
        }
        sleepFor(pause);
    }
}

bool DFUDevice::download(const uint8_t* data, uint32_t length, DFUStatus& status) {
    status = DFUStatus{};
    if (!data || length == 0) {
        status.bStatus = Platform::kErrTarget;
        return false;
    }
    if (mode_ != kModeUpdate) {
        status.bStatus = Platform::kErrWrite;
        return false;
    }
    const uint32_t t = wTransferSize_;
    if (t == 0 || t >= kMaxTransferSize) {
        status.bStatus = Platform::kErrUnknown;
        if (traceThreshold() <= 2)
            trace(2, "DFUDevice", "%s: Unsupported wTransferSize (%d)\n", "DFUDevice", int(t));
        return false;
    }

    // A unit may come up in update mode anywhere in its state machine (in dfuERROR after an interrupted
    // update, typically): writing starts from dfuIDLE only.
    if (!bringToIdle(status)) return false;

    // One request buffer for the whole image.
    std::vector<uint8_t> buffer(kRequestBufferSize, 0);
    const uint32_t n = length / t, r = length % t;
    const uint32_t blocks = n + (r ? 1 : 0);
    detail("image A: %u bytes in %u blocks of %u bytes", unsigned(length), unsigned(blocks), unsigned(t));
    polls_ = 0, pausedMs_ = 0, longestPause_ = 0;
    const auto started = std::chrono::steady_clock::now();
    // After the first block the block cycle's states are counted, not logged (an error still is).
    struct Quiet {
        bool& quiet;
        ~Quiet() { quiet = false; }
    } quiet{quiet_};
    const auto written = [&](uint32_t done, uint32_t bytes) {
        quiet_ = true;
        // A line at each quarter: where a slow or failing transfer began to go wrong.
        if (detailWanted() && uint64_t(done) * 4 / blocks != uint64_t(done - 1) * 4 / blocks)
            detail(
                "image A: %u of %u blocks, %u of %u bytes written; %u status polls, %llu ms of poll pauses "
                "(longest %u ms); %lld ms",
                unsigned(done), unsigned(blocks), unsigned(bytes), unsigned(length), unsigned(polls_),
                static_cast<unsigned long long>(pausedMs_), unsigned(longestPause_), msSince(started));
        report({DFUProgress::ImageA, bytes, length, done, blocks});
    };
    const auto sendBlock = [&](uint32_t number, const uint8_t* payload, uint32_t size) {
        Platform::writeLe16(buffer.data(), uint16_t(number));
        Platform::writeLe16(buffer.data() + 2, uint16_t(size));
        if (size) std::memcpy(buffer.data() + 4, payload, size);
        failed_ = {};
        if (downloadBlock(buffer.data(), status)) return true;
        blockFailed(number, blocks, number * t, length, status);
        return false;
    };
    for (uint32_t i = 0; i < n; ++i) {
        if (!sendBlock(i, data + size_t(i) * t, t)) return false;
        written(i + 1, (i + 1) * t);
    }
    if (r != 0) {
        if (!sendBlock(n, data + size_t(n) * t, r)) return false;
        written(blocks, length);
    }
    // The terminating request: once, without status polling.
    Platform::writeLe16(buffer.data(), uint16_t(n));
    Platform::writeLe16(buffer.data() + 2, 0);
    if (!request(Platform::kRequestDfuDownload, buffer.data(), kRequestBufferSize, nullptr, 0, nullptr)) {
        trace(2, "DFUDevice",
              "image A: the closing DFU_DNLOAD (block %u, empty) failed: %s; all %u bytes written\n",
              unsigned(n), failureText(failed_.error).c_str(), unsigned(length));
        status.bStatus = Platform::kErrUnknown;
        return false;
    }
    quiet_ = false;
    report({DFUProgress::Manifesting, length, length, blocks, blocks});

    uint8_t state = Platform::kDfuError;
    getState(state);
    const bool tolerant = (bmAttributes_ & kManifestationTolerant) != 0;
    const bool willDetach = (bmAttributes_ & kWillDetach) != 0;
    // The bounds count the designed length of each round, so that shortened waits keep the same rounds.
    const uint32_t waitSeconds = tolerant ? 1 : 10;
    const uint32_t waitMs = tolerant ? timing().tolerantManifestWaitMs : timing().manifestWaitMs;
    uint32_t waited = 0;
    bool reattached = false;
    const auto manifestStarted = std::chrono::steady_clock::now();
    // How the manifestation went, in one line whichever way it ends: its polls repeat one answer.
    struct Summary {
        const uint8_t& state;
        const DFUStatus& status;
        const uint32_t& waited;
        std::chrono::steady_clock::time_point started;
        ~Summary() {
            if (status.bStatus == Platform::kStatusOk)
                detail("manifestation: ended in %s after %u s of designed waits (%lld ms)",
                       dfuStateName(state), unsigned(waited), msSince(started));
            else
                trace(2, "DFUDevice",
                      "manifestation failed: state %s, status %s, after %u s of designed waits (%lld ms)\n",
                      dfuStateName(state), dfuStatusName(status.bStatus), unsigned(waited), msSince(started));
        }
    } summary{state, status, waited, manifestStarted};

    // A unit that cannot stay on the bus through manifestation comes back by itself, or after the reset it
    // waits for: this factory finds it.
    USBDeviceFactory factory;
    factory.setCallbacks(
        [this, &state, &reattached](const USBDeviceOSHandle& handle, const USBDeviceFilter&) {
            USBDeviceInfo arriving;
            auto file = openInterface(handle.path);
            if (!readDriverDescriptors(file.get(), arriving, true)) return;
            file.reset();
            if (arriving.productId != (info().productId & 0xFFF0) || !sameUnit(info(), arriving)) return;
            markClosed();
            open(handle);
            state = Platform::kDfuManifestWaitReset;
            reattached = true;
        },
        nullptr);
    const auto lookForReattach = [&] {
        const uint16_t base = info().productId & 0xFFF0;
        if (base == 0) return;
        const USBDeviceFilter* found = nullptr;
        for (const ProductEntry& row : DeviceRegistry::instance().rows()) {
            if (row.productIdBase != base) continue;
            for (const USBDeviceFilter* f : row.filters)
                if (!found && f->kind == kFilterVendorUsb) found = f;
            if (found) break;
        }
        if (!found) return;
        factory.enumerate(*found, false);
        factory.clearDevices();
    };

    while (status.bStatus == Platform::kStatusOk) {
        switch (state) {
        case Platform::kAppIdle:
            status.bState = state;
            status.bStatus = Platform::kStatusOk;
            return true;
        case Platform::kDfuManifestWaitReset:
            if (reattached) {
                status.bState = state;
                status.bStatus = Platform::kStatusOk;
                return true;
            }
            // The new firmware is in place and the unit waits for the host's USB reset to start it: send it
            // and see the unit come back.
            resetDevice();
            for (;;) {
                lookForReattach();
                if (reattached) break;
                if (waited * 1000 >= timing().manifestLimitMs) {
                    status.bStatus = Platform::kErrUnknown;
                    break;
                }
                sleepFor(timing().searchRetryMs);
                ++waited;
            }
            break;
        case Platform::kDfuIdle:
            return getStatus(status) && status.bStatus == Platform::kStatusOk;
        case Platform::kDfuManifestSync:
            if (getStatus(status) && status.bStatus != Platform::kStatusOk) return false;
            state = Platform::kDfuManifest;
            break;
        case Platform::kDfuManifest: {
            sleepFor(waitMs);
            if (tolerant) {
                waited += waitSeconds;
                if (!getState(state) || waited * 1000 > timing().manifestLimitMs)
                    status.bStatus = Platform::kErrUnknown;
                break;
            }
            // A unit still on the bus says where it is; one that waits for a reset but cannot say so is
            // taken to be waiting once its manifestation time has passed.
            uint8_t now = Platform::kDfuManifest;
            const bool answered = getState(now);
            if (answered && now != Platform::kDfuManifest) {
                state = now;
                break;
            }
            if (!answered && !willDetach) {
                state = Platform::kDfuManifestWaitReset;
                break;
            }
            // Still manifesting, or gone to come back by itself: the manifestation limit bounds both
            // (wDetachTimeOut is the detach request's time, not the manifestation's).
            if (waited * 1000 > timing().manifestLimitMs) {
                waited += waitSeconds;
                status.bStatus = Platform::kErrUnknown;
                break;
            }
            lookForReattach();
            waited += waitSeconds;
            break;
        }
        default:
            status.bStatus = Platform::kErrUnknown;
            break;
        }
    }
    return false;
}

void DFUDevice::blockFailed(uint32_t number, uint32_t blocks, uint32_t written, uint32_t length,
                            const DFUStatus& status) {
    char why[200];
    if (failed_.code != 0)
        std::snprintf(why, sizeof why, "%s failed: %s", requestName(failed_.code),
                      failureText(failed_.error).c_str());
    else if (status.bState == Platform::kDfuDnBusy && status.bStatus == Platform::kErrUnknown)
        std::snprintf(why, sizeof why, "the unit stayed in dfuDNBUSY past %u ms",
                      unsigned(timing().busyLimitMs));
    else
        std::snprintf(why, sizeof why, "the unit answered status %s (%u), state %s (%u)",
                      dfuStatusName(status.bStatus), unsigned(status.bStatus), dfuStateName(status.bState),
                      unsigned(status.bState));
    trace(
        2, "DFUDevice",
        "image A: block %u (of %u, numbered from 0) failed: %s; %u of %u bytes written before it; %u status "
        "polls\n",
        unsigned(number), unsigned(blocks), why, unsigned(written), unsigned(length), unsigned(polls_));
}

bool DFUDevice::writeVendorData(const uint8_t* data, uint32_t length, uint8_t n) {
    if (!data || length == 0 || mode_ != kModeUpdate) return false;
    ControlRequest request{0x41,         uint8_t(0x1C + n),          0, vendorIndex_,
                           kVendorChunk, const_cast<uint8_t*>(data), 0};
    const uint32_t chunks = length / kVendorChunk;
    detail("image B: %u bytes in %u vendor writes 0x%02x", unsigned(length), unsigned(chunks + 1),
           unsigned(request.bRequest));
    const auto send = [&](uint32_t k) {
        const uint32_t error = controlTransfer(request);
        if (error == 0) return true;
        trace(2, "DFUDevice",
              "image B: vendor write %u (of %u) failed: %s; %u of %u bytes written before it\n", unsigned(k),
              unsigned(chunks + 1), failureText(error).c_str(), unsigned(k * kVendorChunk), unsigned(length));
        return false;
    };
    for (uint32_t k = 0; k < chunks; ++k) {
        if (!send(k)) return false;
        request.data += kVendorChunk;
        ++request.wValue;
        report({DFUProgress::ImageB, (k + 1) * kVendorChunk, length, k + 1, chunks + 1});
    }
    request.wLength = uint16_t(length % kVendorChunk);
    request.wValue = uint16_t(length / kVendorChunk);
    const bool ok = send(chunks);
    if (ok) {
        detail("image B: all %u bytes written", unsigned(length));
        report({DFUProgress::ImageB, length, length, chunks + 1, chunks + 1});
    }
    return ok;
}

bool DFUDevice::waitForUpdateMode() {
    if (isOpen() && mode_ == kModeUpdate) return true;
    const USBDeviceInfo known = info();
    const USBDeviceFilter* registered = DeviceRegistry::instance().findFilter(
        known.vendorId, uint16_t(known.productId & 0xFFF0), kFilterVendorUsb);
    if (!registered) return false;
    const bool detached = isOpen();
    const auto started = std::chrono::steady_clock::now();
    if (detached) {
        markClosed();
        sleepFor(timing().reenumerationPauseMs);
        detail("waited %u ms for the unit to leave and come back in update mode (%lld ms)",
               unsigned(timing().reenumerationPauseMs), msSince(started));
    }
    USBDeviceFilter filter;
    filter.kind = registered->kind;
    filter.key = registered->key;
    filter.osClassName = registered->osClassName;
    filter.vendorId = registered->vendorId;
    filter.productId = uint16_t((known.productId & 0xFFF0) + DeviceRegistry::kUpdateModeProductIdOffset);

    USBDeviceFactory factory;
    factory.setCallbacks(
        [this, known](const USBDeviceOSHandle& handle, const USBDeviceFilter& f) {
            if (isOpen()) return;
            USBDeviceInfo arriving;
            if (readDeviceInfoByKind(f.kind, handle.path, arriving, true) && sameUnit(known, arriving))
                open(handle);
        },
        nullptr);
    factory.enumerate(filter, false);
    factory.clearDevices();
    // A unit slower than the pause is looked for again, up to the bound after the detach (counted in the
    // waits made and on the clock, as enumerations take their own time). A unit the user power-cycled is
    // looked for once.
    uint32_t waited = timing().reenumerationPauseMs;
    const auto limit = std::chrono::milliseconds(timing().detachSearchLimitMs);
    unsigned searches = 1;
    while (detached && !isOpen() && waited < timing().detachSearchLimitMs &&
           std::chrono::steady_clock::now() - started < limit) {
        sleepFor(timing().searchRetryMs);
        waited += std::max<uint32_t>(timing().searchRetryMs, 1);
        factory.enumerate(filter, false);
        factory.clearDevices();
        ++searches;
    }
    if (isOpen())
        detail("found in update mode after %u search(es), %lld ms after the %s", searches, msSince(started),
               detached ? "detach" : "search began");
    else
        trace(2, "DFUDevice", "not found in update mode: %u search(es), %lld ms after the %s\n", searches,
              msSince(started), detached ? "detach" : "search began");
    return isOpen();
}

bool DFUDevice::enterUpdateMode() {
    if (!isOpen()) return false;
    if (mode_ == kModeUpdate) return true;
    return detach() && waitForUpdateMode() && wTransferSize_ != 0;
}

bool DFUDevice::checkUpdateMode() {
    if (isOpen() && mode_ == kModeUpdate) return true;
    return waitForUpdateMode() && wTransferSize_ != 0;
}

void DFUDevice::pauseAfterWrite() {
    sleepFor(timing().afterWritePauseMs);
}

int32_t DFUDevice::writeFirmware(std::span<const uint8_t> imageA, std::span<const uint8_t> imageB,
                                 bool writeImageB) {
    if (!isOpen() || mode_ != kModeUpdate) return -1;
    bool ok = true;
    if (writeImageB) ok = writeVendorData(imageB.data(), uint32_t(imageB.size()), 1);
    if (ok) {
        DFUStatus status;
        ok = download(imageA.data(), uint32_t(imageA.size()), status);
    }
    // A unit whose interface another program holds heard nothing from us: no abort, no reset and no
    // pause, which would only cut into that program's work.
    if (!ok && heldElsewhere()) {
        markClosed();
        return -3;
    }
    int32_t result = 1;
    if (!ok) {
        // Out of the transfer the way its state allows, so that the next run starts from dfuIDLE. What the
        // unit says first is its picture of the failure.
        DFUStatus left, first;
        failed_ = {};
        bringToIdle(left, &first);
        if (first.bState == kStateUnknown)
            trace(2, "DFUDevice", "after the failure the unit's status cannot be read: %s\n",
                  failed_.code ? failureText(failed_.error).c_str() : "no answer");
        result = -2;
    }
    resetDevice();
    markClosed();
    report({DFUProgress::Restarting, uint32_t(imageA.size()), uint32_t(imageA.size()), 0, 0, result != 1});
    const auto pausing = std::chrono::steady_clock::now();
    pauseAfterWrite();
    detail("paused %u ms after the write (%lld ms)", unsigned(timing().afterWritePauseMs), msSince(pausing));
    return result;
}

} // namespace HWL2
