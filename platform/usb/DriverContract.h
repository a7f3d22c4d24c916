#pragma once
// The vendor driver's contract: request codes, the records they carry (byte layouts, little-endian), the
// interface classes it publishes, and the error codes its requests answer with.
#include "platform/Guid.h"

#include <array>
#include <cstdint>

namespace Platform {

enum DriverRequestCode : uint32_t {
    kRequestGetDescriptor = 0x80892004,   // synchronous
    kRequestControlTransfer = 0x80892014, // overlapped
    kRequestFirmwareQuery = 0x80892804,   // synchronous
    kRequestDfuInfo = 0x80862400,
    kRequestDfuDetach = 0x80862404,
    kRequestDfuDownload = 0x80862408,
    kRequestDfuGetStatus = 0x80862410,
    kRequestDfuClrStatus = 0x80862414,
    kRequestDfuGetState = 0x80862418,
    kRequestDfuAbort = 0x8086241C,
    kRequestReset = 0x80862420,
};

// The system error numbers requests answer with.
enum DriverError : uint32_t {
    kErrorSuccess = 0,
    kErrorInvalidFunction = 1,
    kErrorFileNotFound = 2,
    kErrorAccessDenied = 5,
    kErrorInvalidHandle = 6,
    kErrorNotEnoughMemory = 8,
    kErrorBadAddress = 14, // also: an OUT buffer could not be had
    kErrorGenFailure = 31,
    kErrorBusy = 170, // the interface is claimed by another program
    kErrorNotSupported = 50,
    kErrorInvalidParameter = 87,
    kErrorSemTimeout = 121,
    kErrorInsufficientBuffer = 122,
    kWaitTimeout = 258,
    kErrorOperationAborted = 995,
    kErrorIoIncomplete = 996,
    kErrorIoPending = 997,
    kErrorDeviceNotConnected = 1167,
    kErrorCancelled = 1223,
};

// Interface classes.
inline const Guid kGuidUsbDevice{
    0xA5DCBF10, 0x6530, 0x11D2, {0x90, 0x1F, 0x00, 0xC0, 0x4F, 0xB9, 0x51, 0xED}};
inline const Guid kGuidHid{0x4D1E55B2, 0xF16F, 0x11CF, {0x88, 0xCB, 0x00, 0x11, 0x11, 0x00, 0x00, 0x30}};
inline const Guid kGuidVelmDfu{0x5F3C8E21, 0x7A4D, 0x4B92, {0xA6, 0xE1, 0x3D, 0x9B, 0x27, 0xC4, 0xF0, 0x8A}};
inline const Guid kGuidVelmIap{0xE2A96B3F, 0x5D18, 0x4C07, {0x9F, 0x62, 0x81, 0xB4, 0xD5, 0xA3, 0xE0, 0xC9}};
inline const Guid kGuidVelmBd{0xB71E4D06, 0x2C95, 0x4F3A, {0x8D, 0x5B, 0x6A, 0x0E, 0x93, 0xF1, 0xC7, 0x24}};

constexpr uint16_t kVendorId = 0x2E6A;

// Input of kRequestControlTransfer (16 bytes), followed for OUT transfers by the data.
struct DriverControlHeader {
    static constexpr uint32_t kSize = 16;
    uint8_t direction = 0; // 1: device to host
    uint32_t type = 0;     // 0 standard, 1 class, 2 vendor
    uint32_t recipient = 0;
    uint8_t bRequest = 0;
    uint16_t wValue = 0;
    uint16_t wIndex = 0;
    uint16_t wLength = 0;

    static DriverControlHeader fromRequestType(uint8_t bmRequestType, uint8_t bRequest, uint16_t wValue,
                                               uint16_t wIndex, uint16_t wLength);
    uint8_t requestType() const { return uint8_t((direction & 1) << 7 | (type & 3) << 5 | (recipient & 3)); }
    std::array<uint8_t, kSize> encode() const;
    static DriverControlHeader decode(const uint8_t* bytes);
};

// Input of kRequestGetDescriptor (8 bytes).
struct DescriptorRequest {
    static constexpr uint32_t kSize = 8;
    uint8_t type = 0; // 1 device, 3 string
    uint8_t index = 0;
    uint16_t languageId = 0;

    std::array<uint8_t, kSize> encode() const;
    static DescriptorRequest decode(const uint8_t* bytes);
};

constexpr uint32_t kDfuInfoSize = 7;
constexpr uint32_t kDfuStatusSize = 6;
constexpr uint32_t kDownloadPayloadMax = 8192;
constexpr uint32_t kDownloadRequestSize = 4 + kDownloadPayloadMax;
constexpr uint32_t kFirmwareQuerySize = 12;

inline uint16_t readLe16(const uint8_t* p) {
    return uint16_t(p[0] | p[1] << 8);
}
inline void writeLe16(uint8_t* p, uint16_t v) {
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
}

} // namespace Platform
