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
#include "fuzz/check.h"
#include "fuzz/scratch_file.h"

namespace {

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
    qpfuzz::Check(qp::WriteUserDataStream(store, 15, out, qp::kNullMessageAddress) == 0);
    return out.Written();
}

// A query of the store, which must answer.
void Answered(uint32_t status) {
    qpfuzz::Check(status == qp::DSDatabase::kOk);
}

struct Route {
    qp::CellString name;
    uint8_t reverse = 0;
    std::vector<qp::DSWaypoint> legs;
};

struct Trail {
    qp::CellString name;
    uint8_t visible = 0;
    uint16_t limit = 0;
    std::vector<qp::DSTrailSection> sections;
};

// What a store holds, in its order.
struct Records {
    std::vector<qp::DSWaypoint> waypoints;
    std::vector<Route> routes;
    std::vector<qp::DSIcon> icons;
    std::vector<Trail> trails;
};

qp::DSWaypoint WaypointOf(qp::DSDatabase& store, uint16_t number) {
    qp::DSWaypoint waypoint;
    Answered(store.GetWaypoint(static_cast<int16_t>(number), waypoint));
    return waypoint;
}

Records RecordsOf(qp::DSDatabase& store) {
    Records records;
    uint16_t count = 0;
    uint16_t number = 0;
    Answered(store.GetNumWaypoints(count));
    for (int16_t i = 0; i < static_cast<int16_t>(count); ++i) {
        Answered(store.GetWaypointNum(i, number));
        records.waypoints.push_back(WaypointOf(store, number));
    }
    Answered(store.GetNumRoutes(count));
    for (int16_t i = 0; i < static_cast<int16_t>(count); ++i) {
        Answered(store.GetRouteNum(i, number));
        const auto route = static_cast<int16_t>(number);
        Route& r = records.routes.emplace_back();
        uint16_t legs = 0;
        Answered(store.GetRouteName(route, r.name));
        Answered(store.GetRouteDirection(route, r.reverse));
        Answered(store.GetNumRouteLegs(route, legs));
        for (int16_t l = 0; l < static_cast<int16_t>(legs); ++l) {
            uint16_t leg = 0;
            Answered(store.GetRouteLeg(route, l, leg));
            r.legs.push_back(WaypointOf(store, leg));
        }
    }
    Answered(store.GetNumIcons(count));
    for (int16_t i = 0; i < static_cast<int16_t>(count); ++i) {
        Answered(store.GetIcon(i, records.icons.emplace_back()));
    }
    Answered(store.GetNumTrails(count));
    for (int16_t i = 0; i < static_cast<int16_t>(count); ++i) {
        Answered(store.GetTrailNum(i, number));
        const auto trail = static_cast<int16_t>(number);
        Trail& t = records.trails.emplace_back();
        uint16_t points = 0;
        Answered(store.GetTrailName(trail, t.name));
        Answered(store.GetTrailVisible(trail, t.visible));
        Answered(store.GetMaxTrailSize(trail, t.limit));
        Answered(store.GetNumTrailPoints(trail, points));
        for (int32_t start = 0; start < points;) {
            const auto n = static_cast<int16_t>(std::min<int32_t>(qp::kUserDataSectionPoints, points - start));
            qp::DSTrailSection& section = t.sections.emplace_back();
            Answered(store.GetTrailSection(trail, static_cast<int16_t>(start), n, section));
            qpfuzz::Check(section.PointCount() >= 1);
            start += section.PointCount();
        }
    }
    return records;
}

template <typename T, typename Equal>
bool SameList(const std::vector<T>& a, const std::vector<T>& b, Equal equal) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), equal);
}

bool SameWaypoint(const qp::DSWaypoint& a, const qp::DSWaypoint& b) {
    return a.IsEqual(b);
}

bool Same(const Records& a, const Records& b) {
    return SameList(a.waypoints, b.waypoints, SameWaypoint) &&
           SameList(a.routes, b.routes,
                    [](const Route& x, const Route& y) {
                        return qp::CellStringEqual(x.name, y.name) && x.reverse == y.reverse &&
                               SameList(x.legs, y.legs, SameWaypoint);
                    }) &&
           SameList(a.icons, b.icons, [](const qp::DSIcon& x, const qp::DSIcon& y) { return x.IsEqual(y); }) &&
           SameList(a.trails, b.trails, [](const Trail& x, const Trail& y) {
               return qp::CellStringEqual(x.name, y.name) && x.visible == y.visible && x.limit == y.limit &&
                      SameList(x.sections, y.sections,
                               [](const qp::DSTrailSection& p, const qp::DSTrailSection& q) { return p.IsEqual(q); });
           });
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
        qpfuzz::Check(status == 0 || status == qp::kDRBadStream || status == qp::kDRStoreRefused);
        uint16_t count = 0;
        qpfuzz::Check(store.GetNumWaypoints(count) == qp::DSDatabase::kOk && count <= qp::kMaxWaypoints);
        qpfuzz::Check(store.GetNumIcons(count) == qp::DSDatabase::kOk && count <= qp::kMaxIcons);
        const Bytes written = Written(store);
        // A load cut short may leave a route or trail half made, which a
        // second load of the same records would merge with an equal one: the
        // written records are compared after a whole load only.
        if (status == 0) {
            qp::DSDatabase again;
            OpenEmpty(again, SecondPath());
            qp::ChunkedStream back(written, chunk);
            qpfuzz::Check(qp::ReadUserDataStream(again, 15, back, qp::kNullMessageAddress) == 0);
            qpfuzz::Check(Same(RecordsOf(store), RecordsOf(again)));
            qpfuzz::Check(Written(again) == written);
        }
    }
    qpfuzz::Check(qp::HeapUsage() == heap_before);
    std::remove(qpfuzz::ScratchPath().c_str());
    std::remove(SecondPath().c_str());
    return 0;
}
