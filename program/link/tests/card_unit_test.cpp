// A map file written onto the test unit's simulated card through the real
// control, over loopback TCP, in packets of 512 bytes; the card image is then
// read with mtools.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <cctype>
#include <fstream>
#include <string>
#include <vector>

#include "platform/lpt/lpt_port.h"
#include "program/link/card_files.h"
#include "program/link/card_user_data.h"
#include "program/link/card_writing.h"
#include "program/link/tests/control_link_fixture.h"
#include "program/link/transfer_engine.h"
#include "testsupport/card_image.h"
#include "testsupport/process.h"
#include "testsupport/program_files.h"
#include "testsupport/scoped_env.h"
#include "testsupport/temp_dir.h"
#include "testsupport/test_host/test_host_process.h"

namespace ktv::linktest {
namespace {

// The folder, made private to its owner (as a runtime folder must be).
std::string PrivateFolder(const std::string& path) {
    (void)chmod(path.c_str(), 0700);
    return path;
}

class CardUnit : public ::testing::Test {
protected:
    static constexpr int16_t kCard = 0;

    void SetUp() override {
        QP_REQUIRE_PROGRAM("mdir");
        control.AttachWhenServed();
        link.RequestUpdates();
        std::filesystem::create_directories(dir.File("unit"));
        ASSERT_NO_FATAL_FAILURE(StartUnit());
        // The unit's card starts empty and unformatted; its reader may come
        // up a moment after the unit's link.
        int32_t formatted = -1;
        ASSERT_TRUE(DeliverUntil([&] {
            (void)control->SelectHost(link.RemoteHostHandle);
            formatted = control->FLFormatDevice(kCard, "CARD");
            (void)control->SelectHost(link.LocalHostHandle);
            if (formatted != 0) {
                // Another test's unit may have held the simulated port when
                // this one started: its reader is opened again.
                (void)unit.Ask("lpt 1");
            }
            return formatted == 0;
        })) << formatted;
    }
    // Starts the unit on the card image and links it to the program.
    void StartUnit() {
        ASSERT_TRUE(unit.Start(TEST_UNIT_PROGRAM, {}, {"--folder", dir.File("unit"), "--card", image_file}));
        ASSERT_TRUE(unit.LinkTo([&](uint16_t port) {
            program_port = port;
            control->NetworkStartListening(static_cast<int16_t>(port));
        }));
        ASSERT_TRUE(DeliverUntil([&] { return link.Connected(); }));
        ASSERT_NE(link.RemoteHostHandle, link.LocalHostHandle);
        // Its file manager serves a moment after the link.
        ASSERT_TRUE(DeliverUntil([&] { return FilesOnTheUnit() >= 0; }));
    }
    void TearDown() override {
        link.Disconnect();
        if (unit.Process().Running()) {
            (void)unit.Quit();
        }
    }
    void Deliver() { DeliverControlEvents(control, link); }
    bool DeliverUntil(const std::function<bool()>& done) {
        return DeliverControlEventsUntil(control, link, done, 30000);
    }
    // Writes the file as the main window does: each answer re-arms the timer.
    void WriteMap(const std::string& path) {
        ASSERT_TRUE(map.LoadData(path));
        ASSERT_TRUE(link.StartFlashProgramming(path, kCard, map.DataLength())) << Boxes();
        engine.CartridgeData = &map;
        engine.TransferState = kWritePackets;
        engine.PacketOffset = 0;
        for (size_t answered = 0; engine.TransferState == kWritePackets;) {
            engine.tmrTransfer_Timer();
            if (events.sent.size() == answered || !events.sent.back()) {
                break;
            }
            answered = events.sent.size();
        }
    }
    std::string Boxes() const {
        std::string out;
        for (const auto& b : view.boxes) {
            out += b.text + "|";
        }
        return out;
    }
    // The card's volume for mtools (the image and the offset of its FAT).
    std::string Volume() { return testsupport::CardImageVolume(image_file); }
    int16_t FilesOnTheUnit() {
        int16_t files = -1;
        (void)control->SelectHost(link.RemoteHostHandle);
        (void)control->FLGetNumFiles(&files);
        (void)control->SelectHost(link.LocalHostHandle);
        return files;
    }
    std::string Listing() {
        const auto listed = testsupport::RunCommand({"mdir", "-b", "-i", Volume(), "::"});
        return listed.out + listed.err;
    }
    static std::string Bytes(size_t n) {
        std::string out(n, '\0');
        for (size_t i = 0; i < n; ++i) {
            out[i] = static_cast<char>((i * 7919 + i / 256) % 256);
        }
        return out;
    }

