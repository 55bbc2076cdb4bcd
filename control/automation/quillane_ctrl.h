// CQuillaneCtrl: the control object that a host program creates to reach the
// firmware. Each instance has its own mailbox and address, a host table whose
// first entry is this host, the selected host on which methods build their
// clients, and the canvas and resource-handle tables behind the numbers that
// methods hand out.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "control/automation/quillane_dispatch.h"
#include "control/graphics/graphics_handle.h"
#include "control/mapdb/positions/mercator_position.h"
#include "control/runtime/directory/link_hooks.h"
#include "control/runtime/directory/resource_handle.h"
#include "control/runtime/memory/counted_ptr.h"
#include "control/runtime/messaging/mailbox.h"
#include "control/runtime/messaging/message_address.h"
#include "platform/automation/ole_control.h"

namespace qp {

class DBClient;
struct DRMapFeatureSelectedMessage;
struct DRRouteCreatedFromTrailMessage;
struct WFCreateWindowRequest;
struct WFWindowCommandMessage;
struct WindowDescriptor;
struct GPSatUpdateMessage;

inline constexpr int32_t kCanvasSlots = 20;
inline constexpr int32_t kResourceHandleSlots = 100;
// This host and every host that the route table can hold: each host that can
// be sent messages can be selected.
inline constexpr int32_t kHostSlots = 1 + kRouteTableRows;
// The WindowHandle of no window.
inline constexpr uint32_t kNoWindowHandle = 0xFFFFFFFF;

class CQuillaneCtrl final : public platform::COleControl, public IQuillane, public IQuillaneWaypoints {
public:
    // A new control with one reference; starts the firmware when it is the
    // module's first.
    static CQuillaneCtrl* Create();

    // IUnknown and IDispatch.
    platform::HResult QueryInterface(std::string_view iid, void** out) override {
        return COleControl::QueryInterface(iid, out);
    }
    uint32_t AddRef() override { return COleControl::AddRef(); }
    uint32_t Release() override { return COleControl::Release(); }
    platform::HResult GetIDsOfNames(std::string_view name, platform::DispId& id) override;
    platform::HResult Invoke(platform::DispId id, std::span<Variant> args, Variant* result) override;

