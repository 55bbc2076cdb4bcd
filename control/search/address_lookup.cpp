/*
 * Answers questions about the numbered address points along streets in the loaded map libraries. A
 * street name is looked up in the address index of each library that takes part, and the entry
 * found there leads to the street's point records. Listing and nearest-point answers carry a key
 * of library, entry and feature; the details call turns such a key into texts and a registered
 * resource, and the key call goes back from the resource's handle to the key. The functions that
 * read libraries hold the service's library lock throughout, and the helpers rely on their caller
 * for it.
 */
#include "control/search/address_lookup.h"

#include <cfloat>
#include <cmath>

#include "control/mapdb/drawing/feature_search.h"
#include "control/mapdb/drawing/point_features.h"
#include "control/mapdb/library/map_data_stream.h"
#include "control/mapdb/service/draw_request.h"
#include "control/runtime/directory/resource_registry.h"
#include "control/runtime/messaging/message_catalogue.h"
#include "control/runtime/sync/recursive_lock.h"
#include "control/runtime/text/number_text.h"
#include "control/search/dr_catalogue.h"
#include "control/search/following_features.h"
#include "control/search/index_requests.h"
#include "control/search/map_text_cache.h"
#include "control/search/name_search.h"

namespace qp {
namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr double kTwoPi = 2.0 * kPi;
constexpr double kQuarterTurn = kPi / 2.0;
// Points on each side of the nearest one that give the street's bearing.
constexpr int64_t kBearingSpan = 5;
constexpr uint32_t kAddressKindWord = 7;

// The address entry of the name in one library: its index and entry; false
// when the library does not hold the name.
bool FindAddressEntry(MapLibraryFile& library, const DRNameRecord& name, uint32_t& r, AddressIndexEntry& entry) {
    if (AddressIndexCount(library) == 0) {
        return false;
    }
    int32_t before = 0;
    int32_t after = 0;
    // The search gives the entries on either side of the name, and they are the same one on an
    // exact match: 4 and 4 means entry 4, while 4 and 5 means the name would fall between them.
    FindInAddressIndex(library, name, before, after);
    if (before != after || before < 0) {
        return false;
    }
    // Set before the entry is read, so r counts only when the function returns true.
    r = static_cast<uint32_t>(before);
    return ReadAddressIndexEntry(library, r, entry);
}

// Calls visit(library index, library, entry index, entry) for the address
// entry of the name in every taking-part library that holds it, in order.
template <typename Visit>
void ForEachAddressEntry(DBService& service, const DRNameRecord& name, Visit visit) {
    // The position in this list becomes the library part of the keys, so empty places are skipped
    // without renumbering the rest.
    for (size_t l = 0; l < service.libraries.size(); ++l) {
        MapLibraryFile* library = service.libraries[l].Get();
        uint32_t r = 0;
        AddressIndexEntry entry;
        if (library != nullptr && TakesPartInAddressIndex(service, *library) &&
            FindAddressEntry(*library, name, r, entry)) {
            visit(static_cast<uint16_t>(l), *library, r, entry);
        }
    }
}

// The point's place: its first position times its scale.
bool PointPlace(const NamedListRecord& record, MPosition& place) {
    // The null test comes first because callers go on to dereference IndexCPoint once this has
    // returned true.
    return IndexCPoint(record) != nullptr && NamedListRecordPosition(record, place);
}

// The difference of two Mercator coordinates as the 32-bit value it wraps to.
double Delta(int32_t a, int32_t b) {
    // Subtracting as unsigned lets the value wrap without signed overflow. For a = -2147483640 and
    // b = 2147483640 the result is 16, so two places on either side of the wrap count as close
    // together.
    return static_cast<double>(static_cast<int32_t>(static_cast<uint32_t>(a) - static_cast<uint32_t>(b)));
}

// Moves an atan2 result from -pi to pi into 0 to two pi; a quarter turn to the negative side
// becomes three quarters.
double ToFullTurn(double angle) {
    return angle < 0.0 ? angle + kTwoPi : angle;
}

// Brings the difference of two bearings into -pi to pi, so that its size is the angle between
// them. Bearings 0.1 and 6.2 differ by -6.1, which becomes about 0.18. One turn at most is added
// or taken away, which is enough when both bearings lie within 0 to two pi.
double ToHalfTurns(double angle) {
    if (angle > kPi) {
        angle -= kTwoPi;
    }
    if (angle < -kPi) {
        angle += kTwoPi;
    }
    return angle;
}

// The direction in which the entry's order values grow around point n: the
// mean step between consecutive points n - 5 to n + 5.
double StreetBearing(MapLibraryFile& library, const AddressIndexEntry& entry, int64_t n) {
    // The window is cut at the ends of the street: around point 2 of 4 it runs from 0 to 3 and
    // gives three steps.
    const int64_t first = std::max<int64_t>(n - kBearingSpan, 0);
    const int64_t last = std::min<int64_t>(n + kBearingSpan, int64_t{entry.points} - 1);
    double lat = 0.0;
    double lon = 0.0;
    int64_t steps = 0;
    MPosition previous;
    for (int64_t j = first; j <= last; ++j) {
        NamedListRecord record;
        MPosition place;
        (void)ReadIndexCFeature(library, entry.references, static_cast<uint32_t>(j), record);
        if (!PointPlace(record, place)) {
            place = MPosition();
        }
        // The first point of the window has no predecessor; it just sets the start of the first
        // step.
        if (j > first) {
            lat += Delta(place.MLat, previous.MLat);
            lon += Delta(place.MLon, previous.MLon);
            ++steps;
        }
        previous = place;
    }
    // A street with a single point has no direction, and the mean below would divide by zero.
    if (steps == 0) {
        return 0.0;
    }
    const double mean_lat = lat / static_cast<double>(steps);
    const double mean_lon = lon / static_cast<double>(steps);
    if (mean_lat == 0.0 && mean_lon == 0.0) {
        return 0.0;
    }
    // With the longitude step as the first argument, bearing 0 points along growing MLat and a
    // quarter turn along growing MLon. The heading handed to DRNearestAddressPoint is compared
    // with this and has to follow the same convention.
    return ToFullTurn(std::atan2(mean_lon, mean_lat));
}

// Copies what the map's own point resource holds into an address point's.
void CopyResource(const FeatureResource& from, FeatureResource& to) {
    to.type = from.type;
    to.name = from.name;
    to.point = from.point;
    to.symbol_library = from.symbol_library;
    to.point_style = from.point_style;
    to.angle = from.angle;
    to.level_value = from.level_value;
    to.label_angle = from.label_angle;
    to.library_index = from.library_index;
    to.exit_label = from.exit_label;
    to.resolution = from.resolution;
    to.value = from.value;
    to.line_style = from.line_style;
    to.area_style = from.area_style;
}

// Builds an ordinary map point first, so that drawing rule and style come out as on the map, and
// then turns a copy into an address point. The record must hold a point, which callers establish
// with PointPlace. The street slot and file offset are what DRAddressPointKey later matches to
// find the point again.
CountedPtr<AddressPointResource> NewAddressPointResource(MapLibraryFile& library, const NamedListRecord& record,
                                                         const MPosition& place, uint32_t street_slot,
                                                         uint32_t file_offset, MapReadBudget& meter) {
    PointFeature& point = *IndexCPoint(record);
    const PointDrawRule rule = NamedListDisplayRule(static_cast<const PointFeature&>(*record.category->prototype));
    const CountedPtr<FeatureResource> made =
        NewPointResource(NamedListSearchRequest(), library, *record.category, point, rule, place, 0, meter);
    CountedPtr<AddressPointResource> resource = CountedNew<AddressPointResource>();
    CopyResource(*made, *resource);
    resource->type = kFeaturePointWithExit;
    resource->name = ComposeExitLabel(point);
    resource->library_index = library.library_index;
    resource->exit_label = point.label;
    resource->street_slot = street_slot;
    resource->file_offset = file_offset;
    return resource;
}

// Works in two ways: joined and without a list it returns one text with spaces between the parts;
// with a list it appends the texts there and returns an empty one. Null numbers give nothing in
// either case.
CellString MapTexts(uint16_t library, const CountedPtr<uint32_t>& numbers, uint32_t count, bool joined,
                    std::vector<CellString>* list, MapReadBudget& meter) {
    CellString text;
    if (list == nullptr && joined) {
        // Joined as a name is composed, and cut as one.
        MapNameBuilder builder(text, meter);
        for (uint32_t k = 0; numbers && k < count; ++k) {
            // The space goes in front of each text but the first, so none trails. The loop ends as
            // soon as the builder takes no more.
            if ((k > 0 && !builder.AppendCell({0, ' '})) ||
                !builder.Append(MapTextLookup(library, numbers[static_cast<int32_t>(k)], meter))) {
                break;
            }
        }
        return text;
    }
    // Stops once the meter has ended, so the list can hold fewer texts than the count.
    for (uint32_t k = 0; list != nullptr && numbers && k < count && !meter.Ended(); ++k) {
        list->push_back(MapTextLookup(library, numbers[static_cast<int32_t>(k)], meter));
    }
    return text;
}

}  // namespace

