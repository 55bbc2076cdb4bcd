// A card volume over a sparse host image file of any size, standing in the file
// manager's slot 0, with transfers that can be made to fail.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "control/runtime/memory/counted_heap.h"
#include "control/runtime/memory/counted_ptr.h"
#include "control/storage/card/card_volume.h"
#include "control/storage/file_manager.h"
#include "testsupport/process.h"
#include "testsupport/temp_dir.h"

namespace qp::card_testing {

class ImageCardVolume : public CardVolume {
public:
    ImageCardVolume(std::string path, uint32_t card_capacity);
    ~ImageCardVolume() override;

    void GetCardSize(uint32_t& card_capacity) override;
    [[nodiscard]] bool PollPresent() override { return true; }
    [[nodiscard]] uint32_t GetSerialNumber() override { return 1; }
    [[nodiscard]] const uint8_t* ReadSector(uint32_t address) override;
    [[nodiscard]] bool WriteSector(uint32_t address, const uint8_t* data) override;

    uint32_t card_size;
    uint64_t reads = 0;
    uint64_t writes = 0;
    uint64_t fail_reads_after = UINT64_MAX;
    uint64_t fail_writes_after = UINT64_MAX;

private:
    int fd_ = -1;
};

class CardVolumeTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // A fresh, empty image of `bytes` in slot 0, mounted.
    void UseCard(uint32_t bytes);
    // Unmounts the FAT drive so that tools see all of the image, then mounts again.
    void Remount();
    // Lays a FAT volume (12, 16 or 32 bits) of one-sector clusters in the
    // card's partition, as mkfs.fat lays it, and mounts it: the card was
    // formatted elsewhere.
    void FormatElsewhereWithSectorClusters(int fat_bits);

    // Creates a file and writes `bytes` through the device in write units.
    uint16_t WriteFile(const std::string& name, const std::string& bytes, uint16_t type = 0);
    // Writes `bytes` in write units into a file open for writing (made or
    // begun) and ends the write at their length.
    void WriteInto(int16_t index, const std::string& bytes);
    // Reads a file whole through the device's blocks.
    std::string ReadFile(int16_t index);
    // The slot index of the file whose name is `name`, -1 when none.
    int16_t Find(const std::string& name);

    std::string ImageBytes(uint64_t offset, size_t length);
    void PutImageBytes(uint64_t offset, const std::string& bytes);

    // mtools on the FAT volume inside the image (partition at sector 32).
    testsupport::CommandResult Mtools(const std::string& program, std::vector<std::string> args);
    // fsck.fat -n on the volume alone.
    testsupport::CommandResult Fsck();

    testsupport::TempDir dir;
    std::string image;
    ImageCardVolume* card = nullptr;
    FLManager* manager = nullptr;
};

// mtools on the FAT volume inside a card image (partition at sector 32).
testsupport::CommandResult MtoolsOnImage(const std::string& image, const std::string& program,
                                         std::vector<std::string> args);
// fsck.fat -n on the volume alone, copied out of the image to `volume`.
testsupport::CommandResult FsckImage(const std::string& image, const std::string& volume);

// Where two byte strings first differ, or "same": a failure names the place
// rather than printing both files.
std::string FirstDifference(const std::string& got, const std::string& wanted);

CellString Cells(const std::string& text);
std::string Text(const CellString& s);

}  // namespace qp::card_testing
