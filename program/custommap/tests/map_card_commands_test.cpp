// The master map's card entries with the real control and the test unit on a
// loopback link: the chosen card's files listed beside the map, the built map
// sent to that card in packets by the main window's transfer timer, and the
// file erased again.
#include "program/custommap/map_card_commands.h"

#include <gtest/gtest.h>

#include <QListWidget>
#include <QTest>
#include <QTimer>
#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>

#include "control/automation/quillane_interface.h"
#include "program/custommap/tests/master_map_fixture.h"
#include "program/link/connection.h"
#include "program/link/transfer_engine.h"
#include "program/shell/link_commands.h"
#include "program/shell/main_menus.h"
#include "program/shell/transfer_dialogs.h"
#include "program/shell/transfer_steps.h"
#include "testsupport/card_image.h"
#include "testsupport/program_files.h"
#include "testsupport/test_host/test_host_process.h"
#include "testsupport/top_level_window.h"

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
    // The rows of a list, as shown.
    static std::vector<std::string> Rows(const QListWidget& list) {
        std::vector<std::string> rows;
        for (int i = 0; i < list.count(); ++i) {
            rows.push_back(Lower(list.item(i)->text().toStdString()));
        }
        return rows;
    }
    // The row of the card of `host` in the card list; -1 when it is not listed.
    static int CardRow(const QListWidget& devices, int16_t host) {
        for (int i = 0; i < devices.count(); ++i) {
            if (devices.item(i)->data(Qt::UserRole).toInt() / 5 == host) {
                return i;
            }
        }
        return -1;
    }
    // The key (host * 5 + device) of the card chosen in the card list; -1
    // for none.
    static int32_t ChosenCardKey(const QListWidget& devices) {
        const QList<QListWidgetItem*> chosen = devices.selectedItems();
        return chosen.isEmpty() ? -1 : chosen.front()->data(Qt::UserRole).toInt();
    }
    // A user's click on a row of a list.
    static void Click(QListWidget& list, int row) {
        ASSERT_GE(row, 0);
        QListWidgetItem* item = list.item(row);
        list.scrollToItem(item);
        QTest::mouseClick(list.viewport(), Qt::LeftButton, {}, list.visualItemRect(item).center());
    }
    // The card of a host formatted under `label`, with files of those names
    // written onto it through the control.
    void PrepareCard(int16_t host, int32_t key, const std::string& label, const std::vector<std::string>& names) {
        qp::IQuillane& quillane = *main->Quillane().Control();
        ASSERT_TRUE(PumpUntil([&] {
            return OnHost(host, [&] { return quillane.FLFormatDevice(static_cast<int16_t>(key % 5), label) == 0; });
        }));
        for (const std::string& name : names) {
            ASSERT_NO_FATAL_FAILURE(WriteCardFile(host, key, name));
        }
    }
    // A file of the type given (a map library unless told otherwise).
    void WriteCardFile(int16_t host, int32_t key, const std::string& name, int16_t type = 10) {
        LinkControl& control = main->Communications()->Control();
        const std::vector<uint8_t> bytes(700, static_cast<uint8_t>(name.size()));
        ASSERT_TRUE(OnHost(host, [&] {
            int32_t handle = 0;
            return control.FLOpenFileForWrite(static_cast<int16_t>(key % 5), 700, name, 0, 0, type, &handle) == 0 &&
                   control.FLWriteFileData(handle, 700, bytes.data()) == 0 && control.FLCloseFile(handle) == 0;
        })) << name;
    }
    // A call of the control on `host`, the program's own host selected again
    // after it.
    bool OnHost(int16_t host, const std::function<bool()>& call) {
        LinkControl& control = main->Communications()->Control();
        (void)control.SelectHost(host);
        const bool done = call();
        (void)control.SelectHost(main->GPSConnection()->LocalHostHandle);
        return done;
    }
    // A built map of that file name sent with Upload Map to the card of the
    // host, chosen with a click; the boxes asked before are forgotten.
    void UploadMapTo(const std::string& name, int16_t host, const std::string& bytes = std::string(1500, 'm')) {
        const std::string built = dir.File(name);
        std::ofstream(built, std::ios::binary) << bytes;
        dynamic_cast<MapData&>(main->TheMapData()).SetCartridgeFileName(built);
        QListWidget* devices = List("lstDevices");
        ASSERT_TRUE(PumpUntil([&] { return CardRow(*devices, host) >= 0; }));
        Click(*devices, CardRow(*devices, host));
        dialogs.asked.clear();
        main->RunCommand("mnuUploadMap");
    }
    // The test unit with its own card, linked over loopback TCP; started as a
    // user starts it beside the program, in the same environment (the same
    // runtime folder among it).
    // The test unit linked, with its card formatted and listed.
    void LinkTheUnitWithAnEmptyCard() {
        QListWidget* devices = List("lstDevices");
        const Connection& link = *main->GPSConnection();
        std::filesystem::create_directories(dir.File("unit"));
        ASSERT_NO_FATAL_FAILURE(LinkTheUnit());
        ASSERT_TRUE(PumpUntil([&] { return CardRow(*devices, link.RemoteHostHandle) >= 0; }));
        const int32_t key = devices->item(CardRow(*devices, link.RemoteHostHandle))->data(Qt::UserRole).toInt();
        ASSERT_NO_FATAL_FAILURE(PrepareCard(link.RemoteHostHandle, key, "CARD", {}));
    }
    // Waits until the linked unit serves its card, opening its reader again
    // when the unit that went before still held the port as this one started.
    void WaitForTheUnitsCard() {
        const int16_t host = main->GPSConnection()->RemoteHostHandle;
        ASSERT_TRUE(PumpUntil([&] {
            const bool ready = OnHost(host, [&] {
                LinkControl::DeviceStatus status;
                return main->Communications()->Control().FLGetDeviceStatus(0, &status) == 0 && status.Ready &&
                       status.Formatted;
            });
            if (!ready) {
                (void)unit.Ask("lpt 1");
            }
            return ready;
        }));
    }
    void LinkTheUnit() {
        ASSERT_TRUE(unit.Start(TEST_UNIT_PROGRAM, {}, {"--folder", dir.File("unit"), "--card", dir.File("card.img")}));
        qp::IQuillane* control = main->Quillane().Control();
        ASSERT_TRUE(unit.LinkTo([&](uint16_t port) { control->NetworkStartListening(static_cast<int16_t>(port)); }));
        ASSERT_TRUE(PumpUntil([&] { return main->GPSConnection()->Connected(); }));
    }

    qp::testhost::TestHostProcess unit;
};

