// The main window's map commands and its answers to the map document.
#include "program/custommap/map_commands.h"

#include <QLabel>
#include <QMdiSubWindow>
#include <QToolBar>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include <fcntl.h>
#include <unistd.h>

#include "platform/drives/drive_table.h"
#include "platform/forms/common_dialog.h"
#include "platform/forms/dialogs.h"
#include "platform/forms/event_loop.h"
#include "program/custommap/edit_layer.h"
#include "program/custommap/map_setup.h"
#include "program/custommap/master_map.h"
#include "program/custommap/master_view.h"
#include "program/data/file_access.h"
#include "program/data/files_and_drives.h"
#include "program/data/small_numbers.h"
#include "program/shell/general.h"
#include "program/shell/main_window.h"
#include "program/shell/small_windows.h"

namespace ktv {
namespace {

// The master map's redraw after the document asked for one.
constexpr int32_t kNeedRefreshMs = 10;

// The set-up dialog over the view state, the main window and the document.
class ProgramMapSetupHost : public MapSetupHost {
public:
    // Holds references and copies nothing, so the main window, the map window and the hooks must
    // outlive this object. values_ is the same ViewSettings the window owns: a write through
    // either is seen by the other. `document` may be null.
    ProgramMapSetupHost(FrmMain& main, MapWindowObject& window, MapData* document, const MapCommandHooks& hooks)
        : main_(main), window_(window), values_(window.values), document_(document), hooks_(hooks) {}

    bool ShowWaypointNames() override { return values_.ShowWaypointNames; }
    bool DrawIcons() override { return values_.DrawIcons; }
    bool DrawRoutes() override { return values_.DrawRoutes; }
    bool DrawOnlyEditingRoutes() override { return window_.DrawOnlyEditingRoutes; }
    bool DrawTrails() override { return values_.DrawTrails; }
    bool DrawWaypoints() override { return values_.DrawWaypoints; }
    // Narrowed to 16 bits for the dialog, so the units value has to fit an int16_t.
    int16_t DistanceUnits() override { return static_cast<int16_t>(window_.DistanceUnits); }
    bool DrawBlockBoundaries() override { return values_.DrawBlockBoundaries; }
    bool DrawBorderHotspots() override { return values_.DrawBorderHotspots; }
    int32_t CorridorWidth() override { return values_.CorridorWidth; }
    bool UseHighDetail() override { return window_.UseHighDetail(); }
    double dblZoomPercent() override { return values_.dblZoomPercent; }
    double ZoomRange() override { return window_.ZoomRange(); }
    // Without a document the largest area reads as 0.
    float LargestPolygonArea() override { return document_ != nullptr ? document_->GetLargestPolygonArea() : 0.0F; }

    void SetShowWaypointNames(bool value) override { values_.ShowWaypointNames = value; }
    void SetDrawIcons(bool value) override { values_.DrawIcons = value; }
    void SetDrawRoutes(bool value) override { values_.DrawRoutes = value; }
    void SetDrawOnlyEditingRoutes(bool value) override { window_.DrawOnlyEditingRoutes = value; }
    void SetDrawWaypoints(bool value) override { values_.DrawWaypoints = value; }
    void SetDrawTrails(bool value) override { values_.DrawTrails = value; }
    void SetDistanceUnits(int16_t value) override { window_.DistanceUnits = value; }
    // The position format belongs to the main window. It has a setter here but no getter, so
    // mnuMapOptions_Click hands the dialog its starting value.
    void SetPositionFormat(int32_t value) override { main_.SetPositionFormat(value); }
    // This setter and those for hotspots, corridor width, high detail and zoom range go through
    // the window's own methods. Writing values_ directly, as the plain switches above do, would
    // bypass whatever the window does on a change.
    void SetDrawBlockBoundaries(bool value) override { window_.SetDrawBlockBoundaries(value); }
    void SetDrawBorderHotspots(bool value) override { window_.SetDrawBorderHotspots(value); }
    void SetCorridorWidth(int32_t value) override { window_.SetCorridorWidth(value); }
    void SetUseHighDetail(bool value) override { window_.SetUseHighDetail(value); }
    void SetdblZoomPercent(double value) override { values_.dblZoomPercent = value; }
    void SetZoomRange(double value) override { window_.SetZoomRange(value); }

