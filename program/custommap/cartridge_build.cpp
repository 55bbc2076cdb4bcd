// The estimate and the build of the custom map through the map-cutting
// library, and the two area measures of the closed borders.
#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>

#include "platform/forms/dialogs.h"
#include "program/custommap/border_area.h"
#include "program/custommap/map_data.h"
#include "program/data/small_numbers.h"

namespace ktv {
namespace {

constexpr int32_t kHourglass = 11;

// Length of a regular file; 0 when it is missing, empty or cannot be read.
std::uintmax_t FileLength(const std::string& path) {
    std::error_code ec;
    if (!std::filesystem::is_regular_file(path, ec)) {
        return 0;
    }
    const auto size = std::filesystem::file_size(path, ec);
    return ec ? 0 : size;
}

}  // namespace

void MapData::RestorePointers(int32_t main_pointer, int32_t display_pointer) {
    host_->SetMainMousePointer(main_pointer);
    host_->SetDisplayMousePointer(display_pointer);
}

std::string MapData::LayerList() {
    std::string list;
    MapControl* control = host_->TheQuillane();
    if (control == nullptr) {
        return list;
    }
    int16_t majors = 0;
    if (control->DSGetNumMajorCategories(&majors) != 0) {
        return list;
    }
    for (int16_t i = 0; i < majors; ++i) {
        std::string name;
        int16_t drawn = 0;
        int16_t present = 0;
        int16_t searchable = 0;
        if (control->DSGetMajorCategoryByIndex(i, &name, &drawn, &present, &searchable) != 0 || drawn == 0) {
            continue;
        }
        std::string item = name;
        int16_t minors = 0;
        if (control->DSGetNumMinorCategories(name, &minors) == 0) {
            for (int16_t j = 0; j < minors; ++j) {
                std::string minor;
                int16_t minor_drawn = 0;
                if (control->DSGetMinorCategoryByIndex(name, j, &minor, &minor_drawn, &present, &searchable) == 0 &&
                    minor_drawn != 0) {
                    item += "," + minor;
                }
            }
        }
        list += item + ";";
    }
    return list;
}

bool MapData::StartJob(const std::string& status, JobInputs& job) {
    host_->StatusText(status);
    job.main_pointer = host_->MainMousePointer();
    job.display_pointer = host_->DisplayMousePointer();
    host_->SetMainMousePointer(kHourglass);
    host_->SetDisplayMousePointer(kHourglass);
    host_->DoEvents();
    (void)MakeUsedList("BuildList.txt", false);
    job.build_list = master_folder_ + "/BuildList.txt";
    job.definition = master_folder_ + "/MasterDefinitionLibrary.dat";
    job.layers = LayerList();
    if (job.layers.empty()) {
        RestorePointers(job.main_pointer, job.display_pointer);
        SetCartridgeDirty(true);
        platform::MsgBox("No map layers selected!", platform::vbExclamation, "Build Error");
        return false;
    }
    return true;
}

bool MapData::EstimateCartridge() {
    host_->SetEstimatedMapSize(0);
    ClearCartridge();
    const std::string output = host_->TempFolder() + MapName() + ".dat";
    // An output left by an earlier run that will not go away cannot be told
    // from this run's, so the estimate does not run at all.
    if (!DeleteFile(output)) {
        host_->DebugTrace("EstimateCartridge: cannot delete " + output);
        SetCartridgeDirty(true);
        return true;
    }
    JobInputs job;
    if (!StartJob("Estimating map size - please wait", job)) {
        return false;
    }
    (void)make_cartridge_(output, job.build_list, job.definition, "Estimate;" + job.layers);
    if (FileLength(output) == 0) {
        (void)DeleteFile(output);
        RestorePointers(job.main_pointer, job.display_pointer);
        SetCartridgeDirty(true);
        return true;
    }
    SetCartridgeDirty(false);
    RestorePointers(job.main_pointer, job.display_pointer);
    host_->EnableButtons();
    platform::Dialogs().Beep();
    uint8_t bytes[4] = {0, 0, 0, 0};
    {
        std::ifstream in(output, std::ios::binary);
        in.read(reinterpret_cast<char*>(bytes), sizeof bytes);
    }
    // The estimate's output is only its size: it leaves no file behind.
    (void)DeleteFile(output);
    host_->SetEstimatedMapSize(
        static_cast<int32_t>(bytes[0] | bytes[1] << 8 | bytes[2] << 16 | static_cast<uint32_t>(bytes[3]) << 24));
    return true;
}

void MapData::CreateCartridge() {
    ClearCartridge();
    SetCartridgeFileName(host_->TempFolder() + MapName() + ".qm7");
    // A built map left by an earlier run that will not go away would be taken
    // for this build's result: the build does not run.
    if (!DeleteFile(cartridge_)) {
        host_->DebugTrace("CreateCartridge: cannot delete " + cartridge_);
        SetCartridgeDirty(true);
        return;
    }
    if (host_->UseHighDetail() && GetUSTotalArea() > kLargeMapThreshold) {
        const std::string question =
            "You have created a very large map covering high detail areas.\r\n"
            "The output map file will be very large, and\r\n"
            "this build will take an extremely long time.\r\n"
            "It is recommended you change your map option to use low detail.\r\n"
            "\r\n"
            "Do you wish to continue building?";
        if (platform::MsgBox(question, platform::vbYesNo, "") == platform::vbNo) {
            SetCartridgeDirty(true);
            return;
        }
    }
    JobInputs job;
    if (!StartJob("Creating map - please wait", job)) {
        return;
    }
    (void)make_cartridge_(cartridge_, job.build_list, job.definition, job.layers);
    const int32_t length = CartridgeFileLen();
    if (length == 0) {
        RestorePointers(job.main_pointer, job.display_pointer);
        SetCartridgeDirty(true);
        SetCartridgeFileName("");
        platform::MsgBox("The custom map was not made: no map data could be read for its borders, or its file could "
                         "not be written.",
                         platform::vbExclamation, "Build Error");
        return;
    }
    SetCartridgeDirty(false);
    // The control draws the new custom map on the master map.
    if (ReadLibraries() != 0) {
        host_->SetCategoriesChanged(true);
        host_->Redraw(kCartridgeRedrawMs);
    }
    RestorePointers(job.main_pointer, job.display_pointer);
    host_->EnableButtons();
    platform::Dialogs().Beep();
    platform::MsgBox("The size of your custom map is " + FormatMegabytes(length) +
                         "  MB.\r\nClick the OK button to save your custom map",
                     platform::vbInformation, "File Information");
    host_->SaveBuiltMap();
}

// The true areas of the closed borders (a border is a polygon, not the
// rectangle through its first and third corners).
float MapData::GetLargestPolygonArea() {
    return borders_ != nullptr ? LargestClosedBorderArea(*borders_) : 0.0F;
}

float MapData::GetUSTotalArea() {
    return borders_ != nullptr ? ClosedBorderAreaInBox(*borders_, kUSMinX, kUSMinY, kUSMaxX, kUSMaxY) : 0.0F;
}

}  // namespace ktv
