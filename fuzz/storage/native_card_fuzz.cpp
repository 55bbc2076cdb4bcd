// Any card image that is not FAT: the card volume mounts it in the native
// layout (directory copies, repair, chains through the block map) and then
// reads, creates, writes, renames and erases files, without crashing, without
// reading or writing past the card and without endless loops. An image that
// is FAT mounts as such, and a file whose write never ended (the mark in its
// directory entry) is erased at the mount.
//
// Input: the card's first bytes (block 0 holds directory copy 0, block 1 copy 1,
// and so on); the rest of the 1 MiB card reads as zeros.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "control/runtime/text/cell_string.h"
#include "control/runtime/memory/counted_ptr.h"
#include "control/storage/card/card_volume.h"
#include "control/storage/file_manager.h"

namespace {

constexpr uint32_t CardBytes = 128 * qp::kNativeBlockSize;
constexpr uint32_t SectorSize = 512;

class MemoryCardVolume : public qp::CardVolume {
public:
    explicit MemoryCardVolume(const uint8_t* data, size_t size) : CardVolume(0, 0), bytes_(CardBytes, 0) {
        device_type = qp::kFlashDeviceCardImageFile;
        std::memcpy(bytes_.data(), data, std::min<size_t>(size, CardBytes));
    }
    void GetCardSize(uint32_t& card_capacity) override {
        card_capacity = CardBytes;
        block_size = SectorSize;
        AllocateBlockBuffer(SectorSize);
    }
    bool PollPresent() override { return true; }
    uint32_t GetSerialNumber() override { return 1; }
    const uint8_t* ReadSector(uint32_t address) override {
        Check(address);
        std::memcpy(block_buffer.data.Get(), bytes_.data() + address, SectorSize);
        return block_buffer.data.Get();
    }
    bool WriteSector(uint32_t address, const uint8_t* data) override {
        Check(address);
        std::memcpy(bytes_.data() + address, data, SectorSize);
        return true;
    }

private:
    void Check(uint32_t address) {
        if (address % SectorSize != 0 || address > CardBytes - SectorSize || ++transfers_ > 1'000'000) {
            std::abort();
        }
    }
    std::vector<uint8_t> bytes_;
    uint64_t transfers_ = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool loaded = (qp::FLManagerLoad(), true);
    (void)loaded;
    qp::FLManager* manager = qp::TheFLManager();
    qp::CountedPtr<MemoryCardVolume> card = qp::CountedNew<MemoryCardVolume>(data, size);
    manager->devices[0] = card;
    card->Mount();
    for (int16_t i = 0; i < static_cast<int16_t>(card->file_slot_count); ++i) {
        if (card->FileExists(i)) {
            const uint32_t file_size = card->GetFileSize(i);
            (void)card->GetFileName(i);
            (void)card->ReadBlock(i, 0);
            (void)card->ReadBlock(i, file_size > 0 ? (file_size - 1) / SectorSize * SectorSize : 0);
        }
    }
    uint16_t index = qp::kNoFileSlot;
    const qp::CellString name = qp::CellStringFromText("fuzz.txt", -1);
    if (card->CreateFile(1, name, 0, 0, 0, 0, index) == 0) {
        const auto slot = static_cast<int16_t>(index);
        const uint8_t block[SectorSize] = {1};
        (void)card->ExtendFile(slot);
        card->WriteBlock(slot, qp::kNativeBlockSize, block);
        card->EndWrite(slot, qp::kNativeBlockSize + 10);
        (void)card->RenameFile(slot, qp::CellStringFromText("renamed.txt", -1));
    }
    (void)card->EraseFile(0);
    card->Mount();
    manager->devices[0] = nullptr;
    return 0;
}
