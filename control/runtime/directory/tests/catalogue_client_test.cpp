// A small module declared as HACKING.md shows (module 3's counts: three
// one-way ids and one request): its classes' bytes, its codec row, a server
// that answers through its handler tables, and its client's message and direct
// paths with their failure values.
#include "control/runtime/directory/catalogue_client.h"

#include <gtest/gtest.h>

#include "control/runtime/directory/component_directory.h"
#include "control/runtime/directory/tests/codec_round_trip.h"
#include "control/runtime/directory/tests/directory_test_support.h"
#include "control/runtime/memory/counted_heap.h"
#include "control/runtime/messaging/kernel_result.h"
#include "control/runtime/messaging/mailbox.h"
#include "control/runtime/messaging/message_catalogue.h"

namespace qp {

// Builds a small module from two field tables and tests it from bytes to client calls. The tables
// expand once into message classes and again into the codec row's lists, so both follow the same
// rows. The client reaches the server object either directly through a shared pointer or by a
// message that a handler answers on a thread. The fixture sets that pointer and registers the
// mailbox, and a message test must start the serving thread before it asks.
inline constexpr uint32_t kXXModule = kSoundModule;

// Replies take their ids from the one-way range, so GetName's reply is 1, between the messages 0
// and 2. The row order is also the order of the codec list below.
#define QP_XX_ONE_WAY(ONE_WAY, REPLY)                                     \
    ONE_WAY(0, NameChanged, ((WireU16, RequestID), (WireText, Name)))     \
    REPLY(1, GetName, ((KeptOnFailure<WireText>, Name), (WireI16, Slot))) \
    ONE_WAY(2, SetLevel, ((WireEnum16, Level)))
// The name has to match a REPLY row, because the reply class is found by it.
#define QP_XX_REQUESTS(REQUEST) REQUEST(10000, GetName, ((WireI16, Index)))

// The row's name is pasted between XX and a suffix: SetLevel becomes XXSetLevelMessage.
#define QP_XX_CLASS_ONE_WAY(id, name, fields) QP_CATALOGUE_MESSAGE(XX##name##Message, kXXModule, id, fields)
#define QP_XX_CLASS_REPLY(id, name, fields) QP_CATALOGUE_STATUS_REPLY(XX##name##Reply, kXXModule, id, fields)
// The same name is pasted twice, which ties XXGetNameRequest to XXGetNameReply.
#define QP_XX_CLASS_REQUEST(id, name, fields) \
    QP_CATALOGUE_REQUEST(XX##name##Request, kXXModule, id, XX##name##Reply, fields)

QP_DECLARE_CODEC_ROW(kXXModule);
QP_XX_ONE_WAY(QP_XX_CLASS_ONE_WAY, QP_XX_CLASS_REPLY)
QP_XX_REQUESTS(QP_XX_CLASS_REQUEST)

#define QP_XX_LIST_ONE_WAY(id, name, ...) , XX##name##Message
#define QP_XX_LIST_REPLY(id, name, ...) , XX##name##Reply
#define QP_XX_LIST_REQUEST(id, name, ...) , XX##name##Request
QP_CODEC_ROW(kXXModule, OneWayCodecs<QP_DROP_FIRST(QP_XX_ONE_WAY(QP_XX_LIST_ONE_WAY, QP_XX_LIST_REPLY))>,
             RequestCodecs<QP_DROP_FIRST(QP_XX_REQUESTS(QP_XX_LIST_REQUEST))>);

namespace testing {
namespace {

// The module's server object: names by index, status 2 for an index it lacks;
// index 5 writes its results and then fails with 3.
struct XXServer {
    uint32_t GetName(int16_t index, CellString& name, int16_t& slot) {
        // Results are written before the failure, so a test can see whether they leak through to
        // the caller.
        if (index == 5) {
            name = CellStringFromText("half", -1);
            slot = 99;
            return 3;
        }
        // Only 0 and 1 have names. Here the outputs are left untouched, so what the caller sees
        // after status 2 is not this function's doing.
        if (index < 0 || index > 1) {
            return 2;
        }
        name = CellStringFromText(index == 0 ? "zero" : "one", -1);
        // The offset makes the result differ from the index and from the 5 the tests start with:
        // index 1 gives 11.
        slot = static_cast<int16_t>(index + 10);
        return 0;
    }
    void SetLevel(int32_t new_level) { level = new_level; }
    int32_t level = 0;
};

// While this is null the client's local calls fall back to the message path, which the last test
// relies on.
XXServer* the_server = nullptr;

void XXHandleGetName(CountedPtr<Message>& message) {
    if (auto* request = dynamic_cast<XXGetNameRequest*>(message.Get())) {
        AnswerRequest(*request, [&](XXGetNameReply& reply) {
            // The request's fields come first and the reply's after them, which gives GetName its
            // parameters in order: Index, then Name and Slot to write into.
            return ApplyFields([](auto&... fields) { return InvokeServer(*the_server, &XXServer::GetName, fields...); },
                               *request, reply);
        });
    }
}

// One entry for each one-way id, 0 to 2. ServeNext takes such a message and does nothing with it.
constexpr MessageHandler kXXOneWayHandlers[] = {nullptr, nullptr, nullptr};
constexpr MessageHandler kXXRequestHandlers[] = {&XXHandleGetName};

class XXClient : public CatalogueClient {
public:
    explicit XXClient(const MessageAddress& host = {}) : CatalogueClient(kXXModule, host) {}

    // std::tie passes the caller's variables by reference in the order of the reply's fields, so
    // Name and Slot must not be swapped.
    [[nodiscard]] int32_t GetName(int16_t Index, CellString& Name, int16_t& Slot) {
        return Ask<XXGetNameRequest, ClientPath::kLocal>(the_server, &XXServer::GetName, std::tie(Name, Slot), Index);
    }
    // Takes the message path even where the server object is at hand, so one fixture can test both
    // paths.
    [[nodiscard]] int32_t GetNameByMessage(int16_t Index, CellString& Name, int16_t& Slot) {
        return AskByMessage<XXGetNameRequest>(std::tie(Name, Slot), Index);
    }
    void SetLevel(int32_t Level) {
        Tell<XXSetLevelMessage, ClientPath::kLocal>(the_server, &XXServer::SetLevel, Level);
    }
};

TEST(XXCatalogue, ClassesTravelAsTheirFieldsInTableOrder) {
    // 0x0102 goes out low byte first as 02 01. The text is a four-byte length, 2, and then its
    // characters.
    CountedPtr<XXNameChangedMessage> changed =
        NewMessage<XXNameChangedMessage>(static_cast<uint16_t>(0x0102), CellStringFromText("ab", -1));
    EXPECT_EQ(CodecWritten(kXXModule, *changed), (Bytes{0x02, 0x01, 2, 0, 0, 0, 'a', 'b'}));

    // The empty text is four zero bytes, -2 is FE FF, and the status 3 takes the last four bytes.
    CountedPtr<XXGetNameReply> reply = NewMessage<XXGetNameReply>(CellString(), static_cast<int16_t>(-2));
    reply->Status = 3;
    EXPECT_EQ(CodecWritten(kXXModule, *reply), (Bytes{0, 0, 0, 0, 0xFE, 0xFF, 3, 0, 0, 0}))
        << "the results, then the status";

    CountedPtr<XXSetLevelMessage> level = NewMessage<XXSetLevelMessage>(-1);
    EXPECT_EQ(CodecWritten(kXXModule, *level), (Bytes{0xFF, 0xFF}));
}

TEST(XXCatalogue, EveryClassReadsBackWhatItWrote) {
    // Compared again at the end, so a message or text left behind by a round trip fails the test.
    const int32_t heap = HeapUsage();
    auto fill = [](auto& field, int seed) {
        using T = std::remove_reference_t<decltype(field)>;
        // A text cannot be cast from a number, so it alternates with the seed. Other fields take
        // the negated seed: 3 becomes -3, or 65533 in an unsigned 16-bit field.
        if constexpr (std::is_same_v<T, CellString>) {
            field = CellStringFromText(seed % 2 == 0 ? "even" : "odd", -1);
        } else {
            field = static_cast<T>(-seed);
        }
    };
    auto same = [](const auto& a, const auto& b) {
        if constexpr (std::is_same_v<std::remove_cvref_t<decltype(a)>, CellString>) {
            return CellStringEqual(a, b);
        } else {
            return a == b;
        }
    };
    ExpectCodecRoundTrip<XXNameChangedMessage>(kXXModule, fill, same);
    ExpectCodecRoundTrip<XXGetNameReply>(kXXModule, fill, same);
    ExpectCodecRoundTrip<XXSetLevelMessage>(kXXModule, fill, same);
    ExpectCodecRoundTrip<XXGetNameRequest>(kXXModule, fill, same);
    EXPECT_EQ(HeapUsage(), heap);
}

// The server's mailbox in the directory, served on a thread of its own.
class XXClientTest : public DirectoryTest {
protected:
    XXClientTest() {
        the_server = &server;
        // EXPECT is used because a fatal ASSERT returns from its function, which a constructor
        // does not allow.
        EXPECT_EQ(TheComponentDirectory().DirectoryRegister(kXXModule, 128, MailboxAddress(mailbox), {1, 0, 0}), 0);
    }
    // The server is a member of the fixture, so a pointer left set would dangle in the next test.
    ~XXClientTest() override { the_server = nullptr; }

    void ServeNext() {
        // The thread takes one message and ends, so each call by message needs its own ServeNext
        // before it and a Join after it.
        ASSERT_TRUE(server_thread.Start("xx", [this] {
            ASSERT_EQ(MailboxWait(mailbox, 2000, {}), 0);
            CountedPtr<Message> message;
            ASSERT_EQ(MailboxTake(mailbox, message), 0);
            if (const MessageHandler handler = CatalogueEntryOf(message->id, kXXOneWayHandlers, kXXRequestHandlers)) {
                handler(message);
            }
        }));
    }

    XXServer server;
    Mailbox mailbox;
    platform::Thread server_thread;
};

TEST_F(XXClientTest, AMessageTakesTheRepliesResultsOrKeepsWhatTheRowKeeps) {
    XXClient client;
    CellString name = CellStringFromText("before", -1);
    int16_t slot = 5;

    ServeNext();
    EXPECT_EQ(client.GetNameByMessage(1, name, slot), 0);
    server_thread.Join();
    EXPECT_TRUE(CellStringEqual(name, CellStringFromText("one", -1)));
    EXPECT_EQ(slot, 11);

    ServeNext();
    // Index 7 has no name, so the server answers 2. The name is still "one" from the call before,
    // while the slot falls from 11 to 0.
    EXPECT_EQ(client.GetNameByMessage(7, name, slot), 2) << "the reply's status";
    server_thread.Join();
    EXPECT_TRUE(CellStringEqual(name, CellStringFromText("one", -1))) << "kept on failure";
    EXPECT_EQ(slot, 0) << "emptied on failure";
}

TEST_F(XXClientTest, OnThisHostTheServerIsCalledDirectly) {
    XXClient client;
    ASSERT_TRUE(client.IsLocal());
    CellString name;
    int16_t slot = 5;
    EXPECT_EQ(client.GetName(0, name, slot), 0);
    EXPECT_TRUE(CellStringEqual(name, CellStringFromText("zero", -1)));
    EXPECT_EQ(slot, 10);
    // The direct path empties the slot on failure as well: it falls from 10 to 0.
    EXPECT_EQ(client.GetName(-1, name, slot), 2);
    EXPECT_EQ(slot, 0);
    client.SetLevel(-4);
    EXPECT_EQ(server.level, -4);
    EXPECT_TRUE(Drain(mailbox).empty()) << "nothing travelled";
}

TEST_F(XXClientTest, AServerThatWritesItsResultsAndFailsLeavesTheKeptOnesAsTheCallerHadThemOnEitherPath) {
    XXClient client;
    // Index 5 makes the server write "half" and 99 and then return 3. Neither value may reach the
    // caller on either path.
    for (const bool by_message : {false, true}) {
        CellString name = CellStringFromText("mine", -1);
        int16_t slot = 5;
        if (by_message) {
            ServeNext();
            EXPECT_EQ(client.GetNameByMessage(5, name, slot), 3);
            server_thread.Join();
        } else {
            EXPECT_EQ(client.GetName(5, name, slot), 3);
        }
        EXPECT_TRUE(CellStringEqual(name, CellStringFromText("mine", -1))) << "kept on failure; by message " << by_message;
        EXPECT_EQ(slot, 0) << "emptied on failure; by message " << by_message;
    }
}

// The plain DirectoryTest fixture sets no server pointer and registers no XX mailbox, so the
// request has nowhere to go.
TEST_F(DirectoryTest, AnXXRequestWithoutServerFindsNoMailboxAndFillsTheFailureValues) {
    XXClient client;
    CellString name = CellStringFromText("kept", -1);
    int16_t slot = 5;
    EXPECT_EQ(client.GetName(0, name, slot), kResultNoSuchMailbox) << "no server object: the message path";
    EXPECT_TRUE(CellStringEqual(name, CellStringFromText("kept", -1)));
    EXPECT_EQ(slot, 0);
}

}  // namespace
}  // namespace testing
}  // namespace qp
