// TopoJSON and GeoJSON geometry as the demo data needs it: the arcs of a
// topology in degrees, the polygons of one of its objects as rings of arc
// indexes, and the polygons of a GeoJSON file as rings of points.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace maplib {

struct Degrees {
    double lat = 0.0;
    double lon = 0.0;
};

// A polygon: its rings, each the arc indexes it is made of (a negative index
// ~i is arc i reversed).
using ArcRing = std::vector<int>;
struct TopoPolygon {
    std::vector<ArcRing> rings;
};

// A topology file. A part of it that cannot be read throws, when it is read,
// a WriteError that names the file.
class Topology {
public:
    // Reads the file's arcs.
    explicit Topology(const std::string& path);

    [[nodiscard]] const std::vector<std::vector<Degrees>>& Arcs() const { return arcs_; }
    // The polygons of each geometry of an object, one list per geometry.
    [[nodiscard]] std::vector<std::vector<TopoPolygon>> ObjectPolygons(const std::string& object) const;
    // The points of a ring, its arcs joined.
    [[nodiscard]] std::vector<Degrees> RingPoints(const ArcRing& ring) const;
    // Arcs used by two different geometries of an object (their shared
    // borders), and arcs used by only one (outer edges).
    [[nodiscard]] std::vector<int> SharedArcs(const std::string& object) const;

private:
    [[nodiscard]] const nlohmann::json& Object(const std::string& object) const;

    std::string path_;
    nlohmann::json json_;
    std::vector<std::vector<Degrees>> arcs_;
};

// A polygon of a GeoJSON file: its outer ring, then its holes.
using GeoPolygon = std::vector<std::vector<Degrees>>;

// The polygons of a GeoJSON file (a geometry, a geometry collection, a feature
// or a feature collection; Polygon and MultiPolygon geometries, others
// ignored). Throws WriteError when the file cannot be read.
[[nodiscard]] std::vector<GeoPolygon> ReadGeoJsonPolygons(const std::string& path);

}  // namespace maplib

namespace maplib {

// Reads the rings of the polygons of a GeoJSON file as it goes, handing each
// to `ring` with whether it is a polygon's outer edge or one of its holes: a
// file of a whole world's coasts need not be held in memory. Throws
// WriteError when the file cannot be read or is not JSON.
void ReadGeoJsonRings(const std::string& path, const std::function<void(std::vector<Degrees>& ring, bool outer)>& ring);

}  // namespace maplib
