#include "program/link/card_files.h"

#include <cstdio>

#include "program/data/small_numbers.h"
#include "program/data/text_functions.h"
#include "program/link/host_bracket.h"

namespace ktv {

std::string CardFileRow(const std::string& name, int32_t size) {
    char text[32];
    std::snprintf(text, sizeof text, "%.2f", static_cast<double>(size) / 1048576.0);
    std::string size_text = text;
    if (size_text == "0.00" && size > 0) {
        size_text = "0.01";
    }
    std::string row = name;
    FixedWidth(row, 15);
    return row + " " + size_text + " MB";
}

std::vector<std::pair<std::string, int32_t>> ListCardFiles(LinkControl& control, int32_t key, int16_t local) {
    std::vector<std::pair<std::string, int32_t>> rows;
    const int16_t device = Mod5(key);
    UnitHost host(control, Div5(key), local);
    int16_t count = 0;
    if (control.FLGetNumFiles(&count) != 0 || count < 0) {
        return rows;
    }
    for (int32_t i = 0; i < count; ++i) {
        const int16_t next = control.FLGetNextNonRegistryFile(static_cast<int16_t>(i));
        // The walk only goes forward, whatever the control answers.
        if (next < 0 || next < i) {
            break;
        }
        i = next;
        if (i >= count) {
            break;
        }
        LinkControl::FileStatus status;
        if (control.FLGetFileStatus(static_cast<int16_t>(i), &status) == 0 && status.DeviceID == device) {
            rows.emplace_back(CardFileRow(status.FileName, status.FileSize), status.FileHandle);
        }
    }
    return rows;
}

}  // namespace ktv
