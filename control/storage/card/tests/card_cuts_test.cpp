// Every point at which a cut can fall in a change of a FAT card. An upload, an
// erase, an upload into a full folder and the mount's own erase of a cut upload
// run once on a small card whose device keeps a journal of the sectors they
// write. Then, for every prefix of that journal, the card as a cut after that
// write leaves it is mounted as the unit mounts it when it starts again, and
// checked: fsck.fat finds nothing, the free space the card reports is what
// fsck.fat counts free and what the card had before or after the change, the
// file changed is there whole or not at all, and every other file is as it was.
// Also: the mount's erase of a cut file never frees a cluster that another
// file's chain reaches.
#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "control/storage/card/card_volume.h"
#include "control/storage/card/tests/test_card_volume.h"
#include "control/storage/fat/fat_engine.h"
#include "control/storage/fat/tests/fat_fixture.h"
#include "control/storage/file_types.h"
#include "control/storage/sector_fields.h"

namespace qp::card_testing {
namespace {

using fat_testing::PatternBytes;

// Every card here has clusters of one sector, so that a small upload passes
// from one sector of the FAT into the next.
constexpr uint32_t ClusterBytes = 512;
// The most cut points whose faults a failure spells out.
constexpr size_t FaultsShown = 8;

// A card whose device notes the sectors written: in order, with their bytes,
// while a journal is kept, and by address always, so that what a check wrote
// can be undone.
class JournalCard final : public ImageCardVolume {
public:
    using ImageCardVolume::ImageCardVolume;

    struct Write {
        uint32_t address;
        std::string bytes;
    };

    bool WriteSector(uint32_t address, const uint8_t* data) override {
        if (keeping_journal) {
            journal.push_back({address, std::string(reinterpret_cast<const char*>(data), FatSectorSize)});
        }
        touched.push_back(address);
        return ImageCardVolume::WriteSector(address, data);
    }

    bool keeping_journal = false;
    std::vector<Write> journal;
    std::vector<uint32_t> touched;
};

struct CardKind {
    const char* name;
    int fat_bits;
    uint32_t kib;
    // A cluster whose FAT entry begins a sector of the FAT, or spans two.
    uint32_t sector_edge;
};

void PrintTo(const CardKind& kind, std::ostream* out) {
    *out << kind.name;
}

// A file of the card that no change here touches.
struct Resident {
    std::string name;  // as the card lists it
    std::string bytes;
};

// What a cut may leave of a change: the file it makes or erases is there with
// `bytes` and the card has `free_with` bytes free, or it is not there and the
// card has one of `free_without` free.
struct Outcomes {
    std::string file;
    std::string bytes;
    uint32_t free_with = 0;
    std::vector<uint32_t> free_without;
};

struct FsckResult {
    bool clean = false;
    uint32_t free_clusters = 0;
    std::string text;
};

class CardCuts : public CardVolumeTest, public ::testing::WithParamInterface<CardKind> {
protected:
    void SetUp() override {
        CardVolumeTest::SetUp();
        QP_REQUIRE_PROGRAM("mkfs.fat");
        QP_REQUIRE_PROGRAM("fsck.fat");
        QP_REQUIRE_PROGRAM("mcopy");
    }

    void TearDown() override {
        if (fd_ >= 0) {
            close(fd_);
        }
        CardVolumeTest::TearDown();
    }

    // A card formatted elsewhere, whole (no partition table), with clusters
    // of one sector, in slot 0 and not mounted.
    void MakeCard(const CardKind& kind) {
        image = dir.File("card.img");
        { std::ofstream create(image, std::ios::binary | std::ios::trunc); }
        std::filesystem::resize_file(image, kind.kib * 1024ull);
        const auto made = testsupport::RunCommand(
            {"mkfs.fat", "-F", std::to_string(kind.fat_bits), "-s", "1", "-n", "CUTS", "-i", "12345678", image});
        ASSERT_EQ(made.exit_code, 0) << made.err;
        fd_ = open(image.c_str(), O_RDWR | O_CLOEXEC);
        ASSERT_GE(fd_, 0);
        CountedPtr<JournalCard> device = CountedNew<JournalCard>(image, kind.kib * 1024);
        journal_card_ = device.Get();
        card = device.Get();
        manager->devices[0] = device;
    }