    testsupport::TempDir dir;
    // The unit's card reader takes its port's lock in a folder of this test's
    // own, so that units of tests running side by side never wait for it.
    testsupport::ScopedEnv runtime{"XDG_RUNTIME_DIR", PrivateFolder(dir.Path())};
    const std::string image_file = dir.File("card.img");
    qp::testing::ControlRef control;
    ktv::QuillaneLinkControl adapter{*control};
    FakeView view;
    CardEvents events;
    Connection link{adapter, view, events};
    qp::testhost::TestHostProcess unit;
    // Where the program listens for the unit's link.
    uint16_t program_port = 0;
    FlashDataObject map;
    int beeps = 0;
    TransferEngine engine{
        link, {[this](float p) { view.progress.push_back(p); }, [this] { ++beeps; }, {}, {}, {}, {}, {}, {}, {}, {}}};
};

TEST_F(CardUnit, AMapWrittenInPacketsIsOnTheCardWholeAndItsAliasIsTheVolumes) {
    const std::string bytes = Bytes(512 * 7 + 100);
    const std::string path = dir.File("Long name map.qcm");
    std::ofstream(path, std::ios::binary) << bytes;
    ASSERT_NO_FATAL_FAILURE(WriteMap(path));
    EXPECT_EQ(events.sent, std::vector<bool>(8, true));
    EXPECT_EQ(beeps, 1);
    EXPECT_FALSE(link.CardFileOpen());
    EXPECT_EQ(control->GetCurrentHost(), link.LocalHostHandle);
    // The card files panel lists it.
    const auto rows = ListCardFiles(adapter, link.RemoteHostHandle * 5 + kCard, link.LocalHostHandle);
    ASSERT_EQ(rows.size(), 1U);
    // The control gives the name's letters in its own case.
    std::string row = rows[0].first;
    std::transform(row.begin(), row.end(), row.begin(), [](unsigned char c) { return std::tolower(c); });
    EXPECT_EQ(row, "long name map.q 0.01 mb");
    EXPECT_EQ(control->GetCurrentHost(), link.LocalHostHandle);
    ASSERT_EQ(unit.Quit(), 0);

    const std::string listing = Listing();
    EXPECT_NE(listing.find("::/Long name map.qcm"), std::string::npos) << listing;
    // The short alias the volume gives the long name is the one the link
    // offers a card that refuses long names.
    const auto full = testsupport::RunCommand({"mdir", "-i", Volume(), "::"});
    const std::string alias = ShortFileName(path);
    const std::string shown = alias.substr(0, alias.find('.')) + " " + alias.substr(alias.find('.') + 1);
    EXPECT_NE(full.out.find(shown), std::string::npos) << full.out;
    const std::string copy = dir.File("back.qcm");
    const auto copied = testsupport::RunCommand({"mcopy", "-n", "-i", Volume(), "::Long name map.qcm", copy});
    ASSERT_EQ(copied.exit_code, 0) << copied.err;
    EXPECT_EQ(testsupport::RunCommand({"cmp", path, copy}).exit_code, 0);
}

TEST_F(CardUnit, ACancelledWriteLeavesNoFile) {
    const std::string path = dir.File("MAP.QCM");
    std::ofstream(path, std::ios::binary) << Bytes(3000);
    ASSERT_TRUE(map.LoadData(path));
    const int16_t before = FilesOnTheUnit();
    ASSERT_TRUE(link.StartFlashProgramming(path, kCard, map.DataLength()));
    engine.CartridgeData = &map;
    engine.TransferState = kWritePackets;
    engine.tmrTransfer_Timer();
    engine.tmrTransfer_Timer();
    EXPECT_EQ(FilesOnTheUnit(), before + 1) << "the partial file is there before the cancel";
    engine.CancelTransfer();
    EXPECT_EQ(FilesOnTheUnit(), before);
    EXPECT_FALSE(link.CardFileOpen());
    ASSERT_EQ(unit.Quit(), 0);
    EXPECT_EQ(Listing().find("MAP"), std::string::npos) << Listing();
}

TEST_F(CardUnit, AWriteTheCardRefusesMidWayLeavesNoFileAndSaysWhere) {
    const std::string path = dir.File("HALF.QCM");
    std::ofstream(path, std::ios::binary) << Bytes(512 * 5);
    ASSERT_TRUE(map.LoadData(path));
    const int16_t before = FilesOnTheUnit();
    ASSERT_TRUE(link.StartFlashProgramming(path, kCard, map.DataLength()));
    engine.CartridgeData = &map;
    engine.TransferState = kWritePackets;
    engine.tmrTransfer_Timer();
    engine.tmrTransfer_Timer();
    ASSERT_EQ(events.sent, std::vector<bool>(2, true));
    // The unit's file is closed under the link (the card was taken away, say):
    // it refuses the next packet.
    (void)control->SelectHost(link.RemoteHostHandle);
    (void)control->FLCloseFile(link.FileHandle);
    (void)control->SelectHost(link.LocalHostHandle);
    engine.tmrTransfer_Timer();
    ASSERT_EQ(events.sent.size(), 3U);
    EXPECT_FALSE(events.sent.back());
    ASSERT_FALSE(view.boxes.empty());
    EXPECT_EQ(view.boxes.back().text, "Error writing file at address 1024.");
    EXPECT_EQ(view.boxes.back().title, "Write Error");
    EXPECT_EQ(engine.TransferState, kTransferCancelled) << "the write stops there";
    EXPECT_EQ(beeps, 0) << "no beep of a finished write";
    EXPECT_FALSE(link.CardFileOpen());
    EXPECT_EQ(FilesOnTheUnit(), before);
    EXPECT_EQ(control->GetCurrentHost(), link.LocalHostHandle);
    ASSERT_EQ(unit.Quit(), 0);
    EXPECT_EQ(Listing().find("HALF"), std::string::npos) << Listing();
}

// The card refuses the last block, which only the close writes: the write is
// not finished and says so at the file's end, no beep, and the file goes.
TEST_F(CardUnit, ALastBlockTheCardRefusesAtTheCloseFailsTheWrite) {
    const std::string path = dir.File("LAST.QCM");
    std::ofstream(path, std::ios::binary) << Bytes(512 * 7 + 100);
    ASSERT_TRUE(map.LoadData(path));
    const int16_t before = FilesOnTheUnit();
    ASSERT_TRUE(link.StartFlashProgramming(path, kCard, map.DataLength()));
    engine.CartridgeData = &map;
    engine.TransferState = kWritePackets;
    engine.PacketOffset = 0;
    while (engine.PacketOffset < map.DataLength()) {
        engine.tmrTransfer_Timer();
        ASSERT_TRUE(events.sent.back()) << Boxes();
    }
    // Every try the card driver makes at one block.
    ASSERT_EQ(unit.Ask("card-refuse 6"), "ok");
    engine.tmrTransfer_Timer();
    ASSERT_FALSE(view.boxes.empty()) << "the failed close said nothing";
    EXPECT_EQ(view.boxes.back().text, "Error writing file at address " + std::to_string(map.DataLength()) + ".");
    EXPECT_EQ(view.boxes.back().title, "Write Error");
    EXPECT_FALSE(events.sent.back());
    EXPECT_EQ(beeps, 0) << "no beep of a finished write";
    EXPECT_FALSE(link.CardFileOpen());
    EXPECT_EQ(FilesOnTheUnit(), before);
    EXPECT_EQ(control->GetCurrentHost(), link.LocalHostHandle);
    ASSERT_EQ(unit.Quit(), 0);
    EXPECT_EQ(Listing().find("LAST"), std::string::npos) << Listing();
}

// Files another device left on the card whose path is longer than the unit
// can open: the panel lists the others and says how many it does not list,
// in a row that selects no file.
TEST_F(CardUnit, FilesTheUnitCannotListAreCountedInThePanel) {
    // The unit's other devices hold files of their own.
    const int16_t before = FilesOnTheUnit();
    ASSERT_EQ(unit.Quit(), 0);
    const std::string folder = "::/" + std::string(200, 'd');
    ASSERT_EQ(testsupport::RunCommand({"mmd", "-i", Volume(), folder}).exit_code, 0);
    const std::string small = dir.File("small.bin");
    std::ofstream(small, std::ios::binary) << Bytes(100);
    const std::vector<std::string> on_card = {"::/A.QCM", "::/B.QCM", folder + "/" + std::string(100, 'x') + ".qcm",
                                              folder + "/" + std::string(100, 'y') + ".qcm",
                                              folder + "/" + std::string(100, 'z') + ".qcm"};
    for (const std::string& name : on_card) {
        const auto copied = testsupport::RunCommand({"mcopy", "-i", Volume(), small, name});
        ASSERT_EQ(copied.exit_code, 0) << name << copied.err;
    }
    ASSERT_NO_FATAL_FAILURE(StartUnit());
    ASSERT_TRUE(DeliverUntil([&] { return FilesOnTheUnit() == before + 2; })) << FilesOnTheUnit();
    const auto rows = ListCardFiles(adapter, link.RemoteHostHandle * 5 + kCard, link.LocalHostHandle);
    ASSERT_EQ(rows.size(), 3U);
    EXPECT_EQ(rows[2].first, "3 files on the card are not listed");
    EXPECT_EQ(rows[2].second, -1);
    EXPECT_EQ(control->GetCurrentHost(), link.LocalHostHandle);
    // Erasing that row erases nothing.
    EraseCardFile(adapter, view, [](const std::string&) { return true; }, link.RemoteHostHandle * 5 + kCard,
                  rows[2].second, link.LocalHostHandle);
    EXPECT_EQ(Boxes(), "You must select a file to erase.|");
    EXPECT_EQ(FilesOnTheUnit(), before + 2);
}

// The unit goes while a map is written onto its card: its link dropped, or its
// process killed. The program ends the write as a lost link, not as a fault of
// the card, and sends nothing more to the unit; the cut file is erased by the
// unit that holds it, or, when the unit itself died, is never listed as a map
// and goes at the unit's next start. The same map can then be sent again.
class CardUnitLost : public CardUnit {
protected:
    static constexpr int kPackets = 40;

