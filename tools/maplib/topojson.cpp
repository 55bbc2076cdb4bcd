// TopoJSON and GeoJSON decoding for the demo data.
#include "tools/maplib/topojson.h"

#include <algorithm>
#include <fstream>
#include <map>
#include <set>

#include "tools/maplib/map_library_writer.h"

namespace maplib {
namespace {

void CollectPolygons(const nlohmann::json& geometry, std::vector<TopoPolygon>& out) {
    const std::string type = geometry.value("type", "");
    auto polygon = [&](const nlohmann::json& rings) {
        TopoPolygon p;
        for (const auto& ring : rings) p.rings.push_back(ring.get<ArcRing>());
        out.push_back(std::move(p));
    };
    if (type == "Polygon") {
        polygon(geometry.at("arcs"));
    } else if (type == "MultiPolygon") {
        for (const auto& rings : geometry.at("arcs")) polygon(rings);
    }
}

std::vector<const nlohmann::json*> Geometries(const nlohmann::json& object) {
    std::vector<const nlohmann::json*> out;
    if (object.value("type", "") == "GeometryCollection") {
        for (const auto& g : object.at("geometries")) out.push_back(&g);
    } else {
        out.push_back(&object);
    }
    return out;
}

void CollectArcIndexes(const nlohmann::json& arcs, std::vector<int>& out) {
    if (arcs.is_number_integer()) {
        const int i = arcs.get<int>();
        out.push_back(i < 0 ? ~i : i);
        return;
    }
    for (const auto& a : arcs) CollectArcIndexes(a, out);
}

// Polygons of a GeoJSON object, whatever wraps them.
void CollectGeoPolygons(const nlohmann::json& object, std::vector<GeoPolygon>& out) {
    if (!object.is_object()) return;
    const std::string type = object.value("type", "");
    auto polygon = [&](const nlohmann::json& rings) {
        GeoPolygon p;
        for (const auto& ring : rings) {
            std::vector<Degrees> points;
            points.reserve(ring.size());
            for (const auto& c : ring) points.push_back({c.at(1).get<double>(), c.at(0).get<double>()});
            if (points.size() >= 3) p.push_back(std::move(points));
        }
        if (!p.empty()) out.push_back(std::move(p));
    };
    if (type == "Polygon") {
        polygon(object.at("coordinates"));
    } else if (type == "MultiPolygon") {
        for (const auto& rings : object.at("coordinates")) polygon(rings);
    } else if (type == "GeometryCollection") {
        for (const auto& g : object.at("geometries")) CollectGeoPolygons(g, out);
    } else if (type == "Feature") {
        if (object.contains("geometry")) CollectGeoPolygons(object.at("geometry"), out);
    } else if (type == "FeatureCollection") {
        for (const auto& f : object.at("features")) CollectGeoPolygons(f, out);
    }
}

}  // namespace

std::vector<GeoPolygon> ReadGeoJsonPolygons(const std::string& path) {
    std::ifstream in(path);
    if (!in) {
        throw WriteError("cannot read " + path);
    }
    std::vector<GeoPolygon> polygons;
    try {
        CollectGeoPolygons(nlohmann::json::parse(in), polygons);
    } catch (const nlohmann::json::exception& e) {
        throw WriteError("broken GeoJSON in " + path + ": " + e.what());
    }
    return polygons;
}

Topology::Topology(const std::string& path) {
    std::ifstream in(path);
    if (!in) {
        throw WriteError("cannot read " + path);
    }
    json_ = nlohmann::json::parse(in);
    double sx = 1, sy = 1, tx = 0, ty = 0;
    const bool quantized = json_.contains("transform");
    if (quantized) {
        sx = json_["transform"]["scale"][0];
        sy = json_["transform"]["scale"][1];
        tx = json_["transform"]["translate"][0];
        ty = json_["transform"]["translate"][1];
    }
    for (const auto& arc : json_.at("arcs")) {
        std::vector<Degrees> points;
        double x = 0, y = 0;
        for (const auto& p : arc) {
            if (quantized) {
                x += p[0].get<double>();
                y += p[1].get<double>();
            } else {
                x = p[0];
                y = p[1];
            }
            points.push_back({y * sy + ty, x * sx + tx});
        }
        arcs_.push_back(std::move(points));
    }
}

std::vector<std::vector<TopoPolygon>> Topology::ObjectPolygons(const std::string& object) const {
    std::vector<std::vector<TopoPolygon>> out;
    for (const nlohmann::json* g : Geometries(json_.at("objects").at(object))) {
        std::vector<TopoPolygon> polygons;
        CollectPolygons(*g, polygons);
        out.push_back(std::move(polygons));
    }
    return out;
}

std::vector<Degrees> Topology::RingPoints(const ArcRing& ring) const {
    std::vector<Degrees> points;
    for (int index : ring) {
        const bool reversed = index < 0;
        const std::vector<Degrees>& arc = arcs_.at(static_cast<size_t>(reversed ? ~index : index));
        std::vector<Degrees> part(arc);
        if (reversed) std::reverse(part.begin(), part.end());
        points.insert(points.end(), part.begin() + (points.empty() ? 0 : 1), part.end());
    }
    return points;
}

std::vector<int> Topology::SharedArcs(const std::string& object) const {
    std::map<int, std::set<size_t>> users;
    size_t g = 0;
    for (const nlohmann::json* geometry : Geometries(json_.at("objects").at(object))) {
        std::vector<int> indexes;
        if (geometry->contains("arcs")) CollectArcIndexes(geometry->at("arcs"), indexes);
        for (int i : indexes) users[i].insert(g);
        ++g;
    }
    std::vector<int> shared;
    for (const auto& [arc, geometries] : users) {
        if (geometries.size() >= 2) shared.push_back(arc);
    }
    return shared;
}

}  // namespace maplib