// Merges the points of the libraries that hold the name into one list by order value, dropping a
// value that several libraries share. Orders 10, 20, 30 and 20, 40 give 10, 20, 30, 40. The merge
// compares list heads alone, so it counts on the points of one library being in ascending order. A
// name that no library holds gives an empty list with the same status.
uint32_t DRListAddressPoints(DBService& service, const DRNameRecord& name, std::vector<DRFeatureEntry>& list) {
    list.clear();
    const RecursiveLockGuard guard(service.library_lock);
    struct Valued {
        DRFeatureEntry entry;
        uint32_t order = 0;
    };
    std::vector<std::vector<Valued>> per_library;
    ForEachAddressEntry(service, name, [&](uint16_t l, MapLibraryFile& library, uint32_t r, const AddressIndexEntry& entry) {
        std::vector<Valued> points;
        for (uint32_t j = 0; j < entry.points; ++j) {
            NamedListRecord record;
            (void)ReadIndexCFeature(library, entry.references, j, record);
            Valued v;
            FillFeatureEntry(v.entry, l, r, j, record);
            v.order = AddressOrderValue(record);
            points.push_back(v);
        }
        per_library.push_back(std::move(points));
    });
    std::vector<size_t> cursors(per_library.size(), 0);
    for (;;) {
        const Valued* best = nullptr;
        for (size_t i = 0; i < per_library.size(); ++i) {
            // The strict comparison lets the earlier library win a tie, so a shared value is
            // listed with the first library's entry.
            if (cursors[i] < per_library[i].size() && (best == nullptr || per_library[i][cursors[i]].order < best->order)) {
                best = &per_library[i][cursors[i]];
            }
        }
        if (best == nullptr) {
            break;
        }
        const uint32_t value = best->order;
        list.push_back(best->entry);
        // Each library whose head has this value moves on by one, which is what drops the copies.
        // A value repeated within one library is still listed again in the next round.
        for (size_t i = 0; i < per_library.size(); ++i) {
            if (cursors[i] < per_library[i].size() && per_library[i][cursors[i]].order == value) {
                ++cursors[i];
            }
        }
    }
    return kDRAddressFound;
}