    // The methods, in the order of the declaration rows.
    int16_t SelectHost(int16_t HostHandle) override;
    int16_t GetCurrentHost() override;
    void NWRequestNewHostUpdate() override;
    void NWCancelNewHostUpdate() override;
    void NWRequestHostRemovedUpdate() override;
    void NWCancelHostRemovedUpdate() override;
    void CPRequestNewComponentUpdate() override;
    void CPCancelNewComponentUpdate() override;
    void NetworkStartListening(int16_t ListenPort) override;
    void NetworkAddSendSocketConnection(int32_t IPAddress, int16_t Port) override;
    void NetworkRemoveSocketConnection(int32_t IPAddress, int16_t Port) override;
    void NetworkAddComPort(int16_t ComPort) override;
    void NetworkRemoveComPort(int16_t ComPort) override;
    void NetworkDisconnect() override;
    void ReleaseResourceHandle(int16_t ResourceHandle) override;
    void JulianToTime(int32_t JulianTime, int16_t* Year, int16_t* Month, int16_t* Day, int16_t* Hour, int16_t* Minute,
                      int16_t* Second) override;
    void TimeToJulian(int16_t Year, int16_t Month, int16_t Day, int16_t Hour, int16_t Minute, int16_t Second,
                      int32_t* JulianTime) override;
#define QP_DS_LIMIT(id, name, call, out) void name(int16_t* out) override;
#define QP_DS_CALL(id, name, call, result, parameters) result name(QP_METHOD_PARAMETERS(parameters)) override;
#define QP_DS_OWN(id, name, result, parameters) result name(QP_METHOD_PARAMETERS(parameters)) override;
#include "control/automation/ds_methods.def"
#undef QP_DS_LIMIT
#undef QP_DS_CALL
#undef QP_DS_OWN
#define QP_FL_CALL(id, name, client, call, result, parameters) result name(QP_METHOD_PARAMETERS(parameters)) override;
#define QP_FL_NOTICE(id, name, call) void name(int16_t RequestID) override;
#define QP_FL_OWN(id, name, result, parameters) result name(QP_METHOD_PARAMETERS(parameters)) override;
#include "control/automation/fl_methods.def"
#undef QP_FL_CALL
#undef QP_FL_NOTICE
#undef QP_FL_OWN
#define QP_MAP_METHOD(id, name, result, parameters) result name(QP_METHOD_PARAMETERS(parameters)) override;
#include "control/automation/map_methods.def"
#undef QP_MAP_METHOD
#define QP_GR_SLOT(id, name, parameters, ...) void name(QP_METHOD_PARAMETERS(parameters)) override;
#define QP_GR_FRESH(id, name, result, parameters, ...) result name(QP_METHOD_PARAMETERS(parameters)) override;
#define QP_GR_NOTHING(id, name, result, parameters) result name(QP_METHOD_PARAMETERS(parameters)) override;
#define QP_GR_OWN(id, name, result, parameters) result name(QP_METHOD_PARAMETERS(parameters)) override;
#include "control/automation/gr_methods.def"
#undef QP_GR_SLOT
#undef QP_GR_FRESH
#undef QP_GR_NOTHING
#undef QP_GR_OWN
#define QP_PL_OWN(id, name, result, parameters) result name(QP_METHOD_PARAMETERS(parameters)) override;
#include "control/automation/pl_methods.def"
#undef QP_PL_OWN
#define QP_WS_CALL(id, name, client, call, parameters) void name(QP_METHOD_PARAMETERS(parameters)) override;
#define QP_WS_OWN(id, name, parameters) void name(QP_METHOD_PARAMETERS(parameters)) override;
#include "control/automation/ws_methods.def"
#undef QP_WS_CALL
#undef QP_WS_OWN
#define QP_UNIT_CALL(id, name, client, call, result, parameters) result name(QP_METHOD_PARAMETERS(parameters)) override;
#define QP_UNIT_BARE(id, name, client, call, result, parameters) result name(QP_METHOD_PARAMETERS(parameters)) override;
#define QP_UNIT_NOTICE(id, name, client, call) void name(int16_t RequestID) override;
#define QP_UNIT_BARE_NOTICE(id, name, client, call) void name(int16_t RequestID) override;
#define QP_UNIT_OWN(id, name, result, parameters) result name(QP_METHOD_PARAMETERS(parameters)) override;
#include "control/automation/unit_methods.def"
#undef QP_UNIT_CALL
#undef QP_UNIT_BARE
#undef QP_UNIT_NOTICE
#undef QP_UNIT_BARE_NOTICE
#undef QP_UNIT_OWN

    // IQuillaneWaypoints.
    int32_t DSGetFullWaypoint(int16_t WaypointNum, int32_t* MLat, int32_t* MLon, int32_t* Altitude, BString* Name,
                              BString* SecondText, int32_t* JulianTime, int32_t* SymbolID,
                              int32_t* WaypointType) override;
    int32_t DSCreateFullWaypoint(int32_t MLat, int32_t MLon, int32_t Altitude, const BString& Name,
                                 const BString& SecondText, int32_t JulianTime, int32_t SymbolID, int32_t WaypointType,
                                 int16_t* WaypointNum) override;

    // Drains the control mailbox and fires the events of what it held; a run
    // that is entered again from inside an event does nothing.
    void PumpEvents();

    // The canvas table.
    [[nodiscard]] int32_t AddCanvas(const CountedPtr<GraphicsHandle>& handle);
    void RemoveCanvas(int32_t slot);
    [[nodiscard]] CountedPtr<GraphicsHandle> GetCanvas(int32_t canvas_handle) const;
    // The resource-handle table.
    [[nodiscard]] int16_t AddResourceHandle(const ResourceHandle& handle);
    [[nodiscard]] ResourceHandle GetResourceHandle(int16_t n) const;
    void ReleaseResourceHandleAt(int16_t n);

