#include "updater/FirmwareImages.h"

// Defined by the generated firmware object (firmware_images.S).
extern "C" const uint8_t taliska_image_a[], taliska_image_a_end[], taliska_image_b[], taliska_image_b_end[];

namespace FirmwareImages {

std::span<const uint8_t> imageA() {
    return {taliska_image_a, size_t(taliska_image_a_end - taliska_image_a)};
}

std::span<const uint8_t> imageB() {
    return {taliska_image_b, size_t(taliska_image_b_end - taliska_image_b)};
}

} // namespace FirmwareImages
