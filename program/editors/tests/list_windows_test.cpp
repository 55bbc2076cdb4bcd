// The list windows: their rows, single-row updates, bulk operations with one
// refill, sorting, renaming, pop-ups, the size report, and the clipboard and
// drag transfers of the kinds' text records.
#include "program/editors/list_windows.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QHeaderView>
#include <QMimeData>
#include <QPixmap>
#include <QTest>
#include <cstdlib>

#include "platform/forms/clipboard.h"
#include "platform/forms/twips.h"
#include "program/data/mercator.h"
#include "program/editors/point_editors.h"
#include "program/editors/record_text.h"
#include "program/editors/route_editor.h"
#include "program/editors/tests/fake_host.h"

namespace ktv {
namespace {

using testing::Column;
using testing::FakeHost;
using testing::FillCounter;
using testing::FixedFormat;

// Gives the first columns cells of a row as UTF-8 strings, so that a test can compare a whole row
// with one list and a mismatch prints the row in full.
std::vector<std::string> RowTexts(const QTreeWidgetItem* row, int columns) {
    std::vector<std::string> texts;
    for (int i = 0; i < columns; ++i) {
        texts.push_back(row->text(i).toStdString());
    }
    return texts;
}

// Makes keys the whole selection of the list. An ASSERT in a helper ends only the helper: on a key
// without a row the test goes on with the rows selected so far, and is marked as failed.
void Select(ListControl& list, const std::vector<std::string>& keys) {
    list.clearSelection();
    for (const std::string& key : keys) {
        QTreeWidgetItem* row = list.FindRow(key);
        ASSERT_NE(row, nullptr) << key;
        row->setSelected(true);
        // The Select flag adds the row to the selection. Without it, making a row current in a
        // list that allows several rows would drop the rows selected before it. The last key ends
        // up as the current row.
        list.setCurrentItem(row, 0, QItemSelectionModel::Select);
    }
}

platform::Date Day(int year, int month, int day, int hour, int minute) {
    return platform::DateFromParts({year, month, day, hour, minute, 0});
}

class ListWindows : public ::testing::Test {
protected:
    ListWindows() : format_(kFormatDegreesMinutes) {}
    // Windows that closed themselves are deleted later: now.
    void TearDown() override { QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); }

    // Takes latitude before longitude, as positions are read, while the document takes X before Y:
    // lon goes in first, as X. The fixed date keeps the date column predictable. With type left at
    // 0 the waypoint is listed; types 1 and 2 get no row in these tests.
    WaypointObject* AddWaypoint(int16_t n, const std::string& name, double lat, double lon, int32_t symbol = 0,
                                int32_t type = 0) {
        return host.document.AddWaypoint(n, LongitudeToMercatorX(lon), LatitudeToMercatorY(lat), 0, name, symbol,
                                         Day(2024, 3, 5, 7, 9), type);
    }

