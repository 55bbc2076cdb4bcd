// The program's one user-data document: waypoints, routes, icons and plot
// trails in keyed collections, the limits of the unit the data is meant for,
// the position format, the file name and the unsaved-changes flag. Every change
// is reported to the document's observers by one of its 20 events.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "program/data/record_collection.h"
#include "program/data/units_file.h"
#include "program/data/user_records.h"
#include "program/data/user_services.h"

namespace ktv {

// The document's events, in their order; record numbers as arguments.
class GPSDataObserver {
public:
    virtual ~GPSDataObserver() = default;
    virtual void PositionFormatChanged() {}
    virtual void WaypointChanged(int16_t) {}
    virtual void RouteChanged(int16_t) {}
    virtual void TrailChanged(int16_t) {}
    virtual void IconChanged(int16_t) {}
    virtual void WaypointAdded(int16_t) {}
    virtual void RouteAdded(int16_t) {}
    virtual void TrailAdded(int16_t) {}
    virtual void IconAdded(int16_t) {}
    virtual void WaypointRemoved(int16_t) {}
    virtual void RouteRemoved(int16_t) {}
    virtual void TrailRemoved(int16_t) {}
    virtual void IconRemoved(int16_t) {}
    virtual void WaypointListModified() {}
    virtual void RouteListModified() {}
    virtual void TrailListModified() {}
    virtual void IconListModified() {}
    virtual void FileError(const std::string&) {}
    virtual void Warning(const std::string&) {}
    virtual void NumIconSymbolsChanged() {}
};

using WaypointCollection = RecordCollection<WaypointObject>;
using RouteCollection = RecordCollection<RouteObject>;
using IconCollection = RecordCollection<IconObject>;
using TrailCollection = RecordCollection<TrailObject>;

// Results of SelectObject.
inline constexpr int32_t kNothingSelected = 1000;
inline constexpr int32_t kWaypointSelected = 1001;
inline constexpr int32_t kIconSelected = 1007;

class OpenDocuments;
struct DocumentNameProbe;

class GPSData : private RecordObserver {
public:
    // Reads the units file at `gps_ini_path` (none when empty).
    explicit GPSData(const std::string& gps_ini_path = "");
    ~GPSData() override;
    GPSData(const GPSData&) = delete;
    GPSData& operator=(const GPSData&) = delete;

    // Observers and the program's services; absent services do nothing.
    void Subscribe(GPSDataObserver* observer);
    void Unsubscribe(GPSDataObserver* observer);
    UserNotifier* notifier = nullptr;
    LineLibrary* lines = nullptr;
    BorderTarget* borders = nullptr;
    ShellHooks* shell = nullptr;
    UsrFiles* usr_files = nullptr;

    std::string ProductName;
    // The file whose data the document holds whole; empty for a new one. The
    // documents' home names it (OpenDocuments), once a read of the file has
    // succeeded or a save has written it whole.
    [[nodiscard]] const std::string& FileName() const { return file_name_; }
    int16_t NumGPSIcons = 0;
    int32_t CurrentSymbol = 0;
    int16_t EditingRouteLeg = 0;

    [[nodiscard]] RouteObject* EditingRoute() const { return editing_route_.get(); }
    void SetEditingRoute(std::shared_ptr<RouteObject> route);

    [[nodiscard]] bool Dirty() const { return blnDirty_; }
    void SetDirty(bool value) { blnDirty_ = value; }
    [[nodiscard]] int32_t PositionFormat() const { return PositionFormat_; }
    void SetPositionFormat(int32_t code);
    [[nodiscard]] std::string Path() const;
    void SetPath(const std::string& folder) { path_ = folder; }