    // Starts writing the map and sends its first packets.
    void StartWrite(const std::string& path) {
        files_before = unit.Ask("files");
        std::ofstream(path, std::ios::binary) << Bytes(512 * kPackets);
        ASSERT_TRUE(map.LoadData(path));
        ASSERT_TRUE(link.StartFlashProgramming(path, kCard, map.DataLength())) << Boxes();
        engine.CartridgeData = &map;
        engine.TransferState = kWritePackets;
        engine.PacketOffset = 0;
        for (int i = 0; i < 5; ++i) {
            engine.tmrTransfer_Timer();
        }
        ASSERT_EQ(events.sent, std::vector<bool>(5, true)) << Boxes();
        ASSERT_EQ(unit.Ask("files"), "ok " + std::to_string(std::stoi(files_before.substr(3)) + 1));
        // As the main window does: a unit that goes ends the transfer, and
        // the window names the lost link when the transfer was running.
        events.unit_lost = [this] { ended_as_lost = engine.UnitLost() || ended_as_lost; };
    }
    // The program's side once the unit went.
    void ExpectEndedAsALostLink() {
        ASSERT_TRUE(DeliverUntil([&] { return !link.Connected(); }));
        // The transfer timer that was armed still fires.
        engine.tmrTransfer_Timer();
        EXPECT_TRUE(ended_as_lost) << "the write did not end as a lost link";
        EXPECT_EQ(Boxes(), "") << "a lost link was reported as a fault of the card";
        EXPECT_NE(engine.TransferState, kWritePackets);
        EXPECT_FALSE(link.CardFileOpen());
        EXPECT_EQ(events.sent, std::vector<bool>(5, true));
        EXPECT_EQ(beeps, 0);
    }
    // After the unit quit: neither mtools, even of hidden files, nor fsck.fat
    // finds anything of the cut map.
    void ExpectNothingOnTheCard() {
        QP_REQUIRE_PROGRAM("fsck.fat");
        const auto all = testsupport::RunCommand({"mdir", "-a", "-i", Volume(), "::"});
        EXPECT_EQ(all.out.find("QCM"), std::string::npos) << all.out;
        const auto checked = testsupport::FsckCardImage(image_file, dir.File("volume.img"));
        EXPECT_EQ(checked.exit_code, 0) << checked.out << checked.err;
        EXPECT_EQ(checked.out.find("QCM"), std::string::npos) << checked.out;
    }
    // Waits until the unit has mounted its card: the unit answers its
    // status once the mount, and with it the erase of unfinished files, is
    // done.
    void WaitForTheCard() {
        ASSERT_TRUE(DeliverUntil([&] {
            LinkControl::DeviceStatus status;
            (void)adapter.SelectHost(link.RemoteHostHandle);
            const bool ready = adapter.FLGetDeviceStatus(kCard, &status) == 0 && status.Ready && status.Formatted;
            (void)adapter.SelectHost(link.LocalHostHandle);
            return ready;
        }));
    }
    // The bytes in use on the unit's card, as the unit counts them.
    int32_t BytesUsedOnTheCard() {
        LinkControl::DeviceStatus status;
        (void)adapter.SelectHost(link.RemoteHostHandle);
        const int32_t read = adapter.FLGetDeviceStatus(kCard, &status);
        (void)adapter.SelectHost(link.LocalHostHandle);
        return read == 0 ? status.BytesUsed : -1;
    }
    // mdir's line of the card's free bytes, read while no unit holds it.
    std::string FreeForMtools() {
        const auto listed = testsupport::RunCommand({"mdir", "-i", Volume(), "::"});
        const size_t at = listed.out.find(" bytes free");
        if (at == std::string::npos) {
            return {};
        }
        const size_t line = listed.out.rfind('\n', at);
        const size_t begin = line == std::string::npos ? 0 : line + 1;
        return listed.out.substr(begin, at - begin);
    }
    // The same map sent again goes on the card whole.
    void ExpectSentAgain(const std::string& path, const std::string& on_card) {
        events.sent.clear();
        events.unit_lost = nullptr;
        ASSERT_NO_FATAL_FAILURE(WaitForTheCard());
        ASSERT_NO_FATAL_FAILURE(WriteMap(path));
        EXPECT_EQ(events.sent, std::vector<bool>(kPackets, true)) << Boxes();
        EXPECT_EQ(Boxes(), "");
        ASSERT_EQ(unit.Quit(), 0);
        const auto copied = testsupport::CardImageFile(image_file, on_card);
        ASSERT_EQ(copied.exit_code, 0) << copied.err;
        EXPECT_TRUE(copied.out == Bytes(512 * kPackets)) << copied.out.size() << " bytes";
        const auto checked = testsupport::FsckCardImage(image_file, dir.File("volume.img"));
        EXPECT_EQ(checked.exit_code, 0) << checked.out << checked.err;
    }

