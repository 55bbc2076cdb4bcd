// Binding exports of a test library by name at their first call.
#include "platform/dynlib/bound_function.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>

#include "testsupport/temp_dir.h"

namespace platform {
namespace {

// The library these tests bind, expected beside the test executable. Calls go through
// BoundFunction, which looks the export up once and keeps its address, so the tests cover the call
// itself, the error texts and the retry after a failure.
constexpr const char* kLibrary = "libdynlib_test_library.so";

TEST(BoundFunction, BindsByNameBesideTheProgramAndCalls) {
    // The signature must be that of the export, since the address found is cast to it without a
    // check.
    BoundFunction<int32_t(int32_t, int32_t)> add_numbers(kLibrary, "AddNumbers");
    BoundFunction<int32_t(const char*, double*)> measure_text(kLibrary, "MeasureText");
    EXPECT_EQ(add_numbers(2, 40), 42);
    double length = 0;
    EXPECT_EQ(measure_text("four", &length), 1);
    EXPECT_EQ(length, 4.0);
}

// Returns the error text of a failed first call, or "bound" when the call went through.
std::string BindErrorText(const std::string& library, const std::string& export_name) {
    BoundFunction<int32_t(int32_t, int32_t)> function(library, export_name);
    try {
        function(1, 2);
    } catch (const BindError& error) {
        return error.what();
    }
    return "bound";
}

TEST(BoundFunction, NamesAMissingLibraryOrExport) {
    EXPECT_EQ(BindErrorText(kLibrary, "SubtractNumbers"),
              "Cannot find entry point 'SubtractNumbers' in library 'libdynlib_test_library.so'");
    const std::string missing = BindErrorText("libno_such_library.so", "AddNumbers");
    // Only the start is compared, because the loader's own wording follows it.
    EXPECT_EQ(missing.rfind("Cannot load library 'libno_such_library.so': ", 0), 0u) << missing;
}

TEST(BoundFunction, BindsAtTheFirstCallAndTriesAgainAfterAFailure) {
    testsupport::TempDir dir;
    const std::string path = dir.File("libcopied.so");
    // The path contains a slash, so only this file is tried. Constructing the object loads
    // nothing, which is why the file may still be missing.
    BoundFunction<int32_t(int32_t, int32_t)> add_numbers(path, "AddNumbers");
    EXPECT_THROW(add_numbers(1, 1), BindError);

    const auto built = std::filesystem::read_symlink("/proc/self/exe").parent_path() / kLibrary;
    std::filesystem::copy_file(built, path);
    // The failed call stored no address, so the same object binds again and finds the copied file.
    EXPECT_EQ(add_numbers(1, 1), 2);
}

}  // namespace
}  // namespace platform
