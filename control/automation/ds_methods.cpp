// The data store methods: the rows of ds_methods.def made into the method
// template with a DSClient of the selected host, and the bodies of the methods
// whose arguments make up a record or a trail section's arrays.
#include <memory>

#include "control/automation/event_notices.h"
#include "control/automation/method_template.h"
#include "control/automation/quillane_ctrl.h"
#include "control/datastore/ds_client.h"
#include "control/mapdb/service/db_client.h"

namespace qp {
namespace {

// The method template under the catch-all: a long method answers its trap
// status when a failure escapes, a void one returns normally.
template <typename R, typename Call, typename... A>
R DSMethod(int32_t trap, const MessageAddress& host, Call call, A&&... args) {
    // R picks the branch at compile time. A void method has no status to carry a failure, so trap
    // goes unused there, whatever the client call returns is dropped, and the empty handler leaves
    // the caller with no sign that anything went wrong.
    if constexpr (std::is_void_v<R>) {
        RunTrappedVoid([&] { CallClient<DSClient>(host, call, std::forward<A>(args)...); }, [] {});
    } else {
        return RunTrapped(trap, [&] { return CallClient<DSClient>(host, call, std::forward<A>(args)...); });
    }
}

// The largest section a trail section can hold.
constexpr int16_t kMaxSectionPoints = kMaxTrailSectionPoints;

// An input array of a trail section: one dimension with at least n elements of
// the given width; null when the VARIANT holds no such array.
const platform::SafeArray* SectionArray(const Variant& v, int16_t n, int32_t width) {
    const platform::SafeArray* a = v.GetArray();
    // With n = 3 and width 4, three or more four-byte elements pass, while two elements, or
    // elements of two bytes, give null. When n is 0 the count rules nothing out, but a VARIANT
    // without an array is still refused.
    if (a == nullptr || a->ElementSize() != width || a->Count() < n) {
        return nullptr;
    }
    return a;
}

}  // namespace

// A limit method is void and answers through its one out-parameter. When a failure escapes, the
// handler stores 0xFFFF there, which the caller reads as -1; the row's id plays no part.
#define QP_DS_LIMIT(id, name, call, out)                                                              \
    void CQuillaneCtrl::name(int16_t* out) {                                                          \
        RunTrappedVoid([&] { CallClient<DSClient>(m_currentHost, &DSClient::call, out); },           \
                       [&] { *out = static_cast<int16_t>(0xFFFF); });                                \
    }
// The body is a single call to DSMethod, with the row's id giving the trap status. No comma stands
// before QP_METHOD_ARGUMENTS, so that macro has to bring its own leading comma, and a row without
// parameters must add nothing.
#define QP_DS_CALL(id, name, call, result, parameters)                                                          \
    result CQuillaneCtrl::name(QP_METHOD_PARAMETERS(parameters)) {                                              \
        return DSMethod<result>(TrapStatusOf(id), m_currentHost, &DSClient::call QP_METHOD_ARGUMENTS(parameters)); \
    }
// Rows of this kind expand to nothing here, so each needs a body written by hand. Moving such a
// row to one of the other two macros without removing its body would define the method twice.
#define QP_DS_OWN(id, name, result, parameters)
#include "control/automation/ds_methods.def"
#undef QP_DS_LIMIT
#undef QP_DS_CALL
#undef QP_DS_OWN

namespace {

// Builds the record for the create and set methods. SecondText keeps the value a new DSWaypoint
// has; DSCreateFullWaypoint fills it in afterwards.
DSWaypoint WaypointOf(int32_t MLat, int32_t MLon, int32_t Altitude, const BString& Name, int32_t JulianTime,
                      int32_t SymbolID, int32_t WaypointType) {
    DSWaypoint w;
    w.Position = {MLat, MLon};
    w.Altitude = Altitude;
    w.Name = CellStringFromBSTR(Name);
    // Automation passes signed longs while the record holds unsigned ones, so the bits are kept
    // and the reading changes: -1 is stored as 4294967295, and GetWaypointOut casts it back to -1.
    w.JulianTime = static_cast<uint32_t>(JulianTime);
    w.SymbolID = static_cast<uint32_t>(SymbolID);
    w.WaypointType = WaypointType;
    return w;
}

// Shared by the major and minor category methods, which call it before they look at the status, so
// a failed read also overwrites all four out-parameters with what name and flags then hold.
void WriteCategory(const CellString& name, const DSCategoryFlags& flags, BString* Name, int16_t* DrawCategory,
                   int16_t* CategoryPresent, int16_t* CategorySearchable) {
    CellStringToBSTR(name, Name);
    *DrawCategory = FlagOf(flags.DrawCategory);
    *CategoryPresent = FlagOf(flags.CategoryPresent);
    *CategorySearchable = FlagOf(flags.CategorySearchable);
}

}  // namespace

namespace {

// The waypoint of a number on a host into a method's out-parameters; its
// second text only where the method has one. The status of the read.
int32_t GetWaypointOut(const MessageAddress& host, int16_t WaypointNum, int32_t* MLat, int32_t* MLon,
                       int32_t* Altitude, BString* Name, BString* SecondText, int32_t* JulianTime, int32_t* SymbolID,
                       int32_t* WaypointType) {
    // The out-parameters are written from this record whatever the status, so a non-zero status
    // still replaces the caller's values. An exception from the client call is different: it skips
    // the writes and leaves them as they were.
    DSWaypoint w;
    int32_t status = 0;
    {
        // The inner block destroys the client as soon as the call is over, so the text conversions
        // and the writes below run with no client alive. The other methods that fill
        // out-parameters keep to the same pattern.
        DSClient client(host);
        status = client.GetWaypoint(WaypointNum, w);
    }
    *MLat = w.Position.MLat;
    *MLon = w.Position.MLon;
    *Altitude = w.Altitude;
    CellStringToBSTR(w.Name, Name);
    // DSGetWaypoint passes null here because it has no such parameter; the text that was read is
    // then simply dropped.
    if (SecondText != nullptr) {
        CellStringToBSTR(w.SecondText, SecondText);
    }
    *JulianTime = static_cast<int32_t>(w.JulianTime);
    *SymbolID = static_cast<int32_t>(w.SymbolID);
    *WaypointType = w.WaypointType;
    return status;
}

// A new waypoint on a host; its number, or the caller's when none was given.
int32_t CreateWaypointOn(const MessageAddress& host, const DSWaypoint& w, int16_t* WaypointNum) {
    // WaypointNum is both input and output, so the caller must set it before the call. It travels
    // as unsigned 16 bits and comes back by the reverse cast: -1 goes in as 65535, and a returned
    // 40000 reaches the caller as -25536.
    uint16_t number = static_cast<uint16_t>(*WaypointNum);
    int32_t status = 0;
    {
        DSClient client(host);
        // The client may change number through the reference. It is copied back below on failure
        // too, so a call that leaves it alone gives the caller the value it passed in.
        status = client.CreateWaypoint(w, number);
    }
    *WaypointNum = static_cast<int16_t>(number);
    return status;
}

// The fixed statuses of the full-waypoint methods when a failure escapes them:
// beyond those of the dispatch identifiers.
constexpr int32_t kTrapGetFullWaypoint = kTrapStatusBase + 2001;
// Differs from the get method's status, so a caller can tell from the number which of the two
// methods failed.
constexpr int32_t kTrapCreateFullWaypoint = kTrapStatusBase + 2002;

}  // namespace

int32_t CQuillaneCtrl::DSGetWaypoint(int16_t WaypointNum, int32_t* MLat, int32_t* MLon, int32_t* Altitude,
                                     BString* Name, int32_t* JulianTime, int32_t* SymbolID, int32_t* WaypointType) {
    // A hand-written body has to name its own dispatch identifier, where the macro takes it from
    // the row. A wrong number here would still compile and report another method's trap status.
    return RunTrapped(TrapStatusOf(92), [&] {
        return GetWaypointOut(m_currentHost, WaypointNum, MLat, MLon, Altitude, Name, nullptr, JulianTime, SymbolID,
                              WaypointType);
    });
}

int32_t CQuillaneCtrl::DSGetFullWaypoint(int16_t WaypointNum, int32_t* MLat, int32_t* MLon, int32_t* Altitude,
                                         BString* Name, BString* SecondText, int32_t* JulianTime, int32_t* SymbolID,
                                         int32_t* WaypointType) {
    return RunTrapped(kTrapGetFullWaypoint, [&] {
        return GetWaypointOut(m_currentHost, WaypointNum, MLat, MLon, Altitude, Name, SecondText, JulianTime, SymbolID,
                              WaypointType);
    });
}

int32_t CQuillaneCtrl::DSCreateWaypoint(int32_t MLat, int32_t MLon, int32_t Altitude, const BString& Name,
                                        int32_t JulianTime, int32_t SymbolID, int32_t WaypointType,
                                        int16_t* WaypointNum) {
    return RunTrapped(TrapStatusOf(95), [&] {
        // The record is built inside the lambda, so a failure while converting Name is caught and
        // answered with the trap status like any other.
        return CreateWaypointOn(m_currentHost,
                                WaypointOf(MLat, MLon, Altitude, Name, JulianTime, SymbolID, WaypointType),
                                WaypointNum);
    });
}

int32_t CQuillaneCtrl::DSCreateFullWaypoint(int32_t MLat, int32_t MLon, int32_t Altitude, const BString& Name,
                                            const BString& SecondText, int32_t JulianTime, int32_t SymbolID,
                                            int32_t WaypointType, int16_t* WaypointNum) {
    return RunTrapped(kTrapCreateFullWaypoint, [&] {
        DSWaypoint w = WaypointOf(MLat, MLon, Altitude, Name, JulianTime, SymbolID, WaypointType);
        // WaypointOf takes no second text, so it is added before the record is handed on; this is
        // the only difference from DSCreateWaypoint besides the trap status.
        w.SecondText = CellStringFromBSTR(SecondText);
        return CreateWaypointOn(m_currentHost, w, WaypointNum);
    });
}

int32_t CQuillaneCtrl::DSSetWaypoint(int16_t WaypointNum, int32_t MLat, int32_t MLon, int32_t Altitude,
                                     const BString& Name, int32_t JulianTime, int32_t SymbolID, int32_t WaypointType) {
    return RunTrapped(TrapStatusOf(96), [&] {
        const DSWaypoint w = WaypointOf(MLat, MLon, Altitude, Name, JulianTime, SymbolID, WaypointType);
        // With no out-parameters to write afterwards, the client needs no inner block: it lives
        // until the lambda returns its status.
        DSClient client(m_currentHost);
        return client.SetWaypoint(WaypointNum, w);
    });
}

// A name and its order; a failed call empties the name and leaves the order as
// the caller had it, whichever road the call took.
template <typename Call>
int32_t NameAndOrder(int32_t trap, BString* name, int16_t* order, Call call) {
    return RunTrapped(trap, [&] {
        CellString text;
        // Seeded from the caller's order, so the client call starts from that value and not from
        // an uninitialised one.
        uint16_t value = static_cast<uint16_t>(*order);
        const int32_t status = call(text, value);
        CellStringToBSTR(text, name);
        // The name has already been written by now, whatever the status; only the order waits for
        // success. If the caller's order is 7 and the call fails after setting value to 3, the
        // order stays 7.
        if (status == 0) {
            *order = static_cast<int16_t>(value);
        }
        return status;
    });
}

int32_t CQuillaneCtrl::DSGetModeName(int32_t ModeID, BString* ModeName, int16_t* ModeOrder) {
    // The client lives inside this callback, so it is gone before NameAndOrder converts the text
    // and writes the results.
    return NameAndOrder(TrapStatusOf(141), ModeName, ModeOrder, [&](CellString& name, uint16_t& order) {
        DSClient client(m_currentHost);
        return client.GetModeName(ModeID, name, order);
    });
}

int32_t CQuillaneCtrl::DSGetGroupName(int32_t ModeID, int32_t GroupID, BString* GroupName, int16_t* GroupOrder) {
    return NameAndOrder(TrapStatusOf(150), GroupName, GroupOrder, [&](CellString& name, uint16_t& order) {
        DSClient client(m_currentHost);
        return client.GetGroupName(ModeID, GroupID, name, order);
    });
}

int32_t CQuillaneCtrl::DSGetIcon(int16_t IconIndex, int32_t* MLat, int32_t* MLon, int32_t* SymbolID) {
    return RunTrapped(TrapStatusOf(100), [&] {
        DSIcon icon;
        // As with waypoints, the status does not guard the writes: on a failed read the caller
        // gets whatever icon holds, and the status is the only way to tell.
        int32_t status = 0;
        {
            DSClient client(m_currentHost);
            status = client.GetIcon(IconIndex, icon);
        }
        *MLat = icon.Position.MLat;
        *MLon = icon.Position.MLon;
        *SymbolID = static_cast<int32_t>(icon.SymbolID);
        return status;
    });
}

int32_t CQuillaneCtrl::DSAddIcon(int32_t MLat, int32_t MLon, int32_t SymbolID, int16_t* IconIndex) {
    return RunTrapped(TrapStatusOf(101), [&] {
        DSIcon icon;
        icon.Position = {MLat, MLon};
        icon.SymbolID = static_cast<uint32_t>(SymbolID);
        // The index is in and out like WaypointNum in CreateWaypointOn: the caller's value goes to
        // the client and is written back even when the call fails.
        uint16_t index = static_cast<uint16_t>(*IconIndex);
        int32_t status = 0;
        {
            DSClient client(m_currentHost);
            status = client.AddIcon(icon, index);
        }
        *IconIndex = static_cast<int16_t>(index);
        return status;
    });
}

int32_t CQuillaneCtrl::DSGetTrailSection(int16_t TrailNum, int16_t StartTrailPointIndex, int16_t NumTrailPoints,
                                         int16_t* TrailPointsRead, Variant* Continuous, Variant* MLat, Variant* MLon) {
    return RunTrapped(TrapStatusOf(128), [&] {
        DSTrailSection section;
        int32_t status = 0;
        {
            DSClient client(m_currentHost);
            status = client.GetTrailSection(TrailNum, StartTrailPointIndex, NumTrailPoints, section);
        }
        // On failure only the count is set, to 0. The three VARIANTs keep what the caller had in
        // them, so they must not be read as results unless the status is 0.
        if (status != 0) {
            *TrailPointsRead = 0;
            return status;
        }
        // A negative count is taken as 0, so the arrays are never asked for with a negative size.
        // An empty section still succeeds and replaces the VARIANTs with arrays made for zero
        // points.
        const int16_t n = section.PointCount() > 0 ? section.PointCount() : int16_t{0};
        *TrailPointsRead = n;
        // The arrays stay in unique_ptrs until all three are filled, and only then move into the
        // VARIANTs. If a failure escapes halfway they are freed, and the caller's VARIANTs have
        // not been touched.
        std::unique_ptr<platform::SafeArray> c = platform::SafeArray::Create(platform::VT_BOOL, 0, n);
        std::unique_ptr<platform::SafeArray> lat = platform::SafeArray::Create(platform::VT_I4, 0, n);
        std::unique_ptr<platform::SafeArray> lon = platform::SafeArray::Create(platform::VT_I4, 0, n);
        for (int16_t i = 0; i < n; ++i) {
            // 1 and 0, as the firmware holds the flag, not the automation Boolean's -1.
            (void)c->Put<int16_t>(i, section.GetContinuous(i) ? int16_t{1} : int16_t{0});
            (void)lat->Put<int32_t>(i, section.PositionAt(i).MLat);
            (void)lon->Put<int32_t>(i, section.PositionAt(i).MLon);
        }
        *Continuous = Variant::Array(std::move(c));
        *MLat = Variant::Array(std::move(lat));
        *MLon = Variant::Array(std::move(lon));
        return 0;
    });
}

int32_t CQuillaneCtrl::DSAddTrailSection(int16_t TrailNum, int16_t NumTrailSectionPoints, const Variant& Continuous,
                                         const Variant& MLat, const Variant& MLon) {
    // The refusals below answer the same status as an escaped failure, so the caller cannot tell a
    // bad argument from a trapped one.
    const int32_t trap = TrapStatusOf(134);
    return RunTrapped(trap, [&] {
        // A section holds at most 9999 points; a larger one would go out
        // without its points, so it is refused here and nothing is sent.
        if (NumTrailSectionPoints > kMaxSectionPoints) {
            return trap;
        }
        // Used for the array checks and the loop, so neither sees a negative number. With n at 0
        // the loop is skipped, but all three VARIANTs must still hold arrays of the right width.
        const int16_t n = NumTrailSectionPoints > 0 ? NumTrailSectionPoints : int16_t{0};
        // The arrays come from the caller: each must hold the points it is
        // said to hold, in the width it is read in.
        const platform::SafeArray* c = SectionArray(Continuous, n, 2);
        const platform::SafeArray* lat = SectionArray(MLat, n, 4);
        const platform::SafeArray* lon = SectionArray(MLon, n, 4);
        if (c == nullptr || lat == nullptr || lon == nullptr) {
            return trap;
        }
        DSTrailSection section;
        section.SetPointCount(NumTrailSectionPoints);
        for (int16_t i = 0; i < n; ++i) {
            int16_t flag = 0;
            // A reference into the section, so the two position reads below store straight into
            // the record with no copy afterwards.
            MPosition& p = section.PositionAt(i);
            // The caller's arrays need not start at 0, and each is read from its own lower bound:
            // in an array that starts at 1, point 0 is element 1 and point 4 is element 5.
            if (!c->Get<int16_t>(c->LowerBound() + i, flag) || !lat->Get<int32_t>(lat->LowerBound() + i, p.MLat) ||
                !lon->Get<int32_t>(lon->LowerBound() + i, p.MLon)) {
                // Only the local section has been changed so far and no client exists yet, so a
                // failed read leaves nothing half sent.
                return trap;
            }
            // Any non-zero flag becomes 1, so both the automation True of -1 and the 1 that
            // DSGetTrailSection returns mean the same in the record.
            section.SetContinuous(i, flag != 0 ? 1 : 0);
        }
        DSClient client(m_currentHost);
        return client.AddTrailSection(TrailNum, section);
    });
}

int32_t CQuillaneCtrl::DSGetWindow(int32_t ModeID, int32_t GroupID, int16_t WindowIndex, int32_t* WindowFamily,
                                   int32_t* Project, int32_t* ProjectWindowType, int16_t* X, int16_t* Y,
                                   int16_t* Width, int16_t* Height, int16_t* RemoteIndex) {
    return RunTrapped(TrapStatusOf(155), [&] {
        DSWindow w;
        int32_t status = 0;
        {
            DSClient client(m_currentHost);
            status = client.GetWindow(ModeID, GroupID, WindowIndex, w);
        }
        // Unlike the waypoint and icon reads, a failed one is wiped here, so the caller gets the
        // values of a new DSWindow and never a partly filled record.
        if (status != 0) {
            w = DSWindow{};
        }
        *WindowFamily = static_cast<int32_t>(w.WindowType.WindowFamily);
        *Project = static_cast<int32_t>(w.WindowType.Project);
        *ProjectWindowType = static_cast<int32_t>(w.WindowType.ProjectWindowType);
        *X = w.X;
        *Y = w.Y;
        *Width = w.Width;
        *Height = w.Height;
        *RemoteIndex = w.RemoteIndex;
        return status;
    });
}

int32_t CQuillaneCtrl::DSAddWindow(int32_t ModeID, int32_t GroupID, int32_t WindowFamily, int32_t Project,
                                   int32_t ProjectWindowType, int16_t X, int16_t Y, int16_t Width, int16_t Height,
                                   int16_t RemoteIndex, int16_t* WindowIndex) {
    return RunTrapped(TrapStatusOf(156), [&] {
        DSWindow w;
        // The values are set by position, so their order must follow the members of WindowType.
        // The casts keep the bits, and DSGetWindow casts them back.
        w.WindowType = {static_cast<uint32_t>(WindowFamily), static_cast<uint32_t>(Project),
                        static_cast<uint32_t>(ProjectWindowType)};
        w.X = X;
        w.Y = Y;
        w.Width = Width;
        w.Height = Height;
        w.RemoteIndex = RemoteIndex;
        // The caller's WindowIndex goes in as the starting value and is written back whatever the
        // status, as with the numbers of new waypoints and icons.
        uint16_t index = static_cast<uint16_t>(*WindowIndex);
        int32_t status = 0;
        {
            DSClient client(m_currentHost);
            status = client.AddWindow(ModeID, GroupID, w, index);
        }
        *WindowIndex = static_cast<int16_t>(index);
        return status;
    });
}

int32_t CQuillaneCtrl::DSSaveOptions(int32_t OptionID) {
    return RunTrapped(TrapStatusOf(163), [&] {
        // The settings of a module are item 0 of its option.
        DSClient client(m_currentHost);
        return client.SaveOptions(OptionID, int16_t{0});
    });
}

int32_t CQuillaneCtrl::DSGetMajorCategoryByIndex(int16_t MajorCategoryIndex, BString* Name, int16_t* DrawCategory,
                                                 int16_t* CategoryPresent, int16_t* CategorySearchable) {
    return RunTrapped(TrapStatusOf(249), [&] {
        CellString name;
        DSCategoryFlags flags;
        int32_t status = 0;
        {
            DSClient client(m_currentHost);
            status = client.GetMajorCategoryByIndex(MajorCategoryIndex, name, flags);
        }
        // Written before the status is returned, so a caller stepping through indexes must test
        // the status, not the name, to know whether the category was read.
        WriteCategory(name, flags, Name, DrawCategory, CategoryPresent, CategorySearchable);
        return status;
    });
}

int32_t CQuillaneCtrl::DSGetMinorCategoryByIndex(const BString& MajorCategoryName, int16_t MinorCategoryIndex,
                                                 BString* MinorCategoryName, int16_t* DrawCategory,
                                                 int16_t* CategoryPresent, int16_t* CategorySearchable) {
    return RunTrapped(TrapStatusOf(252), [&] {
        // The name is converted before the client is made and inside the trapped lambda, so a
        // failure in the conversion gives the trap status and no request goes out.
        const CellString major = CellStringFromBSTR(MajorCategoryName);
        CellString name;
        DSCategoryFlags flags;
        int32_t status = 0;
        {
            DSClient client(m_currentHost);
            status = client.GetMinorCategoryByIndex(major, MinorCategoryIndex, name, flags);
        }
        WriteCategory(name, flags, MinorCategoryName, DrawCategory, CategoryPresent, CategorySearchable);
        return status;
    });
}

// Returns nothing and swallows an escaped failure, so the caller learns neither whether the
// request went out nor when the scan is done.
void CQuillaneCtrl::DSScanCategories() {
    // A one-way message: the scan runs later on the map database's own task.
    RunTrappedVoid(
        [&] {
            // The map database's client, not the DSClient the other methods use, though on the
            // same selected host.
            DBClient client(m_currentHost);
            client.ScanCategories();
        },
        [] {});
}

}  // namespace qp