    testsupport::CommandResult Tool(const std::string& program, std::vector<std::string> args) {
        args.insert(args.begin(), {program, "-i", image});
        return testsupport::RunCommand(args);
    }

    // Puts a file on the card with mcopy ("::/PATH").
    void Put(const std::string& target, const std::string& bytes) {
        const std::string host = dir.File("put.bin");
        std::ofstream(host, std::ios::binary | std::ios::trunc) << bytes;
        const auto copied = Tool("mcopy", {host, target});
        ASSERT_EQ(copied.exit_code, 0) << target << ": " << copied.err;
    }

    FsckResult Fsck() {
        const auto checked = testsupport::RunCommand({"fsck.fat", "-n", image});
        FsckResult result;
        result.text = checked.out + checked.err;
        // Nothing but the version line and the summary.
        std::vector<std::string> lines;
        std::istringstream in(checked.out);
        for (std::string line; std::getline(in, line);) {
            if (!line.empty()) {
                lines.push_back(line);
            }
        }
        static const std::regex summary(R"(: (\d+) files, (\d+)/(\d+) clusters$)");
        std::smatch match;
        if (checked.exit_code == 0 && checked.err.empty() && lines.size() == 2 &&
            std::regex_search(lines[1], match, summary)) {
            result.clean = true;
            result.free_clusters = static_cast<uint32_t>(std::stoul(match[3]) - std::stoul(match[2]));
        }
        return result;
    }

    // The cluster that the card's next new chain begins with: the card's
    // clusters are taken from the first on, by the tools and by the engine.
    uint32_t NextFreeCluster() {
        const FsckResult checked = Fsck();
        EXPECT_TRUE(checked.clean) << checked.text;
        static const std::regex summary(R"((\d+)/(\d+) clusters)");
        std::smatch match;
        EXPECT_TRUE(std::regex_search(checked.text, match, summary));
        return 2 + static_cast<uint32_t>(std::stoul(match[1]));
    }

    // Residents that bring the next new chain to four clusters before the
    // kind's FAT sector edge: a map and a small file with a long name.
    void PlaceResidents(const CardKind& kind) {
        residents_.push_back({"Lake Chart.qm7", PatternBytes(700, 11)});
        ASSERT_NO_FATAL_FAILURE(Put("::/Lake Chart.qm7", residents_.back().bytes));
        const uint32_t next = NextFreeCluster();
        ASSERT_LT(next + 4, kind.sector_edge);
        residents_.push_back({"A.bin", PatternBytes((kind.sector_edge - 4 - next) * ClusterBytes, 12)});
        ASSERT_NO_FATAL_FAILURE(Put("::/A.BIN", residents_.back().bytes));
        ASSERT_EQ(NextFreeCluster(), kind.sector_edge - 4);
    }

    // The card of the test's kind with its residents, not mounted; what it
    // has free and its image then.
    void MakeCardWithResidents() {
        ASSERT_NO_FATAL_FAILURE(MakeCard(GetParam()));
        ASSERT_NO_FATAL_FAILURE(PlaceResidents(GetParam()));
        free_before_ = MountedFreeBytes();
        before_ = WholeImage();
    }

    uint16_t Upload(const std::string& name, const std::string& bytes, uint16_t type) {
        uint16_t index = kNoFileSlot;
        EXPECT_EQ(card->CreateFile(7, Cells(name), 0, 0, type, 0, index), 0u) << name;
        if (index != kNoFileSlot) {
            WriteInto(static_cast<int16_t>(index), bytes);
            EXPECT_FALSE(card->WriteFailed(static_cast<int16_t>(index)));
        }
        return index;
    }

    uint32_t MountedFreeBytes() {
        card->Mount();
        const uint32_t free_bytes = card->free_bytes;
        FatReleaseDrive(0);
        return free_bytes;
    }

    // Runs a change on the mounted card with a journal of its writes; the
    // unit then goes, and what the engine still held with it.
    std::vector<JournalCard::Write> Journal(const std::function<void()>& change) {
        journal_card_->journal.clear();
        journal_card_->keeping_journal = true;
        change();
        journal_card_->keeping_journal = false;
        FatResetDrive(0);
        return journal_card_->journal;
    }

    void PutSector(uint32_t address, const std::string& bytes, uint32_t at) {
        ASSERT_EQ(pwrite(fd_, bytes.data() + at, FatSectorSize, address), static_cast<ssize_t>(FatSectorSize));
    }

