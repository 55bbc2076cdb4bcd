// Any bytes as the messages that arrive from links, among the router's other
// events: the router reads each message's header and hands the rest to the
// codec of its module and id. Nothing may crash, a request it cannot deliver
// is answered, a queue never holds more than its limit, every message it
// queues is whole and came from a peer (a kernel result only from the host
// its mailbox waits for), and nothing is left once the mailboxes are gone.
//
// The first byte sets the size of the fragments that the stream hands out.
// Then each operation is an op byte and its arguments; op % 8:
//   0-2  a message: to = (op >> 3) % 8 names the live address of mailbox 0-2,
//        the address mailbox 0-2 had before its last renewal (3-5), or (6, 7)
//        the header comes with the bytes; then a source byte (SourceOf), for
//        a named address the u16 module and u16 id, then a u16 length and the
//        bytes the link hands over
//   3    the last message again, twice the next byte times (a queue holds 500)
//   4    mailbox (op >> 3) % 3 takes a message
//   5    mailbox (op >> 3) % 3 waits for a reply from the host of the next
//        byte (SourceOf), for the next byte % 4 ticks (0: no limit), as a
//        mailbox wait does before it blocks
//   6    a time-out tick ((op >> 3) odd) or the loss of the host of the next
//        byte
//   7    mailbox (op >> 3) % 3 is renewed
#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <vector>

#include "control/runtime/memory/counted_heap.h"
#include "control/runtime/messaging/codec_table.h"
#include "control/runtime/messaging/kernel_result.h"
#include "control/runtime/messaging/mailbox.h"
#include "control/runtime/messaging/message_router.h"
#include "control/runtime/streams/memory_stream.h"
#include "control/runtime/streams/tests/chunked_stream.h"
#include "control/runtime/sync/kernel_lock.h"
#include "control/runtime/text/cell_string.h"
#include "fuzz/kept_heap_region.h"
#include "fuzz/runtime/peer_message_input.h"

namespace {

using peerfuzz::Check;

// Module 7 carries a text and a number, its request a number.
struct TextNote : qp::Message {
    TextNote() : Message(7, 0) {}
    qp::CellString text;
    uint32_t value = 0;
};
struct NumberRequest : qp::RequestMessage {
    NumberRequest() : RequestMessage(7, 10000) {}
    uint32_t value = 0;
};

void WriteNote(const qp::Message&, qp::BinaryStream&) {}
void ReadNote(qp::CountedPtr<qp::Message>& out, qp::BinaryStream& s) {
    qp::CountedPtr<TextNote> note = qp::CountedNew<TextNote>();
    qp::ReadCellString(s, note->text);
    qp::StreamReadU32(s, note->value);
    out = note;
}
void WriteRequest(const qp::Message&, qp::BinaryStream&) {}
void ReadRequest(qp::CountedPtr<qp::Message>& out, qp::BinaryStream& s) {
    qp::CountedPtr<NumberRequest> request = qp::CountedNew<NumberRequest>();
    qp::StreamReadU32(s, request->value);
    out = request;
}

constexpr qp::MessageCodec kNotes[2] = {{WriteNote, ReadNote}, {WriteNote, ReadNote}};
constexpr qp::MessageCodec kRequests[1] = {{WriteRequest, ReadRequest}};
constexpr qp::CodecTableRow kRow{2, kNotes, 1, kRequests};

// Takes the error replies; every one is a kernel result of 10 bytes.
class ReplyLink : public qp::RouterLink {
public:
    bool RouteContains(const qp::HostAddress&) override { return true; }
    qp::BinaryStream& BeginMessage(const qp::HostAddress&) override {
        stream_ = std::make_unique<qp::MemoryStream>();
        return *stream_;
    }
    void EndMessage() override {
        Check(stream_->WritePosition() == 10);
        stream_.reset();
    }

private:
    std::unique_ptr<qp::MemoryStream> stream_;
};

constexpr int kMailboxes = 3;

// The mailboxes of one input, and what the router may hand them.
struct Mailboxes {
    std::array<qp::Mailbox, kMailboxes> boxes;
    std::array<qp::TaskId, kMailboxes> before_renewal{};
    // The hosts each has waited for: a kernel result from a link may come
    // only from one of them.
    std::array<std::vector<qp::HostAddress>, kMailboxes> awaited;

