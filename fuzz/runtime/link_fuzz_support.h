// What the link fuzz targets share: a link layer whose managers take every
// packet and send nothing, this host's identity, a mailbox and module 7's
// codecs for messages to arrive in, and the reset of all link state between
// inputs, after which every counted block must be gone.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "control/runtime/directory/network_server.h"
#include "control/runtime/links/link_layer.h"
#include "control/runtime/links/link_table.h"
#include "control/runtime/links/reassembly.h"
#include "control/runtime/links/route_table.h"
#include "control/runtime/links/socket_link_manager.h"
#include "control/runtime/links/tests/link_probe.h"
#include "control/runtime/memory/counted_heap.h"
#include "control/runtime/messaging/codec_table.h"
#include "control/runtime/messaging/mailbox.h"
#include "control/runtime/messaging/message_address.h"
#include "control/runtime/messaging/message_router.h"
#include "fuzz/check.h"

namespace linkfuzz {

using qpfuzz::Check;

class NullManager final : public qp::LinkManager {
public:
    void SendToAll(const qp::CountedPtr<qp::PacketBlock>&) override {}
    bool SendOnLink(const qp::CountedPtr<qp::PacketBlock>&, const qp::LinkId&) override { return true; }
};

// Module 7's one-way messages carry one u32.
struct Note : qp::Message {
    Note() : Message(7, 0) {}
    uint32_t value = 0;
};
inline void WriteNote(const qp::Message& m, qp::BinaryStream& s) {
    qp::StreamWriteU32(s, static_cast<const Note&>(m).value);
}
inline void ReadNote(qp::CountedPtr<qp::Message>& out, qp::BinaryStream& s) {
    qp::CountedPtr<Note> note = qp::CountedNew<Note>();
    qp::StreamReadU32(s, note->value);
    out = note;
}
inline constexpr qp::MessageCodec kNotes[4] = {
    {WriteNote, ReadNote}, {WriteNote, ReadNote}, {WriteNote, ReadNote}, {WriteNote, ReadNote}};
inline constexpr qp::CodecTableRow kRow{4, kNotes, 0, nullptr};

inline constexpr qp::HostAddress kOwnHost{0x0102, 0x0A0B0C0D};

struct Setup {
    Setup() {
        qp::CodecTableSetRow(7, &kRow);
        qp::LinkProbe::SetManager(qp::kSerialManager, &serial);
        qp::LinkProbe::SetManager(qp::kSocketManager, &tcp);
        qp::InstallLinkLayer();
        qp::TheLinkTable().own = kOwnHost;
        qp::SetOwnHostAddress(kOwnHost);
        qp::LinkEnable();
        // Statics that hold counted blocks from their first use on.
        (void)qp::TheNWSubscribers();
    }
    NullManager serial;
    NullManager tcp;
    qp::Mailbox mailbox;  // slot 0, generation 0
};

inline Setup& TheSetup() {
    static Setup* const setup = new Setup;
    return *setup;
}

// A connection's bytes handed out in pieces of `piece` bytes at most, as the
// system hands them to a receive.
class PieceSource final : public qp::FrameByteSource {
public:
    PieceSource(const uint8_t* data, size_t size, size_t piece) : data_(data), size_(size), piece_(piece) {}
    int32_t ReceiveAll(uint8_t* out, int32_t n) override {
        int32_t got = 0;
        while (got < n && at_ < size_) {
            size_t take = piece_ < static_cast<size_t>(n - got) ? piece_ : static_cast<size_t>(n - got);
            take = take < size_ - at_ ? take : size_ - at_;
            std::memcpy(out + got, data_ + at_, take);
            at_ += take;
            got += static_cast<int32_t>(take);
        }
        return got;
    }

private:
    const uint8_t* data_;
    size_t size_;
    size_t piece_;
    size_t at_ = 0;
};

// Back to no hosts, no packets and no messages.
inline void ResetLinks() {
    qp::LinkTable& t = qp::TheLinkTable();
    qp::LinkDisconnectAll();
    // Every packet that was queued or in flight went with its host, and gave
    // its link's share back once.
    for (const int32_t queued : t.queued_per_link) {
        Check(queued == 0);
    }
    qp::TheReassembly().DropAll();
    t.flooded_per_link.fill(0);
    t.own = kOwnHost;
    qp::SetOwnHostAddress(kOwnHost);
    Check(qp::TheRouteTable().Copy().count == 0);
    qp::CountedPtr<qp::Message> m;
    while (qp::MailboxTake(TheSetup().mailbox, m) == 0) {
    }
    // Every message from a link that was queued gave back what its link had
    // queued as it left.
    Check(qp::RouterView().all_link_bytes == 0);
}

// Reads the input front to back; past its end every value is 0.
class Input {
public:
    Input(const uint8_t* data, size_t size) : data_(data), size_(size) {}
    [[nodiscard]] bool More() const { return at_ < size_; }
    uint8_t U8() { return at_ < size_ ? data_[at_++] : 0; }
    uint16_t U16() { return static_cast<uint16_t>(U8() | U8() << 8); }
    // Up to n bytes.
    const uint8_t* Take(size_t n, size_t& taken) {
        taken = n < size_ - at_ ? n : size_ - at_;
        const uint8_t* p = data_ + at_;
        at_ += taken;
        return p;
    }

private:
    const uint8_t* data_;
    size_t size_;
    size_t at_ = 0;
};

}  // namespace linkfuzz