// The card in the reader on the program's first parallel port, for the whole
// test program: the simulated port looks for its cards once, when a reader
// first drives it. Each test that uses the card formats it first.
class ReaderCard : public ::testing::Environment {
public:
    void SetUp() override {
        const char* folder = std::getenv("TEST_TMPDIR");
        ASSERT_NE(folder, nullptr);
        Path() = std::string(folder) + "/reader-card.img";
        { std::ofstream create(Path(), std::ios::binary); }
        std::filesystem::resize_file(Path(), 16u << 20);
        setenv("QP_LPT1_CARD1", Path().c_str(), 1);
    }
    static std::string& Path() {
        static std::string path;
        return path;
    }
};
[[maybe_unused]] ::testing::Environment* const kReaderCard = ::testing::AddGlobalTestEnvironment(new ReaderCard);

// The card reader on the program's own first parallel port, which holds a card
// of its own.
class TwoCards : public MapCard {
protected:
    void SetUp() override {
        std::filesystem::create_directories(dir.File("unit"));
        MapCard::SetUp();
    }
    void BeforeClose() override {
        main->RunCommand("mnuGPSMMCDisconnect");
        MapCard::BeforeClose();
    }
};

// Open Parallel Port alone, no unit linked: the card panes show the card in
// the reader and its files.
TEST_F(TwoCards, TheCardReaderAloneShowsItsCardAndItsFiles) {
    ASSERT_TRUE(WaitIdle());
    QListWidget* devices = List("lstDevices");
    QListWidget* files = List("lstFiles");
    Connection& link = *main->GPSConnection();
    main->RunCommand("mnuGPSMMC");
    ASSERT_TRUE(link.LPTPortOpen);
    EXPECT_FALSE(link.Connected());
    ASSERT_TRUE(PumpUntil([&] { return CardRow(*devices, link.LocalHostHandle) >= 0; }));
    const int32_t key = devices->item(CardRow(*devices, link.LocalHostHandle))->data(Qt::UserRole).toInt();
    ASSERT_NO_FATAL_FAILURE(PrepareCard(link.LocalHostHandle, key, "READER", {"one.txt"}));
    ASSERT_TRUE(PumpUntil([&] { return Rows(*files) == std::vector<std::string>{"one.txt         0.01 mb"}; }))
        << ::testing::PrintToString(Rows(*files));
    EXPECT_TRUE(map->CardFramesVisible());
    for (const char* frame : {"fraDevices", "fraFiles"}) {
        const QWidget* shown = map->Form()->findChild<QWidget*>(frame);
        ASSERT_NE(shown, nullptr) << frame;
        EXPECT_TRUE(shown->isVisible()) << frame;
        EXPECT_GT(shown->height(), 0) << frame;
    }
    EXPECT_TRUE(devices->isVisible());
    EXPECT_EQ(main->PanelText(2), "Parallel port open");
    EXPECT_EQ(main->PanelText(4), "");
    (void)Screenshot("card-reader-alone");
}

