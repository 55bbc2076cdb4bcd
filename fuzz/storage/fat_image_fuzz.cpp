// Any card image: the FAT engine mounts it, repairs it as a card volume's mount
// does, lists every directory and reads every file, then writes, renames and
// deletes a little, without crashing, without asking for a sector past the
// card's end and within a bounded number of sector transfers.
//
// Input: u32 sector count of the card (at most 131072), then records
// {u32 first sector, u16 sector count, the sectors' bytes}; sectors that no
// record gives read as zeros. All numbers little-endian.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "control/storage/fat/fat_engine.h"
#include "control/storage/fat/tests/test_cards.h"

namespace {

constexpr uint32_t CardSectorsMax = 131072;
constexpr int DepthMax = 4;
constexpr int EntriesPerDirectoryMax = 64;
constexpr int FilesMax = 32;
constexpr uint32_t BytesPerFileMax = 65536;
// Far above what the walk below can need; an endless loop passes it.
constexpr uint64_t TransfersMax = 20'000'000;

uint32_t Read32(const uint8_t* p) {
    return p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24;
}

void LoadCard(qp::fat_testing::MemoryCard& card, uint32_t sectors, const uint8_t* data, size_t size) {
    while (size >= 6) {
        const uint32_t first = Read32(data);
        const uint32_t count = data[4] | data[5] << 8;
        data += 6;
        size -= 6;
        for (uint32_t i = 0; i < count && size > 0 && first + i < sectors && first + i >= first; ++i) {
            const size_t n = std::min<size_t>(size, qp::FatSectorSize);
            std::memcpy(card.Sector(first + i), data, n);
            data += n;
            size -= n;
        }
    }
}

void ReadFile(const std::string& path, int& files) {
    if (++files > FilesMax) {
        return;
    }
    const int handle = qp::FatOpen(path.c_str(), 0, 0);
    if (handle < 0) {
        return;
    }
    qp::FatStatus status{};
    (void)qp::FatStatHandle(handle, status);
    static uint8_t buffer[4096];
    uint32_t total = 0;
    for (int got = 1; got > 0 && total < BytesPerFileMax; total += static_cast<uint32_t>(std::max(got, 0))) {
        got = qp::FatRead(handle, buffer, sizeof buffer);
    }
    uint32_t position = 0;
    if (qp::FatSeek(handle, -1000, qp::FatSeekEnd, &position) == 0) {
        (void)qp::FatRead(handle, buffer, sizeof buffer);
    }
    (void)qp::FatClose(handle);
}

void Walk(const std::string& directory, int depth, int& files) {
    std::vector<std::string> subdirectories;
    qp::FatFindData find{};
    int entries = 0;
    for (bool found = qp::FatFindFirst(find, (directory + "*.*").c_str()); found && entries < EntriesPerDirectoryMax;
         found = qp::FatFindNext(find), ++entries) {
        std::string name = find.long_name;
        if (name.empty()) {
            name.assign(find.name, strcspn(find.name, " "));
            if (find.extension[0] != ' ') {
                name += "." + std::string(find.extension, strcspn(find.extension, " "));
            }
        }
        if (name.empty() || name[0] == '.' || (find.attributes & qp::FatAttrLabel)) {
            continue;
        }
        if (find.attributes & qp::FatAttrDirectory) {
            subdirectories.push_back(directory + name + "\\");
        } else {
            ReadFile(directory + name, files);
        }
    }
    qp::FatFindClose(find);
    if (depth >= DepthMax) {
        return;
    }
    for (const std::string& sub : subdirectories) {
        (void)qp::FatChangeDirectory(sub.c_str());
        char current[qp::FatPathMax];
        (void)qp::FatCurrentDirectory(current, sizeof current);
        Walk(sub, depth + 1, files);
    }
}

// Changes that walk and grow directories and chains of a possibly broken volume.
void Change() {
    static const uint8_t bytes[3000] = {1, 2, 3};
    const int handle = qp::FatOpen("A:\\Fuzz written file.txt", qp::FatOpenCreate | qp::FatOpenReadWrite, 0);
    if (handle >= 0) {
        (void)qp::FatWrite(handle, bytes, sizeof bytes);
        (void)qp::FatSetSize(handle, 100);
        (void)qp::FatClose(handle);
    }
    (void)qp::FatMakeDirectory("A:\\FUZZDIR");
    (void)qp::FatRename("A:\\Fuzz written file.txt", "A:\\FUZZDIR\\MOVED.TXT");
    (void)qp::FatDelete("A:\\FUZZDIR\\MOVED.TXT");
    (void)qp::FatRemoveDirectory("A:\\FUZZDIR");
    (void)qp::FatSetLabel(0, "FUZZ");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 4) {
        return 0;
    }
    const uint32_t sectors = std::min(Read32(data), CardSectorsMax);
    qp::fat_testing::MemoryCard card(sectors);
    LoadCard(card, sectors, data + 4, size - 4);
    qp::fat_testing::OneCardSlots slots(&card);
    qp::FatResetDrive(0);
    if (qp::FatMount(0) == 1) {
        (void)qp::FatRepairVolume(0);
        (void)qp::FatFreeBytes(0);
        int files = 0;
        Walk("A:\\", 0, files);
        Change();
        qp::FatReleaseDrive(0);
    }
    qp::FatResetDrive(0);
    if (card.outside != 0 || card.transfers > TransfersMax || slots.held != 0) {
        std::abort();
    }
    return 0;
}
