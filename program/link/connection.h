// The program's one link to a unit and to the parallel-port card reader. It
// speaks no protocol of its own: every unit operation is a call of the control,
// bracketed by the host rule (the unit's host selected before the calls, the
// program's own host after them), because the rest of the program talks to the
// control's current host and relies on it being its own.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/conversions/date_value.h"
#include "program/data/dates.h"

namespace ktv {

class GPSData;

// A trail point: Mercator east and north, and whether the line continues to it.
struct TrailPoint {
    int32_t X = 0;
    int32_t Y = 0;
    bool Continuous = false;
    friend bool operator==(const TrailPoint&, const TrailPoint&) = default;
};

// What Connection needs of the control; QuillaneLinkControl (quillane_link.h)
// forwards it to the control, tests put a scripted unit behind it. The time
// conversions of the base are the control's own, made without a unit.
class LinkControl : public QuillaneTimeMethods {
public:
    virtual ~LinkControl() = default;

    virtual int16_t SelectHost(int16_t host) = 0;
    virtual int16_t GetCurrentHost() = 0;
    virtual void CPRequestNewComponentUpdate() = 0;
    virtual void NWRequestNewHostUpdate() = 0;
    virtual void NWRequestHostRemovedUpdate() = 0;
    // Starts a serial link on the port (1 to 4); whether the port opened.
    virtual bool OpenComPort(int16_t port) = 0;
    virtual void NetworkRemoveComPort(int16_t port) = 0;
    virtual void NetworkDisconnect() = 0;
    // Closes the links themselves (TCP and serial), which NetworkDisconnect
    // keeps; without a control behind it nothing is linked.
    virtual void CloseLinks() {}
    // Closes the one link whose far end the host is (its TCP link or serial
    // port) and forgets the host; the other links stay.
    virtual void CloseHostLink(int16_t /*host*/) {}

    virtual int16_t FLOpenLptPort(int16_t port) = 0;
    virtual void FLCloseLptPort() = 0;
    virtual void FLRequestFlashFilesChangeUpdate(int16_t request) = 0;
    virtual void FLRequestNewDeviceReadyUpdate(int16_t request) = 0;
    virtual int32_t FLGetNumDevices(int16_t* count) = 0;
    struct DeviceStatus {
        int32_t FlashDeviceType = 0;
        bool Ready = false;
        bool Formatted = false;
        int32_t DeviceSize = 0;
        int32_t BytesUsed = 0;
    };
    virtual int32_t FLGetDeviceStatus(int16_t device, DeviceStatus* status) = 0;
    virtual int32_t FLGetDeviceName(int16_t device, std::string* name) = 0;

    virtual int32_t TEGetProductInfo(std::string* name, int32_t* major, int32_t* minor) = 0;
    virtual void DSGetMaxWaypoints(int16_t* value) = 0;
    virtual void DSGetMaxRoutes(int16_t* value) = 0;
    virtual void DSGetMaxTrails(int16_t* value) = 0;
    virtual void DSGetMaxIcons(int16_t* value) = 0;
    virtual void DSGetMaxWaypointsPerRoute(int16_t* value) = 0;
    // The symbols the unit shows; `count` as the unit reports it, `symbols`
    // what it actually sent (the two can disagree).
    virtual int32_t WFGetWaypointSymbolsUsed(int16_t* count, std::vector<int32_t>* symbols) = 0;
    virtual int32_t DSGetNumWaypoints(int16_t* value) = 0;
    virtual int32_t DSGetNumRoutes(int16_t* value) = 0;
    virtual int32_t DSGetNumTrails(int16_t* value) = 0;
    virtual int32_t DSGetNumIcons(int16_t* value) = 0;

    // Icons.
    virtual void DSDeleteAllIcons() = 0;
    virtual int32_t DSAddIcon(int32_t mlat, int32_t mlon, int32_t symbol, int16_t* index) = 0;
    virtual int32_t DSGetIcon(int16_t index, int32_t* mlat, int32_t* mlon, int32_t* symbol) = 0;

