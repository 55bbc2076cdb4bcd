// The map document as the program runs it: the control's calls through the
// hosted control, and the main window, its view values and the master map
// as the document's host.
#pragma once

#include <memory>

#include "program/custommap/map_data.h"

namespace qp {
class IQuillane;
}

namespace ktv {

class FrmMain;

// The control's category calls through its typed interface; the list of map
// libraries is handed over by the method's name, so a control without that
// method leaves its libraries as they are.
class QuillaneMapControl : public MapControl {
public:
    explicit QuillaneMapControl(qp::IQuillane* control) : control_(control) {}
    int32_t DSGetNumMajorCategories(int16_t* NumMajorCategories) override;
    int32_t DSGetMajorCategoryByIndex(int16_t MajorCategoryIndex, std::string* Name, int16_t* DrawCategory,
                                      int16_t* CategoryPresent, int16_t* CategorySearchable) override;
    int32_t DSSetMajorCategoryDrawn(const std::string& Name, int16_t DrawCategory) override;
    int32_t DSGetNumMinorCategories(const std::string& MajorCategoryName, int16_t* NumMinorCategories) override;
    int32_t DSGetMinorCategoryByIndex(const std::string& MajorCategoryName, int16_t MinorCategoryIndex,
                                      std::string* MinorCategoryName, int16_t* DrawCategory, int16_t* CategoryPresent,
                                      int16_t* CategorySearchable) override;
    int32_t DSSetMinorCategoryDrawn(const std::string& MajorCategoryName, const std::string& MinorCategoryName,
                                    int16_t DrawCategory) override;
    void FLSetRegistryFilename(const std::string& FileName) override;
    int32_t DBGetUnshownCategory(int16_t Index, std::string* MajorCategoryName,
                                 std::string* MinorCategoryName) override;
    int32_t DBTakeMapNotice(std::string* NoticeText) override;

private:
    qp::IQuillane* control_;
};

// The host over the main window and its master-map window (when the main
// window has the program's own).
class MainWindowMapHost : public MapDataHost {
public:
    explicit MainWindowMapHost(FrmMain& main) : main_(main) {}
    MapControl* TheQuillane() override;
    void EnableButtons() override;
    void StatusText(const std::string& text) override;
    void SetEstimatedMapSize(int32_t bytes) override;
    void SaveBuiltMap() override;
    int32_t MainMousePointer() override;
    void SetMainMousePointer(int32_t pointer) override;
    void DoEvents() override;
    void DebugTrace(const std::string& text) override;
    bool UseHighDetail() override;
    // The master map's view state answers; without one the list was never
    // built for a detail level.
    bool DetailValid() override;
    int32_t DisplayMousePointer() override;
    void SetDisplayMousePointer(int32_t pointer) override;
    LayerTree* tvLayers() override;
    void SetCategoriesChanged(bool changed) override;
    void Redraw(int32_t milliseconds) override;

private:
    FrmMain& main_;
    std::unique_ptr<QuillaneMapControl> control_;
};

// The program's map document on the main window (a MapData that owns its
// host), building through the map-cutting library named, with its master
// list in `master_folder`.
[[nodiscard]] std::unique_ptr<MapBorderDocument> MakeProgramMapData(FrmMain& main, const std::string& carvel_library,
                                                                    const std::string& master_folder);

}  // namespace ktv
