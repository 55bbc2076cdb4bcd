// Whatever a card sends back: the card volume over SPI detects it, reads its
// CSD and CID, mounts what its sectors hold, and reads and writes a sector,
// without crashing, without reading past its buffers and without endless
// loops.
//
// Input: the bytes on the card's data-out line, in the order the host reads
// them; each command frame first takes one byte whose low bit refuses the
// frame, each busy wait one byte (0: still busy), each data block one byte as
// its data response. Past the end the line stays high.
#include <cstdint>
#include <cstdlib>

#include "control/runtime/memory/counted_ptr.h"
#include "control/storage/card/spi_card.h"
#include "control/storage/file_manager.h"
#include "control/storage/fl_status.h"

namespace {

class FuzzSpiCard : public qp::SpiCard {
public:
    FuzzSpiCard(const uint8_t* data, size_t size) : SpiCard(0, 0), data_(data), size_(size) {
        device_type = qp::kFlashDeviceCardReader;
    }
    uint32_t SendCommand(const uint8_t*, uint16_t count) override {
        Check(count);
        return (Next() & 1) != 0 ? qp::kSpiCommandRefused : 0;
    }
    void Clocks(uint16_t, uint8_t) override {}
    uint32_t ReadBytes(uint8_t* buffer, uint16_t count, uint32_t wait) override {
        Check(count);
        uint8_t first = 0xFF;
        for (uint32_t i = 0; i < wait && first == 0xFF && at_ < size_; ++i) {
            first = Next();
        }
        buffer[0] = first;
        for (uint16_t i = 1; i < count; ++i) {
            buffer[i] = Next();
        }
        return first == 0xFF ? qp::kSpiNoDataBlock : 0;
    }
    uint32_t WriteDataBlock(const uint8_t* data, uint16_t count) override {
        Check(count);
        volatile uint8_t last = data[count - 1];
        (void)last;
        return (Next() & 0x0F) == 0x05 ? 0 : qp::kSpiDataRefused;
    }
    uint32_t WaitBusy(uint32_t, uint32_t) override { return Next() == 0 ? qp::kSpiBusy : 0; }
    void SetPower(uint8_t) override {}

private:
    uint8_t Next() { return at_ < size_ ? data_[at_++] : 0xFF; }
    void Check(uint16_t count) {
        if (count == 0 || ++calls_ > 10'000'000) {
            std::abort();
        }
    }
    const uint8_t* data_;
    size_t size_;
    size_t at_ = 0;
    uint64_t calls_ = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool loaded = (qp::FLManagerLoad(), true);
    (void)loaded;
    {
        qp::CountedPtr<FuzzSpiCard> card = qp::CountedNew<FuzzSpiCard>(data, size);
        qp::TheFLManager()->devices[0] = card;
        card->StartDetect();
        if (card->PollPresent()) {
            card->Mount();
        }
        (void)card->GetSerialNumber();
        qp::FLExtendedDeviceStatus status;
        card->GetExtendedInfo(status);
        qp::ByteBlock code;
        (void)card->GetDeviceCode(code);
        if (card->ready) {
            (void)card->ReadSector(0);
            const qp::CountedPtr<uint8_t> zeros = qp::CountedArrayNew<uint8_t>(card->block_size);
            (void)card->WriteSector(0, zeros.Get());
        }
        qp::TheFLManager()->devices[0] = nullptr;
    }
    return 0;
}