    // Declared before host, so it is set up before the document and its windows exist and is
    // undone after host is gone. The texts the windows make while they fill depend on it.
    FixedFormat format_;
    FakeHost host;
};

TEST_F(ListWindows, RowsShowTheColumnsOfEachKind) {
    AddWaypoint(11, "Harbour", 5.12083333, -3.5, 3);
    AddWaypoint(12, "Pier", 5.2, -3.4);
    // Type 1 keeps this waypoint out of the list although it is in the document.
    AddWaypoint(13, "HIDDEN", 5.3, -3.3, 0, 1);
    host.document.AddRoute(0, "To Pier", 2, {11, 12});
    host.document.AddWendleIcon(4, 5, LongitudeToMercatorX(10), LatitudeToMercatorY(-20));
    TrailObject* trail = host.document.AddNewTrail();
    std::vector<int32_t> xs(10), ys(10);
    std::vector<int16_t> flags(10, 1);
    // Ten points from X 0 to X 9000 on one parallel. The first point has X 0, which is the
    // longitude the trail's row is compared with below.
    for (int i = 0; i < 10; ++i) {
        xs[static_cast<size_t>(i)] = 1000 * i;
        ys[static_cast<size_t>(i)] = LatitudeToMercatorY(1.0);
    }
    trail->SetPoints(xs, ys, flags);

    FrmEditList waypoints(host, ListKind::Waypoints);
    FrmEditList routes(host, ListKind::Routes);
    FrmEditList icons(host, ListKind::Icons);
    FrmEditList trails(host, ListKind::Trails);
    EXPECT_EQ(waypoints.windowTitle(), "Waypoint List");
    EXPECT_EQ(routes.List().objectName(), "lvwRoutes");

    // Three waypoints are stored and two are listed, as HIDDEN has type 1.
    ASSERT_EQ(waypoints.List().topLevelItemCount(), 2);
    const QTreeWidgetItem* harbour = waypoints.List().FindRow("Wpt 11");
    ASSERT_NE(harbour, nullptr);
    // The cells are name, latitude, longitude, date and number. 0.12083333 of a degree times 60 is
    // 7.25 minutes, and -3.5 turns into W with 30 minutes. Waypoint 11 is shown as "012": the
    // number shown is one more than the stored one, in three digits. The literals are split after
    // \xB0 because a hex escape would take the digits that follow as part of itself.
    EXPECT_EQ(RowTexts(harbour, 5), (std::vector<std::string>{"Harbour",
                                                              "N  5\xC2\xB0"
                                                              "07.250'",
                                                              "W   3\xC2\xB0"
                                                              "30.000'",
                                                              ShortDateTime(Day(2024, 3, 5, 7, 9)), "012"}));
    // The last five characters show that the hour is padded with a blank and not with a zero. The
    // row above is compared with ShortDateTime itself, so this line alone pins the text down.
    EXPECT_EQ(ShortDateTime(Day(2024, 3, 5, 7, 9)).substr(ShortDateTime(Day(2024, 3, 5, 7, 9)).size() - 5), " 7:09");
    EXPECT_FALSE(harbour->icon(0).isNull());
    EXPECT_EQ(waypoints.List().FindRow("Wpt 13"), nullptr);

    const QTreeWidgetItem* route = routes.List().FindRow("Rte 0");
    ASSERT_NE(route, nullptr);
    EXPECT_EQ(route->text(0), "To Pier");
    // The distance is compared with the host's own formatting, so the test holds whatever unit the
    // host writes.
    EXPECT_EQ(route->text(1).toStdString(), host.FormatDistance(host.document.Route(0)->TotalDistance()));
    EXPECT_EQ(route->text(2), "2");
    // Route 0 is shown as "01": again one more than the stored number, but in two digits.
    EXPECT_EQ(route->text(3), "01");

    const QTreeWidgetItem* icon = icons.List().FindRow("Icn 4");
    ASSERT_NE(icon, nullptr);
    // Icons have no name of their own. The first cell is the name of symbol 5, and the position
    // starts in the second cell.
    EXPECT_EQ(icon->text(0), "Car");
    EXPECT_EQ(icon->text(1).toStdString(),
              "S 20\xC2\xB0"
              "00.000'");

    // A trail of 10 points shows 10; lists run to MaxNumGPSTrails inclusive.
    const QTreeWidgetItem* trail_row = trails.List().FindRow("Trl 0");
    ASSERT_NE(trail_row, nullptr);
    EXPECT_EQ(trail_row->text(1), "10");
    // The position cell joins latitude and longitude with a blank and comes from the first point,
    // the only one with X 0.
    EXPECT_EQ(trail_row->text(2).toStdString(), FormatLatitude(ys[0]) + " " + FormatLongitude(0));
    EXPECT_EQ(trail_row->text(3), "01");
}

TEST_F(ListWindows, SingleItemEventsChangeOneRowWithoutARefill) {
    AddWaypoint(0, "A", 1, 1);
    FrmEditList list(host, ListKind::Waypoints);
    // Counts fills from here on. The fill made while the window was built is not in the count, so
    // 0 below means that the rows were changed one at a time.
    const FillCounter fills(list.List());
    AddWaypoint(1, "B", 1, 1);
    // Type 2 is left out on the single-row path too, not only in a full fill.
    AddWaypoint(2, "ROUTE ONLY", 1, 1, 0, 2);
    EXPECT_EQ(Column(list.List(), 0), (std::vector<std::string>{"A", "B"}));
    host.document.Waypoint(1)->SetWptName("BB");
    EXPECT_EQ(Column(list.List(), 0), (std::vector<std::string>{"A", "BB"}));
    // A change of type keeps the row until the next full fill.
    host.document.Waypoint(1)->SetWaypointType(1);
    // Waypoint 1 now has type 1, and its row is still there beside that of waypoint 0.
    EXPECT_EQ(list.List().topLevelItemCount(), 2);
    host.document.DeleteWaypoint(0);
    EXPECT_EQ(Column(list.List(), 0), (std::vector<std::string>{"BB"}));
    EXPECT_EQ(fills.Count(), 0);
    // A new position format changes the text of the position cells in every row, so this event is
    // answered with a full fill.
    host.document.SetPositionFormat(kFormatDecimalDegrees);
    EXPECT_EQ(fills.Count(), 1);
    // The fill applies the type rule again. Waypoint 0 is deleted, 1 has type 1 and 2 has type 2,
    // so no row is left.
    EXPECT_EQ(list.List().topLevelItemCount(), 0);
}

TEST_F(ListWindows, DeletingFiveWaypointsRefillsOnceAndTakesThemOutOfRoutes) {
    for (int16_t n = 0; n < 7; ++n) {
        AddWaypoint(n, "W" + std::to_string(n), 1 + n, 2);
    }
    // The route mixes two waypoints that will be deleted, 0 and 1, with two that stay, 5 and 6.
    host.document.AddRoute(0, "R", 4, {0, 1, 5, 6});
    FrmEditList list(host, ListKind::Waypoints);
    FrmEditList routes(host, ListKind::Routes);
    Select(list.List(), {"Wpt 0", "Wpt 1", "Wpt 2", "Wpt 3", "Wpt 4"});
    const FillCounter fills(list.List());
    // Emptied here so that the check at the end sees only what Delete() records.
    host.undo.clear();
    list.Delete();
    // Five deletions end in a single fill. A fill for each of them would make this 5.
    EXPECT_EQ(fills.Count(), 1);
    EXPECT_EQ(host.document.CountWaypoints(), 2);
    // The deleted numbers leave the route, and the rest keep their order and their numbers:
    // nothing is renumbered.
    EXPECT_EQ(host.document.Route(0)->Waypoints(), (std::vector<int16_t>{5, 6}));
    EXPECT_EQ(Column(list.List(), 0), (std::vector<std::string>{"W5", "W6"}));
    EXPECT_EQ(list.List().selectedItems().size(), 0);
    // The route list is a different window and still follows the deletion: its count goes from 4
    // to 2.
    EXPECT_EQ(routes.List().FindRow("Rte 0")->text(2), "2");
    // The list's Delete() itself records no undo step.
    EXPECT_TRUE(host.undo.empty());
}

// A click on a column's title, as the user makes it: press and release on
// the header.
void ClickHeader(ListControl& list, int column) {
    QHeaderView* header = list.header();
    // The middle of the section, away from its edges, where a press would begin to resize the
    // column instead of clicking it. The viewport position takes sideways scrolling into account.
    const QPoint at(header->sectionViewportPosition(column) + header->sectionSize(column) / 2, header->height() / 2);
    QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, at);
}