    // Trails.
    virtual void DSDeleteAllTrails() = 0;
    virtual int32_t DSCreateTrail(int16_t* trail) = 0;
    virtual int32_t DSSetMaxTrailSize(int16_t trail, int16_t size) = 0;
    virtual int32_t DSSetTrailName(int16_t trail, const std::string& name) = 0;
    virtual int32_t DSAddTrailSection(int16_t trail, const std::vector<TrailPoint>& points) = 0;
    virtual int32_t DSSaveTrail(int16_t trail) = 0;
    virtual int32_t DSGetTrailNum(int16_t position, int16_t* trail) = 0;
    virtual int32_t DSGetTrailIndex(int16_t trail, int16_t* position) = 0;
    virtual int32_t DSGetNumTrailPoints(int16_t trail, int16_t* count) = 0;
    virtual int32_t DSGetTrailName(int16_t trail, std::string* name) = 0;
    // Up to `count` points from `start`; `points` holds what was read.
    virtual int32_t DSGetTrailSection(int16_t trail, int16_t start, int16_t count, std::vector<TrailPoint>* points) = 0;
    virtual void DSDeleteTrail(int16_t trail) = 0;

    // Waypoints.
    struct WaypointRecord {
        int32_t MLat = 0;
        int32_t MLon = 0;
        int32_t Altitude = 0;
        std::string Name;
        int32_t JulianTime = 0;
        int32_t SymbolID = 0;
        int32_t WaypointType = 0;
    };
    virtual void DSDeleteAllWaypoints() = 0;
    virtual int32_t DSSetWaypoint(int16_t waypoint, const WaypointRecord& record) = 0;
    virtual void DSDeleteWaypoint(int16_t waypoint) = 0;
    virtual int32_t DSGetWaypointNum(int16_t position, int16_t* waypoint) = 0;
    virtual int32_t DSGetWaypointIndex(int16_t waypoint, int16_t* position) = 0;
    virtual int32_t DSGetWaypoint(int16_t waypoint, WaypointRecord* record) = 0;

    // Routes.
    virtual void DSDeleteAllRoutes() = 0;
    virtual void DSDeleteRoute(int16_t route) = 0;
    virtual int32_t DSCreateRoute(int16_t* route) = 0;
    virtual int32_t DSSetRouteName(int16_t route, const std::string& name) = 0;
    virtual int32_t DSGetRouteName(int16_t route, std::string* name) = 0;
    virtual int32_t DSSetRouteDirection(int16_t route, bool reverse) = 0;
    virtual int32_t DSGetNumRouteLegs(int16_t route, int16_t* count) = 0;
    virtual int32_t DSGetRouteLeg(int16_t route, int16_t leg, int16_t* waypoint) = 0;
    virtual int32_t DSInsertRouteLeg(int16_t route, int16_t leg, int16_t waypoint) = 0;
    virtual void DSDeleteRouteLeg(int16_t route, int16_t leg) = 0;
    virtual int32_t DSSaveRoute(int16_t route) = 0;
    virtual int32_t DSGetRouteNum(int16_t position, int16_t* route) = 0;
    virtual int32_t DSGetRouteIndex(int16_t route, int16_t* position) = 0;

    // A file written onto a card of the selected host in packets. Without a
    // control behind them they fail.
    virtual int32_t FLOpenFileForWrite(int16_t /*device*/, int32_t /*size*/, const std::string& /*name*/,
                                       int32_t /*modified*/, int16_t /*attributes*/, int16_t /*type*/,
                                       int32_t* /*handle*/) {
        return -1;
    }
    virtual int32_t FLWriteFileData(int32_t /*handle*/, int32_t /*size*/, const uint8_t* /*data*/) { return -1; }
    virtual int32_t FLCloseFile(int32_t /*handle*/) { return -1; }
    virtual int32_t FLEraseFile(int32_t /*handle*/) { return -1; }
    // The files of the selected host, by index.
    virtual int32_t FLGetNumFiles(int16_t* /*count*/) { return -1; }
    // The next index at or after `index` of a file not on the map registry;
    // -1 when there is none.
    virtual int16_t FLGetNextNonRegistryFile(int16_t /*index*/) { return -1; }
    struct FileStatus {
        int32_t FileHandle = 0;
        int32_t FileSize = 0;
        int16_t DeviceID = 0;
        std::string FileName;
    };
    virtual int32_t FLGetFileStatus(int16_t /*index*/, FileStatus* /*status*/) { return -1; }
    // The files on the device of the selected host that FLGetFileStatus does
    // not list; a unit that does not know the call answers a failure.
    virtual int32_t FLGetUnlistedFiles(int16_t /*device*/, int32_t* /*count*/) { return -1; }
    // Up to `count` bytes of a file of the selected host from `position`;
    // `data` holds what was read (fewer at the file's end).
    virtual int32_t FLReadFile(int32_t /*handle*/, int32_t /*position*/, int32_t /*count*/,
                               std::vector<uint8_t>* /*data*/) {
        return -1;
    }

