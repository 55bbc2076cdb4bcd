// The serial module's records as bytes, its client without a unit and its two
// settings records over this host's data store.
#include <gtest/gtest.h>

#include "control/clients/tests/settings_store_test.h"
#include "control/clients/se_client.h"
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

TEST(SerialRecords, TheDefaultSettingsInTheirWireOrder) {
    EXPECT_EQ(CodecWritten(kSEModule, *NewMessage<SEOption20SettingsMessage>(SEOption20Settings{})),
              Hex("0200 00 00 01 0300 00 00 00 00 00 00 00"));
    EXPECT_EQ(CodecWritten(kSEModule, *NewMessage<SEOption19SettingsMessage>(SEOption19Settings{})),
              Hex("ffffffff 00 0300 00809543"));

    // Each flag at its own place, so that two swapped fields show.
    SEOption20Settings settings;
    // The wire does not follow the blocks. The selection and the flags 1, 3 and 4 of Block1 come
    // first, then the same of Block2, then the second flag of both (02 07), and last both Flag5
    // (05 0a). Values above 1 are written as they are.
    settings.Block1 = {0x0101, 1, 2, 3, 4, 5};
    settings.Block2 = {0x0202, 6, 7, 8, 9, 10};
    EXPECT_EQ(CodecWritten(kSEModule, *NewMessage<SEOption20SettingsMessage>(settings)),
              Hex("0101 01 03 04 0202 06 08 09 02 07 05 0a"));
}

TEST(SerialRecords, ReadBackSelectionsKeepTheirSignAndTheShortFormClearsFlag5) {
    // These 12 bytes lack the two closing Flag5 bytes. The message codec refuses them, while the
    // settings reader called directly below accepts the same length.
    CountedPtr<Message> back =
        CodecReadBack(kSEModule, 2, Hex("ffff 01 01 01 feff 01 01 01 01 01"));  // the 12-byte form
    ASSERT_EQ(back, nullptr) << "a message cut short is refused";

    ChunkedStream s(Hex("ffff 01 00 01 feff 00 01 00 01 00"), 5);
    SEOption20Settings read;
    // Both flags start at 1, so the zeros expected below can only come from the reader clearing
    // them.
    read.Block1.Flag5 = 1;
    read.Block2.Flag5 = 1;
    ReadSEOption20Settings(s, read);
    // Block1 takes ffff as -1, then 01 00 01 as flags 1, 3 and 4; its second flag is the 01 that
    // follows Block2's own three.
    EXPECT_EQ(read.Block1, (SEOption20Block{-1, 1, 1, 0, 1, 0}));
    EXPECT_EQ(read.Block2, (SEOption20Block{-2, 0, 0, 1, 0, 0}));

    // The flag byte 05 comes back as 1, and both integers keep their sign: feffffff is -2 and ffff
    // is -1.
    CountedPtr<Message> option19 = CodecReadBack(kSEModule, 3, Hex("feffffff 05 ffff 0000c0bf"));
    auto* record = dynamic_cast<SEOption19SettingsMessage*>(option19.Get());
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(record->Settings, (SEOption19Settings{-2, 1, -1, -1.5f}));
}

TEST(SerialRecords, AWordListWritesItsCountedWords) {
    struct Case {
        int16_t count;
        const char* wire;
    };
    // The baseline is compared at the end, after the refused list too, so an array leaked by any
    // case shows.
    const int32_t heap = HeapUsage();
    for (const Case& c : {Case{0, "0100 0000 0200"}, Case{-2, "0100 feff 0200"}, Case{2, "0100 0200 0200 0a00 0b00"}}) {
        SCOPED_TRACE(c.count);
        WordList list{1, c.count, 2, {}};
        // Only a positive count gets an array. The counts 0 and -2 leave Words empty, and the
        // count still travels as given, with no words after it.
        if (c.count > 0) {
            list.Words = CountedArrayNew<uint16_t>(2);
            list.Words[0] = 10;
            list.Words[1] = 11;
        }
        EXPECT_EQ(CodecWritten(kSEModule, *NewMessage<SEWordListMessage>(list)), Hex(c.wire));
        CountedPtr<Message> back = CodecReadBack(kSEModule, 0, Hex(c.wire));
        auto* read = dynamic_cast<SEWordListMessage*>(back.Get());
        ASSERT_NE(read, nullptr);
        EXPECT_EQ(read->List.Count, c.count);
        EXPECT_EQ(static_cast<bool>(read->List.Words), c.count > 0);
        // Asking for a word of a list without an array gives 0 instead of reading through an empty
        // pointer.
        EXPECT_EQ(WordListAt(read->List, 1), c.count > 0 ? 11 : 0);
    }
    // A count the bytes cannot hold reads no array.
    ChunkedStream s(Hex("0100 ff7f 0200 0a00"), 5);
    WordList list;
    ReadWordList(s, list);
    EXPECT_TRUE(s.Failed());
    EXPECT_FALSE(list.Words);
    EXPECT_EQ(HeapUsage(), heap);
}

