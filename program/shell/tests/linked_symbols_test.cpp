// A data file's waypoint and icon symbols while a unit with fewer symbols is
// linked: the whole program (master map, list windows, the real control) with
// the test unit linked over loopback TCP.
#include <gtest/gtest.h>

#include <filesystem>

#include "platform/gdi/bitmap.h"
#include "program/custommap/tests/master_map_fixture.h"
#include "program/data/gps_data.h"
#include "program/editors/list_windows.h"
#include "program/editors/shell_editors.h"
#include "program/editors/symbol_sets.h"
#include "program/link/connection.h"
#include "program/shell/user_data_commands.h"
#include "testsupport/bitmap_png.h"
#include "testsupport/program_files.h"
#include "testsupport/test_host/test_host_process.h"
#include "testsupport/top_level_window.h"

namespace ktv {
namespace master_map_tests {
namespace {

// The program's own set (no unit linked) and the test unit's.
constexpr int32_t kOwnSet = kWidestSymbolSet;
constexpr int32_t kUnitSet = 0;

struct Placed {
    int16_t number;
    int32_t symbol;
    double fx;  // where in the view, as fractions of its width and height
    double fy;
};
// Beyond the unit's 15 symbols, and within them.
constexpr Placed kWaypoints[] = {{0, 20, 0.3, 0.5}, {1, 3, 0.7, 0.5}};
constexpr Placed kIcon = {0, 30, 0.5, 0.25};

class LinkedSymbols : public MasterMapWindow {
protected:
    void AddServices() override {
        services.editors = [](FrmMain& main) { (void)InstallEditors(main); };
    }
    void BeforeClose() override {
        if (unit.Process().Running()) {
            EXPECT_EQ(unit.Quit(), 0);
        }
        main->TheGPSData()->SetDirty(false);
    }
    GPSData& Document() const { return *main->TheGPSData(); }
    int32_t ViewX(double f) const {
        const MapWindowObject& w = *map->TheWindow();
        return w.MinX + static_cast<int32_t>((w.MaxX - w.MinX) * f);
    }
    int32_t ViewY(double f) const {
        const MapWindowObject& w = *map->TheWindow();
        return w.MaxY - static_cast<int32_t>((w.MaxY - w.MinY) * f);
    }
    // The file through File, Save GPS Data File As, once written.
    void SaveAs(const std::string& path) {
        dialogs.ChooseFile(path, 1);
        main->RunCommand("mnuFileSaveGPSDataAs");
        ASSERT_TRUE(PumpUntil(
            [&] { return std::filesystem::exists(path) && !testsupport::WindowShown("frmOpenGPSProgress"); }));
    }
    // The file through File, Open GPS Data File, once read.
    void Open(const std::string& path, int waypoints) {
        dialogs.ChooseFile(path, 1);
        main->RunCommand("mnuFileOpenGPSData");
        ASSERT_TRUE(PumpUntil([&] {
            return Document().CountWaypoints() == waypoints && !testsupport::WindowShown("frmOpenGPSProgress");
        }));
    }
    void ExpectTheFilesSymbols() {
        for (const Placed& p : kWaypoints) {
            ASSERT_NE(Document().Waypoint(p.number), nullptr) << p.number;
            EXPECT_EQ(Document().Waypoint(p.number)->WptSymbol(), p.symbol) << "waypoint " << p.number;
        }
        ASSERT_NE(Document().Icon(kIcon.number), nullptr);
        EXPECT_EQ(Document().Icon(kIcon.number)->IcnSymbol(), kIcon.symbol);
    }
    // How much of the symbol's picture the map page shows around the point:
    // the share of the picture's own pixels (black in its mask) found there,
    // the best within two pixels of where it belongs.
    double SymbolShown(const platform::Bitmap& page, int32_t x, int32_t y, int32_t set, int32_t symbol) const {
        const SymbolSet& s = FrmIcons::Instance().Set(set);
        const platform::Bitmap picture = s.pccIcons.GraphicCell(symbol);
        const platform::Bitmap mask = s.pccIconsErase.GraphicCell(symbol);
        const int left = PageX(x) - (s.pccIcons.CellWidth + 1) / 2;
        const int top = PageY(y) - (s.pccIcons.CellHeight + 1) / 2;
        double best = 0;
        for (int dy = -2; dy <= 2; ++dy) {
            for (int dx = -2; dx <= 2; ++dx) {
                int own = 0;
                int found = 0;
                for (int j = 0; j < picture.Height(); ++j) {
                    for (int i = 0; i < picture.Width(); ++i) {
                        const int px = left + dx + i;
                        const int py = top + dy + j;
                        if (mask.Pixel(i, j) != 0 || px < 0 || py < 0 || px >= page.Width() || py >= page.Height()) {
                            continue;
                        }
                        ++own;
                        found += page.Pixel(px, py) == picture.Pixel(i, j) ? 1 : 0;
                    }
                }
                best = std::max(best, own == 0 ? 0.0 : static_cast<double>(found) / own);
            }
        }
        return best;
    }