    // The address of the host-table entry of that id; the selected host when
    // no entry has it.
    [[nodiscard]] MessageAddress PlotterOptionsHost(int16_t host_handle) const;
    // The host of the host-table entry of that id, other than this control's
    // own (entry 0); false when there is none.
    [[nodiscard]] bool LinkedHostOf(int16_t host_handle, HostAddress& host) const;

    [[nodiscard]] const MessageAddress& OwnAddress() const {
        return m_ownAddress;
    }

    // The design-time picture (bitmap 201), and the initial size: the picture
    // plus 8 pixels on each side.
    static constexpr int32_t kPictureWidth = 25;
    static constexpr int32_t kPictureHeight = 24;
    static constexpr int32_t kInitialWidth = kPictureWidth + 16;
    static constexpr int32_t kInitialHeight = kPictureHeight + 16;

private:
    // The control's tests read the host table through their probe
    // (tests/control_probe.h).
    friend struct ControlProbe;

    CQuillaneCtrl();
    ~CQuillaneCtrl() override;

    void* OwnInterface(std::string_view iid) override;
    void OnSetClientSite() override;
    void OnWindowMessage(const platform::WindowMessage& message) override;
    // Shows the property page.
    bool OnProperties() override;
    void OnDraw(platform::HDC dc, const platform::RECT& bounds, const platform::RECT& invalid) override;

    template <typename Event, typename... A>
    void Fire(A... values) {
        auto args = automation_detail::EventTraits<typename Event::Signature>::Args(values...);
        FireEvent(Event::kId, args);
    }

    // The notices the pump handles here; later families add theirs.
    void DispatchNotice(const Message& message);
    void OnNewHost(const HostAddress& host);
    void OnHostRemoved(const HostAddress& host);
    // Appends an entry for the host and fires NWNewHost; the table has room.
    void AddHostEntry(const HostAddress& host);
    // After a new host was left out for want of an entry: the hosts routed now
    // that have none get one while entries are free.
    void ListRoutedHosts();
    void OnNewComponent(const Message& message);
    void OnWindowReleased(const Message& message);
    void OnMapFeatureSelected(const DRMapFeatureSelectedMessage& notice);
    void OnRouteCreatedFromTrail(const DRRouteCreatedFromTrailMessage& notice);
    // A unit's remote windows: the creation request answered to the unit, with
    // its result code and the new window's descriptor, and the window commands.
    void ServeCreateWindowRequest(const WFCreateWindowRequest& request);
    [[nodiscard]] int32_t OnCreateWindowRequest(const WFCreateWindowRequest& request, WindowDescriptor& window);
    void OnWindowCommand(const WFWindowCommandMessage& message);
    // The notices of a unit's modules (unit_events.cpp).
    void OnUnitNotice(const Message& message);
    void OnSatelliteNotice(const GPSatUpdateMessage& notice);
    // The text of a selected feature: a city's gets its region or country.
    [[nodiscard]] CellString MapFeatureText(const ResourceHandle& feature, const CellString& text) const;
    // A route named "Trail" through a new waypoint at each point, in this
    // host's data store; its number, or -1 (and nothing left behind) when the
    // store refused a part of it.
    [[nodiscard]] int16_t RouteFromPoints(const std::vector<MPosition>& points);
    [[nodiscard]] int32_t FeatureText(int32_t trap, int16_t feature_handle,
                                      int32_t (DBClient::*call)(const ResourceHandle&, CellString&), BString* out);

    std::array<CountedPtr<GraphicsHandle>, kCanvasSlots> m_canvasTable;
    std::array<ResourceHandle, kResourceHandleSlots> m_resourceHandles;
    CountedPtr<GraphicsHandle> m_currentCanvas;
    MessageAddress m_ownAddress;
    std::unique_ptr<Mailbox> m_mailbox;
    MessageAddress m_currentHost;
    int16_t m_hostCount = 1;
    uint16_t m_nextHostId = 1;
    std::array<uint16_t, kHostSlots> m_hostIds{};
    std::array<MessageAddress, kHostSlots> m_hostAddresses{};
    // A new host was left out since the table was last filled from the routes.
    uint8_t m_hostLeftOut = 0;
    uint8_t m_pumpBusy = 0;
};

}  // namespace qp