TEST_F(ListWindows, ColumnClicksReverseTheSortOrKeepItsDirection) {
    AddWaypoint(0, "B", 1, 1);
    // A is the oldest, C the next and B the newest with 2024, so the order by date differs from
    // the order by name and a click that sorted by the wrong column would show.
    host.document.AddWaypoint(1, 0, 0, 0, "A", 0, Day(2020, 1, 1, 0, 0), 0);
    host.document.AddWaypoint(2, 0, 0, 0, "C", 0, Day(2023, 1, 1, 0, 0), 0);
    FrmEditList list(host, ListKind::Waypoints);
    // The list is shown first so that the header is laid out and the clicks land on its sections.
    list.show();
    // A new list starts sorted by name, ascending.
    EXPECT_EQ(Column(list.List(), 0), (std::vector<std::string>{"A", "B", "C"}));
    ClickHeader(list.List(), 0);
    EXPECT_EQ(Column(list.List(), 0), (std::vector<std::string>{"C", "B", "A"}));
    ClickHeader(list.List(), 0);
    EXPECT_EQ(Column(list.List(), 0), (std::vector<std::string>{"A", "B", "C"}));
    // The third click on the name leaves the order descending, which is the direction the next
    // column has to take over.
    ClickHeader(list.List(), 0);
    // Another column keeps the direction: descending by the date text.
    ClickHeader(list.List(), 3);
    EXPECT_EQ(list.List().SortKey(), 3);
    EXPECT_EQ(list.List().SortOrder(), Qt::DescendingOrder);
    // Going through the cells backwards, a descending column reads as ascending. The cells are
    // compared as text, as the list sorts them, so no order in time is claimed here.
    std::vector<std::string> dates = Column(list.List(), 3);
    EXPECT_TRUE(std::is_sorted(dates.rbegin(), dates.rend()));
    ClickHeader(list.List(), 3);
    EXPECT_EQ(list.List().SortOrder(), Qt::AscendingOrder);
    dates = Column(list.List(), 3);
    EXPECT_TRUE(std::is_sorted(dates.begin(), dates.end()));
    // A new row finds its place by the sort.
    ClickHeader(list.List(), 0);
    // Added while the list is sorted by name, ascending: the click on the date column left that
    // direction, and the click on the name kept it.
    AddWaypoint(3, "AA", 1, 1);
    ClickHeader(list.List(), 4);
    // Number 3 reads "004". The click on the number column keeps the ascending direction, so the
    // added row comes last.
    EXPECT_EQ(Column(list.List(), 4), (std::vector<std::string>{"001", "002", "003", "004"}));
}

TEST_F(ListWindows, TheSelectionSurvivesARefillUntilItsItemIsGone) {
    AddWaypoint(0, "A", 1, 1);
    AddWaypoint(1, "B", 1, 1);
    FrmEditList list(host, ListKind::Waypoints);
    Select(list.List(), {"Wpt 1"});
    // Asks for a full fill. The rows are made anew, so the selection has to be found again by its
    // key and cannot be kept by its row pointer.
    host.document.RaiseWaypointListModified();
    EXPECT_EQ(ListControl::KeyOf(list.List().SelectedItem()), "Wpt 1");
    // The item's number goes with the key: "Wpt 1" gives 1.
    EXPECT_EQ(list.SelectedItemNumber(), 1);
    host.document.DeleteWaypoint(1);
    // The key of the lost selection has no row any more. The selection must end up empty and not
    // move to the neighbour "Wpt 0".
    host.document.RaiseWaypointListModified();
    EXPECT_EQ(list.List().SelectedItem(), nullptr);
}

