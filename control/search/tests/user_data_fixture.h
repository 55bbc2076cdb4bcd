// What the user-data tests share: a growable byte stream to write into, the
// progress posted to a mailbox, and a store filled with a little of each kind.
#pragma once

#include <algorithm>
#include <cstdint>
#include <vector>

#include "control/datastore/tests/database_fixture.h"
#include "control/runtime/messaging/mailbox.h"
#include "control/runtime/streams/tests/stream_bytes.h"
#include "control/search/dr_catalogue.h"

namespace qp::testing {

// The percent of every progress message of the class in the mailbox, and the
// results of the done messages, in order.
template <typename Update, typename Done>
struct Posted {
    std::vector<int> progress;
    std::vector<uint32_t> done;
};
template <typename Update, typename Done>
Posted<Update, Done> Drain(Mailbox& mailbox) {
    Posted<Update, Done> posted;
    CountedPtr<Message> message;
    while (MailboxTake(mailbox, message) == 0) {
        if (const auto* update = dynamic_cast<const Update*>(message.Get())) {
            posted.progress.push_back(update->PercentDone);
        } else if (const auto* done = dynamic_cast<const Done*>(message.Get())) {
            posted.done.push_back(done->Error);
        } else {
            ADD_FAILURE() << "unexpected message " << message->module << "/" << message->id;
        }
    }
    return posted;
}
inline auto DrainSave(Mailbox& m) {
    return Drain<DRSaveUserDataUpdateMessage, DRSaveUserDataDoneMessage>(m);
}
inline auto DrainLoad(Mailbox& m) {
    return Drain<DRLoadUserDataUpdateMessage, DRLoadUserDataDoneMessage>(m);
}

// What a store holds, for comparing two stores.
struct StoreCounts {
    uint16_t waypoints = 0, routes = 0, icons = 0, trails = 0;
    bool operator==(const StoreCounts&) const = default;
};
inline StoreCounts CountsOf(DSDatabase& db) {
    StoreCounts c;
    EXPECT_EQ(db.GetNumWaypoints(c.waypoints), DSDatabase::kOk);
    EXPECT_EQ(db.GetNumRoutes(c.routes), DSDatabase::kOk);
    EXPECT_EQ(db.GetNumIcons(c.icons), DSDatabase::kOk);
    EXPECT_EQ(db.GetNumTrails(c.trails), DSDatabase::kOk);
    return c;
}

// Two waypoints, a route over both, one icon and one trail of `points`
// points that start a new line every 50.
inline void FillStore(DSDatabase& db, int32_t points = 450) {
    uint16_t a = 0;
    uint16_t b = 0;
    DSWaypoint first = Waypoint("Harbour", 100, 200);
    first.SecondText = Text("second");
    first.JulianTime = 7;
    first.SymbolID = 8;
    first.WaypointType = -2;
    ASSERT_EQ(db.CreateWaypoint(first, a), DSDatabase::kOk);
    ASSERT_EQ(db.CreateWaypoint(Waypoint("Buoy", -5, 6), b), DSDatabase::kOk);
    uint16_t route = 0;
    ASSERT_EQ(db.CreateRoute(route), DSDatabase::kOk);
    ASSERT_EQ(db.SetRouteName(static_cast<int16_t>(route), Text("Out")), DSDatabase::kOk);
    ASSERT_EQ(db.InsertRouteLeg(static_cast<int16_t>(route), 0, a), DSDatabase::kOk);
    ASSERT_EQ(db.InsertRouteLeg(static_cast<int16_t>(route), 1, b), DSDatabase::kOk);
    ASSERT_EQ(db.SetRouteDirection(static_cast<int16_t>(route), 1), DSDatabase::kOk);
    ASSERT_EQ(db.SaveRoute(static_cast<int16_t>(route)), DSDatabase::kOk);
    uint16_t icon = 0;
    ASSERT_EQ(db.AddIcon(Icon(40, 3), icon, 1), DSDatabase::kOk);
    uint16_t trail = 0;
    ASSERT_EQ(db.CreateTrail(trail), DSDatabase::kOk);
    ASSERT_EQ(db.SetTrailName(static_cast<int16_t>(trail), Text("Track")), DSDatabase::kOk);
    ASSERT_EQ(db.SetMaxTrailSize(static_cast<int16_t>(trail), 2000), DSDatabase::kOk);
    if (points > 0) {
        ASSERT_EQ(db.AddTrailSection(static_cast<int16_t>(trail), NumberedPoints(0, points, 50)), DSDatabase::kOk);
    }
    ASSERT_EQ(db.SaveTrail(static_cast<int16_t>(trail)), DSDatabase::kOk);
}

}  // namespace qp::testing
