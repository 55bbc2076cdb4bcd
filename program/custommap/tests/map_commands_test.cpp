// The main window's map commands in the running program, with the real
// control, the map-cutting library and the demo map libraries: a border over
// the demo data is estimated, built and saved, and the control then draws the
// built custom map on the master map; the map display options, the colour
// chooser and the master map's caption.
#include "program/custommap/map_commands.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QLabel>
#include <QMdiSubWindow>
#include <QThread>
#include <QTimer>
#include <QTreeWidget>
#include <filesystem>
#include <fstream>
#include <algorithm>
#include <functional>
#include <map>

#include "control/automation/quillane_interface.h"
#include "platform/drives/drive_table.h"
#include "platform/forms/dialogs.h"
#include "platform/forms/event_loop.h"
#include "platform/forms/picture_box.h"
#include "platform/forms/timer.h"
#include "platform/gdi/bitmap.h"
#include "program/custommap/edit_layer.h"
#include "program/custommap/map_setup.h"
#include "program/custommap/master_map.h"
#include "program/custommap/program_map_data.h"
#include "program/custommap/tests/custommap_fakes.h"
#include "program/custommap/tests/master_map_fixture.h"
#include "program/data/files_and_drives.h"
#include "program/data/small_numbers.h"
#include "program/shell/general.h"
#include "program/shell/settings_file.h"
#include "program/shell/tests/memory_settings_host.h"
#include "testsupport/scoped_env.h"
#include "testsupport/temp_dir.h"

namespace ktv {
namespace {

using master_map_tests::PicturePath;
using master_map_tests::PumpUntil;
using master_map_tests::WhenShown;
using testing::AddRectangle;

// A rectangle over Colorado, in map units.
constexpr int32_t kWest = -11911046;
constexpr int32_t kSouth = 4481017;
constexpr int32_t kEast = -11632961;
constexpr int32_t kNorth = 4819449;

std::string ReadText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// How many pixels of each colour a picture has within a rectangle.
std::map<platform::COLORREF, int> Colours(const platform::Bitmap& picture, int x0, int y0, int x1, int y1) {
    std::map<platform::COLORREF, int> colours;
    for (int y = std::max(y0, 0); y < std::min(y1, picture.Height()); ++y) {
        for (int x = std::max(x0, 0); x < std::min(x1, picture.Width()); ++x) {
            ++colours[picture.Pixel(x, y)];
        }
    }
    return colours;
}

class MapCommandsTest : public master_map_tests::MasterMapWindow {
protected:
    void SetUp() override {
        MasterMapWindow::SetUp();
        if (IsSkipped() || HasFatalFailure()) {
            return;
        }
        ASSERT_NE(commands, nullptr);
        document = dynamic_cast<MapData*>(&main->TheMapData());
        ASSERT_NE(document, nullptr);
        ASSERT_TRUE(WaitIdle());
    }
    void AddServices() override {
        std::filesystem::create_directories(temp);
        services.editors = [this](FrmMain& main) { commands = &InstallMapCommands(main); };
    }
    void BeforeClose() override { (void)main->Borders().TClearAll(); }

    std::string UsedList() const { return ReadText(program + "/res/UsedList.txt"); }
    std::string Caption() const {
        auto* frame = qobject_cast<QMdiSubWindow*>(map->Form()->parentWidget());
        return frame != nullptr ? frame->windowTitle().toStdString() : std::string();
    }

