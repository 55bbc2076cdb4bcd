// The window records as bytes, the window system and window framework clients
// with and without a unit, their settings over this host's data store, and a
// FrameworkWindow from its creation to the commands its owner receives.
#include <gtest/gtest.h>

#include <functional>
#include <tuple>

#include "control/clients/framework_window.h"
#include "control/clients/wf_client.h"
#include "control/clients/ws_client.h"
#include "control/datastore/tests/loaded_data_store.h"
#include "control/runtime/directory/component_directory.h"
#include "control/runtime/directory/tests/codec_round_trip.h"
#include "control/runtime/directory/tests/directory_test_support.h"
#include "control/runtime/memory/counted_heap.h"
#include "control/runtime/messaging/kernel_result.h"
#include "control/runtime/messaging/mailbox.h"
#include "control/runtime/streams/memory_stream.h"
#include "control/runtime/streams/tests/chunked_stream.h"

namespace qp::testing {
namespace {

// Checks the window messages byte for byte, then the clients' results with no module registered
// and with one, and last the flag settings kept in the data store. A mailbox registered in the
// component directory under a module's id stands in for the unit, so what a client sends can be
// drained or answered by a thread. A test that uses the thread starts it before the call that
// waits for the answer and joins it before reading what it recorded. The parts of kOwner appear in
// the expected bytes as 0201 06050403 0700 0800, low byte first.
const MessageAddress kOwner{{0x0102, 0x03040506}, {7, 8}};

TEST(WindowRecords, AWindowTypeIdIsThreeU32InFieldOrder) {
    CountedPtr<WSWindowTypeMessage> type = NewMessage<WSWindowTypeMessage>(WindowTypeId{1, 2, 3});
    EXPECT_EQ(CodecWritten(kWSModule, *type), Hex("01000000 02000000 03000000"));
}

TEST(WindowRecords, ARegistrationCarriesTheSizesColoursAndOwner) {
    CountedPtr<WSRegisterWindowMessage> registration = NewMessage<WSRegisterWindowMessage>(
        WindowTypeId{1, 2, 3}, WindowPair{10, 20}, WindowPair{640, 480}, uint16_t{256}, kOwner);
    // After the type id come 10 and 20, then 640 as 8002 (0x0280) and 480 as e001 (0x01E0), then
    // 256 as 0001, and the ten bytes of the owner.
    EXPECT_EQ(CodecWritten(kWSModule, *registration),
              Hex("01000000 02000000 03000000 0a00 1400 8002 e001 0001 0201 06050403 0700 0800"));
}

TEST(WindowRecords, ACommandKeepsAll32Bits) {
    WindowDescriptor window;
    window.Address = {kOwner, 9};
    // The command has a bit above the low 16, so a codec that cut it to 16 bits would give 5.
    CountedPtr<WFWindowCommandMessage> command = NewMessage<WFWindowCommandMessage>(window, 0x00010005u);
    const Bytes bytes = CodecWritten(kWFModule, *command);
    // The parts are 16 bytes of resource handle, 10 of owner address, 4 of window number and 4 of
    // command, 34 in total.
    ASSERT_EQ(bytes.size(), 16u + 10 + 4 + 4);
    // The window number 9 comes before the command, both low byte first.
    EXPECT_EQ(Bytes(bytes.end() - 8, bytes.end()), Hex("09000000 05000100"));
    CountedPtr<Message> back = CodecReadBack(kWFModule, 0, bytes);
    auto* read = dynamic_cast<WFWindowCommandMessage*>(back.Get());
    ASSERT_NE(read, nullptr);
    EXPECT_EQ(read->WindowCommand, 0x00010005u);
    EXPECT_EQ(read->Window.Address, (WindowOwner{kOwner, 9}));
}

SymbolList ReadList(const Bytes& bytes, bool& failed) {
    ChunkedStream s(bytes, 5);
    SymbolList list;
    // The count starts at 5, so a read that left it alone on a bad or empty list would show up as
    // a wrong count.
    list.NumSymbols = 5;
    ReadSymbolList(s, list);
    failed = s.Failed();
    return list;
}

TEST(WindowRecords, ASymbolListReadsItsCountedSymbolsOrNone) {
    // The count is what the list must hold after the read, not what the wire claims.
    struct Case {
        const char* wire;
        int16_t count;
        bool failed;
    };
    // Taken before the first list is made, so the check at the end of the test shows any array
    // that outlives its lists.
    const int32_t heap = HeapUsage();
    // A negative count is an empty list and no failure: ffff is -1 and 0080 is -32768, and the
    // symbol after it is not taken. A count larger than the symbols present, 3 with two or 32767
    // with one, fails and leaves the list empty rather than partly read.
    for (const Case& c : {Case{"0000", 0, false}, Case{"ffff", 0, false}, Case{"0080 01000000", 0, false},
                          Case{"0300 01000000 02000000 ffffffff", 3, false}, Case{"0300 01000000 02000000", 0, true},
                          Case{"ff7f 01000000", 0, true}}) {
        SCOPED_TRACE(c.wire);
        bool failed = false;
        const SymbolList list = ReadList(Hex(c.wire), failed);
        EXPECT_EQ(list.NumSymbols, c.count);
        EXPECT_EQ(static_cast<bool>(list.Symbols), c.count > 0) << "no array without symbols";
        EXPECT_EQ(failed, c.failed);
    }
    {
        // The inner block ends the lives of the list and the reply before the heap is measured
        // again.
        bool failed = false;
        const SymbolList three = ReadList(Hex("0300 01000000 02000000 ffffffff"), failed);
        EXPECT_EQ(std::make_tuple(SymbolListAt(three, 0), SymbolListAt(three, 1), SymbolListAt(three, 2)),
                  std::make_tuple(1u, 2u, 0xFFFFFFFFu));
        // One past the end and below the start both answer 0 instead of reading outside the array.
        EXPECT_EQ(SymbolListAt(three, 3), 0u);
        EXPECT_EQ(SymbolListAt(three, -1), 0u);

        CountedPtr<WFWaypointSymbolsUsedReply> reply = CountedNew<WFWaypointSymbolsUsedReply>();
        // The reply now holds the same array as the local list, so two holders must let go before
        // the heap is back where it was.
        reply->Symbols = three;
        reply->Status = 0;
        // The u32 status follows the last symbol.
        EXPECT_EQ(CodecWritten(kWFModule, *reply), Hex("0300 01000000 02000000 ffffffff 00000000"));
    }
    EXPECT_EQ(HeapUsage(), heap) << "the shared array goes with its last holder";
}

TEST(WindowRecords, TheCreateRequestsCarryTheirFieldsInOrder) {
    CountedPtr<WSCreateWindowRequest> ws =
        NewMessage<WSCreateWindowRequest>(ResourceHandle{}, uint16_t{0x0102}, WindowTypeId{1, 2, 3}, WindowPair{-1, 2},
                                          WindowPair{3, 4}, 0x10005, kOwner);
    // The first line is the empty handle. The create option 0x10005 travels as 0500: unlike a
    // window command, it keeps just its low 16 bits. The -1 goes out as ffff.
    EXPECT_EQ(CodecWritten(kWSModule, *ws), Hex("ffff 00000000 0000 00000000 ffff 0000"
                                                "0201 01000000 02000000 03000000 ffff 0200 0300 0400 0500"
                                                "0201 06050403 0700 0800"));
    CountedPtr<WFCreateWindowRequest> wf = NewMessage<WFCreateWindowRequest>(
        ResourceHandle{}, WindowTypeId{1, 2, 3}, WindowPair{-1, 2}, WindowPair{3, 4}, 0x10005, kOwner);
    // The same layout without the u16 selector, which is 0201 in the window system's request.
    EXPECT_EQ(CodecWritten(kWFModule, *wf), Hex("ffff 00000000 0000 00000000 ffff 0000"
                                                "01000000 02000000 03000000 ffff 0200 0300 0400 0500"
                                                "0201 06050403 0700 0800"));
}

TEST_F(DirectoryTest, WithoutAUnitTheWindowRequestsAnswer10000) {
    WSClient ws;
    // Starts at 1 to show that a failed query clears its answer, whereas the failed creation below
    // leaves its outs as they were.
    uint8_t answer = 1;
    EXPECT_EQ(ws.QueryWindowType(3, WindowTypeId{1, 2, 3}, answer), kResultNoSuchMailbox);
    EXPECT_EQ(answer, 0);

    WindowDescriptor window;
    window.Address.WindowID = 77;
    uint8_t flags[3] = {5, 6, 7};
    EXPECT_EQ(ws.CreateWindow({}, 1, {}, {}, {}, 0, kOwner, window, flags[0], flags[1], flags[2]),
              kResultNoSuchMailbox);
    EXPECT_EQ(window.Address.WindowID, 77u) << "left as it was";
    EXPECT_EQ(std::make_tuple(flags[0], flags[1], flags[2]), std::make_tuple(5, 6, 7));

    WFClient wf;
    SymbolList symbols;
    // A list with known content shows that a failed request neither empties nor replaces it.
    symbols.NumSymbols = 1;
    symbols.Symbols = CountedArrayNew<SymbolID>(1);
    symbols.Symbols[0] = 44;
    EXPECT_EQ(wf.GetWaypointSymbolsUsed(symbols), kResultNoSuchMailbox);
    EXPECT_EQ(symbols.NumSymbols, 1);
    EXPECT_EQ(SymbolListAt(symbols, 0), 44u);
    EXPECT_EQ(wf.SendFlagRequest(1), kResultNoSuchMailbox);

    // These three calls give no result to check, so the test looks at whether anything was sent.
    ws.RegisterWindow({1, 2, 3}, {10, 20}, {640, 480}, 256, kOwner);
    ws.PostWindowTypeOwner({1, 2, 3}, kOwner);
    ws.PostOwner(kOwner);
    EXPECT_TRUE(Sent().empty());
}

TEST_F(DirectoryTest, AWindowThatCouldNotBeMadeSendsNothing) {
    Mailbox owner_box;
    uint8_t flags[3] = {5, 6, 7};
    // No window system is registered in this test, so the creation inside the constructor fails;
    // the object still exists and has to cope with later calls.
    FrameworkWindow window(1, {1, 2, 3}, {}, {0, 0}, {100, 50}, 0, MailboxAddress(owner_box), flags[0], flags[1],
                           flags[2]);
    EXPECT_TRUE(window.Failed());
    EXPECT_EQ(std::make_tuple(flags[0], flags[1], flags[2]), std::make_tuple(5, 6, 7));
    EXPECT_EQ(window.Window().Address, WindowOwner{}) << "the empty descriptor";
    // A window that failed reports 1 for a command, while a notice has no result and is dropped.
    EXPECT_EQ(window.SendCommand(5), 1);
    window.SendNotice(6);
    EXPECT_TRUE(Drain(owner_box).empty());
    EXPECT_TRUE(Sent().empty());
}

// A unit's window system on this host: a mailbox in the directory, served on
// a thread of its own.
class WSUnitTest : public DirectoryTest {
protected:
    WSUnitTest() {
        // An EXPECT is used because the ASSERT macros return from the function, which a
        // constructor does not allow.
        EXPECT_EQ(TheComponentDirectory().DirectoryRegister(kWSModule, 128, MailboxAddress(ws_box), {1, 0, 0}), 0);
    }

