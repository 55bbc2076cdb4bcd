// The older user-data file format: the writer's bytes, the reader's checks of
// every section, and random documents written and read back.
#include "program/data/old_format_file.h"

#include <gtest/gtest.h>

#include <dirent.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <random>

#include "program/data/gps_data.h"
#include "program/data/tests/recording_observer.h"
#include "testsupport/demo_maps.h"
#include "testsupport/temp_dir.h"

namespace ktv {
namespace {

using testing::RecordingObserver;
using Events = std::vector<std::string>;

// Little-endian bytes as the format stores them.
struct Bytes {
    std::vector<uint8_t> b;
    Bytes& U8(int v) {
        b.push_back(static_cast<uint8_t>(v));
        return *this;
    }
    Bytes& I16(int v) {
        U8(v & 0xFF);
        return U8((v >> 8) & 0xFF);
    }
    Bytes& I32(int64_t v) {
        for (int s = 0; s < 32; s += 8) {
            U8(static_cast<int>((v >> s) & 0xFF));
        }
        return *this;
    }
    Bytes& F64(double v) {
        uint8_t raw[8];
        // Copies the host's own representation, which is in the format's byte order on a
        // little-endian host.
        std::memcpy(raw, &v, 8);
        b.insert(b.end(), raw, raw + 8);
        return *this;
    }
    Bytes& Text(const std::string& t) {
        // Raw characters without a length: callers put the count before the text, as one byte in
        // the header and as two in the records, or pad a fixed field.
        b.insert(b.end(), t.begin(), t.end());
        return *this;
    }
};

// A file of the given sections with the writer's header and directory.
std::vector<uint8_t> FileOf(const std::vector<std::pair<int32_t, Bytes>>& sections, int version = -1,
                            bool end_entry = true) {
    // Lays out the header, a directory block of fixed size and then the sections. The entries are
    // collected on the side and copied in last, since an entry holds the place and length of its
    // section.
    Bytes header;
    // Four texts, each after a length byte (here "f", two empty ones and the product name "PN"),
    // then the version: nine bytes, so the directory starts at index 9.
    header.U8(1).Text("f").U8(0).U8(0).U8(2).Text("PN").I16(version);
    const size_t directory = header.b.size();
    std::vector<uint8_t> file = header.b;
    // 132 bytes are eleven entries of twelve. The end entry takes one, so up to ten sections fit
    // before the entries would run into section data. Unused slots stay zero.
    file.resize(directory + 132, 0);
    Bytes entries;
    for (const auto& [type, section] : sections) {
        // The entry is made before the bytes go in, while the file's size is still the section's
        // start. Offsets count from 1: the first section lies at index 9 + 132 = 141 and is
        // entered as 142.
        entries.I32(type).I32(static_cast<int64_t>(file.size() + 1)).I32(static_cast<int64_t>(section.b.size()));
        file.insert(file.end(), section.b.begin(), section.b.end());
    }
    if (end_entry) {
        entries.I32(-1).I32(0).I32(0);
    } else {
        file.resize(directory + entries.b.size());  // the bytes end with the last entry
        std::copy(entries.b.begin(), entries.b.end(), file.begin() + static_cast<std::ptrdiff_t>(directory));
        return file;
    }
    std::copy(entries.b.begin(), entries.b.end(), file.begin() + static_cast<std::ptrdiff_t>(directory));
    return file;
}

struct OldFormat : ::testing::Test {
    OldFormat() { doc.Subscribe(&events); }
    void Read(const std::vector<uint8_t>& bytes, bool connected = false) {
        // Drops what earlier calls and document changes recorded, so a test's expectations concern
        // this read alone. The document itself is not reset here.
        events.events.clear();
        ReadOldFormatBytes(doc, file, bytes, connected);
    }
    std::string file = "f.trv";
    GPSData doc;
    RecordingObserver events;
};

TEST_F(OldFormat, AnEmptyDocumentAsBytes) {
    std::vector<uint8_t> bytes;
    ASSERT_TRUE(WriteOldFormatBytes(doc, "x", bytes));
    // 7 header bytes + 132 of directory + 298 + 1388 + 2 + 2 + 2 = 1831.
    ASSERT_EQ(bytes.size(), 1831u);
    Bytes expected;
    expected.U8(1).Text("x").U8(0).U8(0).U8(0).I16(-1);
    // A section starts where the one before it ends: 140 + 298 = 438, 438 + 1388 = 1826. The first
    // offset is 7 + 132, plus one because offsets count from 1.
    expected.I32(1).I32(140).I32(298);
    expected.I32(4).I32(438).I32(1388);
    expected.I32(5).I32(1826).I32(2);
    expected.I32(9).I32(1828).I32(2);
    expected.I32(10).I32(1830).I32(2);
    expected.I32(-1).I32(0).I32(0);
    EXPECT_EQ(std::vector<uint8_t>(bytes.begin(), bytes.begin() + 79), expected.b);
    // Six of the eleven directory slots are used, 72 bytes after the header, which leaves five
    // slots of zeros.
    EXPECT_EQ(std::vector<uint8_t>(bytes.begin() + 79, bytes.begin() + 139), std::vector<uint8_t>(60, 0));
    Bytes capacities;
    // 37 pairs of code and value make the section's 2 + 37 * 8 = 298 bytes. The first ten pairs
    // are compared here, 82 bytes with the count.
    capacities.I16(37).I32(1).I32(-1).I32(2).I32(999).I32(3).I32(999).I32(4).I32(28).I32(5).I32(99).I32(6).I32(2000);
    capacities.I32(7).I32(99).I32(8).I32(2).I32(9).I32(3000).I32(1000).I32(-1);
    EXPECT_EQ(std::vector<uint8_t>(bytes.begin() + 139, bytes.begin() + 139 + 82), capacities.b);
    Bytes first_route;
    // All 99 route slots are written even when the document has no route: 2 + 99 * 14 = 1388
    // bytes, an empty slot being twelve blanks and a count of 0.
    first_route.I16(99).Text(std::string(12, ' ')).I16(0);
    EXPECT_EQ(std::vector<uint8_t>(bytes.begin() + 437, bytes.begin() + 453), first_route.b);
    EXPECT_EQ(std::vector<uint8_t>(bytes.end() - 6, bytes.end()), std::vector<uint8_t>(6, 0));

    Read(bytes);
    EXPECT_TRUE(events.Starting("FileError").empty());
    EXPECT_FALSE(doc.Dirty());
    EXPECT_EQ(events.events, (Events{"NumIconSymbolsChanged", "IconListModified", "RouteListModified",
                                     "TrailListModified", "WaypointListModified"}));
}

TEST_F(OldFormat, RecordsAsBytes) {
    doc.AddNewFileWaypoint(3, 100, -200, "Ab", 5, 60, "Cm", 1);
    // Numbers from 0xE000 up stand for aviation waypoints: as 16-bit values they are negative,
    // 0xE001 being -8191, and they are stored behind a flag of -1 where ordinary ones have 0.
    doc.AddRoute(0, "Ab", 2, {3, static_cast<int16_t>(0xE001)});
    doc.AddWendleIcon(0, 2, 0, 0);
    doc.AddTrail(1, "T", 0, 0, {7}, {8}, nullptr);
    std::vector<uint8_t> bytes;
    ASSERT_TRUE(WriteOldFormatBytes(doc, "x", bytes));
    auto find = [&](const Bytes& needle) {
        // A match says that the bytes stand together somewhere in the file, not in which section.
        return std::search(bytes.begin(), bytes.end(), needle.b.begin(), needle.b.end()) != bytes.end();
    };
    EXPECT_TRUE(
        find(Bytes().I16(1).I16(2).Text("Ab").I16(3).I32(60).I16(5).I32(100).I32(-200).I16(2).Text("Cm").I16(1)));
    EXPECT_TRUE(find(Bytes().Text("Ab          ").I16(2).I16(0).I16(3).I16(-1).I16(0xE001)));
    // The icon section, by its directory entry, the third.
    ASSERT_EQ(bytes[7 + 24], 5);
    // Two of the offset's four bytes are enough for a file below 64 KB; the 1 is taken off to get
    // an index.
    const size_t icons = static_cast<size_t>(bytes[7 + 28] | (bytes[7 + 29] << 8)) - 1;
    EXPECT_EQ(std::vector<uint8_t>(bytes.begin() + static_cast<std::ptrdiff_t>(icons),
                                   bytes.begin() + static_cast<std::ptrdiff_t>(icons) + 4),
              Bytes().I16(1).I16(2).b);
    // Starts at 1 so that the check fails if a zero is not really read. Icons are stored in
    // degrees as doubles, and the way through Mercator units leaves zero only approximate.
    double latitude = 1;
    std::memcpy(&latitude, &bytes[icons + 4], 8);
    EXPECT_NEAR(latitude, 0.0, 1e-6);
    EXPECT_TRUE(find(Bytes().I16(1).I16(1).I16(1).Text("T").I16(2).I32(0).I32(0).I16(-1).I32(7).I32(8).I16(-1)));
}

TEST_F(OldFormat, CommentsAreReadInTheOrderTheWriterPutsThem) {
    // A waypoint section as files in the field hold it: comment, then type.
    Bytes waypoints;
    // In order: count, name length and name, number, date, symbol, x, y, comment length and
    // comment, type. Read the other way round, the 7 would be taken for the type and "Je" for a
    // length.
    waypoints.I16(1).I16(4).Text("Dock").I16(7).I32(0).I16(3).I32(10).I32(20).I16(7).Text("Jetty A").I16(1);
    Read(FileOf({{9, waypoints}}));
    ASSERT_NE(doc.Waypoint(7), nullptr);
    EXPECT_EQ(doc.Waypoint(7)->Comment, "Jetty A");
    EXPECT_EQ(doc.Waypoint(7)->WaypointType(), 1);
    EXPECT_TRUE(events.Starting("FileError").empty());
}

TEST_F(OldFormat, CartridgesAndVersions) {
    std::vector<uint8_t> cartridge(200, 0x33);
    cartridge[0] = 85;
    Read(cartridge);
    EXPECT_EQ(events.Starting("FileError"),
              (Events{"FileError Error opening f.trv\r\nThe file appears to be a cartridge file."}));

    // The test looks at the first two bytes only: a data file saved under a
    // path of exactly 85 characters reads as a cartridge too.
    doc.AddWaypoint(1, 0, 0, 0, "w", 0, {}, 0);
    std::vector<uint8_t> bytes;
    ASSERT_TRUE(WriteOldFormatBytes(doc, "/" + std::string(84, 'p'), bytes));
    ASSERT_EQ(bytes[0], 85);
    Read(bytes);
    EXPECT_EQ(events.Starting("FileError").size(), 1u);
    // Reading from bytes has emptied the document even though the data was refused, unlike
    // OpenFile in the next test, which leaves it alone.
    EXPECT_EQ(doc.CountWaypoints(), 0);

    for (int version : {0, 1}) {
        Read(FileOf({}, version));
        ASSERT_EQ(events.Starting("FileError").size(), 1u) << version;
        // The expected text is exactly 37 characters long, so whatever follows it in the message
        // is left open. The error must be the last event recorded.
        EXPECT_EQ(events.events[events.events.size() - 1].substr(0, 37), "FileError File version not supported.");
    }
    // -2 passes as the writer's own -1 does, while 0 and 1 are refused.
    Read(FileOf({}, -2));
    EXPECT_TRUE(events.Starting("FileError").empty());
}

// Map libraries begin with the bytes 0x55 0xAA: opening one as a data file is
// refused before anything is read from it, whatever its size, and the
// document stays as it was.
TEST_F(OldFormat, MapLibrariesAreRefusedAsCartridges) {
    doc.AddWaypoint(1, 0, 0, 0, "w", 0, {}, 0);
    doc.ProductName = "PN";
    doc.SetDirty(false);
    for (const char* name : {"world_base.qm7", "us_detail.qm7", "world_detail.qm7"}) {
        const std::string map = testsupport::DemoMapPath(name);
        if (!std::ifstream(map).good()) {
            // Ends the whole test at the first map that is missing; the maps after it are not
            // tried.
            GTEST_SKIP() << "no demo map " << map;
        }
        events.events.clear();
        EXPECT_FALSE(doc.OpenFile(map, false));
        EXPECT_EQ(events.events,
                  (Events{"FileError Error opening " + map + "\r\nThe file appears to be a cartridge file."}))
            << name;
        EXPECT_EQ(doc.CountWaypoints(), 1) << name;
        EXPECT_EQ(doc.ProductName, "PN") << name;
        EXPECT_FALSE(doc.Dirty()) << name;
    }
}

TEST_F(OldFormat, ProductInformation) {
    Bytes info;
    // Four pairs: code 2 sets the waypoint capacity, 4 the number of icon symbols, and 1003 with
    // value 0 makes symbol 3 invalid (1000 + 3).
    info.I16(4).I32(1).I32(-1).I32(2).I32(500).I32(4).I32(10).I32(1003).I32(0);
    Read(FileOf({{1, info}}));
    EXPECT_EQ(doc.ProductName, "PN");
    EXPECT_EQ(doc.MaxNumGPSWaypoints(), 500);
    EXPECT_EQ(doc.MaxNumGPSIconSymbols(), 10);
    EXPECT_FALSE(doc.ValidSymbol(3));
    EXPECT_TRUE(doc.ValidSymbol(2));

    GPSData connected;
    // With connected set, the name and the capacities in the file do not take effect: the document
    // keeps its empty name and 999.
    ReadOldFormatBytes(connected, "f", FileOf({{1, info}}), true);
    EXPECT_EQ(connected.ProductName, "");
    EXPECT_EQ(connected.MaxNumGPSWaypoints(), 999);

    Bytes bad;
    // A waypoint capacity of 70000, above what 16 bits hold, fails the section, and the failed
    // read leaves the document dirty.
    bad.I16(1).I32(2).I32(70000);
    Read(FileOf({{1, bad}}));
    EXPECT_EQ(events.Starting("FileError"),
              (Events{"FileError Error opening f.trv\r\nError loading Product Information"}));
    EXPECT_TRUE(doc.Dirty());
}

TEST_F(OldFormat, OlderWaypointsBeyondTheCapacity) {
    Bytes waypoints;
    waypoints.I16(1200);
    for (int k = 0; k < 1200; ++k) {
        std::string name = "W" + std::to_string(k);
        name.resize(12, ' ');
        // The older record has no number, a waypoint's number being its place in the list. It
        // holds the name in twelve characters, date, symbol, a flag for used, latitude and
        // longitude. Odd k are used; k = 5 gets a symbol out of range and is reported as #6, since
        // messages count from 1.
        waypoints.Text(name).I32(0).I16(k == 5 ? 40 : 1).I16(k % 2).F64(1.0).F64(2.0);
    }
    Read(FileOf({{2, waypoints}}));
    EXPECT_EQ(events.Starting("FileError"), (Events{"FileError Waypoints after waypoint #999 ignored.",
                                                    "FileError Illegal icon symbol for waypoint #6."}));
    // The odd numbers from 1 to 997 are (997 - 1) / 2 + 1 = 499.
    EXPECT_EQ(doc.CountWaypoints(), 499);  // the used ones among the first 999
    EXPECT_EQ(doc.Waypoint(5)->WptSymbol(), 0);
    EXPECT_EQ(doc.Waypoint(997)->WptName(), "W997");
    EXPECT_NEAR(doc.Waypoint(1)->Latitude(), 1.0, 1e-4);
}

TEST_F(OldFormat, WaypointSymbols) {
    Bytes waypoints;
    waypoints.I16(2);
    waypoints.I16(1).Text("a").I16(0).I32(0).I16(29).I32(0).I32(0).I16(0).I16(0);
    waypoints.I16(1).Text("b").I16(4).I32(0).I16(30).I32(0).I32(0).I16(0).I16(0);
    Read(FileOf({{9, waypoints}}));
    // 29 is the highest symbol taken; 30 is replaced by 0 and reported, and its waypoint is kept.
    EXPECT_EQ(doc.Waypoint(0)->WptSymbol(), 29);
    EXPECT_EQ(doc.Waypoint(4)->WptSymbol(), 0);
    EXPECT_EQ(events.Starting("FileError"), (Events{"FileError Illegal icon symbol for waypoint #5."}));
}

Bytes Route(const std::string& name, const std::vector<std::pair<int, int>>& pairs) {
    Bytes r;
    std::string padded = name;
    // The name field is exactly twelve characters: shorter names are filled with blanks and longer
    // ones cut.
    padded.resize(12, ' ');
    r.Text(padded).I16(static_cast<int>(pairs.size()));
    for (auto [flag, number] : pairs) {
        r.I16(flag).I16(number);
    }
    return r;
}

Bytes Routes(const std::vector<Bytes>& routes) {
    Bytes section;
    section.I16(static_cast<int>(routes.size()));
    for (const auto& r : routes) {
        section.Text(std::string(r.b.begin(), r.b.end()));
    }
    return section;
}

TEST_F(OldFormat, RouteChecks) {
    std::vector<std::pair<int, int>> long_route;
    for (int i = 0; i < 120; ++i) {
        long_route.emplace_back(0, i);
    }
    // A route that is too long is cut, but one with a number out of range is dropped, and the
    // others keep their places: "OK" is route 3 although 1 and 2 are gone. With flag 0, 998 is
    // still legal and 999 is not. The waypoints named need not exist; the document has none here.
    Read(FileOf({{4, Routes({Route("LONG", long_route), Route("BAD", {{0, 1}, {0, 999}}), Route("BIG", {{0, 1500}}),
                             Route("OK", {{0, 998}, {-1, -8187}}), Route("AV", {{-1, 5}})})}}));
    EXPECT_EQ(events.Starting("FileError"),
              (Events{"FileError Waypoints in route #1 after\r\nwaypoint #99 ignored.",
                      "FileError Illegal waypoint found\r\nin route #2. Route deleted.",
                      "FileError Illegal waypoint found\r\nin route #3. Route deleted.",
                      "FileError Illegal Aviation waypoint found\r\nin route #5. Route deleted."}));
    EXPECT_EQ(doc.Route(0)->NumWaypoints(), 99);
    EXPECT_EQ(doc.Route(1), nullptr);
    EXPECT_EQ(doc.Route(2), nullptr);
    EXPECT_EQ(doc.Route(3)->Waypoints(), (std::vector<int16_t>{998, -8187}));
    EXPECT_EQ(doc.Route(4), nullptr);
}

TEST_F(OldFormat, RouteWaypointCapacityGrowsWithoutAProduct) {
    std::vector<Bytes> routes;
    for (int r = 0; r < 30; ++r) {
        // 30 * 80 = 2400 route waypoints, more than the default total of 2000.
        routes.push_back(Route("R", std::vector<std::pair<int, int>>(80, {0, 1})));
    }
    Read(FileOf({{4, Routes(routes)}}));
    EXPECT_TRUE(events.Starting("FileError").empty());
    EXPECT_EQ(doc.CountRouteWpts(), 2400);
    EXPECT_GE(doc.MaxNumGPSRouteWaypoints(), 2400);

    Bytes product;
    // Code 1 carries the product number. With one known the total is a fixed limit, and the first
    // 25 routes of 80 fill it. The section is listed ahead of the routes, as the writer lists it.
    product.I16(1).I32(1).I32(12);
    Read(FileOf({{1, product}, {4, Routes(routes)}}));
    EXPECT_EQ(events.Starting("FileError"),
              (Events{"FileError Maximum number of total route waypoints\r\nreached.  Remaining route waypoints "
                      "ignored."}));
    EXPECT_EQ(doc.CountRouteWpts(), 2000);
    EXPECT_FALSE(doc.Dirty());
}

TEST_F(OldFormat, OlderTrailsAndIcons) {
    Bytes trails;
    // A start position, a delta count and 16-bit deltas. The start is point 0, so x at point 2999
    // has moved by 2999 steps of +1; the limit of 3000 points counts the start too.
    trails.I16(1).I32(1000).I32(2000).I16(3500);
    for (int j = 0; j < 3500; ++j) {
        trails.I16(1).I16(-1);
    }
    Bytes icons;
    icons.I16(2).I16(3).F64(10.0).F64(20.0).I16(50).F64(0.0).F64(0.0);
    doc.CurrentSymbol = 6;
    // The trails are listed before the icons, and the messages come in that order. Icon symbol 50
    // is replaced by CurrentSymbol.
    Read(FileOf({{6, trails}, {5, icons}}));
    EXPECT_EQ(events.Starting("FileError"), (Events{"FileError Trail #1 deltas after\r\ndelta 3000 ignored.",
                                                    "FileError Icon symbol invalid. Changed to default symbol."}));
    ASSERT_NE(doc.Trail(0), nullptr);
    EXPECT_EQ(doc.Trail(0)->NumPoints(), 3000);
    // The older trail record holds no name, so the reader makes one from the trail's number,
    // counted from 1.
    EXPECT_EQ(doc.Trail(0)->TrlName(), "Trl 001*");
    EXPECT_EQ(doc.Trail(0)->PointX(2999), 1000 + 2999);
    EXPECT_EQ(doc.Icon(1)->IcnSymbol(), 6);
}

TEST_F(OldFormat, BrokenFiles) {
    // There is neither a -1 entry nor any section data, so reading runs past the end whichever it
    // needs next.
    std::vector<uint8_t> no_end = FileOf({{5, Bytes().I16(0)}}, -1, false);
    Read(no_end);
    EXPECT_EQ(events.Starting("FileError"),
              (Events{"FileError Error opening f.trv\r\nUnexpected end of file encountered"}));
    EXPECT_TRUE(doc.Dirty());

    Read({5, 'a', 'b'});  // a text longer than the file
    EXPECT_EQ(events.Starting("FileError"), (Events{"FileError Error opening f.trv\r\n"}));
    EXPECT_EQ(doc.ProductID(), -1);

    // The same section named again and again costs no more than a few reads
    // of the whole file.
    constexpr int kEntries = 2000;
    Bytes file;
    file.U8(0).U8(0).U8(0).U8(0).I16(-1);
    // Six header bytes, 2000 entries and the end entry come first, and offsets count from 1: 6 +
    // 24000 + 12 + 1 = 24019.
    const int section = 6 + 12 * kEntries + 12 + 1;
    for (int i = 0; i < kEntries; ++i) {
        // The entries give a length of 0, yet the trail is read in full: the record's own counts
        // decide how much is taken.
        file.I32(10).I32(section).I32(0);
    }
    file.I32(-1).I32(0).I32(0);
    // The trail section is 30009 bytes, so reading it for all 2000 entries would come to 60
    // million bytes from a file of 54027.
    file.I16(1).I16(0).I16(1).Text("T").I16(3000);
    for (int i = 0; i < 3000; ++i) {
        file.I32(i).I32(i).I16(-1);
    }
    Read(file.b);
    EXPECT_EQ(events.Starting("FileError"),
              (Events{"FileError Error opening f.trv\r\nUnexpected end of file encountered"}));
    EXPECT_EQ(doc.Trail(0)->NumPoints(), 3000);
}

// A negative record count is a damaged section, as a negative name length is:
// the file is refused with the section's error, not opened as an empty
// document.
TEST_F(OldFormat, ANegativeRecordCountIsAnError) {
    const struct {
        int32_t section;
        const char* error;
    } rows[] = {{2, "Error loading Waypoints"}, {9, "Error loading Waypoints"}, {4, "Error loading Routes"},
                {5, "Error loading Icons"},     {6, "Error loading Plot Trails"}, {10, "Error loading Plot Trails"},
                {1, "Error loading Product Information"}};
    for (const auto& row : rows) {
        for (const int16_t count : {int16_t{-1}, int16_t{-32768}}) {
            Read(FileOf({{row.section, Bytes().I16(count)}}));
            EXPECT_EQ(events.Starting("FileError"),
                      (Events{std::string("FileError Error opening f.trv\r\n") + row.error}))
                << row.section << " " << count;
        }
    }
    // A trail's negative point count likewise.
    Read(FileOf({{10, Bytes().I16(1).I16(0).I16(1).Text("T").I16(-1)}}));
    EXPECT_EQ(events.Starting("FileError"), (Events{"FileError Error opening f.trv\r\nError loading Plot Trails"}));
    // Section 6 puts the count after the start position and has no number or name.
    Read(FileOf({{6, Bytes().I16(1).I32(0).I32(0).I16(-1)}}));
    EXPECT_EQ(events.Starting("FileError"), (Events{"FileError Error opening f.trv\r\nError loading Plot Trails"}));
}

// ---------------------------------------------------------------- files

std::vector<std::string> FilesIn(const std::string& folder) {
    std::vector<std::string> names;
    DIR* dir = opendir(folder.c_str());
    // The folder must exist. The names come in no fixed order, so the callers compare lists of one
    // name.
    while (dirent* entry = readdir(dir)) {
        const std::string name = entry->d_name;
        if (name != "." && name != "..") {
            names.push_back(name);
        }
    }
    closedir(dir);
    return names;
}

TEST_F(OldFormat, SavingReplacesTheFileWhole) {
    testsupport::TempDir dir;
    const std::string trip = dir.File("trip.trv");
    std::ofstream(trip) << "old";
    doc.AddWaypoint(2, 1, 2, 0, "w", 0, {}, 0);
    EXPECT_TRUE(doc.SaveFile(trip));
    EXPECT_FALSE(doc.Dirty());
    // A second name here would be a file left behind by the save.
    EXPECT_EQ(FilesIn(dir.Path()), (std::vector<std::string>{"trip.trv"}));

    GPSData other;
    EXPECT_TRUE(other.OpenFile(trip, false));
    EXPECT_EQ(other.CountWaypoints(), 1);

    const std::string missing = dir.File("missing/trip.trv");
    // Set again so that the check after the failed save shows that the flag is left standing.
    doc.SetDirty(true);
    events.events.clear();
    EXPECT_FALSE(doc.SaveFile(missing));
    EXPECT_EQ(events.events, (Events{"FileError Error saving " + missing + "!\r\nThe file " + missing +
                                     " could not be saved: the folder " + dir.File("missing") + " does not exist."}));
    EXPECT_TRUE(doc.Dirty());

    // A header text has its length in one byte, so 300 characters cannot be written; the save
    // fails and leaves no second file.
    doc.ProductName = std::string(300, 'p');
    EXPECT_FALSE(doc.SaveFile(trip));
    EXPECT_EQ(events.events.back(), "FileError Error saving " + trip + "!");
    EXPECT_EQ(FilesIn(dir.Path()), (std::vector<std::string>{"trip.trv"}));
}

// ---------------------------------------------------------------- random documents

void FillRandomly(GPSData& doc, std::mt19937& random) {
    // Bounds are inclusive. Calls inside one argument list run in an order the language leaves
    // open, so the same seed can give other documents with another compiler.
    auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(random); };
    const char* names[] = {"Home", "Dock 2", "Reef", "A", "Light House", ""};
    const int waypoints = pick(0, 30);
    for (int i = 0; i < waypoints; ++i) {
        const auto n = static_cast<int16_t>(pick(0, 998));
        doc.AddNewFileWaypoint(n, pick(-19970325, 19970325), pick(-30000000, 30000000), names[pick(0, 5)], pick(0, 27),
                               pick(-100000000, 1000000000), pick(0, 1) ? "" : "Comment " + std::to_string(i),
                               pick(0, 1));
    }
    const int routes = pick(0, 5);
    for (int r = 0; r < routes; ++r) {
        std::vector<int16_t> list;
        for (int i = pick(1, 20); i > 0; --i) {
            const auto& entries = doc.Waypoints().Entries();
            // Three in four draws name a waypoint the document has; the others, and all draws when
            // there is none, give an aviation number from 0xE000 to 0xFFFF.
            list.push_back(!entries.empty() && pick(0, 3) != 0
                               ? entries[static_cast<size_t>(pick(0, static_cast<int>(entries.size()) - 1))].first
                               : static_cast<int16_t>(0xE000 | pick(0, 0x1FFF)));
        }
        // The empty name at index 5 is left out for routes, whose unused slots are written with
        // blank names.
        doc.AddRoute(static_cast<int16_t>(pick(0, 98)), names[pick(0, 4)], static_cast<int16_t>(list.size()), list);
    }
    const int icons = pick(0, 10);
    for (int i = 0; i < icons; ++i) {
        doc.AddWendleIcon(static_cast<int16_t>(i), pick(0, 27), pick(-19970325, 19970325), pick(-30000000, 30000000));
    }
    const int trails = pick(0, 2);
    for (int t = 0; t < trails; ++t) {
        std::vector<int32_t> xs;
        std::vector<int32_t> ys;
        std::vector<int16_t> flags;
        for (int i = pick(0, 50); i > 0; --i) {
            xs.push_back(pick(-19970325, 19970325));
            ys.push_back(pick(-30000000, 30000000));
            flags.push_back(static_cast<int16_t>(pick(0, 1) ? -1 : 0));
        }
        doc.AddTrail(static_cast<int16_t>(t), names[pick(0, 5)], 0, 0, xs, ys, &flags);
    }
}

void ExpectEqualDocuments(const GPSData& a, const GPSData& b) {
    // ASSERT needs a void function and ends only this one: after a mismatch the calling test goes
    // on with its next document.
    ASSERT_EQ(a.CountWaypoints(), b.CountWaypoints());
    for (int32_t i = 1; i <= a.CountWaypoints(); ++i) {
        const WaypointObject& x = *a.Waypoints().At(i);
        const WaypointObject& y = *b.Waypoints().At(i);
        EXPECT_EQ(x.WptIndex(), y.WptIndex());
        EXPECT_EQ(x.WptName(), y.WptName());
        EXPECT_EQ(x.X(), y.X());
        EXPECT_EQ(x.Y(), y.Y());
        EXPECT_EQ(x.WptSymbol(), y.WptSymbol());
        EXPECT_EQ(x.FileDate(), y.FileDate());
        EXPECT_EQ(x.Comment, y.Comment);
        EXPECT_EQ(x.WaypointType(), y.WaypointType());
    }
    ASSERT_EQ(a.CountRoutes(), b.CountRoutes());
    for (const auto& [number, route] : a.Routes().Entries()) {
        ASSERT_NE(b.Route(number), nullptr);
        // The stored name is cut at twelve characters, so only that much can come back.
        EXPECT_EQ(route->RteName().substr(0, 12), b.Route(number)->RteName());
        EXPECT_EQ(route->Waypoints(), b.Route(number)->Waypoints());
    }
    ASSERT_EQ(a.CountIcons(), b.CountIcons());
    for (int32_t i = 1; i <= a.CountIcons(); ++i) {
        EXPECT_EQ(a.Icons().At(i)->IcnSymbol(), b.Icons().At(i)->IcnSymbol());
        EXPECT_EQ(a.Icons().At(i)->X(), b.Icons().At(i)->X());
        EXPECT_EQ(a.Icons().At(i)->Y(), b.Icons().At(i)->Y());
    }
    ASSERT_EQ(a.CountTrails(), b.CountTrails());
    for (int32_t i = 1; i <= a.CountTrails(); ++i) {
        const TrailObject& x = *a.Trails().At(i);
        const TrailObject& y = *b.Trails().At(i);
        EXPECT_EQ(x.TrlIndex(), y.TrlIndex());
        EXPECT_EQ(x.TrlName(), y.TrlName());
        ASSERT_EQ(x.NumPoints(), y.NumPoints());
        for (int32_t p = 0; p < x.NumPoints(); ++p) {
            EXPECT_EQ(x.PointX(p), y.PointX(p));
            EXPECT_EQ(x.PointY(p), y.PointY(p));
            EXPECT_EQ(x.Continuous(p), y.Continuous(p));
        }
    }
}

TEST(OldFormatProperty, RandomDocumentsReadBackEqual) {
    std::mt19937 random(4921);
    for (int round = 0; round < 40; ++round) {
        GPSData written;
        FillRandomly(written, random);
        std::vector<uint8_t> bytes;
        ASSERT_TRUE(WriteOldFormatBytes(written, "r.trv", bytes));
        GPSData read;
        RecordingObserver events;
        read.Subscribe(&events);
        ReadOldFormatBytes(read, "r.trv", bytes, false);
        EXPECT_TRUE(events.Starting("FileError").empty()) << round;
        ExpectEqualDocuments(written, read);
    }
}

}  // namespace
}  // namespace ktv