uint32_t DRStreetNameAtPosition(DBService& service, const MPosition& position, DRNameRecord& name) {
    name = DRNameRecord();
    CountedPtr<DrawRequest> request = CountedNew<DrawRequest>();
    request->language = DRUnitLanguage();
    const RecursiveLockGuard guard(service.library_lock);
    uint8_t found = 0;
    uint16_t l = 0;
    U32List slots;
    // Fills in whether something was found, the library it lies in and the slots of the streets
    // there.
    BeginFeatureSearch(service, *request, position, kDRStreetSearchHalfWidth, found, l, slots);
    request->graphics = nullptr;
    request->library = nullptr;
    // The order of the tests matters: the index is checked before the element is used, and the
    // element before it is dereferenced.
    if (found == 0 || l >= service.libraries.size() || !service.libraries[l] ||
        !TakesPartInAddressIndex(service, *service.libraries[l])) {
        return kDRAddressNoName;
    }
    MapLibraryFile& library = *service.libraries[l];
    const uint32_t count = AddressIndexCount(library);
    // The slots are tried in the order of the search, and the first one with an index entry and a
    // readable name gives the answer.
    for (uint32_t k = 0; slots.values && k < slots.count; ++k) {
        const uint32_t slot = slots.values[static_cast<int32_t>(k)];
        for (uint32_t e = 0; e < count; ++e) {
            AddressIndexEntry entry;
            // Slots count from 1 and street keys from 0, so slot 5 reads key 4. Slot 0 has no key
            // and must not reach the subtraction.
            if (ReadAddressIndexEntry(library, e, entry) && entry.street_slot == slot && slot >= 1 &&
                ReadStreetIndexKey(library, slot - 1, name)) {
                return kDRAddressFound;
            }
        }
    }
    // Clears whatever a failed key read may have left, so that this status comes with an empty
    // name.
    name = DRNameRecord();
    return kDRAddressNoName;
}

