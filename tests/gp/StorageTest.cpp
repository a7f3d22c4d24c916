/*
 * Runs the memory, file and resource storages through the status rules they share, each checked
 * through status(), tell64() and the byte counts that read() and write() return. Reading past the
 * end returns the short count and sets kFailed, and a failed storage returns 0 from read and
 * ignores relative seeks. An absolute seek clears the failure. A memory view ends in kAtEnd when a
 * read stops exactly at the last byte, while a file stays kGood until the next read. File cases
 * work on scratch files from TempDir, and resource cases open entries of a ResourceModule built
 * from a table.
 */
#include "gp/src/common/FileStorage.h"
#include "gp/src/common/MemoryStorage.h"
#include "gp/src/common/ResourceStorage.h"
#include "gp/src/common/Utf.h"
#include "tests/gp/TempDir.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <limits>

using GP::IStorage;

namespace {
// Each byte equals its 1-based position, so a value read shows where it came from: after seeking
// to 2 the next byte is 3.
const unsigned char kBytes[] = {1, 2, 3, 4, 5, 6, 7, 8};

// FileStorage::open takes wide paths, so filesystem paths go through their narrow string and
// GP::toWide.
std::wstring wide(const std::filesystem::path& p) {
    return GP::toWide(p.string());
}
} // namespace

TEST(MemoryStorage, ReadsUpToTheEndThenFailsShort) {
    GP::MemoryStorage m;
    // A null view is refused and the storage stays closed, which tell64 reports as -1.
    EXPECT_FALSE(m.openView(nullptr, 4));
    EXPECT_EQ(m.tell64(), -1);
    ASSERT_TRUE(m.openView(kBytes, 8));
    EXPECT_EQ(m.access(), IStorage::kAccessRead);

    unsigned char buf[8] = {};
    EXPECT_EQ(m.read(buf, 5), 5u);
    EXPECT_EQ(m.status(), IStorage::kGood);
    // 5 then 3 bytes add up to all 8, so the read stops on the end itself and gives kAtEnd rather
    // than a failure; buf[2] is then offset 7, value 8.
    EXPECT_EQ(m.read(buf, 3), 3u);
    EXPECT_EQ(m.status(), IStorage::kAtEnd); // exactly the remaining bytes
    EXPECT_EQ(buf[2], 8);

    m.seek64(6, IStorage::kFromStart);
    // From position 6 only 2 of the 8 bytes remain, so asking for 4 returns 2 and fails the
    // storage.
    EXPECT_EQ(m.read(buf, 4), 2u); // one past the end: the short count
    EXPECT_EQ(m.status(), IStorage::kFailed);
    EXPECT_EQ(m.read(buf, 1), 0u); // failed storages refuse
}

// A seek that lands outside 0..8 fails and leaves the position at 3, and landing on 8 gives
// kAtEnd: -4 from current would reach -1 and 1 from end would reach 9. Adding the int64 maximum to
// 3 would overflow, so that case checks the overflow is rejected rather than wrapped.
TEST(MemoryStorage, SeekRules) {
    struct Case {
        int64_t offset;
        int origin;
        int64_t expectPos;
        uint32_t expectStatus;
    };
    // From position 3 of 8 bytes.
    const Case cases[] = {
        {0, IStorage::kFromStart, 0, IStorage::kGood},
        {8, IStorage::kFromStart, 8, IStorage::kAtEnd},
        {9, IStorage::kFromStart, 3, IStorage::kFailed},
        {-1, IStorage::kFromStart, 3, IStorage::kFailed},
        {2, IStorage::kFromCurrent, 5, IStorage::kGood},
        {-4, IStorage::kFromCurrent, 3, IStorage::kFailed},
        {-8, IStorage::kFromEnd, 0, IStorage::kGood},
        {1, IStorage::kFromEnd, 3, IStorage::kFailed},
        {std::numeric_limits<int64_t>::max(), IStorage::kFromCurrent, 3, IStorage::kFailed},
        {std::numeric_limits<int64_t>::min(), IStorage::kFromEnd, 3, IStorage::kFailed},
    };
    for (const Case& c : cases) {
        // A fresh storage for each case, so one case's failure cannot carry into the next.
        GP::MemoryStorage m;
        m.openView(kBytes, 8);
        m.seek64(3, IStorage::kFromStart);
        m.seek64(c.offset, c.origin);
        // The offset and origin are streamed after a failed check to name the case.
        EXPECT_EQ(m.tell64(), c.expectPos) << c.offset << "/" << c.origin;
        EXPECT_EQ(m.status(), c.expectStatus) << c.offset << "/" << c.origin;
    }
}

TEST(MemoryStorage, AfterFailureOnlyAnAbsoluteSeekRecovers) {
    GP::MemoryStorage m;
    m.openView(kBytes, 8);
    unsigned char buf[16];
    // Asking for 16 of 8 bytes fails the view before the recovery checks.
    m.read(buf, 16);
    ASSERT_EQ(m.status(), IStorage::kFailed);
    m.seek(-2, IStorage::kFromCurrent);
    EXPECT_EQ(m.status(), IStorage::kFailed);
    m.seek(2, IStorage::kFromStart);
    EXPECT_EQ(m.status(), IStorage::kGood);
    EXPECT_EQ(m.read(buf, 1), 1u);
    // The absolute seek to 2 took effect, so the byte read is kBytes[2].
    EXPECT_EQ(buf[0], 3);
    // openView gives kAccessRead, so write returns 0.
    EXPECT_EQ(m.write(buf, 1), 0u); // a view is read-only
}

