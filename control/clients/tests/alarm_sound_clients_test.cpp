// The alarm, sound and module-7 clients: their payloads as bytes, what a peer's
// alarm with a broken audio list does to this host, their calls without a unit
// and against stand-in modules on this host, and the sound settings over this
// host's data store.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "control/clients/al_client.h"
#include "control/clients/eg_client.h"
#include "control/clients/gm_client.h"
#include "control/clients/module3_client.h"
#include "control/clients/module7_client.h"
#include "control/clients/tests/settings_store_test.h"
#include "control/clients/tests/stand_in_module_test.h"
#include "control/clients/tests/unit_samples.h"
#include "control/clients/tests/wire_bytes.h"
#include "control/runtime/directory/component_directory.h"
#include "control/runtime/directory/tests/codec_round_trip.h"
#include "control/runtime/directory/tests/directory_test_support.h"
#include "control/runtime/memory/counted_heap.h"
#include "control/runtime/messaging/kernel_result.h"
#include "control/runtime/messaging/mailbox.h"
#include "control/runtime/streams/tests/chunked_stream.h"

namespace qp::testing {
namespace {

// One payload is checked in both directions: the codec must write exactly these bytes, and reading
// the same bytes must give the fields back. The fields have distinct values, so two that changed
// places would show.
TEST(AlarmMessages, ARaisedAlarmTravelsFieldByFieldWithItsListInside) {
    CountedPtr<ALRaiseAlarm> alarm =
        NewMessage<ALRaiseAlarm>(0x01020304u, uint16_t{0x0506}, ListOf({NewAudioItem(2, {0x0708}), NewAudioItem(1)}),
                                 0x0A0B0C0Du, CellStringFromText("Depth", -1), uint16_t{0xFFFE});
    // Little-endian throughout. The list sits between ValueA and Audio: type word 2 with its value
    // 0x0708, type word 1 with no value, then the end marker 5. The text goes as a 32-bit byte
    // count, here 5, and its characters without a terminator; 0xFFFE closes the payload as fe ff.
    const Bytes bytes = Hex("04030201 0605 0200 0807 0100 0500 0d0c0b0a 05000000 4465707468 feff");
    EXPECT_EQ(CodecWritten(kALModule, *alarm), bytes);
    CountedPtr<ALRaiseAlarm> back = ReadAs<ALRaiseAlarm>(bytes);
    ASSERT_TRUE(back);
    EXPECT_EQ(std::tie(back->AlarmType, back->ValueA, back->Audio, back->ValueB),
              std::make_tuple(0x01020304u, uint16_t{0x0506}, 0x0A0B0C0Du, uint16_t{0xFFFE}));
    ASSERT_TRUE(back->Sounds);
    EXPECT_EQ(back->Sounds->Count(), 2);
    EXPECT_TRUE(CellStringEqual(back->Text, CellStringFromText("Depth", -1)));

    CountedPtr<ALCancelAlarm> cancel = NewMessage<ALCancelAlarm>(0xFFFFFFFFu);
    EXPECT_EQ(CodecWritten(kALModule, *cancel), Hex("ffffffff"));
}

TEST(AlarmMessages, AnAlarmWithoutSoundsCarriesTheEndMarkerAlone) {
    // With an empty list, and as a message made without one.
    CountedPtr<ALRaiseAlarm> empty =
        NewMessage<ALRaiseAlarm>(1u, uint16_t{2}, CountedNew<AudioList>(), 3u, CellString{}, uint16_t{4});
    const Bytes bytes = Hex("01000000 0200 0500 03000000 00000000 0400");
    EXPECT_EQ(CodecWritten(kALModule, *empty), bytes);
    // Nothing is set on this message, so its list reference is written like an empty list: the end
    // marker 0500 stands among zero fields.
    CountedPtr<ALRaiseAlarm> made = CountedNew<ALRaiseAlarm>();
    EXPECT_EQ(CodecWritten(kALModule, *made), Hex("00000000 0000 0500 00000000 00000000 0000"));
    // The end marker alone must read back as a list object with no items, not as a null reference.
    CountedPtr<ALRaiseAlarm> back = ReadAs<ALRaiseAlarm>(bytes);
    ASSERT_TRUE(back && back->Sounds);
    EXPECT_EQ(back->Sounds->Count(), 0);
}

TEST(AlarmMessages, AnAlarmTextIsCutTo1024Bytes) {
    const std::string text(1500, 't');
    CountedPtr<ALRaiseAlarm> alarm = NewMessage<ALRaiseAlarm>(1u, uint16_t{2}, CountedNew<AudioList>(), 3u,
                                                              CellStringFromText(text.c_str(), 1500), uint16_t{4});
    const Bytes bytes = CodecWritten(kALModule, *alarm);
    // With an empty list the fixed part is 4 + 2 + 2 + 4 bytes, then come the 4-byte text length,
    // 1024 characters and the 2 bytes of ValueB: 1042 in all.
    ASSERT_EQ(bytes.size(), 4u + 2 + 2 + 4 + 4 + 1024 + 2);
    // The length word starts at offset 12 and must name the cut length, 1024 = 0x400, not the
    // original 1500. Otherwise a reader would take ValueB and whatever follows for text.
    EXPECT_EQ(Bytes(bytes.begin() + 12, bytes.begin() + 16), Hex("00040000"));
}

// What arrives from a peer: the header of a link message, then the payload.
Bytes Inbound(const TaskId& to, uint32_t module, uint16_t id, const Bytes& payload) {
    // The header is the receiver's task id, then the module and the message id as 16-bit words.
    // The payload is appended as raw bytes, so a test can send one that the codec would not write.
    GrowingStream s;
    WriteTaskId(s, to);
    StreamWriteU16(s, static_cast<uint16_t>(module));
    StreamWriteU16(s, id);
    Bytes bytes = s.Written();
    bytes.insert(bytes.end(), payload.begin(), payload.end());
    return bytes;
}

// A peer's alarm whose list never ends properly is dropped, and the host goes
// on: the next message of the link arrives.
TEST_F(RouterTest, APeersAlarmWithABrokenListIsDroppedAndTheLinkGoesOn) {
    struct Case {
        const char* name;
        Bytes payload;
    };
    // AlarmType 1 and ValueA 2, both well formed, so the reader reaches the list before it meets a
    // fault.
    const Bytes head = Hex("01000000 0200");
    // The first payload holds two complete type-1 items and then stops. In the second, a type-3
    // item needs five values and gets one. In the third, type word 9 is no item type, while the
    // bytes after it would form a valid rest of the message, so that word is the only fault.
    const Case cases[] = {
        {"cut before the end marker", Concat({head, Hex("0100 0100")})},
        {"cut inside an item", Concat({head, Hex("0300 0100")})},
        {"an unknown item type", Concat({head, Hex("0900 0500 03000000 00000000 0400")})},
    };
    // Taken before the loop and compared after it. Mailboxes and received messages go out of scope
    // with each pass, so a difference at the end would be something a dropped alarm left behind.
    const int32_t heap = HeapUsage();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Mailbox mailbox;
        // Chunks of 3 bytes do not line up with the 2- and 4-byte fields, so fields are split
        // across chunk borders.
        ChunkedStream broken(Inbound(mailbox.address, kALModule, 0, c.payload), 3);
        InboundDeliver(broken, kRemoteHost);
        EXPECT_TRUE(Drain(mailbox).empty());
        // The next message has a stream of its own but goes to the same mailbox. Id 1 is the
        // cancel message, whose whole payload is the alarm type, here 7.
        ChunkedStream next(Inbound(mailbox.address, kALModule, 1, Hex("07000000")), 3);
        InboundDeliver(next, kRemoteHost);
        const std::vector<CountedPtr<Message>> got = Drain(mailbox);
        ASSERT_EQ(got.size(), 1u);
        auto* cancel = dynamic_cast<ALCancelAlarm*>(got[0].Get());
        ASSERT_NE(cancel, nullptr);
        EXPECT_EQ(cancel->AlarmType, 7u);
    }
    EXPECT_EQ(HeapUsage(), heap) << "the items read before the fault are freed";
}

TEST(SoundMessages, TheRequestCarriesItsListAndValueTheOthersTheirFields) {
    CountedPtr<SubmitAudioListRequest> request =
        NewMessage<SubmitAudioListRequest>(ListOf({NewAudioItem(4, {1, 2, 3})}), 0x11223344u);
    // The list ends itself with its marker 0500, so the value after it needs no count or offset to
    // be found.
    EXPECT_EQ(CodecWritten(kSoundModule, *request), Hex("0400 0100 0200 0300 0500 44332211"));
    EXPECT_EQ(CodecWritten(kSoundModule, *NewMessage<SubmitAudioListReply>(0xFFFFFFFEu)), Hex("feffffff"));
    // Two single-byte flags, then two 16-bit words: 1024 = 0x0400 goes as 00 04 and -2 as fe ff.
    EXPECT_EQ(CodecWritten(kSoundModule, *NewMessage<SoundOptionsMessage>(SoundOptions{1, 0, 1024, -2})),
              Hex("01 00 0004 feff"));
    EXPECT_EQ(CodecWritten(kSoundModule, *NewMessage<AudioValueMessage>(5u)), Hex("05000000"));
    // Without the marker the reader takes the first two bytes of the value, 44 33, for the next
    // type word. 0x3344 is neither an item type nor the end marker, so the whole message is
    // refused.
    EXPECT_FALSE(ReadAs<SubmitAudioListRequest>(Hex("0400 0100 0200 0300 44332211"))) << "the list is cut";
}

TEST(Module7Messages, RequestsCarryFourDoublesAndRepliesThreeThenTheResult) {
    CountedPtr<Module7Request10000> request = NewMessage<Module7Request10000>(1.0, -2.0, 0.5, 1e300);
    const Bytes bytes = CodecWritten(kModule7, *request);
    EXPECT_EQ(bytes, Hex("000000000000f03f 00000000000000c0 000000000000e03f 9c7500883ce4377e"));
    // Both requests have the same payload layout, so only the message id tells them apart on a
    // link.
    EXPECT_EQ(CodecWritten(kModule7, *NewMessage<Module7Request10001>(1.0, -2.0, 0.5, 1e300)), bytes);
    // Three doubles make 24 bytes, the request's 32 without its last 8.
    EXPECT_EQ(CodecWritten(kModule7, *NewMessage<Module7Values1>(1.0, -2.0, 0.5)),
              Bytes(bytes.begin(), bytes.end() - 8));

    // The 32-bit result follows the three doubles, so a reply is 28 bytes long.
    CountedPtr<Module7Reply2> reply =
        ReadAs<Module7Reply2>(Hex("000000000000f03f 00000000000000c0 000000000000e03f 07000000"));
    ASSERT_TRUE(reply);
    EXPECT_EQ(std::tie(reply->A, reply->B, reply->C, reply->Status), std::make_tuple(1.0, -2.0, 0.5, 7u));
}

// Without a unit nothing leaves; requests answer 10000 with their fallbacks.
TEST_F(DirectoryTest, WithoutAUnitTheAlarmSoundAndModule7CallsReturnQuietly) {
    ALClient al;
    al.CancelAlarm(3u);
    al.RaiseAlarm(1u, 2, CountedNew<AudioList>(), 3u, CellString{}, 4);
    // A null list is accepted as well as an empty one.
    al.RaiseAlarm(1u, 2, nullptr, 3u, CellString{}, 4);
    Module3Client sound;
    sound.SendAudioValue(9u);
    // Starts at a value other than the fallback, so the check below proves that the call wrote
    // 0xFFFFFFFF itself.
    uint32_t result = 5;
    sound.SubmitAudioList(ListOf({NewAudioItem(1)}), 1u, result);
    EXPECT_EQ(result, 0xFFFFFFFFu);
    EXPECT_TRUE(Sent().empty());

    Module7Client module7;
    // Three different start values, so that a failed request that cleared or swapped its outputs
    // would be noticed.
    double a = 1.5;
    double b = 2.5;
    double c = 3.5;
    EXPECT_EQ(module7.Request10000(1, 2, 3, 4, a, b, c), kResultNoSuchMailbox);
    EXPECT_EQ(module7.Request10001(1, 2, 3, 4, a, b, c), kResultNoSuchMailbox);
    EXPECT_EQ(std::make_tuple(a, b, c), std::make_tuple(1.5, 2.5, 3.5)) << "left as they were";
}

TEST_F(DirectoryTest, AnAlarmSharesTheCallersListAndCancelCarriesItsType) {
    Mailbox box;
    // The mailbox is registered as the alarm module of this host, so the client's messages arrive
    // here and can be inspected.
    ASSERT_EQ(TheComponentDirectory().DirectoryRegister(kALModule, 128, MailboxAddress(box), {1, 0, 0}), 0);
    CountedPtr<AudioList> sounds = ListOf({NewAudioItem(1)});
    ALClient al{MessageAddress{}};
    al.RaiseAlarm(6u, 1, sounds, 2u, CellStringFromText("Anchor", -1), 3);
    al.CancelAlarm(6u);
    const std::vector<CountedPtr<Message>> got = Drain(box);
    ASSERT_EQ(got.size(), 2u);
    auto* raise = dynamic_cast<ALRaiseAlarm*>(got[0].Get());
    auto* cancel = dynamic_cast<ALCancelAlarm*>(got[1].Get());
    ASSERT_TRUE(raise != nullptr && cancel != nullptr);
    // On this host the message holds the caller's own list object. A caller that changes the list
    // after raising the alarm also changes what the receiver sees.
    EXPECT_EQ(raise->Sounds.Get(), sounds.Get()) << "shared, not copied";
    EXPECT_EQ(std::tie(raise->AlarmType, raise->ValueA, raise->Audio, raise->ValueB),
              std::make_tuple(6u, uint16_t{1}, 2u, uint16_t{3}));
    EXPECT_EQ(cancel->AlarmType, 6u);
}

TEST_F(StandInModuleTest, SubmitAudioListTakesTheModulesResult) {
    Serve(kSoundModule);
    CountedPtr<AudioList> sounds = ListOf({NewAudioItem(3, {1, 2, 3, 4, 5})});
    // Kept only to compare addresses after the call; the list itself is held by the local
    // reference above.
    const AudioList* seen = nullptr;
    // The answer must be set up before the client call, because the call waits for its reply. The
    // handler runs on the server thread.
    ServeNext([&](CountedPtr<Message>& message) {
        auto* request = dynamic_cast<SubmitAudioListRequest*>(message.Get());
        ASSERT_NE(request, nullptr);
        seen = request->Sounds.Get();
        EXPECT_EQ(request->Audio, 77u);
        // 0xFFFFFFFE differs from the fallback 0xFFFFFFFF, so a result taken from the reply can be
        // told from a failed call.
        PostNew<SubmitAudioListReply>(request->reply, 0xFFFFFFFEu);
    });
    uint32_t result = 0;
    Module3Client(MessageAddress{}).SubmitAudioList(sounds, 77u, result);
    // The join comes before the checks because the handler writes the captured pointer on the
    // other thread.
    server_thread.Join();
    EXPECT_EQ(result, 0xFFFFFFFEu);
    EXPECT_EQ(seen, sounds.Get()) << "shared, not copied";

    // The result still holds 0xFFFFFFFE from the first call. A reply of the wrong type must
    // replace it with the fallback, neither keeping the old result nor taking the 1 that this
    // reply carries.
    ServeNext([](CountedPtr<Message>& message) {
        auto* request = dynamic_cast<SubmitAudioListRequest*>(message.Get());
        ASSERT_NE(request, nullptr);
        PostNew<AudioValueMessage>(request->reply, 1u);
    });
    Module3Client(MessageAddress{}).SubmitAudioList(sounds, 77u, result);
    server_thread.Join();
    EXPECT_EQ(result, 0xFFFFFFFFu) << "a reply of another id";
}

TEST_F(StandInModuleTest, Module7RequestsTakeTheirValuesOnlyFromASuccessfulReply) {
    Serve(kModule7);
    struct Case {
        const char* name;
        bool second_request;
        std::function<void(CountedPtr<Message>&)> answer;
        int32_t status;
        std::tuple<double, double, double> values;
    };
    // Makes a handler that answers the first request with a given result. The status is captured
    // by value because the handler runs after this outer call has returned.
    const auto reply2 = [](uint32_t status) {
        return [status](CountedPtr<Message>& message) {
            auto* request = dynamic_cast<Module7Request10000*>(message.Get());
            ASSERT_NE(request, nullptr);
            EXPECT_EQ(std::tie(request->P1, request->P2, request->P3, request->P4),
                      std::make_tuple(1.0, 2.0, 3.0, 4.0));
            // The values are filled in even when the status is not 0. In the case with status 4
            // the reply therefore does carry -1, -2 and -3, and the caller's unchanged 9.0 shows
            // that the client checks the status before it copies.
            AnswerRequest(*request, [status](Module7Reply2& reply) {
                reply.A = -1.0;
                reply.B = -2.0;
                reply.C = -3.0;
                return status;
            });
        };
    };
    const Case cases[] = {
        {"a reply", false, reply2(0), 0, {-1.0, -2.0, -3.0}},
        {"a reply with a result", false, reply2(4), 4, {9.0, 9.0, 9.0}},
        {"the second request's reply to the first",
         false,
         [](CountedPtr<Message>& message) {
             auto* request = dynamic_cast<Module7Request10000*>(message.Get());
             ASSERT_NE(request, nullptr);
             // This reply has the same three doubles, but it belongs to the other request, so the
             // client must reject it by its type and leave the outputs alone.
             PostNewReply<Module7Reply3>(request->reply, 0, 1.0, 1.0, 1.0);
         },
         kResultUnexpectedReply,
         {9.0, 9.0, 9.0}},
        {"the second request",
         true,
         [](CountedPtr<Message>& message) {
             auto* request = dynamic_cast<Module7Request10001*>(message.Get());
             ASSERT_NE(request, nullptr);
             AnswerRequest(*request, [](Module7Reply3& reply) {
                 // Only C is set. The expected 0.0 for A and B shows that a successful reply
                 // overwrites all three outputs, including those the handler left at their
                 // defaults.
                 reply.C = 0.25;
                 return 0;
             });
         },
         0,
         {0.0, 0.0, 0.25}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // 9.0 appears in no reply, so it marks an output that was not written.
        double a = 9.0;
        double b = 9.0;
        double cc = 9.0;
        ServeNext(c.answer);
        Module7Client module7{MessageAddress{}};
        const int32_t status =
            c.second_request ? module7.Request10001(1, 2, 3, 4, a, b, cc) : module7.Request10000(1, 2, 3, 4, a, b, cc);
        // Each pass waits for its handler to finish before the next one is set up.
        server_thread.Join();
        EXPECT_EQ(status, c.status);
        EXPECT_EQ(std::make_tuple(a, b, cc), c.values);
    }
}

class SoundSettingsTest : public SettingsStoreTest {};

TEST_F(SoundSettingsTest, AGetOnAnEmptyStoreAnswersTheDefaultsAndStoresThem) {
    // Starts with values other than the defaults, so the call has to overwrite each field to pass.
    SoundOptions options{0, 0, 5, 9};
    Module3Client().GetSoundOptions(options);
    EXPECT_EQ(options, SoundOptions{});
    // The defaults as stored: both flags 1, 1024 as 00 04, and 0.
    EXPECT_EQ(Stored(3), Hex("01 01 0004 0000"));
    EXPECT_TRUE(Sent().empty());
}

TEST_F(SoundSettingsTest, AShortItemKeepsWhatItHoldsAndIsCompleted) {
    // Three of the six bytes: a first flag of 7, a second flag of 0 and half of the 16-bit volume.
    // The flag reads as 1, the half volume is discarded in favour of 1024, and the missing last
    // field is 0.
    Store(3, {0x07, 0x00, 0x10});
    SoundOptions options;
    Module3Client().GetSoundOptions(options);
    EXPECT_EQ(options, (SoundOptions{1, 0, 1024, 0})) << "a cut volume keeps its default";
    // The get also writes the item back at full length, with the flag 07 now stored as 01.
    EXPECT_EQ(Stored(3), Hex("01 00 0004 0000"));
}

// The general manager and the event generator of this host hear of new sound
// settings first, the sound module last; the item is stored without any of
// them.
TEST_F(SoundSettingsTest, ASetTellsTheGeneralManagerTheEventGeneratorAndThenTheSoundModule) {
    const SoundOptions options{0, 1, 300, -2};
    Module3Client().SetSoundOptions(options);
    EXPECT_EQ(Stored(3), Hex("00 01 2c01 feff"));
    SoundOptions back;
    Module3Client().GetSoundOptions(back);
    EXPECT_EQ(back, options);

    // One mailbox stands in for the three modules, so the order of its queue is the order in which
    // they were told.
    Mailbox box;
    for (uint32_t module : {kGMModule, kEGModule, kSoundModule}) {
        ASSERT_EQ(TheComponentDirectory().DirectoryRegister(module, 128, MailboxAddress(box), {1, 0, 0}), 0);
    }
    Module3Client(MessageAddress{}).SetSoundOptions(options);
    const std::vector<CountedPtr<Message>> got = Drain(box);
    std::vector<std::pair<uint32_t, uint16_t>> order;
    for (const CountedPtr<Message>& m : got) {
        order.emplace_back(m->module, m->id);
    }
    // The notice has a different id in each module: 11, 10 and 1.
    const std::vector<std::pair<uint32_t, uint16_t>> expected = {{kGMModule, 11}, {kEGModule, 10}, {kSoundModule, 1}};
    ASSERT_EQ(order, expected);
    // The payload is the same for the three modules and equals the stored item. Each message is
    // written with the codec of the module it was sent to.
    for (const CountedPtr<Message>& m : got) {
        EXPECT_EQ(CodecWritten(static_cast<int32_t>(m->module), *m), Hex("00 01 2c01 feff")) << m->module;
    }
}

}  // namespace
}  // namespace qp::testing
