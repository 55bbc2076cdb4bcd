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

namespace {

// The coordinates of the polygons, read as they come: an array of numbers is
// a point, an array of points inside the coordinates a ring, and the first
// ring of its array a polygon's outer edge, the others its holes (a Polygon's
// coordinates hold rings, a MultiPolygon's polygons of rings). Geometries of other types are
// passed over where their type comes before their coordinates; where it comes
// after, only closed rings are taken.
class PolygonRings : public nlohmann::json_sax<nlohmann::json> {
public:
    explicit PolygonRings(const std::function<void(std::vector<Degrees>&, bool)>& ring) : ring_(ring) {}

    bool null() override { return Value(); }
    bool boolean(bool) override { return Value(); }
    bool number_integer(number_integer_t v) override { return Number(static_cast<double>(v)); }
    bool number_unsigned(number_unsigned_t v) override { return Number(static_cast<double>(v)); }
    bool number_float(number_float_t v, const string_t&) override { return Number(v); }
    bool string(string_t& text) override {
        if (key_ == Key::kType && !objects_.empty()) objects_.back() = text == "Polygon" || text == "MultiPolygon" ? 1 : 0;
        return Value();
    }
    bool binary(binary_t&) override { return Value(); }
    bool start_object(std::size_t) override {
        Value();
        // An object inside coordinates is no geometry's: they are dropped.
        if (coordinates_ > 0) Drop();
        objects_.push_back(-1);
        return true;
    }
    bool key(string_t& key) override {
        key_ = key == "coordinates" ? Key::kCoordinates : key == "type" ? Key::kType : Key::kOther;
        return true;
    }
    bool end_object() override {
        if (!objects_.empty()) objects_.pop_back();
        key_ = Key::kOther;
        return true;
    }
    bool start_array(std::size_t) override {
        const bool starts = key_ == Key::kCoordinates && coordinates_ == 0 && !objects_.empty() && objects_.back() != 0;
        const size_t index = arrays_.empty() ? 0 : arrays_.back().count;
        Value();
        arrays_.push_back({index, 0, Holds::kNothing});
        if (starts) coordinates_ = arrays_.size();
        numbers_.clear();
        return true;
    }
    bool end_array() override {
        if (arrays_.empty()) return true;
        const size_t depth = arrays_.size();
        const Array closed = arrays_.back();
        arrays_.pop_back();
        if (coordinates_ > 0 && depth > coordinates_) {
            if (closed.holds == Holds::kNumbers && numbers_.size() >= 2) {
                ring_points_.push_back({numbers_[1], numbers_[0]});
                arrays_.back().holds = Holds::kPoints;
            } else if (closed.holds == Holds::kPoints) {
                const bool closed_ring = ring_points_.size() >= 4 && ring_points_.front().lat == ring_points_.back().lat &&
                                         ring_points_.front().lon == ring_points_.back().lon;
                if (ring_points_.size() >= 3 && (objects_.back() == 1 || closed_ring)) ring_(ring_points_, closed.index == 0);
                ring_points_.clear();
            }
        }
        if (depth == coordinates_) Drop();
        numbers_.clear();
        return true;
    }
    bool parse_error(std::size_t position, const std::string&, const nlohmann::detail::exception& e) override {
        error_ = "at byte " + std::to_string(position) + ": " + e.what();
        return false;
    }

    [[nodiscard]] const std::string& Error() const { return error_; }

private:
    enum class Holds : uint8_t { kNothing, kNumbers, kPoints };
    enum class Key : uint8_t { kOther, kType, kCoordinates };
    struct Array {
        // Its place in the array that holds it, and how many values it holds.
        size_t index = 0;
        size_t count = 0;
        Holds holds = Holds::kNothing;
    };

    // A value (an array or object too) counts in the innermost array.
    bool Value() {
        key_ = Key::kOther;
        if (!arrays_.empty()) ++arrays_.back().count;
        return true;
    }
    bool Number(double v) {
        if (coordinates_ > 0 && !arrays_.empty() && arrays_.size() > coordinates_ && arrays_.back().holds != Holds::kPoints) {
            arrays_.back().holds = Holds::kNumbers;
            if (numbers_.size() < 2) numbers_.push_back(v);
        }
        return Value();
    }
    void Drop() {
        coordinates_ = 0;
        ring_points_.clear();
        numbers_.clear();
    }

    const std::function<void(std::vector<Degrees>&, bool)>& ring_;
    std::vector<Array> arrays_;
    // Per object open: 1 a polygon's geometry, 0 another type's, -1 no type yet.
    std::vector<int> objects_;
    Key key_ = Key::kOther;
    // How many arrays were open with the coordinates being read; 0 outside them.
    size_t coordinates_ = 0;
    std::vector<double> numbers_;
    std::vector<Degrees> ring_points_;
    std::string error_;
};

}  // namespace

void ReadGeoJsonRings(const std::string& path, const std::function<void(std::vector<Degrees>&, bool)>& ring) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        throw WriteError("cannot read " + path);
    }
    PolygonRings reader(ring);
    if (!nlohmann::json::sax_parse(in, &reader)) {
        throw WriteError("broken GeoJSON in " + path + " " + reader.Error());
    }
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
