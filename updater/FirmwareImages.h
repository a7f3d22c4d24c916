#pragma once
// The firmware release the program carries: two constant blocks compiled into it, and the revisions they
// install. The blocks are opaque: nothing parses or checks them here.
#include "platform/usb/CarriedRelease.h"

#include <cstdint>
#include <span>

namespace FirmwareImages {

// Written by DFU download on every update.
std::span<const uint8_t> imageA();
// Written by vendor transfers, before image A, when the unit's secondary revision is older.
std::span<const uint8_t> imageB();

// What the unit reports once it runs the release: bcdDevice 0x0019 ("0.1.9") and vendor value 6.
constexpr uint16_t kCarriedRevision = Platform::kCarriedRelease.revision;
constexpr uint16_t kCarriedSecondaryRevision = Platform::kCarriedRelease.vendorValue;

} // namespace FirmwareImages
