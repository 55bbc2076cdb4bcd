// Connection's calls forwarded to the control.
#pragma once

#include "control/automation/quillane_interface.h"
#include "program/link/connection.h"

namespace ktv {

// Lets the link code reach the real control through the LinkControl interface: callers hold a
// LinkControl, and this adapter carries their calls to the one control it was built on. The calls
// share that control's selected host, so a caller selects a host, makes its calls and then selects
// the local host again. Results come back through pointers or references, and many calls also
// return a status, where 0 is success.
class QuillaneLinkControl : public LinkControl {
public:
    // The control's serial ports, COM1 to COM4.
    static constexpr int16_t kControlComPorts = 4;

    // Binds the reference and calls nothing on the control, so an adapter can be built before the
    // control is attached, as the card tests do.
    explicit QuillaneLinkControl(qp::IQuillane& control) : control_(control) {}

    // The selection belongs to the control, not to this object: code that calls the control
    // directly sees it too. A path that returns early without restoring the local host leaves
    // later calls going to the unit.
    int16_t SelectHost(int16_t host) override;
    int16_t GetCurrentHost() override;
    void CPRequestNewComponentUpdate() override;
    void NWRequestNewHostUpdate() override;
    void NWRequestHostRemovedUpdate() override;
    bool OpenComPort(int16_t port) override;
    void NetworkRemoveComPort(int16_t port) override;
    void NetworkDisconnect() override;
    void CloseLinks() override;
    void CloseHostLink(int16_t host) override;
    int16_t FLOpenLptPort(int16_t port) override;
    void FLCloseLptPort() override;
    void FLRequestFlashFilesChangeUpdate(int16_t request) override;
    void FLRequestNewDeviceReadyUpdate(int16_t request) override;
    int32_t FLGetNumDevices(int16_t* count) override;
    // A return of 0 only means the status was read. A card is usable once Ready and Formatted are
    // also set, which can come a moment after the unit links.
    int32_t FLGetDeviceStatus(int16_t device, DeviceStatus* status) override;
    int32_t FLGetDeviceName(int16_t device, std::string* name) override;
    int32_t TEGetProductInfo(std::string* name, int32_t* major, int32_t* minor) override;
    void DSGetMaxWaypoints(int16_t* value) override;
    void DSGetMaxRoutes(int16_t* value) override;
    void DSGetMaxTrails(int16_t* value) override;
    void DSGetMaxIcons(int16_t* value) override;
    void DSGetMaxWaypointsPerRoute(int16_t* value) override;
    int32_t WFGetWaypointSymbolsUsed(int16_t* count, std::vector<int32_t>* symbols) override;
    int32_t DSGetNumWaypoints(int16_t* value) override;
    int32_t DSGetNumRoutes(int16_t* value) override;
    int32_t DSGetNumTrails(int16_t* value) override;
    int32_t DSGetNumIcons(int16_t* value) override;
    void DSDeleteAllIcons() override;
    int32_t DSAddIcon(int32_t mlat, int32_t mlon, int32_t symbol, int16_t* index) override;
    int32_t DSGetIcon(int16_t index, int32_t* mlat, int32_t* mlon, int32_t* symbol) override;
    void DSDeleteAllTrails() override;
    int32_t DSCreateTrail(int16_t* trail) override;
    int32_t DSSetMaxTrailSize(int16_t trail, int16_t size) override;
    int32_t DSSetTrailName(int16_t trail, const std::string& name) override;
    int32_t DSAddTrailSection(int16_t trail, const std::vector<TrailPoint>& points) override;
    int32_t DSSaveTrail(int16_t trail) override;
    int32_t DSGetTrailNum(int16_t position, int16_t* trail) override;
    int32_t DSGetTrailIndex(int16_t trail, int16_t* position) override;
    int32_t DSGetNumTrailPoints(int16_t trail, int16_t* count) override;
    int32_t DSGetTrailName(int16_t trail, std::string* name) override;
    // Start and count are 16-bit, so one call can ask for at most 32767 points.
    int32_t DSGetTrailSection(int16_t trail, int16_t start, int16_t count, std::vector<TrailPoint>* points) override;
    void DSDeleteTrail(int16_t trail) override;

