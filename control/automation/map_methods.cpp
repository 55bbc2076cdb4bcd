// The data search and map database methods. The data search methods post
// their message to the selected host's task with the control's mailbox as the
// reply address, and the answer comes back through the event pump; the map
// database methods ask and answer at once.
#include "control/automation/method_template.h"
#include "control/automation/quillane_ctrl.h"
#include "control/mapdb/service/db_client.h"
#include "control/search/dr_client.h"
#include "control/storage/host_path.h"

namespace qp {
namespace {

// The status DBDrawMapFeature answers when not even a graphics handle bound to
// no canvas can be made: a value of its own, apart from its trap status.
constexpr int32_t kNoGraphicsHandle = 105360;

// Both the feature search and the feature draw build their view here, so equal arguments give
// equal views. The scale factor is narrowed from double to float, which can lose digits.
MapView ViewOf(int32_t MinLat, int32_t MinLon, int32_t MaxLat, int32_t MaxLon, int16_t PixelWidth, int16_t PixelHeight,
               int16_t RotateDegrees, int32_t RotateLat, int32_t RotateLon, double LayeringScaleFactor) {
    MapView view;
    MapViewSetup(view, MRect{MinLat, MinLon, MaxLat, MaxLon}, GRPoint{PixelWidth, PixelHeight}, RotateDegrees,
                 MPosition{RotateLat, RotateLon}, static_cast<float>(LayeringScaleFactor));
    return view;
}

// The device that shows one host file names its file by the file's host path,
// byte by byte, as FLSetDeviceFilename gives it; a card's files have names in
// the control's own text.
constexpr int16_t kHostFileDevice = 2;

// The conversion depends on the device number alone, so a save and a load with the same device and
// name send the same cell string.
CellString UserDataFileName(int16_t DeviceID, const BString& FileName) {
    return DeviceID == kHostFileDevice ? HostPathToCells(FileName) : CellStringFromBSTR(FileName);
}

}  // namespace

// The host whose plotter settings govern a drawing or a search: the host-table
// entry of that id, else the selected host.
MessageAddress CQuillaneCtrl::PlotterOptionsHost(int16_t host_handle) const {
    // Unlike LinkedHostOf, this search includes entry 0. An id that matches no entry is not an
    // error: the selected host's address is returned.
    for (int32_t i = 0; i < m_hostCount; ++i) {
        if (m_hostIds[static_cast<size_t>(i)] == static_cast<uint16_t>(host_handle)) {
            return m_hostAddresses[static_cast<size_t>(i)];
        }
    }
    return m_currentHost;
}

// Two hosts may be involved: the message goes to the selected host, while PlotterOptionsHostHandle
// only picks the address passed along as the source of the plotter settings. The method returns
// nothing to the caller.
void CQuillaneCtrl::DRFindSelectedMapFeature(int16_t RequestID, int16_t PlotterOptionsHostHandle, int16_t MapInstance,
                                             int32_t PositionLat, int32_t PositionLon, int32_t MinLat, int32_t MinLon,
                                             int32_t MaxLat, int32_t MaxLon, int16_t PixelWidth, int16_t PixelHeight,
                                             int16_t RotateDegrees, int32_t RotateLat, int32_t RotateLon,
                                             double LayeringScaleFactor, int16_t PointPixelDistance,
                                             int16_t LinePixelDistance) {
    RunTrappedVoid(
        [&] {
            const MessageAddress options = PlotterOptionsHost(PlotterOptionsHostHandle);
            const MapView view = ViewOf(MinLat, MinLon, MaxLat, MaxLon, PixelWidth, PixelHeight, RotateDegrees,
                                        RotateLat, RotateLon, LayeringScaleFactor);
            DRClient client(m_currentHost);
            // The request id, map instance and pixel distances are sent as unsigned 16-bit values,
            // so a negative argument goes out as a large number: -1 becomes 65535. No range is
            // checked here.
            client.FindSelectedMapFeature(static_cast<uint16_t>(RequestID), options, static_cast<uint16_t>(MapInstance),
                                          MPosition{PositionLat, PositionLon}, view,
                                          static_cast<uint16_t>(PointPixelDistance),
                                          static_cast<uint16_t>(LinePixelDistance), m_ownAddress);
        },
        [] {});
}

void CQuillaneCtrl::DRCreateRouteFromTrail(int16_t RequestID, int16_t TrailNumber) {
    RunTrappedVoid(
        [&] {
            DRClient client(m_currentHost);
            client.CreateRouteFromTrail(static_cast<uint16_t>(RequestID), static_cast<uint16_t>(TrailNumber),
                                        m_ownAddress);
        },
        [] {});
}

namespace {

// The program's transfer window saves and loads "Data.usr" as device 1,
// meaning the card in the reader, which is slot 0 of the file manager; both
// ways take the same slot, so that a load finds what a save wrote.
uint16_t TransferDevice(int16_t DeviceID) {
    // Devices 0 and 1 both give slot 0, and other numbers keep their 16 bits, so 2 stays 2.
    return DeviceID == 1 ? uint16_t{0} : static_cast<uint16_t>(DeviceID);
}

}  // namespace

// No file name is passed here, only the data types, the device and the date. The device goes
// through TransferDevice, and DRLoadUserData must do the same or it would look in another slot.
void CQuillaneCtrl::DRSaveUserData(int16_t DataTypes, int16_t DeviceID, int32_t JulianCurrentDate) {
    RunTrappedVoid(
        [&] {
            const uint16_t device = TransferDevice(DeviceID);
            DRClient client(m_currentHost);
            client.SaveUserData(static_cast<uint16_t>(DataTypes), device, static_cast<uint32_t>(JulianCurrentDate),
                                m_ownAddress);
        },
        [] {});
}

void CQuillaneCtrl::DRLoadUserData(int16_t DataTypes, int16_t DeviceID) {
    RunTrappedVoid(
        [&] {
            DRClient client(m_currentHost);
            client.LoadUserData(static_cast<uint16_t>(DataTypes), TransferDevice(DeviceID), m_ownAddress);
        },
        [] {});
}

// DeviceID is sent as given, without the mapping of TransferDevice, so 1 stays 1 here. The same
// number also decides how FileName is converted: 2 takes it as a host path, any other value as the
// control's text.
void CQuillaneCtrl::DRSaveNamedUserData(int16_t DataTypes, int16_t DeviceID, const BString& FileName,
                                        int32_t CurrentTime) {
    RunTrappedVoid(
        [&] {
            DRClient client(m_currentHost);
            client.SaveNamedUserData(static_cast<uint16_t>(DataTypes), static_cast<uint16_t>(DeviceID),
                                     UserDataFileName(DeviceID, FileName), static_cast<uint32_t>(CurrentTime),
                                     m_ownAddress);
        },
        [] {});
}

// Mirrors DRSaveNamedUserData in both the unmapped device number and the name conversion. A change
// to either one has to be made in both methods, or a load will ask for a different file than the
// save named.
void CQuillaneCtrl::DRLoadNamedUserData(int16_t DataTypes, int16_t DeviceID, const BString& FileName) {
    RunTrappedVoid(
        [&] {
            DRClient client(m_currentHost);
            client.LoadNamedUserData(static_cast<uint16_t>(DataTypes), static_cast<uint16_t>(DeviceID),
                                     UserDataFileName(DeviceID, FileName), m_ownAddress);
        },
        [] {});
}

// Turns the two handle numbers into objects before the call. An out-of-range feature number
// becomes an empty ResourceHandle and still goes to the client, whose status is returned; an
// unknown canvas number becomes a graphics handle bound to no canvas.
int32_t CQuillaneCtrl::DBDrawMapFeature(int16_t PlotterOptionsHostHandle, int16_t MapInstance, int32_t CanvasHandle,
                                        int16_t MapUpperLeftX, int16_t MapUpperLeftY, int32_t MinLat, int32_t MinLon,
                                        int32_t MaxLat, int32_t MaxLon, int16_t PixelWidth, int16_t PixelHeight,
                                        int16_t RotateDegrees, int32_t RotateLat, int32_t RotateLon,
                                        double LayeringScaleFactor, int16_t MapFeatureHandle) {
    return RunTrapped(TrapStatusOf(239), [&] {
        DBClient client(m_currentHost);
        const MessageAddress options = PlotterOptionsHost(PlotterOptionsHostHandle);
        const MapView view = ViewOf(MinLat, MinLon, MaxLat, MaxLon, PixelWidth, PixelHeight, RotateDegrees, RotateLat,
                                    RotateLon, LayeringScaleFactor);
        const ResourceHandle feature = GetResourceHandle(MapFeatureHandle);
        const CountedPtr<GraphicsHandle> graphics = GetCanvas(CanvasHandle);
        // GetCanvas returns a table entry only when it is set, so a null here can come only from
        // its fallback allocation. Without this test the next step would dereference null.
        if (!graphics) {
            return kNoGraphicsHandle;
        }
        ResourceHandle canvas;
        // The client takes a ResourceHandle and not the GraphicsHandle itself, so the canvas is
        // fetched into a local first. Its result is not looked at; graphics stays in scope until
        // the draw call has returned.
        graphics->GetCanvasHandle(canvas);
        return client.DrawMapFeature(options, static_cast<uint16_t>(MapInstance), canvas,
                                     GRPoint{MapUpperLeftX, MapUpperLeftY}, view, feature, 1);
    });
}

// The type is read into a local and copied out only after the status is known, so a failed call
// gives the caller 0 and not a half-written value.
int32_t CQuillaneCtrl::DBGetMapFeatureType(int16_t MapFeatureHandle, int32_t* MapFeatureType) {
    return RunTrapped(TrapStatusOf(241), [&] {
        const ResourceHandle feature = GetResourceHandle(MapFeatureHandle);
        int32_t type = 0;
        int32_t status = 0;
        {
            // The inner block ends the client's life before the caller's variable is written. The
            // other getters with such a block follow the same order.
            DBClient client(m_currentHost);
            status = client.GetMapFeatureType(feature, type);
        }
        *MapFeatureType = status == 0 ? type : 0;
        return status;
    });
}

// All three outputs are written whether the call succeeds or fails, so a caller must check the
// status to tell a failure from a point at 0, 0 with no name.
int32_t CQuillaneCtrl::DBGetPointFeature(int16_t MapFeatureHandle, int32_t* PointFeatureLat, int32_t* PointFeatureLon,
                                         BString* PointFeatureText) {
    return RunTrapped(TrapStatusOf(242), [&] {
        const ResourceHandle feature = GetResourceHandle(MapFeatureHandle);
        PointFeatureInfo info;
        int32_t status = 0;
        {
            DBClient client(m_currentHost);
            status = client.GetPointFeature(feature, info);
        }
        if (status != 0) {
            // Drops whatever the failed call may have put in info, so that the position and the
            // name below are both reset together.
            info = PointFeatureInfo{};
        }
        *PointFeatureLat = info.position.MLat;
        *PointFeatureLon = info.position.MLon;
        CellStringToBSTR(info.name, PointFeatureText);
        return status;
    });
}

// A line's or an area's text; empty when the call failed.
int32_t CQuillaneCtrl::FeatureText(int32_t trap, int16_t feature_handle,
                                   int32_t (DBClient::*call)(const ResourceHandle&, CellString&), BString* out) {
    // Shared body of DBGetLineFeature and DBGetAreaFeature. The caller supplies the trap status
    // and the client method, and the rest, including what happens on failure, is the same for
    // both.
    return RunTrapped(trap, [&] {
        const ResourceHandle feature = GetResourceHandle(feature_handle);
        CellString text;
        int32_t status = 0;
        {
            DBClient client(m_currentHost);
            // Calls whichever DBClient method was passed in. It must match the signature in the
            // parameter list: a feature handle in, a text out and a status back, with 0 meaning
            // success.
            status = (client.*call)(feature, text);
        }
        CellStringToBSTR(status == 0 ? text : CellString(), out);
        return status;
    });
}

// The trap number and the client method belong together as a pair: 243 with GetLineFeature here,
// 244 with GetAreaFeature below.
int32_t CQuillaneCtrl::DBGetLineFeature(int16_t MapFeatureHandle, BString* LineFeatureText) {
    return FeatureText(TrapStatusOf(243), MapFeatureHandle, &DBClient::GetLineFeature, LineFeatureText);
}

int32_t CQuillaneCtrl::DBGetAreaFeature(int16_t MapFeatureHandle, BString* AreaFeatureText) {
    return FeatureText(TrapStatusOf(244), MapFeatureHandle, &DBClient::GetAreaFeature, AreaFeatureText);
}

int32_t CQuillaneCtrl::DBGetNumQM7Libraries(int16_t* NumQM7Libraries) {
    return RunTrapped(TrapStatusOf(267), [&] {
        // The caller's pointer goes straight to CallClient, so unlike its neighbours this method
        // does not itself choose what the output holds after a failure.
        return CallClient<DBClient>(m_currentHost, &DBClient::GetNumQM7Libraries, NumQM7Libraries);
    });
}

int32_t CQuillaneCtrl::DBGetNumMapsInLibrary(int16_t LibraryIndex, int32_t* NumMaps) {
    return RunTrapped(TrapStatusOf(266), [&] {
        // The count comes back unsigned and is held here first, so *NumMaps is touched only on
        // success. DBGetMapInformation differs: it overwrites its outputs with zeros when it
        // fails.
        uint32_t maps = 0;
        int32_t status = 0;
        {
            DBClient client(m_currentHost);
            status = client.GetNumMapsInLibrary(static_cast<uint16_t>(LibraryIndex), maps);
        }
        // A failed count leaves the caller's value, whichever road the call took.
        if (status == 0) {
            *NumMaps = static_cast<int32_t>(maps);
        }
        return status;
    });
}

// LibraryIndex is sent as unsigned 16 bits, while MapIndex keeps its sign and full 32 bits. The
// south-west corner fills the minimum outputs and the north-east corner the maximum ones.
int32_t CQuillaneCtrl::DBGetMapInformation(int16_t LibraryIndex, int32_t MapIndex, int16_t* MapType, int16_t* MapSource,
                                           int16_t* OverlayMap, int32_t* MinLat, int32_t* MinLon, int32_t* MaxLat,
                                           int32_t* MaxLon, int16_t* Resolution) {
    return RunTrapped(TrapStatusOf(268), [&] {
        int32_t type = 0, source = 0;
        uint8_t overlay = 0;
        MPosition south_west, north_east;
        uint16_t resolution = 0;
        int32_t status = 0;
        {
            DBClient client(m_currentHost);
            status = client.GetMapInformation(static_cast<uint16_t>(LibraryIndex), MapIndex, type, source, overlay,
                                              south_west, north_east, resolution);
        }
        // Clears every local, so all eight outputs are written as zeros on failure. With the
        // narrowing below, a successful type of 65537 goes out as 1 and a resolution of 40000 as
        // -25536, and any nonzero overlay byte becomes 1.
        if (status != 0) {
            type = source = 0;
            overlay = 0;
            south_west = north_east = MPosition{};
            resolution = 0;
        }
        // The library's 32-bit values go out as their low 16 bits.
        *MapType = static_cast<int16_t>(type);
        *MapSource = static_cast<int16_t>(source);
        *OverlayMap = overlay != 0 ? int16_t{1} : int16_t{0};
        *MinLat = south_west.MLat;
        *MinLon = south_west.MLon;
        *MaxLat = north_east.MLat;
        *MaxLon = north_east.MLon;
        *Resolution = static_cast<int16_t>(resolution);
        return status;
    });
}

int32_t CQuillaneCtrl::DBGetUnshownCategory(int16_t Index, BString* MajorCategoryName, BString* MinorCategoryName) {
    return RunTrapped(TrapStatusOf(282), [&] {
        CellString major;
        CellString minor;
        int32_t status = 1;  // none at a negative index
        // The sign is tested before the cast, because -1 would otherwise be sent as index 65535.
        // For a negative index no client is made, the status stays 1, and both names are written
        // as empty.
        if (Index >= 0) {
            DBClient client(m_currentHost);
            status = client.GetUnshownCategory(static_cast<uint16_t>(Index), major, minor);
        }
        CellStringToBSTR(status == 0 ? major : CellString(), MajorCategoryName);
        CellStringToBSTR(status == 0 ? minor : CellString(), MinorCategoryName);
        return status;
    });
}

// The notice is copied out only when the status is 0; otherwise the caller's string is set to
// empty, so text from an earlier call is not mistaken for a new notice.
int32_t CQuillaneCtrl::DBTakeMapNotice(BString* NoticeText) {
    return RunTrapped(TrapStatusOf(284), [&] {
        CellString notice;
        DBClient client(m_currentHost);
        const int32_t status = client.TakeMapNotice(notice);
        CellStringToBSTR(status == 0 ? notice : CellString(), NoticeText);
        return status;
    });
}

}  // namespace qp
