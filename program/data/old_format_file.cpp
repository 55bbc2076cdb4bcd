/*
 * Loads a GPSData document from the bytes of a data file whose version number is negative, and
 * saves a document as such a file. Both directions share one layout: four texts with a length byte
 * each, a 16-bit version, then a directory whose entries give the type, 1-based position and
 * length of each section. A load empties the document, checks the header and walks the directory
 * in file order, adding records one by one, so limits set by an earlier section govern the later
 * ones. A save builds all the bytes in memory before the file on disk is touched. Private
 * exceptions carry failures out of the nested readers and writers; the open and save functions
 * turn them into false and a file error event.
 */
#include "program/data/old_format_file.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <limits>
#include <optional>
#include <set>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/conversions/numbers.h"
#include "program/data/file_access.h"
#include "program/data/files_and_drives.h"
#include "program/data/gps_data.h"

namespace ktv {
namespace {

// Section types as they stand in the directory. Waypoints and trails have two layouts each: 2 and
// 6 are only read, while a save writes 9 and 10.
constexpr int32_t kSectionProductInfo = 1;
constexpr int32_t kSectionOldWaypoints = 2;
constexpr int32_t kSectionRoutes = 4;
constexpr int32_t kSectionIcons = 5;
constexpr int32_t kSectionOldTrails = 6;
constexpr int32_t kSectionWaypoints = 9;
constexpr int32_t kSectionTrails = 10;
constexpr int32_t kDirectoryEnd = -1;
// Room for 11 entries of 12 bytes. A save needs 72 of them: five sections and the end mark, which
// the reader also takes as a full entry of 12 bytes.
constexpr int32_t kDirectoryBytes = 132;
constexpr int16_t kFlagTrue = -1;

// A read past the end of the bytes.
struct EndOfFile {};
// A value the reader cannot take: a negative length, a number out of range.
struct Failure {};

// Reads little-endian values from 1-based positions. Every read is charged to
// a budget of a few times the file's size, so that directory entries that name
// the same or overlapping sections again and again cannot make reading a small
// file take unbounded time; a spent budget reads as the end of the file.
class Reader {
public:
    // Keeps a reference, so the bytes must outlive the reader. A file of 1,000 bytes gets a budget
    // of 4 * 1,000 + 65,536 = 69,536 bytes.
    explicit Reader(const std::vector<uint8_t>& bytes) : bytes_(bytes), budget_(bytes.size() * 4 + 65536) {}

    // Accepts any position, even 0 or a negative one from a damaged directory; the next read that
    // takes bytes is what throws.
    void Seek(int64_t position) { next_ = position - 1; }
    [[nodiscard]] int64_t Position() const { return next_ + 1; }

    uint8_t U8() { return Take(1)[0]; }
    int16_t I16() {
        const uint8_t* b = Take(2);
        // The cast turns the upper half of the range negative: the bytes FF FF give 65535, which
        // becomes -1.
        return static_cast<int16_t>(b[0] | (b[1] << 8));
    }
    int32_t I32() {
        const uint8_t* b = Take(4);
        // The bytes are widened to unsigned first, because shifting a high byte by 24 in a signed
        // int could run into the sign bit.
        return static_cast<int32_t>(uint32_t{b[0]} | (uint32_t{b[1]} << 8) | (uint32_t{b[2]} << 16) |
                                    (uint32_t{b[3]} << 24));
    }
    double F64() {
        const uint8_t* b = Take(8);
        double value = 0;
        // Copies the bytes in the order they lie in the file, which gives the right value where
        // doubles are 8 bytes and little-endian.
        std::memcpy(&value, b, 8);
        return value;
    }
    std::string Text(int32_t length) {
        if (length < 0) {
            throw Failure{};
        }
        // An empty text takes nothing, so it succeeds wherever the reader stands and costs no
        // budget.
        if (length == 0) {
            return {};
        }
        const uint8_t* b = Take(static_cast<size_t>(length));
        return std::string(reinterpret_cast<const char*>(b), static_cast<size_t>(length));
    }

private:
    // The one place where bytes are handed out, so the bounds and the budget hold for every kind
    // of value. The test for a negative position comes first because the cast to unsigned would
    // turn it into a huge number. A failed call moves neither the position nor the budget.
    const uint8_t* Take(size_t count) {
        if (next_ < 0 || static_cast<uint64_t>(next_) + count > bytes_.size() || count > budget_) {
            throw EndOfFile{};
        }
        budget_ -= count;
        const uint8_t* start = bytes_.data() + next_;
        next_ += static_cast<int64_t>(count);
        return start;
    }