    // The unit with its 15 symbols linked in, its product information
    // applied.
    void LinkTheUnit() {
        qp::IQuillane* control = main->Quillane().Control();
        Connection* link = main->GPSConnection();
        ASSERT_NE(link, nullptr);
        std::filesystem::create_directories(dir.File("unit"));
        ASSERT_TRUE(unit.Start(TEST_UNIT_PROGRAM, {}, {"--folder", dir.File("unit"), "--card", dir.File("card.img")}));
        ASSERT_TRUE(unit.LinkTo([&](uint16_t port) { control->NetworkStartListening(static_cast<int16_t>(port)); }));
        ASSERT_TRUE(PumpUntil([&] { return link->Connected() && Document().MaxNumGPSIconSymbols() == 15; }));
    }
    // The list row of the record shows the picture of that symbol of the set.
    static void ExpectRow(FrmEditList& list, const std::string& key, int32_t set, int32_t symbol) {
        QTreeWidgetItem* row = list.List().FindRow(key);
        ASSERT_NE(row, nullptr) << key;
        const QImage wanted = FrmIcons::Instance().Set(set).imlSmallIcons.at(static_cast<size_t>(symbol));
        const QImage shown = row->icon(0).pixmap(wanted.size()).toImage();
        EXPECT_FALSE(shown.isNull()) << key << ": no picture";
        EXPECT_EQ(shown.convertToFormat(QImage::Format_RGB32), wanted.convertToFormat(QImage::Format_RGB32))
            << key << ": not the picture of symbol " << symbol << " of set " << set;
    }