    // Answers the next create request with status, a window of owner_box
    // numbered 42 and the flags 1, 0, 1.
    void AnswerCreate(uint32_t status) {
        // The status is captured by value: this method returns while the thread still runs, so a
        // reference to the parameter would dangle.
        ASSERT_TRUE(server.Start("ws", [this, status] {
            // An ASSERT in here ends just the thread's function; the test itself goes on and fails
            // at its own checks.
            ASSERT_EQ(MailboxWait(ws_box, 2000, {}), 0);
            CountedPtr<Message> message;
            ASSERT_EQ(MailboxTake(ws_box, message), 0);
            auto* request = dynamic_cast<WSCreateWindowRequest*>(message.Get());
            ASSERT_NE(request, nullptr);
            // Stored before the answer goes out and read by the test after Join, so the two
            // threads do not touch it at once.
            asked = std::make_tuple(request->Selector, request->WindowType, request->UpperLeft, request->Size,
                                    request->CreateOption, request->Creator);
            // The window and flags are filled in whatever the status, which lets the refused
            // creation show that the client does not pass them on. Flag2 is left unset and is
            // expected to arrive as 0.
            AnswerRequest(*request, [&](WSCreateWindowReply& reply) {
                reply.Window.Address = {MailboxAddress(owner_box), 42};
                reply.Flag1 = 1;
                reply.Flag3 = 1;
                return status;
            });
        }));
    }

