/*
 * Reads and writes fixed-size integers through a Stream over an IStorage, in a byte order that
 * starts little-endian and can be switched at any point. Memory views supply fixed bytes, and a
 * FileStream is written and then read back raw. A short read passes the failure through to the
 * storage's status. A ResourceStream that cannot resolve its resource writes a line to the debug
 * sink.
 */
#include "gp/src/common/DebugOutput.h"
#include "gp/src/common/FileStream.h"
#include "gp/src/common/MemoryStorage.h"
#include "gp/src/common/ResourceStream.h"
#include "gp/src/common/Utf.h"
#include "tests/gp/TempDir.h"

#include <gtest/gtest.h>

TEST(Stream, ByteOrders) {
    const unsigned char bytes[] = {0x12, 0x34, 0x56, 0x78, 0x12, 0x34, 0x56, 0x78};
    GP::MemoryStorage m;
    m.openView(bytes, sizeof bytes);
    GP::Stream s(&m);
    EXPECT_EQ(s.byteOrder(), GP::Stream::kLittleEndian);
    // Little-endian puts the first byte low: 0x12, 0x34 read as 0x3412.
    EXPECT_EQ(s.readU16(), 0x3412);
    s.seek(0, GP::IStorage::kFromStart);
    EXPECT_EQ(s.readU32(), 0x78563412u);
    // Order 0 reads big-endian. The position is still 4, so this reads the second copy of the four
    // bytes.
    s.setByteOrder(0);
    EXPECT_EQ(s.readU32(), 0x12345678u);
    s.seek(0, GP::IStorage::kFromStart);
    EXPECT_EQ(s.readU16(), 0x1234);
    // A single byte reads the same in either order.
    EXPECT_EQ(s.readU8(), 0x56);
}

TEST(Stream, ShortReadFailsTheStorage) {
    const unsigned char bytes[] = {0xAA, 0xBB};
    GP::MemoryStorage m;
    m.openView(bytes, sizeof bytes);
    GP::Stream s(&m);
    // Four bytes are asked for but only two exist, so the storage fails.
    s.readU32();
    EXPECT_EQ(s.status(), GP::IStorage::kFailed);
    // A stream with no storage reads 0 and reports kClosed.
    GP::Stream none;
    EXPECT_EQ(none.readU32(), 0u);
    EXPECT_EQ(none.status(), GP::IStorage::kClosed);
}

TEST(FileStream, WritesTypedValuesInItsByteOrder) {
    TempDir dir;
    const std::wstring path = GP::toWide((dir.path() / "out.bin").string());
    {
        // The inner scope ends this stream before the file is opened again for reading.
        GP::FileStream out;
        ASSERT_TRUE(out.open(path, GP::IStorage::kAccessWrite));
        out.writeU32(0x11223344);
        out.setByteOrder(GP::Stream::kBigEndian);
        out.writeU32(0x11223344);
        out.writeU8(0x99);
    }
    GP::FileStream in;
    ASSERT_TRUE(in.open(path, GP::IStorage::kAccessRead));
    unsigned char b[9];
    ASSERT_EQ(in.read(b, 9), 9u);
    // The first value is little-endian, the second big-endian after the switch, then the single
    // byte.
    const unsigned char expected[] = {0x44, 0x33, 0x22, 0x11, 0x11, 0x22, 0x33, 0x44, 0x99};
    EXPECT_TRUE(std::equal(b, b + 9, expected));
}

TEST(ResourceStream, MissingResourceIsReported) {
    std::vector<std::string> lines;
    // The sink collects every debug line written while it is in scope.
    GP::ScopedDebugSink sink([&](std::string_view l) { lines.emplace_back(l); });
    const GP::ResourceModule empty;
    GP::ResourceStream s;
    EXPECT_FALSE(s.open(empty, std::string_view("Logo.png"), "PICTURE"));
    EXPECT_FALSE(s.open(empty, uint16_t(1), "TTFD"));
    EXPECT_EQ(lines, (std::vector<std::string>{"cannot resolve resource: Logo.png\n",
                                               "cannot resolve resource: TTFD 1\n"}));
}
