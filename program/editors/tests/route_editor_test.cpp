// The route editor: its rows, paste, delete and drag of legs, renaming and
// double-click rules, the list of edited routes, and its closing.
#include "program/editors/route_editor.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDragMoveEvent>
#include <QPixmap>
#include <cstdlib>

#include "platform/forms/clipboard.h"
#include "platform/forms/dialogs.h"
#include "program/data/mercator.h"
#include "program/editors/editor_openers.h"
#include "program/editors/record_text.h"
#include "program/editors/tests/editor_probe.h"
#include "program/editors/tests/fake_host.h"
#include "testsupport/scripted_dialogs.h"

namespace ktv {
namespace {

using testing::FakeHost;
using testing::FillCounter;
using testing::FixedFormat;

// Drives a route editor opened with EditRoute on a fake host and checks three records of what it
// did: the legs of the route in the host's document, the rows of the editor's list, and the calls,
// menus, popups and undo entries the host noted. The fixture supplies waypoints 0 to 3, and each
// test adds its own routes before opening an editor. The list has one row per leg plus an end row
// keyed 999, so a route of three legs has four rows. An editor is ended by close() or by deleting
// its route, and its widget is destroyed later, in TearDown. These two helpers read the rows'
// names and set the selection.
std::vector<std::string> Names(const FrmEditRoute& editor) {
    std::vector<std::string> names;
    for (const QTreeWidgetItem* row : editor.lvwWaypoints().Rows()) {
        names.push_back(row->text(0).toStdString());
    }
    return names;
}

// Replaces the selection with the given rows and leaves the last of them current. Each index must
// name an existing row, since topLevelItem gives null beyond the end and the result is used
// unchecked.
void SelectRows(FrmEditRoute& editor, const std::vector<int>& indexes) {
    ListControl& list = editor.lvwWaypoints();
    list.clearSelection();
    for (const int i : indexes) {
        list.topLevelItem(i)->setSelected(true);
        // The explicit Select flag adds to the selection. Without it the list's selection mode
        // decides, and moving the current row could drop the rows selected so far.
        list.setCurrentItem(list.topLevelItem(i), 0, QItemSelectionModel::Select);
    }
}

TEST(EditedRoutes, OneWholeEntryLeavesTheList) {
    // Entries have no separator, so "Rte:1" is also the start of "Rte:12". Cutting the first match
    // out of "Rte:12Rte:1" would leave "2Rte:1"; the entry has to be matched whole. A route listed
    // twice loses one entry and keeps the other, and a list without the route comes back
    // unchanged.
    const std::tuple<std::string, int16_t, std::string> cases[] = {
        {"Rte:1Rte:12", 1, "Rte:12"},  {"Rte:12Rte:1", 1, "Rte:12"}, {"Rte:12Rte:1Rte:1", 1, "Rte:12Rte:1"},
        {"Rte:12", 1, "Rte:12"},       {"Rte:3", 3, ""},             {"", 3, ""},
    };
    for (const auto& [list, route, left] : cases) {
        EXPECT_EQ(WithoutRouteEntry(list, route), left) << list;
    }
}

// Each test gets a fresh document with waypoints "W0" to "W3", waypoint n lying at n degrees
// latitude and n degrees longitude, so any two of them are a nonzero distance apart.
class RouteEditor : public ::testing::Test {
protected:
    RouteEditor() : format_(kFormatDegreesMinutes) {
        for (int16_t n = 0; n < 4; ++n) {
            AddWaypoint(n, "W" + std::to_string(n), n, n);
        }
    }
    // Runs before the fixture's members are destroyed, so closed editors waiting for deletion go
    // while the host and its document still exist. Qt holds such deletions back until they are
    // asked for here, as no event loop is running.
    void TearDown() override { QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); }

    // Takes latitude before longitude, while the document wants x, from the longitude, before y.
    // The fixed date keeps the records built from these waypoints independent of the clock.
    WaypointObject* AddWaypoint(int16_t n, const std::string& name, double lat, double lon, int32_t type = 0) {
        return host.document.AddWaypoint(n, LongitudeToMercatorX(lon), LatitudeToMercatorY(lat), 0, name, 2,
                                         platform::DateFromParts({2024, 3, 5, 7, 9, 0}), type);
    }