    // Records by number, the collections, counts.
    [[nodiscard]] WaypointObject* Waypoint(int16_t n) const { return waypoints_.Find(n); }
    [[nodiscard]] RouteObject* Route(int16_t n) const { return routes_.Find(n); }
    [[nodiscard]] IconObject* Icon(int16_t n) const { return icons_.Find(n); }
    [[nodiscard]] TrailObject* Trail(int16_t n) const { return trails_.Find(n); }
    [[nodiscard]] const WaypointCollection& Waypoints() const { return waypoints_; }
    [[nodiscard]] const RouteCollection& Routes() const { return routes_; }
    [[nodiscard]] const IconCollection& Icons() const { return icons_; }
    [[nodiscard]] const TrailCollection& Trails() const { return trails_; }
    [[nodiscard]] int16_t CountWaypoints() const { return static_cast<int16_t>(waypoints_.Count()); }
    [[nodiscard]] int16_t CountRoutes() const { return static_cast<int16_t>(routes_.Count()); }
    [[nodiscard]] int16_t CountIcons() const { return static_cast<int16_t>(icons_.Count()); }
    [[nodiscard]] int16_t CountTrails() const { return static_cast<int16_t>(trails_.Count()); }

    void DeleteWaypoint(int16_t n);
    void DeleteRoute(int16_t n);
    void DeleteIcon(int16_t n);
    void DeleteTrail(int16_t n);
    void DeleteWaypoints(std::optional<int16_t> First = std::nullopt, std::optional<int16_t> Last = std::nullopt);
    void DeleteRoutes(std::optional<int16_t> First = std::nullopt, std::optional<int16_t> Last = std::nullopt);
    void DeleteIcons();
    void DeleteTrails(std::optional<int16_t> First = std::nullopt, std::optional<int16_t> Last = std::nullopt);

    WaypointObject* AddWaypoint(int16_t WptIndex, int32_t X, int32_t Y, int32_t Altitude, const std::string& Name,
                                int32_t Symbol, platform::Date DateModified, int32_t WaypointType);
    WaypointObject* AddFileWaypoint(int16_t WptIndex, double Latitude, double Longitude, const std::string& Name,
                                    int32_t Symbol, int32_t FileDate, const std::string& Comment, int32_t WaypointType);
    WaypointObject* AddNewFileWaypoint(int16_t WptIndex, int32_t X, int32_t Y, const std::string& Name, int32_t Symbol,
                                       int32_t FileDate, const std::string& Comment, int32_t WaypointType);
    RouteObject* AddRoute(int16_t RteIndex, const std::string& Name, int16_t NumWaypoints,
                          const std::vector<int16_t>& RouteWaypoints);
    RouteObject* AddRouteWithCollection(int16_t RteIndex, const std::string& Name, std::vector<int16_t> list);
    IconObject* AddWendleIcon(int16_t IcnIndex, int32_t Symbol, int32_t X, int32_t Y);
    IconObject* AddFileIcon(int16_t IcnIndex, int32_t Symbol, double Latitude, double Longitude);
    TrailObject* AddTrail(int16_t TrlIndex, const std::string& Name, int32_t X, int32_t Y,
                          const std::vector<int32_t>& XDeltas, const std::vector<int32_t>& YDeltas,
                          const std::vector<int16_t>* Continuous);

    WaypointObject* AddNewWaypoint(bool ShowError = true);
    RouteObject* AddNewRoute(bool ShowError = true);
    IconObject* AddNewIcon(bool ShowError = true);
    TrailObject* AddNewTrail(bool ShowError = true);
    // What AddNew... shows when every number of the kind ("waypoint",
    // "icon", ...) is taken.
    [[nodiscard]] static std::string UnableToCreateText(const std::string& kind);

    // Whole collections; none empties the kind without an event.
    void SetWaypoints(std::optional<WaypointCollection> NewWaypoints);
    void SetRoutes(std::optional<RouteCollection> NewRoutes);
    void SetIcons(std::optional<IconCollection> NewIcons);
    void SetTrails(std::optional<TrailCollection> NewTrails);

    // What the records report.
    void FireWaypointChanged(int16_t n);
    void FireRouteChanged(int16_t n);
    void FireTrailChanged(int16_t n);
    void FireIconChanged(int16_t n);
    void FireWaypointRemoved(int16_t n);
    void FireRouteRemoved(int16_t n);
    void FireTrailRemoved(int16_t n);
    void FireIconRemoved(int16_t n);