    testsupport::ScopedEnv tmpdir{"TMPDIR", dir.File("tmp")};
    std::string temp = dir.File("tmp");
    MapCommands* commands = nullptr;
    MapData* document = nullptr;
};

TEST_F(MapCommandsTest, ABorderOverTheDemoDataIsEstimatedBuiltSavedAndDrawn) {
    // The master map's load applied the detail level: the control has its list.
    ASSERT_NE(map->TheWindow(), nullptr);
    EXPECT_TRUE(map->TheWindow()->DetailValid());
    EXPECT_NE(UsedList().find("world_base.qm7\r\n"), std::string::npos);

    // The document's name titles the master map.
    document->SetFileName(user + "/Colorado.qmp");
    EXPECT_EQ(Caption(), "Master Map - Colorado");

    AddRectangle(main->Borders(), kWest, kSouth, kEast, kNorth);
    SettleBorders(main->Borders());
    main->EnableButtons();
    ASSERT_EQ(main->Borders().TGetNumPolygons(), 1);

    main->RunCommand("mnuMapEstimate");
    ASSERT_GT(main->EstimatedMapSize, 0);
    const std::string estimate = FormatMegabytes(main->EstimatedMapSize);
    ASSERT_FALSE(dialogs.asked.empty());
    EXPECT_EQ(dialogs.asked.back().text, "This custom map will take approximately " + estimate +
                                             " MB of cartridge space.");
    EXPECT_EQ(dialogs.asked.back().title, "Pelorin 6 - Estimated map size");
    EXPECT_EQ(main->PanelText(1), "Estimated map size:  " + estimate + " MB");
    EXPECT_EQ(main->TheWindow().Mode, kModeCenter);

    // The build ends in the save dialog; the saved copy is the built map.
    const std::string target = user + "/saved/Colorado.qcm";
    std::filesystem::create_directories(user + "/saved");
    dialogs.ChooseFile(target);
    main->RunCommand("mnuMapBuildMap");
    const std::string built = document->CartridgeFileName();
    ASSERT_FALSE(built.empty());
    EXPECT_EQ(std::filesystem::path(built).filename(), "Colorado.qm7");
    EXPECT_EQ(document->CartridgeFileLen(), main->EstimatedMapSize);
    ASSERT_EQ(dialogs.file_dialogs.size(), 1u);
    EXPECT_TRUE(dialogs.file_dialogs[0].save);
    EXPECT_EQ(document->SavedBinaryPath, user + "/saved/");
    EXPECT_EQ(ReadText(target), ReadText(built));
    // The control reads the built map with the libraries.
    EXPECT_NE(UsedList().find(built + "\r\n"), std::string::npos);

    // With the master list's libraries gone from the control's list, what the
    // master map shows is the built custom map alone: map data inside the
    // border and nothing but its own features around it.
    ASSERT_NO_FATAL_FAILURE(
        ShowTheBuiltMapAlone(*document, kWest, kSouth, kEast, kNorth, "custom_map_drawn_by_the_control"));
    EXPECT_EQ(UsedList(), built + "\r\n");
    const platform::Bitmap& page = map->picMapView()->Image();
    const auto px = [this](int32_t x) { return PageX(x); };
    const auto py = [this](int32_t y) { return PageY(y); };
    // The built map's land fills its border. Features that cross the border
    // are taken whole, lines and areas alike, so outside it only their ends
    // are drawn (the demo land comes in pieces as large as its library's
    // cells), on the page's white: no colour the map does not draw inside.
    const int margin = 12;
    const std::map<platform::COLORREF, int> inside =
        Colours(page, px(kWest) + margin, py(kNorth) + margin, px(kEast) - margin, py(kSouth) - margin);
    ASSERT_GE(inside.size(), 2u) << "the land and the county lines";
    const auto land = std::max_element(inside.begin(), inside.end(),
                                       [](const auto& a, const auto& b) { return a.second < b.second; })->first;
    EXPECT_EQ(land, platform::RGB(255, 230, 150));
    const int gap = 30;
    for (const auto& outside : {Colours(page, 0, 0, px(kWest) - gap, page.Height()),
                                Colours(page, px(kEast) + gap, 0, page.Width(), page.Height()),
                                Colours(page, 0, 0, page.Width(), py(kNorth) - gap),
                                Colours(page, 0, py(kSouth) + gap, page.Width(), page.Height())}) {
        for (const auto& [colour, count] : outside) {
            EXPECT_TRUE(colour == platform::RGB(255, 255, 255) || inside.count(colour) != 0)
                << std::hex << colour << " drawn " << std::dec << count << " times outside the border";
        }
    }

    // A custom map that goes is forgotten by the control.
    document->ClearCartridge();
    EXPECT_FALSE(std::filesystem::exists(built));
    EXPECT_EQ(UsedList(), "");

    document->SetFileName("");
    EXPECT_EQ(Caption(), "Master Map - Untitled");
}

// The files a built map and its estimate leave in the temporary folder are
// the run's own: the master map's unload takes them away with it.
TEST_F(MapCommandsTest, ClosingTheProgramTakesTheBuiltMapOutOfTheTemporaryFolder) {
    AddRectangle(main->Borders(), kWest, kSouth, kEast, kNorth);
    SettleBorders(main->Borders());
    main->EnableButtons();
    main->RunCommand("mnuMapEstimate");
    ASSERT_GT(main->EstimatedMapSize, 0);
    dialogs.CancelFile();
    main->RunCommand("mnuMapBuildMap");
    const std::string built = document->CartridgeFileName();
    ASSERT_FALSE(built.empty());
    ASSERT_TRUE(std::filesystem::exists(built));
    // In a folder of the run's own there.
    const std::filesystem::path run_folder = std::filesystem::path(built).parent_path();
    ASSERT_EQ(run_folder.parent_path(), std::filesystem::path(temp));

    (void)main->Borders().TClearAll();
    document->SetDirty(false);
    ASSERT_TRUE(WaitIdle());
    main->close();
    main.reset();
    std::vector<std::string> left;
    for (const auto& entry : std::filesystem::directory_iterator(run_folder)) {
        left.push_back(entry.path().filename().string());
    }
    EXPECT_EQ(left, std::vector<std::string>{});
}

// A border file is outside input: a layer name too long, or one past the
// number a file may hold, is passed over and the rest of the file loads; what
// loads saves in a size and time proportional to it, the border file and the
// settings at exit alike, and what is saved loads again with the same layers.
TEST_F(MapCommandsTest, LayerNamesOfABorderFileAreBoundedAndSaveInProportion) {
    const auto names = [](size_t count, size_t length, char fill = 'x') {
        std::string lines;
        for (size_t i = 0; i < count; ++i) {
            std::string name = "(" + std::to_string(i) + ":";
            name.resize(length - 1, fill);
            lines += "LayerOff " + name + ")\r\n";
        }
        return lines;
    };
    // The switched-off layers, sorted.
    const auto layers_off = [this] {
        std::vector<std::string> off;
        for (int32_t i = 0; !document->GetLayerOff(i).empty(); ++i) {
            off.push_back(document->GetLayerOff(i));
        }
        std::sort(off.begin(), off.end());
        return off;
    };
    const struct {
        const char* what;
        std::string layers;
        size_t kept;
        // Whether a line is past a bound: the load says it passed it over.
        bool passed_over;
    } cases[] = {
        {"a hundred thousand brackets", "LayerOff " + std::string(100000, '(') + "\r\n", 0, true},
        {"a name one byte too long", names(1, kMaxLayerNameBytes + 1), 0, true},
        {"one name too many", names(kMaxLayersOff + 1, 12), kMaxLayersOff, true},
        {"brackets as long as a name may be", "LayerOff " + std::string(kMaxLayerNameBytes, '(') + "\r\n", 0, false},
        {"as many names as may be, each as long", names(kMaxLayersOff, kMaxLayerNameBytes), kMaxLayersOff, false},
        {"as many names as may be, each of brackets", names(kMaxLayersOff, kMaxLayerNameBytes, '('), 0, false},
    };
    const std::string saved = user + "/saved.qmp";
    const std::string settings = user + "/settings.ini";
    ASSERT_TRUE(SaveMapFile(*main, saved, false));
    ASSERT_TRUE(SaveMapFile(*main, settings, true));
    const auto plain_border = std::filesystem::file_size(saved);
    const auto plain_settings = std::filesystem::file_size(settings);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string crafted = user + "/crafted.qmp";
        std::ofstream(crafted, std::ios::binary | std::ios::trunc) << "MidX 0 \r\n" << c.layers;
        dialogs.asked.clear();
        // Each load starts from an empty list of switched-off layers.
        EXPECT_TRUE(main->LoadMapFile(crafted, false));
        EXPECT_EQ(dialogs.AskedTexts(), c.passed_over ? "1 switched-off layer in the file was passed over: no more "
                                                        "than 1024 are kept, each named in at most " +
                                                            std::to_string(kMaxLayerNameBytes) +
                                                            " characters. That layer is drawn.\n"
                                                      : "");
        EXPECT_EQ(layers_off().size(), c.kept);
        QElapsedTimer timer;
        timer.start();
        ASSERT_TRUE(SaveMapFile(*main, saved, false));
        ASSERT_TRUE(SaveMapFile(*main, settings, true));
        EXPECT_LT(timer.elapsed(), 20000);
        // A load may change the other lines a little (paths, the window's
        // values); the layer lines grow with the input alone.
        const auto bound = 4096 + 16 * (c.kept == 0 ? 0 : c.layers.size());
        EXPECT_LE(std::filesystem::file_size(saved), plain_border + bound);
        EXPECT_LE(std::filesystem::file_size(settings), plain_settings + bound);
        const std::vector<std::string> off = layers_off();
        for (const std::string& again : {saved, settings}) {
            dialogs.asked.clear();
            EXPECT_TRUE(main->LoadMapFile(again, false)) << again;
            EXPECT_TRUE(dialogs.asked.empty()) << again << ": " << dialogs.asked[0].text;
            EXPECT_TRUE(layers_off() == off) << again << ": " << layers_off().size() << " layers, not " << off.size();
        }
    }
    document->ClearMap();
}

TEST_F(MapCommandsTest, MapOptionsApplyTheDetailLevelAndKeepThePositionFormat) {
    main->SetPositionFormat(3);
    ASSERT_FALSE(main->TheWindow().UseHighDetail);
    std::filesystem::remove(program + "/res/UsedList.txt");
    WhenShown<FrmMapSetup>([](FrmMapSetup& dialog) {
        EXPECT_EQ(dialog.SelectedPositionFormat(), 3);
        dialog.findChild<QComboBox*>("cboDetailLevel")->setCurrentIndex(0);
        dialog.btnOK_Click();
    });
    main->RunCommand("mnuMapOptions");
    EXPECT_TRUE(main->TheWindow().UseHighDetail);
    EXPECT_TRUE(map->TheWindow()->DetailValid());
    EXPECT_EQ(main->PositionFormat(), 3);
    // A new detail level is a new list for the control.
    EXPECT_TRUE(std::filesystem::exists(program + "/res/UsedList.txt"));
}

TEST_F(MapCommandsTest, AnEstimateWithNoLayerChosenTellsThatAndNoSize) {
    qp::IQuillane* control = main->Quillane().Control();
    int16_t majors = 0;
    ASSERT_EQ(control->DSGetNumMajorCategories(&majors), 0);
    ASSERT_GT(majors, 0);
    for (int16_t i = 0; i < majors; ++i) {
        std::string name;
        int16_t drawn = 0, present = 0, searchable = 0;
        ASSERT_EQ(control->DSGetMajorCategoryByIndex(i, &name, &drawn, &present, &searchable), 0);
        ASSERT_EQ(control->DSSetMajorCategoryDrawn(name, 0), 0);
    }
    AddRectangle(main->Borders(), kWest, kSouth, kEast, kNorth);
    SettleBorders(main->Borders());
    main->TheWindow().Mode = kModeCreateBorder;
    main->RunCommand("mnuMapEstimate");
    ASSERT_EQ(dialogs.asked.size(), 1u);
    EXPECT_EQ(dialogs.asked[0].text, "No map layers selected!");
    EXPECT_EQ(main->EstimatedMapSize, 0);
    EXPECT_EQ(main->PanelText(1).find("Estimated map size"), std::string::npos);
    EXPECT_EQ(main->TheWindow().Mode, kModeCenter);
}

// Bytes of every value, zeros among them, in an order that a copy that drops
// or repeats a block would not keep.
std::string BuiltBytes(size_t n) {
    std::string bytes(n, '\0');
    uint32_t v = 12345;
    for (char& c : bytes) {
        v = v * 1103515245u + 12345u;
        c = static_cast<char>(v >> 24);
    }
    return bytes;
}

void WriteBytes(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

// The files of a folder, by name.
std::vector<std::string> FilesIn(const std::string& folder) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

TEST_F(MapCommandsTest, TheBuiltMapIsSavedWholeOntoACardWhichIsThenEjected) {
    const std::string built = temp + "/Lake.qm7";
    const std::string bytes = BuiltBytes(300000);
    WriteBytes(built, bytes);
    document->SetCartridgeFileName(built);
    const std::string card = user + "/card";
    std::filesystem::create_directories(card);
    WriteBytes(card + "/Lake.qcm", "an older map");
    ASSERT_TRUE(platform::ConfigureDrive('R', card, platform::DRIVE_REMOVABLE));

    dialogs.ChooseFile("R:\\Lake.qcm");
    main->RunCommand("mnuFileSaveBuiltMap");
    EXPECT_EQ(ReadText(card + "/Lake.qcm"), bytes);
    EXPECT_EQ(FilesIn(card), std::vector<std::string>{"Lake.qcm"});
    EXPECT_EQ(document->SavedBinaryPath, "R:\\");
    EXPECT_TRUE(dialogs.asked.empty());
    // The card is out of the reader.
    EXPECT_EQ(platform::CurrentDrives().GetDriveTypeA("R:"), platform::DRIVE_NO_ROOT_DIR);
    // The working file stays for another save.
    EXPECT_EQ(ReadText(built), bytes);
}

TEST_F(MapCommandsTest, SavingToAFixedDiskReplacesTheOldFileAndEjectsNothing) {
    const std::string built = temp + "/Lake.qm7";
    const std::string bytes = BuiltBytes(70000);
    WriteBytes(built, bytes);
    document->SetCartridgeFileName(built);
    std::vector<std::string> ejected;
    commands->EjectDrive = [&ejected](const std::string& path) {
        ejected.push_back(path);
        (void)platform::EjectDriveHolding(path);
    };
    const std::string saved = user + "/saved";
    std::filesystem::create_directories(saved);
    WriteBytes(saved + "/Lake.qcm", "an older map");
    dialogs.ChooseFile(saved + "/Lake.qcm");
    main->RunCommand("mnuFileSaveBuiltMap");
    EXPECT_EQ(ReadText(saved + "/Lake.qcm"), bytes);
    EXPECT_EQ(FilesIn(saved), std::vector<std::string>{"Lake.qcm"});
    EXPECT_EQ(ejected, std::vector<std::string>{saved + "/Lake.qcm"});
    EXPECT_EQ(platform::CurrentDrives().GetDriveTypeA("C:"), platform::DRIVE_FIXED);
}

// A map saved through a link (symbolic, relative, or a hard link) goes to the
// file the link leads to, in that file's folder, which keeps its permissions;
// the link stays.
TEST_F(MapCommandsTest, TheBuiltMapIsSavedThroughTheLinkItIsNamedBy) {
    const std::string built = temp + "/Lake.qm7";
    const std::string bytes = BuiltBytes(70000);
    WriteBytes(built, bytes);
    document->SetCartridgeFileName(built);
    commands->EjectDrive = [](const std::string&) {};
    for (const char* kind : {"symbolic", "relative", "hard"}) {
        SCOPED_TRACE(kind);
        const std::string folder = user + "/" + kind;
        const std::string real = folder + "/real/Lake.qcm";
        const std::string link = folder + "/named/Lake.qcm";
        std::filesystem::create_directories(folder + "/real");
        std::filesystem::create_directories(folder + "/named");
        WriteBytes(real, "an older map");
        std::filesystem::permissions(real, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write |
                                               std::filesystem::perms::group_read);
        if (std::string(kind) == "symbolic") {
            std::filesystem::create_symlink(real, link);
        } else if (std::string(kind) == "relative") {
            std::filesystem::create_symlink("../real/Lake.qcm", link);
        } else {
            std::filesystem::create_hard_link(real, link);
        }
        dialogs.asked.clear();
        dialogs.ChooseFile(link);
        main->RunCommand("mnuFileSaveBuiltMap");
        EXPECT_TRUE(dialogs.asked.empty()) << dialogs.AskedTexts();
        EXPECT_TRUE(ReadText(real) == bytes) << "the file the link leads to kept the older map";
        EXPECT_EQ(std::string(kind) == "hard", !std::filesystem::is_symlink(link)) << "the link was replaced";
        EXPECT_TRUE(std::filesystem::equivalent(real, link));
        EXPECT_EQ(std::filesystem::status(real).permissions() & std::filesystem::perms::all,
                  std::filesystem::perms::owner_read | std::filesystem::perms::owner_write |
                      std::filesystem::perms::group_read);
        EXPECT_EQ(FilesIn(folder + "/real"), std::vector<std::string>{"Lake.qcm"});
        EXPECT_EQ(FilesIn(folder + "/named"), std::vector<std::string>{"Lake.qcm"});
    }
}

// A copy that an earlier save left beside the map file (its hidden name) is
// named once the map is saved, and kept.
TEST_F(MapCommandsTest, ACopyLeftBesideTheMapFileIsNamedAndKept) {
    const std::string built = temp + "/Lake.qm7";
    const std::string bytes = BuiltBytes(70000);
    WriteBytes(built, bytes);
    document->SetCartridgeFileName(built);
    commands->EjectDrive = [](const std::string&) {};
    const std::string saved = user + "/saved";
    std::filesystem::create_directories(saved);
    std::string left = TemporaryPatternBeside(saved + "/Lake.qcm");
    left.replace(left.size() - 6, 6, "Ab12Cd");
    WriteBytes(left, "a whole newer map");
    WriteBytes(saved + "/.Lake.qcm.backup", "the user's own");
    dialogs.asked.clear();
    dialogs.ChooseFile(saved + "/Lake.qcm");
    main->RunCommand("mnuFileSaveBuiltMap");
    EXPECT_EQ(ReadText(saved + "/Lake.qcm"), bytes);
    EXPECT_EQ(dialogs.AskedTexts(), "A save of " + saved + "/Lake.qcm did not finish and left this copy beside it:\r\n" +
                                        left + "\r\nIt may hold newer data than the file. It was "
                                               "not removed.\n");
    EXPECT_EQ(ReadText(left), "a whole newer map");
}

// The Save As dialog of the built map starts in the data folder until a map
// is saved, then in the folder it was saved to; a folder gone since starts it
// in the data folder again.
TEST_F(MapCommandsTest, SavingTheBuiltMapAsksInTheDataFolderFirst) {
    const std::string built = temp + "/Lake.qm7";
    WriteBytes(built, BuiltBytes(1000));
    document->SetCartridgeFileName(built);
    ASSERT_TRUE(document->SavedBinaryPath.empty());
    const std::string saved = user + "/saved";
    std::filesystem::create_directories(saved);
    dialogs.ChooseFile(saved + "/Lake.qcm");
    main->RunCommand("mnuFileSaveBuiltMap");
    dialogs.CancelFile();
    main->RunCommand("mnuFileSaveBuiltMap");
    std::filesystem::remove_all(saved);
    dialogs.CancelFile();
    main->RunCommand("mnuFileSaveBuiltMap");
    ASSERT_EQ(dialogs.file_dialogs.size(), 3u);
    EXPECT_EQ(dialogs.file_dialogs[0].init_dir, main->DataFolder());
    EXPECT_TRUE(std::filesystem::is_directory(main->DataFolder()));
    EXPECT_EQ(dialogs.file_dialogs[1].init_dir, saved + "/");
    EXPECT_EQ(dialogs.file_dialogs[2].init_dir, main->DataFolder());
}

// A failed Open of a border file leaves a document without a name, whose
// title says "Untitled": the built map's Save As offers that name too, never
// a bare ".qcm".
TEST_F(MapCommandsTest, TheBuiltMapIsOfferedUnderTheTitlesNameAfterAFailedOpen) {
    dialogs.ChooseFile(main->DataFolder() + "/Untitled", 2);
    main->RunCommand("mnuFileOpen");
    ASSERT_EQ(dialogs.AskedTexts(), "Error loading file.\n");
    EXPECT_EQ(MasterMapCaption(*document), "Master Map - Untitled");
    const std::string built = temp + "/Lake.qm7";
    WriteBytes(built, BuiltBytes(1000));
    document->SetCartridgeFileName(built);
    dialogs.CancelFile();
    main->RunCommand("mnuFileSaveBuiltMap");
    ASSERT_EQ(dialogs.file_dialogs.size(), 2u);
    EXPECT_EQ(dialogs.file_dialogs[1].file_name, "Untitled.qcm");
}

// The map border file dialogs start in the data folder with fresh settings,
// then in the folder of the border file saved, and in the data folder again
// once that folder is gone.
TEST_F(MapCommandsTest, TheBorderFileDialogsAskInTheDataFolderFirst) {
    for (const char* command : {"mnuFileSaveAs", "mnuFileOpen"}) {
        dialogs.CancelFile();
        main->RunCommand(command);
    }
    const std::string saved = user + "/borders";
    std::filesystem::create_directories(saved);
    dialogs.ChooseFile(saved + "/Coast.qmp", 2);
    main->RunCommand("mnuFileSaveAs");
    ASSERT_TRUE(std::filesystem::exists(saved + "/Coast.qmp")) << dialogs.AskedTexts();
    dialogs.CancelFile();
    main->RunCommand("mnuFileOpen");
    std::filesystem::remove_all(saved);
    for (const char* command : {"mnuFileSaveAs", "mnuFileOpen"}) {
        dialogs.CancelFile();
        main->RunCommand(command);
    }
    ASSERT_EQ(dialogs.file_dialogs.size(), 6u);
    const std::string expected[] = {main->DataFolder(), main->DataFolder(), main->DataFolder(),
                                    saved + "/",        main->DataFolder(), main->DataFolder()};
    for (size_t i = 0; i < std::size(expected); ++i) {
        EXPECT_EQ(dialogs.file_dialogs[i].init_dir, expected[i]) << "dialog " << i;
    }
    EXPECT_TRUE(std::filesystem::is_directory(main->DataFolder()));
}

// A border file may have as long a name as the file system takes: it is
// saved, and the master map takes its name. A save that fails says why and
// leaves the document's name and the title as they were. A build that makes
// nothing says so.
TEST_F(MapCommandsTest, BorderFilesOfTheLongestNamesAreSavedAndAFailedSaveSaysWhy) {
    const std::string saved = user + "/borders";
    std::filesystem::create_directories(saved);
    for (const size_t length : {size_t{248}, size_t{249}, size_t{252}, size_t{255}}) {
        const std::string stem(length - 4, 'b');
        const std::string name = saved + "/" + stem + ".qmp";
        dialogs.asked.clear();
        dialogs.ChooseFile(name, 2);
        main->RunCommand("mnuFileSaveAs");
        EXPECT_TRUE(std::filesystem::exists(name)) << length << ": " << dialogs.AskedTexts();
        EXPECT_EQ(dialogs.AskedTexts(), "") << length;
        EXPECT_EQ(Caption(), "Master Map - " + stem) << length;
        EXPECT_EQ(std::distance(std::filesystem::directory_iterator(saved), std::filesystem::directory_iterator()),
                  1)
            << "nothing left beside it";
        std::filesystem::remove(name);
    }
    const std::string kept = document->FileName();
    const std::string title = Caption();
    dialogs.asked.clear();
    dialogs.ChooseFile(user + "/gone/Coast.qmp", 2);
    main->RunCommand("mnuFileSaveAs");
    EXPECT_EQ(dialogs.AskedTexts(), "Error saving file.\r\n" + user + "/gone/Coast.qmp: No such file or directory\n");
    EXPECT_EQ(document->FileName(), kept);
    EXPECT_EQ(Caption(), title);

    // The built map's file takes the document's name, which is as long as a
    // name may be.
    AddRectangle(main->Borders(), kWest, kSouth, kEast, kNorth);
    SettleBorders(main->Borders());
    main->EnableButtons();
    dialogs.asked.clear();
    dialogs.CancelFile();
    main->RunCommand("mnuMapBuildMap");
    ASSERT_FALSE(document->CartridgeFileName().empty()) << dialogs.AskedTexts();
    EXPECT_EQ(std::filesystem::path(document->CartridgeFileName()).filename().string().size(), 255u);
    EXPECT_GT(document->CartridgeFileLen(), 0);
}

// Without the map libraries the build makes nothing, and says so.
TEST_F(MapCommandsTest, ABuildThatMakesNothingSaysSo) {
    document->SetFileName(user + "/Colorado.qmp");
    AddRectangle(main->Borders(), kWest, kSouth, kEast, kNorth);
    SettleBorders(main->Borders());
    main->EnableButtons();
    std::filesystem::rename(program + "/res/MasterList.txt", program + "/res/MasterList.away");
    dialogs.asked.clear();
    main->RunCommand("mnuMapBuildMap");
    std::filesystem::rename(program + "/res/MasterList.away", program + "/res/MasterList.txt");
    EXPECT_TRUE(document->CartridgeFileName().empty());
    EXPECT_TRUE(dialogs.file_dialogs.empty()) << "nothing to save";
    ASSERT_EQ(dialogs.asked.size(), 1u);
    EXPECT_EQ(dialogs.asked[0].text, "The custom map was not made: no map data could be read for its borders, or "
                                     "its file could not be written.");
    EXPECT_EQ(dialogs.asked[0].title, "Build Error");
}

// The temporary folder is shared with other users and with other running
// copies of the program, whose work files bear the same names: this run's
// estimate, build and save neither touch theirs nor are stopped by them.
TEST_F(MapCommandsTest, OtherRunsWorkFilesInTheTemporaryFolderAreLeftAlone) {
    document->SetFileName(user + "/Colorado.qmp");
    WriteBytes(temp + "/Colorado.dat", "another run's estimate");
    // Another user's built map, which this user cannot delete.
    std::filesystem::create_directories(temp + "/Colorado.qm7");
    WriteBytes(temp + "/Colorado.qm7/map", "another user's map");
    AddRectangle(main->Borders(), kWest, kSouth, kEast, kNorth);
    SettleBorders(main->Borders());
    main->EnableButtons();
    main->RunCommand("mnuMapEstimate");
    EXPECT_GT(main->EstimatedMapSize, 0);
    const std::string target = user + "/Colorado.qcm";
    dialogs.ChooseFile(target);
    main->RunCommand("mnuMapBuildMap");
    const std::string built = document->CartridgeFileName();
    ASSERT_FALSE(built.empty());
    EXPECT_EQ(std::filesystem::path(built).filename(), "Colorado.qm7");
    EXPECT_GT(document->CartridgeFileLen(), 0);
    EXPECT_EQ(ReadText(target), ReadText(built));
    EXPECT_EQ(ReadText(temp + "/Colorado.dat"), "another run's estimate");
    EXPECT_EQ(ReadText(temp + "/Colorado.qm7/map"), "another user's map");
}

// The work folder of a run that was killed goes when the next run makes its
// own; one that a running program holds stays, as do other names.
TEST_F(MapCommandsTest, WorkFoldersOfKilledRunsGoAndThoseInUseStay) {
    const std::string left = temp + "/ktv6-Left01";
    const std::string held = temp + "/ktv6-Held01";
    const std::string other = temp + "/ktv6-notes";
    for (const std::string& folder : {left, held, other}) {
        std::filesystem::create_directories(folder);
        WriteBytes(folder + "/Untitled.qm7", "a built map");
    }
    const int lock = ::open(held.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(lock, 0);
    ASSERT_EQ(::flock(lock, LOCK_SH), 0);
    AddRectangle(main->Borders(), kWest, kSouth, kEast, kNorth);
    SettleBorders(main->Borders());
    main->EnableButtons();
    main->RunCommand("mnuMapEstimate");
    EXPECT_GT(main->EstimatedMapSize, 0);
    EXPECT_FALSE(std::filesystem::exists(left));
    EXPECT_EQ(ReadText(held + "/Untitled.qm7"), "a built map");
    EXPECT_EQ(ReadText(other + "/Untitled.qm7"), "a built map");
    ::close(lock);
}

TEST_F(MapCommandsTest, AFailedCopyIsReportedKeepsTheOldFileAndEjectsNothing) {
    const std::string card = user + "/card";
    std::filesystem::create_directories(card);
    WriteBytes(card + "/Lake.qcm", "an older map");
    ASSERT_TRUE(platform::ConfigureDrive('R', card, platform::DRIVE_REMOVABLE));
    // The message box says no more than that; the reason, with the file it
    // is about, goes to the program's trace on the standard error.
    testsupport::ScopedEnv trace("KTV6_TRACE", "1");
    const struct {
        const char* why;
        std::string working;
        std::string target;
        std::string traced;
    } cases[] = {
        {"the working file is gone", temp + "/gone.qm7", "R:\\Lake.qcm",
         "ktv6: SaveBuiltMap: cannot copy " + temp + "/gone.qm7 to " + card + "/Lake.qcm: No such file or directory\n"},
        {"the folder is not there", temp + "/Lake.qm7", "R:\\no such folder\\Lake.qcm",
         "ktv6: SaveBuiltMap: cannot write " + card + "/no such folder/Lake.qcm: the folder " + card +
             "/no such folder does not exist.\n"},
        {"the drive is not there", temp + "/Lake.qm7", "Q:\\Lake.qcm", "ktv6: SaveBuiltMap: no drive Q:\n"},
    };
    WriteBytes(temp + "/Lake.qm7", BuiltBytes(1000));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        dialogs.asked.clear();
        document->SetCartridgeFileName(c.working);
        dialogs.ChooseFile(c.target);
        ::testing::internal::CaptureStderr();
        main->RunCommand("mnuFileSaveBuiltMap");
        const std::string traced = ::testing::internal::GetCapturedStderr();
        EXPECT_NE(traced.find(c.traced), std::string::npos) << traced;
        ASSERT_EQ(dialogs.asked.size(), 1u);
        EXPECT_EQ(dialogs.asked[0].text, "Error saving file.");
        EXPECT_EQ(dialogs.asked[0].title, "File Error");
        EXPECT_EQ(ReadText(card + "/Lake.qcm"), "an older map");
        EXPECT_EQ(FilesIn(card), std::vector<std::string>{"Lake.qcm"});
        EXPECT_EQ(platform::CurrentDrives().GetDriveTypeA("R:"), platform::DRIVE_REMOVABLE);
    }
    EXPECT_TRUE(platform::DriveIoControl("R:", platform::IOCTL_STORAGE_EJECT_MEDIA));
}

TEST(ColourDialog, OKGivesThePickedColourAndCancelTheOldOne) {
    WhenShown<FrmEditLayer>([](FrmEditLayer& dialog) {
        EXPECT_EQ(dialog.windowTitle().toStdString(), "Route Lines Color");
        dialog.lvwColorStyles_Click(15);
        dialog.btnOK_Click();
    });
    EXPECT_EQ(ShowColorDialog("Route Lines Color", 13), 15);
    WhenShown<FrmEditLayer>([](FrmEditLayer& dialog) {
        dialog.lvwColorStyles_Click(4);
        dialog.btnCancel_Click();
    });
    EXPECT_EQ(ShowColorDialog("Trail Lines Color", 2), 2);
}

TEST(MasterMapCaption, NameOrUntitled) {
    MemoryBorders borders;
    MapData document(&borders, nullptr, [](auto&&...) { return 0; });
    EXPECT_EQ(MasterMapCaption(document), "Master Map - Untitled");
    document.SetFileName("/maps/lake.qmp");
    EXPECT_EQ(MasterMapCaption(document), "Master Map - lake");
    document.SetFileName("");
    EXPECT_EQ(MasterMapCaption(document), "Master Map - Untitled");
}

}  // namespace
}  // namespace ktv