    const std::vector<uint8_t>& bytes_;
    size_t budget_;
    int64_t next_ = 0;
};

// Narrows a 32-bit value from the file. One such as 40000 ends the section as damaged instead of
// wrapping to -25536.
int16_t To16(int32_t value) {
    if (value < std::numeric_limits<int16_t>::min() || value > std::numeric_limits<int16_t>::max()) {
        throw Failure{};
    }
    return static_cast<int16_t>(value);
}

std::string Number(int32_t value) {
    return std::to_string(value);
}

// Reads one section at a time into the document. The caller must first seek the shared reader to
// the section's start; where the reader stands afterwards does not matter, as the directory walk
// seeks again.
class SectionReader {
public:
    SectionReader(GPSData& document, Reader& reader, bool connected)
        : doc_(document), in_(reader), connected_(connected) {}

    void ProductInfo() {
        // While connected, the document keeps the limits it already has, and the counts in the
        // later sections are checked against those instead of the file's.
        if (connected_) {
            return;
        }
        const int16_t count = Count();
        for (int32_t i = 0; i < count; ++i) {
            const int32_t key = in_.I32();
            const int32_t value = in_.I32();
            switch (key) {
                case 1:
                    doc_.SetProductID(value);
                    break;
                case 2:
                    // Each of these calls fills just one position. The order is waypoints, routes,
                    // trails, icons, waypoints per route, route waypoints in total, points per
                    // trail.
                    doc_.StoreCapacities(To16(value), {}, {}, {}, {}, {}, {});
                    break;
                case 3:
                    doc_.StoreCapacities({}, {}, {}, To16(value), {}, {}, {});
                    break;
                case 4:
                    doc_.SetMaxNumGPSIconSymbols(To16(value));
                    break;
                case 5:
                    doc_.StoreCapacities({}, To16(value), {}, {}, {}, {}, {});
                    break;
                case 6:
                    doc_.StoreCapacities({}, {}, {}, {}, {}, To16(value), {});
                    break;
                case 7:
                    doc_.StoreCapacities({}, {}, {}, {}, To16(value), {}, {});
                    break;
                case 8:
                    doc_.StoreCapacities({}, {}, To16(value), {}, {}, {}, {});
                    break;
                case 9:
                    doc_.StoreCapacities({}, {}, {}, {}, {}, {}, To16(value));
                    break;
                default:
                    // Symbol entries carry the symbol's index above 1000: key 1003 with value -1
                    // makes symbol 3 valid, with value 0 invalid. Other unknown keys are passed
                    // over.
                    if (key > 1000) {
                        doc_.SetValidSymbol(To16(key - 1000), value != 0);
                    }
                    break;
            }
        }
    }

    // A count of records or points: a negative one is a damaged section, as a
    // negative text length is; one above the limit is cut to it.
    int16_t Count() {
        const int16_t count = in_.I16();
        if (count < 0) {
            throw Failure{};
        }
        return count;
    }

    // With a limit of 999, a count of 1200 raises the message once and gives 999. The surplus
    // records stay unread, so this suits only a list that ends its section; the next section is
    // found through the directory.
    int16_t CappedCount(int16_t limit, const std::string& message) {
        const int16_t count = Count();
        if (count > limit) {
            doc_.RaiseFileError(message);
            return limit;
        }
        return count;
    }

    // Fixed slots of 36 bytes whose place is the waypoint's number: slot 1 is waypoint 0.
    // Positions are in degrees.
    void OldWaypoints() {
        const int16_t limit = doc_.MaxNumGPSWaypoints();
        const int16_t n = CappedCount(limit, "Waypoints after waypoint #" + Number(limit) + " ignored.");
        for (int32_t k = 1; k <= n; ++k) {
            const std::string name = in_.Text(12);
            const int32_t date = in_.I32();
            int16_t symbol = in_.I16();
            const int16_t used = in_.I16();
            const double latitude = in_.F64();
            const double longitude = in_.F64();
            // With 28 symbols the valid ones end at 27. An illegal one costs the waypoint only its
            // symbol, not its place in the document.
            if (symbol >= doc_.MaxNumGPSIconSymbols()) {
                doc_.RaiseFileError("Illegal icon symbol for waypoint #" + Number(k) + ".");
                symbol = 0;
            }
            // Tested only after the whole slot has been read, so that an unused slot still moves
            // the reader on and keeps its number free.
            if (used != 0) {
                doc_.AddFileWaypoint(static_cast<int16_t>(k - 1), latitude, longitude, name, symbol, date, "", 0);
            }
        }
    }

