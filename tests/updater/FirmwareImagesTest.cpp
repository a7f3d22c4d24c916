/*
 * Pins the embedded images A and B by size and SHA-256 digest against the carried release record,
 * along with the carried revisions. It also checks the SHA-256 helper on two standard inputs.
 */
#include "updater/FirmwareImages.h"
#include "platform/Sha256.h"

#include <gtest/gtest.h>

TEST(FirmwareImages, TheBuildEmbedsTheCarriedRelease) {
    const auto a = FirmwareImages::imageA(), b = FirmwareImages::imageB();
    EXPECT_EQ(a.size(), 373824u);
    EXPECT_EQ(b.size(), 16384u);
    EXPECT_EQ(Platform::Sha256::hex(Platform::Sha256::of(a)), Platform::kCarriedRelease.imageASha256);
    EXPECT_EQ(Platform::Sha256::hex(Platform::Sha256::of(b)), Platform::kCarriedRelease.imageBSha256);
    EXPECT_EQ(FirmwareImages::kCarriedRevision, 0x0019);
    EXPECT_EQ(FirmwareImages::kCarriedSecondaryRevision, 6);
}

// A wrong hash here would make the digest checks above fail, or pass, for the wrong reason.
TEST(Sha256, KnownDigests) {
    const std::string abc = "abc";
    EXPECT_EQ(Platform::Sha256::hex(
                  Platform::Sha256::of({reinterpret_cast<const uint8_t*>(abc.data()), abc.size()})),
              "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    EXPECT_EQ(Platform::Sha256::hex(Platform::Sha256::of({})),
              "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
}
