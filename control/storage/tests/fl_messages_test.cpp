// The file manager's message catalogue: every class's codecs, the byte forms
// that peers see, and the codec-table row.
#include <gtest/gtest.h>

#include <tuple>

#include "control/runtime/messaging/codec_table.h"
#include "control/runtime/memory/counted_heap.h"
#include "control/runtime/directory/tests/codec_round_trip.h"
#include "control/storage/fl_catalogue.h"

namespace qp::testing {
namespace {

// Sample values, distinct per field so that two fields swapped on the wire
// show.
void Fill(uint8_t& v, int seed) {
    // The top bit is set, so a value widened with its sign would not compare equal.
    v = static_cast<uint8_t>(0x80 + seed);
}
void Fill(uint16_t& v, int seed) {
    // Both bytes are non-zero, so a codec that kept just 8 bits would show.
    v = static_cast<uint16_t>(0x8100 + seed);
}
void Fill(uint32_t& v, int seed) {
    v = 0x81000000u + static_cast<uint32_t>(seed);
}
// A type code that survives its 16 bits on the wire.
void Fill(int32_t& v, int seed) {
    v = -2 - seed;
}
void Fill(CellString& v, int seed) {
    // Neighbouring seeds give different texts, so two adjacent strings that are swapped show;
    // seeds two apart give the same text.
    v = CellStringFromText(seed % 2 == 0 ? "Name|1|\x41" : "card.qm7", -1);
}
void Fill(ByteBlock& v, int seed) {
    // The zero inside the data shows a codec that treats the block as text and stops there.
    const uint8_t bytes[] = {static_cast<uint8_t>(seed), 0, 0xFF, 7};
    ASSERT_TRUE(ByteBlockFromData(v, bytes, sizeof bytes));
}
void Fill(MessageAddress& v, int seed) {
    v = {{0x0102, 0x03040506}, {static_cast<uint16_t>(seed), 0x0708}};
}
void Fill(FLDeviceStatus& v, int seed) {
    v = {3, 1, 1, 8000000u + static_cast<uint32_t>(seed), 123456, 512, 256};
}
// Extended has to be 1 here, since the fields after it do not travel otherwise and the round trip
// would compare unequal.
void Fill(FLExtendedDeviceStatus& v, int seed) {
    v.Type = 3;
    v.Ready = 1;
    v.Formatted = 1;
    v.TotalSize = 8000000u + static_cast<uint32_t>(seed);
    v.BytesUsed = 123456;
    v.BlockSize = 512;
    v.MaxFiles = 256;
    v.Extended = 1;
    v.ManID = 0x11;
    v.ProdName = CellStringFromText("SD128", -1);
    v.HWRev = 2;
    v.FWRev = 3;
    v.SerialNum = 0xCAFEF00D;
    v.ManMonth = 11;
    v.ManYear = 2004;
}
void Fill(FLFileStatus& v, int seed) {
    // The type -32767 is 0x8001 in 16 bits, so it survives the narrow wire form with its sign.
    v = {static_cast<uint32_t>(seed), 65537, 2, 1, 0x20, -32767, CellStringFromText("map.qm7", -1), 987654321};
}

bool Same(const CellString& a, const CellString& b) {
    return CellStringEqual(a, b);
}
bool Same(const ByteBlock& a, const ByteBlock& b) {
    return ByteBlockEqual(a, b);
}
bool Same(const FLDeviceStatus& a, const FLDeviceStatus& b) {
    return std::tie(a.FlashDeviceType, a.Ready, a.Formatted, a.DeviceSize, a.BytesUsed, a.BlockSize, a.MaxNumFiles) ==
           std::tie(b.FlashDeviceType, b.Ready, b.Formatted, b.DeviceSize, b.BytesUsed, b.BlockSize, b.MaxNumFiles);
}
// Compares field by field, so a field added to the struct must be added on both sides here or its
// loss on the wire goes unnoticed.
bool Same(const FLExtendedDeviceStatus& a, const FLExtendedDeviceStatus& b) {
    return std::tie(a.Type, a.Ready, a.Formatted, a.TotalSize, a.BytesUsed, a.BlockSize, a.MaxFiles, a.Extended,
                    a.ManID, a.HWRev, a.FWRev, a.SerialNum, a.ManMonth, a.ManYear) ==
               std::tie(b.Type, b.Ready, b.Formatted, b.TotalSize, b.BytesUsed, b.BlockSize, b.MaxFiles, b.Extended,
                        b.ManID, b.HWRev, b.FWRev, b.SerialNum, b.ManMonth, b.ManYear) &&
           CellStringEqual(a.ProdName, b.ProdName);
}
bool Same(const FLFileStatus& a, const FLFileStatus& b) {
    return std::tie(a.FileHandle, a.FileSize, a.DeviceID, a.OpenForWrite, a.Attributes, a.Type, a.ModifiedDate) ==
               std::tie(b.FileHandle, b.FileSize, b.DeviceID, b.OpenForWrite, b.Attributes, b.Type, b.ModifiedDate) &&
           CellStringEqual(a.FileName, b.FileName);
}
// Takes the plain values and addresses; for the types above, the non-template overloads are
// preferred.
template <typename T>
bool Same(const T& a, const T& b) {
    return a == b;
}

Bytes Written(const Message& message) {
    return CodecWritten(kFLModule, message);
}
CountedPtr<Message> ReadBack(uint16_t id, const Bytes& bytes) {
    return CodecReadBack(kFLModule, id, bytes);
}

template <typename Class>
void ExpectRoundTrip() {
    // Fill and Same are overload sets and cannot be passed as arguments themselves, so generic
    // lambdas pick the overload for each field's type.
    ExpectCodecRoundTrip<Class>(
        kFLModule, [](auto& field, int seed) { Fill(field, seed); },
        [](const auto& a, const auto& b) { return Same(a, b); });
}

// These macros turn each row of the catalogue into the address of its round-trip function. A class
// added to the catalogue is therefore tested without a change here, apart from the count below.
#define QP_FL_TEST_ONE_WAY(id, name, ...) &ExpectRoundTrip<FL##name##Message>,
#define QP_FL_TEST_REPLY(id, name, ...) &ExpectRoundTrip<FL##name##Reply>,
#define QP_FL_TEST_REQUEST(id, name, ...) &ExpectRoundTrip<FL##name##Request>,
constexpr void (*kEveryClass[])() = {QP_FL_ONE_WAY(QP_FL_TEST_ONE_WAY, QP_FL_TEST_REPLY)
                                         QP_FL_REQUESTS(QP_FL_TEST_REQUEST)};
// 37 one-way messages and replies plus 24 requests.
static_assert(std::size(kEveryClass) == 61);

TEST(FLCatalogue, EveryClassReadsBackWhatItWrote) {
    // Taken before the loop and compared after it, so a message, string or block that a codec
    // fails to free shows as a difference.
    const int32_t heap = HeapUsage();
    for (void (*round_trip)() : kEveryClass) {
        round_trip();
    }
    EXPECT_EQ(HeapUsage(), heap);
}

TEST(FLCatalogue, TheRowHoldsIdsZeroTo36AndTheRequestsTo10023) {
    ExpectCodecRowCovers(kFLModule, 37, 24);
}

TEST(FLCatalogue, FileStatusTravelsInItsOrderWithTheTypeIn16Bits) {
    CountedPtr<FLGetFileStatusReply> reply = CountedNew<FLGetFileStatusReply>();
    reply->FileStatus = {0x11223344, 0x55667788, 2, 1, 0x0020, 0x8001, CellStringFromText("A.B", -1), 0x01020304};
    reply->Status = 0;
    const Bytes bytes = Written(*reply);
    // Numbers go low byte first, so 0x11223344 becomes 44332211. The name is a 32-bit length of 3
    // and then its characters, and the reply's own status comes last.
    EXPECT_EQ(bytes, Hex("44332211 88776655 0200 01 2000 0180 03000000 412e42 04030201 00000000"));
    CountedPtr<Message> back = ReadBack(FLGetFileStatusReply::kId, bytes);
    ASSERT_TRUE(back);
    // 0x8001 was stored as 32769 but returns as 32769 - 65536 = -32767.
    EXPECT_EQ(static_cast<FLGetFileStatusReply&>(*back).FileStatus.Type, -32767) << "widened with its sign";
}

// The round trip cannot see a field order that the class and its codec share:
// these are checked as bytes.
TEST(FLCatalogue, DeviceStatusPacketsAndCopyProgressTravelInTheirOrder) {
    CountedPtr<FLGetDeviceStatusReply> status = CountedNew<FLGetDeviceStatusReply>();
    status->DeviceStatus = {3, 1, 0, 0x01000000, 0x00001234, 512, 64};
    status->Status = 1;
    // Block size and file limit take 16 bits each, so 512 and 64 appear as 0002 and 4000.
    EXPECT_EQ(Written(*status), Hex("03000000 01 00 00000001 34120000 0002 4000 01000000"));

    CountedPtr<FLWriteFileDataRequest> write = CountedNew<FLWriteFileDataRequest>();
    write->FileHandle = 0x0A0B0C0D;
    const uint8_t packet[] = {0xAA, 0xBB, 0xCC};
    ASSERT_TRUE(ByteBlockFromData(write->PacketData, packet, sizeof packet));
    // The packet's length goes ahead of its bytes as a 32-bit count.
    EXPECT_EQ(Written(*write), Hex("0d0c0b0a 03000000 aabbcc"));

    CountedPtr<FLCopyFileProgressMessage> progress = CountedNew<FLCopyFileProgressMessage>();
    progress->FileHandle = 9;
    progress->BytesCopied = 32768;
    progress->TotalBytes = 65536;
    EXPECT_EQ(Written(*progress), Hex("09000000 00800000 00000100"));
}

TEST(FLCatalogue, TheCardIdentificationTravelsOnlyWhenExtended) {
    CountedPtr<FLGetExtendedDeviceStatusReply> reply = CountedNew<FLGetExtendedDeviceStatusReply>();
    Fill(reply->DeviceStatus, 0);
    // The identification fields stay filled in the sender, so the zero and the empty name read
    // back below prove that they were left out.
    reply->DeviceStatus.Extended = 0;
    reply->Status = 1;
    const Bytes plain = Written(*reply);
    EXPECT_EQ(plain, Hex("03000000 01 01 00127a00 40e20100 0002 0001 00 01000000"));
    CountedPtr<Message> back = ReadBack(FLGetExtendedDeviceStatusReply::kId, plain);
    ASSERT_TRUE(back);
    const auto& status = static_cast<FLGetExtendedDeviceStatusReply&>(*back).DeviceStatus;
    EXPECT_EQ(status.ManID, 0u);
    EXPECT_EQ(CellStringLength(status.ProdName), 0);

    reply->DeviceStatus.Extended = 1;
    const Bytes extended = Written(*reply);
    // The extra bytes are ManID, the name's length, the 5 characters of "SD128", HWRev, FWRev,
    // SerialNum, ManMonth and ManYear, 25 in all.
    ASSERT_EQ(extended.size(), plain.size() + 4 + 4 + 5 + 2 + 2 + 4 + 2 + 2);
    // The fields up to and including the Extended flag take 4+1+1+4+4+2+2+1 = 19 bytes, so the
    // identification starts right behind the flag and ahead of Status.
    EXPECT_EQ(Bytes(extended.begin() + 19, extended.begin() + 32), Hex("11000000 05000000 5344313238"));
}

TEST(FLCatalogue, RequestsCarryTheirParametersOnlyInTableOrder) {
    CountedPtr<FLCopyFileRequest> copy = CountedNew<FLCopyFileRequest>();
    // The reply address is set to show that it does not appear among the written parameters.
    copy->reply = {{}, {4, 4}};
    copy->FileHandle = 7;
    copy->DeviceID = 2;
    copy->ProgressAddress = {{0x0102, 0x03040506}, {9, 1}};
    EXPECT_EQ(Written(*copy), Hex("07000000 0200 0201 06050403 0900 0100"));

    CountedPtr<FLOpenFileForWriteRequest> open = CountedNew<FLOpenFileForWriteRequest>();
    open->DeviceNumber = 0;
    open->FileSize = 300;
    open->FileName = CellStringFromText("x", -1);
    open->ModifiedDate = 5;
    open->Attributes = 0x20;
    // Wider than 16 bits on purpose: just the low half, 0x000A, is written, as 0a00.
    open->Type = 0x0001000A;
    EXPECT_EQ(Written(*open), Hex("0000 2c010000 01000000 78 05000000 2000 0a00"));
}

// The count of a packet from the wire, then what a reader takes of it.
struct PacketCase {
    uint32_t count;
    // Bytes really appended after the count; it differs from count where a message is refused or
    // cut short.
    size_t bytes_sent;
    uint32_t size_read;
    bool readable;
};

TEST(FLCatalogue, APacketCountOutsideOneTo20479ReadsAsAnEmptyPacket) {
    const PacketCase cases[] = {
        {0, 0, 0, true},
        {1, 1, 1, true},
        {20479, 20479, 20479, true},
        // The bytes of a refused packet stay unread, and are left over.
        {20480, 0, 0, true},
        {0xFFFFFFFF, 0, 0, true},
        // A count within bounds but beyond the message is a message cut short.
        {100, 99, 0, false},
    };
    for (const PacketCase& c : cases) {
        SCOPED_TRACE(c.count);
        Bytes bytes = Hex("05000000");
        // Appends the count low byte first, by hand, because the writer would not produce a count
        // that disagrees with its data.
        for (int shift = 0; shift < 32; shift += 8) {
            bytes.push_back(static_cast<uint8_t>(c.count >> shift));
        }
        bytes.resize(bytes.size() + c.bytes_sent, 0x5A);
        ChunkedStream s(bytes, 1000);
        CountedPtr<Message> message;
        FindMessageCodec(kFLModule, FLWriteFileDataRequest::kId)->reader(message, s);
        EXPECT_EQ(!s.Failed(), c.readable);
        // After a failed read the message's contents are not examined.
        if (c.readable) {
            const auto& write = static_cast<FLWriteFileDataRequest&>(*message);
            EXPECT_EQ(write.FileHandle, 5u);
            EXPECT_EQ(write.PacketData.size, c.size_read);
            // An empty packet has no data pointer and a filled one has, so a refused count must
            // not leave a buffer behind.
            EXPECT_EQ(write.PacketData.size == 0, !write.PacketData.data);
        }
    }
}

}  // namespace
}  // namespace qp::testing
