#pragma once
// The numbers of the DFU 1.1 protocol that both sides speak: the device states and the status codes that
// GETSTATUS reports.
#include <cstdint>

namespace Platform {

enum DfuState : uint8_t {
    kAppIdle = 0,
    kAppDetach = 1,
    kDfuIdle = 2,
    kDfuDnloadSync = 3,
    kDfuDnBusy = 4,
    kDfuDnloadIdle = 5,
    kDfuManifestSync = 6,
    kDfuManifest = 7,
    kDfuManifestWaitReset = 8,
    kDfuUploadIdle = 9,
    kDfuError = 10,
};

enum DfuStatusCode : uint8_t {
    kStatusOk = 0x00,
    kErrTarget = 0x01,
    kErrWrite = 0x03,
    kErrAddress = 0x08,
    kErrNotDone = 0x09,
    kErrFirmware = 0x0A, // the application is corrupt: the unit cannot leave update mode
    kErrUnknown = 0x0E,
    kErrStalledPkt = 0x0F,
};

} // namespace Platform
