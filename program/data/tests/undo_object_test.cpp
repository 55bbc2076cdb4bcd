// Snapshots of the document for undo and redo.
#include "program/data/undo_object.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "program/data/tests/recording_observer.h"

namespace ktv {
namespace {

using testing::RecordingObserver;
using Events = std::vector<std::string>;

// Takes the document's state as it is at the call, so it must come before the changes a test wants
// undone. The caller owns the snapshot and can apply it more than once.
std::unique_ptr<UndoObject> Snapshot(GPSData& doc) {
    auto undo = std::make_unique<UndoObject>(doc);
    undo->SetMapOperation(0);
    return undo;
}

TEST(UndoRecord, UndoAfterDeletingAWaypointBringsBackItsLegsAndTheLimits) {
    GPSData doc;
    doc.AddWaypoint(5, 10, 20, 300, "w", 1, {}, 0);
    // The route passes through waypoint 5 twice, so deleting that waypoint costs it both legs, and
    // the undo has to bring back both.
    doc.AddRoute(0, "r", 2, {5, 5});
    doc.EditingRouteLeg = 2;
    auto undo = Snapshot(doc);
    doc.DeleteWaypoint(5);
    doc.SetMaxNumGPSRouteWaypoints(2500);
    doc.EditingRouteLeg = 0;
    RecordingObserver events;
    // Subscribed after the deletion and the new limit, so that the list holds the events of the
    // undo alone: one per kind of list, in a fixed order, and none per record.
    doc.Subscribe(&events);
    undo->Undo();
    ASSERT_NE(doc.Waypoint(5), nullptr);
    EXPECT_EQ(doc.Waypoint(5)->Altitude, 300);  // the copy keeps it
    EXPECT_EQ(doc.Route(0)->Waypoints(), (std::vector<int16_t>{5, 5}));
    EXPECT_EQ(doc.MaxNumGPSRouteWaypoints(), 2000);
    EXPECT_EQ(doc.EditingRouteLeg, 2);
    EXPECT_TRUE(events.Starting("Warning").empty());
    EXPECT_EQ(events.events, (Events{"NumIconSymbolsChanged", "IconListModified", "WaypointListModified",
                                     "RouteListModified", "TrailListModified"}));
}

TEST(UndoRecord, AnEmptySnapshotEmptiesTheDocument) {
    GPSData doc;
    // Taken while the document holds nothing, so undoing must remove the records added since, not
    // just restore old ones.
    auto undo = Snapshot(doc);
    doc.AddWaypoint(1, 0, 0, 0, "w", 0, {}, 0);
    doc.AddTrail(0, "t", 0, 0, {1}, {1}, nullptr);
    undo->Undo();
    EXPECT_EQ(doc.CountWaypoints(), 0);
    EXPECT_EQ(doc.CountTrails(), 0);
    undo->RestorePolygons();
}

TEST(UndoRecord, UndoRedoUndoGivesTheSnapshotAfterChangesInBetween) {
    GPSData doc;
    doc.AddWaypoint(1, 100, 200, 0, "first", 0, {}, 0);
    doc.AddRoute(0, "r", 1, {1});
    auto before = Snapshot(doc);
    doc.Waypoint(1)->SetX(555);
    // Taken before the first undo, as this is the state that a redo has to return to.
    auto after = Snapshot(doc);

    before->Undo();
    EXPECT_EQ(doc.Waypoint(1)->X(), 100);
    // A change made without an undo step of its own.
    doc.Waypoint(1)->SetX(999);
    doc.Route(0)->AddWaypoint(1);
    // Works as the redo: X goes from 999 to the 555 held in the snapshot, whatever was changed in
    // between.
    after->Undo();
    EXPECT_EQ(doc.Waypoint(1)->X(), 555);
    // The same snapshot is applied a second time. X is 100 again and the route is back to one
    // waypoint, so the earlier undo and the edits after it must not have altered the stored copy.
    before->Undo();
    EXPECT_EQ(doc.Waypoint(1)->X(), 100);
    EXPECT_EQ(doc.Route(0)->NumWaypoints(), 1);
    // The restored records belong to the document again.
    RecordingObserver events;
    doc.Subscribe(&events);
    // An event from a setter on a restored record shows that the record still reports its changes
    // to the document's observers.
    doc.Waypoint(1)->SetY(1);
    EXPECT_EQ(events.events, (Events{"WaypointChanged 1"}));
}

}  // namespace
}  // namespace ktv
