// The methods of the unit modules: the rows of unit_methods.def made into the
// method template with a client of the selected host, and the bodies whose
// values change form between the automation side and the unit's messages.
// Without a unit on the selected host, requests answer 10000, posts are lost
// and subscriptions bring nothing; only the settings also reach this host's
// own data store.
#include <algorithm>
#include <cstring>
#include <memory>

#include "control/automation/method_template.h"
#include "control/automation/quillane_ctrl.h"
#include "control/automation/unit_conversions.h"
#include "control/clients/gp_client.h"
#include "control/clients/ky_client.h"
#include "control/clients/ms_client.h"
#include "control/clients/nv_client.h"
#include "control/clients/se_client.h"
#include "control/clients/sn_client.h"
#include "control/clients/te_client.h"
#include "control/clients/wf_client.h"
#include "control/runtime/time/date_time.h"

namespace qp {
namespace {

// The method template on a client of the selected host, under the catch-all
// when trapped: a long method answers its trap status when a failure escapes,
// a void one returns normally. Without it, the failure goes on to the caller.
template <typename Client, typename R, bool Trapped, typename Call, typename... A>
R UnitMethod(int32_t trap, const MessageAddress& host, Call call, A&&... args) {
    // Holds everything by reference and forwards the arguments, so it may run only once and only
    // before UnitMethod returns. The client is made inside it, which puts its construction under
    // the trap too.
    const auto body = [&] { return CallClient<Client>(host, call, std::forward<A>(args)...); };
    // The return type and the Trapped flag are settled at compile time, giving four forms. A void
    // method drops whatever the client call returns.
    if constexpr (std::is_void_v<R>) {
        if constexpr (Trapped) {
            RunTrappedVoid([&] { (void)body(); }, [] {});
        } else {
            (void)body();
        }
    } else if constexpr (Trapped) {
        // The client's own status passes through unchanged; the trap status replaces it only when
        // a failure escapes the call.
        return RunTrapped(trap, [&] { return static_cast<int32_t>(body()); });
    } else {
        // The trap status is not used in this form.
        return static_cast<int32_t>(body());
    }
}

// A subscription of the control's own mailbox with the caller's tag.
template <typename Client, bool Trapped>
void Subscribe(const MessageAddress& host, const MessageAddress& own, int16_t request_id,
               void (Client::*call)(const uint16_t&, const MessageAddress&)) {
    // The tag keeps its bits as an unsigned number (-1 travels as 65535), and the events turn it
    // back into a signed one. The address tells the unit where to send the notices.
    const auto body = [&] {
        Client client(host);
        (client.*call)(static_cast<uint16_t>(request_id), own);
    };
    if constexpr (Trapped) {
        RunTrappedVoid(body, [] {});
    } else {
        body();
    }
}

}  // namespace

// These macros must all be defined before the include, which expands each row of the table into
// one method definition. QP_METHOD_ARGUMENTS has to bring its own leading comma, as none is
// written before it, so a method without parameters still compiles.
#define QP_UNIT_CALL(id, name, client, call, result, parameters)                                \
    result CQuillaneCtrl::name(QP_METHOD_PARAMETERS(parameters)) {                              \
        return UnitMethod<client, result, true>(TrapStatusOf(id), m_currentHost,                \
                                                &client::call QP_METHOD_ARGUMENTS(parameters)); \
    }
// As above, but a failure goes on to the caller; the trap status is passed only because the
// template asks for it.
#define QP_UNIT_BARE(id, name, client, call, result, parameters)                                 \
    result CQuillaneCtrl::name(QP_METHOD_PARAMETERS(parameters)) {                               \
        return UnitMethod<client, result, false>(TrapStatusOf(id), m_currentHost,                \
                                                 &client::call QP_METHOD_ARGUMENTS(parameters)); \
    }
// Rows for subscriptions: each takes nothing but the caller's tag and uses the control's own
// address.
#define QP_UNIT_NOTICE(id, name, client, call)                                          \
    void CQuillaneCtrl::name(int16_t RequestID) {                                       \
        Subscribe<client, true>(m_currentHost, m_ownAddress, RequestID, &client::call); \
    }
#define QP_UNIT_BARE_NOTICE(id, name, client, call)                                      \
    void CQuillaneCtrl::name(int16_t RequestID) {                                        \
        Subscribe<client, false>(m_currentHost, m_ownAddress, RequestID, &client::call); \
    }
// Expands to nothing, because these methods are written out by hand below. A row of this kind
// without such a body fails at link time.
#define QP_UNIT_OWN(id, name, result, parameters)
#include "control/automation/unit_methods.def"
#undef QP_UNIT_CALL
#undef QP_UNIT_BARE
#undef QP_UNIT_NOTICE
#undef QP_UNIT_BARE_NOTICE
#undef QP_UNIT_OWN

int32_t CQuillaneCtrl::TEGetProductInfo(BString* ProductName, int32_t* ProductID, int32_t* ProjectID,
                                        int32_t* MajorRevisionNumber, int32_t* MinorRevisionNumber,
                                        int32_t* InternalRevisionNumber, BString* Timestamp) {
    // The id must be the one that the method has in the table, as it selects the status answered
    // when a failure escapes.
    return RunTrapped(TrapStatusOf(78), [&] {
        CellString name;
        CellString stamp;
        uint32_t product = 0;
        uint32_t project = 0;
        ComponentVersion version;
        // The status is kept rather than tested: the results below are written for a failed call
        // as well. If the call itself throws, none of them is touched.
        const int32_t status = TEClient(m_currentHost).GetProductInfo(name, product, project, version, stamp);
        // A failed call gives the client's fallbacks: empty texts, both ids
        // -1 and revisions 0.
        CellStringToBSTR(name, ProductName);
        *ProductID = static_cast<int32_t>(product);
        *ProjectID = static_cast<int32_t>(project);
        *MajorRevisionNumber = RevisionOf(version.major);
        *MinorRevisionNumber = RevisionOf(version.minor);
        *InternalRevisionNumber = RevisionOf(version.internal);
        CellStringToBSTR(stamp, Timestamp);
        return status;
    });
}

void CQuillaneCtrl::SNSetUserSonarColorModeTable(int16_t BlacklineWidth, int16_t BlacklineColor, int16_t NoEchoColor,
                                                 const Variant& ColorTableRed, const Variant& ColorTableGreen,
                                                 const Variant& ColorTableBlue) {
    RunTrappedVoid(
        [&] {
            // Filled completely before it is sent, so a unit never gets half a table.
            SNColorTable table;
            if (!SonarColorTableOf(BlacklineWidth, BlacklineColor, NoEchoColor, ColorTableRed.GetArray(),
                                   ColorTableGreen.GetArray(), ColorTableBlue.GetArray(), table)) {
                // With an array missing or too short nothing is sent, and the caller is not told,
                // since the method returns no status.
                return;
            }
            SNClient(m_currentHost).SetUserSonarColorModeTable(table);
        },
        [] {});
}

int32_t CQuillaneCtrl::SNGetMaximumEchoAmplitude(int16_t* MaximumEchoAmplitude) {
    return RunTrapped(TrapStatusOf(181), [&] {
        // Starts at 0 and is unsigned, so the caller gets 0 to 255 and never a negative number.
        uint8_t amplitude = 0;
        const int32_t status = SNClient(m_currentHost).GetMaximumEchoAmplitude(amplitude);
        *MaximumEchoAmplitude = static_cast<int16_t>(amplitude);
        return status;
    });
}

void CQuillaneCtrl::SNConfigureSonarPing(int16_t Enable, int16_t Use50KHz, int16_t PingWidth, int16_t PingPeriod,
                                         double PingVoltage) {
    RunTrappedVoid(
        [&] {
            // All narrowing happens in SonarPingOf; the four fixed values then follow the voltage
            // in the order of the trailer.
            const SonarPing ping = SonarPingOf(Enable, Use50KHz, PingWidth, PingPeriod, PingVoltage);
            SNClient(m_currentHost)
                .ConfigureSonarPing(ping.enable, ping.use_50khz, ping.width, ping.period, ping.voltage,
                                    kSonarPingTrailer[0], kSonarPingTrailer[1], kSonarPingTrailer[2],
                                    kSonarPingTrailer[3]);
        },
        [] {});
}

void CQuillaneCtrl::SNRequestRangeCellUpdate(int16_t RequestID, int16_t MaxRangeCellsPerUpdate) {
    RunTrappedVoid(
        [&] {
            // Not made with Subscribe, because the call has a cell limit between the tag and the
            // address. A negative limit is sent as its unsigned bits: -1 asks for 65535.
            SNClient(m_currentHost)
                .RequestRangeCellUpdate(static_cast<uint16_t>(RequestID), static_cast<uint16_t>(MaxRangeCellsPerUpdate),
                                        m_ownAddress);
        },
        [] {});
}

void CQuillaneCtrl::GPInitialize(double RLat, double RLon, double Altitude, int16_t TimeValid, int32_t JulianUTCTime) {
    RunTrappedVoid(
        [&] {
            // The time is converted and sent even when TimeValid is 0; only the flag, brought to 0
            // or 1, tells the unit whether to use it.
            DateTime utc;
            DateTimeFromJulian(utc, JulianUTCTime);
            GPClient(m_currentHost)
                .Initialize(RPosition{RLat, RLon}, Altitude, TimeValid != 0 ? uint8_t{1} : uint8_t{0}, utc);
        },
        [] {});
}

void CQuillaneCtrl::GPSetLocalTime(int32_t JulianLocalTime) {
    RunTrappedVoid(
        [&] {
            // The unit takes calendar fields, not seconds, so the time is split up on this side.
            DateTime local;
            DateTimeFromJulian(local, JulianLocalTime);
            GPClient(m_currentHost).SetLocalTime(local);
        },
        [] {});
}

int32_t CQuillaneCtrl::GPGetLocalTime(int32_t* JulianLocalTime) {
    return RunTrapped(TrapStatusOf(190), [&] {
        DateTime local;
        // The result is written whatever the status is, so the caller must check the status to
        // tell a real 0 from the fallback.
        const int32_t status = GPClient(m_currentHost).GetLocalTime(local);
        // The client's fallback is the first second of the range: 0.
        *JulianLocalTime = static_cast<int32_t>(DateTimeToJulian(local));
        return status;
    });
}

int32_t CQuillaneCtrl::WFGetWaypointSymbolsUsed(int16_t* NumSymbols, Variant* SymbolList) {
    return RunTrapped(TrapStatusOf(169), [&] {
        // Needs the qualified name, because the parameter SymbolList hides the type inside this
        // method.
        qp::SymbolList list;
        const int32_t status = WFClient(m_currentHost).GetWaypointSymbolsUsed(list);
        // On a failure the count is set to 0 but the caller's Variant keeps what it held, so it
        // may be read only after a status of 0.
        if (status != 0) {
            *NumSymbols = 0;
            return status;
        }
        *NumSymbols = list.NumSymbols;
        *SymbolList = Variant();
        *SymbolList = SymbolArrayOf(list);
        return status;
    });
}

}  // namespace qp