TEST_F(ListWindows, RenamingRecordsTheUndoStepAndRenamesTheItem) {
    AddWaypoint(0, "A", 1, 1);
    host.document.AddWendleIcon(0, 1, 0, 0);
    FrmEditList list(host, ListKind::Waypoints);
    FrmEditList icons(host, ListKind::Icons);
    Select(list.List(), {"Wpt 0"});
    // The step is recorded before the name changes, while the document still holds the state that
    // undo has to bring back. True lets the edit begin.
    EXPECT_TRUE(list.BeforeLabelEdit());
    EXPECT_EQ(host.undo, (std::vector<std::string>{"0 Edit Waypoint Name"}));
    list.AfterLabelEdit("NEW NAME");
    EXPECT_EQ(host.document.Waypoint(0)->WptName(), "NEW NAME");
    // AfterLabelEdit writes the name to the document, and the row shows it as well.
    EXPECT_EQ(list.List().FindRow("Wpt 0")->text(0), "NEW NAME");
    // Through the control: the edit starts only with the window's consent.
    Select(icons.List(), {"Icn 0"});
    // An icon has no name that could be typed, so its window refuses and no edit box opens. The
    // undo list still has one entry afterwards: a refused edit records no step.
    EXPECT_FALSE(icons.List().edit(icons.List().currentIndex(), QAbstractItemView::EditKeyPressed, nullptr));
    EXPECT_EQ(host.undo.size(), 1u);
}

TEST_F(ListWindows, PopUpMenusActOnTheSelectedRowOrTheRowUnderThePointer) {
    AddWaypoint(3, "A", 1, 1);
    host.document.AddRoute(2, "R", 0, {});
    FrmEditList list(host, ListKind::Waypoints);
    FrmEditList routes(host, ListKind::Routes);
    list.show();
    routes.show();
    // The point (5, 200) lies below the single row. With nothing selected and no row under the
    // pointer there is nothing to act on, so no menu opens.
    list.MouseUp(Qt::RightButton, QPoint(5, 200));
    EXPECT_TRUE(host.popups.empty());
    Select(list.List(), {"Wpt 3"});
    // The left button opens no menu, even with a row selected.
    list.MouseUp(Qt::LeftButton, QPoint(5, 200));
    // The same empty spot now gives the menu of waypoint 3: a selected row is used wherever the
    // pointer is.
    list.MouseUp(Qt::RightButton, QPoint(5, 200));
    // The route list has no selection and no row at that point, so this adds nothing to the
    // pop-ups.
    routes.MouseUp(Qt::RightButton, QPoint(5, 200));
    const QRect row = routes.List().visualItemRect(routes.List().FindRow("Rte 2"));
    // On the row itself the menu opens for route 2, although the row was not selected first.
    routes.MouseUp(Qt::RightButton, row.center());
    EXPECT_EQ(host.popups, (std::vector<std::string>{"Waypoint 3", "Route 2"}));
}

TEST_F(ListWindows, CopyAndPasteAddCopiesAtTheFirstFreeNumbers) {
    WaypointObject* automatic = host.document.AddNewWaypoint();
    // Gives the automatically named waypoint a position of its own, by which its copy can be told
    // apart below.
    automatic->SetY(LatitudeToMercatorY(10));
    AddWaypoint(1, "Typed", 2, 2);
    FrmEditList list(host, ListKind::Waypoints);
    Select(list.List(), {"Wpt 0", "Wpt 1"});
    list.Copy();
    const std::string text = platform::Clipboard::GetText();
    // In the order the rows are shown: by name.
    EXPECT_EQ(text, host.document.Waypoint(1)->MakeString() + "\r\n" + host.document.Waypoint(0)->MakeString());
    // Numbers 0 and 1 are taken, so the copies go to 2 and 3 in the order of the text: the typed
    // one first.
    list.Paste();
    ASSERT_EQ(host.document.CountWaypoints(), 4);
    EXPECT_EQ(host.document.Waypoint(2)->WptName(), "Typed");
    EXPECT_EQ(host.document.Waypoint(2)->X(), host.document.Waypoint(1)->X());
    // A typed name is copied as it is, while an automatic name is made again for the new number:
    // waypoint 3 is named with 004, one more than its number.
    EXPECT_EQ(host.document.Waypoint(3)->WptName(), "Wpt 004*");
    EXPECT_EQ(host.document.Waypoint(3)->Y(), automatic->Y());
    EXPECT_EQ(list.List().topLevelItemCount(), 4);

    // No selection: an empty text, and pasting it adds nothing.
    list.List().clearSelection();
    list.Copy();
    EXPECT_EQ(platform::Clipboard::GetText(), "");
    // The count stays at 4 below, so an empty clipboard text is no record and no error.
    list.Paste();
    EXPECT_EQ(host.document.CountWaypoints(), 4);
}