    bool ended_as_lost = false;
    // The unit's own answer to "files" before the write.
    std::string files_before;
};

TEST_F(CardUnitLost, ALinkDroppedDuringAMapWriteLeavesNoCutFile) {
    const std::string path = dir.File("HUGE.QCM");
    ASSERT_NO_FATAL_FAILURE(StartWrite(path));
    ASSERT_EQ(unit.Ask("disconnect " + std::to_string(program_port)), "ok");
    ASSERT_NO_FATAL_FAILURE(ExpectEndedAsALostLink());
    EXPECT_EQ(unit.AskUntil("files", files_before), files_before) << "the unit kept the cut file";
    ASSERT_EQ(unit.Quit(), 0);
    ASSERT_NO_FATAL_FAILURE(ExpectNothingOnTheCard());
    ASSERT_NO_FATAL_FAILURE(StartUnit());
    EXPECT_EQ(unit.AskUntil("files", files_before), files_before);
    ASSERT_NO_FATAL_FAILURE(ExpectSentAgain(path, "HUGE.QCM"));
}

TEST_F(CardUnitLost, AUnitKilledDuringAMapWriteLeavesNoCutFile) {
    const std::string path = dir.File("BIG1.QCM");
    ASSERT_NO_FATAL_FAILURE(StartWrite(path));
    unit.Process().Kill();
    ASSERT_NO_FATAL_FAILURE(ExpectEndedAsALostLink());
    // The card as the dead unit left it lists no map of a few packets.
    const auto listed = testsupport::RunCommand({"mdir", "-i", Volume(), "::"});
    EXPECT_EQ(listed.out.find("BIG1"), std::string::npos) << listed.out;
    // Started again, the unit lists nothing of it and, once its card is
    // mounted, leaves nothing of it.
    ASSERT_NO_FATAL_FAILURE(StartUnit());
    ASSERT_NO_FATAL_FAILURE(WaitForTheCard());
    EXPECT_EQ(unit.AskUntil("files", files_before), files_before);
    ASSERT_EQ(unit.Quit(), 0);
    ASSERT_NO_FATAL_FAILURE(ExpectNothingOnTheCard());
    ASSERT_NO_FATAL_FAILURE(StartUnit());
    ASSERT_NO_FATAL_FAILURE(ExpectSentAgain(path, "BIG1.QCM"));
}

// The unit dies some hundreds of KB into a map that follows a map the card
// holds already, so that the cut map reaches past the first sector of the
// card's FAT, which the unit then had put on the card. Started again, the
// unit erases the cut map with every cluster it took: fsck.fat finds nothing,
// and the card has the free space that it had before the write, for the unit
// as for mtools.
TEST_F(CardUnitLost, AUnitKilledHundredsOfKilobytesIntoAMapLeavesTheCardAsItWas) {
    QP_REQUIRE_PROGRAM("fsck.fat");
    ASSERT_EQ(unit.Quit(), 0);
    // 300 clusters of 4 KB: the next map begins 40 clusters short of the
    // end of the FAT's first sector.
    const std::string resident = dir.File("resident.bin");
    std::ofstream(resident, std::ios::binary) << Bytes(300 * 4096);
    const auto copied = testsupport::RunCommand({"mcopy", "-i", Volume(), resident, "::RESIDENT.QCM"});
    ASSERT_EQ(copied.exit_code, 0) << copied.err;
    const std::string free_before = FreeForMtools();
    ASSERT_NE(free_before, "");
    ASSERT_NO_FATAL_FAILURE(StartUnit());
    ASSERT_NO_FATAL_FAILURE(WaitForTheCard());
    const int32_t used_before = BytesUsedOnTheCard();
    ASSERT_GT(used_before, 300 * 4096);
    files_before = unit.Ask("files");

    const std::string path = dir.File("CUT.QCM");
    std::ofstream(path, std::ios::binary) << Bytes(1200 * 512);
    ASSERT_TRUE(map.LoadData(path));
    ASSERT_TRUE(link.StartFlashProgramming(path, kCard, map.DataLength())) << Boxes();
    engine.CartridgeData = &map;
    engine.TransferState = kWritePackets;
    engine.PacketOffset = 0;
    // 800 packets: 100 clusters, 60 of them past the FAT's first sector.
    while (engine.PacketOffset < 800 * 512 && engine.TransferState == kWritePackets) {
        engine.tmrTransfer_Timer();
    }
    ASSERT_EQ(events.sent, std::vector<bool>(800, true)) << Boxes();
    events.unit_lost = [this] { ended_as_lost = engine.UnitLost() || ended_as_lost; };
    unit.Process().Kill();
    ASSERT_TRUE(DeliverUntil([&] { return !link.Connected(); }));
    engine.tmrTransfer_Timer();
    EXPECT_TRUE(ended_as_lost);

    ASSERT_NO_FATAL_FAILURE(StartUnit());
    ASSERT_NO_FATAL_FAILURE(WaitForTheCard());
    EXPECT_EQ(unit.AskUntil("files", files_before), files_before);
    EXPECT_EQ(BytesUsedOnTheCard(), used_before);
    ASSERT_EQ(unit.Quit(), 0);
    const auto checked = testsupport::FsckCardImage(image_file, dir.File("volume.img"));
    EXPECT_EQ(checked.exit_code, 0) << checked.out << checked.err;
    EXPECT_EQ(FreeForMtools(), free_before);
    const auto kept = testsupport::CardImageFile(image_file, "RESIDENT.QCM");
    ASSERT_EQ(kept.exit_code, 0) << kept.err;
    EXPECT_TRUE(kept.out == Bytes(300 * 4096)) << kept.out.size() << " bytes";
}

// A map and the name it has on the card.
struct CardMap {
    const char* name;
    const char* on_card;
};

class CardUnitMaps : public CardUnit {
protected:
    // Sends each map in turn, each of its own bytes; none is refused.
    void WriteMaps(const std::vector<CardMap>& maps) {
        for (size_t i = 0; i < maps.size(); ++i) {
            SCOPED_TRACE(maps[i].name);
            const std::string path = dir.File(maps[i].name);
            std::ofstream(path, std::ios::binary) << Bytes(600 + i);
            ASSERT_NO_FATAL_FAILURE(WriteMap(path));
            EXPECT_TRUE(view.boxes.empty()) << Boxes();
            EXPECT_FALSE(link.CardFileOpen());
        }
    }
    // After the unit quit: mtools lists each map under its name on the card
    // and reads it back byte for byte, and fsck.fat finds nothing wrong.
    void ExpectOnTheCard(const std::vector<CardMap>& maps) {
        QP_REQUIRE_PROGRAM("fsck.fat");
        const std::string listing = Listing();
        for (size_t i = 0; i < maps.size(); ++i) {
            SCOPED_TRACE(maps[i].name);
            EXPECT_NE(listing.find(std::string("::/") + maps[i].on_card), std::string::npos) << listing;
            const auto copied = testsupport::CardImageFile(image_file, maps[i].on_card);
            ASSERT_EQ(copied.exit_code, 0) << copied.err;
            EXPECT_TRUE(copied.out == Bytes(600 + i)) << copied.out.size() << " bytes";
        }
        const auto checked = testsupport::FsckCardImage(image_file, dir.File("volume.img"));
        EXPECT_EQ(checked.exit_code, 0) << checked.out << checked.err;
    }
};

// Names the card refuses go on it under their short alias. Two maps whose
// names begin alike take "~1" and "~2", as the card's file system numbers
// them; a name the card takes as it stands still clashes with its own file.
TEST_F(CardUnitMaps, MapsWhoseNamesBeginAlikeTakeTheFirstFreeAlias) {
    const std::vector<CardMap> maps = {{"Harbour (North).qcm", "HARBOU~1.QCM"},
                                       {"Harbour (South).qcm", "HARBOU~2.QCM"}};
    const int16_t before = FilesOnTheUnit();
    ASSERT_NO_FATAL_FAILURE(WriteMaps(maps));
    const std::string plain = dir.File("PLAIN.QCM");
    std::ofstream(plain, std::ios::binary) << Bytes(100);
    ASSERT_NO_FATAL_FAILURE(WriteMap(plain));
    ASSERT_TRUE(map.LoadData(plain));
    EXPECT_FALSE(link.StartFlashProgramming(plain, kCard, map.DataLength()));
    ASSERT_EQ(view.boxes.size(), 1U);
    EXPECT_EQ(view.boxes[0].text.substr(0, view.boxes[0].text.find('\r')),
              "A file by this name already exists on the MMC card.");
    EXPECT_EQ(FilesOnTheUnit(), before + 3);
    ASSERT_EQ(unit.Quit(), 0);
    ExpectOnTheCard(maps);
}

// The aliases of long names the card took are names on the card too: a
// refused name that shortens alike is offered "~1", then "~2", each there
// already, and goes on as "~3"; the maps before it keep their bytes, and the
// card files panel lists the three files the card holds.
TEST_F(CardUnitMaps, ARefusedNameIsNeverWrittenOverAMapWhoseAliasItWasOffered) {
    const std::vector<CardMap> maps = {{"Harbour North.qcm", "Harbour North.qcm"},
                                       {"Harbour South.qcm", "Harbour South.qcm"},
                                       {"Harbour (West).qcm", "HARBOU~3.QCM"}};
    ASSERT_NO_FATAL_FAILURE(WriteMaps(maps));
    std::vector<std::string> rows;
    for (const auto& row : ListCardFiles(adapter, link.RemoteHostHandle * 5 + kCard, link.LocalHostHandle)) {
        std::string text = row.first;
        std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
        rows.push_back(text);
    }
    std::sort(rows.begin(), rows.end());
    EXPECT_EQ(rows, (std::vector<std::string>{"harbour north.q 0.01 mb", "harbour south.q 0.01 mb",
                                              "harbou~3.qcm    0.01 mb"}));
    ASSERT_EQ(unit.Quit(), 0);
    ExpectOnTheCard(maps);
}

// The same map sent again asks the same question whether the card took its
// name or gave it a short one: no second copy is written under the next alias.
TEST_F(CardUnitMaps, TheSameMapSentAgainIsAClashUnderEitherName) {
    const std::vector<CardMap> maps = {{"Harbour North.qcm", "Harbour North.qcm"},
                                       {"Harbour (West).qcm", "HARBOU~2.QCM"}};
    ASSERT_NO_FATAL_FAILURE(WriteMaps(maps));
    const int16_t before = FilesOnTheUnit();
    for (const CardMap& m : maps) {
        SCOPED_TRACE(m.name);
        view.boxes.clear();
        const std::string path = dir.File(m.name);
        ASSERT_TRUE(map.LoadData(path));
        EXPECT_FALSE(link.StartFlashProgramming(path, kCard, map.DataLength()));
        ASSERT_EQ(view.boxes.size(), 1U);
        EXPECT_EQ(view.boxes[0].text.substr(0, view.boxes[0].text.find('\r')),
                  "A file by this name already exists on the MMC card.");
        EXPECT_FALSE(link.CardFileOpen());
    }
    EXPECT_EQ(FilesOnTheUnit(), before);
    ASSERT_EQ(unit.Quit(), 0);
    ExpectOnTheCard(maps);
    EXPECT_EQ(Listing().find("HARBOU~3"), std::string::npos) << Listing();
}

// Two maps of one size whose names the card refuses and that shorten alike:
// the second is another map, not the first sent again, and goes on under the
// next alias with its own bytes; the first keeps its own.
TEST_F(CardUnitMaps, AnotherMapOfTheSameSizeUnderTheSameAliasGoesOnUnderTheNext) {
    const std::string first = dir.File("Cape:East.qcm");
    const std::string second = dir.File("Cape?East.qcm");
    std::ofstream(first, std::ios::binary) << Bytes(1500);
    std::string other = Bytes(1500);
    other[1499] = static_cast<char>(other[1499] ^ 0x5A);
    std::ofstream(second, std::ios::binary) << other;
    const int16_t before = FilesOnTheUnit();
    for (const std::string& path : {first, second}) {
        SCOPED_TRACE(path);
        ASSERT_NO_FATAL_FAILURE(WriteMap(path));
        EXPECT_EQ(Boxes(), "");
        EXPECT_FALSE(link.CardFileOpen());
    }
    EXPECT_EQ(FilesOnTheUnit(), before + 2);
    ASSERT_EQ(unit.Quit(), 0);
    const auto kept = testsupport::CardImageFile(image_file, "CAPE_E~1.QCM");
    ASSERT_EQ(kept.exit_code, 0) << kept.err;
    EXPECT_TRUE(kept.out == Bytes(1500)) << "the first map changed";
    const auto sent = testsupport::CardImageFile(image_file, "CAPE_E~2.QCM");
    ASSERT_EQ(sent.exit_code, 0) << sent.err << Listing();
    EXPECT_TRUE(sent.out == other) << sent.out.size() << " bytes";
}

// The user data of the program's own data store on the card in the PC's card
// reader, through the real control's data search; the card then read with
// mtools.
class CardReaderUserData : public ::testing::Test {
protected:
    void SetUp() override {
        QP_REQUIRE_PROGRAM("mdir");
        control.AttachWhenServed();
        link.RequestUpdates();
        { std::ofstream create(image_file, std::ios::binary | std::ios::trunc); }
        std::filesystem::resize_file(image_file, 8 * 1024 * 1024);
        ASSERT_NE(platform::SimulatedPort(1)->InsertCard(1, image_file), nullptr);
        link.SetLPTPort(1);
        link.OpenLPTPort();
        ASSERT_TRUE(link.LPTPortOpen) << (view.boxes.empty() ? "" : view.boxes.back().text);
        ASSERT_TRUE(qp::testing::PumpUntil([&] { return control->FLFormatDevice(0, "CARD") == 0; }));
    }
    void TearDown() override {
        if (link.LPTPortOpen) {
            link.CloseLPTPort();
        }
        platform::SimulatedPort(1)->RemoveCard(1);
    }
    // The window's modal wait: the control's data-search events handed to it
    // until it is hidden, as the main window's loop does.
    void Wait() {
        const int hidden_before = hides;
        const auto step = [&] {
            std::vector<qp::testing::RecordedEvent> recorded;
            recorded.swap(control.sink.events);
            for (auto& e : recorded) {
                int16_t p = 0;
                int32_t error = 0;
                if (e.args.empty()) {
                    continue;
                }
                if (e.id == 34 && e.args[0].ToI2(p)) {
                    window.DRLoadUserDataUpdate(p);
                } else if (e.id == 32 && e.args[0].ToI2(p)) {
                    window.DRSaveUserDataUpdate(p);
                } else if (e.id == 33 && e.args[0].ToI4(error)) {
                    window.DRLoadUserDataDone(error);
                } else if (e.id == 31 && e.args[0].ToI4(error)) {
                    window.DRSaveUserDataDone(error);
                }
            }
            return hides > hidden_before;
        };
        const uint32_t start = platform::GetTickCount();
        bool ended = false;
        while (!ended && platform::TickDiff(platform::GetTickCount(), start) < 30000U) {
            ended = qp::testing::PumpUntil(step);
        }
        ASSERT_TRUE(ended) << "no end of the card's load or save";
    }
    int16_t StoredWaypoints() {
        int16_t count = -1;
        (void)control->DSGetNumWaypoints(&count);
        return count;
    }
    std::string Volume() { return testsupport::CardImageVolume(image_file); }