    // Records of varying length that carry their own number, so gaps in the numbering survive a
    // save and a load. Positions are whole Mercator units and need no conversion from degrees.
    void Waypoints() {
        const int16_t limit = doc_.MaxNumGPSWaypoints();
        const int16_t n = CappedCount(limit, "Waypoints after waypoint #" + Number(limit) + " ignored.");
        for (int32_t k = 1; k <= n; ++k) {
            const std::string name = in_.Text(in_.I16());
            const int16_t number = in_.I16();
            const int32_t date = in_.I32();
            int16_t symbol = in_.I16();
            const int32_t x = in_.I32();
            const int32_t y = in_.I32();
            const int16_t comment_length = in_.I16();
            // Files carry the comment before the type, as the writer puts them.
            const std::string comment = in_.Text(comment_length);
            const int16_t type = in_.I16();
            // Two symbols more than in the older layout pass here: with a limit of 28, symbols 28
            // and 29 are kept and 30 becomes 0. The message adds 1 because record numbers start at
            // 0.
            if (symbol >= doc_.MaxNumGPSIconSymbols() + 2) {
                doc_.RaiseFileError("Illegal icon symbol for waypoint #" + Number(number + 1) + ".");
                symbol = 0;
            }
            doc_.AddNewFileWaypoint(number, x, y, name, symbol, date, comment, type);
        }
    }

    // The file holds no icon numbers, so each icon is numbered by its place in the section. Icons
    // 0, 4 and 7 come back from a save as 0, 1 and 2.
    void Icons() {
        const int16_t limit = doc_.MaxNumGPSIcons();
        const int16_t n = CappedCount(limit, "Icons after icon #" + Number(limit) + " ignored.");
        for (int32_t k = 1; k <= n; ++k) {
            int32_t symbol = in_.I16();
            const double latitude = in_.F64();
            const double longitude = in_.F64();
            if (symbol >= doc_.MaxNumGPSIconSymbols()) {
                // An icon falls back to the document's current symbol, where a waypoint falls back
                // to symbol 0.
                symbol = doc_.CurrentSymbol;
                doc_.RaiseFileError("Icon symbol invalid. Changed to default symbol.");
            }
            doc_.AddFileIcon(static_cast<int16_t>(k - 1), symbol, latitude, longitude);
        }
    }

    // A trail here is a starting point followed by 16-bit steps, with neither a name nor breaks.
    // It gets an automatic name and the number of its place.
    void OldTrails() {
        const int16_t limit = doc_.MaxNumGPSTrails();
        const int16_t n = CappedCount(limit, "Plot trails after trail #" + Number(limit) + " ignored.");
        for (int32_t k = 1; k <= n; ++k) {
            const int32_t x = in_.I32();
            const int32_t y = in_.I32();
            const int16_t d = Count();
            const int16_t max_points = doc_.MaxNumGPSTrailDeltas();
            std::vector<int32_t> dx;
            std::vector<int32_t> dy;
            for (int32_t j = 1; j <= d; ++j) {
                const int16_t step_x = in_.I16();
                const int16_t step_y = in_.I16();
                // The starting point counts as a point too: with a limit of 3000, 2999 steps are
                // kept. The rest are still read, as the next trail begins right after them.
                if (j < max_points) {
                    dx.push_back(step_x);
                    dy.push_back(step_y);
                }
            }
            if (d >= max_points) {
                doc_.RaiseFileError("Trail #" + Number(k) + " deltas after\r\ndelta " + Number(max_points) +
                                    " ignored.");
            }
            doc_.AddTrail(static_cast<int16_t>(k - 1), GPSData::AutoName("Trl", static_cast<int16_t>(k - 1)), x, y, dx,
                          dy, nullptr);
        }
    }

