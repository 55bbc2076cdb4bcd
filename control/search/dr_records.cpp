// The wire forms of the data search module's records and lists.
#include "control/search/dr_records.h"

#include <algorithm>

namespace qp {
namespace {

// Counts the bytes written to it and keeps none.
class ByteCounter final : public BinaryStream {
public:
    ByteCounter() { StreamAttach(buffer_, sizeof buffer_); }
    [[nodiscard]] bool Refill() override { return false; }
    // Moves the buffered bytes into the total and reuses the buffer from its start, so an element
    // longer than 64 bytes is still counted in full.
    void Grow() override {
        counted_ += static_cast<uint32_t>(write_position_);
        write_position_ = 0;
    }
    [[nodiscard]] int64_t ReadableBytes() const override { return 0; }
    // Bytes written since the last Grow are only in write_position_: 64 counted and 10 pending
    // give 74.
    [[nodiscard]] uint32_t Total() const { return counted_ + static_cast<uint32_t>(write_position_); }

private:
    uint8_t buffer_[64];
    uint32_t counted_ = 0;
};

}  // namespace

void WireCode8::Read(BinaryStream& s, uint32_t& v) {
    uint8_t code = static_cast<uint8_t>(v);
    StreamReadU8(s, code);
    // On failure v keeps all 32 bits; storing the code regardless could cut 0x1234 to 0x34.
    if (!s.Failed()) {
        v = code;
    }
}

// Measured once per kind, on first use, by writing a default element. DRIndexEntryField gives 20:
// two empty texts of 4, two code bytes, 2 + 4 for the position and 4 for Libraries.
template <typename Kind>
uint32_t DRLeastWireBytes() {
    static const uint32_t least = [] {
        ByteCounter counter;
        const typename Kind::type empty{};
        Kind::Write(counter, empty);
        // The floor of 1 keeps a kind that writes nothing from making every count acceptable.
        return std::max<uint32_t>(counter.Total(), 1);
    }();
    return least;
}

template <typename ElementKind, bool Wide>
void DRListKind<ElementKind, Wide>::Write(BinaryStream& s, const std::vector<Element>& v) {
    DRWriteList(s, v, Wide, [](BinaryStream& out, const Element& element) { ElementKind::Write(out, element); });
}

template <typename ElementKind, bool Wide>
void DRListKind<ElementKind, Wide>::Read(BinaryStream& s, std::vector<Element>& v) {
    DRReadList(s, v, Wide, DRLeastWireBytes<ElementKind>(),
               [](BinaryStream& in, Element& element) { ElementKind::Read(in, element); });
}

// The list bodies are defined only in this file, so a kind used as a list elsewhere needs its line
// here with the same Wide, or linking fails.
template struct DRListKind<DRNamedListHitField>;
template struct DRListKind<DRMapFeatureHitField>;
template struct DRListKind<DRIndexEntryField>;
template struct DRListKind<DRCompoundIndexEntryField>;
template struct DRListKind<DRTextSearchHitField>;
template struct DRListKind<DRNameSearchHitField>;
template struct DRListKind<DRNumberSearchHitField>;
template struct DRListKind<DRFeatureEntryField, true>;
template struct DRListKind<WireText, true>;
// A service's least is 17 bytes, of which its own empty text list adds just a 4-byte count.
template struct DRListKind<DRFeatureServiceField, true>;

}  // namespace qp
