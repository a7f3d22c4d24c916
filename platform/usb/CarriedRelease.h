#pragma once
// The firmware release the program carries, as a unit recognises it: the SHA-256 of both images and the
// revisions the unit reports once it runs them. The images themselves are generated at build time
// (tools/firmware); a test pins them to these digests.
#include <cstdint>

namespace Platform {

struct ReleaseFingerprint {
    const char* imageASha256;
    uint32_t imageASize;
    const char* imageBSha256;
    uint32_t imageBSize;
    uint16_t revision;    // bcdDevice after the release is installed
    uint16_t vendorValue; // vendor register 1 after image B is installed
};

inline constexpr ReleaseFingerprint kCarriedRelease{
    "a724951a7a657fbeb5a40118a8ec2b7f856c85c98c1b70c31666d83b0ce4ab14",
    373824,
    "257513949764d6975e5c43bc171b8a2422efc0f98e84ae3daed1406f6a22b4de",
    16384,
    0x0019,
    6,
};

} // namespace Platform
