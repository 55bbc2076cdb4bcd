// The byte forms of the map searches' messages: the search and its hits, a
// selection window and the requests of the named lists, written field by
// field as the links carry them.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "control/runtime/messaging/message_fields.h"
#include "control/search/dr_catalogue.h"
#include "control/search/tests/map_search_fixture.h"

namespace qp::testing {
namespace {

// Gathers written bytes so that a test can compare a whole message with a hand-built byte list.
// The stream writes into the 32-byte buffer; Grow moves the filled part to the vector and rewinds
// the buffer. There is nothing to read back, so Refill reports failure and ReadableBytes gives 0.
class ByteSink final : public BinaryStream {
public:
    ByteSink() { StreamAttach(buffer_, sizeof buffer_); }
    bool Refill() override { return false; }
    void Grow() override {
        bytes.insert(bytes.end(), buffer_, buffer_ + write_position_);
        write_position_ = 0;
    }
    int64_t ReadableBytes() const override { return 0; }
    std::vector<uint8_t> bytes;

private:
    uint8_t buffer_[32];
};

template <typename Class>
std::vector<uint8_t> Bytes(const Class& m) {
    ByteSink out;
    FieldWriter writer(out);
    Class::Fields(writer, m);
    // Flushes the tail: without this last call the bytes written since the previous Grow would be
    // missing, and a message shorter than the buffer would come out empty.
    out.Grow();
    return out.bytes;
}

// Little-endian pieces of the expected bytes.
struct Expect {
    std::vector<uint8_t> b;
    Expect& U8(uint8_t v) {
        b.push_back(v);
        return *this;
    }
    // Low byte first: 0x0102 becomes 02 01. U32 builds on this, so 0x01020304 becomes 04 03 02 01.
    Expect& U16(uint16_t v) { return U8(v & 0xFF).U8(v >> 8); }
    Expect& U32(uint32_t v) { return U16(v & 0xFFFF).U16(v >> 16); }
    // Copies the bit pattern instead of converting the number: 1.5f is 0x3FC00000 and gives 00 00
    // C0 3F.
    Expect& F32(float v) {
        uint32_t u = 0;
        std::memcpy(&u, &v, 4);
        return U32(u);
    }
    Expect& F64(double v) {
        uint64_t u = 0;
        std::memcpy(&u, &v, 8);
        return U32(static_cast<uint32_t>(u)).U32(static_cast<uint32_t>(u >> 32));
    }
    // A 32-bit length, then the characters without a terminator: "Oak" takes seven bytes, an empty
    // text four zero bytes.
    Expect& Text(const char* s) {
        U32(static_cast<uint32_t>(std::strlen(s)));
        for (const char* c = s; *c != 0; ++c) {
            U8(static_cast<uint8_t>(*c));
        }
        return *this;
    }
    // Slot 65535, sequence 0, and the null address of no registry.
    Expect& EmptyHandle() { return U16(0xFFFF).U32(0).U16(0).U16(0).U16(0).U16(0xFFFF).U16(0); }
};

TEST(MapSearchWire, TheSearchAndItsHits) {
    DRMapFeatureSearchMessage search;
    search.RequestID = 0x0102;
    search.MajorCategory = Cells("Pl");
    search.MinorCategory = Cells("T");
    search.MatchMinor = 1;
    search.Name = Cells("Ab");
    search.MatchName = 0;
    search.Position = {0.5, -0.25};
    search.MaxHits = 12;
    search.Reply = kNullMessageAddress;
    Expect e;
    e.U16(0x0102).Text("Pl").Text("T").U8(1).Text("Ab").U8(0).F64(0.5).F64(-0.25).U16(12);
    std::vector<uint8_t> bytes = Bytes(search);
    // The fields up to MaxHits take 39 bytes here. The length check has to precede the resize,
    // which would pad a message that is too short with zeros.
    ASSERT_GE(bytes.size(), e.b.size());
    bytes.resize(e.b.size());
    EXPECT_EQ(bytes, e.b) << "the reply address follows";

    DRMapFeatureSearchResultMessage result;
    result.RequestID = 9;
    result.Hits.hits.resize(1);
    result.Hits.hits[0].Name = Cells("Oak");
    result.Hits.hits[0].Distance = 1.5f;
    result.Hits.hits[0].Bearing = 3.0f;
    // The U16(1) after the request number is the number of hits, which follows from the vector's
    // size: the test sets no count.
    EXPECT_EQ(Bytes(result), Expect().U16(9).U16(1).Text("Oak").EmptyHandle().F32(1.5f).F32(3.0f).b);
}

TEST(MapSearchWire, SelectionWindowsAndNamedListPositions) {
    DRSelectionListMessage window;
    window.ListStatus = 1;
    window.Selection.entries.resize(1);
    window.Selection.entries[0].Name = Cells("Elm");
    window.Selection.entries[0].First = {1, 2, 0x01020304};
    window.Selection.entries[0].Count = 5;
    window.Selection.entries[0].SamePlace = 1;
    window.NumEntries = 1;
    window.SelectedIndex = 0xFFFF;
    // These are 44 bytes, more than the sink's buffer holds, so Grow is also needed in the middle
    // of a message. The second U16(1) is the size of the entry vector; NumEntries travels
    // separately near the end. The entry's feature is left unset, hence the empty handle.
    EXPECT_EQ(Bytes(window), Expect()
                                 .U16(1)
                                 .U16(1)
                                 .Text("Elm")
                                 .U16(1)
                                 .U16(2)
                                 .U32(0x01020304)
                                 .EmptyHandle()
                                 .U32(5)
                                 .U8(1)
                                 .U16(1)
                                 .U16(0xFFFF)
                                 .b);

    DRNamedListOrdinalMessage ordinal;
    ordinal.Ordinal = 7;
    EXPECT_EQ(Bytes(ordinal), Expect().U32(7).U32(0).b);
    DRFirstNamedListEntryMessage first;
    first.Entry = {3, 4, 5};
    first.Status = 1;
    EXPECT_EQ(Bytes(first), Expect().U16(3).U16(4).U32(5).U32(1).b);
    DRExtendSelectionListRequest extend;
    extend.MajorCategory = Cells("P");
    extend.Amount = -2;
    // Amount is a signed 16-bit field, so -2 appears as 0xFFFE. Fields left unset still take their
    // place, such as the empty minor category.
    EXPECT_EQ(Bytes(extend), Expect().Text("P").Text("").U8(0).U16(0).U16(0xFFFE).b);
}

}  // namespace
}  // namespace qp::testing