// A very long pasted name widens the Name column while its row is there; the
// lists of later documents have their columns as wide as their own rows need.
TEST_F(ListWindows, ALongPastedNameWidensTheNameColumnOnlyWhileItIsListed) {
    AddWaypoint(0, "A", 1, 1);
    FrmEditList list(host, ListKind::Waypoints);
    ListControl& rows = list.List();
    // The widths that one short row needs, kept as the measure for the end of the test.
    std::vector<int> widths;
    for (int i = 0; i < rows.columnCount(); ++i) {
        widths.push_back(rows.columnWidth(i));
    }
    // The fields are type word, number, name, X, Y, symbol, date and type. Commas separate them
    // here; the records a waypoint makes of itself use tabs, and both can be pasted.
    list.PasteText("Wpt,5," + std::string(1024, 'N') + ",1000,2000,0,0,0");
    ASSERT_EQ(host.document.CountWaypoints(), 2);
    EXPECT_GT(rows.columnWidth(0), widths[0] * 4);

    // A new document empties the list while the window stays open, so its columns have to shrink
    // from what the long name made of them.
    host.document.NewGPSDataFile();
    AddWaypoint(0, "A", 1, 1);
    ASSERT_EQ(rows.topLevelItemCount(), 1);
    // Equality and not a limit: the columns must come back to the exact widths of the first
    // document with the same row.
    for (int i = 0; i < rows.columnCount(); ++i) {
        EXPECT_EQ(rows.columnWidth(i), widths[static_cast<size_t>(i)]) << i;
    }
}

TEST_F(ListWindows, PastingAtTheLimitAddsTheFreeCountWithOneMessage) {
    // Two of the seven waypoints exist already, which leaves room for five. Of twenty pasted
    // records 5 are added and 20 - 5 = 15 are left out, and these are the numbers in the message.
    host.document.SetMaxNumGPSWaypoints(7);
    AddWaypoint(0, "A", 1, 1);
    AddWaypoint(3, "B", 1, 1);
    FrmEditList list(host, ListKind::Waypoints);
    std::string text;
    for (int i = 0; i < 20; ++i) {
        // The records are joined by line ends with none after the last, as Copy() writes them.
        text += (i > 0 ? "\r\n" : "") + host.document.Waypoint(0)->MakeString();
    }
    const FillCounter fills(list.List());
    list.PasteText(text);
    EXPECT_EQ(host.document.CountWaypoints(), 7);
    // One message for the whole paste, not one for each of the 15 records left out.
    ASSERT_EQ(host.notifier.messages.size(), 1u);
    // How many were left out, of how many, and where the paste stopped.
    EXPECT_EQ(host.notifier.messages[0].text,
              "Unable to create a new waypoint.\r\nDelete a waypoint and try again.\r\n15 of the 20 records of the "
              "pasted text were not added: the paste stopped at \"" +
                  host.document.Waypoint(0)->MakeString().substr(0, 40) + "...\".");
    EXPECT_EQ(host.notifier.messages[0].title, "Error");
    // The five added rows come with one fill at the end of the paste.
    EXPECT_EQ(fills.Count(), 1);
    EXPECT_EQ(list.List().topLevelItemCount(), 7);
}

// Records with a position or symbol that no waypoint or icon can have are
// refused as a malformed record is: nothing is added, and the refusal is said
// with the record it stopped at.
TEST_F(ListWindows, PasteRefusesPositionsAndSymbolsNoRecordCanHave) {
    AddWaypoint(0, "A", 1, 1);
    host.document.AddWendleIcon(0, 2, 5, 6);
    // 2000000000 fits in 32 bits and is refused as a position, since 180 degrees lies near 20
    // million units. 99999 can be read but is no symbol. 99999999999 does not fit in 32 bits, and
    // letters are no number at all.
    const struct {
        ListKind kind;
        const char* text;
    } rows[] = {{ListKind::Waypoints, "Wpt,1,FAR,2000000000,-2000000000,0,37627.5,0"},
                {ListKind::Waypoints, "Wpt,1,LETTERS,abc,def,0,37627.5,0"},
                {ListKind::Waypoints, "Wpt,1,SYMBOL,1000,2000,99999,37627.5,0"},
                {ListKind::Waypoints, "Wpt,1,MALFORMED,1000,2000,99999999999,37627.5,0"},
                {ListKind::Icons, "Icn,1,99999,1000,2000"},
                {ListKind::Icons, "Icn,1,3,2000000000,-2000000000"}};
    for (const auto& row : rows) {
        FrmEditList list(host, row.kind);
        // Emptied for every record, so that the count of 1 below belongs to this record alone.
        host.notifier.messages.clear();
        list.PasteText(row.text);
        // Each kind had one record before, and each refused paste must leave both counts as they
        // were.
        EXPECT_EQ(host.document.CountWaypoints(), 1) << row.text;
        EXPECT_EQ(host.document.CountIcons(), 1) << row.text;
        ASSERT_EQ(host.notifier.messages.size(), 1u) << row.text;
        const std::string said = host.notifier.messages[0].text;
        // With a start of 0, rfind can match only at the very beginning, so this tests how the
        // message begins without writing out the whole of it.
        EXPECT_EQ(said.rfind("1 record of the pasted text was not added: the paste stopped at \"", 0), 0u) << said;
        // The start of the record is enough to know it by. Looking for the whole would fail where
        // the message cuts a long record short.
        EXPECT_NE(said.find(std::string(row.text).substr(0, 20)), std::string::npos) << said;
        EXPECT_EQ(host.notifier.messages[0].title, "Paste Error");
    }
}

