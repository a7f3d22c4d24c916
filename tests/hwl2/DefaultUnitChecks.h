#pragma once
// What every host must report of the simulated unit in its default (application) form.
#include "hwl2/USBDevice.h"

#include <gtest/gtest.h>

inline void expectDefaultUnit(HWL2::USBDevice& device) {
    EXPECT_EQ(device.info().vendorId, 0x2E6A);
    EXPECT_EQ(device.info().productId, 0x1820);
    EXPECT_EQ(device.info().revision, 0x0018);
    EXPECT_EQ(device.info().manufacturer, "Velm");
    EXPECT_EQ(device.info().product, "Taliska+");
    EXPECT_EQ(device.info().serialNumber, "SN0001");
    uint32_t value = 0;
    ASSERT_TRUE(device.readVendorValue(1, value));
    EXPECT_EQ(value, 5u);
}
