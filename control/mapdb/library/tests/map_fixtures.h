// Small map libraries for the tests, written with the map library writer, and
// a fixture that starts every test with an empty loader and checks that no
// counted block outlives it.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "control/mapdb/library/map_library_file.h"
#include "control/runtime/memory/counted_heap.h"
#include "tools/maplib/map_library_writer.h"

namespace qp::testing {

[[nodiscard]] MapBytes BytesOf(const std::vector<uint8_t>& bytes);
[[nodiscard]] CellString Cells(const char* text);
[[nodiscard]] std::string Text(const CellString& s);

// Categories: 0 point "PLACE", 1 line "ROAD" (segmented geometry), 2 area
// "LAKE", 3 region "GRID".
[[nodiscard]] std::vector<maplib::Category> SampleCategories();
// A point, a line and an area feature of the sample categories.
[[nodiscard]] maplib::Feature SamplePoint(const char* name, double lat, double lon);
[[nodiscard]] maplib::Feature SampleLine();
[[nodiscard]] maplib::Feature SampleArea();
// A version-4 library with the sample categories, two fill patterns, one map
// of 2 x 1 cells (the second cell holding a nested grid) and every text
// section filled.
[[nodiscard]] maplib::Library SampleLibrary();
// The sample library with its map drawn in more layer codes: its own three
// (100, 300 and 420), then 428 up to `last_code`, and two more point
// categories, "Lights:Red" in code 454 and "Lights:Green" in 455. With
// `last_code` 454 the map names 30 codes, with 455 it names 31.
[[nodiscard]] maplib::Library ManyLayersLibrary(uint16_t last_code);

// A map of one row of n cells whose every cell names one shared grid of one
// row of n cells nested in it (as a crafted file can): a file of about 4n
// bytes.
[[nodiscard]] std::vector<uint8_t> SharedNestedGridLibrary(uint16_t n);

class MapLibraryTest : public ::testing::Test {
protected:
    void SetUp() override {
        heap_before_ = HeapUsage();
        MapLoaderBeginScan();
    }
    void TearDown() override {
        MapLoaderBeginScan();
        SetMapTextLookup(nullptr);
        EXPECT_EQ(HeapUsage(), heap_before_) << "counted blocks leaked";
    }

    // Opens bytes as the next library of the scan on an ordinary device.
    CountedPtr<MapLibraryFile> Open(const std::vector<uint8_t>& bytes, const char* file_name = "MAPS\\TEST.qm7",
                                    int32_t device_type = 3) {
        return MapLoaderOpenLibraryBytes(BytesOf(bytes), device_type, 1, Cells(file_name));
    }

private:
    int32_t heap_before_ = 0;
};

}  // namespace qp::testing
