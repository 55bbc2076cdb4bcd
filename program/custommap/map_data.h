// The map border document: its name, folders and changed flags, the built
// custom map, the header text, the lines it keeps in border and settings
// files, the map-library lists, the switched-off map layers, and the estimate
// and build of the custom map. The borders themselves live in the map-cutting
// library; the document reads them back from there.
#pragma once

#include <QDate>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/drives/drive_table.h"
#include "program/shell/border_library.h"
#include "program/shell/map_document.h"

namespace ktv {

class LayerTree;

// The control's calls that map creation makes; status 0 is success.
class MapControl {
public:
    virtual ~MapControl() = default;
    virtual int32_t DSGetNumMajorCategories(int16_t* NumMajorCategories) = 0;
    virtual int32_t DSGetMajorCategoryByIndex(int16_t MajorCategoryIndex, std::string* Name, int16_t* DrawCategory,
                                              int16_t* CategoryPresent, int16_t* CategorySearchable) = 0;
    virtual int32_t DSSetMajorCategoryDrawn(const std::string& Name, int16_t DrawCategory) = 0;
    virtual int32_t DSGetNumMinorCategories(const std::string& MajorCategoryName, int16_t* NumMinorCategories) = 0;
    virtual int32_t DSGetMinorCategoryByIndex(const std::string& MajorCategoryName, int16_t MinorCategoryIndex,
                                              std::string* MinorCategoryName, int16_t* DrawCategory,
                                              int16_t* CategoryPresent, int16_t* CategorySearchable) = 0;
    virtual int32_t DSSetMinorCategoryDrawn(const std::string& MajorCategoryName, const std::string& MinorCategoryName,
                                            int16_t DrawCategory) = 0;
    virtual void FLSetRegistryFilename(const std::string& FileName) = 0;
    // The Index-th category (from 0) that the open maps cannot show; status 1
    // past the last.
    virtual int32_t DBGetUnshownCategory(int16_t Index, std::string* MajorCategoryName,
                                         std::string* MinorCategoryName) = 0;
    // The oldest notice about the map libraries not yet taken (one refused,
    // or drawn or searched in part); status 1 when there is none.
    virtual int32_t DBTakeMapNotice(std::string* NoticeText) = 0;
};

// What the document needs of the windows around it: the main window, the
// view state and the master-map window. The plain one does nothing and
// answers defaults; the program gives one over its windows.
class MapDataHost {
public:
    virtual ~MapDataHost() = default;
    // The control, or null while there is none.
    [[nodiscard]] virtual MapControl* TheQuillane() { return nullptr; }
    // The main window.
    virtual void EnableButtons() {}
    virtual void StatusText(const std::string& /*text*/) {}
    virtual void SetEstimatedMapSize(int32_t /*bytes*/) {}
    // The main window's command that saves the built custom map.
    virtual void SaveBuiltMap() {}
    // Mouse pointers of the main window and of the master map's surface.
    [[nodiscard]] virtual int32_t MainMousePointer() { return 0; }
    virtual void SetMainMousePointer(int32_t /*pointer*/) {}
    [[nodiscard]] virtual int32_t DisplayMousePointer() { return 0; }
    virtual void SetDisplayMousePointer(int32_t /*pointer*/) {}
    // Lets pending window events run once.
    virtual void DoEvents() {}
    virtual void DebugTrace(const std::string& /*text*/) {}
    // The view state.
    [[nodiscard]] virtual bool UseHighDetail() { return false; }
    [[nodiscard]] virtual bool DetailValid() { return true; }
    // The master-map window: its layer tree (null while there is none), its
    // flag that makes the next frame use the new layer switches, and a redraw
    // after the given milliseconds.
    [[nodiscard]] virtual LayerTree* tvLayers() { return nullptr; }
    virtual void SetCategoriesChanged(bool /*changed*/) {}
    virtual void Redraw(int32_t /*milliseconds*/) {}
    // The system's drives; the folder for the estimate's and the build's
    // files (with its trailing separator), by default one of this run's own
    // in the system's temporary folder; and today's date.
    [[nodiscard]] virtual platform::DriveTable Drives();
    [[nodiscard]] virtual std::string TempFolder();
    [[nodiscard]] virtual QDate Today() { return QDate::currentDate(); }
};

// The map-cutting library's build call: output file, build list, definition
// library, layer list. Its answer is not relied on.
using MakeCartridgeFunction =
    std::function<int32_t(const std::string& output, const std::string& build_list,
                          const std::string& definition_library, const std::string& layer_list)>;
// TMakeCartridge of the library named, bound at the first call; a library that
// cannot be bound makes no output.
[[nodiscard]] MakeCartridgeFunction BindMakeCartridge(const std::string& library = "libCarvel.so");

// The delay of the master map's redraw after the built custom map came or went.
inline constexpr int32_t kCartridgeRedrawMs = 10;

// The document's two events.
class MapDataEvents {
public:
    virtual ~MapDataEvents() = default;
    virtual void NeedRefresh() {}
    virtual void NameChanged() {}
};

// The contiguous-US box of the large-map guard, in map units.
inline constexpr int32_t kUSMinX = -13898483;
inline constexpr int32_t kUSMaxX = -7273657;
inline constexpr int32_t kUSMinY = 2850246;
inline constexpr int32_t kUSMaxY = 6326830;
// The summed area above which a high-detail build asks first.
inline constexpr float kLargeMapThreshold = 1.5E+12F;

class MapData : public MapBorderDocument {
public:
    MapData(BorderLibrary* borders, MapDataHost* host, MakeCartridgeFunction make_cartridge = {});