    FixedFormat format_;
    FakeHost host;
    testsupport::ScriptedDialogs dialogs;
};

TEST_F(RouteEditor, AnEmptyRouteShowsOnlyTheEndRow) {
    host.document.AddRoute(0, "Empty", 0, {});
    FrmEditRoute* editor = EditRoute(host, 0);
    ASSERT_NE(editor, nullptr);
    EXPECT_EQ(editor->windowTitle(), "Route: Empty");
    EXPECT_EQ(Names(*editor), (std::vector<std::string>{"(End of Route)"}));
    // With no legs to select, the end row counts as the selected place, so the paste below has a
    // position to insert at.
    EXPECT_EQ(editor->SelectedRouteLeg(), kEndOfRoute);
    EXPECT_EQ(host.editing_routes, "Rte:0");
    EXPECT_EQ(host.map.calls, (std::vector<std::string>{"RedrawGPSData"}));
    platform::Clipboard::SetText(host.document.Waypoint(2)->MakeString());
    editor->Paste();
    EXPECT_EQ(host.document.Route(0)->Waypoints(), (std::vector<int16_t>{2}));
    editor->close();
    EXPECT_EQ(host.editing_routes, "");
    EXPECT_EQ(host.map.calls.back(), "PaintGPSData");
    EXPECT_EQ(EditRoute(host, 7), nullptr);
}

TEST_F(RouteEditor, RowsShowLegLengthsAndPositions) {
    host.document.AddRoute(0, "Trip", 3, {1, 2, 1});
    FrmEditRoute* editor = EditRoute(host, 0);
    const ListControl& list = editor->lvwWaypoints();
    ASSERT_EQ(list.topLevelItemCount(), 4);
    // The first leg has no waypoint before it, so its distance is zero.
    EXPECT_EQ(list.topLevelItem(0)->text(1).toStdString(), host.FormatDistance(0));
    EXPECT_EQ(list.topLevelItem(1)->text(1).toStdString(),
              host.FormatDistance(host.document.Route(0)->LegDistance(1)));
    // Guards the check above: had both legs shown zero, it would have passed without proving
    // anything.
    EXPECT_NE(list.topLevelItem(1)->text(1), list.topLevelItem(0)->text(1));
    const WaypointObject* w1 = host.document.Waypoint(1);
    EXPECT_EQ(list.topLevelItem(0)->text(2).toStdString(), FormatLatitude(w1->Y()) + " " + FormatLongitude(w1->X()));
    EXPECT_EQ(ListControl::KeyOf(list.topLevelItem(3)), "RteWpt 999");
    EXPECT_FALSE(list.topLevelItem(0)->icon(0).isNull());
    // A waypoint used twice: both rows follow its change.
    const FillCounter fills(editor->lvwWaypoints());
    host.document.Waypoint(1)->SetY(LatitudeToMercatorY(40));
    const std::string shown = FormatLatitude(host.document.Waypoint(1)->Y());
    // The cell holds latitude, a space and longitude, so only its beginning is compared with the
    // new latitude.
    EXPECT_EQ(list.topLevelItem(0)->text(2).toStdString().substr(0, shown.size()), shown);
    EXPECT_EQ(list.topLevelItem(2)->text(2).toStdString().substr(0, shown.size()), shown);
    // The change is written into the existing rows; the list is not filled again, which would lose
    // selection and scroll position.
    EXPECT_EQ(fills.Count(), 0);
    editor->close();
}

TEST_F(RouteEditor, PasteInsertsRecordsAtTheSelectedRowInTextOrder) {
    host.document.AddRoute(0, "Trip", 3, {0, 1, 2});
    FrmEditRoute* editor = EditRoute(host, 0);
    // Records of waypoints the document lacks come in with their own fields.
    WaypointObject a(nullptr), b(nullptr);
    a.InitializeIndex(10);
    a.SetWptName("Alpha");
    a.SetX(111);
    b.InitializeIndex(11);
    b.SetWptName("Beta");
    b.SetY(222);
    // Numbers 10 and 11 are free in the document, while the last record describes its own waypoint
    // 3.
    std::string text = a.MakeString() + "\r\n" + b.MakeString() + "\r\n" + host.document.Waypoint(3)->MakeString();
    SelectRows(*editor, {2});
    EXPECT_EQ(editor->SelectedRouteLeg(), 2);
    platform::Clipboard::SetText(text);
    const FillCounter fills(editor->lvwWaypoints());
    editor->Paste();
    // The new legs go in front of the selected leg 2: 0, 1, then 10, 11, 3, then the old 2.
    EXPECT_EQ(host.document.Route(0)->Waypoints(), (std::vector<int16_t>{0, 1, 10, 11, 3, 2}));
    // Three legs are inserted, but the list is filled once, after the last.
    EXPECT_EQ(fills.Count(), 1);
    EXPECT_EQ(host.document.Waypoint(10)->WptName(), "Alpha");
    EXPECT_EQ(host.document.Waypoint(10)->X(), 111);
    EXPECT_EQ(host.document.Waypoint(11)->Y(), 222);
    // Four waypoints plus the two that came in; waypoint 3 was linked, not copied.
    EXPECT_EQ(host.document.CountWaypoints(), 6);
    editor->close();
}

// A record whose number names another waypoint here brings its own waypoint
// as a new one; a record of the same waypoint links it.
TEST_F(RouteEditor, PasteLinksOnlyTheWaypointTheRecordDescribes) {
    host.document.AddRoute(0, "Trip", 0, {});
    FrmEditRoute* editor = EditRoute(host, 0);
    WaypointObject foreign(nullptr);
    // Number 1 already belongs to "W1", which has another name and position.
    foreign.InitializeIndex(1);
    foreign.SetWptName("Elsewhere");
    foreign.SetX(5555);
    WaypointObject out_of_range(nullptr);
    out_of_range.InitializeIndex(3000);
    out_of_range.SetWptName("Far");
    std::string text = host.document.Waypoint(1)->MakeString() + "\r\n" + foreign.MakeString() + "\r\n" +
                       out_of_range.MakeString();
    int16_t position = kEndOfRoute;
    editor->PasteText(text, position);
    const std::vector<int16_t> legs = host.document.Route(0)->Waypoints();
    ASSERT_EQ(legs.size(), 3u);
    EXPECT_EQ(legs[0], 1);
    // The fixture uses 0 to 3, so the foreign waypoint becomes 4 and the one with the unusable
    // number 3000 becomes 5.
    EXPECT_EQ(legs[1], 4);
    EXPECT_EQ(legs[2], 5);
    EXPECT_EQ(host.document.Waypoint(1)->WptName(), "W1");
    EXPECT_EQ(host.document.Waypoint(4)->WptName(), "Elsewhere");
    EXPECT_EQ(host.document.Waypoint(4)->X(), 5555);
    EXPECT_EQ(host.document.Waypoint(5)->WptName(), "Far");
    EXPECT_EQ(host.document.Waypoint(3000), nullptr);
    editor->close();
}

TEST_F(RouteEditor, PastingIntoAFullRouteStopsWithItsMessage) {
    // The limit of three leaves room for one more leg in a route of two, so the first of the three
    // records fits and the second is refused.
    host.document.SetMaxNumGPSWptsPerRoute(3);
    host.document.AddRoute(0, "Trip", 2, {0, 1});
    FrmEditRoute* editor = EditRoute(host, 0);
    std::string text = host.document.Waypoint(2)->MakeString() + "\r\n" + host.document.Waypoint(3)->MakeString() +
                       "\r\n" + host.document.Waypoint(0)->MakeString();
    int16_t position = kEndOfRoute;
    editor->PasteText(text, position);
    EXPECT_EQ(host.document.Route(0)->Waypoints(), (std::vector<int16_t>{0, 1, 2}));
    // The paste ends at the first refusal: two records find no room, yet there is one message.
    ASSERT_EQ(dialogs.asked.size(), 1u);
    EXPECT_EQ(dialogs.asked[0].text, "Route is already full. Remove some legs from the route and try again.");
    EXPECT_EQ(dialogs.asked[0].title, "Paste Error");
    EXPECT_EQ(dialogs.asked[0].style, platform::vbInformation);
    // PasteText uses up the caller's string, including the records it did not insert.
    EXPECT_EQ(text, "");
    // Text without waypoint records inserts nothing and says nothing.
    std::string other = "Icn\t0\t1\t2\t3";
    editor->PasteText(other, position);
    // The route is still full, so the message depends on a waypoint record being refused, not on
    // the route's state alone.
    EXPECT_EQ(dialogs.asked.size(), 1u);
    editor->close();
}

TEST_F(RouteEditor, DeleteRemovesTheSelectedLegsWithOneRefill) {
    host.document.AddRoute(0, "Trip", 4, {0, 1, 2, 3});
    FrmEditRoute* editor = EditRoute(host, 0);
    // Row 4 is the end row, which stands for no leg and is passed over by the deletion.
    SelectRows(*editor, {0, 2, 4});
    const FillCounter fills(editor->lvwWaypoints());
    editor->Delete();
    // The indexes refer to the route as it was selected. If leg 0 were removed first and index 2
    // then applied to {1, 2, 3}, waypoint 3 would go instead of 2.
    EXPECT_EQ(host.document.Route(0)->Waypoints(), (std::vector<int16_t>{1, 3}));
    EXPECT_EQ(fills.Count(), 1);
    // Deleting legs only unlinks them; their waypoints stay in the document.
    EXPECT_EQ(host.document.CountWaypoints(), 4);
    EXPECT_EQ(Names(*editor), (std::vector<std::string>{"W1", "W3", "(End of Route)"}));
    editor->SelectAll();
    // Select All takes in the end row as well, but the copied text below has just the two waypoint
    // records, with no line break after the last.
    EXPECT_EQ(editor->lvwWaypoints().selectedItems().size(), 3);
    editor->Copy();
    EXPECT_EQ(platform::Clipboard::GetText(),
              host.document.Waypoint(1)->MakeString() + "\r\n" + host.document.Waypoint(3)->MakeString());
    editor->close();
}

TEST_F(RouteEditor, DraggedLegsAreCopiedOntoTheTargetRow) {
    host.document.AddRoute(0, "From", 3, {0, 1, 2});
    host.document.AddRoute(1, "To", 1, {3});
    FrmEditRoute* source = EditRoute(host, 0);
    FrmEditRoute* target = EditRoute(host, 1);
    SelectRows(*source, {0, 2});
    platform::DataObject data;
    source->OLESetData(data, kWaypointDragFormat);
    // The dragged bytes are the records as Copy writes them, followed by two spaces.
    const std::string expected =
        host.document.Waypoint(0)->MakeString() + "\r\n" + host.document.Waypoint(2)->MakeString() + "  ";
    EXPECT_EQ(platform::DropData(&data).GetData(kWaypointDragFormat),
              std::vector<uint8_t>(expected.begin(), expected.end()));
    int32_t effect = 0;
    // A drop that hits no row changes nothing and must not leave an undo entry.
    target->OLEDragDrop(platform::DropData(&data), effect, nullptr);
    EXPECT_TRUE(host.undo.empty());
    EXPECT_EQ(host.document.Route(1)->Waypoints(), (std::vector<int16_t>{3}));
    target->OLEDragDrop(platform::DropData(&data), effect,
                        target->lvwWaypoints().FindRow("RteWpt " + std::to_string(kEndOfRoute)));
    EXPECT_EQ(effect, platform::vbDropEffectCopy);
    // Both legs belong to one undo entry, so a single undo covers the whole drop.
    EXPECT_EQ(host.undo, (std::vector<std::string>{"0 Drag Drop"}));
    EXPECT_EQ(host.document.Route(1)->Waypoints(), (std::vector<int16_t>{3, 0, 2}));
    EXPECT_EQ(host.document.Route(0)->Waypoints(), (std::vector<int16_t>{0, 1, 2}));
    EXPECT_EQ(host.editing_routes, "Rte:0Rte:1");
    source->close();
    EXPECT_EQ(host.editing_routes, "Rte:1");
    target->close();
}

// While legs are dragged over a route editor the row under the pointer shows
// that the drop goes there; leaving the list or dropping clears the mark.
TEST_F(RouteEditor, TheRowUnderADragIsMarkedAsItsTarget) {
    host.document.AddRoute(0, "From", 3, {0, 1, 2});
    FrmEditRoute* editor = EditRoute(host, 0);
    // The rows need a laid-out, visible list, because the pointer positions below come from their
    // rectangles.
    editor->show();
    ListControl& list = editor->lvwWaypoints();
    QWidget* viewport = list.viewport();
    platform::DataObject data;
    data.SetFormat(kWaypointDragFormat);
    // Sends an enter and then a move at the row's centre, to the viewport, where Qt's item views
    // receive drag events.
    const auto over = [&](QTreeWidgetItem* row) {
        const QPoint at = list.visualItemRect(row).center();
        QDragEnterEvent enter(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(viewport, &enter);
        QDragMoveEvent move(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(viewport, &move);
    };
    // The pointers are kept across the whole drag, so marking a row must not fill the list again.
    const std::vector<QTreeWidgetItem*> rows = list.Rows();
    ASSERT_EQ(rows.size(), 4u);
    const auto marked = [&] {
        std::vector<bool> marks;
        for (QTreeWidgetItem* row : rows) {
            marks.push_back(ListControl::IsDropTarget(row));
        }
        return marks;
    };
    over(rows[1]);
    EXPECT_EQ(marked(), (std::vector<bool>{false, true, false, false}));
    // Moving on takes the mark off the previous row, and the end row is a target like the others.
    over(rows[3]);
    EXPECT_EQ(marked(), (std::vector<bool>{false, false, false, true}));
    if (const char* out = std::getenv("QP_TEST_OUTPUT")) {
        editor->grab().save(QString::fromStdString(std::string(out) + "/route_editor_drop_target.png"));
    }
    QDragLeaveEvent leave;
    QCoreApplication::sendEvent(viewport, &leave);
    EXPECT_EQ(marked(), (std::vector<bool>{false, false, false, false}));
    editor->close();
}

TEST_F(RouteEditor, RenamingAndDoubleClicksSkipTheEndRowAndRouteOnlyWaypoints) {
    AddWaypoint(5, "Route Only", 1, 1, 3);
    host.document.AddRoute(0, "Trip", 2, {0, 5});
    FrmEditRoute* editor = EditRoute(host, 0);
    // Row 2 is the end row of this route of two legs; row 1, tried next, holds the waypoint of
    // type 3.
    SelectRows(*editor, {2});
    EXPECT_FALSE(editor->BeforeLabelEdit());
    editor->DblClick();
    SelectRows(*editor, {1});
    EXPECT_FALSE(editor->BeforeLabelEdit());
    editor->DblClick();
    // Counted over both double-clicks: one is answered with a beep, the other is silent.
    EXPECT_EQ(dialogs.beeps, 1);
    EXPECT_TRUE(host.undo.empty());
    SelectRows(*editor, {0});
    EXPECT_TRUE(editor->BeforeLabelEdit());
    // Called directly in place of typing into the row. The undo entry, the document and the row
    // must all follow from this one call.
    editor->AfterLabelEdit("Renamed");
    EXPECT_EQ(host.undo, (std::vector<std::string>{"0 Edit Waypoint Name"}));
    EXPECT_EQ(host.document.Waypoint(0)->WptName(), "Renamed");
    EXPECT_EQ(editor->lvwWaypoints().topLevelItem(0)->text(0), "Renamed");
    editor->close();
}

TEST_F(RouteEditor, ClosesWhenItsRouteGoesAndFollowsActivation) {
    host.document.AddRoute(0, "Trip", 1, {0});
    FrmEditRoute* editor = EditRoute(host, 0);
    // Drops what opening the editor noted, so that the next check sees activation alone.
    host.menus.clear();
    editor->Form_Activate();
    EXPECT_EQ(host.menus, (std::vector<std::string>{"mnuEditInsertWaypoints on"}));
    editor->show();
    const QRect row = editor->lvwWaypoints().visualItemRect(editor->lvwWaypoints().topLevelItem(1));
    editor->MouseUp(Qt::RightButton, row.center());
    // Row 1 is the end row, so the popup gets route 0, no waypoint and leg 999.
    EXPECT_EQ(host.popups, (std::vector<std::string>{"RouteWaypoint 0 none 999"}));
    host.document.DeleteRoute(0);
    // The editor unloads by itself when its route goes, without close(). Its object can still be
    // read here because it is destroyed only in TearDown.
    EXPECT_TRUE(EditorProbe::Unloaded(*editor));
    EXPECT_EQ(host.menus.back(), "mnuEditInsertWaypoints off");
    EXPECT_TRUE(host.registered.empty());
}

TEST_F(RouteEditor, DrawnOffscreen) {
    host.document.AddRoute(0, "Trip", 3, {0, 1, 2});
    FrmEditRoute* editor = EditRoute(host, 0);
    // grab() renders the widget without showing it, so the drawing code runs even when no picture
    // is saved.
    const QPixmap picture = editor->grab();
    if (const char* folder = std::getenv("QP_PNG_DIR")) {
        EXPECT_TRUE(picture.save(QString(folder) + "/route_editor.png"));
    }
    editor->close();
}

}  // namespace
}  // namespace ktv