    void JulianToTime(int32_t JulianTime, int16_t& Year, int16_t& Month, int16_t& Day, int16_t& Hour, int16_t& Minute,
                      int16_t& Second) override;
    void TimeToJulian(int16_t Year, int16_t Month, int16_t Day, int16_t Hour, int16_t Minute, int16_t Second,
                      int32_t& JulianTime) override;

    // Gives no status; a caller that must know the store is empty asks DSGetNumWaypoints
    // afterwards.
    void DSDeleteAllWaypoints() override;
    int32_t DSSetWaypoint(int16_t waypoint, const WaypointRecord& record) override;
    void DSDeleteWaypoint(int16_t waypoint) override;
    // Turns a place in the list, counted from 0, into the number that DSGetWaypoint takes. The two
    // need not be equal.
    int32_t DSGetWaypointNum(int16_t position, int16_t* waypoint) override;
    int32_t DSGetWaypointIndex(int16_t waypoint, int16_t* position) override;
    int32_t DSGetWaypoint(int16_t waypoint, WaypointRecord* record) override;

    void DSDeleteAllRoutes() override;
    void DSDeleteRoute(int16_t route) override;
    int32_t DSCreateRoute(int16_t* route) override;
    int32_t DSSetRouteName(int16_t route, const std::string& name) override;
    int32_t DSGetRouteName(int16_t route, std::string* name) override;
    int32_t DSSetRouteDirection(int16_t route, bool reverse) override;
    int32_t DSGetNumRouteLegs(int16_t route, int16_t* count) override;
    int32_t DSGetRouteLeg(int16_t route, int16_t leg, int16_t* waypoint) override;
    int32_t DSInsertRouteLeg(int16_t route, int16_t leg, int16_t waypoint) override;
    void DSDeleteRouteLeg(int16_t route, int16_t leg) override;
    int32_t DSSaveRoute(int16_t route) override;
    int32_t DSGetRouteNum(int16_t position, int16_t* route) override;
    int32_t DSGetRouteIndex(int16_t route, int16_t* position) override;

    int32_t FLOpenFileForWrite(int16_t device, int32_t size, const std::string& name, int32_t modified,
                               int16_t attributes, int16_t type, int32_t* handle) override;
    // A refused packet ends the write: with 512-byte packets, a failure on the third is reported
    // at address 1024, after two were taken.
    int32_t FLWriteFileData(int32_t handle, int32_t size, const uint8_t* data) override;
    // The result matters as much as a packet's: the last block may reach the card only here, so a
    // write whose packets were all accepted can still fail.
    int32_t FLCloseFile(int32_t handle) override;
    int32_t FLEraseFile(int32_t handle) override;
    // Counts a file still being written, but not those whose paths are too long for the unit to
    // open.
    int32_t FLGetNumFiles(int16_t* count) override;
    int16_t FLGetNextNonRegistryFile(int16_t index) override;
    int32_t FLGetFileStatus(int16_t index, FileStatus* status) override;
    int32_t FLGetUnlistedFiles(int16_t device, int32_t* count) override;
    int32_t FLReadFile(int32_t handle, int32_t position, int32_t count, std::vector<uint8_t>* data) override;
    // Returns no result; the outcome arrives later as a control event carrying an error code, so
    // the caller has to keep handling events until then.
    void DRSaveUserData(int16_t DataTypes, int16_t DeviceID, int32_t JulianCurrentDate) override;
    void DRLoadUserData(int16_t DataTypes, int16_t DeviceID) override;

private:
    // Borrowed, not owned: the control must outlive this object. The tests declare control,
    // adapter and link in that order, so they are destroyed in reverse.
    qp::IQuillane& control_;
};

}  // namespace ktv
