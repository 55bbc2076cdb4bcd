// Any bytes as the files of public geography that the demo map tool reads: a
// GeoJSON file read as it goes (its polygons' rings), the same file read whole,
// and a topology. A broken file is a WriteError that names the file, never a
// crash or another error; every ring handed on has at least three points,
// and a ring's points come from numbers of the file, so there are never more
// of them than bytes.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "fuzz/check.h"
#include "fuzz/scratch_file.h"
#include "tools/maplib/map_library_writer.h"
#include "tools/maplib/topojson.h"

namespace {

// A reader's error names the file it could not read.
void CheckNamesFile(const maplib::WriteError& e, const std::string& path) {
    qpfuzz::Check(std::string(e.what()).find(path) != std::string::npos);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string& path = qpfuzz::ScratchPath();
    FILE* file = std::fopen(path.c_str(), "wb");
    qpfuzz::Check(file != nullptr);
    qpfuzz::Check(std::fwrite(data, 1, size, file) == size);
    std::fclose(file);

    size_t points = 0;
    try {
        maplib::ReadGeoJsonRings(path, [&](std::vector<maplib::Degrees>& ring, bool) {
            qpfuzz::Check(ring.size() >= 3);
            points += ring.size();
            qpfuzz::Check(points <= size);
        });
    } catch (const maplib::WriteError& e) {
        CheckNamesFile(e, path);
    }
    try {
        for (const maplib::GeoPolygon& polygon : maplib::ReadGeoJsonPolygons(path)) {
            qpfuzz::Check(!polygon.empty());
        }
    } catch (const maplib::WriteError& e) {
        CheckNamesFile(e, path);
    }
    try {
        const maplib::Topology topology(path);
        for (const char* object : {"land", "countries", "states", "counties"}) {
            for (const auto& polygons : topology.ObjectPolygons(object)) {
                for (const maplib::TopoPolygon& polygon : polygons) {
                    for (const maplib::ArcRing& ring : polygon.rings)
                        (void)topology.RingPoints(ring);
                }
            }
            (void)topology.SharedArcs(object);
        }
    } catch (const maplib::WriteError& e) {
        CheckNamesFile(e, path);
    }
    return 0;
}
