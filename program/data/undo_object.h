// One entry of the undo stack: a snapshot of the whole user-data document
// taken before an operation, put back when the operation is undone. The
// operation's words for the menus are kept by the stack's record.
#pragma once

#include <cstdint>

#include "program/data/gps_data.h"

namespace ktv {

class UndoObject {
public:
    explicit UndoObject(GPSData& document) : document_(document) {}

    [[nodiscard]] int16_t MapOperation() const { return MapOperation_; }
    // Stores the flag and takes the snapshot.
    void SetMapOperation(int16_t flag);

    // Puts the snapshot back as the document's content. The document gets
    // copies, so the snapshot stays as taken however often it is restored.
    void Undo();
    void RestorePolygons() {}

private:
    GPSData& document_;
    int16_t MapOperation_ = 0;
    TrailCollection trails_;
    WaypointCollection waypoints_;
    IconCollection icons_;
    RouteCollection routes_;
    int16_t edited_leg_ = 0;
    int16_t limits_[8] = {};
};

}  // namespace ktv