TEST_F(ListWindows, PastingStopsAtTheFirstRecordOfAnotherKind) {
    AddWaypoint(0, "A", 1, 1);
    host.document.AddWendleIcon(0, 2, 5, 6);
    FrmEditList list(host, ListKind::Waypoints);
    // Good records before it are added; the records it dropped are counted.
    list.PasteText(host.document.Waypoint(0)->MakeString() + "\r\n" + host.document.Icon(0)->MakeString() + "\r\n" +
                   host.document.Waypoint(0)->MakeString());
    EXPECT_EQ(host.document.CountWaypoints(), 2);
    ASSERT_EQ(host.notifier.messages.size(), 1u);
    const std::string said = host.notifier.messages[0].text;
    EXPECT_EQ(said.rfind("2 records of the pasted text were not added: the paste stopped at \"Icn", 0), 0u) << said;
    EXPECT_NE(said.find("which is no waypoint this list can take."), std::string::npos) << said;
}

// A route longer than a route may be is pasted with the route waypoints it
// may have, and the paste ends there; the message says which route, how many
// of its route waypoints it kept, and how many records after it were left out.
TEST_F(ListWindows, ARouteCutByItsLimitIsToldWithWhatItAndThePasteLeftOut) {
    // The 100 is the number of waypoints a route may have here, well below the 150 pasted.
    host.document.StoreCapacities({}, {}, {}, {}, 100, 10000, {});
    AddWaypoint(4, "A", 1, 1);
    std::string text = "Rte,0,LONG";
    // One waypoint number repeated 150 times: a route may pass the same waypoint more than once,
    // so the limit counts places in the route and not different waypoints.
    for (int i = 0; i < 150; ++i) {
        text += ",4";
    }
    text += "\r\nRte,1,SECOND,4,4\r\nRte,2,THIRD,4";
    FrmEditList routes(host, ListKind::Routes);
    routes.PasteText(text);
    // SECOND and THIRD would both fit, but nothing is added after the route that was cut.
    ASSERT_EQ(host.document.CountRoutes(), 1);
    EXPECT_EQ(host.document.Route(0)->NumWaypoints(), 100);
    ASSERT_EQ(host.notifier.messages.size(), 1u);
    EXPECT_EQ(host.notifier.messages[0].text,
              "Too many waypoints in route. Remove some waypoints from the route and try again.\r\nThe route "
              "\"LONG\" was pasted with the first 100 of its 150 route waypoints; the 2 records after it in the "
              "pasted text were not added.");
    EXPECT_EQ(host.notifier.messages[0].title, "Rotue Error");
}

// Records are counted as records, not as fields that read like a type word:
// waypoints named "Wpt" and "Icn" are one record each.
TEST_F(ListWindows, RecordsLeftOutAreCountedWhateverTheirNames) {
    std::string text;
    // Three of the names are themselves type words. Counting such fields as the starts of records
    // would give 5 + 3 = 8 instead of 5.
    for (const char* name : {"Wpt", "One", "Icn", "Two", "Rte"}) {
        text += std::string(text.empty() ? "" : "\r\n") + "Wpt\t7\t" + name + "\t1000\t2000\t0\t37627.5\t0\t[None]";
    }
    FrmEditList icons(host, ListKind::Icons);
    // The icon list takes none of these, so it stops at the first record and counts all five as
    // left out.
    icons.PasteText(text);
    ASSERT_EQ(host.notifier.messages.size(), 1u);
    const std::string said = host.notifier.messages[0].text;
    EXPECT_EQ(said.rfind("5 records of the pasted text were not added: the paste stopped at \"Wpt", 0), 0u) << said;
    host.notifier.messages.clear();
    FrmEditList waypoints(host, ListKind::Waypoints);
    // The same text pasted into the list of its own kind adds all five without a message, so the
    // names do no harm there either.
    waypoints.PasteText(text);
    EXPECT_TRUE(host.notifier.messages.empty());
    EXPECT_EQ(host.document.CountWaypoints(), 5);
}

