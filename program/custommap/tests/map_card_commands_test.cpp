// The master map's card entries with the real control and the test unit on a
// loopback link: the chosen card's files listed beside the map, the built map
// sent to that card in packets by the main window's transfer timer, and the
// file erased again.
#include "program/custommap/map_card_commands.h"

#include <gtest/gtest.h>

#include <QListWidget>
#include <algorithm>
#include <cctype>
#include <fstream>

#include "control/automation/quillane_interface.h"
#include "program/custommap/tests/master_map_fixture.h"
#include "program/link/connection.h"
#include "program/link/transfer_engine.h"
#include "program/shell/main_menus.h"
#include "program/shell/transfer_dialogs.h"
#include "program/shell/transfer_steps.h"
#include "testsupport/test_host/test_host_process.h"

namespace ktv {
namespace {

using master_map_tests::MasterMapWindow;
using master_map_tests::PumpUntil;

std::string Lower(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
    return text;
}

class MapCard : public MasterMapWindow {
protected:
    void BeforeClose() override {
        if (unit.Process().Running()) {
            (void)unit.Quit();
        }
    }
    QListWidget* List(const char* name) const { return map->Form()->findChild<QListWidget*>(name); }

    qp::testhost::TestHostProcess unit;
};

TEST_F(MapCard, TheBuiltMapGoesToTheChosenCardIsListedAndErased) {
    ASSERT_TRUE(WaitIdle());
    qp::IQuillane* control = main->Quillane().Control();
    Connection* link = main->GPSConnection();
    ASSERT_NE(link, nullptr);
    MapCardCommands* commands = map->CardCommands();
    ASSERT_NE(commands, nullptr);
    QListWidget* devices = List("lstDevices");
    QListWidget* files = List("lstFiles");
    ASSERT_NE(devices, nullptr);
    ASSERT_NE(files, nullptr);

    // No card chosen: the built file is read first, then refused.
    const std::string built = dir.File("Harbour map.qcm");
    std::string bytes(512 * 4 + 300, '\0');
    for (size_t i = 0; i < bytes.size(); ++i) {
        bytes[i] = static_cast<char>(i * 31 % 251);
    }
    std::ofstream(built, std::ios::binary) << bytes;
    dynamic_cast<MapData&>(main->TheMapData()).SetCartridgeFileName(built);
    main->RunCommand("mnuUploadMap");
    ASSERT_EQ(dialogs.asked.size(), 1U);
    EXPECT_EQ(dialogs.asked[0].text, "You must select a valid MMC card first.");
    EXPECT_EQ(commands->CartridgeData().DataLength(), static_cast<int32_t>(bytes.size()));

    ASSERT_TRUE(unit.Start(TEST_UNIT_PROGRAM, {}, {"--folder", dir.File("unit"), "--card", dir.File("card.img")}));
    ASSERT_TRUE(unit.LinkTo([&](uint16_t port) { control->NetworkStartListening(static_cast<int16_t>(port)); }));
    ASSERT_TRUE(PumpUntil([&] { return link->Connected() && devices->count() > 0; }));
    // The unit's card comes empty: it is formatted first.
    ASSERT_TRUE(PumpUntil([&] {
        (void)control->SelectHost(link->RemoteHostHandle);
        const int32_t formatted = control->FLFormatDevice(0, "CARD");
        (void)control->SelectHost(link->LocalHostHandle);
        return formatted == 0;
    }));
    ASSERT_TRUE(PumpUntil([&] { return devices->count() > 0 && devices->item(0)->text().startsWith("CARD", Qt::CaseInsensitive); }))
        << (devices->count() > 0 ? devices->item(0)->text().toStdString() : "none");

    // Choosing the card lists its files (none yet).
    devices->setCurrentRow(-1);
    devices->setCurrentRow(0);
    EXPECT_EQ(commands->SelectedDeviceKey(), link->RemoteHostHandle * 5);
    EXPECT_EQ(files->count(), 0);

    const auto files_on_unit = [&] {
        int16_t count = -1;
        (void)control->SelectHost(link->RemoteHostHandle);
        (void)control->FLGetNumFiles(&count);
        (void)control->SelectHost(link->LocalHostHandle);
        return count;
    };
    const int16_t before = files_on_unit();
    main->RunCommand("mnuUploadMap");
    TransferSteps* transfers = main->Transfers();
    ASSERT_NE(transfers, nullptr);
    ASSERT_TRUE(PumpUntil([&] { return dialogs.beeps == 1; })) << "the finished write beeps";
    EXPECT_FALSE(link->CardFileOpen());
    EXPECT_EQ(transfers->Engine().TransferState, kTransferCancelled) << "a finished write is left alone";
    EXPECT_FALSE(transfers->Progress().isVisible());
    EXPECT_EQ(control->GetCurrentHost(), link->LocalHostHandle);
    // The link lists the card again once its files have changed.
    ASSERT_TRUE(PumpUntil([&] { return files->count() == 1; }));
    EXPECT_EQ(Lower(files->item(0)->text().toStdString()), "harbour map.qcm 0.01 mb");

    // Erase: No keeps it, Yes erases it.
    files->setCurrentRow(0);
    dialogs.Answer(platform::vbNo);
    main->RunCommand("mnuGPSEraseSection");
    EXPECT_EQ(dialogs.asked.back().text, "Are you sure you want to erase the selected file?");
    EXPECT_EQ(dialogs.asked.back().style, platform::vbYesNo);
    EXPECT_EQ(files->count(), 1);
    files->setCurrentRow(0);
    dialogs.Answer(platform::vbYes);
    main->RunCommand("mnuGPSEraseSection");
    ASSERT_TRUE(PumpUntil([&] { return files->count() == 0; }));
    EXPECT_EQ(control->GetCurrentHost(), link->LocalHostHandle);
    EXPECT_EQ(files_on_unit(), before);
    // Nothing chosen: the erase says so.
    files->setCurrentRow(-1);
    main->RunCommand("mnuGPSEraseSection");
    EXPECT_EQ(dialogs.asked.back().text, "You must select a file to erase.");
}

}  // namespace
}  // namespace ktv
