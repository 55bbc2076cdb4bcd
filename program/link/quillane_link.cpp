/*
 * Carries the program's link calls to the control object held in control_, so that callers deal in
 * bools, strings, vectors and records instead of the control's variants and safe arrays. Many
 * methods hand their arguments and the result straight on; the others convert on the way in or
 * out, or drop values the program does not take. Where a status comes back, 0 is success, and it
 * is returned for the caller to check. The control's current host is shared state: a call meant
 * for the unit needs SelectHost first, which the host brackets do. Closing links goes past the
 * automation methods to functions exported by the control's own module.
 */
#include "program/link/quillane_link.h"

#include <dlfcn.h>

#include <functional>
#include <memory>
#include <string>

#include "platform/automation/safe_array.h"
#include "platform/serial/serial_device.h"
#include "program/data/debug_trace.h"

namespace ktv {

// The result has to come back unchanged: UnitHost and SavedHost compare it with the host they
// asked for to learn whether the selection took.
int16_t QuillaneLinkControl::SelectHost(int16_t host) { return control_.SelectHost(host); }
int16_t QuillaneLinkControl::GetCurrentHost() { return control_.GetCurrentHost(); }
void QuillaneLinkControl::CPRequestNewComponentUpdate() { control_.CPRequestNewComponentUpdate(); }
void QuillaneLinkControl::NWRequestNewHostUpdate() { control_.NWRequestNewHostUpdate(); }
void QuillaneLinkControl::NWRequestHostRemovedUpdate() { control_.NWRequestHostRemovedUpdate(); }

// True means that the device could be opened a moment ago and the port was handed to the control,
// not that the control's own opening succeeded. Port 3 is tried as "COM3".
bool QuillaneLinkControl::OpenComPort(int16_t port) {
    // The control's serial link has four ports and opens its device on a
    // thread of its own, reporting nothing; the device is tried here first, so
    // that a port that is missing or held by another program is reported.
    if (port < 1 || port > kControlComPorts) {
        return false;
    }
    platform::SerialDevice device;
    if (!device.Open("COM" + std::to_string(port))) {
        return false;
    }
    // The trial opening ends before the control is given the port, because the control opens the
    // same device itself.
    device.Close();
    control_.NetworkAddComPort(port);
    return true;
}

void QuillaneLinkControl::NetworkRemoveComPort(int16_t port) { control_.NetworkRemoveComPort(port); }
void QuillaneLinkControl::NetworkDisconnect() { control_.NetworkDisconnect(); }

namespace {

// Calls an export of the control's module beside its automation methods: the
// module is the one whose code the control object runs, and a control built
// into the program itself is found among the program's own symbols. False
// when the module has no such export.
bool WithControlExport(const qp::IQuillane& control, const char* name, const std::function<void(void*)>& call) {
    // The first pointer in a polymorphic object is its virtual table pointer on the platforms that
    // offer dladdr, and that table lies in the module that implements the control. This holds only
    // while IQuillane keeps that pointer at offset 0. dladdr returns 0 for an address that belongs
    // to no loaded module.
    Dl_info module{};
    if (dladdr(*reinterpret_cast<void* const*>(&control), &module) == 0 || module.dli_fname == nullptr) {
        return false;
    }
    // RTLD_NOLOAD yields a handle only for a module that is already loaded, so no second copy with
    // its own state can come in. The handle still counts as a reference and has to be closed.
    void* handle = dlopen(module.dli_fname, RTLD_NOW | RTLD_NOLOAD);
    // Without a handle the search runs over the program's global symbols. An export linked into
    // the executable is found there only if it is in the dynamic symbol table.
    void* symbol = dlsym(handle != nullptr ? handle : RTLD_DEFAULT, name);
    if (symbol != nullptr) {
        call(symbol);
    }
    // Released only after the call, so this reference keeps the module mapped while its function
    // runs.
    if (handle != nullptr) {
        dlclose(handle);
    }
    return symbol != nullptr;
}

}  // namespace

// A module without the export leaves the links as they are, and no trace is written for that case.
void QuillaneLinkControl::CloseLinks() {
    (void)WithControlExport(control_, "QuillaneCloseAllLinks", [](void* symbol) {
        // The lookup is by name alone, so nothing checks this signature: it must be kept equal to
        // the export's own. A result other than 0 means that something stayed open.
        if (reinterpret_cast<int32_t (*)()>(symbol)() != 0) {
            // Whoever lets the unit go has nobody to tell: a line left open
            // shows at the next connect.
            DebugTrace("The control did not close its links and serial ports");
        }
    });
}

// The host is an argument of the export, so no SelectHost is needed around this call. Capturing by
// reference works because WithControlExport runs the lambda before it returns.
void QuillaneLinkControl::CloseHostLink(int16_t host) {
    // A host the control no longer lists has no link left to close.
    (void)WithControlExport(control_, "QuillaneCloseHostLink", [&](void* symbol) {
        (void)reinterpret_cast<int32_t (*)(qp::IQuillane*, int16_t)>(symbol)(&control_, host);
    });
}

int16_t QuillaneLinkControl::FLOpenLptPort(int16_t port) { return control_.FLOpenLptPort(port); }
void QuillaneLinkControl::FLCloseLptPort() { control_.FLCloseLptPort(); }
void QuillaneLinkControl::FLRequestFlashFilesChangeUpdate(int16_t request) {
    control_.FLRequestFlashFilesChangeUpdate(request);
}
void QuillaneLinkControl::FLRequestNewDeviceReadyUpdate(int16_t request) {
    control_.FLRequestNewDeviceReadyUpdate(request);
}
int32_t QuillaneLinkControl::FLGetNumDevices(int16_t* count) { return control_.FLGetNumDevices(count); }

// The control reports its flags as 16-bit numbers, which become bools here; block size and file
// limit are received only because the call demands them. The fields are filled whatever the
// result, so check the result before using them. The flags start at 0, so a call that fails
// without writing them leaves Ready and Formatted false.
int32_t QuillaneLinkControl::FLGetDeviceStatus(int16_t device, DeviceStatus* status) {
    int16_t ready = 0;
    int16_t formatted = 0;
    int16_t block_size = 0;
    int16_t max_files = 0;
    const int32_t result = control_.FLGetDeviceStatus(device, &status->FlashDeviceType, &ready, &formatted,
                                                      &status->DeviceSize, &status->BytesUsed, &block_size, &max_files);
    status->Ready = ready != 0;
    status->Formatted = formatted != 0;
    return result;
}

int32_t QuillaneLinkControl::FLGetDeviceName(int16_t device, std::string* name) {
    return control_.FLGetDeviceName(device, name);
}

// The control hands out more numbers and a timestamp than the program takes; the locals only give
// it somewhere to write them.
int32_t QuillaneLinkControl::TEGetProductInfo(std::string* name, int32_t* major, int32_t* minor) {
    int32_t product = 0;
    int32_t project = 0;
    int32_t internal = 0;
    qp::BString timestamp;
    return control_.TEGetProductInfo(name, &product, &project, major, minor, &internal, &timestamp);
}

// These five limits come without a status. A value the control does not write stays what the
// caller put there, so set it before the call.
void QuillaneLinkControl::DSGetMaxWaypoints(int16_t* value) { control_.DSGetMaxWaypoints(value); }
void QuillaneLinkControl::DSGetMaxRoutes(int16_t* value) { control_.DSGetMaxRoutes(value); }
void QuillaneLinkControl::DSGetMaxTrails(int16_t* value) { control_.DSGetMaxTrails(value); }
void QuillaneLinkControl::DSGetMaxIcons(int16_t* value) { control_.DSGetMaxIcons(value); }
void QuillaneLinkControl::DSGetMaxWaypointsPerRoute(int16_t* value) { control_.DSGetMaxWaypointsPerRoute(value); }

// The count is the control's own figure and is not matched to the list, so go by the size of the
// vector when walking the symbols. The vector is cleared first, and an answer without an array
// leaves it empty.
int32_t QuillaneLinkControl::WFGetWaypointSymbolsUsed(int16_t* count, std::vector<int32_t>* symbols) {
    qp::Variant list;
    const int32_t result = control_.WFGetWaypointSymbolsUsed(count, &list);
    symbols->clear();
    if (const platform::SafeArray* array = list.GetArray(); array != nullptr) {
        // Both bounds are inclusive and the lower one need not be 0: bounds 1 to 3 give three
        // symbols. An element that cannot be read ends the list, and those before it are kept.
        for (int32_t i = array->LowerBound(); i <= array->UpperBound(); ++i) {
            int32_t value = 0;
            if (!array->Get(i, value)) {
                break;
            }
            symbols->push_back(value);
        }
    }
    return result;
}

int32_t QuillaneLinkControl::DSGetNumWaypoints(int16_t* value) { return control_.DSGetNumWaypoints(value); }
int32_t QuillaneLinkControl::DSGetNumRoutes(int16_t* value) { return control_.DSGetNumRoutes(value); }
int32_t QuillaneLinkControl::DSGetNumTrails(int16_t* value) { return control_.DSGetNumTrails(value); }
int32_t QuillaneLinkControl::DSGetNumIcons(int16_t* value) { return control_.DSGetNumIcons(value); }

void QuillaneLinkControl::DSDeleteAllIcons() { control_.DSDeleteAllIcons(); }
// Latitude comes before longitude, here and in the control's call. Both are int32_t, so the
// compiler would not notice a swap.
int32_t QuillaneLinkControl::DSAddIcon(int32_t mlat, int32_t mlon, int32_t symbol, int16_t* index) {
    return control_.DSAddIcon(mlat, mlon, symbol, index);
}
int32_t QuillaneLinkControl::DSGetIcon(int16_t index, int32_t* mlat, int32_t* mlon, int32_t* symbol) {
    return control_.DSGetIcon(index, mlat, mlon, symbol);
}
void QuillaneLinkControl::DSDeleteAllTrails() { control_.DSDeleteAllTrails(); }
int32_t QuillaneLinkControl::DSCreateTrail(int16_t* trail) { return control_.DSCreateTrail(trail); }
int32_t QuillaneLinkControl::DSSetMaxTrailSize(int16_t trail, int16_t size) {
    return control_.DSSetMaxTrailSize(trail, size);
}
int32_t QuillaneLinkControl::DSSetTrailName(int16_t trail, const std::string& name) {
    return control_.DSSetTrailName(trail, name);
}

// Splits the points into three parallel arrays, where one index means the same point in each. The
// count goes to the control in 16 bits, so a section must hold no more than 32767 points.
int32_t QuillaneLinkControl::DSAddTrailSection(int16_t trail, const std::vector<TrailPoint>& points) {
    const auto n = static_cast<int32_t>(points.size());
    std::unique_ptr<platform::SafeArray> c = platform::SafeArray::Create(platform::VT_BOOL, 0, n);
    std::unique_ptr<platform::SafeArray> lat = platform::SafeArray::Create(platform::VT_I4, 0, n);
    std::unique_ptr<platform::SafeArray> lon = platform::SafeArray::Create(platform::VT_I4, 0, n);
    for (int32_t i = 0; i < n; ++i) {
        // Y is the latitude and X the longitude. An element of a VT_BOOL array is 16 bits wide,
        // which is why the flag is put as an int16_t.
        const TrailPoint& p = points[static_cast<size_t>(i)];
        (void)c->Put<int16_t>(i, p.Continuous ? int16_t{1} : int16_t{0});
        (void)lat->Put<int32_t>(i, p.Y);
        (void)lon->Put<int32_t>(i, p.X);
    }
    // The variants take over the arrays, so c, lat and lon are null after this.
    return control_.DSAddTrailSection(trail, static_cast<int16_t>(n), qp::Variant::Array(std::move(c)),
                                      qp::Variant::Array(std::move(lat)), qp::Variant::Array(std::move(lon)));
}

int32_t QuillaneLinkControl::DSSaveTrail(int16_t trail) { return control_.DSSaveTrail(trail); }
// Position and number are different things: a position counts through the items the unit holds, a
// number names one item. This turns a position into a number and DSGetTrailIndex goes the other
// way; waypoints and routes have the same pair.
int32_t QuillaneLinkControl::DSGetTrailNum(int16_t position, int16_t* trail) {
    return control_.DSGetTrailNum(position, trail);
}
int32_t QuillaneLinkControl::DSGetTrailIndex(int16_t trail, int16_t* position) {
    return control_.DSGetTrailIndex(trail, position);
}
int32_t QuillaneLinkControl::DSGetNumTrailPoints(int16_t trail, int16_t* count) {
    return control_.DSGetNumTrailPoints(trail, count);
}
int32_t QuillaneLinkControl::DSGetTrailName(int16_t trail, std::string* name) {
    return control_.DSGetTrailName(trail, name);
}

// The inverse of DSAddTrailSection. Status 0 does not promise `count` points, or even one: the
// caller has to go by the size of `points`, which is empty after a failure.
int32_t QuillaneLinkControl::DSGetTrailSection(int16_t trail, int16_t start, int16_t count,
                                               std::vector<TrailPoint>* points) {
    int16_t read = 0;
    qp::Variant c;
    qp::Variant lat;
    qp::Variant lon;
    points->clear();
    const int32_t status = control_.DSGetTrailSection(trail, start, count, &read, &c, &lat, &lon);
    if (status != 0) {
        return status;
    }
    const platform::SafeArray* ca = c.GetArray();
    const platform::SafeArray* la = lat.GetArray();
    const platform::SafeArray* oa = lon.GetArray();
    // A successful answer that lacks one of the arrays gives status 0 and no points.
    if (ca == nullptr || la == nullptr || oa == nullptr) {
        return status;
    }
    // Only points present in all three arrays count, whatever the unit said
    // it read.
    for (int16_t i = 0; i < read; ++i) {
        int16_t flag = 0;
        TrailPoint p;
        // Each array is read from its own lower bound. If the control says it read 10 but one
        // array holds only 7, the eighth read fails and 7 points are returned; the half-filled
        // point is dropped.
        if (!ca->Get<int16_t>(ca->LowerBound() + i, flag) || !la->Get<int32_t>(la->LowerBound() + i, p.Y) ||
            !oa->Get<int32_t>(oa->LowerBound() + i, p.X)) {
            break;
        }
        // Automation's usual true is -1 while DSAddTrailSection writes 1, so the test is for
        // nonzero.
        p.Continuous = flag != 0;
        points->push_back(p);
    }
    return status;
}

void QuillaneLinkControl::DSDeleteTrail(int16_t trail) { control_.DSDeleteTrail(trail); }

void QuillaneLinkControl::JulianToTime(int32_t JulianTime, int16_t& Year, int16_t& Month, int16_t& Day, int16_t& Hour,
                                       int16_t& Minute, int16_t& Second) {
    control_.JulianToTime(JulianTime, &Year, &Month, &Day, &Hour, &Minute, &Second);
}

void QuillaneLinkControl::TimeToJulian(int16_t Year, int16_t Month, int16_t Day, int16_t Hour, int16_t Minute,
                                       int16_t Second, int32_t& JulianTime) {
    control_.TimeToJulian(Year, Month, Day, Hour, Minute, Second, &JulianTime);
}

void QuillaneLinkControl::DSDeleteAllWaypoints() { control_.DSDeleteAllWaypoints(); }

// The record is unpacked by position, and most of its fields are plain integers: a changed order
// would still compile but send wrong values. Keep it in step with DSGetWaypoint.
int32_t QuillaneLinkControl::DSSetWaypoint(int16_t waypoint, const WaypointRecord& r) {
    return control_.DSSetWaypoint(waypoint, r.MLat, r.MLon, r.Altitude, r.Name, r.JulianTime, r.SymbolID,
                                  r.WaypointType);
}

// Gives no answer, so Connection::SetWaypoint reports a cleared slot as accepted.
void QuillaneLinkControl::DSDeleteWaypoint(int16_t waypoint) { control_.DSDeleteWaypoint(waypoint); }
int32_t QuillaneLinkControl::DSGetWaypointNum(int16_t position, int16_t* waypoint) {
    return control_.DSGetWaypointNum(position, waypoint);
}
// Connection::GetWaypoint also uses this to learn whether the unit holds the number at all: a
// failing status means it is not found.
int32_t QuillaneLinkControl::DSGetWaypointIndex(int16_t waypoint, int16_t* position) {
    return control_.DSGetWaypointIndex(waypoint, position);
}

// The control writes straight into the caller's record and nothing is reset here, so after a
// failure the fields are whatever it left in them.
int32_t QuillaneLinkControl::DSGetWaypoint(int16_t waypoint, WaypointRecord* r) {
    return control_.DSGetWaypoint(waypoint, &r->MLat, &r->MLon, &r->Altitude, &r->Name, &r->JulianTime, &r->SymbolID,
                                  &r->WaypointType);
}

void QuillaneLinkControl::DSDeleteAllRoutes() { control_.DSDeleteAllRoutes(); }
void QuillaneLinkControl::DSDeleteRoute(int16_t route) { control_.DSDeleteRoute(route); }
int32_t QuillaneLinkControl::DSCreateRoute(int16_t* route) { return control_.DSCreateRoute(route); }
int32_t QuillaneLinkControl::DSSetRouteName(int16_t route, const std::string& name) {
    return control_.DSSetRouteName(route, name);
}
int32_t QuillaneLinkControl::DSGetRouteName(int16_t route, std::string* name) {
    return control_.DSGetRouteName(route, name);
}
// The control takes the direction as a 16-bit number, 1 for reverse and 0 for forward.
int32_t QuillaneLinkControl::DSSetRouteDirection(int16_t route, bool reverse) {
    return control_.DSSetRouteDirection(route, reverse ? int16_t{1} : int16_t{0});
}
int32_t QuillaneLinkControl::DSGetNumRouteLegs(int16_t route, int16_t* count) {
    return control_.DSGetNumRouteLegs(route, count);
}
int32_t QuillaneLinkControl::DSGetRouteLeg(int16_t route, int16_t leg, int16_t* waypoint) {
    return control_.DSGetRouteLeg(route, leg, waypoint);
}
// Legs count from 0. Connection::SetRoute inserts at 0, 1, 2 and so on into an empty route, so
// each leg lands behind the one before.
int32_t QuillaneLinkControl::DSInsertRouteLeg(int16_t route, int16_t leg, int16_t waypoint) {
    return control_.DSInsertRouteLeg(route, leg, waypoint);
}
void QuillaneLinkControl::DSDeleteRouteLeg(int16_t route, int16_t leg) { control_.DSDeleteRouteLeg(route, leg); }
// The last step of Connection::SetRoute, reached only when name, legs and direction were accepted.
int32_t QuillaneLinkControl::DSSaveRoute(int16_t route) { return control_.DSSaveRoute(route); }
int32_t QuillaneLinkControl::DSGetRouteNum(int16_t position, int16_t* route) {
    return control_.DSGetRouteNum(position, route);
}
int32_t QuillaneLinkControl::DSGetRouteIndex(int16_t route, int16_t* position) {
    return control_.DSGetRouteIndex(route, position);
}

int32_t QuillaneLinkControl::FLOpenFileForWrite(int16_t device, int32_t size, const std::string& name,
                                                int32_t modified, int16_t attributes, int16_t type, int32_t* handle) {
    return control_.FLOpenFileForWrite(device, size, name, modified, attributes, type, handle);
}

// Copies the bytes into an array of its own, so the caller keeps its buffer, which must hold at
// least `size` bytes. A negative size is answered with -1, a failure status, before an array is
// made. With size 0 an empty packet is sent and `data` is not read, so it may be null.
int32_t QuillaneLinkControl::FLWriteFileData(int32_t handle, int32_t size, const uint8_t* data) {
    if (size < 0) {
        return -1;
    }
    std::unique_ptr<platform::SafeArray> packet = platform::SafeArray::Create(platform::VT_UI1, 0, size);
    if (size > 0) {
        std::copy(data, data + size, packet->Data());
    }
    return control_.FLWriteFileData(handle, size, platform::Variant::Array(std::move(packet)));
}

int32_t QuillaneLinkControl::FLCloseFile(int32_t handle) { return control_.FLCloseFile(handle); }
int32_t QuillaneLinkControl::FLEraseFile(int32_t handle) { return control_.FLEraseFile(handle); }

void QuillaneLinkControl::DRSaveUserData(int16_t DataTypes, int16_t DeviceID, int32_t JulianCurrentDate) {
    control_.DRSaveUserData(DataTypes, DeviceID, JulianCurrentDate);
}
void QuillaneLinkControl::DRLoadUserData(int16_t DataTypes, int16_t DeviceID) {
    control_.DRLoadUserData(DataTypes, DeviceID);
}

int32_t QuillaneLinkControl::FLGetNumFiles(int16_t* count) { return control_.FLGetNumFiles(count); }
int16_t QuillaneLinkControl::FLGetNextNonRegistryFile(int16_t index) { return control_.FLGetNextNonRegistryFile(index); }
int32_t QuillaneLinkControl::FLGetUnlistedFiles(int16_t device, int32_t* count) {
    return control_.FLGetUnlistedFiles(device, count);
}

// Returns the control's status unchanged, so 0 can come with empty data when the answer fails the
// checks below; look at the size too. The number of bytes read is 16 bits wide, so one call yields
// at most 32767 bytes, whatever `count` asks for.
int32_t QuillaneLinkControl::FLReadFile(int32_t handle, int32_t position, int32_t count, std::vector<uint8_t>* data) {
    qp::Variant bytes;
    int16_t read = 0;
    const int32_t result = control_.FLReadFile(handle, position, count, &bytes, &read);
    data->clear();
    const platform::SafeArray* array = bytes.GetArray();
    // The element size must be 1 because Data() is copied as bytes, and `read` must lie within the
    // array or the copy would run past its end. If 4096 bytes are asked for and 1000 read, the
    // vector gets 1000.
    if (result == 0 && array != nullptr && array->ElementSize() == 1 && read >= 0 && read <= array->Count()) {
        data->assign(array->Data(), array->Data() + read);
    }
    return result;
}

// Time, attributes and type are received and dropped. The other fields are written directly into
// `status`, so they count only when the result is 0.
int32_t QuillaneLinkControl::FLGetFileStatus(int16_t index, FileStatus* status) {
    int32_t modified = 0;
    int16_t attributes = 0;
    int16_t type = 0;
    return control_.FLGetFileStatus(index, &status->FileHandle, &status->FileSize, &status->DeviceID,
                                    &status->FileName, &modified, &attributes, &type);
}

}  // namespace ktv