    // Trails with their own number and name, whose points are whole 32-bit positions, not steps.
    // The start is therefore passed as 0, 0, and the flags tell for each point whether the trail
    // continues.
    void Trails() {
        const int16_t limit = doc_.MaxNumGPSTrails();
        const int16_t n = CappedCount(limit, "Plot trails after trail #" + Number(limit) + " ignored.");
        for (int32_t k = 1; k <= n; ++k) {
            const int16_t number = in_.I16();
            const std::string name = in_.Text(in_.I16());
            const int16_t p = Count();
            std::vector<int32_t> xs;
            std::vector<int32_t> ys;
            std::vector<int16_t> flags;
            // The lists grow only as points of 10 bytes are really read, so a false count in a
            // short file ends at the end of the bytes before it can claim much memory.
            for (int32_t i = 0; i < p; ++i) {
                xs.push_back(in_.I32());
                ys.push_back(in_.I32());
                flags.push_back(in_.I16());
            }
            doc_.AddTrail(number, name, 0, 0, xs, ys, &flags);
        }
    }

    // Reads route slots whose place is the route's number. Three limits apply: the number of
    // routes, the waypoints in one route, and the waypoints of all routes together, which the
    // running total follows.
    void Routes() {
        int32_t total = 0;
        // Only a document without a product and without a connection may raise its total;
        // otherwise the limit stands and reading stops there.
        const bool may_grow = !connected_ && doc_.ProductID() == -1;
        // The capacity grows in steps while it can stay within 16 bits.
        const auto grow = [&]() {
            // From 2000 the capacity climbs by 100 up to 32700. There the test against 32667 stops
            // it, since 32800 would not fit 16 bits.
            if (!may_grow || doc_.MaxNumGPSRouteWaypoints() > std::numeric_limits<int16_t>::max() - 100) {
                return false;
            }
            doc_.StoreCapacities({}, {}, {}, {}, {}, static_cast<int16_t>(doc_.MaxNumGPSRouteWaypoints() + 100), {});
            return true;
        };
        const auto section_full = [&]() {
            doc_.RaiseFileError(
                "Maximum number of total route waypoints\r\nreached.  Remaining route waypoints ignored.");
        };
        const int16_t count = Count();
        for (int32_t k = 1; k <= count; ++k) {
            const std::string name = in_.Text(12);
            const int16_t m = in_.I16();
            // Empty slots pass even when the total is used up, so they neither raise the capacity
            // nor end the section.
            if (total >= doc_.MaxNumGPSRouteWaypoints() && m > 0 && !grow()) {
                section_full();
                return;
            }
            // A negative length counts as an empty route: the list stays empty, the loop below
            // does not run and no route is added.
            std::vector<int16_t> list(static_cast<size_t>(std::max<int16_t>(m, 0)), 0);
            bool refused = false;
            for (int32_t j = 1; j <= m; ++j) {
                const int16_t flag = in_.I16();
                const int16_t number = in_.I16();
                // After a refusal, or past the limit of one route, the pairs are still read but
                // not stored or counted, so the next route starts at the right byte.
                if (!refused && j <= doc_.MaxNumGPSWptsPerRoute()) {
                    // With a limit of 999, an ordinary leg numbered 999 or more refuses the whole
                    // route. A leg flagged -1 is exempt from this test and goes on to the next
                    // one.
                    if (number >= doc_.MaxNumGPSWaypoints() && flag != kFlagTrue) {
                        doc_.RaiseFileError("Illegal waypoint found\r\nin route #" + Number(k) + ". Route deleted.");
                        refused = true;
                    } else if (flag != 0 && (number & kAviationBits) == 0 && doc_.FindWaypoint(number) == -1) {
                        // Values with the aviation bits name a unit's own
                        // database and are taken as they stand.
                        doc_.RaiseFileError("Illegal Aviation waypoint found\r\nin route #" + Number(k) +
                                            ". Route deleted.");
                        refused = true;
                    } else {
                        list[static_cast<size_t>(j - 1)] = number;
                        ++total;
                    }
                }
                // Asked only while more waypoints follow, so a route that fills the total exactly
                // is still added. If there is no more room, the route in hand is dropped along
                // with all later ones.
                if (total >= doc_.MaxNumGPSRouteWaypoints() && j < m && !grow()) {
                    section_full();
                    return;
                }
            }
            if (refused) {
                // The refused route may already have added to the total. With 40 waypoints in the
                // routes kept and 5 counted before the refusal, the recount brings 45 back to 40.
                total = doc_.CountRouteWpts();
                continue;
            }
            // Only a route with waypoints triggers the message, so a file with 99 slots loads
            // quietly under a limit of 20 when slots 21 to 99 are empty.
            if (m > 0 && k > doc_.MaxNumGPSRoutes()) {
                doc_.RaiseFileError("Routes after route #" + Number(doc_.MaxNumGPSRoutes()) + " ignored.");
                return;
            }
            // A route of 120 waypoints under a limit of 99 keeps its first 99. The limit can come
            // unchecked from the file, so a negative one is raised to 0 before it is used to cut
            // the list.
            const int16_t per_route = doc_.MaxNumGPSWptsPerRoute();
            if (m > per_route) {
                doc_.RaiseFileError("Waypoints in route #" + Number(k) + " after\r\nwaypoint #" + Number(per_route) +
                                    " ignored.");
                doc_.AddRoute(static_cast<int16_t>(k - 1), name, per_route,
                              std::vector<int16_t>(list.begin(), list.begin() + std::max<int16_t>(per_route, 0)));
            } else if (m >= 1) {
                doc_.AddRoute(static_cast<int16_t>(k - 1), name, m, list);
            }
        }
    }

private:
    GPSData& doc_;
    Reader& in_;
    bool connected_;
};

// Walks the directory; the error number of the first section that failed, or
// 1 when the bytes ended first.
int16_t ReadOldFormatSections(GPSData& document, Reader& in, bool connected) {
    SectionReader sections(document, in, connected);
    int64_t position = in.Position();
    try {
        for (;;) {
            // A section leaves the reader somewhere else in the file, so the walk keeps its own
            // position and returns to it for each entry.
            in.Seek(position);
            const int32_t type = in.I32();
            // The 1-based position of the section. The length after it is read only to stay in
            // step; a section ends where its own counts say.
            const int32_t data = in.I32();
            (void)in.I32();
            position += 12;
            if (type == kDirectoryEnd) {
                return 0;
            }
            in.Seek(data);
            // Set before each section is read, so that the handlers below know which one failed.
            // An unknown type does nothing and is no error.
            int16_t failing = 0;
            try {
                switch (type) {
                    case kSectionProductInfo:
                        failing = kOldFormatProductInfo;
                        sections.ProductInfo();
                        break;
                    case kSectionOldWaypoints:
                        failing = kOldFormatWaypoints;
                        sections.OldWaypoints();
                        break;
                    case kSectionWaypoints:
                        failing = kOldFormatWaypoints;
                        sections.Waypoints();
                        break;
                    case kSectionRoutes:
                        failing = kOldFormatRoutes;
                        sections.Routes();
                        break;
                    case kSectionIcons:
                        failing = kOldFormatIcons;
                        sections.Icons();
                        break;
                    case kSectionOldTrails:
                        failing = kOldFormatTrails;
                        sections.OldTrails();
                        break;
                    case kSectionTrails:
                        failing = kOldFormatTrails;
                        sections.Trails();
                        break;
                    default:
                        break;
                }
            } catch (const Failure&) {
                // Ends the whole walk, not just this section. Records added so far stay in the
                // document.
                return failing;
            } catch (const platform::OverflowError&) {
                return failing;
            }
        }
    } catch (const EndOfFile&) {
        // Reached both when a section runs past the bytes or spends the budget and when the
        // directory has no end mark.
        return kOldFormatEndOfFile;
    }
}

void RaiseListsModified(GPSData& document) {
    document.RaiseIconListModified();
    document.RaiseRouteListModified();
    document.RaiseTrailListModified();
    document.RaiseWaypointListModified();
}

// For a file whose header cannot be read. Symbols, capacities and product go back to the values a
// new document starts with, except the two capacities left empty here. The records are already
// gone by now, so the document counts as changed and its lists are reported.
void FailedRead(GPSData& document, const std::string& file, int16_t error) {
    document.SetMaxNumGPSIconSymbols(28);
    document.StoreCapacities(999, 99, 2, 999, 99, {}, {});
    document.SetProductID(-1);
    document.RaiseFileError("Error opening " + file + "\r\n" + OldFormatErrorText(error));
    document.SetDirty(true);
    document.DeleteUnusedTemporaryWaypoints();
    RaiseListsModified(document);
}

// ---------------------------------------------------------------- writing

struct ValueTooLarge {};

// Collects the file in memory in the byte order that Reader expects. A number that does not fit
// its field throws, which abandons the whole save rather than storing a wrapped value.
class Writer {
public:
    void U8(uint8_t v) { bytes.push_back(v); }
    // Takes 32 bits so that lengths and counts are checked here: a comment of 40,000 characters
    // throws instead of being written with a negative length.
    void I16(int32_t v) {
        if (v < std::numeric_limits<int16_t>::min() || v > std::numeric_limits<int16_t>::max()) {
            throw ValueTooLarge{};
        }
        const auto u = static_cast<uint16_t>(v);
        bytes.push_back(static_cast<uint8_t>(u));
        bytes.push_back(static_cast<uint8_t>(u >> 8));
    }
    void I32(int32_t v) {
        const auto u = static_cast<uint32_t>(v);
        for (int shift = 0; shift < 32; shift += 8) {
            bytes.push_back(static_cast<uint8_t>(u >> shift));
        }
    }
    void F64(double v) {
        uint8_t b[8];
        std::memcpy(b, &v, 8);
        bytes.insert(bytes.end(), b, b + 8);
    }
    void Text(const std::string& text) { bytes.insert(bytes.end(), text.begin(), text.end()); }
    // Overwrites bytes already written, for values known only later; the offset must lie inside
    // them. The scratch writer brings the same range check and byte order as a plain write.
    void PutI16At(size_t offset, int32_t v) {
        Writer w;
        w.I16(v);
        bytes[offset] = w.bytes[0];
        bytes[offset + 1] = w.bytes[1];
    }
    void PutI32At(size_t offset, int32_t v) {
        Writer w;
        w.I32(v);
        std::copy(w.bytes.begin(), w.bytes.end(), bytes.begin() + static_cast<std::ptrdiff_t>(offset));
    }