    std::string WholeImage() { return ImageBytes(0, static_cast<size_t>(std::filesystem::file_size(image))); }

    // Where the first copy of the FAT begins in an image, and its length.
    struct FatPlace {
        uint32_t start;
        uint32_t bytes;
    };
    static FatPlace FatOf(const std::string& whole) {
        const auto* boot = reinterpret_cast<const uint8_t*>(whole.data());
        const uint32_t sectors = sector::Get16(boot + 22) != 0 ? sector::Get16(boot + 22) : sector::Get32(boot + 36);
        return {sector::Get16(boot + 14) * FatSectorSize, sectors * FatSectorSize};
    }

    // Lays the card as a cut after `count` writes of the journal leaves it,
    // from the card as it was before the first.
    void LayPrefix(const std::string& before, const std::vector<JournalCard::Write>& journal, size_t count) {
        for (const JournalCard::Write& write : journal) {
            PutSector(write.address, before, write.address);
        }
        for (size_t i = 0; i < count; ++i) {
            PutSector(journal[i].address, journal[i].bytes, 0);
        }
    }

    // The faults of the card as the unit finds it after a restart, or empty.
    std::string FaultsAfterRestart(const Outcomes& outcomes) {
        std::string faults;
        card->Mount();
        if (card->GetDeviceFormat() != kDeviceFormatFat) {
            return "not mounted as FAT";
        }
        const uint32_t free_bytes = card->free_bytes;
        const int16_t changed = Find(outcomes.file);
        if (changed >= 0) {
            if (ReadFile(changed) != outcomes.bytes) {
                faults += outcomes.file + " is listed but not whole; ";
            }
            if (free_bytes != outcomes.free_with) {
                faults += "free " + std::to_string(free_bytes) + " with " + outcomes.file + ", not " +
                          std::to_string(outcomes.free_with) + "; ";
            }
        } else if (std::find(outcomes.free_without.begin(), outcomes.free_without.end(), free_bytes) ==
                   outcomes.free_without.end()) {
            faults += "free " + std::to_string(free_bytes) + " without " + outcomes.file + "; ";
        }
        for (const Resident& resident : residents_) {
            const int16_t index = Find(resident.name);
            if (index < 0 || ReadFile(index) != resident.bytes) {
                faults += resident.name + " is not as it was; ";
            }
        }
        FatReleaseDrive(0);
        const FsckResult checked = Fsck();
        if (!checked.clean) {
            faults += "fsck.fat: " + checked.text;
        } else if (checked.free_clusters * ClusterBytes != free_bytes) {
            faults += "fsck.fat counts " + std::to_string(checked.free_clusters) + " clusters free, the card " +
                      std::to_string(free_bytes) + " bytes; ";
        }
        return faults;
    }

    // Checks the card as a cut after each write of the journal leaves it,
    // from the card as it was before the first: `before` holds the image then.
    void ExpectEveryCutClean(const std::string& before, const std::vector<JournalCard::Write>& journal,
                             const Outcomes& outcomes) {
        ASSERT_FALSE(journal.empty());
        LayPrefix(before, journal, 0);
        std::string state = before;
        size_t unclean = 0;
        std::string shown;
        for (size_t count = 0; count <= journal.size(); ++count) {
            if (count > 0) {
                const JournalCard::Write& write = journal[count - 1];
                state.replace(write.address, FatSectorSize, write.bytes);
                PutSector(write.address, write.bytes, 0);
            }
            journal_card_->touched.clear();
            const std::string faults = FaultsAfterRestart(outcomes);
            if (!faults.empty() && ++unclean <= FaultsShown) {
                shown += "\n  cut after write " + std::to_string(count) + " (sector " +
                         std::to_string(count > 0 ? journal[count - 1].address / FatSectorSize : 0) + "): " + faults;
            }
            // What the restart wrote is undone for the next cut.
            for (const uint32_t address : journal_card_->touched) {
                PutSector(address, state, address);
            }
        }
        EXPECT_EQ(unclean, 0u) << unclean << " of " << journal.size() + 1
                               << " cut points leave the card unclean:" << shown;
    }