    int32_t CurrentSymbol() override { return main_.TheGPSData()->CurrentSymbol; }
    void SetCurrentSymbol(int32_t symbol) override { main_.TheGPSData()->CurrentSymbol = symbol; }
    QPixmap SymbolPicture(int32_t symbol) override {
        // Calling an empty std::function throws std::bad_function_call, so an unset hook is tested
        // for first.
        return hooks_.SymbolPicture ? hooks_.SymbolPicture(symbol) : QPixmap();
    }
    int32_t GetNewSymbol(int32_t current) override {
        return hooks_.GetNewSymbol ? hooks_.GetNewSymbol(current) : current;
    }

    void Redraw(int32_t milliseconds) override {
        // The cast gives null when the main window's form is not a FrmPelorin, and the redraw is
        // then dropped.
        if (auto* map = dynamic_cast<FrmPelorin*>(&main_.frmPelorin())) {
            map->Redraw(milliseconds);
        }
    }
    void DoEvents() override { platform::DoEvents(); }

private:
    FrmMain& main_;
    MapWindowObject& window_;
    ViewSettings& values_;
    MapData* document_;
    const MapCommandHooks& hooks_;
};

}  // namespace

// The test is on the whole file name, which ClearMap empties; the text returned is only the map
// name.
std::string MapTitle(const MapBorderDocument& map) {
    return map.FileName().empty() ? std::string("Untitled") : map.MapName();
}

std::string MasterMapCaption(const MapBorderDocument& map) {
    return "Master Map - " + MapTitle(map);
}

int32_t ShowColorDialog(const std::string& caption, int32_t colour, QWidget* parent) {
    // The caller's colour stands until OK delivers another.
    int32_t NewColor = colour;
    // The choice is read back from NewColor after ShowColor returns, so the dialog works on this
    // local and the caller's own variable is never touched.
    FrmEditLayer dialog(NewColor, parent);
    dialog.ShowColor(caption, colour);
    return NewColor;
}

// The main window becomes the QObject parent and so deletes this object. The document is looked up
// once, here; when it is not a MapData, document_ stays null and each use has to test for that.
MapCommands::MapCommands(FrmMain& main, MapCommandHooks hooks)
    : QObject(&main), main_(main), hooks_(std::move(hooks)), document_(dynamic_cast<MapData*>(&main.TheMapData())) {
    // A default that the owner may replace or empty; the save tests it before the call. Whether
    // the eject worked is ignored.
    EjectDrive = [](const std::string& path) { (void)platform::EjectDriveHolding(path); };
    // The document goes with the main window's members, before this object
    // (a child of the window) goes, and raises nothing as it goes.
    if (document_ != nullptr) {
        // The document keeps the bare pointer and tells the sinks added this way after its main
        // one.
        document_->AddEvents(this);
    }
}

// Looked up on each call and not kept, so the answer follows the form the main window has now.
// Callers must expect null.
FrmPelorin* MapCommands::Map() const {
    return dynamic_cast<FrmPelorin*>(&main_.frmPelorin());
}

MapWindowObject* MapCommands::Window() const {
    FrmPelorin* map = Map();
    return map != nullptr ? map->TheWindow() : nullptr;
}

MapData* MapCommands::Document() const {
    return document_;
}

void MapCommands::NeedRefresh() {
    if (FrmPelorin* map = Map()) {
        map->Redraw(kNeedRefreshMs);
    }
}

// MapData raises this after storing the new name, so the name is read back from the document.
// ClearMap also comes through here with an empty name, which gives "Master Map - Untitled".
void MapCommands::NameChanged() {
    FrmPelorin* map = Map();
    QWidget* form = map != nullptr ? map->Form() : nullptr;
    if (form == nullptr) {
        return;
    }
    const QString caption = QString::fromStdString(MasterMapCaption(main_.TheMapData()));
    form->setWindowTitle(caption);
    // The frame around the map in the main window carries the caption.
    if (auto* frame = qobject_cast<QMdiSubWindow*>(form->parentWidget())) {
        frame->setWindowTitle(caption);
    }
}

void MapCommands::CenterMode() {
    if (MapWindowObject* window = Window()) {
        window->SetMode(kModeCenter);
        window->ClearOldMode();
    } else {
        // With no master map the mode is set on the main window's own window object instead.
        main_.TheWindow().Mode = kModeCenter;
    }
}

void MapCommands::mnuMapOptions_Click() {
    main_.tlbTools()->update();
    MapWindowObject* window = Window();
    if (window == nullptr) {
        return;
    }
    // The dialog works through the host, so the host is declared first and destroyed last.
    ProgramMapSetupHost host(main_, *window, Document(), hooks_);
    FrmMapSetup dialog(host);
    dialog.SetSelectedPositionFormat(static_cast<int16_t>(main_.PositionFormat()));
    dialog.Show();
}

void MapCommands::mnuMapEstimate_Click() {
    main_.tlbTools()->update();
    CenterMode();
    MapData* document = Document();
    if (document != nullptr && !document->EstimateCartridge()) {
        // The estimate has said why it made none; a size of 0.00 MB would
        // only contradict it.
        main_.mnuMapModeCenter_Click();
        return;
    }
    // EstimateCartridge only answers whether there is an estimate; the size itself is read from
    // the main window. It is formatted once, so the message and the status panel show the same
    // figure.
    const std::string size = FormatMegabytes(main_.EstimatedMapSize);
    platform::MsgBox("This custom map will take approximately " + size + " MB of cartridge space.",
                     platform::vbInformation | platform::vbOKOnly, "Pelorin 6 - Estimated map size");
    // The centre command refreshes the buttons and with them the status
    // panels: the estimate's size is shown after it.
    main_.mnuMapModeCenter_Click();
    // The panel is found by its object name; if there is none, the message box alone has given the
    // size.
    if (auto* panel = main_.findChild<QLabel*>("sbStatus:1")) {
        panel->setText(QString::fromStdString("Estimated map size:  " + size + " MB"));
    }
}

void MapCommands::mnuMapBuildMap_Click() {
    main_.tlbTools()->update();
    CenterMode();
    if (MapData* document = Document()) {
        document->CreateCartridge();
    }
    // Runs whether or not a map was built, so the buttons are refreshed in both cases.
    main_.mnuMapModeCenter_Click();
}

void MapCommands::mnuFileSaveBuiltMap_Click() {
    main_.tlbTools()->update();
    MapData* document = Document();
    auto* dialog = main_.findChild<platform::CommonDialog*>("dlgCommonDialog");
    // The cartridge name is empty when no built map stands: ClearCartridge and
    // SetCartridgeDirty(true) delete the file and empty the name, so a map changed since its build
    // has nothing to save.
    if (document == nullptr || dialog == nullptr || document->CartridgeFileName().empty()) {
        return;
    }
    dialog->Flags = platform::cdlOFNOverwritePrompt | platform::cdlOFNHideReadOnly | platform::cdlOFNHelpButton;
    dialog->InitDir = DialogStartFolder(document->SavedBinaryPath, main_.DataFolder());
    dialog->DefaultExt = "qcm";
    // Descriptions and patterns alternate between the bars, and FilterIndex counts from 1, so 1
    // chooses *.qcm.
    dialog->Filter = "Custom Map Files (*.qcm)|*.qcm|All Files (*.*)|*.*";
    dialog->FilterIndex = 1;
    dialog->FileName = MapTitle(*document) + ".qcm";
    // A cancelled dialog saves nothing.
    if (!dialog->ShowSave()) {
        return;
    }
    const std::string target = dialog->FileName;
    const size_t slash = target.find_last_of("/\\");
    // The folder keeps its trailing separator: "E:\Maps\trip.qcm" gives "E:\Maps\", and a bare
    // name gives an empty folder. It is stored before the copy, so a failed save remembers it too,
    // and SaveFile writes it with the document.
    document->SavedBinaryPath = slash == std::string::npos ? std::string() : target.substr(0, slash + 1);
    const std::string source = document->CartridgeFileName();
    // A name on a drive letter is saved where that drive lies.
    const std::string path = platform::CurrentDrives().ResolvePath(target);
    // With an error code, equivalent returns false instead of throwing, so a target that does not
    // exist yet counts as a different file. It compares the files themselves, so another spelling
    // or a link to the working file is still recognised.
    std::error_code ec;
    // Saving the working file onto itself would replace the only copy.
    if (!path.empty() && std::filesystem::equivalent(source, path, ec)) {
        return;
    }
    FrmMMCSaveStatus status(&main_);
    status.SetStatusText("Saving custom map file to " + target);
    status.show();
    // show() only queues the painting; running the waiting events lets the text appear before the
    // copy starts.
    platform::DoEvents();
    // An empty path means the drive letter led nowhere: "Q:\trip.qcm" gives "no drive Q:". The
    // copy is then skipped and this text stays as the cause.
    std::string error = path.empty() ? "no drive " + target.substr(0, 2) : std::string();
    const bool saved = !path.empty() && CopyReplacing(source, path, error);
    status.hide();
    if (!saved) {
        // The exact cause goes to the trace only; the user sees a general message.
        DebugTrace("SaveBuiltMap: " + error);
        platform::MsgBox("Error saving file.", platform::vbCritical | platform::vbOKOnly, "File Error");
        return;
    }
    // A text here is a notice and not a failure: the save stands and the eject still follows.
    if (const std::string left = UnfinishedSaveText(path); !left.empty()) {
        platform::MsgBox(left, platform::vbInformation | platform::vbOKOnly, "Warning");
    }
    // The card in a card reader comes out only once the whole map is on it.
    if (EjectDrive) {
        // Takes the resolved path, where the file really lies, and not the name as chosen in the
        // dialog.
        EjectDrive(path);
    }
}

// A failure to read the source is told apart first; otherwise the message names the file that
// could not be written. On success `error` is left as it was.
bool CopyReplacing(const std::string& source, const std::string& target, std::string& error) {
    const FileWrite write = CopyFileThrough(source, target);
    if (write.source_error != 0) {
        error = "cannot copy " + source + " to " + target + ": " + std::strerror(write.source_error);
    } else if (!write.Ok()) {
        error = "cannot write " + write.file + ": " + FileWriteCause(write);
    }
    return write.Ok();
}

// Call this once for a window. Each call makes another MapCommands, and AddEvents skips only a
// pointer it already holds, so the document would tell both. The handlers can keep a bare pointer
// because the window owns the object; the caller must not delete it.
MapCommands& InstallMapCommands(FrmMain& main, MapCommandHooks hooks) {
    auto* commands = new MapCommands(main, std::move(hooks));
    main.SetClickHandler("mnuMapOptions", [commands] { commands->mnuMapOptions_Click(); });
    main.SetClickHandler("mnuMapEstimate", [commands] { commands->mnuMapEstimate_Click(); });
    main.SetClickHandler("mnuMapBuildMap", [commands] { commands->mnuMapBuildMap_Click(); });
    main.SetClickHandler("mnuFileSaveBuiltMap", [commands] { commands->mnuFileSaveBuiltMap_Click(); });
    return *commands;
}

}  // namespace ktv