    Mailbox ws_box;
    Mailbox owner_box;
    // Serves one request per start, so a test that creates two windows joins it and calls
    // AnswerCreate again.
    platform::Thread server;
    std::tuple<uint16_t, WindowTypeId, WindowPair, WindowPair, int32_t, MessageAddress> asked;
};

TEST_F(WSUnitTest, AWindowSendsItsCommandsAndNoticesToItsOwner) {
    Mailbox creator;
    uint8_t flags[3] = {5, 6, 7};
    // Has to come before the window, whose constructor waits for this answer.
    AnswerCreate(0);
    FrameworkWindow window(9, {1, 2, 3}, {}, {4, 5}, {100, 50}, 2, MailboxAddress(creator), flags[0], flags[1],
                           flags[2]);
    server.Join();
    ASSERT_FALSE(window.Failed());
    // The 5, 6, 7 are replaced by the reply's flags, including the 0 for the one the server did
    // not set.
    EXPECT_EQ(std::make_tuple(flags[0], flags[1], flags[2]), std::make_tuple(1, 0, 1));
    EXPECT_EQ(asked, std::make_tuple(uint16_t{9}, WindowTypeId{1, 2, 3}, WindowPair{4, 5}, WindowPair{100, 50}, 2,
                                     MailboxAddress(creator)));

    // Commands go to the owner named in the reply's window, owner_box, and not to the creator
    // passed to the constructor.
    EXPECT_EQ(window.SendCommand(0x00010005), 0);
    // The copy refers to the same window, number 42, and can send for it as well.
    const FrameworkWindow copy(window);
    EXPECT_FALSE(copy.Failed());
    copy.SendNotice(3);
    const std::vector<CountedPtr<Message>> received = Drain(owner_box);
    // Stops the test here if a message is missing, since the lines below index both.
    ASSERT_EQ(received.size(), 2u);
    auto* command = dynamic_cast<WFWindowCommandMessage*>(received[0].Get());
    auto* notice = dynamic_cast<WFWindowNoticeMessage*>(received[1].Get());
    ASSERT_TRUE(command != nullptr && notice != nullptr);
    EXPECT_EQ(command->WindowCommand, 0x00010005u);
    EXPECT_EQ(command->Window.Address, (WindowOwner{MailboxAddress(owner_box), 42}));
    EXPECT_EQ(notice->NoticeCode, 3u);
    EXPECT_EQ(notice->Window.Address.WindowID, 42u);
}

TEST_F(WSUnitTest, ARefusedCreationReturnsTheUnitsStatusAndLeavesTheOuts) {
    AnswerCreate(4);
    WSClient ws;
    WindowDescriptor window;
    uint8_t flags[3] = {0, 0, 0};
    // The unit's own status, 4, comes back as the result.
    EXPECT_EQ(ws.CreateWindow({}, 1, {1, 2, 3}, {}, {}, 0, kOwner, window, flags[0], flags[1], flags[2]), 4);
    server.Join();
    EXPECT_EQ(window.Address, WindowOwner{}) << "still empty";
    EXPECT_TRUE(window.Resource.IsEmpty());
    EXPECT_EQ(std::make_tuple(flags[0], flags[1], flags[2]), std::make_tuple(0, 0, 0));

    Mailbox creator;
    uint8_t creator_flags[3] = {5, 6, 7};
    // The first thread has been joined and its one request used up, so the second creation needs a
    // new one.
    AnswerCreate(4);
    FrameworkWindow failed(1, {1, 2, 3}, {}, {}, {}, 0, MailboxAddress(creator), creator_flags[0], creator_flags[1],
                           creator_flags[2]);
    server.Join();
    EXPECT_TRUE(failed.Failed());
    EXPECT_EQ(std::make_tuple(creator_flags[0], creator_flags[1], creator_flags[2]), std::make_tuple(5, 6, 7));
    EXPECT_EQ(failed.SendCommand(1), 1);
    // The refused reply did name owner_box, yet neither the creation nor the command reaches it.
    EXPECT_TRUE(Drain(owner_box).empty());
}

class WFSettingsTest : public DirectoryTest {
protected:
    Bytes Stored(uint32_t option) {
        MemoryStream item;
        // A missing item gives no bytes at all, which cannot be mistaken for a stored flag of 0, a
        // single byte.
        if (GetOptionItem({}, option, 0, item) != 0) {
            return {};
        }
        return Bytes(item.Buffer(), item.Buffer() + item.WritePosition());
    }