// Finds the nearest point over all the libraries that hold the name and, when a heading is used,
// moves on to the neighbouring point if the nearest already lies behind the unit. The status rises
// from no name, through no point once an entry is found, to found.
uint32_t DRNearestAddressPoint(DBService& service, const MPosition& from, uint8_t use_heading, double heading,
                               const DRNameRecord& name, DRNearestAddress& answer) {
    answer = DRNearestAddress();
    uint32_t status = kDRAddressNoName;
    // Shared by the visits, so a later library replaces the answer only with a nearer point.
    // Squared distances stay below about 1e19, far under FLT_MAX, so the first readable point is
    // accepted.
    float best = FLT_MAX;
    const RecursiveLockGuard guard(service.library_lock);
    ForEachAddressEntry(service, name, [&](uint16_t l, MapLibraryFile& library, uint32_t r, const AddressIndexEntry& entry) {
        if (status == kDRAddressNoName) {
            status = kDRAddressNoPoint;
        }
        int64_t nearest = -1;
        MPosition nearest_place;
        for (uint32_t j = 0; j < entry.points; ++j) {
            NamedListRecord record;
            MPosition place;
            if (!ReadIndexCFeature(library, entry.references, j, record) || !PointPlace(record, place)) {
                continue;
            }
            const double dlat = Delta(place.MLat, from.MLat);
            const double dlon = Delta(place.MLon, from.MLon);
            // Squared distances order the points as real ones would, without a square root.
            const double d2 = dlat * dlat + dlon * dlon;
            if (d2 < static_cast<double>(best)) {
                best = static_cast<float>(d2);
                nearest = j;
                nearest_place = place;
            }
        }
        // This library has no readable point nearer than those already seen, so the earlier answer
        // and status stand.
        if (nearest < 0) {
            return;
        }
        int64_t chosen = nearest;
        uint8_t against = 0;
        if (use_heading != 0) {
            const double street = StreetBearing(library, entry, nearest);
            const double dlat = Delta(nearest_place.MLat, from.MLat);
            const double dlon = Delta(nearest_place.MLon, from.MLon);
            // A unit exactly on the point has no direction to it, so bearing 0 is used.
            const double to_point = dlat == 0.0 && dlon == 0.0 ? 0.0 : ToFullTurn(std::atan2(dlon, dlat));
            const double d1 = ToHalfTurns(street - heading);
            const double d2 = ToHalfTurns(street - to_point);
            // d1 compares the unit's heading with the direction of growing order, and d2 does so
            // for the way to the point. A quarter turn or more means the opposite direction.
            if (std::fabs(d1) >= kQuarterTurn) {
                // The unit moves against the order of the numbers.
                against = 1;
                // The point lies towards higher order while the unit moves towards lower, so it is
                // behind. With street bearing 0, heading pi and the point at bearing 0, point 8
                // gives way to point 7; the first point of the street has no lower one and stays.
                if (std::fabs(d2) < kQuarterTurn) {
                    chosen = std::max<int64_t>(nearest - 1, 0);
                }
            } else if (std::fabs(d2) >= kQuarterTurn) {
                // The mirror case: the unit moves with the order and the point lies back along it,
                // so the next higher one is taken, up to the last.
                chosen = std::min<int64_t>(nearest + 1, int64_t{entry.points} - 1);
            }
        }
        NamedListRecord record;
        (void)ReadIndexCFeature(library, entry.references, static_cast<uint32_t>(chosen), record);
        DRFeatureEntry filled;
        FillFeatureEntry(filled, l, r, static_cast<uint32_t>(chosen), record);
        // The answer describes the chosen point, while best keeps the distance of the nearest one
        // for comparison with later libraries.
        answer = {filled.Key, filled.Text1, filled.Text2, filled.Number, against};
        status = kDRAddressFound;
    });
    return status;
}

// Leaves the details empty when the key does not lead to a readable point. Otherwise it registers
// a new resource for the point and fills in its texts, position and services.
void DRAddressPointDetails(DBService& service, const DRFeatureKey& key, DRFeatureDetails& details) {
    details = DRFeatureDetails();
    const RecursiveLockGuard guard(service.library_lock);
    if (key.Library >= service.libraries.size() || !service.libraries[key.Library] ||
        service.libraries[key.Library]->header.version < 3) {
        return;
    }
    MapLibraryFile& library = *service.libraries[key.Library];
    AddressIndexEntry entry;
    NamedListRecord record;
    uint32_t file_offset = 0;
    MPosition place;
    // The entry has to be read first, since its point count bounds the feature index. PointPlace
    // comes last and makes the dereference of IndexCPoint below valid.
    if (!ReadAddressIndexEntry(library, key.Entry, entry) || key.Feature >= entry.points ||
        !ReadIndexCFeature(library, entry.references, key.Feature, record, &file_offset) ||
        !PointPlace(record, place)) {
        return;
    }
    const PointFeature& point = *IndexCPoint(record);
    // The request's meter pays for the texts its answer holds.
    MapReadBudget meter = library.RecordBudget();
    const CountedPtr<AddressPointResource> resource =
        NewAddressPointResource(library, record, place, entry.street_slot, file_offset, meter);
    (void)RMRegisterResource(resource, details.Handle);
    details.Text1 = point.label.text1;
    details.Text2 = point.label.text2;
    details.Text3 = CellStringFromInt(static_cast<int32_t>(point.label.value1), false);
    details.Position = resource->point.position;
    details.Kind = kAddressKindWord;
    for (uint32_t k = 0; point.label.exits && k < point.label.exit_count; ++k) {
        const ExitEntry& exit = point.label.exits[static_cast<int32_t>(k)];
        DRFeatureService service_record;
        // The first texts of an exit are joined into one name, whereas the second ones further
        // down stay separate in the service's list.
        service_record.Name = MapTexts(key.Library, exit.first, exit.first_count, true, nullptr, meter);
        service_record.Value = exit.kind;
        service_record.Text = MapTextLookup(key.Library, exit.value, meter);
        service_record.Symbol = static_cast<uint32_t>(
            MapLibrarySymbolIdOfCategory(library, record.category->index, static_cast<int32_t>(exit.symbol)));
        (void)MapTexts(key.Library, exit.second, exit.second_count, false, &service_record.List, meter);
        details.Services.push_back(std::move(service_record));
    }
}