    // The user data of the selected host's data store written to, or read
    // from, a storage device in the background; the data-search events
    // report progress and the end. Without a control behind them nothing
    // starts (and no event comes).
    virtual void DRSaveUserData(int16_t /*DataTypes*/, int16_t /*DeviceID*/, int32_t /*JulianCurrentDate*/) {}
    virtual void DRLoadUserData(int16_t /*DataTypes*/, int16_t /*DeviceID*/) {}
};

// The windows around the link: the master-map window's card list and frames,
// the main window's status text, buttons and message boxes, and the connect
// watchdog timer.
class LinkView {
public:
    virtual ~LinkView() = default;

    // The card list: entries with a text and a key (host * 5 + device).
    virtual int DeviceCount() = 0;
    virtual int32_t DeviceKey(int index) = 0;
    virtual void RemoveDevice(int index) = 0;
    virtual void AddDevice(const std::string& text, int32_t key) = 0;
    // -1 when none is selected.
    virtual int SelectedDevice() = 0;
    virtual void SelectDevice(int index) = 0;
    virtual void DevicesClick() = 0;
    virtual void ClearFiles() = 0;
    virtual void ShowCardFrames() = 0;
    virtual void RedrawMap(int delay_ms) = 0;
    virtual void EnableButtons() = 0;

