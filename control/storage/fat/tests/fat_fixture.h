// Images for the FAT engine's tests: made by mkfs.fat (with or without a
// partition table made by sfdisk), attached to the engine as the card of slot 0,
// and checked with fsck.fat and mtools.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "control/storage/fat/fat_engine.h"
#include "control/storage/fat/tests/test_cards.h"
#include "testsupport/process.h"
#include "testsupport/temp_dir.h"

namespace qp::fat_testing {

struct ImageLayout {
    int fat_bits;                 // 12, 16 or 32
    uint32_t kib;                 // size of the volume
    int sectors_per_cluster = 0;  // 0: mkfs.fat chooses
    bool partitioned = false;     // behind a partition table starting at sector 2048
    int root_entries = 0;         // 0: mkfs.fat chooses
};

// Bytes of a length, a pattern that differs from sector to sector.
std::string PatternBytes(size_t length, uint32_t seed);

class FatImageTest : public ::testing::Test {
protected:
    void TearDown() override;

    // Makes the image with mkfs.fat; the test fails when a tool fails.
    void MakeImage(const ImageLayout& layout);
    // Attaches the image as the card of slot 0 and mounts it.
    void Mount();
    // Unmounts and lets go of the image, so that tools see all of it.
    void Unmount();

    // Runs an mtools program on the volume; `args` may hold "{v}" for the
    // volume (as "::path" arguments would).
    testsupport::CommandResult Mtools(const std::string& program, std::vector<std::string> args);
    // mdir -/ -b: every path under the root, directories ending in "/".
    std::vector<std::string> MtoolsListing();
    // mtype of a file, byte for byte.
    std::string MtoolsRead(const std::string& path);
    // Copies a host file onto the volume with mcopy.
    void MtoolsWrite(const std::string& path, const std::string& bytes);
    // fsck.fat -n on the volume; the test fails when it complains.
    void ExpectFsckClean();

    // Reads a whole file through the engine.
    std::string EngineRead(const std::string& path);
    // Writes a whole file through the engine (created or rewritten), in pieces.
    void EngineWrite(const std::string& path, const std::string& bytes, size_t piece = 4096);
    // Every path under a directory through find first/next, long names where
    // they exist, "/" between components and after directories (as mdir -b).
    std::vector<std::string> EngineListing(const std::string& directory = "A:\\");

    // The volume's bytes at a byte offset from its start.
    std::string VolumeBytes(uint64_t offset, size_t length);

    testsupport::TempDir dir_;
    std::string image_;
    uint64_t volume_offset_ = 0;  // bytes
    std::unique_ptr<FileCard> card_;
    std::unique_ptr<OneCardSlots> slots_;
};

}  // namespace qp::fat_testing