// Open Parallel Port with no card in the reader: the empty card pane shows,
// and the status bar says why it is empty, also after the reader was polled.
TEST_F(MapCard, TheCardReaderWithoutACardSaysSo) {
    ASSERT_TRUE(WaitIdle());
    Connection& link = *main->GPSConnection();
    // The reader on the second port holds no card.
    link.SetLPTPort(2);
    main->RunCommand("mnuGPSMMC");
    ASSERT_TRUE(link.LPTPortOpen);
    EXPECT_TRUE(map->CardFramesVisible());
    EXPECT_EQ(main->PanelText(2), "Parallel port open");
    EXPECT_EQ(main->PanelText(4), "No MMC card in the card reader");
    EXPECT_FALSE(PumpUntil([&] { return main->PanelText(4) != "No MMC card in the card reader"; }, 3000));
    EXPECT_EQ(List("lstDevices")->count(), 0) << ::testing::PrintToString(Rows(*List("lstDevices")));
    EXPECT_TRUE(dialogs.asked.empty());
    main->RunCommand("mnuGPSMMCDisconnect");
}

// The unit stands for another machine: its card reader's port is not the
// program's, whichever of the two opens its port first, and both cards show.
TEST_F(TwoCards, TheUnitsCardReaderKeepsAPortLockOfItsOwn) {
    ASSERT_TRUE(WaitIdle());
    QListWidget* devices = List("lstDevices");
    Connection& link = *main->GPSConnection();
    main->RunCommand("mnuGPSMMC");
    ASSERT_TRUE(link.LPTPortOpen);
    ASSERT_TRUE(PumpUntil([&] { return CardRow(*devices, link.LocalHostHandle) >= 0; }));

    ASSERT_NO_FATAL_FAILURE(LinkTheUnit());
    EXPECT_TRUE(PumpUntil([&] { return CardRow(*devices, link.RemoteHostHandle) >= 0; }, 15000))
        << "the unit's card is not listed beside the reader's: " << ::testing::PrintToString(Rows(*devices));
    EXPECT_GE(CardRow(*devices, link.LocalHostHandle), 0);

    // The program's port closed and opened again while a unit (started,
    // not linked) holds its own: nothing stands in the way.
    ASSERT_EQ(unit.Quit(), 0);
    ASSERT_TRUE(PumpUntil([&] { return !link.Connected(); }));
    main->RunCommand("mnuGPSMMCDisconnect");
    ASSERT_TRUE(unit.Start(TEST_UNIT_PROGRAM, {}, {"--folder", dir.File("unit"), "--card", dir.File("card.img")}));
    main->RunCommand("mnuGPSMMC");
    EXPECT_TRUE(link.LPTPortOpen);
    EXPECT_TRUE(dialogs.asked.empty()) << dialogs.asked.front().text;
    EXPECT_TRUE(PumpUntil([&] { return CardRow(*devices, link.LocalHostHandle) >= 0; }));
}

// Open Parallel Port ends the link to a unit: with a unit linked it asks
// first. No keeps the unit and leaves the port closed; Yes ends the link and
// opens the port. With no unit linked it asks nothing.
TEST_F(TwoCards, OpenParallelPortWhileAUnitIsLinkedAsksFirst) {
    ASSERT_TRUE(WaitIdle());
    QListWidget* devices = List("lstDevices");
    Connection& link = *main->GPSConnection();
    ASSERT_NO_FATAL_FAILURE(LinkTheUnit());
    ASSERT_TRUE(PumpUntil([&] { return CardRow(*devices, link.RemoteHostHandle) >= 0; }));
    const std::string question =
        "Opening the parallel port disconnects the unit.\r\nDo you want to open the parallel port?";

    dialogs.Answer(platform::vbNo);
    main->RunCommand("mnuGPSMMC");
    ASSERT_EQ(dialogs.asked.size(), 1U) << "the unit was dropped without a word";
    EXPECT_EQ(dialogs.asked[0].text, question);
    EXPECT_EQ(dialogs.asked[0].style, platform::vbYesNo | platform::vbExclamation);
    EXPECT_EQ(dialogs.asked[0].title, "Warning");
    EXPECT_TRUE(link.Connected());
    EXPECT_FALSE(link.LPTPortOpen);
    EXPECT_FALSE(PumpUntil([&] { return CardRow(*devices, link.RemoteHostHandle) < 0; }, 1500))
        << "the unit's card went";

    dialogs.Answer(platform::vbYes);
    main->RunCommand("mnuGPSMMC");
    ASSERT_EQ(dialogs.asked.size(), 2U);
    EXPECT_EQ(dialogs.asked[1].text, question);
    EXPECT_FALSE(link.Connected());
    EXPECT_TRUE(link.LPTPortOpen);
    EXPECT_TRUE(PumpUntil([&] { return CardRow(*devices, link.LocalHostHandle) >= 0; }));

    // The port opened with no unit linked: nothing to ask.
    main->RunCommand("mnuGPSMMCDisconnect");
    main->RunCommand("mnuGPSMMC");
    EXPECT_EQ(dialogs.asked.size(), 2U);
    EXPECT_TRUE(link.LPTPortOpen);
}

