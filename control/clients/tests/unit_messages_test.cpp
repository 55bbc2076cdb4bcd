// The unit modules' catalogues as a peer sees them: every class's round trip,
// the byte forms that matter, which ids each codec row holds, and what the
// router does with a message of an id that has none.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <string>
#include <tuple>

#include "control/clients/al_client.h"
#include "control/clients/eg_client.h"
#include "control/clients/gm_client.h"
#include "control/clients/gp_client.h"
#include "control/clients/ky_client.h"
#include "control/clients/module13_client.h"
#include "control/clients/module21_client.h"
#include "control/clients/module3_client.h"
#include "control/clients/module7_client.h"
#include "control/clients/ms_client.h"
#include "control/clients/nv_client.h"
#include "control/clients/se_client.h"
#include "control/clients/te_client.h"
#include "control/clients/tests/unit_samples.h"
#include "control/clients/tests/wire_bytes.h"
#include "control/clients/wf_client.h"
#include "control/clients/ws_client.h"
#include "control/runtime/directory/tests/codec_round_trip.h"
#include "control/runtime/directory/tests/directory_test_support.h"
#include "control/runtime/memory/counted_heap.h"
#include "control/runtime/messaging/kernel_result.h"
#include "control/runtime/streams/memory_stream.h"

namespace qp::testing {
namespace {

// The trailing comma belongs to the entry, so the expanded tables can stand side by side in the
// array's initialiser without separators.
#define QP_TEST_CLASS(Class) &ExpectRoundTrip<Class>,
#define QP_TEST_POST(m, id, Class, ...) QP_TEST_CLASS(Class)
#define QP_TEST_NOTICE(m, id, Class, ...) QP_TEST_CLASS(Class)
#define QP_TEST_SETTING(m, id, Class, ...) QP_TEST_CLASS(Class)
// A request row gives two entries, one for the request and one for its reply. Replies have one-way
// ids, so the test module's 22 entries are its 13 one-way ids with a message plus its 9 requests.
#define QP_TEST_REQUEST(m, id, Class, Call, parameters, reply_id, Reply, results) \
    QP_TEST_CLASS(Class) QP_TEST_CLASS(Reply)
// The first argument is left empty because the row macros above ignore it. Every kind of row is
// expanded, so a class added to a table also changes the number checked after the array.
#define QP_TEST_CLASSES(TABLE) TABLE(, QP_TEST_POST, QP_TEST_NOTICE, QP_TEST_SETTING, QP_TEST_REQUEST)
// clang-format off
constexpr void (*kEveryClass[])() = {
    QP_TEST_CLASSES(QP_GM_MESSAGES)
    QP_TEST_CLASSES(QP_KY_MESSAGES)
    QP_TEST_CLASSES(QP_MODULE13_MESSAGES)
    QP_TEST_CLASSES(QP_MODULE21_MESSAGES)
    QP_TEST_CLASSES(QP_TE_MESSAGES)
    QP_TEST_CLASSES(QP_WF_MESSAGES)
    QP_TEST_CLASSES(QP_SE_MESSAGES)
    QP_TEST_CLASSES(QP_WS_MESSAGES)
    QP_TEST_CLASSES(QP_AL_MESSAGES)
    QP_TEST_CLASSES(QP_MODULE3_MESSAGES) QP_TEST_CLASS(SubmitAudioListRequest)
    QP_TEST_CLASSES(QP_MODULE7_MESSAGES)
    QP_TEST_CLASSES(QP_EG_MESSAGES) QP_TEST_CLASS(EGQueryValueRequest)
    // The GPS module's two requests whose replies carry no status stand
    // outside its table.
    QP_TEST_CLASSES(QP_GP_MESSAGES) QP_TEST_CLASS(GPFlagQuery1Message) QP_TEST_CLASS(GPFlagQuery2Message)
    QP_TEST_CLASSES(QP_NV_MESSAGES)
    QP_TEST_CLASSES(QP_MS_MESSAGES)
};
// clang-format on
static_assert(std::size(kEveryClass) == 24 + 4 + 3 + 4 + 22 + 10 + 8 + 9 + 2 + 4 + 6 + 48 + 34 + 10 + 9);

TEST(UnitCatalogues, EveryClassReadsBackWhatItWrote) {
    // The heap is measured around the whole run, so a message or text that any round trip fails to
    // release shows up as a difference at the end.
    const int32_t heap = HeapUsage();
    for (void (*round_trip)() : kEveryClass) {
        round_trip();
    }
    EXPECT_EQ(HeapUsage(), heap);
}

// Which ids of each module have a codec: every one-way id and request of the
// module's counts but the test module's four that have no message.
TEST(UnitCatalogues, EachRowHoldsTheIdsItsTableNames) {
    // One-way ids count up from 0 and requests from 10000; both numbers include the ids listed as
    // missing. The test module's 15 and 11 thus stand for 13 and 9 codecs.
    struct Case {
        uint32_t module;
        int one_way;
        int requests;
        std::vector<uint16_t> missing;
    };
    const Case cases[] = {
        {kGMModule, 24, 0, {}},
        {kKYModule, 4, 0, {}},
        {kModule13, 3, 0, {}},
        {kModule21, 4, 0, {}},
        {kTEModule, 15, 11, {8, 9, 10004, 10005}},
        {kWFModule, 7, 3, {}},
        {kWSModule, 6, 2, {}},
        {kSEModule, 8, 1, {}},
        {kGPModule, 31, 3, {}},
        {kNVModule, 10, 0, {}},
        {kMSModule, 7, 2, {}},
        {kALModule, 2, 0, {}},
        {kSoundModule, 3, 1, {}},
        {kModule7, 4, 2, {}},
        {kEGModule, 47, 1, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.module);
        auto expected = [&](uint16_t id) {
            return std::find(c.missing.begin(), c.missing.end(), id) == c.missing.end();
        };
        // The loop runs one id past the last on purpose: with a count of 24, ids 0 to 23 must have
        // a codec and 24 must not.
        for (uint16_t id = 0; id <= c.one_way; ++id) {
            EXPECT_EQ(FindMessageCodec(static_cast<int32_t>(c.module), id) != nullptr, id < c.one_way && expected(id))
                << id;
        }
        // A module without requests still gets one pass, which checks that 10000 has no codec.
        for (uint16_t id = 10000; id <= 10000 + c.requests; ++id) {
            EXPECT_EQ(FindMessageCodec(static_cast<int32_t>(c.module), id) != nullptr,
                      id < 10000 + c.requests && expected(id))
                << id;
        }
    }
}

TEST(UnitCatalogues, EnumerationsTravelAsTheirLow16BitsAndComeBackWithTheirSign) {
    // 70000 is 0x11170, of which the low half 0x1170 is written as 70 11. The -1 becomes ff ff and
    // keeps its meaning, as the read below shows.
    CountedPtr<GMOpenGroupMessage> group = NewMessage<GMOpenGroupMessage>(70000, -1);
    EXPECT_EQ(CodecWritten(kGMModule, *group), Hex("7011 ffff"));
    // The bytes 00 80 are 0x8000, the lowest signed 16-bit value.
    CountedPtr<GMOpenGroupMessage> back = ReadAs<GMOpenGroupMessage>(Hex("0080 ffff"));
    ASSERT_TRUE(back);
    EXPECT_EQ(back->Mode, -32768);
    EXPECT_EQ(back->Group, -1);

    CountedPtr<GMSetLanguageMessage> language = NewMessage<GMSetLanguageMessage>(70000);
    EXPECT_EQ(CodecWritten(kGMModule, *language), Hex("7011"));

    struct KeyCase {
        int32_t key;
        const char* wire;
        int32_t arrives;
    };
    for (const KeyCase& c :
         {KeyCase{-1, "0700 ffff", -1}, KeyCase{0x12345, "0700 4523", 0x2345}, KeyCase{0x7FFF, "0700 ff7f", 0x7FFF}}) {
        // The bytes written by the key-down message are read as a key-up message, so this also
        // holds the two classes to one payload form: a 16-bit request id, then the key. For
        // 0x12345 the key loses its top digit and arrives as 0x2345.
        CountedPtr<KYKeyDownMessage> key = NewMessage<KYKeyDownMessage>(uint16_t{7}, c.key);
        EXPECT_EQ(CodecWritten(kKYModule, *key), Hex(c.wire)) << c.key;
        CountedPtr<KYKeyUpMessage> up = ReadAs<KYKeyUpMessage>(Hex(c.wire));
        ASSERT_TRUE(up);
        EXPECT_EQ(up->RequestID, 7);
        EXPECT_EQ(up->Key, c.arrives);
    }

    CountedPtr<Module13GroupNameMessage> name =
        NewMessage<Module13GroupNameMessage>(1, -1, CellStringFromText("ab", -1), uint16_t{3});
    // The text travels as a 32-bit byte count and its bytes, 02000000 for the two letters of "ab".
    // The field after it has no fixed offset.
    EXPECT_EQ(CodecWritten(kModule13, *name), Hex("0100 ffff 02000000 6162 0300"));
    CountedPtr<Module13GroupNameMessage> name_back =
        ReadAs<Module13GroupNameMessage>(Hex("0100 ffff 02000000 6162 0300"));
    ASSERT_TRUE(name_back);
    EXPECT_EQ(name_back->Group, -1);
}

TEST(UnitCatalogues, RecordsAndAddressesTravelFieldByField) {
    CountedPtr<GMSetSoundOptionsMessage> sound = NewMessage<GMSetSoundOptionsMessage>(SoundOptions{1, 0, 1024, -2});
    EXPECT_EQ(CodecWritten(kGMModule, *sound), Hex("01 00 0004 feff"));

    CountedPtr<GMRequestRedrawMessage> redraw = NewMessage<GMRequestRedrawMessage>(-1);
    EXPECT_EQ(CodecWritten(kGMModule, *redraw), Hex("ffffffff")) << "a redraw priority keeps its 32 bits";

    // All three parts are 32 bits wide, unlike the enumerations of the same module, so the 1 takes
    // four bytes here.
    CountedPtr<GMOpenWindowMessage> window = NewMessage<GMOpenWindowMessage>(WindowTypeId{1, 2, 0x01020304});
    EXPECT_EQ(CodecWritten(kGMModule, *window), Hex("01000000 02000000 04030201"));

    // A new message of id 22 holds the empty window address.
    EXPECT_EQ(CodecWritten(kGMModule, *CountedNew<GMPost22Message>()),
              Hex("0000 00000000 ffff 0000 00000000 00000000"));
    // ... and one of id 3 the empty descriptor: an empty handle (slot 65535,
    // sequence 0, no registry), the empty address, then the flag.
    EXPECT_EQ(CodecWritten(kGMModule, *CountedNew<GMPost3Message>()),
              Hex("00000000 00000000 00000000 ffff 00000000 0000 00000000 ffff 0000"
                  "0000 00000000 ffff 0000 00000000 00"));

    CountedPtr<KYRequestKeyUpdateMessage> subscribe =
        NewMessage<KYRequestKeyUpdateMessage>(uint16_t{0x0102}, MessageAddress{{0x0304, 0x05060708}, {9, 10}});
    // Each part of the address is written low byte first on its own: 16 and 32 bits for the host,
    // then two 16-bit values for the mailbox, ten bytes in all.
    EXPECT_EQ(CodecWritten(kKYModule, *subscribe), Hex("0201 0403 08070605 0900 0a00"));

    CountedPtr<Module21RequestA> request =
        NewMessage<Module21RequestA>(uint16_t{5}, MPosition{-1, 2}, DateTime{}, 0x11223344u, MessageAddress{});
    const Bytes bytes = CodecWritten(kModule21, *request);
    // The sum follows the fields: request id 2, position 8, date 12, parameter 4, subscriber
    // address 10. The slices below rely on these offsets, so the size is asserted before they are
    // taken.
    ASSERT_EQ(bytes.size(), 2u + 8 + 12 + 4 + 10);
    EXPECT_EQ(Bytes(bytes.begin() + 2, bytes.begin() + 10), Hex("ffffffff 02000000"));
    EXPECT_EQ(Bytes(bytes.begin() + 10, bytes.begin() + 22), Hex("0000 0000 0000 0100 0100 d007"))
        << "a new request's date is 00:00:00 on 1 January 2000";

    CountedPtr<Module21ResultB> result = CountedNew<Module21ResultB>();
    // A NaN payload shows whether the amount is moved as bits, since a detour through arithmetic
    // could alter it.
    result->Amount = std::bit_cast<double>(0x7FF4000000000123ull);
    const Bytes result_bytes = CodecWritten(kModule21, *result);
    Bytes flagged = result_bytes;
    // The flag is the last byte of the message. Putting a 5 there stands for a peer that sends
    // something other than 0 or 1; the reader turns it into 1.
    flagged.back() = 5;
    CountedPtr<Module21ResultB> result_back = ReadAs<Module21ResultB>(flagged);
    ASSERT_TRUE(result_back);
    EXPECT_EQ(std::bit_cast<uint64_t>(result_back->Amount), 0x7FF4000000000123ull) << "bit for bit";
    EXPECT_EQ(result_back->Flag, 1);
    EXPECT_EQ(result_back->Time1, DateTime{});
}

TEST(UnitCatalogues, TestRepliesReadTheirFlagsAndTextsAsTheUnitSentThem) {
    // The first byte, 05, is a flag and is read as 1. The device index 3 is 16 bits wide, and the
    // last four bytes are the reply's status.
    CountedPtr<TERAMTestReply> ram = ReadAs<TERAMTestReply>(Hex("05 00 0300 00000000"));
    ASSERT_TRUE(ram);
    EXPECT_EQ(ram->AddressLinesFailed, 1);
    EXPECT_EQ(ram->DataLinesFailed, 0);
    EXPECT_EQ(ram->FailedDeviceIndex, 3);

    CountedPtr<TEProductInfoReply> info = CountedNew<TEProductInfoReply>();
    // The name is longer than the limit and is followed by other fields. Those still arrive whole,
    // so cutting the text must not shift what comes after it.
    info->ProductName = CellStringFromText(std::string(2000, 'p').c_str(), 2000);
    info->ProductID = 0x01020304;
    info->ProjectID = 7;
    info->Version = {5, 6, 7};
    info->Timestamp = CellStringFromText("Jan 1 2005", -1);
    info->Status = 0;
    CountedPtr<TEProductInfoReply> back = ReadAs<TEProductInfoReply>(CodecWritten(kTEModule, *info));
    ASSERT_TRUE(back);
    EXPECT_EQ(CellStringLength(back->ProductName), 1024) << "the text is cut to 1024 bytes";
    EXPECT_EQ(back->ProductID, 0x01020304u);
    EXPECT_EQ(back->ProjectID, 7u);
    EXPECT_EQ(back->Version, (ComponentVersion{5, 6, 7}));
    EXPECT_TRUE(CellStringEqual(back->Timestamp, CellStringFromText("Jan 1 2005", -1)));

    CountedPtr<TEPowerSupplyVoltageReply> voltage = NewMessage<TEPowerSupplyVoltageReply>(12.5f);
    // 12.5f is 0x41480000, written low byte first as 00 00 48 41. The four zero bytes after it are
    // the status, which a reply carries behind its results.
    EXPECT_EQ(CodecWritten(kTEModule, *voltage), Hex("00004841 00000000"));

    // A message without payload reads no bytes and still knows what it is.
    CountedPtr<TEResetMessage> reset = ReadAs<TEResetMessage>({});
    // With no bytes to read, the module and the id can only come from the class itself, not from
    // the payload.
    ASSERT_TRUE(reset);
    EXPECT_EQ(reset->module, kTEModule);
    EXPECT_EQ(reset->id, 7);
}

// What arrives from a peer: the header of a link message, then the payload.
Bytes Inbound(const TaskId& to, uint32_t module, uint16_t id, const MessageAddress* reply, const Bytes& payload) {
    // The header is the target mailbox's task id, the module and the id as 16 bits each, and for a
    // request the address that the answer goes to. The payload follows without a length of its
    // own.
    GrowingStream s;
    WriteTaskId(s, to);
    StreamWriteU16(s, static_cast<uint16_t>(module));
    StreamWriteU16(s, id);
    // A one-way message has no reply address on the wire. Adding one would shift its payload by
    // ten bytes.
    if (reply != nullptr) {
        WriteMessageAddress(s, *reply);
    }
    Bytes bytes = s.Written();
    bytes.insert(bytes.end(), payload.begin(), payload.end());
    return bytes;
}

TEST_F(RouterTest, AnInboundMessageOfAnIdWithoutCodecIsRefusedOrDropped) {
    struct Case {
        uint32_t module;
        uint16_t id;
        bool known;
    };
    // The ids lie on both sides of each edge: 23 is the general manager's last one-way id and 24
    // is past it, while 8, 9, 10004 and 10005 are gaps inside the test module's ranges. Modules 26
    // and 300 have no codec for the ids tried.
    const Case cases[] = {
        {kGMModule, 23, true},    {kGMModule, 24, false},    {kGMModule, 10000, false},
        {kKYModule, 3, true},     {kKYModule, 4, false},     {kKYModule, 10000, false},
        {kModule13, 2, true},     {kModule13, 3, false},     {kModule21, 3, true},
        {kModule21, 4, false},    {kTEModule, 7, true},      {kTEModule, 8, false},
        {kTEModule, 9, false},    {kTEModule, 14, true},     {kTEModule, 15, false},
        {kTEModule, 10003, true}, {kTEModule, 10004, false}, {kTEModule, 10005, false},
        {kTEModule, 10010, true}, {kTEModule, 10011, false}, {26, 0, false},
        {26, 10000, false},       {300, 10002, false},
    };
    const MessageAddress requester{kRemoteHost, {8, 3}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.module) + "/" + std::to_string(c.id));
        // Each case gets a mailbox of its own, while the link belongs to the fixture and has to be
        // emptied by hand. Otherwise an earlier refusal would be counted again.
        Mailbox mailbox;
        link.sent.clear();
        // Ids from 10000 up are requests. Only these carry a reply address, and so only these can
        // be answered with a refusal.
        const bool request = c.id >= 10000;
        // Enough zero bytes for any payload of these modules.
        const Bytes bytes = Inbound(mailbox.address, c.module, c.id, request ? &requester : nullptr, Bytes(64, 0));
        ChunkedStream stream(bytes, 7);
        InboundDeliver(stream, kRemoteHost);
        const std::vector<CountedPtr<Message>> queued = Drain(mailbox);
        // A known message is queued in the addressed mailbox and nothing goes back over the link,
        // not even for a request: answering is left to whoever takes it from the mailbox.
        if (c.known) {
            EXPECT_EQ(queued.size(), 1u);
            EXPECT_TRUE(link.sent.empty());
            continue;
        }
        EXPECT_TRUE(queued.empty());
        if (!request) {
            EXPECT_TRUE(link.sent.empty()) << "a one-way message is dropped";
            continue;
        }
        ASSERT_EQ(link.sent.size(), 1u);
        EXPECT_EQ(link.sent[0].first, kRemoteHost);
        // The refusal is itself a link message: the requester's task id 8 and 3, module 0, id 0,
        // and then the result in 16 bits. 10005 is 0x2715, hence 15 27.
        EXPECT_EQ(link.sent[0].second, Hex("0800 0300 0000 0000 1527")) << "the kernel result 10005";
    }
}

}  // namespace
}  // namespace qp::testing