    void Take(int k) {
        qp::Mailbox& mailbox = boxes[k];
        Check(mailbox.queue.Count() <= qp::kMailboxQueueLimit);
        qp::CountedPtr<qp::Message> m;
        if (qp::MailboxTake(mailbox, m) != 0) {
            return;
        }
        if (m->module == 0) {
            Check(dynamic_cast<qp::KernelResultMessage*>(m.Get()) != nullptr);
            Check(qp::HostAddressIsLocal(m->origin) ||
                  std::find(awaited[k].begin(), awaited[k].end(), m->origin) != awaited[k].end());
            return;
        }
        // Any other message came from a peer through the codec of its module
        // and id: module 7's of this input, or the row of a module that the
        // program links (the directory's, the network server's and the
        // resource manager's come with the router).
        Check(!qp::HostAddressIsLocal(m->origin) && m->origin != qp::OwnHostAddress());
        Check(qp::FindMessageCodec(static_cast<int32_t>(m->module), m->id) != nullptr);
        if (m->IsRequest()) {
            const auto* request = dynamic_cast<qp::RequestMessage*>(m.Get());
            Check(request != nullptr && request->reply.host == m->origin);
        }
        if (m->module == 7) {
            if (m->IsRequest()) {
                Check(dynamic_cast<NumberRequest*>(m.Get()) != nullptr);
            } else {
                Check(dynamic_cast<TextNote*>(m.Get()) != nullptr);
            }
            return;
        }
        peerfuzz::CheckRewrites(*m);
    }

    void Wait(int k, const qp::HostAddress& host, int32_t ticks) {
        qp::KernelLockGuard guard;
        qp::Mailbox& mailbox = boxes[k];
        if (qp::RouterIsTimed(mailbox.address.slot) || mailbox.queue.Count() > 0) {
            return;
        }
        mailbox.awaited = host;
        mailbox.timeout_count = ticks;
        qp::RouterAddTimed(mailbox.address.slot);
        awaited[k].push_back(host);
    }

    void Renew(int k) {
        before_renewal[k] = boxes[k].address;
        qp::MailboxRenew(boxes[k]);
    }
};

struct Reader {
    const uint8_t* data;
    size_t size;
    size_t at;

    uint8_t Byte() { return at < size ? data[at++] : 0; }
    uint16_t U16() {
        const uint8_t low = Byte();
        return static_cast<uint16_t>(low | Byte() << 8);
    }
    qp::HostAddress Source() { return peerfuzz::SourceOf(Byte(), data, size, at); }
};

struct Setup {
    Setup() {
        qp::CodecTableSetRow(7, &kRow);
        qp::RouterSetLink(&link);
    }
    ReplyLink link;
};

void Run(const uint8_t* data, size_t size) {
    const int32_t chunk = data[0] % 32 + 1;
    Mailboxes mailboxes;
    Reader in{data, size, 1};
    std::vector<uint8_t> last;
    qp::HostAddress last_source;
    const auto deliver = [&] {
        qp::ChunkedStream s(last, chunk);
        qp::InboundDeliver(s, last_source);
    };
    while (in.at < size) {
        const uint8_t op = in.Byte();
        const int k = (op >> 3) % kMailboxes;
        switch (op % 8) {
            case 0:
            case 1:
            case 2: {
                const int to = (op >> 3) % 8;
                last_source = in.Source();
                peerfuzz::Kind kind{};
                if (to < 6) {
                    kind.module = in.U16();
                    kind.id = in.U16();
                }
                const size_t length = std::min<size_t>(in.U16(), size - in.at);
                const uint8_t* bytes = data + in.at;
                in.at += length;
                if (to < 6) {
                    const qp::TaskId task = to < 3 ? mailboxes.boxes[to].address : mailboxes.before_renewal[to - 3];
                    last = peerfuzz::WithHeader(task, kind, bytes, length);
                } else {
                    last.assign(bytes, bytes + length);
                }
                deliver();
                break;
            }
            case 3:
                for (int n = in.Byte() * 2; n > 0 && !last.empty(); --n) {
                    deliver();
                }
                break;
            case 4:
                mailboxes.Take(k);
                break;
            case 5: {
                const qp::HostAddress host = in.Source();
                const int ticks = in.Byte() % 4;
                mailboxes.Wait(k, host, ticks == 0 ? -1 : ticks);
                break;
            }
            case 6:
                if ((op >> 3) % 2 != 0) {
                    qp::RouterTimeoutTick();
                } else {
                    qp::RouterHostLost(in.Source());
                }
                break;
            default:
                mailboxes.Renew(k);
                break;
        }
    }
    for (int m = 0; m < kMailboxes; ++m) {
        while (mailboxes.boxes[m].queue.Count() > 0) {
            mailboxes.Take(m);
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) {
        return 0;
    }
    static Setup* const setup = new Setup;
    (void)setup;
    qpfuzz::KeepHeapRegion();
    const int32_t usage_before = qp::HeapUsage();
    Run(data, size);
    Check(qp::HeapUsage() == usage_before);
    return 0;
}
