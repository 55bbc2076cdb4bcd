/*
 * Checks the byte form of the position format settings and how they are fetched from an option
 * store, with the defaults standing in for whatever the store lacks. Records are mostly compared
 * through BytesOf, so a difference in any streamed field shows, the reserved one included. The
 * store tests create a FakeOptionItems before the fetch and never pass it along; its existence is
 * enough for the fetch to reach it. The last test creates none and so covers a host without a
 * store.
 */
#include "control/mapdb/positions/position_format_settings.h"

#include <gtest/gtest.h>

#include <vector>

#include "control/runtime/streams/memory_stream.h"
#include "control/runtime/messaging/tests/fake_option_items.h"

namespace qp {
namespace {

using Bytes = std::vector<uint8_t>;

using testing::FakeOptionItems;

constexpr MessageAddress kUnit{{7, 77}, {0, 0}};

// The record by its stream form, all 22 bytes.
Bytes BytesOf(const PositionFormatSettings& settings) {
    // The copy ends at the write position, so spare room in the stream's buffer does not count as
    // part of the record.
    MemoryStream s;
    WritePositionFormatSettings(s, settings);
    return Bytes(s.Buffer(), s.Buffer() + s.WritePosition());
}

// Low byte first: three 16-bit fields (1, 3, 0), three 32-bit fields (latitude, longitude and
// scale, all 0), then 0x258A, which is 9610, and the two letters. That makes 6 + 12 + 2 + 2 = 22
// bytes.
const Bytes kDefaultBytes = {1, 0, 3, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x8A, 0x25, 'X', 'Y'};

TEST(PositionFormatSettings, StreamForm) {
    struct Case {
        PositionFormatSettings settings;
        Bytes bytes;
    };
    PositionFormatSettings custom;
    custom.Format = 16;
    custom.Reserved = -1;
    custom.DatumRow = 191;
    custom.MapFixReference = {-2, 0x01020304};
    // 50000 is 0xC350, too large for a signed 16-bit field; it comes out as 50 C3 00 00.
    custom.MapFixScale = 50000;
    custom.LoranGRI = 9960;
    custom.LoranSecondary1 = 'W';
    custom.LoranSecondary2 = 'Z';
    const Case cases[] = {
        {PositionFormatSettings{}, kDefaultBytes},
        {custom,
         {16, 0, 0xFF, 0xFF, 191, 0, 0xFE, 0xFF, 0xFF, 0xFF, 4, 3, 2, 1, 0x50, 0xC3, 0, 0, 0xE8, 0x26, 'W', 'Z'}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(BytesOf(c.settings), c.bytes);
        MemoryStream s;
        WritePositionFormatSettings(s, c.settings);
        PositionFormatSettings back;
        // Neither case uses 99, so a read that left Format alone would fail the comparison.
        back.Format = 99;
        ReadPositionFormatSettings(s, back);
        EXPECT_EQ(BytesOf(back), c.bytes);
    }
}

TEST(PositionFormatSettings, SixteenBitFieldsAreSignExtended) {
    MemoryStream s;
    // Taken in pairs, low byte first: FE FF is 0xFFFE or -2, 00 80 is 0x8000 or -32768, and FF 7F
    // is 0x7FFF or 32767.
    for (const uint8_t b : Bytes{0xFE, 0xFF, 0x00, 0x80, 0xFF, 0x7F}) {
        StreamWriteU8(s, b);
    }
    // As the data store hands an item over: its bytes and no more.
    s.Reserve(6);
    PositionFormatSettings settings;
    ReadPositionFormatSettings(s, settings);
    EXPECT_EQ(settings.Format, -2);
    EXPECT_EQ(settings.Reserved, -32768);
    EXPECT_EQ(settings.DatumRow, 32767);
    // Fields beyond the bytes keep their values.
    EXPECT_EQ(settings.LoranGRI, 9610);
    EXPECT_EQ(settings.LoranSecondary2, 'Y');
}

TEST(PositionFormatSettings, MissingSettingsGiveTheDefaultsAndStoreThem) {
    FakeOptionItems store;
    PositionFormatSettings settings;
    settings.Format = 12;
    GetPositionFormatSettings(kUnit, settings);
    EXPECT_EQ(BytesOf(settings), kDefaultBytes);
    // The caller's address must reach both the read and the write-back, or the defaults would land
    // under another unit.
    EXPECT_EQ(store.last_read, kUnit);
    EXPECT_EQ(store.last_written, kUnit);
    EXPECT_EQ(store.writes, 1);
    EXPECT_EQ(store.Item0(kPositionFormatOption, kUnit), kDefaultBytes);
    // Read back the second time, not written again.
    GetPositionFormatSettings(kUnit, settings);
    EXPECT_EQ(store.writes, 1);
    EXPECT_EQ(BytesOf(settings), kDefaultBytes);
}

TEST(PositionFormatSettings, StoredSettingsAreRead) {
    FakeOptionItems store;
    // The longer values read 0x2710 = 10000 for the scale and 0x1D98 = 7576 for the GRI.
    store.Item0(kPositionFormatOption, kUnit) = {8, 0, 3, 0,    132,  0, 1, 0,    0,    0,   2,
                                                 0, 0, 0, 0x10, 0x27, 0, 0, 0x98, 0x1D, 'M', 'Y'};
    PositionFormatSettings settings;
    GetPositionFormatSettings(kUnit, settings);
    EXPECT_EQ(settings.Format, 8);
    EXPECT_EQ(settings.DatumRow, 132);
    EXPECT_EQ(settings.MapFixReference.MLat, 1);
    EXPECT_EQ(settings.MapFixReference.MLon, 2);
    EXPECT_EQ(settings.MapFixScale, 10000);
    EXPECT_EQ(settings.LoranGRI, 7576);
    EXPECT_EQ(settings.LoranSecondary1, 'M');
    EXPECT_EQ(store.writes, 0);

    // A short item fills what it holds; the rest are the defaults.
    store.Item0(kPositionFormatOption, kUnit) = {14, 0, 3, 0, 44, 0};
    // The same object still holds 7576 from the fetch before, so finding 9610 below shows that the
    // defaults are set before the stored bytes are laid over them.
    GetPositionFormatSettings(kUnit, settings);
    EXPECT_EQ(settings.Format, 14);
    EXPECT_EQ(settings.DatumRow, 44);
    EXPECT_EQ(settings.LoranGRI, 9610);
    EXPECT_EQ(store.writes, 0);
}

TEST(PositionFormatSettings, AStoreThatFailsStillGivesTheDefaults) {
    FakeOptionItems store;
    store.refuse_writes = true;
    PositionFormatSettings settings;
    settings.DatumRow = 5;
    GetPositionFormatSettings(kUnit, settings);
    EXPECT_EQ(BytesOf(settings), kDefaultBytes);
    // The fake counts the attempt even though it refuses it; the item is still absent, and the
    // caller gets full defaults all the same.
    EXPECT_EQ(store.writes, 1);
    EXPECT_FALSE(store.Holds(kPositionFormatOption, kUnit));
}

TEST(PositionFormatSettings, AHostWithoutADataStoreGivesTheDefaults) {
    PositionFormatSettings settings;
    settings.Format = 3;
    GetPositionFormatSettings(kUnit, settings);
    EXPECT_EQ(BytesOf(settings), kDefaultBytes);
}

}  // namespace
}  // namespace qp