// Each card's files are those that the card shown holds, whichever way it was
// chosen, and the card file commands act on that card.
TEST_F(TwoCards, EachCardListsItsOwnFilesAndTheCommandsActOnTheCardShown) {
    ASSERT_TRUE(WaitIdle());
    QListWidget* devices = List("lstDevices");
    QListWidget* files = List("lstFiles");
    ASSERT_NE(devices, nullptr);
    ASSERT_NE(files, nullptr);
    Connection& link = *main->GPSConnection();

    main->RunCommand("mnuGPSMMC");
    ASSERT_TRUE(link.LPTPortOpen);
    ASSERT_TRUE(PumpUntil([&] { return CardRow(*devices, link.LocalHostHandle) >= 0; }));
    const int32_t reader_key = devices->item(CardRow(*devices, link.LocalHostHandle))->data(Qt::UserRole).toInt();
    ASSERT_NO_FATAL_FAILURE(
        PrepareCard(link.LocalHostHandle, reader_key, "READER", {"one.txt", "two.txt", "three.txt"}));

    ASSERT_NO_FATAL_FAILURE(LinkTheUnit());
    ASSERT_TRUE(PumpUntil([&] { return CardRow(*devices, link.RemoteHostHandle) >= 0; }));
    const int32_t unit_key = devices->item(CardRow(*devices, link.RemoteHostHandle))->data(Qt::UserRole).toInt();
    ASSERT_NO_FATAL_FAILURE(PrepareCard(link.RemoteHostHandle, unit_key, "UNIT", {"mine.txt"}));
    ASSERT_TRUE(PumpUntil([&] {
        const std::vector<std::string> rows = Rows(*devices);
        return rows.size() == 2 && std::count_if(rows.begin(), rows.end(), [](const std::string& row) {
                                       return row.rfind("reader", 0) == 0 || row.rfind("unit", 0) == 0;
                                   }) == 2;
    })) << devices->count()
        << " cards";

    std::vector<std::string> reader_files = {"one.txt         0.01 mb", "two.txt         0.01 mb",
                                             "three.txt       0.01 mb"};
    const std::vector<std::string> unit_files = {"mine.txt        0.01 mb"};
    const auto listed = [&](const std::vector<std::string>& wanted) {
        std::vector<std::string> rows = Rows(*files);
        std::vector<std::string> sorted = wanted;
        std::sort(rows.begin(), rows.end());
        std::sort(sorted.begin(), sorted.end());
        return rows == sorted;
    };
    // Clicked in turn, each card shows its own files, again and again.
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        Click(*devices, CardRow(*devices, link.RemoteHostHandle));
        EXPECT_EQ(ChosenCardKey(*devices), unit_key);
        EXPECT_TRUE(PumpUntil([&] { return listed(unit_files); }, 2000)) << ::testing::PrintToString(Rows(*files));
        (void)Screenshot("two-cards-unit");
        Click(*devices, CardRow(*devices, link.LocalHostHandle));
        EXPECT_EQ(ChosenCardKey(*devices), reader_key);
        EXPECT_TRUE(PumpUntil([&] { return listed(reader_files); }, 2000)) << ::testing::PrintToString(Rows(*files));
        (void)Screenshot("two-cards-reader");
    }

    // A change on the other card rebuilds its row; the card shown keeps
    // showing its files.
    Click(*devices, CardRow(*devices, link.RemoteHostHandle));
    ASSERT_TRUE(PumpUntil([&] { return listed(unit_files); }, 2000));
    devices->item(CardRow(*devices, link.LocalHostHandle))->setData(Qt::UserRole + 1, "before");
    ASSERT_NO_FATAL_FAILURE(WriteCardFile(link.LocalHostHandle, reader_key, "four.txt"));
    reader_files.push_back("four.txt        0.01 mb");
    ASSERT_TRUE(PumpUntil([&] {
        const int row = CardRow(*devices, link.LocalHostHandle);
        return row >= 0 && !devices->item(row)->data(Qt::UserRole + 1).isValid();
    })) << "the reader's card was not listed again";
    EXPECT_EQ(ChosenCardKey(*devices), unit_key);
    EXPECT_TRUE(PumpUntil([&] { return listed(unit_files); }, 2000)) << ::testing::PrintToString(Rows(*files));

    // Erase Map erases the file chosen on the card shown: the unit's.
    Click(*devices, CardRow(*devices, link.RemoteHostHandle));
    ASSERT_TRUE(PumpUntil([&] { return listed(unit_files); }, 2000));
    Click(*files, 0);
    dialogs.Answer(platform::vbYes);
    main->RunCommand("mnuGPSEraseSection");
    ASSERT_TRUE(PumpUntil([&] { return files->count() == 0; }));
    Click(*devices, CardRow(*devices, link.LocalHostHandle));
    EXPECT_TRUE(PumpUntil([&] { return listed(reader_files); }, 2000)) << ::testing::PrintToString(Rows(*files));

    // Upload Map writes onto the card shown: the unit's.
    const std::string built = dir.File("Harbour.qcm");
    std::ofstream(built, std::ios::binary) << std::string(1500, 'm');
    dynamic_cast<MapData&>(main->TheMapData()).SetCartridgeFileName(built);
    Click(*devices, CardRow(*devices, link.RemoteHostHandle));
    main->RunCommand("mnuUploadMap");
    ASSERT_TRUE(PumpUntil([&] { return dialogs.beeps == 1; })) << "the finished write beeps";
    ASSERT_TRUE(PumpUntil([&] { return listed({"harbour.qcm     0.01 mb"}); }))
        << ::testing::PrintToString(Rows(*files));
    Click(*devices, CardRow(*devices, link.LocalHostHandle));
    EXPECT_TRUE(PumpUntil([&] { return listed(reader_files); }, 2000)) << ::testing::PrintToString(Rows(*files));
}

