// The event pump: drains the control mailbox on the GUI thread and turns each
// notice into the control's events. A module id or message id without a handler
// here is dropped.
#include <cstdio>

#include "control/automation/event_notices.h"
#include "control/automation/method_template.h"
#include "control/automation/quillane_ctrl.h"
#include "control/automation/window_binding.h"
#include "control/clients/wf_client.h"
#include "control/datastore/ds_client.h"
#include "control/mapdb/features/feature_resource.h"
#include "control/mapdb/service/db_client.h"
#include "control/plotter/pl_catalogue.h"
#include "control/runtime/directory/component_messages.h"
#include "control/runtime/directory/network_messages.h"
#include "control/runtime/directory/resource_messages.h"
#include "control/search/dr_catalogue.h"
#include "control/storage/fl_catalogue.h"

namespace qp {

void CQuillaneCtrl::PumpEvents() {
    if (m_pumpBusy != 0 || !m_mailbox) {
        return;
    }
    // A handler may have the container release the control (a close of the
    // program as a frame ends): the control lives until this pump is done.
    const KeepAlive alive(*this);
    m_pumpBusy = 1;
    CountedPtr<Message> message;
    while (MailboxTake(*m_mailbox, message) == 0) {
        DispatchNotice(*message);
    }
    message = nullptr;
    m_pumpBusy = 0;
}

void CQuillaneCtrl::DispatchNotice(const Message& message) {
    switch (message.module) {
        case kPLModule:
            On<PLFrameDoneMessage>(
                message, [&](const auto& m) { Fire<QuillaneEvent::PLFrameDone>(static_cast<int16_t>(m.RequestID)); });
            On<PLFrameUpdatedMessage>(message, [&](const auto& m) {
                Fire<QuillaneEvent::PLFrameUpdated>(static_cast<int16_t>(m.RequestID),
                                                    static_cast<int16_t>(m.MapInstance));
            });
            On<PLFrameAbortedMessage>(message, [&](const auto& m) {
                Fire<QuillaneEvent::PLFrameAborted>(static_cast<int16_t>(m.RequestID),
                                                    static_cast<int16_t>(m.MapInstance));
            });
            break;
        case kFLModule:
            On<FLFlashFilesChangedMessage>(message, [&](const auto& m) {
                Fire<QuillaneEvent::FLFlashFilesChanged>(static_cast<int16_t>(m.RequestID));
            });
            On<FLNewDeviceReadyMessage>(message, [&](const auto& m) {
                Fire<QuillaneEvent::FLNewDeviceReady>(static_cast<int16_t>(m.RequestID),
                                                      static_cast<int16_t>(m.DeviceID));
            });
            break;
        case kDRModule:
            On<DRMapFeatureSelectedMessage>(message, [&](const auto& m) { OnMapFeatureSelected(m); });
            // The rest come only from this host's own data search: a peer's
            // would make routes here and end a load or save that never began.
            if (!HostAddressIsLocal(message.origin)) {
                break;
            }
            On<DRRouteCreatedFromTrailMessage>(message, [&](const auto& m) { OnRouteCreatedFromTrail(m); });
            On<DRSaveUserDataUpdateMessage>(message, [&](const auto& m) {
                Fire<QuillaneEvent::DRSaveUserDataUpdate>(static_cast<int16_t>(m.PercentDone));
            });
            On<DRSaveUserDataDoneMessage>(message, [&](const auto& m) {
                Fire<QuillaneEvent::DRSaveUserDataDone>(static_cast<int32_t>(m.Error));
            });
            On<DRLoadUserDataUpdateMessage>(message, [&](const auto& m) {
                Fire<QuillaneEvent::DRLoadUserDataUpdate>(static_cast<int16_t>(m.PercentDone));
            });
            On<DRLoadUserDataDoneMessage>(message, [&](const auto& m) {
                Fire<QuillaneEvent::DRLoadUserDataDone>(static_cast<int32_t>(m.Error));
            });
            break;
        case kCPModule:
            if (message.id == CPNewComponent::kId) {
                OnNewComponent(message);
            }
            break;
        case kNWModule:
            if (const auto* added = dynamic_cast<const NewHost*>(&message)) {
                OnNewHost(added->host);
            } else if (const auto* removed = dynamic_cast<const HostRemoved*>(&message)) {
                OnHostRemoved(removed->host);
            }
            break;
        case kWFModule:
            On<WFCreateWindowRequest>(message, [&](const auto& m) { ServeCreateWindowRequest(m); });
            On<WFWindowCommandMessage>(message, [&](const auto& m) { OnWindowCommand(m); });
            break;
        case kEGModule:
        case kSNModule:
        case kKYModule:
        case kGPModule:
        case kNVModule:
            OnUnitNotice(message);
            break;
        case kRMModule:
            // Only this host's own window bindings let go of a canvas slot.
            if (message.id == RMReleaseHolderMessage::kId && HostAddressIsLocal(message.origin)) {
                OnWindowReleased(message);
            }
            break;
        default:
            break;
    }
}

void CQuillaneCtrl::OnNewComponent(const Message& message) {
    const auto* notice = dynamic_cast<const CPNewComponent*>(&message);
    if (notice == nullptr) {
        return;
    }
    int16_t host = 0;
    for (int32_t i = 0; i < m_hostCount; ++i) {
        if (m_hostAddresses[static_cast<size_t>(i)].host == notice->instance.host) {
            host = static_cast<int16_t>(m_hostIds[static_cast<size_t>(i)]);
            break;
        }
    }
    Fire<QuillaneEvent::CPNewComponent>(host, static_cast<int32_t>(notice->component),
                                        static_cast<int16_t>(notice->version.major),
                                        static_cast<int16_t>(notice->version.minor));
}

// A window binding let go: its canvas slot is freed here, on the GUI thread
// that owns the table, and the container is told to delete the window.
void CQuillaneCtrl::OnWindowReleased(const Message& message) {
    const auto* notice = dynamic_cast<const RMReleaseHolderMessage*>(&message);
    if (notice == nullptr) {
        return;
    }
    if (notice->slot != kBindingNoCanvas) {
        RemoveCanvas(notice->slot);
    }
    if (notice->sequence != kNoWindowHandle) {
        Fire<QuillaneEvent::DeleteWindow>(static_cast<int32_t>(notice->sequence));
    }
}

// The attribute texts of a point feature that name a city's place: its major
// category, and the two texts that may follow its name.
inline constexpr int32_t kCategoryText = 5;
inline constexpr int32_t kRegionText = 2;
inline constexpr int32_t kCountryText = 3;

CellString CQuillaneCtrl::MapFeatureText(const ResourceHandle& feature, const CellString& text) const {
    DBClient client(m_currentHost);
    int32_t type = 0;
    if (client.GetMapFeatureType(feature, type) != 0 ||
        (static_cast<uint32_t>(type) != kFeaturePoint && static_cast<uint32_t>(type) != kFeaturePointWithExit)) {
        return text;
    }
    PointFeatureInfo point;
    if (client.GetPointFeature(feature, point) != 0) {
        return text;
    }
    static const CellString kCities = CellStringFromText("Cities", -1);
    if (!CellStringEqual(point.attributes[kCategoryText], kCities)) {
        return text;
    }
    // A city is named with its two-letter region, or else with its country.
    const CellString& region = point.attributes[kRegionText];
    const CellString& country = point.attributes[kCountryText];
    const CellString* suffix = CellStringLength(region) == 2   ? &region
                               : CellStringLength(country) > 0 ? &country
                                                               : nullptr;
    if (suffix == nullptr) {
        return text;
    }
    CellString named = text;
    CellStringAppend(named, CellStringFromText(", ", -1));
    CellStringAppend(named, *suffix);
    return named;
}

void CQuillaneCtrl::OnMapFeatureSelected(const DRMapFeatureSelectedMessage& notice) {
    // Kept in the table until the container releases it; -1 when it is full,
    // and the event goes out all the same.
    const int16_t handle = AddResourceHandle(notice.MapFeatureHandle);
    const CellString text = MapFeatureText(notice.MapFeatureHandle, notice.MapFeatureText);
    BString out;
    CellStringToBSTR(text, &out);
    Fire<QuillaneEvent::DRMapFeatureSelected>(static_cast<int16_t>(notice.RequestID), FlagOf(notice.MapFeatureFound),
                                              handle, out);
}

// The route is made in this host's own data store, whatever host is selected:
// the program reads it back from there.
int16_t CQuillaneCtrl::RouteFromPoints(const std::vector<MPosition>& points) {
    DSClient store(MessageAddress{});
    uint16_t route = 0;
    if (store.CreateRoute(route) != 0) {
        return -1;
    }
    const int16_t number = static_cast<int16_t>(route);
    std::vector<uint16_t> made;
    const auto undo = [&] {
        store.DeleteRoute(number);
        for (const uint16_t w : made) {
            store.DeleteWaypoint(static_cast<int16_t>(w));
        }
        return int16_t{-1};
    };
    if (store.SetRouteName(number, CellStringFromText("Trail", -1)) != 0) {
        return undo();
    }
    for (size_t i = 0; i < points.size(); ++i) {
        char name[24];
        std::snprintf(name, sizeof name, "(%zu)", i + 1);
        DSWaypoint w;
        w.Position = points[i];
        w.Altitude = 0;
        w.Name = CellStringFromText(name, -1);
        uint16_t waypoint = 0;
        // A leg must name the waypoint made for it, never one the store did
        // not make.
        if (store.CreateWaypoint(w, waypoint) != 0) {
            return undo();
        }
        made.push_back(waypoint);
        if (store.InsertRouteLeg(number, static_cast<int16_t>(i), waypoint) != 0) {
            return undo();
        }
    }
    return number;
}

void CQuillaneCtrl::OnRouteCreatedFromTrail(const DRRouteCreatedFromTrailMessage& notice) {
    const int16_t route = RouteFromPoints(notice.Points.positions);
    Fire<QuillaneEvent::DRRouteCreatedFromTrail>(static_cast<int16_t>(notice.RequestID), route);
}

}  // namespace qp