    testsupport::TempDir dir;
    testsupport::ScopedEnv runtime{"XDG_RUNTIME_DIR", PrivateFolder(dir.Path())};
    const std::string image_file = dir.File("reader.img");
    qp::testing::ControlRef control;
    ktv::QuillaneLinkControl adapter{*control};
    FakeView view;
    RecordingEvents events;
    Connection link{adapter, view, events};
    std::vector<std::string> boxes;
    int hides = 0;
    CardUserData window{adapter,
                        {[this] { Wait(); }, [this] { ++hides; }, {},
                         [this](const std::string& t) { boxes.push_back(t); }, [this] { return link.LPTPortOpen; },
                         {}}};
};

TEST_F(CardReaderUserData, SavedOnTheCardAsDataUsrAndLoadedBack) {
    control->DSDeleteAllWaypoints();
    int16_t number = -1;
    ASSERT_EQ(control->DSCreateWaypoint(11, 22, 33, "ON CARD", 0, 1, 0, &number), 0);
    ASSERT_EQ(control->DSCreateWaypoint(44, 55, 66, "SECOND", 0, 1, 0, &number), 0);
    window.SaveData();
    EXPECT_EQ(hides, 1);
    EXPECT_TRUE(boxes.empty()) << boxes.front();
    EXPECT_EQ(StoredWaypoints(), 0) << "through the card reader the store is emptied after the save";

    window.LoadData();
    EXPECT_EQ(hides, 2);
    EXPECT_TRUE(boxes.empty()) << boxes.front();
    EXPECT_EQ(StoredWaypoints(), 2);
    LinkControl::WaypointRecord record;
    int16_t first = -1;
    ASSERT_EQ(adapter.DSGetWaypointNum(0, &first), 0);
    ASSERT_EQ(adapter.DSGetWaypoint(first, &record), 0);
    EXPECT_EQ(record.Name, "ON CARD");
    control->DSDeleteAllWaypoints();

    link.CloseLPTPort();
    platform::SimulatedPort(1)->RemoveCard(1);
    const auto listed = testsupport::RunCommand({"mdir", "-i", Volume(), "::"});
    EXPECT_NE(listed.out.find("DATA     USR"), std::string::npos) << listed.out << listed.err;
}

TEST_F(CardReaderUserData, ACardWithoutUserDataSaysSoAndTheWindowCloses) {
    window.LoadData();
    EXPECT_EQ(hides, 1);
    EXPECT_EQ(boxes, std::vector<std::string>{"User data file not found on the selected MMC card."});
}

// A folder given for the unit's data store that is not there is a mistake of
// the one who starts it: the unit says so and does not start, rather than
// keeping its store somewhere else.
TEST(TestUnit, AFolderThatIsNotThereStopsItFromStarting) {
    testsupport::TempDir dir;
    const std::string missing = dir.File("no-such-folder");
    const testsupport::CommandResult r = testsupport::RunCommand({TEST_UNIT_PROGRAM, "--folder", missing}, "quit\n");
    EXPECT_EQ(r.exit_code, 2);
    EXPECT_EQ(r.out.find("ready"), std::string::npos) << r.out;
    EXPECT_NE(r.err.find("no folder " + missing), std::string::npos) << r.err;
    EXPECT_FALSE(std::filesystem::exists(missing));
}

}  // namespace
}  // namespace ktv::linktest