    virtual void StatusText(const std::string& text) = 0;
    // style: 16 critical stop, 64 information; an empty title means the
    // program's own title.
    virtual void MessageBox(const std::string& text, int style, const std::string& title) = 0;
    virtual void SetWatchdog(bool on) = 0;
    // The transfer's progress in percent; 100 or more is complete.
    virtual void ProgressMade(float percent) = 0;
};

// The events of Connection, by number (the number is the receiver's key).
enum class ConnectionEvent : int {
    ConnectedStatusChanged = 1,
    WendleError = 2,
    ProductInformation = 3,
    ProductName = 4,
    NumFlashSections = 5,
    FlashSectionStatus = 6,
    WaypointSent = 7,
    Waypoint = 8,
    RouteSent = 9,
    Route = 10,
    Icon = 11,
    IconSent = 12,
    NumIcons = 13,
    NumIconsSent = 14,
    TrailSent = 15,
    Reserved16 = 16,
    Trail = 17,
    ProgressFlash = 18,
    FlashErased = 19,
    ProgrammingStarted = 20,
    ProgramFlashMemorySent = 21,
};

// A waypoint read from the unit. WaypointStatus is false when it could not be
// read; the other values are then what the unit left in them. The number is
// the unit's word, as are a route's waypoint numbers: the receiver checks
// them against the document's limits.
struct WaypointArgs {
    int16_t WaypointIndex = 0;
    bool WaypointStatus = false;
    int16_t IconSymbol = 0;
    int32_t X = 0;
    int32_t Y = 0;
    int32_t Altitude = 0;
    std::string NameText;
    platform::Date ModifiedDate{};
    int32_t WaypointType = 0;
};

struct ProductInformationArgs {
    int32_t ProductID = 0;
    int16_t NumWpts = 0;
    int16_t NumRoutes = 0;
    int16_t NumTrails = 0;
    int16_t NumIcons = 0;
    int16_t NumIconSymbols = 0;
    int16_t NumWptsPerRoute = 0;
    std::vector<bool> ValidSymbols;
};

// The receiver of Connection's events; every member does nothing unless
// overridden. Events 5, 6, 18 and 19 keep their place although nothing
// raises them.
class ConnectionEvents {
public:
    virtual ~ConnectionEvents() = default;
    virtual void ConnectedStatusChanged() {}
    // The unit went, or stopped answering, while linked: raised before the
    // status change, and by any unit call made without a unit, so that a
    // transfer waiting for an answer ends.
    virtual void UnitLost() {}
    virtual void WendleError(int16_t /*ErrorCode*/) {}
    virtual void ProductInformation(const ProductInformationArgs& /*args*/) {}
    virtual void ProductName(const std::string& /*ProductName*/, float /*ProductVersion*/) {}
    virtual void NumFlashSections(int16_t /*NumFlashSections*/) {}
    virtual void FlashSectionStatus(int16_t /*FlashSectionNumber*/) {}
    virtual void WaypointSent(int16_t /*WaypointIndex*/) {}
    // With Accepted false when the unit refused the waypoint; by default the
    // one-argument event above.
    virtual void WaypointSent(int16_t WaypointIndex, bool /*Accepted*/) { WaypointSent(WaypointIndex); }
    virtual void Waypoint(const WaypointArgs& /*args*/) {}
    virtual void RouteSent(int16_t /*RouteIndex*/) {}
    // With Accepted false when the unit refused any part of the route; by
    // default the one-argument event above.
    virtual void RouteSent(int16_t RouteIndex, bool /*Accepted*/) { RouteSent(RouteIndex); }
    // A route that could not be read has an empty name and no waypoints.
    virtual void Route(int16_t /*RouteIndex*/, const std::string& /*RouteName*/,
                       const std::vector<int16_t>& /*Waypoints*/) {}
    // Accepted is false when the unit refused the icon.
    virtual void IconSent(int16_t /*IconIndex*/, bool /*Accepted*/) {}
    // IconIndex is -1 for an icon that could not be read.
    virtual void Icon(int16_t /*IconIndex*/, int16_t /*IconSymbol*/, int32_t /*X*/, int32_t /*Y*/) {}
    virtual void NumIcons(int16_t /*NumIcons*/) {}
    virtual void NumIconsSent() {}
    // Accepted is false when the unit refused any part of the trail.
    virtual void TrailSent(int16_t /*TrailIndex*/, bool /*Accepted*/) {}
    // HasPoints is false for a trail that could not be read (the point lists
    // are then absent, not merely empty).
    virtual void Trail(int16_t /*TrailIndex*/, const std::string& /*TrailName*/, int32_t /*OriginX*/,
                       int32_t /*OriginY*/, bool /*HasPoints*/, const std::vector<TrailPoint>& /*Points*/) {}
    virtual void ProgressFlash(float /*Percent*/) {}
    virtual void FlashErased() {}
    virtual void ProgrammingStarted() {}
    virtual void ProgramFlashMemorySent(bool /*Success*/) {}
};

// Whether a status of a unit call says that the unit was not reached or did
// not answer in time, rather than that it refused what it was asked.
[[nodiscard]] bool UnitUnreachable(int32_t status);

// The error code of a unit whose limits or symbols cannot be used.
inline constexpr int16_t kUnitCommunicationError = 782;
// Unit symbol numbers start here; the program's symbol index is the unit's
// number less this.
inline constexpr int32_t kUnitSymbolBase = 10000;
// The most symbols a unit may announce; larger numbers are refused rather than
// sizing an array from what the peer sent.
inline constexpr int32_t kMaxUnitSymbols = 256;

class Connection {
public:
    // The control's component identifiers the link follows.
    static constexpr int32_t kComponentDirectory = 1;
    static constexpr int32_t kDataStore = 6;
    static constexpr int32_t kStorageDevices = 8;
    static constexpr int32_t kTest = 22;
    // A card slot in a unit's list of storage devices.
    static constexpr int32_t kCardSlotDevice = 3;
    // The connect watchdog's interval.
    static constexpr int kWatchdogMs = 200;

    Connection(LinkControl& control, LinkView& view, ConnectionEvents& events, const GPSData* data = nullptr);

    // Public variables.
    bool ConnectionIsWendle = false;
    bool AutoSelectComPort = true;
    int32_t FileHandle = 0;
    int16_t RemoteHostHandle = 0;
    int16_t LocalHostHandle = 0;
    bool LPTPortOpen = false;

    // Properties.
    [[nodiscard]] int16_t ComPort() const;
    void SetComPort(int16_t value) { com_port_number_ = value; }
    [[nodiscard]] int32_t BaudRate() const;
    void SetBaudRate(int32_t value);
    [[nodiscard]] int32_t NextBaudRate() const;
    [[nodiscard]] int16_t NextComPort() const;
    [[nodiscard]] int16_t LPTPort() const { return lpt_port_number_; }
    void SetLPTPort(int16_t value) { lpt_port_number_ = value; }
    [[nodiscard]] bool Connected() const { return link_up_; }
    // What the unit is linked over, for the status bar: "COM<n>" when it came
    // over the serial port that a connect attempt opened, otherwise "TCP/IP".
    [[nodiscard]] std::string LinkName() const;
    // A unit host is up or the card reader is open.
    [[nodiscard]] bool Linked() const { return link_up_ || LPTPortOpen; }

