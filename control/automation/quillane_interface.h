// The control's automation interface as a host program sees it: the identifiers
// it is registered under, and IQuillane, the typed interface with one virtual
// member per row of quillane_methods.def. A host calls the members directly or
// by dispatch identifier through Invoke (quillane_dispatch.h); both come from
// the same rows.
#pragma once

#include <cstdint>
#include <string_view>

#include "control/automation/method_rows.h"
#include "platform/automation/dispatch.h"
#include "platform/automation/ole_control.h"

namespace qp {

using platform::BString;
using platform::Variant;

inline constexpr std::string_view kQuillaneProgId = "QUILLANE.QuillaneCtrl.1";
inline constexpr std::string_view kQuillanePropPageProgId = "QUILLANE.QuillanePropPage.1";
inline constexpr std::string_view CLSID_QuillaneCtrl = "{6C1E3A52-4F0B-4D8E-9A71-2B5D80C4E913}";
inline constexpr std::string_view CLSID_QuillanePropPage = "{6C1E3A53-4F0B-4D8E-9A71-2B5D80C4E913}";
inline constexpr std::string_view LIBID_QUILLANELib = "{6C1E3A50-4F0B-4D8E-9A71-2B5D80C4E913}";
inline constexpr std::string_view IID__DQuillane = "{6C1E3A51-4F0B-4D8E-9A71-2B5D80C4E913}";
inline constexpr std::string_view IID__DQuillaneEvents = "{6C1E3A54-4F0B-4D8E-9A71-2B5D80C4E913}";
inline constexpr std::string_view IID_IQuillaneWaypoints = "{6C1E3A55-4F0B-4D8E-9A71-2B5D80C4E913}";
inline constexpr std::string_view kQuillaneTypeLibVersion = "1.0";

// _DQuillane. The object also answers IDispatch and IOleControl.
class IQuillane : public virtual platform::IOleControl {
public:
#define QP_METHOD(id, name, ...)         \
    using name##Signature = __VA_ARGS__; \
    virtual name##Signature name = 0;
#include "control/automation/quillane_methods.def"
#undef QP_METHOD

protected:
    ~IQuillane() = default;
};

// The whole of a waypoint, which the dispatch interface leaves a text short:
// DSGetWaypoint and DSCreateWaypoint neither give nor take its second text,
// the comment that files and other hosts carry. The control answers this
// interface beside _DQuillane (QueryInterface with IID_IQuillaneWaypoints).
// Each method works as its namesake without "Full" does, on the selected
// host, with the second text after the name.
class IQuillaneWaypoints : public platform::IUnknown {
public:
    virtual int32_t DSGetFullWaypoint(int16_t WaypointNum, int32_t* MLat, int32_t* MLon, int32_t* Altitude,
                                      BString* Name, BString* SecondText, int32_t* JulianTime, int32_t* SymbolID,
                                      int32_t* WaypointType) = 0;
    virtual int32_t DSCreateFullWaypoint(int32_t MLat, int32_t MLon, int32_t Altitude, const BString& Name,
                                         const BString& SecondText, int32_t JulianTime, int32_t SymbolID,
                                         int32_t WaypointType, int16_t* WaypointNum) = 0;

protected:
    ~IQuillaneWaypoints() = default;
};

}  // namespace qp
