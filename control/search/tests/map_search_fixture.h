// Map libraries with named lists for the data search's map searches: places
// (points) and lakes (areas) written with the map library writer, each point
// both in the map's one cell (for the spatial pass) and in its category's
// named list (sorted by name), opened into a map database of their own.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <memory>
#include <string>
#include <vector>

#include "control/mapdb/service/db_service.h"
#include "control/runtime/messaging/mailbox.h"
#include "tools/maplib/map_library_writer.h"

namespace qp::testing {

[[nodiscard]] CellString Cells(const std::string& text);
[[nodiscard]] std::string Text(const CellString& s);

// Degrees as the stored Mercator position, without the writer's clamp to 85
// degrees of latitude.
[[nodiscard]] maplib::Position TestPosition(double lat, double lon);

// A place of a test library, at degrees of latitude and longitude.
struct TestPlace {
    std::string name;
    double lat = 0.0;
    double lon = 0.0;
    // With details: label texts t1 and t2, the selector, the value and the
    // map text of attribute 8 (all text numbers of the library's text table).
    bool details = false;
    uint32_t t1 = 0;
    uint32_t t2 = 0;
    int32_t selector = 0;
    double value = 0.0;
    uint32_t map_text = 0;
    // The four texts of its label record, then the label's own text.
    std::array<std::string, 5> label{};
};
struct TestLake {
    std::string name;
    double lat = 0.0;
    double lon = 0.0;
    std::array<std::string, 5> label{};
};

struct TestLibraryLayout {
    std::vector<TestPlace> places;
    // Places only in the map's cell, which only a search through the cells
    // finds, and places only in the named lists, which only a search through
    // the lists finds.
    std::vector<TestPlace> cell_only;
    std::vector<TestPlace> list_only;
    std::vector<TestLake> lakes;
    // Category names of the places' list.
    std::string major = "Places";
    std::string minor = "Towns";
    // Places split over this many lists of the same category (round-robin).
    int lists = 1;
    std::vector<std::string> texts;
    uint16_t version = 4;
};

// The library: categories 0 point, 1 area; every place in the map's cell and
// in a named list (but those only in one of them); every place and lake with
// a label record of its own.
[[nodiscard]] maplib::Library MakeTestLibrary(const TestLibraryLayout& layout);

class MapSearchTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // Opens the library as the next of the database's list; its index.
    // A library named as a base map on the background map device (type 0) is one.
    uint16_t AddLibrary(const maplib::Library& library, int32_t device_type = 3);
    uint16_t AddLibrary(const TestLibraryLayout& layout) { return AddLibrary(MakeTestLibrary(layout)); }

    // The data search's messages that reached the test's mailbox, in order.
    std::vector<CountedPtr<Message>> Received();

    DBService* service = nullptr;
    std::unique_ptr<Mailbox> mailbox;
};

}  // namespace qp::testing