    // The master-map window's sink of the document's events; others (the
    // main window) add their own. Each is told in the order it came.
    void SetEvents(MapDataEvents* events) { events_ = events; }
    void AddEvents(MapDataEvents* events);

    // Document state.
    [[nodiscard]] std::string FileName() const override { return file_name_; }
    void SetFileName(const std::string& name) override;
    [[nodiscard]] std::string MapName() const override;
    [[nodiscard]] std::string MapPath() const override;
    void SetMapPath(const std::string& folder) override { map_path_ = folder; }
    [[nodiscard]] std::string HeaderText() override;
    void SetHeaderText(const std::string& text) override { header_text_ = text; }
    [[nodiscard]] bool Dirty() const override { return dirty_; }
    void SetDirty(bool dirty) override { dirty_ = dirty; }
    [[nodiscard]] bool CartridgeDirty() const { return cartridge_dirty_; }
    void SetCartridgeDirty(bool dirty);
    [[nodiscard]] std::string CartridgeFileName() const override { return cartridge_; }
    void SetCartridgeFileName(const std::string& name);
    [[nodiscard]] int32_t CartridgeFileLen() const override;
    [[nodiscard]] bool CDROMError() const { return false; }
    std::string SavedBinaryPath;

    void ClearMap() override;
    void ClearCartridge();
    bool SetMapOption(const std::string& Token, const std::string& Buffer, bool Merge) override;
    void SaveFile(std::string& out, bool ConfigOnly) override;

    // Map-library lists.
    void SetMasterQm7ListPath(const std::string& NewPath);
    // Writes "UsedList.txt" (with the built custom map last, while there is
    // one) and hands it to the control; 0 while the view state's detail is
    // not valid or without a master list.
    int16_t ReadLibraries();
    // Writes the list file named from "MasterList.txt" in the master-list
    // folder; false when the master list cannot be opened (nothing written).
    bool MakeUsedList(const std::string& FileName, bool AllowNonExistantFiles);

    // Estimate and build. The estimate is false when it stopped with its own
    // message (no map layer chosen): there is no size to tell of.
    bool EstimateCartridge();
    void CreateCartridge();
    [[nodiscard]] float GetLargestPolygonArea();
    [[nodiscard]] float GetUSTotalArea();
    // The layer list of the categories drawn now.
    [[nodiscard]] std::string LayerList();

    // Map layers.
    void UpdateLayers(LayerTree* tvLayers);
    // What the control has to tell about the map libraries (one refused, or
    // drawn or searched in part): in the status bar and the trace, each once.
    void TellMapNotices();
    void LayerOn(const std::string& NewLayerOn);
    void LayerOff(const std::string& NewLayerOff);
    // The number of layers switched off now.
    [[nodiscard]] size_t CountLayersOff() const;
    void ClearLayersListOff() override;
    [[nodiscard]] std::string GetLayerOff(int32_t i) const override;

private:
    // What the estimate and the build hand to the map-cutting library, and
    // the mouse pointers they put back.
    struct JobInputs {
        std::string build_list;
        std::string definition;
        std::string layers;
        int32_t main_pointer = 0;
        int32_t display_pointer = 0;
    };
    // The steps both jobs share: the status text, the hourglass, the build
    // list and the layer list. False, with the pointers back, the built map
    // out of date and the user told, when no layer is switched on.
    bool StartJob(const std::string& status, JobInputs& job);
    void RaiseNeedRefresh();
    void RaiseNameChanged();
    void SetLayerDrawn(const std::string& layer, int16_t drawn);
    void RestorePointers(int32_t main_pointer, int32_t display_pointer);
    // Deletes the file; false when it is still there afterwards.
    static bool DeleteFile(const std::string& path);

    BorderLibrary* borders_;
    MapDataHost* host_;
    MapDataHost plain_host_;
    MakeCartridgeFunction make_cartridge_;
    MapDataEvents* events_ = nullptr;
    std::vector<MapDataEvents*> more_events_;
    std::string file_name_;
    std::string map_path_;
    std::string header_text_;
    std::string cartridge_;
    bool dirty_ = false;
    bool cartridge_dirty_ = false;
    std::string master_folder_;
    std::string layers_off_;
    // The name that the last GetLayerOff found: its index and the place of
    // its "("; index -1 when the list changed since.
    struct OffCursor {
        int32_t index = -1;
        size_t open = 0;
    };
    mutable OffCursor off_cursor_;
    int16_t layer_count_ = 0;
    // The list the control reads names the built custom map.
    bool shows_cartridge_ = false;
};

// The header text of a map name on a day: the name in 8 columns, a blank, the
// short date in 9 columns, a blank and the four-digit year.
[[nodiscard]] std::string MakeHeaderText(const std::string& map_name, const std::string& short_date, int year);

}  // namespace ktv
