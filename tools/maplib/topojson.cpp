// TopoJSON and GeoJSON decoding for the demo data.
#include "tools/maplib/topojson.h"

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <map>
#include <set>

#include "tools/maplib/map_library_writer.h"

namespace maplib {
namespace {

// An error in the topology of that file.
WriteError Broken(const std::string& path, const std::string& what) {
    return WriteError("broken topology in " + path + ": " + what);
}

// A value as an error shows it: a list or an object by its size alone, so
// that a deep one is neither walked nor copied whole into the message.
std::string Shown(const nlohmann::json& value) {
    if (value.is_array()) {
        return "a list of " + std::to_string(value.size()) + " values";
    }
    if (value.is_object()) {
        return "an object of " + std::to_string(value.size()) + " keys";
    }
    // Only scalars get this far, so the dump is short except for a long string, which is cut to
    // its first 40 bytes.
    const std::string text = value.dump();
    return text.size() <= 40 ? text : text.substr(0, 40) + "...";
}

// An arc index of a geometry: arc i, or arc ~i reversed, of `arcs` arcs.
int ArcIndex(const nlohmann::json& value, size_t arcs, const std::string& path, const std::string& place) {
    // A number written with a fraction, such as 3.0, is stored as floating point and is refused
    // here too.
    if (!value.is_number_integer()) {
        throw Broken(path, place + ": an arc index that is not a whole number: " + Shown(value));
    }
    // A whole number beyond 64 signed bits names no arc either.
    const int64_t i =
        value.is_number_unsigned() && value.get<uint64_t>() > uint64_t{INT64_MAX} ? INT64_MAX : value.get<int64_t>();
    // The complement maps -1 to arc 0 and -3 to arc 2. Unlike negation it cannot overflow, even
    // for the smallest 64-bit value.
    const int64_t arc = i < 0 ? ~i : i;
    if (arc >= static_cast<int64_t>(arcs)) {
        throw Broken(path, place + ": arc " + std::to_string(i) + " of " + std::to_string(arcs) + " arcs");
    }
    // The sign is kept, as it tells the caller which way to run the arc; only the range was
    // checked on the complemented value.
    return static_cast<int>(i);
}

// Appends the polygons of one geometry to `out` and adds nothing for other types. Each index
// passes through ArcIndex, so the rings stored here refer to existing arcs. `place` grows with
// polygon, ring and arc numbers, so that an error points at the exact value.
void CollectPolygons(const nlohmann::json& geometry, size_t arcs, const std::string& path, const std::string& place,
                     std::vector<TopoPolygon>& out) {
    // A geometry that is not an object, or whose type is not a string, makes the JSON library
    // throw here; ObjectPolygons catches that and adds the place.
    const std::string type = geometry.value("type", "");
    auto polygon = [&](const nlohmann::json& rings, const std::string& at) {
        if (!rings.is_array())
            throw Broken(path, at + ": rings that are not a list: " + Shown(rings));
        TopoPolygon p;
        for (size_t r = 0; r < rings.size(); ++r) {
            const nlohmann::json& ring = rings[r];
            const std::string ring_place = at + ", ring " + std::to_string(r);
            if (!ring.is_array())
                throw Broken(path, ring_place + ": a ring that is not a list of arcs");
            ArcRing indexes;
            indexes.reserve(ring.size());
            for (size_t i = 0; i < ring.size(); ++i)
                indexes.push_back(ArcIndex(ring[i], arcs, path, ring_place + ", arc " + std::to_string(i)));
            p.rings.push_back(std::move(indexes));
        }
        out.push_back(std::move(p));
    };
    // This comes before the check for arcs because a point geometry rightly has none.
    if (type != "Polygon" && type != "MultiPolygon") {
        return;
    }
    if (!geometry.contains("arcs"))
        throw Broken(path, place + ": a " + type + " without arcs");
    const nlohmann::json& arcs_of = geometry.at("arcs");
    // A Polygon's arcs are a list of rings, such as [[0, -2]]; a MultiPolygon's have one more
    // level, [[[0, -2]], [[5]]], and each entry there is read like a Polygon's arcs.
    if (type == "Polygon") {
        polygon(arcs_of, place);
        return;
    }
    if (!arcs_of.is_array())
        throw Broken(path, place + ": polygons that are not a list: " + Shown(arcs_of));
    for (size_t p = 0; p < arcs_of.size(); ++p) polygon(arcs_of[p], place + ", polygon " + std::to_string(p));
}

// Lists the members of a geometry collection, or the object itself as the only entry. The pointers
// lead into `object`, which must outlive them unchanged. Only one level is opened: a collection
// inside a collection stays a single entry. The position in the list is the geometry number that
// ObjectPolygons and SharedArcs report in errors.
std::vector<const nlohmann::json*> Geometries(const nlohmann::json& object, const std::string& path,
                                              const std::string& place) {
    std::vector<const nlohmann::json*> out;
    if (object.value("type", "") == "GeometryCollection") {
        const nlohmann::json& geometries = object.at("geometries");
        if (!geometries.is_array())
            throw Broken(path, place + ": geometries that are not a list");
        for (const auto& g : geometries)
            out.push_back(&g);
    } else {
        out.push_back(&object);
    }
    return out;
}

// A geometry's arcs nest three levels deep at most: a MultiPolygon's are
// polygons of rings of arc indexes.
constexpr int kArcNestingLimit = 3;

// Gathers the arc indexes of a geometry whatever its type, by descending through lists until a
// number is met. For [[[0, -2]]] the lists lie at depths 0, 1 and 2, the numbers at depth 3, and
// `out` receives 0 and 1.
void CollectArcIndexes(const nlohmann::json& arcs, size_t count, const std::string& path, const std::string& place,
                       int depth, std::vector<int>& out) {
    if (!arcs.is_array()) {
        const int i = ArcIndex(arcs, count, path, place);
        // The direction is dropped, because two neighbours may run along their common border in
        // opposite directions and must still count as users of the same arc.
        out.push_back(i < 0 ? ~i : i);
        return;
    }
    // Numbers have returned above, so only a fourth list inside the others is refused. The limit
    // also bounds the recursion on a malformed file.
    if (depth >= kArcNestingLimit) {
        throw Broken(path, place + ": arcs nested more than " + std::to_string(kArcNestingLimit) + " lists deep");
    }
    for (size_t i = 0; i < arcs.size(); ++i)
        CollectArcIndexes(arcs[i], count, path, place + "[" + std::to_string(i) + "]", depth + 1, out);
}

// Feature collections, features and geometry collections nest this deep at
// most around a polygon.
constexpr int kGeoNestingLimit = 64;

// Polygons of a GeoJSON object, whatever wraps them. `place` is where the
// object lies in the file, as a path of keys and indexes; what is read below
// it is added while it is read, so that a value of the wrong kind leaves the
// place of the value there.
void CollectGeoPolygons(const nlohmann::json& object, const std::string& path, std::string& place, int depth,
                        std::vector<GeoPolygon>& out) {
    // A feature may carry a null geometry; it is passed over here, before the lookup of the type,
    // which would throw on it.
    if (!object.is_object()) return;
    // The depth grows by one for each feature or collection entered, so this bounds the recursion:
    // depth 64 is still read, 65 is refused.
    if (depth > kGeoNestingLimit) {
        throw WriteError("broken GeoJSON in " + path + " at " + place + ": collections nested more than " +
                         std::to_string(kGeoNestingLimit) + " deep");
    }
    // All levels of the recursion share one `place` string. Each remembers the length it found and
    // cuts back to it when done. An exception skips that cut, which is how the place of the
    // failing value survives for the caller's message.
    const size_t length = place.size();
    // SIZE_MAX stands for no index. Entering "features" with 3 and then "geometry" without an
    // index gives "/features/3/geometry".
    const auto enter = [&](const std::string& key, size_t index) {
        place += "/" + key;
        if (index != SIZE_MAX) place += "/" + std::to_string(index);
    };
    const auto leave = [&] { place.resize(length); };
    // The members of a list under a key, each as `take` reads it.
    const auto each = [&](const char* key, const auto& take) {
        // The key is entered alone first, so that a missing or mistyped list is reported under the
        // key itself and not under one of its members.
        enter(key, SIZE_MAX);
        const nlohmann::json& list = object.at(key);
        if (!list.is_array()) {
            throw WriteError("broken GeoJSON in " + path + " at " + place + ": not a list but " + Shown(list));
        }
        leave();
        for (size_t i = 0; i < list.size(); ++i) {
            enter(key, i);
            take(list[i]);
            leave();
        }
    };
    const std::string type = object.value("type", "");
    auto polygon = [&](const nlohmann::json& rings) {
        GeoPolygon p;
        for (size_t r = 0; r < rings.size(); ++r) {
            const nlohmann::json& ring = rings.at(r);
            std::vector<Degrees> points;
            points.reserve(ring.size());
            const size_t ring_length = place.size();
            for (size_t i = 0; i < ring.size(); ++i) {
                place += "/" + std::to_string(r) + "/" + std::to_string(i);
                const nlohmann::json& c = ring.at(i);
                // GeoJSON puts the longitude first and Degrees the latitude, so [10.5, 59.9]
                // becomes lat 59.9, lon 10.5. Further numbers, such as a height, are ignored. A
                // point with too few values, or values that are not numbers, throws with its ring
                // and point number still in `place`.
                points.push_back({c.at(1).get<double>(), c.at(0).get<double>()});
                place.resize(ring_length);
            }
            if (points.size() >= 3) p.push_back(std::move(points));
        }
        if (!p.empty()) out.push_back(std::move(p));
    };
    if (type == "Polygon") {
        enter("coordinates", SIZE_MAX);
        polygon(object.at("coordinates"));
        leave();
    } else if (type == "MultiPolygon") {
        each("coordinates", polygon);
    } else if (type == "GeometryCollection") {
        each("geometries", [&](const nlohmann::json& g) { CollectGeoPolygons(g, path, place, depth + 1, out); });
    } else if (type == "Feature") {
        if (object.contains("geometry")) {
            enter("geometry", SIZE_MAX);
            CollectGeoPolygons(object.at("geometry"), path, place, depth + 1, out);
            leave();
        }
    } else if (type == "FeatureCollection") {
        each("features", [&](const nlohmann::json& f) { CollectGeoPolygons(f, path, place, depth + 1, out); });
    }
}

}  // namespace

// Parses the whole file into memory and then walks it. The two steps have separate handlers
// because a syntax error has a position in the text, while a value of the wrong kind has a path of
// keys, which CollectGeoPolygons leaves in `place`.
std::vector<GeoPolygon> ReadGeoJsonPolygons(const std::string& path) {
    std::ifstream in(path);
    if (!in) {
        throw WriteError("cannot read " + path);
    }
    std::vector<GeoPolygon> polygons;
    nlohmann::json json;
    try {
        json = nlohmann::json::parse(in);
    } catch (const nlohmann::json::exception& e) {
        throw WriteError("broken GeoJSON in " + path + ": " + e.what());
    }
    std::string place;
    try {
        CollectGeoPolygons(json, path, place, 0, polygons);
    } catch (const nlohmann::json::exception& e) {
        // The place is empty when the outermost object itself is at fault, for example when its
        // type is not a string; "/" then stands for the root.
        throw WriteError("broken GeoJSON in " + path + " at " + (place.empty() ? "/" : place) + ": " + e.what());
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
        // Only a string that directly follows the key "type" counts, and it sets the state of the
        // innermost open object. A "type" among a feature's properties therefore does not touch
        // the geometry.
        if (key_ == Key::kType && !objects_.empty()) objects_.back() = text == "Polygon" || text == "MultiPolygon" ? 1 : 0;
        return Value();
    }
    bool binary(binary_t&) override { return Value(); }
    bool start_object(std::size_t) override {
        // The object is counted in the array around it, and the pending key is used up, before the
        // object's own state is pushed.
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
        // Both this and the index must be worked out before Value(), which clears the key and
        // raises the count of the enclosing array. The index is the count so far, so the first
        // ring of a polygon gets 0. An object already known to be of another type starts nothing.
        const bool starts = key_ == Key::kCoordinates && coordinates_ == 0 && !objects_.empty() && objects_.back() != 0;
        const size_t index = arrays_.empty() ? 0 : arrays_.back().count;
        Value();
        arrays_.push_back({index, 0, Holds::kNothing});
        // Taken after the push, so it is the depth of the coordinates array itself. In a feature
        // collection the list of features is at depth 1, a geometry's coordinates at 2, a
        // Polygon's rings at 3 and their points at 4.
        if (starts) coordinates_ = arrays_.size();
        numbers_.clear();
        return true;
    }
    bool end_array() override {
        if (arrays_.empty()) return true;
        // The depth is measured before the pop, so that it equals coordinates_ exactly when the
        // coordinates array itself closes.
        const size_t depth = arrays_.size();
        const Array closed = arrays_.back();
        arrays_.pop_back();
        if (coordinates_ > 0 && depth > coordinates_) {
            // Numbers make a point only with at least two of them, longitude first. Since this
            // array lies below the coordinates, its parent is still on the stack and can be marked
            // as holding points, which makes it a ring when it closes.
            if (closed.holds == Holds::kNumbers && numbers_.size() >= 2) {
                ring_points_.push_back({numbers_[1], numbers_[0]});
                arrays_.back().holds = Holds::kPoints;
            } else if (closed.holds == Holds::kPoints) {
                // Without a known type, a ring is recognised by having at least four points with
                // the last exactly equal to the first: a triangle is written as A, B, C, A.
                const bool closed_ring = ring_points_.size() >= 4 && ring_points_.front().lat == ring_points_.back().lat &&
                                         ring_points_.front().lon == ring_points_.back().lon;
                // The innermost object is still the geometry that owns the coordinates, since an
                // object opened inside them would have dropped them. The receiver may change or
                // move from the points, as they are cleared straight afterwards.
                if (ring_points_.size() >= 3 && (objects_.back() == 1 || closed_ring)) ring_(ring_points_, closed.index == 0);
                ring_points_.clear();
            }
        }
        if (depth == coordinates_) Drop();
        numbers_.clear();
        return true;
    }
    // Returning false stops the parser; the text is kept for ReadGeoJsonRings to put in its
    // exception.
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
        // A key applies to the one value right after it. Clearing it here keeps the elements of an
        // array from being taken for the value of the key before the array.
        key_ = Key::kOther;
        if (!arrays_.empty()) ++arrays_.back().count;
        return true;
    }
    bool Number(double v) {
        // Numbers count only in arrays below the coordinates array, so the bare pair of a Point
        // geometry yields nothing. Just the first two are kept, which leaves out heights.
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

    // Held by reference, so the function given to the constructor must outlive the reader.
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

// Rings are handed over while the file is still being read. When a syntax error comes late in the
// file, the receiver has already been given the rings before it by the time this throws.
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

// Keeps the parsed file for later lookups of objects and decodes all arcs to degrees at once.
// ArcIndex and RingPoints check indexes against the number of arcs decoded here.
Topology::Topology(const std::string& path) : path_(path) {
    std::ifstream in(path);
    if (!in) {
        throw WriteError("cannot read " + path);
    }
    try {
        json_ = nlohmann::json::parse(in);
    } catch (const nlohmann::json::exception& e) {
        throw Broken(path, e.what());
    }
    if (!json_.is_object() || !json_.contains("arcs") || !json_.at("arcs").is_array()) {
        throw Broken(path, "no list of arcs");
    }
    // A pair of numbers: a point, or the transform's scale or translation.
    const auto pair = [&](const nlohmann::json& p, double& x, double& y, const auto& what) {
        // `what` is a function, not a string, so that the description of a point is built only
        // when an error needs it and not for each point of the file.
        if (!p.is_array() || p.size() < 2 || !p[0].is_number() || !p[1].is_number()) {
            throw Broken(path, what() + " is not a pair of numbers: " + Shown(p));
        }
        x = p[0].get<double>();
        y = p[1].get<double>();
    };
    // These defaults change nothing, so that the same formula below serves files with and without
    // a transform.
    double sx = 1, sy = 1, tx = 0, ty = 0;
    const bool quantized = json_.contains("transform");
    if (quantized) {
        const nlohmann::json& transform = json_.at("transform");
        if (!transform.is_object() || !transform.contains("scale") || !transform.contains("translate")) {
            throw Broken(path, "a transform without its scale and translation");
        }
        pair(transform.at("scale"), sx, sy, [] { return std::string("the transform's scale"); });
        pair(transform.at("translate"), tx, ty, [] { return std::string("the transform's translation"); });
    }
    for (const auto& arc : json_.at("arcs")) {
        // An arc is appended only once it is complete, so the current size is the number of the
        // arc being read.
        const auto name = [&] { return "arc " + std::to_string(arcs_.size()); };
        // RingPoints skips the first point of an arc without checking that there is one, so an
        // empty arc must not get in.
        if (!arc.is_array() || arc.empty()) {
            throw Broken(path, name() + " has no points");
        }
        std::vector<Degrees> points;
        points.reserve(arc.size());
        double x = 0, y = 0;
        for (const auto& p : arc) {
            double px = 0, py = 0;
            pair(p, px, py, [&] { return "point " + std::to_string(points.size()) + " of " + name(); });
            // In a quantized file each point is the step from the one before, and the sums start
            // at zero for each arc. With scale 0.01 and translation 10, x values 100 and 5 add up
            // to 100 and 105, which give longitudes 11 and 11.05.
            if (quantized) {
                x += px;
                y += py;
            } else {
                x = px;
                y = py;
            }
            points.push_back({y * sy + ty, x * sx + tx});
        }
        arcs_.push_back(std::move(points));
    }
}

// The reference leads into json_ and is valid as long as this topology is.
const nlohmann::json& Topology::Object(const std::string& object) const {
    const auto objects = json_.find("objects");
    if (objects == json_.end() || !objects->is_object() || !objects->contains(object)) {
        throw Broken(path_, "no object " + object);
    }
    return objects->at(object);
}

// Each geometry gets an entry, an empty one if it has no polygons, so that positions in the result
// match those in the object.
std::vector<std::vector<TopoPolygon>> Topology::ObjectPolygons(const std::string& object) const {
    std::vector<std::vector<TopoPolygon>> out;
    // Declared outside the try block so that the handler can still say which geometry was being
    // read.
    std::string place = "object " + object;
    try {
        const std::vector<const nlohmann::json*> geometries = Geometries(Object(object), path_, place);
        for (size_t g = 0; g < geometries.size(); ++g) {
            place = "object " + object + ", geometry " + std::to_string(g);
            std::vector<TopoPolygon> polygons;
            CollectPolygons(*geometries[g], arcs_.size(), path_, place, polygons);
            out.push_back(std::move(polygons));
        }
    } catch (const nlohmann::json::exception& e) {
        throw Broken(path_, place + ": " + e.what());
    }
    return out;
}

std::vector<Degrees> Topology::RingPoints(const ArcRing& ring) const {
    std::vector<Degrees> points;
    for (int index : ring) {
        const bool reversed = index < 0;
        const auto arc_index = static_cast<size_t>(reversed ? ~index : index);
        // ObjectPolygons gives checked indexes, but a caller may pass any ring.
        if (arc_index >= arcs_.size()) {
            throw Broken(path_,
                         "a ring of arc " + std::to_string(index) + " of " + std::to_string(arcs_.size()) + " arcs");
        }
        // A copy, so that reversing leaves the stored arc alone. With arc 0 as A B C and arc 1 as
        // A D C, the ring {0, -2} takes A B C, then C D A without its first point, giving A B C D
        // A. The joint is not compared, so the arcs must come in the ring's order with their ends
        // meeting.
        std::vector<Degrees> part(arcs_[arc_index]);
        if (reversed) std::reverse(part.begin(), part.end());
        // Every arc has a point: the one it shares with the arc before is
        // taken once.
        points.insert(points.end(), part.begin() + (points.empty() ? 0 : 1), part.end());
    }
    return points;
}

// Collects for each arc the set of geometries that use it. An arc that one geometry uses twice
// counts once for it. The result is in ascending order without duplicates, as the map is sorted by
// arc, and its indexes carry no direction.
std::vector<int> Topology::SharedArcs(const std::string& object) const {
    std::map<int, std::set<size_t>> users;
    std::string place = "object " + object;
    try {
        const std::vector<const nlohmann::json*> geometries = Geometries(Object(object), path_, place);
        for (size_t g = 0; g < geometries.size(); ++g) {
            place = "object " + object + ", geometry " + std::to_string(g);
            std::vector<int> indexes;
            // Geometries without arcs, such as points, are skipped. Lines do count as users here,
            // although ObjectPolygons yields no polygons for them.
            if (geometries[g]->is_object() && geometries[g]->contains("arcs"))
                CollectArcIndexes(geometries[g]->at("arcs"), arcs_.size(), path_, place + ", arcs", 0, indexes);
            for (int i : indexes)
                users[i].insert(g);
        }
    } catch (const nlohmann::json::exception& e) {
        throw Broken(path_, place + ": " + e.what());
    }
    std::vector<int> shared;
    for (const auto& [arc, geometries] : users) {
        if (geometries.size() >= 2) shared.push_back(arc);
    }
    return shared;
}

}  // namespace maplib