// Goes back from a handle to the key and street name by finding the index reference that points at
// the resource's record. The key and name are filled together or both left empty.
void DRAddressPointKey(DBService& service, const ResourceHandle& handle, DRFeatureKey& key, DRNameRecord& name) {
    key = DRFeatureKey();
    name = DRNameRecord();
    CountedPtr<SharedResource> shared;
    if (RMLookupResource(handle, shared) != 0) {
        return;
    }
    // A handle can name another kind of resource; the cast gives null for one, and the type is
    // checked as well.
    const auto* resource = dynamic_cast<const AddressPointResource*>(shared.Get());
    if (resource == nullptr || resource->type != kFeaturePointWithExit) {
        return;
    }
    const RecursiveLockGuard guard(service.library_lock);
    // The index was stored when the resource was made, so it is checked against the present list
    // of libraries before use.
    const uint16_t l = resource->library_index;
    if (l >= service.libraries.size() || !service.libraries[l] || service.libraries[l]->header.version < 3) {
        return;
    }
    MapLibraryFile& library = *service.libraries[l];
    const uint32_t count = AddressIndexCount(library);
    // The references hold offsets relative to this base, while the resource keeps the full file
    // offset. With a base of 1000, a reference of 24 matches file offset 1024. The sum is made in
    // 64 bits so that it cannot wrap.
    const uint64_t record_base = uint64_t{kMapLibraryHeaderSize} + library.header.s1;
    for (uint32_t e = 0; e < count; ++e) {
        AddressIndexEntry entry;
        if (!ReadAddressIndexEntry(library, e, entry) || entry.street_slot != resource->street_slot) {
            continue;
        }
        MapReadBudget meter = library.RecordBudget();
        MapDataStream s = library.Read(meter);
        for (uint32_t j = 0; j < entry.points; ++j) {
            // References are 8 bytes apart and start with the record's offset, so reference 3 is
            // read 24 bytes after the first.
            s.Seek(uint64_t{entry.references} + 8ull * j);
            uint32_t offset = 0;
            StreamReadU32(s, offset);
            if (!s.Bad() && record_base + offset == resource->file_offset) {
                // The key is set only once the name has been read, which keeps the two consistent.
                if (entry.street_slot >= 1 && ReadStreetIndexKey(library, entry.street_slot - 1, name)) {
                    key = {l, e, j};
                } else {
                    name = DRNameRecord();
                }
                return;
            }
        }
        // Only the first entry of the street is looked at.
        return;
    }
}

void DRDescribeAddressPoint(DBService* service, uint16_t request_id, const DRFeatureKey& key,
                            const MessageAddress& reply) {
    DRFeatureDetails details;
    // Without a service the reply still goes out, with empty details, so the requester is not left
    // waiting.
    if (service != nullptr) {
        DRAddressPointDetails(*service, key, details);
    }
    PostNew<DRFeatureDetailsResultMessage>(reply, request_id, details);
}

void DRKeyOfAddressPoint(DBService* service, uint16_t request_id, const ResourceHandle& handle,
                         const MessageAddress& reply) {
    DRFeatureKey key;
    DRNameRecord name;
    // Here too a missing service is answered, with an empty key and name, the same reply as for an
    // unknown handle.
    if (service != nullptr) {
        DRAddressPointKey(*service, handle, key, name);
    }
    PostNew<DRFeatureKeyResultMessage>(reply, request_id, key, name);
}

}  // namespace qp
