// The shared library as the program reaches it: its editing exports bound by
// name at their first call, all working on the library's one engine.
#include "carvel/carvel.h"

#include <gtest/gtest.h>

#include <set>
#include <sstream>
#include <string>

#include "platform/dynlib/bound_function.h"
#include "platform/gdi/bitmap.h"
#include "testsupport/process.h"
#include "testsupport/program_files.h"

namespace carvel {
namespace {

// The calls form one running session: the modes, borders and undo steps left by one call decide
// the result of the next, so their order matters.
TEST(CarvelLibrary, EditingExportsShareTheLibrarysEngine) {
    // The signature comes from the declaration in the header and is checked by the compiler,
    // whereas the name is a plain string that is looked up only at run time.
    platform::BoundFunction<decltype(TSetMode)> set_mode(CARVEL_LIBRARY, "TSetMode");
    platform::BoundFunction<decltype(TSendPoint)> send_point(CARVEL_LIBRARY, "TSendPoint");
    platform::BoundFunction<decltype(TDeletePoint)> delete_point(CARVEL_LIBRARY, "TDeletePoint");
    platform::BoundFunction<decltype(TUndo)> undo(CARVEL_LIBRARY, "TUndo");
    platform::BoundFunction<decltype(TClearAll)> clear_all(CARVEL_LIBRARY, "TClearAll");
    platform::BoundFunction<decltype(TAddPolyline)> add_polyline(CARVEL_LIBRARY, "TAddPolyline");
    platform::BoundFunction<decltype(TAddPolyPoint)> add_poly_point(CARVEL_LIBRARY, "TAddPolyPoint");

    // Freshly loaded: mode 0 and no view, so only exact node clicks hit.
    EXPECT_EQ(send_point(0, 0), 0);
    // With no border there is nothing to hit, which is reported as 0.
    EXPECT_EQ(delete_point(0, 0), 0);

    // A line of one segment, drawn and finished.
    EXPECT_EQ(set_mode(1), 1);
    // Mode 1 places the point and a rubber-band end at (0, 1), then switches the engine to
    // dragging by itself. That is why the next call needs no set_mode: it moves that end to (0,
    // 1000) and returns 4.
    EXPECT_EQ(send_point(0, 0), 1);
    EXPECT_EQ(send_point(0, 1000), 4);
    EXPECT_EQ(set_mode(2), 1);
    // Mode 2 fixes the dragged end by adding a point at the same place, which starts a new rubber
    // band of zero length, and again leaves the engine dragging.
    EXPECT_EQ(send_point(0, 1000), 3);
    EXPECT_EQ(set_mode(5), 1);
    // Finishing removes that last rubber band and ignores the coordinates passed, so the segment
    // (0, 0) to (0, 1000) remains.
    EXPECT_EQ(send_point(0, 0), 5);

    EXPECT_EQ(delete_point(500, 500), 0);
    EXPECT_EQ(delete_point(0, 1000), 2);  // its only segment: the line goes
    // Repeating the click shows that the line is really gone and not merely reported as deleted.
    EXPECT_EQ(delete_point(0, 1000), 0);
    // Brings back the snapshot that the successful delete took; the deletes that returned 0
    // recorded none.
    EXPECT_EQ(undo(), 1);
    // The restored line is rebuilt from its points behind a seed, so it now has two segments, yet
    // deleting at its node still gives 2.
    EXPECT_EQ(delete_point(0, 0), 2);

    // A saved rectangle rebuilt, then deleted by its corner.
    EXPECT_EQ(add_polyline(1), 1);
    // Five points make the four sides: the first is only a seed, which goes once there are three
    // segments, and the last repeats the first to close the shape.
    for (const auto& [x, y] : {std::pair{0, 0}, {20, 0}, {20, 20}, {0, 20}, {0, 0}}) {
        EXPECT_EQ(add_poly_point(x, y), 1);
    }
    // For a closed polygon any hit removes the whole shape, so the result is 3 and not the 2 of a
    // node.
    EXPECT_EQ(delete_point(20, 20), 3);
    // The rectangle must be back before clear_all; otherwise the final 0 would only repeat the
    // effect of the delete above.
    EXPECT_EQ(undo(), 1);
    EXPECT_EQ(clear_all(), 1);
    EXPECT_EQ(delete_point(20, 20), 0);
}

TEST(CarvelLibrary, AnExportItDoesNotHaveIsAClearError) {
    // Nothing declares TRedo, so the type is borrowed from TUndo; only the name matters to the
    // lookup.
    platform::BoundFunction<decltype(TUndo)> redo(CARVEL_LIBRARY, "TRedo");
    try {
        // Bind does the lookup without making a call, so the error can be provoked alone.
        redo.Bind();
        FAIL() << "bound an export the library does not have";
    } catch (const platform::BindError& error) {
        // The whole text is compared, so a change of wording in the loader's message has to be
        // made here too.
        EXPECT_EQ(std::string(error.what()),
                  std::string("Cannot find entry point 'TRedo' in library '") + CARVEL_LIBRARY + "'");
    }
}

TEST(CarvelLibrary, ExportsOnlyItsTCalls) {
    QP_REQUIRE_PROGRAM("nm");
    // -D reads the dynamic symbol table, which is what a program can bind to. --defined-only
    // leaves out imported symbols, which have no address and would put the three-word reads below
    // out of step.
    const auto result = testsupport::RunCommand({"nm", "-D", "--defined-only", CARVEL_LIBRARY});
    ASSERT_EQ(result.exit_code, 0) << result.err;
    std::set<std::string> names;
    std::istringstream lines(result.out);
    std::string address, type, name;
    while (lines >> address >> type >> name) {
        names.insert(name);
    }
    // The sets must be equal, so a helper that becomes visible fails the test just as a lost
    // export does. A new export needs its name here and the count below raised.
    EXPECT_EQ(names, (std::set<std::string>{
                         "TAddPolyPoint",    "TAddPolyline",     "TCalcCoord",
                         "TClearAll",        "TDegree2Merc",     "TDeletePoint",
                         "TDraw",            "TGetNumPoints",    "TGetNumPolygons",
                         "TGetPoint",        "TIsPolyLineClosed", "TMakeCartridge",
                         "TSendPoint",       "TSetBlockAttributes", "TSetBlockSize",
                         "TSetConnectionAttributes", "TSetCorridorAttributes", "TSetCorridorWidth",
                         "TSetLayers",       "TSetMode",         "TSetNodeAttributes",
                         "TSetNodeSize",     "TSetRange",        "TSetSelectAttributes",
                         "TSetSelectWidth",  "TUndo"}));
    EXPECT_EQ(names.size(), 26u);
}

TEST(CarvelLibrary, QueriesSettersAndViewExportsByName) {
    platform::BoundFunction<decltype(TClearAll)> clear_all(CARVEL_LIBRARY, "TClearAll");
    platform::BoundFunction<decltype(TAddPolyline)> add_polyline(CARVEL_LIBRARY, "TAddPolyline");
    platform::BoundFunction<decltype(TAddPolyPoint)> add_poly_point(CARVEL_LIBRARY, "TAddPolyPoint");
    platform::BoundFunction<decltype(TGetNumPolygons)> num_polygons(CARVEL_LIBRARY, "TGetNumPolygons");
    platform::BoundFunction<decltype(TGetNumPoints)> num_points(CARVEL_LIBRARY, "TGetNumPoints");
    platform::BoundFunction<decltype(TGetPoint)> get_point(CARVEL_LIBRARY, "TGetPoint");
    platform::BoundFunction<decltype(TIsPolyLineClosed)> is_closed(CARVEL_LIBRARY, "TIsPolyLineClosed");
    platform::BoundFunction<decltype(TSetRange)> set_range(CARVEL_LIBRARY, "TSetRange");
    platform::BoundFunction<decltype(TCalcCoord)> calc_coord(CARVEL_LIBRARY, "TCalcCoord");
    platform::BoundFunction<decltype(TDegree2Merc)> degree2merc(CARVEL_LIBRARY, "TDegree2Merc");
    platform::BoundFunction<decltype(TSetLayers)> set_layers(CARVEL_LIBRARY, "TSetLayers");
    platform::BoundFunction<decltype(TDraw)> draw(CARVEL_LIBRARY, "TDraw");
    platform::BoundFunction<decltype(TSetNodeAttributes)> node_attributes(CARVEL_LIBRARY, "TSetNodeAttributes");
    platform::BoundFunction<decltype(TSetSelectAttributes)> select_attributes(CARVEL_LIBRARY, "TSetSelectAttributes");
    platform::BoundFunction<decltype(TSetCorridorAttributes)> corridor_attributes(CARVEL_LIBRARY,
                                                                                 "TSetCorridorAttributes");
    platform::BoundFunction<decltype(TSetConnectionAttributes)> connection_attributes(CARVEL_LIBRARY,
                                                                                     "TSetConnectionAttributes");
    platform::BoundFunction<decltype(TSetBlockAttributes)> block_attributes(CARVEL_LIBRARY, "TSetBlockAttributes");
    platform::BoundFunction<decltype(TSetBlockSize)> block_size(CARVEL_LIBRARY, "TSetBlockSize");
    platform::BoundFunction<decltype(TSetNodeSize)> node_size(CARVEL_LIBRARY, "TSetNodeSize");
    platform::BoundFunction<decltype(TSetSelectWidth)> select_width(CARVEL_LIBRARY, "TSetSelectWidth");
    platform::BoundFunction<decltype(TSetCorridorWidth)> corridor_width(CARVEL_LIBRARY, "TSetCorridorWidth");
    platform::BoundFunction<decltype(TMakeCartridge)> make_cartridge(CARVEL_LIBRARY, "TMakeCartridge");

    // The engine is shared by the whole process, so borders left by an earlier test are cleared
    // before anything is counted.
    EXPECT_EQ(clear_all(), 1);
    // Starting at 7 shows that a failed get_point writes zeros instead of leaving its outputs
    // alone.
    int32_t x = 7, y = 7;
    EXPECT_EQ(get_point(0, 0, 0, &x, &y), 0);
    EXPECT_EQ(x, 0);
    EXPECT_EQ(y, 0);
    EXPECT_EQ(num_polygons(), 0);

    EXPECT_EQ(add_polyline(0), 1);
    for (const auto& [px, py] : {std::pair{0, 0}, {100, 0}, {100, 100}}) {
        EXPECT_EQ(add_poly_point(px, py), 1);
    }
    EXPECT_EQ(num_polygons(), 1);
    // Segments are counted here, not the points passed in: the third point makes three segments,
    // the seed goes, and two remain.
    EXPECT_EQ(num_points(0), 2);
    EXPECT_EQ(num_points(5), 0);
    EXPECT_EQ(is_closed(0), 0);
    // The third argument picks the end of the segment: for segment 1, from (100, 0) to (100, 100),
    // 1 gives its end and 0 its start.
    EXPECT_EQ(get_point(0, 1, 1, &x, &y), 1);
    EXPECT_EQ(x, 100);
    EXPECT_EQ(y, 100);
    EXPECT_EQ(get_point(0, 1, 0, &x, &y), 1);
    EXPECT_EQ(x, 100);
    EXPECT_EQ(y, 0);
    EXPECT_EQ(get_point(-1, 0, 0, &x, &y), 0);
    // Only segments 0 and 1 exist, so 2 is the first index past the end.
    EXPECT_EQ(get_point(0, 2, 0, &x, &y), 0);

    // The view shows 1000 x 500 map units on 100 x 50 pixels, ten units to a pixel.
    EXPECT_EQ(set_range(0, 0, 1000, 500, 100, 50), 1);
    int32_t row = 50, column = 100;
    // Converts in place. Rows count downwards while map y grows upwards, so row 50 becomes y 0 and
    // column 100 becomes x 1000.
    EXPECT_EQ(calc_coord(&row, &column), 1);
    EXPECT_EQ(row, 0);
    EXPECT_EQ(column, 1000);
    // A view of zero pixel width is refused. The pixel check further down relies on the earlier
    // view still being in force.
    EXPECT_EQ(set_range(0, 0, 1000, 500, 0, 50), 0);
    double lon = 90, lat = 0;
    EXPECT_EQ(degree2merc(&lon, &lat), 1);
    EXPECT_NEAR(lon, 9985163.185, 1e-3);

    EXPECT_EQ(node_attributes(0, 2, 0, 1, 0), 1);
    // Differs from the accepted call above only in the first argument, so it is the 2 that is
    // refused.
    EXPECT_EQ(node_attributes(2, 2, 0, 1, 0), 0);
    EXPECT_EQ(select_attributes(1, 2, 0, 1, 0), 1);
    EXPECT_EQ(corridor_attributes(0, 5000, 0, 1, 0xFF), 1);
    // The colour set here, 0xFF00, is the one looked for in the drawing below.
    EXPECT_EQ(connection_attributes(0, 0, 0, 1, 0xFF00), 1);
    EXPECT_EQ(block_attributes(24000, 2, 1, 0x800080), 1);
    EXPECT_EQ(block_size(24000), 1);
    EXPECT_EQ(node_size(9), 1);
    EXPECT_EQ(select_width(9), 1);
    EXPECT_EQ(corridor_width(9), 1);
    EXPECT_EQ(set_layers(0, 31), 1);
    EXPECT_EQ(set_layers(3, 31), 0);

    // The bitmap has the pixel size given to set_range, and its white background cannot be
    // mistaken for the line colour.
    platform::Bitmap bitmap(100, 50, platform::RGB(255, 255, 255));
    platform::DeviceContext dc(bitmap);
    EXPECT_EQ(draw(&dc, -1), 1);
    // At ten units to a pixel, column 10 is x = 100 and row 45 is y = 500 - 450 = 50, the middle
    // of that segment.
    EXPECT_EQ(platform::GetPixel(&dc, 10, 45), platform::COLORREF{0xFF00});  // the second segment

    // No build list: the binder fails and the call says so.
    EXPECT_EQ(make_cartridge("/nonexistent/out.qcm", "/nonexistent/BuildList.txt", "", "A;"), 0);
    // Leaves no borders behind for another test that runs in the same process.
    EXPECT_EQ(clear_all(), 1);
}

}  // namespace
}  // namespace carvel