    // Commands.
    void RequestUpdates();
    [[nodiscard]] bool Connect();
    void OpenLPTPort();
    void CloseLPTPort();
    void Disconnect();

    // Product information and limits.
    void GetProductInformation();
    void GetProductName();
    [[nodiscard]] int16_t GetLastWaypoint();
    [[nodiscard]] int16_t GetLastRoute();
    [[nodiscard]] int16_t GetLastTrail();
    [[nodiscard]] int16_t GetLastIcon();

    // Icons.
    void DeleteAllIcons();
    void SetIcon(int16_t index, bool setting_all, int32_t x, int32_t y, int16_t symbol);
    void GetIcon(int16_t index);
    void GetNumIcons();
    void SetNumIcons(int16_t unused);
    // The program's symbol index of a unit symbol number; numbers outside the
    // unit's symbol range give symbol 0.
    [[nodiscard]] static int16_t SymbolIndexOf(int32_t unit_symbol);

    // Trails. A unit trail section holds at most this many points.
    static constexpr int16_t kTrailSectionPoints = 512;
    static constexpr int16_t kMinTrailSize = 2000;
    void DeleteAllTrails();
    void SetTrail(int16_t trail, const std::string& name, bool setting_all, const std::vector<TrailPoint>& points);
    void GetTrail(int16_t trail, bool getting_all);
    // The range of trails the transfer dialog chose, for the progress values.
    void SetTrailRange(int16_t first, int16_t last) {
        first_trail_ = first;
        last_trail_ = last;
    }
    [[nodiscard]] float TrailProgress(int16_t trail, int32_t done, int32_t total) const;

    // Waypoints. The program's symbol index of a waypoint's unit symbol
    // number, old-style codes included.
    [[nodiscard]] static int16_t WaypointSymbolIndexOf(int32_t unit_symbol);
    void DeleteAllWaypoints();
    void SetWaypoint(int16_t number, bool setting_all, bool enabled, int16_t symbol, int32_t x, int32_t y,
                     int32_t altitude, const std::string& name, platform::Date modified, int32_t type);
    void GetWaypoint(int16_t number, bool getting_all);

    // Routes. `waypoints` null is a route without a waypoint list.
    void DeleteAllRoutes();
    void SetRoute(int16_t number, bool setting_all, const std::string& name, const std::vector<int16_t>* waypoints);
    void GetRoute(int16_t number, bool getting_all);

    // Card writing: opens the file on card `DeviceNumber` of host `Host` (the
    // unit's host when -1), with its short name when the card refuses the
    // long one; raises ProgrammingStarted.
    static constexpr int16_t kMapLibraryFileType = 10;
    [[nodiscard]] bool StartFlashProgramming(const std::string& FileName, int16_t DeviceNumber, int32_t FileSize,
                                             int16_t Host = -1);
    // Writes one packet; ProgramFlashMemorySent(true) when written. A failed
    // packet closes and erases the partial file, says so and raises
    // ProgramFlashMemorySent(false); a unit that is gone raises UnitLost
    // instead and is sent nothing more.
    void ProgramFlash(int16_t SectionNumber, int32_t FlashAddress, int16_t Length, const std::vector<uint8_t>& Packet);
    // Closes the card file written; false, with the error said and the file
    // erased, when its close failed (what it still held did not reach the
    // card) or no file was open.
    [[nodiscard]] bool FlashProgramDone(int32_t EndAddress);
    // Closes and erases a card file being written; nothing when none is.
    void AbandonCardFile();
    [[nodiscard]] bool CardFileOpen() const { return card_file_open_; }

    // The control's events.
    void CPNewComponent(int16_t host, int32_t component, int16_t major, int16_t minor);
    void FLFlashFilesChanged(int16_t request);
    void FLNewDeviceReady(int16_t request, int16_t device);
    void NWNewHost(int16_t host);
    void NWHostRemoved(int16_t host);
    // The connect watchdog's tick.
    void WatchdogTimer();

