#pragma once
// The DFU 1.1 engine: every DFU request is one driver request. On top of them: reading the DFU information
// at open, switching a running unit into update mode and finding it again, downloading an image block by
// block with status polling and manifestation, the chunked vendor write of the secondary image, and the
// write procedure of the update. It reports, it never prints.
#include "hwl2/USBDevice.h"
#include "platform/usb/DfuProtocol.h"

#include <cstdint>
#include <functional>
#include <span>
#include <string>

namespace HWL2 {

struct DFUStatus {
    uint8_t bStatus = 0;
    uint32_t bwPollTimeout = 0; // 24 bits, ms
    uint8_t bState = 0;
    uint8_t iString = 0;
};

// What the engine tells an observer about a long write.
struct DFUProgress {
    enum Phase { ImageB, ImageA, Manifesting, Restarting };
    Phase phase = ImageA;
    uint32_t bytesDone = 0;
    uint32_t bytesTotal = 0;
    uint32_t blocksDone = 0;
    uint32_t blocksTotal = 0;
    bool afterFailure = false; // Restarting: the write failed, and the unit restarts before the outcome
};

// The names the support log gives the unit's states and status codes ("dfuDNBUSY", "errWRITE").
const char* dfuStateName(uint8_t state);
const char* dfuStatusName(uint8_t status);

class DFUDevice : public USBDevice {
public:
    static constexpr uint32_t kRequestBufferSize = 8196;
    // The mode byte of the DFU information.
    static constexpr uint8_t kModeRunTime = 1;
    static constexpr uint8_t kModeUpdate = 2;

    // The DFU information; the result of USBDevice::open does not depend on it.
    bool onOpened() override;

    bool readDfuInfo();
    // True when the unit may have taken DFU_DETACH: also when its answer did not come (in time), which the
    // search for the unit in update mode settles. False when it refused it or nothing was sent (another
    // program holds the interface).
    bool detach();
    bool getStatus(DFUStatus& status);
    bool getState(uint8_t& state);
    bool abort();
    bool clrStatus();
    // Sends nothing (and answers true) for an open unit in run-time mode.
    bool resetDevice();

    // Opens the interface and requires a DFU mode byte.
    bool openForUpdate(const USBDeviceOSHandle& handle);
    // Reads the unit's status and leaves dfuERROR (CLRSTATUS), an unfinished transfer (ABORT, only in the
    // states that take it) or a busy or manifesting state (after its poll time); true once the unit reports
    // dfuIDLE. On failure status holds the unit's code, or errUNKNOWN. After a failed write firstHeard
    // receives the first status the unit answered (bState kStateUnknown when it answered none), which the log
    // keeps as the unit's picture of the failure.
    static constexpr uint8_t kStateUnknown = 0xFF;
    bool bringToIdle(DFUStatus& status, DFUStatus* firstHeard = nullptr);
    // One block: download request, then status polls until the unit is idle again.
    bool downloadBlock(const uint8_t* request, DFUStatus& status);
    // The whole image with manifestation; status carries the engine's or the unit's failure code.
    bool download(const uint8_t* data, uint32_t length, DFUStatus& status);
    // Chunked vendor OUT transfers (bRequest 0x1C + n, 256 bytes each, then the rest, even when empty).
    bool writeVendorData(const uint8_t* data, uint32_t length, uint8_t n);
    // Finds the same unit (by serial number) again in update mode: after the re-enumeration pause and then
    // again up to the bound for a unit it has just closed; once for a unit it did not have open.
    bool waitForUpdateMode();
    // Detach, then waitForUpdateMode; true at once for a unit in update mode.
    bool enterUpdateMode();
    // Whether an arriving interface is the unit known before it left the bus.
    static bool sameUnit(const USBDeviceInfo& known, const USBDeviceInfo& arriving);
    // For a unit the user has put into update mode by hand: no detach.
    bool checkUpdateMode();
    // The write procedure: image B (when asked) by vendor writes, image A by download, then reset, close and
    // the final pause. 1 written, -2 a step failed (after an abort), -1 not open in update mode, -3 another
    // program holds the interface (nothing sent, nothing aborted or reset).
    int32_t writeFirmware(std::span<const uint8_t> imageA, std::span<const uint8_t> imageB, bool writeImageB);

    // Called from the thread that writes; may be empty.
    void setProgressObserver(std::function<void(const DFUProgress&)> observer) {
        observer_ = std::move(observer);
    }

    uint8_t mode() const { return mode_; }
    bool inUpdateMode() const { return isOpen() && mode_ == kModeUpdate; }
    uint8_t bmAttributes() const { return bmAttributes_; }
    uint16_t detachTimeout() const { return wDetachTimeOut_; }
    uint16_t transferSize() const { return wTransferSize_; }
    uint8_t extraInfo() const { return extraInfo_; }
    // The open unit's identity and DFU attributes in one line, for the support log: what the driver already
    // knows, no request to the unit (a run that keeps a log talks to the unit as one that does not).
    std::string describe() const;

protected:
    // The pause at the end of the write procedure; the update worker makes it interruptible.
    virtual void pauseAfterWrite();
    void report(const DFUProgress& progress) {
        if (observer_) observer_(progress);
    }

private:
    bool request(uint32_t code, const void* in, uint32_t inSize, void* out, uint32_t outSize, uint32_t* got);
    // A state (and status) the unit answered: a change goes to the support log, a repeat does not.
    void heard(uint8_t state, const DFUStatus* status);
    // The failure of a download block, in the log whatever the detail: where it failed and why.
    void blockFailed(uint32_t number, uint32_t blocks, uint32_t written, uint32_t length,
                     const DFUStatus& status);

    // The request that failed last (code 0: none since the mark was cleared), with the driver's error.
    struct Failure {
        uint32_t code = 0;
        uint32_t error = 0;
    };
    Failure failed_;
    uint8_t state_ = kStateUnknown; // the state the unit last reported
    uint8_t statusCode_ = 0;        // the status code it last reported
    bool quiet_ = false;            // the download's block cycle is under way: its states are counted
    uint32_t polls_ = 0;            // GETSTATUS answers of the download under way
    uint64_t pausedMs_ = 0;         // its poll pauses, as asked
    uint32_t longestPause_ = 0;

    uint8_t mode_ = 0;
    uint8_t bmAttributes_ = 0;
    uint16_t wDetachTimeOut_ = 0;
    uint16_t wTransferSize_ = 0;
    uint16_t vendorIndex_ = 0;
    uint8_t extraInfo_ = 0;
    std::function<void(const DFUProgress&)> observer_;
};

} // namespace HWL2