TEST(FileStorage, ReadingToTheEndAndPastIt) {
    TempDir dir;
    const auto file = dir.write("data.bin", "abcdef");
    GP::FileStorage f;
    ASSERT_TRUE(f.open(wide(file), IStorage::kAccessRead, GP::FileStorage::kNoLock));
    EXPECT_EQ(f.sizeWhenOpened(), 6);
    char buf[8] = {};
    EXPECT_EQ(f.read(buf, 6), 6u);
    EXPECT_EQ(f.status(), IStorage::kGood); // the end-of-file indicator is not set yet
    // Only this extra read, with nothing left, returns 0 and fails the file.
    EXPECT_EQ(f.read(buf, 1), 0u);
    EXPECT_EQ(f.status(), IStorage::kFailed);

    f.seek64(-1, IStorage::kFromCurrent); // does nothing while failed
    EXPECT_EQ(f.status(), IStorage::kFailed);
    f.seek64(4, IStorage::kFromStart);
    EXPECT_EQ(f.status(), IStorage::kGood);
    EXPECT_EQ(f.tell64(), 4);
    // tell and tell64 agree on a small offset.
    EXPECT_EQ(f.tell(), 4);
    EXPECT_EQ(f.read(buf, 2), 2u);
    EXPECT_EQ(std::string(buf, 2), "ef");
    f.close();
    // Closing clears status, position and path alike.
    EXPECT_EQ(f.status(), IStorage::kClosed);
    EXPECT_EQ(f.tell64(), -1);
    EXPECT_TRUE(f.path().empty());
}

TEST(FileStorage, OpenFailuresAndModes) {
    TempDir dir;
    GP::FileStorage f;
    // None of the three failing opens may leave a file behind, which the exists check confirms for
    // the unknown access value 7.
    EXPECT_FALSE(f.open(wide(dir.path()), IStorage::kAccessRead, 0)) << "a folder is no file";
    EXPECT_FALSE(f.open(wide(dir.path() / "missing"), IStorage::kAccessRead, 0));
    EXPECT_FALSE(f.open(wide(dir.path() / "x"), 7, 0)) << "unknown access";
    EXPECT_FALSE(std::filesystem::exists(dir.path() / "x"));

    const auto created = dir.path() / "new.bin";
    ASSERT_TRUE(f.open(wide(created), IStorage::kAccessReadWrite, 0)) << "access 3 creates a missing file";
    EXPECT_EQ(f.write("xyz", 3), 3u);
    // Reading and writing share one position, so it must go back to 0 before the written bytes can
    // be read.
    f.seek64(0, IStorage::kFromStart);
    char buf[3];
    EXPECT_EQ(f.read(buf, 3), 3u);
    EXPECT_EQ(std::string(buf, 3), "xyz");
    f.close();
    // The size is checked after close, so it counts all three written bytes.
    EXPECT_EQ(std::filesystem::file_size(created), 3u);

    ASSERT_TRUE(f.open(wide(created), IStorage::kAccessRead, 0));
    EXPECT_EQ(f.write("q", 1), 0u) << "a read-only file refuses writes";
    // A refused write also fails the storage, like a short read.
    EXPECT_EQ(f.status(), IStorage::kFailed);
}

TEST(FileStorage, ExclusiveLockIsHeldUntilClose) {
    TempDir dir;
    const auto file = dir.write("locked.bin", "1234");
    GP::FileStorage first, second;
    ASSERT_TRUE(first.open(wide(file), IStorage::kAccessReadWrite, GP::FileStorage::kTryLock));
    // While the first storage holds the file with kTryLock, a second kTryLock open is refused and
    // leaves the second storage failed, not closed.
    EXPECT_FALSE(second.open(wide(file), IStorage::kAccessRead, GP::FileStorage::kTryLock));
    EXPECT_EQ(second.status(), IStorage::kFailed);
    first.close();
    EXPECT_TRUE(second.open(wide(file), IStorage::kAccessRead, GP::FileStorage::kTryLock));
}

TEST(ResourceStorage, OpensByNameOrIdWithoutRegardToCase) {
    static const unsigned char text[] = "body { }";
    static const unsigned char font[] = {0, 1, 0, 0};
    const GP::ResourceEntry entries[] = {
        {"STYLESHEET", "FIRMWAREUPDATERSTYLES.TXT", text, sizeof text - 1},
        {"TTFD", "#1", font, sizeof font},
    };
    const GP::ResourceModule module(entries);

    GP::ResourceStorage r;
    EXPECT_EQ(r.tell64(), -1);
    // The name and the type both differ in letter case from the table, yet they match.
    ASSERT_TRUE(r.open(module, std::string_view("FirmwareUpdaterStyles.txt"), "stylesheet"));
    EXPECT_EQ(r.access(), IStorage::kAccessRead);
    char buf[32] = {};
    // Asking for 32 of 8 bytes returns 8 and fails, and the zeroed buffer keeps the result a
    // terminated string.
    EXPECT_EQ(r.read(buf, 32), 8u);
    EXPECT_EQ(r.status(), IStorage::kFailed);
    EXPECT_STREQ(buf, "body { }");
    // A seek from the end is absolute, so it clears the failure and lands on 8 - 1 = 7.
    r.seek64(-1, IStorage::kFromEnd);
    EXPECT_EQ(r.status(), IStorage::kGood);
    EXPECT_EQ(r.tell64(), 7);

    // Opening by the number 1 matches the entry named "#1", again with the type in another case.
    EXPECT_TRUE(r.open(module, uint16_t(1), "TTFd"));
    EXPECT_FALSE(r.open(module, uint16_t(2), "TTFd"));
    EXPECT_FALSE(r.open(module, std::string_view("FirmwareUpdaterStyles.txt"), "PICTURE"));
    // A failed open leaves the storage closed rather than failed, so read returns 0.
    EXPECT_EQ(r.status(), IStorage::kClosed);
    EXPECT_EQ(r.read(buf, 1), 0u);
}