    // The text of a card-list entry.
    [[nodiscard]] static std::string DeviceEntryText(const std::string& name, bool formatted, int32_t size,
                                                     int32_t used);

private:
    // Says that the card file could not be written from the address on and
    // raises ProgramFlashMemorySent(false).
    void CardWriteFailed(int32_t FlashAddress);
    // A card call's status that says the card's unit is gone: the write ends
    // as a lost unit (UnitLost), and nothing more goes to that unit.
    [[nodiscard]] bool CardHostLost(int32_t status);
    // Erases the card file being written; says so when the card keeps it.
    void EraseCardFile();
    // Whether the file of that name (in any case) on the card of the host
    // holds the bytes of the file `path`, `size` bytes long; false when
    // either cannot be read whole.
    [[nodiscard]] bool SameCardFile(int16_t host, int16_t device, const std::string& name, const std::string& path,
                                    int32_t size);
    // The files on the card of the host, in the card's order; none when the
    // card's files cannot be read.
    [[nodiscard]] std::vector<LinkControl::FileStatus> CardFiles(int16_t host, int16_t device);
    friend struct ConnectionProbe;

    [[nodiscard]] bool ScanComPorts();
    [[nodiscard]] bool ReleaseComPort();
    void RemoveHostDevices(int16_t host);
    // Whether the card list has an entry of that host.
    [[nodiscard]] bool HostHasCard(int16_t host);
    void FetchProductInformation();
    int16_t CountOnUnit(int32_t (LinkControl::*call)(int16_t*), int16_t not_linked);
    // Whether a unit call succeeded; a status saying the unit could not be
    // reached is noted, for LostUnitAnswered to act on once the host bracket
    // is closed.
    [[nodiscard]] bool Ok(int32_t status);
    // After a unit call's bracket: when a call found the unit unreachable the
    // unit is let go as a lost one, and true is returned (the caller raises
    // no event of its own).
    [[nodiscard]] bool LostUnitAnswered();
    // The same for a call made to the host's card.
    [[nodiscard]] bool LostHostAnswered(int16_t host);
    // A unit call made while nothing is linked: tells the receiver that no
    // answer will come.
    [[nodiscard]] bool NoUnit();
    // Every link closed and every unit forgotten, as Disconnect does.
    void LetTheUnitGo();
    // One unit that went or stopped answering let go: its own link closed,
    // the others kept. When it was the program's unit, the unit linked last
    // of those left takes its place; without one nothing is linked.
    void LetGoOfUnit(int16_t host);
    // After the program's unit was let go: the product information of the
    // one in its place, as when it came in.
    void AskTheNextUnit();
    // Empties the unit's route of that number for a new content, or makes a
    // new route when there is none (the number it got replaces `number`);
    // whether the unit took it.
    [[nodiscard]] bool EmptyUnitRoute(int16_t& number);
    // A new route in the unit; its number replaces `number` when it was made.
    [[nodiscard]] bool CreateUnitRoute(int16_t& number);

    LinkControl& control_;
    LinkView& view_;
    ConnectionEvents& events_;
    const GPSData* data_;

    bool link_up_ = false;
    // The port a connect attempt opened and has not let go (0: none), and the
    // port the unit came over (0: not a serial port).
    int16_t open_com_port_ = 0;
    int16_t unit_com_port_ = 0;
    int16_t com_port_number_ = 0;
    int16_t lpt_port_number_ = 0;
    static constexpr int32_t kBaudRates[8] = {1200, 2400, 4800, 9600, 19200, 38400, 57600, 115200};
    int16_t baud_index_ = 7;
    int16_t scan_start_port_ = 0;
    int32_t scan_start_baud_rate_ = 0;
    int16_t open_count_ = 0;
    bool data_store_seen_ = false;
    bool test_seen_ = false;
    int16_t first_trail_ = 0;
    int16_t last_trail_ = 0;
    // The units linked, in the order they came in, each with the serial
    // port it came over (0: none).
    struct LinkedUnit {
        int16_t host;
        int16_t com_port;
    };
    std::vector<LinkedUnit> linked_units_;
    bool card_file_open_ = false;
    bool unit_unreachable_ = false;
    int16_t card_file_host_ = 0;
    std::string card_file_name_;
};

}  // namespace ktv