// In one run of the program: the port opened, a unit that ends without
// Disconnect, then links made and dropped with Disconnect and Close Port.
// Upload Map still writes the built map onto either card, the reader's and
// the unit's.
TEST_F(TwoCards, UploadMapWritesOnEitherCardAfterLinksCameAndWent) {
    ASSERT_TRUE(WaitIdle());
    QListWidget* devices = List("lstDevices");
    QListWidget* files = List("lstFiles");
    Connection& link = *main->GPSConnection();
    qp::IQuillane* control = main->Quillane().Control();
    main->RunCommand("mnuGPSMMC");
    ASSERT_TRUE(link.LPTPortOpen);
    ASSERT_TRUE(PumpUntil([&] { return CardRow(*devices, link.LocalHostHandle) >= 0; }));
    const int32_t reader_key = devices->item(CardRow(*devices, link.LocalHostHandle))->data(Qt::UserRole).toInt();
    ASSERT_NO_FATAL_FAILURE(PrepareCard(link.LocalHostHandle, reader_key, "READER", {}));

    // The unit links, and ends without Disconnect.
    ASSERT_NO_FATAL_FAILURE(LinkTheUnit());
    ASSERT_TRUE(PumpUntil([&] { return CardRow(*devices, link.RemoteHostHandle) >= 0; }));
    const int32_t first_unit_key = devices->item(CardRow(*devices, link.RemoteHostHandle))->data(Qt::UserRole).toInt();
    ASSERT_NO_FATAL_FAILURE(PrepareCard(link.RemoteHostHandle, first_unit_key, "UNIT", {}));
    ASSERT_EQ(unit.Quit(), 0);
    ASSERT_TRUE(PumpUntil([&] { return !link.Connected(); }));

    // Started again, as the README starts it (a folder of its own that goes
    // with it), it links and is let go a few times: Disconnect, Close Port
    // and Open Port, and the unit links again over the program's port.
    ASSERT_TRUE(unit.Start(TEST_UNIT_PROGRAM, {}, {"--card", dir.File("card.img")}));
    const uint16_t port = testsupport::FreeLoopbackPort();
    ASSERT_NE(port, 0);
    control->NetworkStartListening(static_cast<int16_t>(port));
    ASSERT_NE(unit.Listen(), 0);
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        ASSERT_EQ(unit.Ask("connect " + std::to_string(port)), "ok");
        ASSERT_TRUE(PumpUntil([&] { return link.Connected() && CardRow(*devices, link.RemoteHostHandle) >= 0; }));
        main->RunCommand("mnuGPSDisconnect");
        ASSERT_FALSE(link.Connected());
        main->RunCommand("mnuGPSMMCDisconnect");
        ASSERT_EQ(unit.AskUntil("routes", "ok 0", 10000), "ok 0");
        main->RunCommand("mnuGPSMMC");
        ASSERT_TRUE(link.LPTPortOpen);
    }

    // A built map, sent to the reader's card.
    ASSERT_NO_FATAL_FAILURE(UploadMapTo("Harbour.qcm", link.LocalHostHandle));
    EXPECT_TRUE(dialogs.asked.empty()) << dialogs.asked.front().text;
    ASSERT_TRUE(PumpUntil([&] { return dialogs.beeps == 1; }, 15000)) << "the reader's card was not written";
    ASSERT_TRUE(PumpUntil([&] { return Rows(*files) == std::vector<std::string>{"harbour.qcm     0.01 mb"}; }))
        << ::testing::PrintToString(Rows(*files));

    // And to the unit's card, the unit linked again.
    ASSERT_EQ(unit.Ask("connect " + std::to_string(port)), "ok");
    ASSERT_TRUE(PumpUntil([&] { return link.Connected(); }));
    ASSERT_NO_FATAL_FAILURE(UploadMapTo("Harbour.qcm", link.RemoteHostHandle));
    EXPECT_TRUE(dialogs.asked.empty()) << dialogs.asked.front().text;
    ASSERT_TRUE(PumpUntil([&] { return dialogs.beeps == 2; }, 15000)) << "the unit's card was not written";
    EXPECT_TRUE(PumpUntil([&] { return Rows(*files) == std::vector<std::string>{"harbour.qcm     0.01 mb"}; }))
        << ::testing::PrintToString(Rows(*files));
}

