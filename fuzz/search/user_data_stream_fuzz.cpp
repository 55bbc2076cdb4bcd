// Any bytes as a user-data stream read into an empty store: the load ends
// with 0, 2 or 3 and never stores more than the store holds. What it stored
// is written out and read back into a second empty store, which must then
// hold the same records, in the same order, as the first: a writer that
// drops, adds or garbles a record, or a reader that takes what the writer
// wrote for something else, fails here. Writing the second store gives the
// same bytes again.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "control/datastore/ds_database.h"
#include "control/runtime/memory/counted_heap.h"
#include "control/runtime/messaging/message_address.h"
#include "control/runtime/streams/tests/chunked_stream.h"
#include "control/runtime/streams/tests/stream_bytes.h"
#include "control/runtime/text/cell_string.h"
#include "control/search/user_data_stream.h"
#include "fuzz/scratch_file.h"

namespace {

void Check(bool condition) {
    if (!condition) {
        std::abort();
    }
}

using Bytes = std::vector<uint8_t>;

// The file of the store that the written stream is read back into.
const std::string& SecondPath() {
    static const qpfuzz::ScratchFile file;
    return file.Path();
}

// An empty store over that file.
void OpenEmpty(qp::DSDatabase& store, const std::string& path) {
    std::remove(path.c_str());
    (void)store.Load(path);
}

Bytes Written(qp::DSDatabase& store) {
    qp::testing::ByteVectorStream out;
    Check(qp::WriteUserDataStream(store, 15, out, qp::kNullMessageAddress) == 0);
    return out.Written();
}

qp::DSWaypoint WaypointOf(qp::DSDatabase& store, uint16_t number) {
    qp::DSWaypoint waypoint;
    Check(store.GetWaypoint(static_cast<int16_t>(number), waypoint) == qp::DSDatabase::kOk);
    return waypoint;
}

void SameWaypoints(qp::DSDatabase& a, qp::DSDatabase& b) {
    uint16_t count = 0;
    uint16_t other = 0;
    Check(a.GetNumWaypoints(count) == qp::DSDatabase::kOk && b.GetNumWaypoints(other) == qp::DSDatabase::kOk);
    Check(count == other);
    for (int16_t i = 0; i < static_cast<int16_t>(count); ++i) {
        uint16_t na = 0;
        uint16_t nb = 0;
        Check(a.GetWaypointNum(i, na) == qp::DSDatabase::kOk && b.GetWaypointNum(i, nb) == qp::DSDatabase::kOk);
        Check(WaypointOf(a, na).IsEqual(WaypointOf(b, nb)));
    }
}

void SameRoutes(qp::DSDatabase& a, qp::DSDatabase& b) {
    uint16_t count = 0;
    uint16_t other = 0;
    Check(a.GetNumRoutes(count) == qp::DSDatabase::kOk && b.GetNumRoutes(other) == qp::DSDatabase::kOk);
    Check(count == other);
    for (int16_t i = 0; i < static_cast<int16_t>(count); ++i) {
        uint16_t na = 0;
        uint16_t nb = 0;
        Check(a.GetRouteNum(i, na) == qp::DSDatabase::kOk && b.GetRouteNum(i, nb) == qp::DSDatabase::kOk);
        const auto ra = static_cast<int16_t>(na);
        const auto rb = static_cast<int16_t>(nb);
        qp::CellString name_a;
        qp::CellString name_b;
        uint16_t legs_a = 0;
        uint16_t legs_b = 0;
        uint8_t reverse_a = 0;
        uint8_t reverse_b = 0;
        Check(a.GetRouteName(ra, name_a) == qp::DSDatabase::kOk && b.GetRouteName(rb, name_b) == qp::DSDatabase::kOk);
        Check(a.GetNumRouteLegs(ra, legs_a) == qp::DSDatabase::kOk &&
              b.GetNumRouteLegs(rb, legs_b) == qp::DSDatabase::kOk);
        Check(a.GetRouteDirection(ra, reverse_a) == qp::DSDatabase::kOk &&
              b.GetRouteDirection(rb, reverse_b) == qp::DSDatabase::kOk);
        Check(qp::CellStringEqual(name_a, name_b) && legs_a == legs_b && reverse_a == reverse_b);
        for (int16_t l = 0; l < static_cast<int16_t>(legs_a); ++l) {
            uint16_t wa = 0;
            uint16_t wb = 0;
            Check(a.GetRouteLeg(ra, l, wa) == qp::DSDatabase::kOk && b.GetRouteLeg(rb, l, wb) == qp::DSDatabase::kOk);
            Check(WaypointOf(a, wa).IsEqual(WaypointOf(b, wb)));
        }
    }
}

void SameIcons(qp::DSDatabase& a, qp::DSDatabase& b) {
    uint16_t count = 0;
    uint16_t other = 0;
    Check(a.GetNumIcons(count) == qp::DSDatabase::kOk && b.GetNumIcons(other) == qp::DSDatabase::kOk);
    Check(count == other);
    for (int16_t i = 0; i < static_cast<int16_t>(count); ++i) {
        qp::DSIcon ia;
        qp::DSIcon ib;
        Check(a.GetIcon(i, ia) == qp::DSDatabase::kOk && b.GetIcon(i, ib) == qp::DSDatabase::kOk);
        Check(ia.IsEqual(ib));
    }
}

void SameTrails(qp::DSDatabase& a, qp::DSDatabase& b) {
    uint16_t count = 0;
    uint16_t other = 0;
    Check(a.GetNumTrails(count) == qp::DSDatabase::kOk && b.GetNumTrails(other) == qp::DSDatabase::kOk);
    Check(count == other);
    for (int16_t i = 0; i < static_cast<int16_t>(count); ++i) {
        uint16_t na = 0;
        uint16_t nb = 0;
        Check(a.GetTrailNum(i, na) == qp::DSDatabase::kOk && b.GetTrailNum(i, nb) == qp::DSDatabase::kOk);
        const auto ta = static_cast<int16_t>(na);
        const auto tb = static_cast<int16_t>(nb);
        qp::CellString name_a;
        qp::CellString name_b;
        uint8_t visible_a = 0;
        uint8_t visible_b = 0;
        uint16_t points_a = 0;
        uint16_t points_b = 0;
        uint16_t limit_a = 0;
        uint16_t limit_b = 0;
        Check(a.GetTrailName(ta, name_a) == qp::DSDatabase::kOk && b.GetTrailName(tb, name_b) == qp::DSDatabase::kOk);
        Check(a.GetTrailVisible(ta, visible_a) == qp::DSDatabase::kOk &&
              b.GetTrailVisible(tb, visible_b) == qp::DSDatabase::kOk);
        Check(a.GetNumTrailPoints(ta, points_a) == qp::DSDatabase::kOk &&
              b.GetNumTrailPoints(tb, points_b) == qp::DSDatabase::kOk);
        Check(a.GetMaxTrailSize(ta, limit_a) == qp::DSDatabase::kOk &&
              b.GetMaxTrailSize(tb, limit_b) == qp::DSDatabase::kOk);
        Check(qp::CellStringEqual(name_a, name_b) && visible_a == visible_b && points_a == points_b &&
              limit_a == limit_b);
        for (int32_t start = 0; start < points_a;) {
            const auto n = static_cast<int16_t>(std::min<int32_t>(qp::kUserDataSectionPoints, points_a - start));
            qp::DSTrailSection sa;
            qp::DSTrailSection sb;
            Check(a.GetTrailSection(ta, static_cast<int16_t>(start), n, sa) == qp::DSDatabase::kOk &&
                  b.GetTrailSection(tb, static_cast<int16_t>(start), n, sb) == qp::DSDatabase::kOk);
            Check(sa.PointCount() >= 1 && sa.IsEqual(sb));
            start += sa.PointCount();
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // The first byte picks the sections and how many bytes each refill brings.
    const uint16_t types = size > 0 ? static_cast<uint16_t>(data[0] & 15) : 15;
    const int32_t chunk = size > 0 ? 1 + (data[0] >> 4) * 17 : 64;
    std::vector<uint8_t> bytes(data + (size > 0 ? 1 : 0), data + size);
    const int32_t heap_before = qp::HeapUsage();
    {
        qp::DSDatabase store;
        OpenEmpty(store, qpfuzz::ScratchPath());
        qp::ChunkedStream in(std::move(bytes), chunk);
        const uint32_t status = qp::ReadUserDataStream(store, types, in, qp::kNullMessageAddress);
        Check(status == 0 || status == qp::kDRBadStream || status == qp::kDRStoreRefused);
        uint16_t count = 0;
        Check(store.GetNumWaypoints(count) == qp::DSDatabase::kOk && count <= qp::kMaxWaypoints);
        Check(store.GetNumIcons(count) == qp::DSDatabase::kOk && count <= qp::kMaxIcons);
        const Bytes written = Written(store);
        // A load cut short may leave a route or trail half made, which a
        // second load of the same records would merge with an equal one: the
        // written records are compared after a whole load only.
        if (status == 0) {
            qp::DSDatabase again;
            OpenEmpty(again, SecondPath());
            qp::ChunkedStream back(written, chunk);
            Check(qp::ReadUserDataStream(again, 15, back, qp::kNullMessageAddress) == 0);
            SameWaypoints(store, again);
            SameRoutes(store, again);
            SameIcons(store, again);
            SameTrails(store, again);
            Check(Written(again) == written);
        }
    }
    Check(qp::HeapUsage() == heap_before);
    std::remove(qpfuzz::ScratchPath().c_str());
    std::remove(SecondPath().c_str());
    return 0;
}
