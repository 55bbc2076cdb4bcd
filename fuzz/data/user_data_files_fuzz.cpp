// Any bytes as an older-format user-data file, as clipboard text and as a
// units file: the reader gives a document or reports the problem, never reads
// outside the bytes, and what it read can be written and read again; read for
// a document that holds data, it replaces them only when the read succeeded.
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "fuzz/check.h"
#include "program/data/gps_data.h"
#include "program/data/old_format_file.h"
#include "program/data/tests/same_unit.h"
#include "program/data/units_file.h"

namespace {

class Boxes : public ktv::UserNotifier {
public:
    void ShowMessage(const std::string&, const std::string&, ktv::MessageIcon) override {}
};

// No two records of a kind under one number, and every record under its own.
void CheckKeys(const ktv::GPSData& doc) {
    for (const auto& [number, waypoint] : doc.Waypoints().Entries()) {
        qpfuzz::Check(waypoint->WptIndex() == number && doc.Waypoints().PositionOf(number) > 0);
        qpfuzz::Check(doc.Waypoint(number) == waypoint.get());
    }
    for (const auto& [number, route] : doc.Routes().Entries()) {
        qpfuzz::Check(route->RteIndex() == number && doc.Route(number) == route.get());
    }
    for (const auto& [number, trail] : doc.Trails().Entries()) {
        qpfuzz::Check(trail->TrlIndex() == number && doc.Trail(number) == trail.get());
    }
}

template <typename Record>
void PasteAll(ktv::GPSData& doc, std::string text) {
    for (int guard = 0; guard < 100000; ++guard) {
        Record record(&doc);
        const std::string before = text;
        if (!record.ParseString(text)) {
            return;
        }
        // Every record read takes at least its type word off the text.
        qpfuzz::Check(text.size() < before.size());
        (void)record.MakeString();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::vector<uint8_t> bytes(data, data + size);
    Boxes boxes;

    for (const bool connected : {false, true}) {
        ktv::GPSData doc;
        doc.notifier = &boxes;
        ktv::ReadOldFormatBytes(doc, "fuzz.trv", bytes, connected);
        CheckKeys(doc);
        std::vector<uint8_t> written;
        if (ktv::WriteOldFormatBytes(doc, "fuzz.trv", written)) {
            ktv::GPSData again;
            again.notifier = &boxes;
            ktv::ReadOldFormatBytes(again, "fuzz.trv", written, connected);
            CheckKeys(again);
        }
        // Read for a document that holds data of its own: it takes what was
        // read only when the read succeeded, and stays as it was otherwise.
        ktv::GPSData kept;
        kept.notifier = &boxes;
        (void)kept.AddWaypoint(7, 1, 2, 0, "KEPT", 0, platform::Date{}, 0);
        kept.SetDirty(false);
        const std::unique_ptr<ktv::GPSData> read = kept.NewForRead();
        if (ktv::ReadOldFormatBytes(*read, "fuzz.trv", bytes, connected)) {
            const int32_t count = read->Waypoints().Count();
            kept.TakeData(*read);
            qpfuzz::Check(kept.Waypoints().Count() == count && !kept.Dirty());
            CheckKeys(kept);
        } else {
            qpfuzz::Check(kept.Waypoints().Count() == 1 && kept.Waypoint(7) != nullptr && !kept.Dirty());
        }
    }

    const std::string text(reinterpret_cast<const char*>(data), size);
    ktv::GPSData doc;
    doc.notifier = &boxes;
    PasteAll<ktv::WaypointObject>(doc, text);
    PasteAll<ktv::RouteObject>(doc, text);
    PasteAll<ktv::IconObject>(doc, text);
    PasteAll<ktv::TrailObject>(doc, text);

    ktv::GPSUnitTable units;
    (void)ktv::ReadGPSIniText(text, units);
    qpfuzz::Check(units.Count() >= 1 && units.GetGPSUnit(-1) == ktv::GPSUnit{});
    return 0;
}