// Close Port takes the reader's card off the card list, empty or not, and its
// files off the file list; Upload Map then has no card of the reader to go to.
// A unit's card stays listed.
TEST_F(TwoCards, ClosePortTakesTheReadersCardOffTheList) {
    ASSERT_TRUE(WaitIdle());
    QListWidget* devices = List("lstDevices");
    QListWidget* files = List("lstFiles");
    Connection& link = *main->GPSConnection();
    const std::string built = dir.File("Harbour.qcm");
    std::ofstream(built, std::ios::binary) << std::string(1500, 'm');
    dynamic_cast<MapData&>(main->TheMapData()).SetCartridgeFileName(built);
    const struct {
        const char* what;
        std::vector<std::string> names;
        bool unit_linked;
    } cases[] = {
        {"empty", {}, false},
        {"with-a-file", {"buoys.txt"}, false},
        {"empty-beside-a-unit", {}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        main->RunCommand("mnuGPSMMC");
        ASSERT_TRUE(link.LPTPortOpen);
        ASSERT_TRUE(PumpUntil([&] { return CardRow(*devices, link.LocalHostHandle) >= 0; }));
        const int32_t key = devices->item(CardRow(*devices, link.LocalHostHandle))->data(Qt::UserRole).toInt();
        ASSERT_NO_FATAL_FAILURE(PrepareCard(link.LocalHostHandle, key, "READER", c.names));
        if (c.unit_linked) {
            ASSERT_NO_FATAL_FAILURE(LinkTheUnit());
            ASSERT_TRUE(PumpUntil([&] { return CardRow(*devices, link.RemoteHostHandle) >= 0; }));
        }
        Click(*devices, CardRow(*devices, link.LocalHostHandle));
        ASSERT_TRUE(PumpUntil([&] { return files->count() == static_cast<int>(c.names.size()); }));

        main->RunCommand("mnuGPSMMCDisconnect");
        ASSERT_FALSE(link.LPTPortOpen);
        // Also once the control has looked at its cards again.
        EXPECT_FALSE(PumpUntil([&] { return CardRow(*devices, link.LocalHostHandle) >= 0; }, 3000))
            << ::testing::PrintToString(Rows(*devices));
        if (c.unit_linked) {
            EXPECT_GE(CardRow(*devices, link.RemoteHostHandle), 0) << ::testing::PrintToString(Rows(*devices));
        } else {
            EXPECT_EQ(files->count(), 0) << ::testing::PrintToString(Rows(*files));
            dialogs.asked.clear();
            main->RunCommand("mnuUploadMap");
            ASSERT_EQ(dialogs.asked.size(), 1U);
            EXPECT_EQ(dialogs.asked[0].text, "You must select a valid MMC card first.");
        }
        (void)Screenshot(std::string("port-closed-") + c.what);
    }
}

// A card that cannot make the map's file: a folder of the map's name is in
// its way. The message says so beside the card's refusal.
TEST_F(TwoCards, UploadMapThatTheCardCannotCreateSaysWhy) {
    ASSERT_TRUE(WaitIdle());
    QListWidget* devices = List("lstDevices");
    Connection& link = *main->GPSConnection();
    main->RunCommand("mnuGPSMMC");
    ASSERT_TRUE(PumpUntil([&] { return CardRow(*devices, link.LocalHostHandle) >= 0; }));
    const int32_t key = devices->item(CardRow(*devices, link.LocalHostHandle))->data(Qt::UserRole).toInt();
    ASSERT_NO_FATAL_FAILURE(PrepareCard(link.LocalHostHandle, key, "READER", {}));
    // A chart card's map goes into the folder Chartmkr, which the card makes.
    ASSERT_NO_FATAL_FAILURE(WriteCardFile(link.LocalHostHandle, key, "tides.bin", 12));

    ASSERT_NO_FATAL_FAILURE(UploadMapTo("Chartmkr", link.LocalHostHandle));
    ASSERT_EQ(dialogs.asked.size(), 1U);
    EXPECT_EQ(dialogs.asked[0].text,
              "Unable to start transfering the file.\r\nThe card could not create the file \"Chartmkr\": a folder of "
              "that name, or a fault in the card's file system, is in the way (code 3).");
    EXPECT_EQ(dialogs.beeps, 0);
}

// Two maps whose long names the unit's card took, then one whose name it
// refuses and that shortens like them: the alias offered first is the short
// name of the first map, and the next that of the second. Each map is on the
// card afterwards with its own bytes, the third under the alias after them,
// and the card's file list shows the three files the card holds.
TEST_F(MapCard, UploadMapNeverWritesOverAMapWhoseShortNameItIsOffered) {
    QP_REQUIRE_PROGRAM("fsck.fat");
    ASSERT_TRUE(WaitIdle());
    QListWidget* files = List("lstFiles");
    Connection& link = *main->GPSConnection();
    ASSERT_NO_FATAL_FAILURE(LinkTheUnitWithAnEmptyCard());
    const struct {
        const char* name;
        const char* on_card;
        char fill;
    } maps[] = {{"Harbour North.qcm", "Harbour North.qcm", 'n'},
                {"Harbour South.qcm", "Harbour South.qcm", 's'},
                {"Harbour (West).qcm", "HARBOU~3.QCM", 'w'}};
    for (size_t i = 0; i < std::size(maps); ++i) {
        SCOPED_TRACE(maps[i].name);
        ASSERT_NO_FATAL_FAILURE(UploadMapTo(maps[i].name, link.RemoteHostHandle, std::string(1500, maps[i].fill)));
        EXPECT_TRUE(dialogs.asked.empty()) << dialogs.asked.front().text;
        ASSERT_TRUE(PumpUntil([&] { return dialogs.beeps == static_cast<int>(i + 1); }, 15000));
    }
    const std::vector<std::string> listed = {"harbour north.q 0.01 mb", "harbour south.q 0.01 mb",
                                             "harbou~3.qcm    0.01 mb"};
    EXPECT_TRUE(PumpUntil([&] {
        std::vector<std::string> rows = Rows(*files);
        std::sort(rows.begin(), rows.end());
        return rows == listed;
    })) << ::testing::PrintToString(Rows(*files));
    ASSERT_EQ(unit.Quit(), 0);

    const std::string image = dir.File("card.img");
    for (const auto& m : maps) {
        SCOPED_TRACE(m.on_card);
        const auto read = testsupport::CardImageFile(image, m.on_card);
        ASSERT_EQ(read.exit_code, 0) << read.err;
        EXPECT_TRUE(read.out == std::string(1500, m.fill)) << read.out.substr(0, 8);
    }
    const auto checked = testsupport::FsckCardImage(image, dir.File("volume.img"));
    EXPECT_EQ(checked.exit_code, 0) << checked.out << checked.err;
}

// The unit dies while Upload Map writes onto its card: the main window says
// that the link to the unit was lost, not that the card failed, and ends the
// write; the unit, started again, has erased the cut map, which mtools and
// fsck.fat find nothing of, and the same map then goes onto the card whole.
TEST_F(MapCard, AUnitLostDuringUploadMapLeavesNoCutMap) {
    QP_REQUIRE_PROGRAM("fsck.fat");
    ASSERT_TRUE(WaitIdle());
    QListWidget* devices = List("lstDevices");
    Connection& link = *main->GPSConnection();
    ASSERT_NO_FATAL_FAILURE(LinkTheUnitWithAnEmptyCard());
    std::string bytes(2 << 20, '\0');
    for (size_t i = 0; i < bytes.size(); ++i) {
        bytes[i] = static_cast<char>(i * 131 % 251);
    }
    ASSERT_NO_FATAL_FAILURE(UploadMapTo("Lost map.qcm", link.RemoteHostHandle, bytes));
    ASSERT_TRUE(dialogs.asked.empty()) << dialogs.asked.front().text;
    const TransferEngine& engine = main->Transfers()->Engine();
    // The unit dies between two packets, some way into the map.
    int32_t killed_at = -1;
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, [&] {
        if (killed_at < 0 && engine.PacketOffset >= 64 * 512) {
            killed_at = engine.PacketOffset;
            unit.Process().Kill();
        }
    });
    watch.start(0);
    ASSERT_TRUE(PumpUntil([&] { return killed_at >= 0; })) << engine.PacketOffset;
    watch.stop();
    ASSERT_LT(killed_at, static_cast<int32_t>(bytes.size())) << "the write ended before the unit went";
    ASSERT_TRUE(PumpUntil([&] { return !dialogs.asked.empty(); }));
    ASSERT_EQ(dialogs.asked.size(), 1U) << dialogs.AskedTexts();
    EXPECT_EQ(dialogs.asked[0].text, "The link to the unit was lost.\r\nThe transfer has been stopped.");
    EXPECT_NE(engine.TransferState, kWritePackets);
    EXPECT_FALSE(link.CardFileOpen());
    EXPECT_EQ(dialogs.beeps, 0);
    ASSERT_TRUE(PumpUntil([&] { return !testsupport::WindowShown("frmProgress"); }));

    // Started again, the unit lists no file, and its card holds none.
    dialogs.asked.clear();
    ASSERT_NO_FATAL_FAILURE(LinkTheUnit());
    ASSERT_NO_FATAL_FAILURE(WaitForTheUnitsCard());
    ASSERT_TRUE(PumpUntil([&] { return CardRow(*devices, link.RemoteHostHandle) >= 0; }));
    QListWidget* files = List("lstFiles");
    Click(*devices, CardRow(*devices, link.RemoteHostHandle));
    EXPECT_EQ(files->count(), 0) << ::testing::PrintToString(Rows(*files));
    ASSERT_EQ(unit.Quit(), 0);
    const auto all = testsupport::RunCommand({"mdir", "-a", "-i", testsupport::CardImageVolume(dir.File("card.img")), "::"});
    ASSERT_EQ(all.exit_code, 0) << all.err;
    EXPECT_EQ(Lower(all.out).find("lost"), std::string::npos) << all.out;
    const auto checked = testsupport::FsckCardImage(dir.File("card.img"), dir.File("volume.img"));
    EXPECT_EQ(checked.exit_code, 0) << checked.out << checked.err;

    // The same map goes on the card whole.
    ASSERT_TRUE(PumpUntil([&] { return !link.Connected(); }));
    ASSERT_NO_FATAL_FAILURE(LinkTheUnit());
    ASSERT_NO_FATAL_FAILURE(WaitForTheUnitsCard());
    ASSERT_NO_FATAL_FAILURE(UploadMapTo("Lost map.qcm", link.RemoteHostHandle, bytes));
    EXPECT_TRUE(dialogs.asked.empty()) << dialogs.AskedTexts();
    ASSERT_TRUE(PumpUntil([&] { return dialogs.beeps == 1; }, 120000));
    ASSERT_EQ(unit.Quit(), 0);
    const auto read = testsupport::CardImageFile(dir.File("card.img"), "Lost map.qcm");
    ASSERT_EQ(read.exit_code, 0) << read.err;
    EXPECT_TRUE(read.out == bytes) << read.out.size();
}