TEST_F(DirectoryTest, WithoutAUnitTheLoopbackTestAnswers10000) {
    SEClient se;
    EXPECT_EQ(se.SerialLoopbackTest(2), kResultNoSuchMailbox);
    // The posts return nothing, so the empty Sent() below is what shows that none went out.
    se.SendWordList({});
    se.SendText(CellStringFromText("x", -1));
    se.SendFlagAndNumber(1, 2);
    se.SendSecondText({});
    se.SendNumber(3);
    EXPECT_TRUE(Sent().empty());
}

TEST_F(DirectoryTest, TheLoopbackTestTakesTheUnitsStatus) {
    Mailbox se_box;
    ASSERT_EQ(TheComponentDirectory().DirectoryRegister(kSEModule, 128, MailboxAddress(se_box), {1, 0, 0}), 0);
    platform::Thread server;
    // The server thread writes this and the test reads it only after Join, which orders the two
    // accesses without a lock.
    uint16_t port = 0;
    ASSERT_TRUE(server.Start("se", [&] {
        ASSERT_EQ(MailboxWait(se_box, 2000, {}), 0);
        CountedPtr<Message> message;
        ASSERT_EQ(MailboxTake(se_box, message), 0);
        auto* request = dynamic_cast<SESerialLoopbackTestRequest*>(message.Get());
        ASSERT_NE(request, nullptr);
        port = request->Port;
        AnswerRequest(*request, [](SESerialLoopbackTestReply&) { return 6; });
    }));
    // An empty address reaches the module registered on this host. The call blocks until the
    // server thread answers, and the handler's 6 becomes its result.
    EXPECT_EQ(SEClient(MessageAddress{}).SerialLoopbackTest(3), 6);
    server.Join();
    EXPECT_EQ(port, 3);
}

class SESettingsTest : public SettingsStoreTest {};

TEST_F(SESettingsTest, AGetOnAnEmptyStoreAnswersTheDefaultsAndStoresThem) {
    SEClient se;
    SEOption20Settings option20;
    option20.Block1 = {};
    se.GetOption20Settings(option20);
    EXPECT_EQ(option20.Block1, (SEOption20Block{2, 0, 0, 0, 1, 0}));
    EXPECT_EQ(option20.Block2, (SEOption20Block{3, 0, 0, 0, 0, 0}));
    EXPECT_EQ(Stored(kSEOption20Option), Hex("0200 00 00 01 0300 00 00 00 00 00 00 00"));

    // Each field starts away from its default, so a get that left one untouched would fail the
    // comparison.
    SEOption19Settings option19{1, 1, 1, 1};
    se.GetOption19Settings(option19);
    EXPECT_EQ(option19, SEOption19Settings{});
    EXPECT_EQ(Stored(kSEOption19Option), Hex("ffffffff 00 0300 00809543"));
    EXPECT_TRUE(Sent().empty());
}

TEST_F(SESettingsTest, ASetIsKeptAndCarriedToTheModule) {
    Mailbox se_box;
    ASSERT_EQ(TheComponentDirectory().DirectoryRegister(kSEModule, 128, MailboxAddress(se_box), {1, 0, 0}), 0);
    // With the module registered, a set has two effects to check: the stored item that the gets
    // read back, and the message in the mailbox.
    SEClient se(MessageAddress{});
    SEOption20Settings option20;
    option20.Block2.Flag5 = 1;
    se.SetOption20Settings(option20);
    se.SetOption19Settings({7, 1, -1, 1.0f});

    SEOption20Settings read20;
    se.GetOption20Settings(read20);
    EXPECT_EQ(read20, option20);
    SEOption19Settings read19;
    se.GetOption19Settings(read19);
    EXPECT_EQ(read19, (SEOption19Settings{7, 1, -1, 1.0f}));

    const std::vector<CountedPtr<Message>> sent = Drain(se_box);
    // Two sets and two gets leave exactly two messages, so the gets are answered from the store
    // without telling the module.
    ASSERT_EQ(sent.size(), 2u);
    auto* message20 = dynamic_cast<SEOption20SettingsMessage*>(sent[0].Get());
    auto* message19 = dynamic_cast<SEOption19SettingsMessage*>(sent[1].Get());
    ASSERT_TRUE(message20 != nullptr && message19 != nullptr);
    EXPECT_EQ(message20->Settings, option20);
    EXPECT_EQ(message19->Settings.Number, 7);
}

TEST_F(SESettingsTest, AShortOption20KeepsWhatItHoldsAndClearsBothFlag5) {
    // The older 12-byte form, every field set.
    Store(kSEOption20Option, Hex("0500 01 01 00 0600 01 01 01 01 01"));
    SEOption20Settings settings;
    // Set beforehand so that clearing them is visible; the stored item has no bytes for either.
    settings.Block1.Flag5 = 1;
    settings.Block2.Flag5 = 1;
    SEClient().GetOption20Settings(settings);
    EXPECT_EQ(settings.Block1, (SEOption20Block{5, 1, 1, 1, 0, 0}));
    EXPECT_EQ(settings.Block2, (SEOption20Block{6, 1, 1, 1, 1, 0}));
    // The get also writes the record back, so the item grows from 12 to 14 bytes and later reads
    // find the full form.
    EXPECT_EQ(Stored(kSEOption20Option), Hex("0500 01 01 00 0600 01 01 01 01 01 00 00")) << "completed";
}

}  // namespace
}  // namespace qp::testing