TEST_F(ListWindows, PastedRoutesIconsAndTrailsCopyTheirRecords) {
    AddWaypoint(4, "A", 1, 1);
    AddWaypoint(5, "B", 1, 2);
    host.document.AddRoute(0, "My Route", 2, {4, 5});
    host.document.AddWendleIcon(0, 7, 100, 200);
    TrailObject* trail = host.document.AddNewTrail();
    trail->SetPoints({0, 1000, 2000}, {0, 500, 900}, {1, 1, 0});
    trail->SetTrlName("MY TRAIL");
    FrmEditList routes(host, ListKind::Routes);
    FrmEditList icons(host, ListKind::Icons);
    FrmEditList trails(host, ListKind::Trails);
    routes.PasteText(host.document.Route(0)->MakeString());
    ASSERT_NE(host.document.Route(1), nullptr);
    EXPECT_EQ(host.document.Route(1)->RteName(), "My Route");
    // The pasted route refers to the same waypoints 4 and 5. They are not copied with it, which is
    // why the count of waypoints stays at 2.
    EXPECT_EQ(host.document.Route(1)->Waypoints(), (std::vector<int16_t>{4, 5}));
    EXPECT_EQ(host.document.CountWaypoints(), 2);
    EXPECT_EQ(routes.List().FindRow("Rte 1")->text(2), "2");
    icons.PasteText(host.document.Icon(0)->MakeString());
    ASSERT_NE(host.document.Icon(1), nullptr);
    EXPECT_EQ(host.document.Icon(1)->IcnSymbol(), 7);
    EXPECT_EQ(host.document.Icon(1)->X(), 100);
    trails.PasteText(host.document.Trail(0)->MakeString());
    ASSERT_NE(host.document.Trail(1), nullptr);
    EXPECT_EQ(host.document.Trail(1)->NumPoints(), 3);
    // The copy of a trail takes the points but not the name, unlike the copy of a route.
    EXPECT_NE(host.document.Trail(1)->TrlName(), "MY TRAIL");
    EXPECT_EQ(trails.List().FindRow("Trl 1")->text(1), "3");
}

TEST_F(ListWindows, DragDataIsTheRecordAndTwoBlanks) {
    AddWaypoint(0, "Dragged", 1, 1);
    FrmEditList list(host, ListKind::Waypoints);
    Select(list.List(), {"Wpt 0"});
    platform::DataObject data;
    // A waypoint list has nothing to give in the icons' format, so the data stays without it.
    list.OLESetData(data, kIconDragFormat);
    EXPECT_FALSE(data.hasFormat(platform::OwnFormatMimeType(kIconDragFormat)));
    list.OLESetData(data, kWaypointDragFormat);
    // The two blanks belong to the format of the drag data. A receiver gets them along with the
    // record.
    const std::string record = host.document.Waypoint(0)->MakeString() + "  ";
    const std::vector<uint8_t> expected(record.begin(), record.end());
    EXPECT_EQ(platform::DropData(&data).GetData(kWaypointDragFormat), expected);
    // Bytes of the 8-bit code page, one per character.
    EXPECT_EQ(DragBytes("\xC3\xA9"), (std::vector<uint8_t>{0xE9, ' ', ' '}));
    // The way back turns the byte 0xE9 into the two UTF-8 bytes of the letter and keeps the blank
    // after it.
    EXPECT_EQ(DropText({0xE9, ' '}), std::optional<std::string>("\xC3\xA9 "));
    // A lone blank gives no text at all, which is not the same as an empty text.
    EXPECT_EQ(DropText({' '}), std::nullopt);
}

TEST_F(ListWindows, DropsAddCopiesOfTheirOwnKindOnly) {
    AddWaypoint(0, "Dragged", 1, 1);
    host.document.AddWendleIcon(0, 1, 0, 0);
    FrmEditList source(host, ListKind::Waypoints);
    FrmEditList target(host, ListKind::Waypoints);
    FrmEditList icons(host, ListKind::Icons);
    Select(source.List(), {"Wpt 0"});
    platform::DataObject data;
    source.OLESetData(data, kWaypointDragFormat);
    int32_t effect = 0;
    // The window being dropped on adds the copy, as waypoint 1, and records a single undo step for
    // it.
    target.OLEDragDrop(platform::DropData(&data), effect);
    EXPECT_EQ(effect, platform::vbDropEffectCopy);
    EXPECT_EQ(host.undo, (std::vector<std::string>{"0 Drag Drop"}));
    ASSERT_NE(host.document.Waypoint(1), nullptr);
    EXPECT_EQ(host.document.Waypoint(1)->WptName(), "Dragged");

    Select(icons.List(), {"Icn 0"});
    platform::DataObject icon_data;
    icons.OLESetData(icon_data, kIconDragFormat);
    // Icon data dropped on a waypoint list: no waypoint and no undo step is added, and effect
    // still reads as it did after the first drop.
    target.OLEDragDrop(platform::DropData(&icon_data), effect);
    EXPECT_EQ(effect, platform::vbDropEffectCopy);
    EXPECT_EQ(host.undo.size(), 1u);
    EXPECT_EQ(host.document.CountWaypoints(), 2);
}

