// The shared library as the program reaches it: its editing exports bound by
// name at their first call, all working on the library's one engine.
#include "carvel/carvel.h"

#include <gtest/gtest.h>

#include <set>
#include <sstream>
#include <string>

#include "platform/dynlib/bound_function.h"
#include "testsupport/process.h"

namespace carvel {
namespace {

TEST(CarvelLibrary, EditingExportsShareTheLibrarysEngine) {
    platform::BoundFunction<decltype(TSetMode)> set_mode(CARVEL_LIBRARY, "TSetMode");
    platform::BoundFunction<decltype(TSendPoint)> send_point(CARVEL_LIBRARY, "TSendPoint");
    platform::BoundFunction<decltype(TDeletePoint)> delete_point(CARVEL_LIBRARY, "TDeletePoint");
    platform::BoundFunction<decltype(TUndo)> undo(CARVEL_LIBRARY, "TUndo");
    platform::BoundFunction<decltype(TClearAll)> clear_all(CARVEL_LIBRARY, "TClearAll");
    platform::BoundFunction<decltype(TAddPolyline)> add_polyline(CARVEL_LIBRARY, "TAddPolyline");
    platform::BoundFunction<decltype(TAddPolyPoint)> add_poly_point(CARVEL_LIBRARY, "TAddPolyPoint");

    // Freshly loaded: mode 0 and no view, so only exact node clicks hit.
    EXPECT_EQ(send_point(0, 0), 0);
    EXPECT_EQ(delete_point(0, 0), 0);

    // A line of one segment, drawn and finished.
    EXPECT_EQ(set_mode(1), 1);
    EXPECT_EQ(send_point(0, 0), 1);
    EXPECT_EQ(send_point(0, 1000), 4);
    EXPECT_EQ(set_mode(2), 1);
    EXPECT_EQ(send_point(0, 1000), 3);
    EXPECT_EQ(set_mode(5), 1);
    EXPECT_EQ(send_point(0, 0), 5);

    EXPECT_EQ(delete_point(500, 500), 0);
    EXPECT_EQ(delete_point(0, 1000), 2);  // its only segment: the line goes
    EXPECT_EQ(delete_point(0, 1000), 0);
    EXPECT_EQ(undo(), 1);
    EXPECT_EQ(delete_point(0, 0), 2);

    // A saved rectangle rebuilt, then deleted by its corner.
    EXPECT_EQ(add_polyline(1), 1);
    for (const auto& [x, y] : {std::pair{0, 0}, {20, 0}, {20, 20}, {0, 20}, {0, 0}}) {
        EXPECT_EQ(add_poly_point(x, y), 1);
    }
    EXPECT_EQ(delete_point(20, 20), 3);
    EXPECT_EQ(undo(), 1);
    EXPECT_EQ(clear_all(), 1);
    EXPECT_EQ(delete_point(20, 20), 0);
}

TEST(CarvelLibrary, AnExportItDoesNotHaveIsAClearError) {
    platform::BoundFunction<decltype(TUndo)> redo(CARVEL_LIBRARY, "TRedo");
    try {
        redo.Bind();
        FAIL() << "bound an export the library does not have";
    } catch (const platform::BindError& error) {
        EXPECT_EQ(std::string(error.what()),
                  std::string("Cannot find entry point 'TRedo' in library '") + CARVEL_LIBRARY + "'");
    }
}

TEST(CarvelLibrary, ExportsOnlyItsTCalls) {
    QP_REQUIRE_PROGRAM("nm");
    const auto result = testsupport::RunCommand({"nm", "-D", "--defined-only", CARVEL_LIBRARY});
    ASSERT_EQ(result.exit_code, 0) << result.err;
    std::set<std::string> names;
    std::istringstream lines(result.out);
    std::string address, type, name;
    while (lines >> address >> type >> name) {
        names.insert(name);
    }
    EXPECT_EQ(names, (std::set<std::string>{"TAddPolyPoint", "TAddPolyline", "TClearAll", "TDeletePoint", "TSendPoint",
                                            "TSetMode", "TUndo"}));
}

}  // namespace
}  // namespace carvel