    // A record that the document holds under `from` now carries `to`.
    void RekeyWaypoint(const WaypointObject* record, int16_t from, int16_t to);
    void RekeyRoute(const RouteObject* record, int16_t from, int16_t to);
    void RekeyIcon(const IconObject* record, int16_t from, int16_t to);
    void RekeyTrail(const TrailObject* record, int16_t from, int16_t to);

    [[nodiscard]] int16_t WaypointCollectionIndex(int16_t WptIndex) const;
    [[nodiscard]] int16_t FindWaypoint(int16_t WptIndex) const;
    [[nodiscard]] int16_t CountRouteWpts() const;
    void DeleteUnusedTemporaryWaypoints();
    // Empties the document of its records; its name is the home's to change.
    void NewGPSDataFile();
    // An empty document to read a file into, for the data to take this one's
    // place only once the read has succeeded (TakeData): the units table,
    // the unit's limits, symbols and product of this one, the position
    // format; what the read has to tell goes to this one's observers.
    [[nodiscard]] std::unique_ptr<GPSData> NewForRead();
    // The records, the unit's limits, symbols and product, and the changed
    // flag of a document read by NewForRead in place of this one's, with the
    // event of a whole new list of each kind.
    void TakeData(GPSData& read);
    // Reads `file` into the document, or writes the document into it. False
    // when a file of the older format was not read whole (the document then
    // stays as it was) or not written, or a ".usr" file has no reader or
    // writer; a ".usr" file goes to the control, which reports its end later
    // (UsrFiles). Neither names the document.
    bool OpenFile(const std::string& file, bool CurrentlyConnected);
    bool SaveFile(const std::string& file);
    [[nodiscard]] static std::string AutoName(const std::string& prefix, int16_t n);

    // Unit limits.
    [[nodiscard]] int16_t MaxNumGPSWaypoints() const { return MaxNumGPSWaypoints_; }
    void SetMaxNumGPSWaypoints(int16_t v);
    [[nodiscard]] int16_t MaxNumGPSRoutes() const { return MaxNumGPSRoutes_; }
    void SetMaxNumGPSRoutes(int16_t v);
    [[nodiscard]] int16_t MaxNumGPSTrails() const { return MaxNumGPSTrails_; }
    void SetMaxNumGPSTrails(int16_t v);
    [[nodiscard]] int16_t MaxNumGPSIcons() const { return MaxNumGPSIcons_; }
    void SetMaxNumGPSIcons(int16_t v);
    [[nodiscard]] int16_t MaxNumGPSIconSymbols() const { return MaxNumGPSIconSymbols_; }
    void SetMaxNumGPSIconSymbols(int16_t n);
    [[nodiscard]] int16_t MaxNumGPSWptsPerRoute() const { return MaxNumGPSWptsPerRoute_; }
    void SetMaxNumGPSWptsPerRoute(int16_t v);
    [[nodiscard]] int16_t MaxNumGPSRouteWaypoints() const { return MaxNumGPSRouteWaypoints_; }
    void SetMaxNumGPSRouteWaypoints(int16_t v);
    [[nodiscard]] int16_t MaxNumGPSTrailDeltas() const { return MaxNumGPSTrailDeltas_; }
    void SetMaxNumGPSTrailDeltas(int16_t v);
    [[nodiscard]] int32_t ProductID() const { return ProductID_; }
    void SetProductID(int32_t p);
    [[nodiscard]] std::string UpdatePostfix() const;
    [[nodiscard]] float CurrentSoftwareVersion() const;
    void SetValidSymbols(const std::vector<bool>& NewValidSymbols);
    [[nodiscard]] bool ValidSymbol(int16_t index) const;
    void SetValidSymbol(int16_t index, bool Valid);
    // The symbol that the unit shows for a record's symbol: its first for one
    // it does not have. The record keeps its own; only what goes to the unit
    // is mapped.
    [[nodiscard]] int32_t UnitSymbol(int32_t symbol) const;
    [[nodiscard]] const GPSUnitTable& Units() const { return units_; }