TEST_F(MapCard, TheBuiltMapGoesToTheChosenCardIsListedAndErased) {
    ASSERT_TRUE(WaitIdle());
    qp::IQuillane* control = main->Quillane().Control();
    Connection* link = main->GPSConnection();
    ASSERT_NE(link, nullptr);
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
    const FlashDataObject* image = main->Transfers()->Engine().CartridgeData;
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(image->DataLength(), static_cast<int32_t>(bytes.size()));

    std::filesystem::create_directories(dir.File("unit"));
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
    EXPECT_EQ(ChosenCardKey(*devices), link->RemoteHostHandle * 5);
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
    EXPECT_FALSE(testsupport::WindowShown("frmProgress"));
    EXPECT_EQ(control->GetCurrentHost(), link->LocalHostHandle);
    // The link lists the card again once its files have changed.
    ASSERT_TRUE(PumpUntil([&] { return files->count() == 1; }));
    EXPECT_EQ(Lower(files->item(0)->text().toStdString()), "harbour map.qcm 0.01 mb");

    // Sent again, the card has a file of its name: the message names it and
    // tells that the name came with the build.
    const size_t asked = dialogs.asked.size();
    main->RunCommand("mnuUploadMap");
    ASSERT_EQ(dialogs.asked.size(), asked + 1);
    EXPECT_EQ(dialogs.asked.back().text,
              "A file by this name already exists on the MMC card.\r\n"
              "The map's file, \"Harbour map.qcm\", was named after the map when the map was built.\r\n"
              "Rename your map and build it again, or erase the file on the MMC card first.");
    EXPECT_FALSE(testsupport::WindowShown("frmProgress"));
    EXPECT_EQ(files->count(), 1);

    // Erase: No keeps it, Yes erases it.
    files->setCurrentRow(0);
    dialogs.Answer(platform::vbNo);
    main->RunCommand("mnuGPSEraseSection");
    // The question names the file it erases.
    EXPECT_EQ(Lower(dialogs.asked.back().text), "are you sure you want to erase the selected file, \"harbour map.qcm\"?");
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