    std::vector<Resident> residents_;
    uint32_t free_before_ = 0;
    std::string before_;
    JournalCard* journal_card_ = nullptr;

private:
    int fd_ = -1;
};

// An upload of a map with a long name, whose chain passes from one sector of
// the FAT into the next.
TEST_P(CardCuts, AnUploadCutAtAnyWrite) {
    ASSERT_NO_FATAL_FAILURE(MakeCardWithResidents());
    const std::string map = PatternBytes(12 * ClusterBytes - 100, 13);
    card->Mount();
    const auto journal = Journal([&] { Upload("Harbour North.qm7", map, kFileTypeMap); });
    ExpectEveryCutClean(before_, journal, {"Harbour North.qm7", map, free_before_ - 12 * ClusterBytes, {free_before_}});
}

TEST_P(CardCuts, AnEraseCutAtAnyWrite) {
    ASSERT_NO_FATAL_FAILURE(MakeCardWithResidents());
    const std::string map = PatternBytes(12 * ClusterBytes - 100, 14);
    card->Mount();
    Upload("Harbour North.qm7", map, kFileTypeMap);
    FatReleaseDrive(0);
    const std::string uploaded = WholeImage();
    card->Mount();
    const auto journal = Journal([&] { EXPECT_EQ(card->EraseFile(Find("Harbour North.qm7")), 0u); });
    ExpectEveryCutClean(uploaded, journal,
                        {"Harbour North.qm7", map, free_before_ - 12 * ClusterBytes, {free_before_}});
}

// The folder that takes the upload has no free entry and grows by a cluster:
// the root of a FAT32 card, the charts folder of a FAT12 or FAT16 card.
TEST_P(CardCuts, AnUploadIntoAFullFolderCutAtAnyWrite) {
    const CardKind& kind = GetParam();
    ASSERT_NO_FATAL_FAILURE(MakeCard(kind));
    const bool root = kind.fat_bits == 32;
    const std::string folder = root ? "::/" : "::/CHARTMKR/CHARTS/";
    if (!root) {
        ASSERT_EQ(Tool("mmd", {"::/CHARTMKR", "::/CHARTMKR/CHARTS"}).exit_code, 0);
    }
    // Empty files, which take no cluster, until the folder is full: a
    // cluster of sixteen entries, the label or the dot entries among them.
    for (int i = 1; i <= 14 + (root ? 1 : 0); ++i) {
        char name[16];
        std::snprintf(name, sizeof name, "F%02d.TXT", i);
        ASSERT_NO_FATAL_FAILURE(Put(folder + name, ""));
    }
    const uint32_t free_before = MountedFreeBytes();
    const std::string before = WholeImage();
    const std::string file = root ? "UNTITLED.QM7" : "UNTITLED.NAV";
    const std::string bytes = PatternBytes(3 * ClusterBytes, 15);
    card->Mount();
    const auto journal = Journal([&] { Upload(file, bytes, root ? kFileTypeMap : kFileTypeChartCardMap); });
    const std::string listed = root ? "Untitled.qm7" : "Untitled.nav";
    ASSERT_EQ(MountedFreeBytes(), free_before - 4 * ClusterBytes) << "the folder grew";
    ExpectEveryCutClean(before, journal,
                        {listed, bytes, free_before - 4 * ClusterBytes, {free_before, free_before - ClusterBytes}});
}

// A chart's upload to a card without the charts folders, which it makes.
TEST_P(CardCuts, AChartUploadThatMakesItsFoldersCutAtAnyWrite) {
    ASSERT_NO_FATAL_FAILURE(MakeCardWithResidents());
    const std::string bytes = PatternBytes(2 * ClusterBytes, 20);
    card->Mount();
    const auto journal = Journal([&] { Upload("UNTITLED.NAV", bytes, kFileTypeChartCardMap); });
    ASSERT_EQ(MountedFreeBytes(), free_before_ - 4 * ClusterBytes) << "two folders and the chart";
    ExpectEveryCutClean(before_, journal,
                        {"Untitled.nav",
                         bytes,
                         free_before_ - 4 * ClusterBytes,
                         {free_before_, free_before_ - ClusterBytes, free_before_ - 2 * ClusterBytes}});
}

// An upload cut right after its first write to the first copy of the FAT,
// as it passed into the FAT's next sector: the two copies differ, clusters
// are taken that no entry leads to, and the cut file is marked unfinished.
// The mount that finds it erases it, and may itself be cut at any write.
TEST_P(CardCuts, TheMountsEraseOfACutUploadCutAtAnyWrite) {
    ASSERT_NO_FATAL_FAILURE(MakeCardWithResidents());
    const std::string map = PatternBytes(12 * ClusterBytes - 100, 16);
    card->Mount();
    const auto upload = Journal([&] { Upload("Harbour North.qm7", map, kFileTypeMap); });
    const FatPlace fat = FatOf(before_);
    const auto second_copy = std::find_if(upload.begin(), upload.end(), [&](const JournalCard::Write& write) {
        return write.address >= fat.start + fat.bytes && write.address < fat.start + 2 * fat.bytes;
    });
    ASSERT_NE(second_copy, upload.end());
    LayPrefix(before_, upload, static_cast<size_t>(second_copy - upload.begin()));
    const std::string cut = WholeImage();
    const auto journal = Journal([&] { card->Mount(); });
    ExpectEveryCutClean(cut, journal, {"Harbour North.qm7", map, 0, {free_before_}});
}

// FAT12 with an entry that spans two sectors of the FAT at the edge.
INSTANTIATE_TEST_SUITE_P(Cards, CardCuts,
                         ::testing::Values(CardKind{"Fat12", 12, 2048, 341}, CardKind{"Fat16", 16, 5120, 256},
                                           CardKind{"Fat32", 32, 34000, 128}),
                         [](const ::testing::TestParamInfo<CardKind>& info) { return std::string(info.param.name); });

// A cut upload whose chain runs into the chain of a whole file, as on a card
// that was damaged before: the mount erases the cut file and frees the
// clusters that only it led to, never one of the whole file's, and the next
// upload leaves the whole file's bytes as they were.
TEST_F(CardCuts, TheMountsEraseKeepsEveryClusterAnotherFileLeadsTo) {
    ASSERT_NO_FATAL_FAILURE(MakeCard(CardKind{"Fat12", 12, 2048, 341}));
    const std::string kept = PatternBytes(74 * ClusterBytes, 17);
    ASSERT_NO_FATAL_FAILURE(Put("::/A.BIN", kept));
    ASSERT_NO_FATAL_FAILURE(Put("::/CUT.QM7", PatternBytes(3 * ClusterBytes, 18)));
    ASSERT_EQ(NextFreeCluster(), 79u) << "A.BIN in clusters 2 to 75, CUT.QM7 in 76 to 78";
    const uint32_t free_clusters = Fsck().free_clusters;
    const std::string before = WholeImage();
    const FatPlace fat = FatOf(before);
    const uint32_t root = fat.start + 2 * fat.bytes;
    // CUT.QM7's last cluster, 78, leads to A.BIN's third, 4, in both copies
    // of the FAT; the entry of CUT.QM7 is hidden and marked unfinished.
    for (uint32_t copy = 0; copy < 2; ++copy) {
        const uint32_t at = fat.start + copy * fat.bytes + 78 * 3 / 2;
        std::string pair = before.substr(at, 2);
        pair[0] = 0x04;
        pair[1] = static_cast<char>((pair[1] & 0xF0) | 0x00);
        PutImageBytes(at, pair);
    }
    std::string entry;
    uint32_t entry_at = 0;
    for (uint32_t at = root;; at += 32) {
        if (before.compare(at, 11, "CUT     QM7") == 0) {
            entry = before.substr(at, 32);
            entry_at = at;
            break;
        }
        ASSERT_LT(at, root + 16 * 32);
    }
    entry[11] = static_cast<char>(entry[11] | FatAttrHidden);
    entry[12] = static_cast<char>(entry[12] | 0x01);
    PutImageBytes(entry_at, entry);

    card->Mount();
    EXPECT_EQ(Find("Cut.qm7"), -1);
    const int16_t a = Find("A.bin");
    ASSERT_GE(a, 0);
    EXPECT_EQ(FirstDifference(ReadFile(a), kept), "same");
    EXPECT_EQ(card->free_bytes, (free_clusters + 3) * ClusterBytes) << "the clusters only CUT.QM7 led to";
    Upload("New.qm7", PatternBytes(80 * ClusterBytes, 19), kFileTypeMap);
    EXPECT_EQ(FirstDifference(ReadFile(Find("A.bin")), kept), "same");
    FatReleaseDrive(0);
    const FsckResult checked = Fsck();
    EXPECT_TRUE(checked.clean) << checked.text;
    EXPECT_EQ(checked.free_clusters, free_clusters + 3 - 80);
}

}  // namespace
}  // namespace qp::card_testing
