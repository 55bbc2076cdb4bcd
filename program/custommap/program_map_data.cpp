// The map document over the hosted control and the main window.
#include "program/custommap/program_map_data.h"

#include <array>

#include "control/automation/quillane_interface.h"
#include "platform/forms/event_loop.h"
#include "platform/forms/picture_box.h"
#include "program/custommap/map_layers.h"
#include "program/custommap/master_map.h"
#include "program/shell/general.h"
#include "program/shell/main_window.h"

namespace ktv {

// This and the other category calls pass their arguments straight through and return the control's
// status unchanged.
int32_t QuillaneMapControl::DSGetNumMajorCategories(int16_t* NumMajorCategories) {
    return control_->DSGetNumMajorCategories(NumMajorCategories);
}

int32_t QuillaneMapControl::DSGetMajorCategoryByIndex(int16_t MajorCategoryIndex, std::string* Name,
                                                      int16_t* DrawCategory, int16_t* CategoryPresent,
                                                      int16_t* CategorySearchable) {
    return control_->DSGetMajorCategoryByIndex(MajorCategoryIndex, Name, DrawCategory, CategoryPresent,
                                               CategorySearchable);
}

int32_t QuillaneMapControl::DSSetMajorCategoryDrawn(const std::string& Name, int16_t DrawCategory) {
    return control_->DSSetMajorCategoryDrawn(Name, DrawCategory);
}

int32_t QuillaneMapControl::DSGetNumMinorCategories(const std::string& MajorCategoryName, int16_t* NumMinorCategories) {
    return control_->DSGetNumMinorCategories(MajorCategoryName, NumMinorCategories);
}

int32_t QuillaneMapControl::DSGetMinorCategoryByIndex(const std::string& MajorCategoryName, int16_t MinorCategoryIndex,
                                                      std::string* MinorCategoryName, int16_t* DrawCategory,
                                                      int16_t* CategoryPresent, int16_t* CategorySearchable) {
    return control_->DSGetMinorCategoryByIndex(MajorCategoryName, MinorCategoryIndex, MinorCategoryName, DrawCategory,
                                               CategoryPresent, CategorySearchable);
}

int32_t QuillaneMapControl::DSSetMinorCategoryDrawn(const std::string& MajorCategoryName,
                                                    const std::string& MinorCategoryName, int16_t DrawCategory) {
    return control_->DSSetMinorCategoryDrawn(MajorCategoryName, MinorCategoryName, DrawCategory);
}

// Calls the method by name through the control's automation interface, not through IQuillane. A
// control that lacks it, or refuses the call, costs only a trace line; the caller is not told.
void QuillaneMapControl::FLSetRegistryFilename(const std::string& FileName) {
    platform::DispId id = platform::DISPID_UNKNOWN;
    if (!platform::Succeeded(control_->GetIDsOfNames("FLSetRegistryFilename", id))) {
        ktv::DebugTrace("The control has no FLSetRegistryFilename");
        return;
    }
    // The file name is the call's single argument, and the null passed to Invoke means that no
    // result is wanted.
    std::array<platform::Variant, 1> args = {platform::Variant::Str(FileName)};
    if (!platform::Succeeded(control_->Invoke(id, args, nullptr))) {
        // The control keeps its own settings file then.
        ktv::DebugTrace("The control did not take the settings file " + FileName);
    }
}

int32_t QuillaneMapControl::DBGetUnshownCategory(int16_t Index, std::string* MajorCategoryName,
                                                 std::string* MinorCategoryName) {
    return control_->DBGetUnshownCategory(Index, MajorCategoryName, MinorCategoryName);
}

int32_t QuillaneMapControl::DBTakeMapNotice(std::string* NoticeText) {
    return control_->DBTakeMapNotice(NoticeText);
}

// Wraps the hosted control for the map document, building the wrapper at the first call and
// reusing it afterwards. The host owns the result, so a caller must not delete it, and must expect
// null while there is no control.
MapControl* MainWindowMapHost::TheQuillane() {
    qp::IQuillane* control = main_.Quillane().Control();
    if (control == nullptr) {
        // The wrapper holds a pointer to the control, so it goes when the control is found gone.
        // Pointers returned earlier are invalid from here on.
        control_.reset();
        return nullptr;
    }
    if (!control_) {
        control_ = std::make_unique<QuillaneMapControl>(control);
    }
    return control_.get();
}

void MainWindowMapHost::EnableButtons() {
    main_.EnableButtons();
}

void MainWindowMapHost::StatusText(const std::string& text) {
    main_.StatusText(text);
}

void MainWindowMapHost::SetEstimatedMapSize(int32_t bytes) {
    main_.EstimatedMapSize = bytes;
}

// Goes through the menu command, so saving from here and from the menu take the same path.
void MainWindowMapHost::SaveBuiltMap() {
    main_.RunCommand("mnuFileSaveBuiltMap");
}

int32_t MainWindowMapHost::MainMousePointer() {
    return platform::MousePointer(main_);
}

void MainWindowMapHost::SetMainMousePointer(int32_t pointer) {
    platform::SetMousePointer(main_, pointer);
}

void MainWindowMapHost::DoEvents() {
    // The qualifier is needed: a plain DoEvents() would find this member and call itself without
    // end.
    platform::DoEvents();
}

void MainWindowMapHost::DebugTrace(const std::string& text) {
    // Qualified for the same reason as in DoEvents, to reach the namespace's function and not this
    // member.
    ktv::DebugTrace(text);
}

// Read from the main window and not from the master map, so there is an answer even when
// MasterMapOf gives null.
bool MainWindowMapHost::UseHighDetail() {
    return main_.TheWindow().UseHighDetail;
}

namespace {

// The main window hands out its map form under a more general type. The cast gives null if the
// form is of another class, and each caller below tests for that.
FrmPelorin* MasterMapOf(FrmMain& main) {
    return dynamic_cast<FrmPelorin*>(&main.frmPelorin());
}

}  // namespace

// Without a master map, or before it has its view state, the detail counts as not valid.
bool MainWindowMapHost::DetailValid() {
    FrmPelorin* map = MasterMapOf(main_);
    return map != nullptr && map->TheWindow() != nullptr && map->TheWindow()->DetailValid();
}

int32_t MainWindowMapHost::DisplayMousePointer() {
    FrmPelorin* map = MasterMapOf(main_);
    // With no drawing surface the answer is 0, the default pointer. A caller that saves this value
    // and sets it back later does no harm, as SetDisplayMousePointer also does nothing without a
    // surface.
    return map != nullptr && map->picDisplay() != nullptr ? map->picDisplay()->MousePointer() : 0;
}

void MainWindowMapHost::SetDisplayMousePointer(int32_t pointer) {
    if (FrmPelorin* map = MasterMapOf(main_); map != nullptr && map->picDisplay() != nullptr) {
        map->picDisplay()->SetMousePointer(pointer);
    }
}

LayerTree* MainWindowMapHost::tvLayers() {
    FrmPelorin* map = MasterMapOf(main_);
    return map != nullptr ? map->tvLayers() : nullptr;
}

// With no master map the flag is dropped, not kept for a map opened later.
void MainWindowMapHost::SetCategoriesChanged(bool changed) {
    if (FrmPelorin* map = MasterMapOf(main_)) {
        map->SetCategoriesChanged(changed);
    }
}

void MainWindowMapHost::Redraw(int32_t milliseconds) {
    if (FrmPelorin* map = MasterMapOf(main_)) {
        map->Redraw(milliseconds);
    }
}

namespace {

// The document with the host it runs on.
class ProgramMapData : public MapData {
public:
    // The base class is built before `host_`, so host.get() is read while the parameter still owns
    // the host. Moving the unique_ptr afterwards leaves the host at the same address, and the
    // pointer given to MapData stays good. The border library belongs to `main`, which therefore
    // has to outlive the document.
    ProgramMapData(FrmMain& main, std::unique_ptr<MainWindowMapHost> host, const std::string& carvel_library)
        : MapData(&main.Borders(), host.get(), BindMakeCartridge(carvel_library)), host_(std::move(host)) {}

private:
    // Destroyed before the MapData part, as members go before the base class; the base destructor
    // must therefore not call the host.
    std::unique_ptr<MainWindowMapHost> host_;
};

}  // namespace

// Builds the document together with its own host and returns it as a MapBorderDocument, so the
// caller owns both through one pointer. `main` is kept by reference in the host and must outlive
// the result.
std::unique_ptr<MapBorderDocument> MakeProgramMapData(FrmMain& main, const std::string& carvel_library,
                                                      const std::string& master_folder) {
    auto map = std::make_unique<ProgramMapData>(main, std::make_unique<MainWindowMapHost>(main), carvel_library);
    // Set before the document is handed out, so no caller sees it without its list path.
    map->SetMasterQm7ListPath(master_folder);
    return map;
}

}  // namespace ktv
