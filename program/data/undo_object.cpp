/*
 * Takes and restores a deep copy of a document's trails, icons, waypoints and routes, together
 * with its edited route leg and eight capacity limits. SetMapOperation fills the snapshot and Undo
 * writes it back, so SetMapOperation has to run first; otherwise Undo would put back empty
 * collections and zero limits. Both directions go through CopyOf, which builds new records, so
 * later edits in the document do not reach the snapshot.
 */
#include "program/data/undo_object.h"

namespace ktv {
namespace {

// Detached copies of every record of a collection, under the same numbers.
template <typename Record, typename NumberOf>
RecordCollection<Record> CopyOf(const RecordCollection<Record>& source, GPSData* document, NumberOf number_of) {
    RecordCollection<Record> copy;
    for (const auto& entry : source.Entries()) {
        auto record = std::make_shared<Record>(document);
        // Copy writes the fields without raising change notifications, so neither taking nor
        // restoring a snapshot reports single records as changed.
        record->Copy(*entry.second);
        // The number is read before the call below, because the order in which arguments are
        // evaluated is not fixed and the move could empty the pointer first.
        const int16_t number = number_of(*record);
        copy.Add(number, std::move(record));
    }
    return copy;
}

const auto kTrailNumber = [](const TrailObject& t) { return t.TrlIndex(); };
const auto kIconNumber = [](const IconObject& i) { return i.IcnIndex(); };
const auto kWaypointNumber = [](const WaypointObject& w) { return w.WptIndex(); };
const auto kRouteNumber = [](const RouteObject& r) { return r.RteIndex(); };

}  // namespace

void UndoObject::SetMapOperation(int16_t flag) {
    MapOperation_ = flag;
    trails_ = CopyOf(document_.Trails(), &document_, kTrailNumber);
    icons_ = CopyOf(document_.Icons(), &document_, kIconNumber);
    waypoints_ = CopyOf(document_.Waypoints(), &document_, kWaypointNumber);
    routes_ = CopyOf(document_.Routes(), &document_, kRouteNumber);
    edited_leg_ = document_.EditingRouteLeg;
    // Undo reads these values back by position, so the order here and the indexes there must
    // change together.
    const int16_t limits[8] = {document_.MaxNumGPSWaypoints(),      document_.MaxNumGPSRoutes(),
                               document_.MaxNumGPSTrails(),         document_.MaxNumGPSIcons(),
                               document_.MaxNumGPSIconSymbols(),    document_.MaxNumGPSWptsPerRoute(),
                               document_.MaxNumGPSRouteWaypoints(), document_.MaxNumGPSTrailDeltas()};
    std::copy(std::begin(limits), std::end(limits), std::begin(limits_));
}

void UndoObject::Undo() {
    RestorePolygons();
    document_.EditingRouteLeg = edited_leg_;
    document_.SetIcons(std::nullopt);
    document_.SetWaypoints(std::nullopt);
    document_.SetRoutes(std::nullopt);
    document_.SetTrails(std::nullopt);
    // The limits go back after the old collections are reset and before the copies are handed
    // over, so the records arrive under the limits they were saved with.
    document_.SetMaxNumGPSWaypoints(limits_[0]);
    document_.SetMaxNumGPSRoutes(limits_[1]);
    document_.SetMaxNumGPSTrails(limits_[2]);
    document_.SetMaxNumGPSIcons(limits_[3]);
    document_.SetMaxNumGPSIconSymbols(limits_[4]);
    document_.SetMaxNumGPSWptsPerRoute(limits_[5]);
    document_.SetMaxNumGPSRouteWaypoints(limits_[6]);
    document_.SetMaxNumGPSTrailDeltas(limits_[7]);
    document_.SetIcons(CopyOf(icons_, &document_, kIconNumber));
    document_.SetWaypoints(CopyOf(waypoints_, &document_, kWaypointNumber));
    document_.SetRoutes(CopyOf(routes_, &document_, kRouteNumber));
    document_.SetTrails(CopyOf(trails_, &document_, kTrailNumber));
}

}  // namespace ktv