    // The capacities stored as they are, without trimming: for the file readers.
    void StoreCapacities(std::optional<int16_t> waypoints, std::optional<int16_t> routes, std::optional<int16_t> trails,
                         std::optional<int16_t> icons, std::optional<int16_t> per_route,
                         std::optional<int16_t> route_waypoints, std::optional<int16_t> trail_points);

    // Drawing and the map's hit tests, names.
    void Draw(const WindowObject& Window) const;
    int32_t SelectObject(float X, float Y, const WindowObject& Window, float& MinDistance) const;
    bool EditObject(float X, float Y, const WindowObject& Window, float& MinDistance) const;
    WaypointObject* GetWaypoint(float X, float Y, const WindowObject& Window, float& MinDistance);
    [[nodiscard]] static std::string TranslateName(const std::string& name, int16_t n);
    static std::string FixName(std::string& name, int16_t maxlen);

    // Raising of the events, for the readers and the undo record.
    void RaiseWaypointListModified();
    void RaiseRouteListModified();
    void RaiseTrailListModified();
    void RaiseIconListModified();
    void RaiseFileError(const std::string& message);
    void ShowMessage(const std::string& text, const std::string& title, MessageIcon icon) const;

private:
    // Names the document: the home's alone (and a test's probe).
    friend class OpenDocuments;
    friend struct DocumentNameProbe;
    void SetFileName(const std::string& file) { file_name_ = file; }
    // Hands what a read into a document of NewForRead has to tell to the
    // document it was made for.
    class ReadMessages;

    void RecordRemoved() override;
    template <typename F>
    void Raise(F&& event) const;
    void RaiseWarning(const std::string& message);
    // Marks the document changed and raises a record's event.
    void RecordEvent(void (GPSDataObserver::*event)(int16_t), int16_t n);
    template <typename Record>
    void DeleteAll(RecordCollection<Record>& collection);
    template <typename Record>
    bool Replace(RecordCollection<Record>& collection, std::optional<RecordCollection<Record>> records);
    WaypointObject* WaypointSlot(int16_t n);
    template <typename Position>
    WaypointObject* FileWaypoint(int16_t WptIndex, Position position, const std::string& Name, int32_t Symbol,
                                 int32_t FileDate, const std::string& Comment, int32_t WaypointType);
    template <typename Record, typename Added, typename Fill>
    Record* AddNew(RecordCollection<Record>& collection, int16_t limit, bool ShowError, const char* kind, Added added,
                   Fill fill);
    template <typename Record>
    std::pair<Record*, bool> Slot(RecordCollection<Record>& collection, int16_t n);
    template <typename Record>
    std::optional<int16_t> LowestFree(const RecordCollection<Record>& collection, int16_t limit) const;
    void LowerRecordCount(int kind, int16_t v);

    std::vector<GPSDataObserver*> observers_;
    std::string file_name_;
    // What a read into this document has to tell, when it was made for one.
    std::unique_ptr<ReadMessages> read_messages_;
    bool blnDirty_ = false;
    int32_t PositionFormat_ = 0;
    std::string path_;
    std::shared_ptr<RouteObject> editing_route_;

    WaypointCollection waypoints_;
    RouteCollection routes_;
    IconCollection icons_;
    TrailCollection trails_;

    int16_t MaxNumGPSWaypoints_ = 999;
    int16_t MaxNumGPSRoutes_ = 99;
    int16_t MaxNumGPSTrails_ = 2;
    int16_t MaxNumGPSIcons_ = 999;
    int16_t MaxNumGPSIconSymbols_ = 28;
    int16_t MaxNumGPSWptsPerRoute_ = 99;
    int16_t MaxNumGPSRouteWaypoints_ = 2000;
    int16_t MaxNumGPSTrailDeltas_ = 3000;
    int32_t ProductID_ = -1;
    std::vector<bool> valid_symbols_;
    GPSUnitTable units_;
};

}  // namespace ktv