    std::vector<uint8_t> bytes;
};

void WriteProductInfo(const GPSData& doc, Writer& out) {
    const size_t start = out.bytes.size();
    // Holds the place of the count, which is filled in at the end because the number of entries
    // varies. Without a product and with 28 symbols it is 9 + 28 = 37 entries, or 298 bytes in
    // all.
    out.I16(0);
    int32_t count = 0;
    const auto entry = [&](int32_t key, int32_t value) {
        out.I32(key);
        out.I32(value);
        ++count;
    };
    const bool no_product = doc.ProductID() == -1;
    entry(1, doc.ProductID());
    entry(2, doc.MaxNumGPSWaypoints());
    entry(3, doc.MaxNumGPSIcons());
    entry(4, doc.MaxNumGPSIconSymbols());
    entry(5, doc.MaxNumGPSRoutes());
    // The total of route waypoints and the points per trail go into the file only when no product
    // is set.
    if (no_product) {
        entry(6, doc.MaxNumGPSRouteWaypoints());
    }
    entry(7, doc.MaxNumGPSWptsPerRoute());
    entry(8, doc.MaxNumGPSTrails());
    if (no_product) {
        entry(9, doc.MaxNumGPSTrailDeltas());
    }
    for (int32_t s = 0; s < doc.MaxNumGPSIconSymbols(); ++s) {
        entry(1000 + s, doc.ValidSymbol(static_cast<int16_t>(s)) ? -1 : 0);
    }
    out.PutI16At(start, count);
}

// Writes a slot for every route number up to the limit, taken or not, because the reader numbers
// routes by place. A free number costs 14 bytes: 12 spaces and a length of 0.
void WriteRoutes(const GPSData& doc, Writer& out) {
    const int16_t count = doc.MaxNumGPSRoutes();
    out.I16(count);
    for (int32_t r = 0; r < count; ++r) {
        const RouteObject* route = doc.Route(static_cast<int16_t>(r));
        if (route == nullptr) {
            out.Text(std::string(12, ' '));
            out.I16(0);
            continue;
        }
        // The name field has no length in the file, so it must be exactly 12 bytes: longer names
        // are cut and shorter ones filled with spaces.
        std::string name = route->RteName().substr(0, 12);
        name.resize(12, ' ');
        out.Text(name);
        out.I16(route->NumWaypoints());
        for (int16_t i = 0; i < route->NumWaypoints(); ++i) {
            out.I16(route->LegIsAviation(i) ? kFlagTrue : 0);
            out.I16(route->Waypoints()[static_cast<size_t>(i)]);
        }
    }
}

void WriteIcons(const GPSData& doc, Writer& out) {
    out.I16(doc.CountIcons());
    for (const auto& entry : doc.Icons().Entries()) {
        out.I16(entry.second->IcnSymbol());
        out.F64(entry.second->Latitude());
        out.F64(entry.second->Longitude());
    }
}

// The order of the fields must match SectionReader::Waypoints, since nothing in the file marks
// them. A record takes 22 bytes plus its texts: 38 with a name of 6 and a comment of 10
// characters.
void WriteWaypoints(const GPSData& doc, Writer& out) {
    out.I16(doc.CountWaypoints());
    for (const auto& entry : doc.Waypoints().Entries()) {
        const WaypointObject& w = *entry.second;
        out.I16(static_cast<int32_t>(w.WptName().size()));
        out.Text(w.WptName());
        out.I16(w.WptIndex());
        out.I32(w.FileDate());
        out.I16(w.WptSymbol());
        out.I32(w.X());
        out.I32(w.Y());
        out.I16(static_cast<int32_t>(w.Comment.size()));
        out.Text(w.Comment);
        out.I16(w.WaypointType());
    }
}

void WriteTrails(const GPSData& doc, Writer& out) {
    out.I16(doc.CountTrails());
    for (const auto& entry : doc.Trails().Entries()) {
        const TrailObject& t = *entry.second;
        out.I16(t.TrlIndex());
        out.I16(static_cast<int32_t>(t.TrlName().size()));
        out.Text(t.TrlName());
        // A trail of more than 32767 points does not fit the count and makes the whole save fail.
        out.I16(t.NumPoints());
        for (int32_t i = 0; i < t.NumPoints(); ++i) {
            out.I32(t.PointX(i));
            out.I32(t.PointY(i));
            out.I16(t.Continuous(i) ? kFlagTrue : 0);
        }
    }
}

}  // namespace

std::string OldFormatErrorText(int16_t error) {
    switch (error) {
        case kOldFormatEndOfFile:
            return "Unexpected end of file encountered";
        case kOldFormatWaypoints:
            return "Error loading Waypoints";
        case kOldFormatRoutes:
            return "Error loading Routes";
        case kOldFormatIcons:
            return "Error loading Icons";
        case kOldFormatTrails:
            return "Error loading Plot Trails";
        case kOldFormatProductInfo:
            return "Error loading Product Information";
        // Covers 0 as well, which callers pass when they have no closer cause; their message then
        // ends after its line break.
        default:
            return "";
    }
}

// Empties the document before looking at a single byte, so a caller who wants to keep the old
// records on failure must pass another document. True means that every section was read; after
// false, the document may hold the part that was.
bool ReadOldFormatBytes(GPSData& document, const std::string& file, const std::vector<uint8_t>& bytes,
                        bool CurrentlyConnected) {
    document.DeleteWaypoints();
    document.DeleteRoutes();
    document.DeleteIcons();
    document.DeleteTrails();
    try {
        Reader in(bytes);
        // A map library or cartridge starts with the bytes 0x55 0xAA. A data
        // file whose first text is 85 characters long starts alike and is
        // refused too: the first two bytes are all that is looked at.
        if (bytes.size() >= 2 && bytes[0] == 85 && bytes[1] != 0) {
            document.RaiseFileError("Error opening " + file + "\r\nThe file appears to be a cartridge file.");
            return false;
        }
        (void)in.Text(in.U8());
        (void)in.Text(in.U8());
        (void)in.Text(in.U8());
        // The one header text that is used. In files written here the three skipped before it are
        // the file's own path and two empty texts.
        const std::string product = in.Text(in.U8());
        const int16_t version = in.I16();
        // Files of this layout carry a negative version, and a save writes -1.
        if (version >= 0) {
            document.RaiseFileError(
                "File version not supported.\r\nLoad the file with KTV and save it in order to\r\nconvert it to the "
                "new format.\r\nYou can download KTV from the Tarvane website for free.");
            return false;
        }
        if (!CurrentlyConnected) {
            document.ProductName = product;
        }
        const int16_t error = ReadOldFormatSections(document, in, CurrentlyConnected);
        if (error != 0) {
            document.RaiseFileError("Error opening " + file + "\r\n" + OldFormatErrorText(error));
            RaiseListsModified(document);
            // The document now holds only part of the file, so it must not pass for an unchanged
            // copy of it.
            document.SetDirty(true);
            return false;
        }
        // Cleared only after the sections, as adding records may have set it.
        document.SetDirty(false);
        RaiseListsModified(document);
        return true;
    } catch (const EndOfFile&) {
        // The directory walk catches its own end of file, so only a file that ends within the
        // header gets here.
        FailedRead(document, file, 0);
    } catch (const Failure&) {
        FailedRead(document, file, 0);
    }
    return false;
}

// Fills the caller's bytes only on success and raises no event on failure; SaveOldFormatFile does
// that. Unused temporary waypoints are removed from the document itself before writing, even if
// the save then fails.
bool WriteOldFormatBytes(GPSData& document, const std::string& file, std::vector<uint8_t>& bytes) {
    document.DeleteUnusedTemporaryWaypoints();
    try {
        Writer out;
        // The reader never looks past the first byte of the file's own path,
        // so a long path is cut rather than refused.
        const std::string path = file.substr(0, 255);
        // The length must fit one byte. Unlike the path, the product name is read back, so a
        // longer one refuses the save instead of being cut.
        if (document.ProductName.size() > 255) {
            return false;
        }
        out.U8(static_cast<uint8_t>(path.size()));
        out.Text(path);
        out.U8(0);
        out.U8(0);
        out.U8(static_cast<uint8_t>(document.ProductName.size()));
        out.Text(document.ProductName);
        out.I16(-1);
        // Remembers where the directory starts and reserves its full size, so sections can follow
        // before their positions are known. With a path of 10 and a product name of 8 characters
        // the directory starts at offset 24 and the first section at 156, stored as 157.
        size_t directory = out.bytes.size();
        out.bytes.resize(directory + kDirectoryBytes, 0);
        // Product information must stay first: the reader takes sections in this order and checks
        // the later counts against the limits it sets.
        const std::pair<int32_t, void (*)(const GPSData&, Writer&)> sections[] = {
            {kSectionProductInfo, WriteProductInfo}, {kSectionRoutes, WriteRoutes}, {kSectionIcons, WriteIcons},
            {kSectionWaypoints, WriteWaypoints},     {kSectionTrails, WriteTrails},
        };
        for (const auto& [type, write] : sections) {
            const size_t start = out.bytes.size();
            write(document, out);
            const size_t length = out.bytes.size() - start;
            if (start + 1 > static_cast<size_t>(std::numeric_limits<int32_t>::max()) ||
                length > static_cast<size_t>(std::numeric_limits<int32_t>::max())) {
                return false;
            }
            if (length > 0) {
                out.PutI32At(directory, type);
                out.PutI32At(directory + 4, static_cast<int32_t>(start + 1));
                out.PutI32At(directory + 8, static_cast<int32_t>(length));
                directory += 12;
            }
        }
        // Falls inside the reserved room, whose remaining zeros supply the rest of the 12 bytes
        // the reader takes with the end mark.
        out.PutI32At(directory, kDirectoryEnd);
        bytes = std::move(out.bytes);
        return true;
    } catch (const ValueTooLarge&) {
        return false;
    }
}

bool OpenOldFormatFile(GPSData& document, const std::string& file, bool CurrentlyConnected) {
    // Looked at before anything waits on it: a name that leads to no file of
    // data is refused.
    std::string text;
    EntryKind kind = EntryKind::Regular;
    if (!ReadUserFile(file, kMaxOldFormatFileSize, text, kind)) {
        // A name that leads to something other than a regular file gets its own message; a missing
        // or unreadable file gets the general one. Either way the document keeps its records, as
        // they are deleted only in the call below.
        document.RaiseFileError(kind != EntryKind::Regular && kind != EntryKind::Missing
                                    ? NotAFileText(file, kind, "opened")
                                    : "Error opening " + file + "\r\n" + OldFormatErrorText(0));
        return false;
    }
    return ReadOldFormatBytes(document, file, std::vector<uint8_t>(text.begin(), text.end()), CurrentlyConnected);
}

// Builds the bytes first and writes them second, so a document that does not fit the format leaves
// the existing file untouched. The changed flag is cleared only once the write has succeeded.
bool SaveOldFormatFile(GPSData& document, const std::string& file) {
    std::vector<uint8_t> bytes;
    if (!WriteOldFormatBytes(document, file, bytes)) {
        document.RaiseFileError("Error saving " + file + "!");
        return false;
    }
    // The old file is replaced only by a complete new one, written through to
    // the file its name leads to.
    const FileWrite write =
        WriteFileThrough(file, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
    if (!write.Ok()) {
        document.RaiseFileError("Error saving " + file + "!\r\nThe file " + file +
                                " could not be saved: " + FileWriteCause(write));
        return false;
    }
    document.SetDirty(false);
    return true;
}

}  // namespace ktv