    qp::testhost::TestHostProcess unit;
};

TEST_F(LinkedSymbols, AFileOpenedWhileLinkedKeepsAndShowsItsSymbols) {
    ASSERT_TRUE(WaitIdle());
    // Written without a unit: symbols of the program's own set.
    const platform::Date when = platform::DateFromParts({2006, 5, 4, 3, 2, 1});
    for (const Placed& p : kWaypoints) {
        ASSERT_NE(Document().AddWaypoint(p.number, ViewX(p.fx), ViewY(p.fy), 0, "W" + std::to_string(p.number),
                                         p.symbol, when, 0),
                  nullptr);
    }
    ASSERT_NE(Document().AddWendleIcon(kIcon.number, kIcon.symbol, ViewX(kIcon.fx), ViewY(kIcon.fy)), nullptr);
    const std::string trip = dir.File("trip.usr");
    ASSERT_NO_FATAL_FAILURE(SaveAs(trip));
    main->RunCommand("mnuFileNewGPSData");
    ASSERT_EQ(Document().CountWaypoints(), 0);

    // The unit with its 15 symbols links in.
    ASSERT_NO_FATAL_FAILURE(LinkTheUnit());

    // Opened now, the file's symbols stay as it holds them.
    ASSERT_NO_FATAL_FAILURE(Open(trip, 2));
    ASSERT_NO_FATAL_FAILURE(ExpectTheFilesSymbols());

    // The map draws each as the unit shows it: symbol 0 for one the unit
    // lacks.
    map->Redraw(1);
    ASSERT_TRUE(WaitIdle());
    const platform::Bitmap page = map->picMapView()->Image();
    EXPECT_TRUE(testsupport::WriteBitmapPng(page, PicturePath("linked-file-symbols-map")));
    const WaypointObject& beyond = *Document().Waypoint(kWaypoints[0].number);
    const WaypointObject& within = *Document().Waypoint(kWaypoints[1].number);
    const IconObject& icon = *Document().Icon(kIcon.number);
    EXPECT_GT(SymbolShown(page, beyond.X(), beyond.Y(), kUnitSet, 0), 0.9);
    EXPECT_LT(SymbolShown(page, beyond.X(), beyond.Y(), kOwnSet, kWaypoints[0].symbol), 0.9);
    EXPECT_GT(SymbolShown(page, within.X(), within.Y(), kUnitSet, kWaypoints[1].symbol), 0.9);
    EXPECT_GT(SymbolShown(page, icon.X(), icon.Y(), kUnitSet, 0), 0.9);

    // The lists show every symbol as the unit does: its symbol 0 for those
    // it lacks; and a name for each icon.
    main->RunCommand("mnuEditWaypoints");
    main->RunCommand("mnuEditIcons");
    auto* waypoints = dynamic_cast<FrmEditList*>(Child("frmEditWaypoints"));
    auto* icons = dynamic_cast<FrmEditList*>(Child("frmEditIcons"));
    ASSERT_NE(waypoints, nullptr);
    ASSERT_NE(icons, nullptr);
    ExpectRow(*waypoints, "Wpt 0", kUnitSet, 0);
    ExpectRow(*waypoints, "Wpt 1", kUnitSet, 3);
    ExpectRow(*icons, "Icn 0", kUnitSet, 0);
    QTreeWidgetItem* icon_row = icons->List().FindRow("Icn 0");
    ASSERT_NE(icon_row, nullptr);
    EXPECT_EQ(icon_row->text(0).toStdString(), FrmIcons::Instance().Set(kUnitSet).lstIcons.at(0));

    (void)Screenshot("linked-file-symbols-lists");

    // Saved again while linked and read back: nothing was lost.
    const std::string again = dir.File("again.usr");
    ASSERT_NO_FATAL_FAILURE(SaveAs(again));
    main->RunCommand("mnuFileNewGPSData");
    ASSERT_NO_FATAL_FAILURE(Open(again, 2));
    ASSERT_NO_FATAL_FAILURE(ExpectTheFilesSymbols());
}

// The map and the lists show one symbol for a record at every moment: the
// unit's while a unit is linked, the record's own once none is, however the
// unit went (Disconnect, or the unit ending by itself).
TEST_F(LinkedSymbols, TheMapAndTheListsShowTheUnitsSymbolsOnlyWhileItIsLinked) {
    ASSERT_TRUE(WaitIdle());
    const platform::Date when = platform::DateFromParts({2006, 5, 4, 3, 2, 1});
    // Symbol 18 is beyond the unit's 15; symbol 8 is the program's "Car" and
    // the unit's "Anchor".
    struct Shown {
        int16_t number;
        int32_t symbol;
        double fx;
        double fy;
    };
    const Shown waypoints[] = {{0, 18, 0.3, 0.5}, {1, 8, 0.7, 0.5}};
    const Shown icon = {0, 8, 0.5, 0.25};
    for (const Shown& w : waypoints) {
        ASSERT_NE(Document().AddWaypoint(w.number, ViewX(w.fx), ViewY(w.fy), 0, "W" + std::to_string(w.number),
                                         w.symbol, when, 0),
                  nullptr);
    }
    ASSERT_NE(Document().AddWendleIcon(icon.number, icon.symbol, ViewX(icon.fx), ViewY(icon.fy)), nullptr);
    main->RunCommand("mnuEditWaypoints");
    main->RunCommand("mnuEditIcons");
    auto* waypoint_list = dynamic_cast<FrmEditList*>(Child("frmEditWaypoints"));
    auto* icon_list = dynamic_cast<FrmEditList*>(Child("frmEditIcons"));
    ASSERT_NE(waypoint_list, nullptr);
    ASSERT_NE(icon_list, nullptr);

    // Each record as the set shows it: the unit's set shows a symbol it
    // lacks as its first. The map is looked at once it has drawn.
    const auto expect_shown = [&](int32_t set, const std::string& when_shown) {
        SCOPED_TRACE(when_shown);
        const auto in_set = [&](int32_t symbol) {
            return symbol < FrmIcons::Instance().Set(set).Count() ? symbol : 0;
        };
        ASSERT_TRUE(WaitIdle());
        const platform::Bitmap page = map->picMapView()->Image();
        EXPECT_TRUE(testsupport::WriteBitmapPng(page, PicturePath("symbols-" + when_shown)));
        for (const Shown& w : waypoints) {
            ExpectRow(*waypoint_list, "Wpt " + std::to_string(w.number), set, in_set(w.symbol));
            const WaypointObject& record = *Document().Waypoint(w.number);
            EXPECT_GT(SymbolShown(page, record.X(), record.Y(), set, in_set(w.symbol)), 0.9)
                << "waypoint " << w.number << " on the map";
        }
        ExpectRow(*icon_list, "Icn 0", set, in_set(icon.symbol));
        QTreeWidgetItem* row = icon_list->List().FindRow("Icn 0");
        ASSERT_NE(row, nullptr);
        EXPECT_EQ(row->text(0).toStdString(), FrmIcons::Instance().Set(set).lstIcons.at(in_set(icon.symbol)));
        const IconObject& icon_record = *Document().Icon(icon.number);
        EXPECT_GT(SymbolShown(page, icon_record.X(), icon_record.Y(), set, in_set(icon.symbol)), 0.9) << "the icon";
        // The records keep their own symbols throughout.
        EXPECT_EQ(Document().Waypoint(0)->WptSymbol(), 18);
        EXPECT_EQ(Document().Icon(0)->IcnSymbol(), 8);
    };
    ASSERT_NO_FATAL_FAILURE(expect_shown(kOwnSet, "before-the-unit"));
    ASSERT_EQ(FrmIcons::Instance().Set(kOwnSet).lstIcons.at(8), "Car");
    ASSERT_EQ(FrmIcons::Instance().Set(kUnitSet).lstIcons.at(8), "Anchor");

    ASSERT_NO_FATAL_FAILURE(LinkTheUnit());
    ASSERT_NO_FATAL_FAILURE(expect_shown(kUnitSet, "linked"));

    main->RunCommand("mnuGPSDisconnect");
    ASSERT_FALSE(main->GPSConnection()->Connected());
    ASSERT_NO_FATAL_FAILURE(expect_shown(kOwnSet, "after-disconnect"));
    ASSERT_EQ(unit.Quit(), 0);

    ASSERT_NO_FATAL_FAILURE(LinkTheUnit());
    ASSERT_NO_FATAL_FAILURE(expect_shown(kUnitSet, "linked-again"));
    // The unit ends by itself.
    ASSERT_EQ(unit.Quit(), 0);
    ASSERT_TRUE(PumpUntil([&] { return !main->GPSConnection()->Connected(); }));
    ASSERT_NO_FATAL_FAILURE(expect_shown(kOwnSet, "after-the-unit-ended"));
    (void)Screenshot("symbols-after-the-unit-ended");
}

}  // namespace
}  // namespace master_map_tests
}  // namespace ktv
