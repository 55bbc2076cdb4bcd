// Any bytes as one message that arrived from a link: the router reads its header
// and hands the rest to the codec of its module and id. Nothing may crash, a
// request it cannot deliver is answered, and every message it queues is whole.
// The first byte sets the size of the fragments that the stream hands out.
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <vector>

#include "control/runtime/text/cell_string.h"
#include "control/runtime/messaging/codec_table.h"
#include "control/runtime/memory/counted_heap.h"
#include "control/runtime/messaging/mailbox.h"
#include "control/runtime/streams/memory_stream.h"
#include "control/runtime/messaging/message_router.h"
#include "control/runtime/streams/tests/chunked_stream.h"

namespace {

void Check(bool ok) {
    if (!ok) {
        std::abort();
    }
}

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

struct Setup {
    Setup() {
        qp::CodecTableSetRow(7, &kRow);
        qp::RouterSetLink(&link);
    }
    ReplyLink link;
    qp::Mailbox first;  // slot 0, generation 0
    qp::Mailbox second;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) {
        return 0;
    }
    static Setup* const setup = new Setup;
    const int32_t usage_before = qp::HeapUsage();
    {
        qp::ChunkedStream s(std::vector<uint8_t>(data + 1, data + size), data[0] % 32 + 1);
        qp::InboundDeliver(s, qp::HostAddress{0x0304, 0x11223344});
    }
    for (qp::Mailbox* mailbox : {&setup->first, &setup->second}) {
        Check(mailbox->queue.Count() <= 1);
        qp::CountedPtr<qp::Message> m;
        if (qp::MailboxTake(*mailbox, m) == 0) {
            Check(m->module == 7 || m->module == 0);
            if (m->IsRequest()) {
                Check(dynamic_cast<NumberRequest*>(m.Get()) != nullptr);
            }
        }
    }
    Check(qp::HeapUsage() == usage_before);
    return 0;
}
