/*
 * Checks that a file's type follows from the last three letters of its name, whatever their case,
 * and that registry devices and host files know partly different extensions.
 */
#include "control/storage/file_types.h"

#include <gtest/gtest.h>

#include <string>

namespace qp {
namespace {

// A file name with the type expected for it under the registry's extensions and under the host
// file's; 0 means no type.
struct TypeCase {
    const char* name;
    uint16_t registry;
    uint16_t host_file;
};

// The dot is not required, as "aqm7" gives 10, but the bare extension "qm7" gives 0.
TEST(FileTypes, ExtensionsTypeFilesCaseIgnoredPerDeviceFamily) {
    const TypeCase cases[] = {
        {"C:\\Maps\\a.qm7", 10, 10}, {"b.QCM", 10, 10},      {"x.Qm7", 10, 10},      {"trail.SLG", 2, 2},
        {"backup.usr", 3, 3},        {"notes.txt", 4, 4},    {"app.qaf", 5, 5},      {"boot.bt2", 7, 7},
        {"boot.bt1", 8, 8},          {"auto.qdr", 9, 0},     {"opts.qop", 11, 0},    {"chart.nav", 0, 12},
        {"chart.001", 0, 12},        {"chart.NV2", 0, 12},   {"col.qcf", 13, 13},    {"x.qrm", 14, 14},
        {"x.blg", 15, 15},           {"preset.mdr", 16, 16}, {"master.mlb", 17, 17}, {"bg.bt5", 1, 1},
        {"other.doc", 0, 0},         {"qm7", 0, 0},          {"aqm7", 10, 10},       {"", 0, 0},
    };
    for (const TypeCase& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(FileTypeFromName(c.name, FileTypeExtensions::Registry), c.registry);
        EXPECT_EQ(FileTypeFromName(c.name, FileTypeExtensions::HostFile), c.host_file);
        const CellString cells = CellStringFromText(c.name, -1);
        EXPECT_EQ(FileTypeFromName(cells, FileTypeExtensions::HostFile), c.host_file);
    }
}

}  // namespace
}  // namespace qp