    LoadedDataStore store;
};

TEST_F(WFSettingsTest, TheFlagsStartFromTheirDefaultsAndKeepWhatIsSet) {
    WFClient wf;
    // 9 is neither default, so a get that failed to write the flag would be seen.
    uint8_t flag = 9;
    wf.GetOption79Flag(flag);
    EXPECT_EQ(flag, 1);
    // After the first get the store holds the default as one byte.
    EXPECT_EQ(Stored(kWFOption79Option), Bytes({1}));
    wf.GetOption26Flag(flag);
    EXPECT_EQ(flag, 0);
    EXPECT_EQ(Stored(kWFOption26Option), Bytes({0}));

    wf.SetOption26Flag(1);
    // The flag variable still holds 0 from the earlier get, so the 1 has to come from the store.
    wf.GetOption26Flag(flag);
    EXPECT_EQ(flag, 1) << "kept with no unit attached";
    wf.SetOption79Flag(0);
    wf.GetOption79Flag(flag);
    EXPECT_EQ(flag, 0);
    EXPECT_TRUE(Sent().empty());
}

TEST_F(WFSettingsTest, ASetCarriesTheFlagToTheFramework) {
    Mailbox wf_box;
    // Registered before the clients below are made, so that their posts find a mailbox; the test
    // above runs without one and sends nothing.
    ASSERT_EQ(TheComponentDirectory().DirectoryRegister(kWFModule, 128, MailboxAddress(wf_box), {1, 0, 0}), 0);
    WFClient(MessageAddress{}).SetOption26Flag(1);
    WFClient(MessageAddress{}).SetOption79Flag(0);
    const std::vector<CountedPtr<Message>> sent = Drain(wf_box);
    ASSERT_EQ(sent.size(), 2u);
    // The messages are expected in the order of the two sets, and the casts check that each flag
    // went out as its own class.
    auto* flag26 = dynamic_cast<WFOption26FlagMessage*>(sent[0].Get());
    auto* flag79 = dynamic_cast<WFOption79FlagMessage*>(sent[1].Get());
    ASSERT_TRUE(flag26 != nullptr && flag79 != nullptr);
    EXPECT_EQ(flag26->Flag, 1);
    EXPECT_EQ(flag79->Flag, 0);
}

}  // namespace
}  // namespace qp::testing