TEST_F(ListWindows, ResizingWithAutoArrangeReportsTheBandSizes) {
    host.auto_arrange = true;
    host.counts.NumEditRoutes = 1;
    host.counts.NumEditRouteLists = 1;
    FrmEditList routes(host, ListKind::Routes);
    host.arrange_requests.clear();
    // Sizes are given in twips and set in pixels. At 15 twips to a pixel 3000 and 2700 are 200 and
    // 180 whole pixels, so the sizes come back exact and the layout can be compared with equality.
    routes.resize(platform::TwipsToPixelsX(3000), platform::TwipsToPixelsY(2700));
    routes.Form_Resize();
    EXPECT_EQ(host.layout.ROUTE_WIDTH, 3000);
    // 2700 of the full height of 9000 is 30 percent.
    EXPECT_EQ(host.layout.ROUTE_LIST_HEIGHT_PERCENT, 30);
    EXPECT_EQ(host.arrange_requests.back(), 1000);

    host.counts = {};
    host.counts.NumEditWaypointLists = 1;
    host.counts.NumEditIconLists = 1;
    host.counts.NumEditTrailLists = 1;
    FrmEditList trails(host, ListKind::Trails);
    trails.resize(platform::TwipsToPixelsX(4500), platform::TwipsToPixelsY(1260));
    trails.Form_Resize();
    // R = 9000 - 9000 / 100 * 30 = 6300: 100 - 100 * 1260 / 6300 = 80.
    EXPECT_EQ(host.layout.ICON_WIDTH, 4500);
    EXPECT_EQ(host.layout.ICON_LIST_HEIGHT_PERCENT, 80);

    host.auto_arrange = false;
    host.arrange_requests.clear();
    // Without automatic arranging a resize asks for no arrangement.
    trails.Form_Resize();
    EXPECT_TRUE(host.arrange_requests.empty());
}

TEST_F(ListWindows, DoubleClicksOpenTheEditors) {
    AddWaypoint(2, "A", 1, 1);
    FrmEditList list(host, ListKind::Waypoints);
    Select(list.List(), {"Wpt 2"});
    // The windows already registered are counted first, so the check below finds exactly one new
    // window, the last in the list.
    const size_t before = host.registered.size();
    list.DblClick();
    ASSERT_EQ(host.registered.size(), before + 1);
    auto* editor = dynamic_cast<FrmEditWaypoint*>(host.registered.back());
    ASSERT_NE(editor, nullptr);
    EXPECT_TRUE(editor->isVisible());
    editor->close();
    // An empty route list acts on number 0, whose editor closes at once.
    FrmEditList routes(host, ListKind::Routes);
    const size_t registered = host.registered.size();
    // There is no route 0, so the count of registered windows is the same before and after.
    routes.DblClick();
    EXPECT_EQ(host.registered.size(), registered);
}

// With the mouse: a double-click on the selected route opens its editor and
// renames nothing, so it records no rename; a single click on it starts the
// rename, which records its undo step.
TEST_F(ListWindows, ADoubleClickOnTheSelectedRowIsNoRename) {
    AddWaypoint(0, "A", 1, 1);
    host.document.AddRoute(0, "R", 1, {0});
    FrmEditList routes(host, ListKind::Routes);
    routes.show();
    QWidget* viewport = routes.List().viewport();
    // On the name, the column that is renamed.
    const QRect row = routes.List().visualItemRect(routes.List().FindRow("Rte 0"));
    const QPoint at(row.left() + routes.List().columnWidth(0) / 2, row.center().y());
    // The first click only selects the row. A rename starts from a click on a row that is selected
    // already.
    QTest::mouseClick(viewport, Qt::LeftButton, {}, at);
    ASSERT_TRUE(routes.List().FindRow("Rte 0")->isSelected());
    // Waits out the double-click time, so that the next press is not taken together with this
    // click.
    QTest::qWait(QApplication::doubleClickInterval() + 50);
    host.undo.clear();
    QTest::mouseDClick(viewport, Qt::LeftButton, {}, at);
    // A rename by a click begins only after the double-click time. Checking at once would miss one
    // that is still on its way.
    QTest::qWait(QApplication::doubleClickInterval() + 50);
    EXPECT_TRUE(host.undo.empty());
    auto* editor = dynamic_cast<FrmEditRoute*>(host.registered.back());
    ASSERT_NE(editor, nullptr);
    editor->close();
    // The editor had the activation, and the click below should reach an active list window.
    routes.activateWindow();
    QTest::mouseClick(viewport, Qt::LeftButton, {}, at);
    QTest::qWait(QApplication::doubleClickInterval() + 50);
    EXPECT_EQ(host.undo, (std::vector<std::string>{"0 Edit Route Name"}));
}

TEST_F(ListWindows, DrawnOffscreen) {
    AddWaypoint(0, "Harbour", 5.12, -3.5, 3);
    AddWaypoint(1, "Pier", 5.2, -3.4, 21);
    AddWaypoint(2, "Reef", 5.3, -3.3, 24);
    host.document.AddRoute(0, "To Pier", 2, {0, 1});
    FrmEditList list(host, ListKind::Waypoints);
    FrmEditList routes(host, ListKind::Routes);
    Select(list.List(), {"Wpt 1"});
    list.show();
    routes.show();
    const QPixmap picture = list.grab();
    EXPECT_FALSE(picture.isNull());
    // The pictures are saved only if the variable names a folder. The folder has to exist, since a
    // failed save fails the test.
    if (const char* folder = std::getenv("QP_PNG_DIR")) {
        EXPECT_TRUE(picture.save(QString(folder) + "/waypoint_list.png"));
        EXPECT_TRUE(routes.grab().save(QString(folder) + "/route_list.png"));
    }
}

}  // namespace
}  // namespace ktv
