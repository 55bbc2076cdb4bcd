// A map file written onto the test unit's simulated card through the real
// control, over loopback TCP, in packets of 512 bytes; the card image is then
// read with mtools.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <fstream>
#include <string>
#include <vector>

#include "program/link/card_files.h"
#include "program/link/card_writing.h"
#include "program/link/tests/control_link_fixture.h"
#include "program/link/transfer_engine.h"
#include "testsupport/process.h"
#include "testsupport/temp_dir.h"
#include "testsupport/test_host/test_host_process.h"

namespace ktv::linktest {
namespace {

class CardUnit : public ::testing::Test {
protected:
    static constexpr int16_t kCard = 0;

    void SetUp() override {
        QP_REQUIRE_PROGRAM("mdir");
        control.AttachWhenServed();
        link.RequestUpdates();
        ASSERT_TRUE(unit.Start(TEST_UNIT_PROGRAM, {}, {"--folder", dir.File("unit"), "--card", image_file}));
        const uint16_t port = qp::testing::FreePort();
        ASSERT_NE(port, 0);
        control->NetworkStartListening(static_cast<int16_t>(port));
        ASSERT_NE(unit.Listen(), 0);
        ASSERT_EQ(unit.Ask("connect " + std::to_string(port)), "ok");
        ASSERT_TRUE(DeliverUntil([&] { return link.Connected(); }));
        ASSERT_NE(link.RemoteHostHandle, link.LocalHostHandle);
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
    std::string Volume() {
        std::ifstream in(image_file, std::ios::binary);
        unsigned char entry[16] = {};
        in.seekg(446);
        in.read(reinterpret_cast<char*>(entry), sizeof entry);
        const uint64_t start =
            entry[8] | (entry[9] << 8) | (entry[10] << 16) | (static_cast<uint64_t>(entry[11]) << 24);
        return image_file + "@@" + std::to_string(start * 512);
    }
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
    const std::string image_file = dir.File("card.img");
    qp::testing::ControlRef control;
    ktv::QuillaneLinkControl adapter{*control};
    FakeView view;
    CardEvents events;
    Connection link{adapter, view, events};
    qp::testhost::TestHostProcess unit;
    FlashDataObject map;
    int beeps = 0;
    TransferEngine engine{
        link, {[this](float p) { view.progress.push_back(p); }, [this] { ++beeps; }, {}, {}, {}, {}, {}, {}, {}}};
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

}  // namespace
}  // namespace ktv::linktest
