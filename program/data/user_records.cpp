/*
 * Implements the waypoint, route, icon and trail records of a document: their changes, drawing,
 * hit tests, copying and removal. A setter such as SetX stores the value and calls NotifyChanged,
 * which tells the record's observers first and then the document, under the record's number.
 * Delete announces a removal in the same order. Copy writes the fields directly and tells no one.
 * The document pointer may be null, and then just the observers hear of a change. Routes hold
 * waypoint numbers, not positions, and look the waypoints up in the document whenever they draw or
 * measure.
 */
#include "program/data/user_records.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "platform/gdi/raster_ops.h"
#include "program/data/gps_data.h"
#include "program/data/mercator.h"
#include "program/data/position_text.h"

namespace ktv {
namespace {

// The forms runtime's dates count whole days with the time of day as a
// fraction of the same sign; as a plain line of days they are linear.
double LinearDays(platform::Date date) {
    if (date.serial >= 0) {
        return date.serial;
    }
    // A serial of -1.25 means day -1 plus a quarter of a day: whole is -1 and the result is -0.75.
    const double whole = std::ceil(date.serial);
    return whole + (whole - date.serial);
}

platform::Date FromLinearDays(double days) {
    if (days >= 0) {
        return platform::Date{days};
    }
    // The reverse of LinearDays: for -0.75 whole is -1, the time of day is 0.25, and the serial
    // becomes -1.25.
    const double whole = std::floor(days);
    return platform::Date{whole - (days - whole)};
}

// The symbol picture with its anchor on (x, y): the mask clears the symbol's
// shape to white, the picture then draws into it.
void PaintSymbol(const WindowObject& Window, const SymbolObject& symbol, int32_t x, int32_t y) {
    if (Window.display == nullptr || !symbol.Picture || !symbol.ClearPicture) {
        return;
    }
    // The anchor offset is divided by the pixels per map unit to get map units: an offset of 8 at
    // 0.5 pixels per unit moves the picture by 16 units.
    const double left = x - symbol.SymbolMidX / static_cast<double>(Window.pix_per_unit_x);
    const double top = y - symbol.SymbolMidY / static_cast<double>(Window.pix_per_unit_y);
    // The order matters: SRCAND combines the picture with what is already there and shows its true
    // colours just where the shape was first made white.
    Window.display->PaintPicture(*symbol.ClearPicture, left, top, platform::MERGEPAINT);
    Window.display->PaintPicture(*symbol.Picture, left, top, platform::SRCAND);
}

// The shared hit test: a point within the squared distance wins and shrinks it.
bool Hit(float Xpos, float Ypos, int32_t x, int32_t y, float& MinDistance) {
    const float dx = std::fabs(Xpos - static_cast<float>(x));
    const float dy = std::fabs(Ypos - static_cast<float>(y));
    const float squared = dx * dx + dy * dy;
    // MinDistance holds a squared distance that the caller carries from record to record. With
    // 100, a point 3 and 4 units away passes (7 < 100, 25 <= 100) and leaves 25. At an equal
    // distance the later record wins, but after an exact hit, which leaves 0, no other can.
    if (dx + dy < MinDistance && squared <= MinDistance) {
        MinDistance = squared;
        return true;
    }
    return false;
}

pendrow::MapPoint LowerLeft(const WindowObject& Window) {
    return {Window.MinX, Window.MinY};
}
pendrow::MapPoint UpperRight(const WindowObject& Window) {
    return {Window.MaxX, Window.MaxY};
}

constexpr int32_t kDoubleWidthLine = 8;

}  // namespace

int32_t SecondsSince(platform::Date date, double epoch) {
    // epoch is a day on the linear scale of LinearDays. Rounding absorbs the small errors of day
    // fractions, so half a day after the epoch gives 43200.
    const double seconds = std::nearbyint((LinearDays(date) - epoch) * 86400.0);
    // The negated comparison also catches a result that is not a number. Converting such a value
    // or one out of range to int32_t would be undefined, so both ends are clamped first.
    if (!(seconds > std::numeric_limits<int32_t>::min())) {
        return std::numeric_limits<int32_t>::min();
    }
    if (seconds > std::numeric_limits<int32_t>::max()) {
        return std::numeric_limits<int32_t>::max();
    }
    return static_cast<int32_t>(seconds);
}

platform::Date DateAfter(double epoch, int32_t seconds) {
    // The sum is made on the linear scale and converted last, so that dates before day 0 get their
    // time of day with the right sign.
    return FromLinearDays(epoch + seconds / 86400.0);
}

void UserRecord::Subscribe(RecordObserver* observer) {
    // The pointer is not owned, so an observer must unsubscribe before it is destroyed. One that
    // subscribes twice is called twice, and a single Unsubscribe removes both entries.
    observers_.push_back(observer);
}

void UserRecord::Unsubscribe(RecordObserver* observer) {
    observers_.erase(std::remove(observers_.begin(), observers_.end(), observer), observers_.end());
}

void UserRecord::RaiseChanged() {
    // The loop runs over a copy, so an observer may subscribe or unsubscribe during the call. One
    // that is removed meanwhile is still called in this round and must live until it ends.
    const auto observers = observers_;
    for (RecordObserver* observer : observers) {
        observer->RecordChanged();
    }
}

void UserRecord::RaiseRemoved() {
    // A copy for the same reason as in RaiseChanged; unsubscribing is a likely answer to a
    // removal.
    const auto observers = observers_;
    for (RecordObserver* observer : observers) {
        observer->RecordRemoved();
    }
}

// ---------------------------------------------------------------- waypoint

void WaypointObject::NotifyChanged() {
    RaiseChanged();
    if (document_ != nullptr) {
        document_->FireWaypointChanged(WptIndex_);
    }
}

void WaypointObject::InitializeIndex(int16_t index) {
    // The old number is kept because the document needs both to move the record to its new key.
    // Unlike SetRteIndex, SetIcnIndex and SetTrlIndex, this raises no change notification.
    const int16_t old = WptIndex_;
    WptIndex_ = index;
    if (document_ != nullptr) {
        document_->RekeyWaypoint(this, old, index);
    }
}

void WaypointObject::SetX(int32_t value) {
    X_ = value;
    NotifyChanged();
}
void WaypointObject::SetY(int32_t value) {
    Y_ = value;
    NotifyChanged();
}
void WaypointObject::SetWptName(const std::string& value) {
    WptName_ = value;
    NotifyChanged();
}
void WaypointObject::SetWptSymbol(int32_t value) {
    WptSymbol_ = value;
    NotifyChanged();
}
void WaypointObject::SetDateModified(platform::Date value) {
    DateModified_ = value;
    NotifyChanged();
}
void WaypointObject::SetRegion(int16_t value) {
    Region_ = value;
    NotifyChanged();
}
void WaypointObject::SetWaypointType(int32_t value) {
    WaypointType_ = value;
    NotifyChanged();
}
// Degrees are not stored. They are computed from the map coordinate, so a latitude that was set
// reads back rounded to the map's whole units.
double WaypointObject::Latitude() const {
    return MercatorYToLatitude(Y_);
}
// Going through SetY raises the notification. Setting latitude and longitude therefore raises two,
// and at the first one observers see the new value of one beside the old value of the other.
void WaypointObject::SetLatitude(double degrees) {
    SetY(LatitudeUnits(degrees));
}
double WaypointObject::Longitude() const {
    return MercatorXToLongitude(X_);
}
void WaypointObject::SetLongitude(double degrees) {
    SetX(LongitudeUnits(degrees));
}
// The seconds count from kUnitSecondsEpochDays here and from kFileDateEpoch in SetFileDate, so a
// value must go to the setter that matches its source.
void WaypointObject::SetWendleDate(int32_t seconds) {
    SetDateModified(DateAfter(kUnitSecondsEpochDays, seconds));
}
void WaypointObject::SetFileDate(int32_t seconds) {
    SetDateModified(DateAfter(kFileDateEpoch, seconds));
}

void WaypointObject::Draw(const WindowObject& Window, bool RouteDraw) const {
    // A waypoint of a type other than 0 appears only as part of a route; RouteObject::Draw passes
    // true for RouteDraw.
    if (WaypointType_ != 0 && !RouteDraw) {
        return;
    }
    // A symbol outside the grid is drawn as symbol 0; the record keeps its own
    // number, which a unit with more symbols may still know.
    int32_t symbol = WptSymbol_;
    const SymbolObject picture = Window.GetWaypointPicture(symbol);
    PaintSymbol(Window, picture, X_, Y_);
    if (Window.ShowWaypointNames && Window.display != nullptr) {
        Display& display = *Window.display;
        display.SetForeColor(PaletteColour(Window.WaypointColor));
        display.SetFontTransparent(false);
        // Half the text width is taken off so that the name is centred on the waypoint. TextMidY
        // is in pixels and is converted to map units before it is added to Y_.
        display.SetCurrentX(X_ - display.TextWidth(WptName_) / 2);
        display.SetCurrentY(Y_ + picture.TextMidY / static_cast<double>(Window.pix_per_unit_y) +
                            display.TextHeight(WptName_) / 2);
        display.Print(WptName_);
    }
}

bool WaypointObject::GetToolTipText(float Xpos, float Ypos, float& MinDistance, std::string& ToolTip,
                                    int16_t& FoundWaypointIndex) const {
    // A miss leaves ToolTip and FoundWaypointIndex untouched, so after a pass over many records
    // they belong to the closest hit.
    if (!Hit(Xpos, Ypos, X_, Y_, MinDistance)) {
        return false;
    }
    ToolTip = WptName_;
    FoundWaypointIndex = WptIndex_;
    return true;
}

// The record does not take itself out of a collection; it announces the removal to its observers
// and then to the document. The document's call stays last, so that nothing here uses the record
// after it.
void WaypointObject::Delete() {
    RaiseRemoved();
    if (document_ != nullptr) {
        document_->FireWaypointRemoved(WptIndex_);
    }
}

void WaypointObject::Copy(const WaypointObject& Source) {
    // The number is copied without rekeying, and the document pointer and the observers stay the
    // target's own. A target already filed in a collection under another number would no longer
    // match its key.
    WptIndex_ = Source.WptIndex_;
    X_ = Source.X_;
    Y_ = Source.Y_;
    WptName_ = Source.WptName_;
    WptSymbol_ = Source.WptSymbol_;
    Region_ = Source.Region_;
    DateModified_ = Source.DateModified_;
    Comment = Source.Comment;
    WaypointType_ = Source.WaypointType_;
    // The altitude travels with the copy, so that an undo does not lose it.
    Altitude = Source.Altitude;
}

// ---------------------------------------------------------------- route

void RouteObject::NotifyChanged() {
    RaiseChanged();
    if (document_ != nullptr) {
        document_->FireRouteChanged(RteIndex_);
    }
}

void RouteObject::SetRteName(const std::string& value) {
    RteName_ = value;
    NotifyChanged();
}

void RouteObject::SetRteIndex(int16_t value) {
    const int16_t old = RteIndex_;
    RteIndex_ = value;
    if (document_ != nullptr) {
        // Rekeying comes before NotifyChanged, so the change is reported under the number by which
        // the document now knows the route.
        document_->RekeyRoute(this, old, value);
    }
    NotifyChanged();
}

void RouteObject::SetWaypoints(const std::vector<int16_t>& numbers) {
    // The list is taken as it is; the limits that AddWaypoint checks are not applied here.
    waypoints_ = numbers;
    NotifyChanged();
}

// n is the 0-based place in the route, not a waypoint number. The result can be null, also for a
// number the document does not know, so callers check it.
WaypointObject* RouteObject::Waypoint(int16_t n) const {
    if (n < 0 || n >= NumWaypoints() || document_ == nullptr) {
        return nullptr;
    }
    return document_->Waypoint(waypoints_[static_cast<size_t>(n)]);
}

bool RouteObject::LegIsAviation(int16_t n) const {
    // The aviation mark sits in bits of the stored waypoint number itself, so those bits must
    // survive wherever the numbers are copied.
    return n >= 0 && n < NumWaypoints() && (waypoints_[static_cast<size_t>(n)] & kAviationBits) != 0;
}

std::string RouteObject::AddWaypoint(int16_t WaypointNumber, std::optional<int16_t> Position) {
    // Without a Position the waypoint goes to the end.
    const int16_t position = Position.value_or(NumWaypoints());
    const int16_t per_route = document_ != nullptr ? document_->MaxNumGPSWptsPerRoute() : int16_t{99};
    const int16_t total_limit = document_ != nullptr ? document_->MaxNumGPSRouteWaypoints() : int16_t{2000};
    // Without a document this route's own length stands for the total, and the fixed limits above
    // apply. Both limits are checked before anything is inserted, so a returned message means that
    // the route is unchanged; the empty text means success.
    const int16_t total = document_ != nullptr ? document_->CountRouteWpts() : NumWaypoints();
    if (NumWaypoints() >= per_route) {
        return "Route is already full. Remove some legs from the route and try again.";
    }
    if (total >= total_limit) {
        return "Too many route waypoints. Delete some route legs and try again.";
    }
    // Positions outside the route are moved to its nearest end. Adding 9 at position 1 to a route
    // of 5 and 7 gives 5, 9, 7.
    if (position <= 0) {
        waypoints_.insert(waypoints_.begin(), WaypointNumber);
    } else if (position >= NumWaypoints()) {
        waypoints_.push_back(WaypointNumber);
    } else {
        waypoints_.insert(waypoints_.begin() + position, WaypointNumber);
    }
    NotifyChanged();
    return "";
}

void RouteObject::RemoveLeg(int16_t n) {
    if (n < 0 || n >= NumWaypoints()) {
        return;
    }
    // When leg 3 is being edited and leg 1 goes, the edited leg becomes 2 and still names the same
    // waypoint. Leg 0 stays 0. This is done before the notification, so that observers find the
    // leg and the list in step.
    if (document_ != nullptr && document_->EditingRoute() == this && document_->EditingRouteLeg >= n &&
        document_->EditingRouteLeg > 0) {
        --document_->EditingRouteLeg;
    }
    waypoints_.erase(waypoints_.begin() + n);
    NotifyChanged();
}

double RouteObject::LegDistance(int16_t leg) const {
    // Leg n runs from waypoint n - 1 to waypoint n, so leg 0 has no start and counts as 0, as does
    // a leg with an unknown waypoint at either end.
    const WaypointObject* from = Waypoint(static_cast<int16_t>(leg - 1));
    const WaypointObject* to = Waypoint(leg);
    if (from == nullptr || to == nullptr) {
        return 0.0;
    }
    return GreatCircleDistance(from->X(), from->Y(), to->X(), to->Y());
}

double RouteObject::TotalDistance() const {
    double total = 0.0;
    // The last round asks for a leg past the end, which adds 0. The counter is wider than int16_t
    // so that it can pass the largest count.
    for (int32_t i = 1; i <= NumWaypoints(); ++i) {
        total += LegDistance(static_cast<int16_t>(i));
    }
    return total;
}

void RouteObject::DrawLine(const WindowObject& Window, int32_t x1, int32_t y1, int32_t x2, int32_t y2) const {
    if (document_ == nullptr || document_->lines == nullptr || Window.display == nullptr) {
        return;
    }
    const pendrow::MapPoint start{x1, y1};
    const pendrow::MapPoint end{x2, y2};
    const pendrow::MapPoint lower_left = LowerLeft(Window);
    const pendrow::MapPoint upper_right = UpperRight(Window);
    document_->lines->DrawGreatCircleLine(&start, &end, kDoubleWidthLine, 0, PaletteColour(Window.RouteColor), 0,
                                          &lower_left, &upper_right, Window.display->WidthPixels(),
                                          Window.display->HeightPixels(), Window.display->hDC());
}

void RouteObject::Draw(const WindowObject& Window) const {
    if (waypoints_.empty()) {
        return;
    }
    const bool editing = document_ != nullptr && document_->EditingRoute() == this;
    const WaypointObject* previous = Waypoint(0);
    for (int16_t i = 1; i < NumWaypoints(); ++i) {
        const WaypointObject* current = Waypoint(i);
        // The leg under edit is left out because EditDraw replaces it with two lines through the
        // cursor.
        const bool skipped = editing && document_->EditingRouteLeg == i;
        if (previous != nullptr && current != nullptr && !skipped) {
            DrawLine(Window, previous->X(), previous->Y(), current->X(), current->Y());
        }
        // A missing waypoint is carried on as null, so the legs on both sides of it are left out
        // instead of being bridged by one line.
        previous = current;
    }
    for (int16_t i = 0; i < NumWaypoints(); ++i) {
        const WaypointObject* waypoint = Waypoint(i);
        // Waypoints of type 0 are left to the window's own waypoint drawing when that is on, which
        // avoids painting them twice. Those of other types are drawn here in either case.
        if (waypoint != nullptr && !(waypoint->WaypointType() == 0 && Window.DrawWaypoints)) {
            waypoint->Draw(Window, true);
        }
    }
}

void RouteObject::EditDraw(const WindowObject& Window, int16_t& EditLeg, float Xpos, float Ypos) const {
    if (waypoints_.empty()) {
        return;
    }
    // With DrawRoutes on, the route is taken to be on the display already, and just the lines to
    // the cursor are added.
    if (!Window.DrawRoutes) {
        Draw(Window);
    }
    const auto cursor_x = static_cast<int32_t>(std::nearbyint(Xpos));
    const auto cursor_y = static_cast<int32_t>(std::nearbyint(Ypos));
    // EditLeg is the caller's variable, so the corrected value goes back to it.
    if (EditLeg > NumWaypoints()) {
        EditLeg = NumWaypoints();
    }
    // In a route of three waypoints, EditLeg 1 draws from waypoint 0 to the cursor and on to
    // waypoint 1. EditLeg 0 draws just the line to waypoint 0, and EditLeg 3 just the line from
    // waypoint 2.
    if (EditLeg > 0) {
        if (const WaypointObject* from = Waypoint(static_cast<int16_t>(EditLeg - 1))) {
            DrawLine(Window, from->X(), from->Y(), cursor_x, cursor_y);
        }
    }
    if (EditLeg < NumWaypoints()) {
        if (const WaypointObject* to = Waypoint(EditLeg)) {
            DrawLine(Window, cursor_x, cursor_y, to->X(), to->Y());
        }
    }
}

void RouteObject::ConvertToMap() const {
    // A line needs at least two points, so a shorter route adds no border.
    if (NumWaypoints() <= 1 || document_ == nullptr || document_->borders == nullptr) {
        return;
    }
    BorderTarget& borders = *document_->borders;
    // The polyline is opened before its points are added, and BorderAdded closes the sequence.
    borders.TAddPolyline(0);
    // Route waypoints that name no waypoint of the document have no position
    // and are left out of the border.
    for (int16_t i = 0; i < NumWaypoints(); ++i) {
        if (const WaypointObject* waypoint = Waypoint(i)) {
            borders.TAddPolyPoint(waypoint->X(), waypoint->Y());
        }
    }
    borders.BorderAdded();
}

void RouteObject::Delete() {
    RaiseRemoved();
    if (document_ != nullptr) {
        document_->FireRouteRemoved(RteIndex_);
    }
}

void RouteObject::Copy(const RouteObject& Source) {
    // As with waypoints, the fields are written without rekeying or notification; Undo relies on
    // this to build its copies quietly.
    RteIndex_ = Source.RteIndex_;
    RteName_ = Source.RteName_;
    waypoints_ = Source.waypoints_;
    Reverse = Source.Reverse;
}

// ---------------------------------------------------------------- icon

void IconObject::NotifyChanged() {
    RaiseChanged();
    if (document_ != nullptr) {
        document_->FireIconChanged(IcnIndex_);
    }
}

void IconObject::SetIcnIndex(int16_t value) {
    const int16_t old = IcnIndex_;
    IcnIndex_ = value;
    if (document_ != nullptr) {
        // The document refiles the icon before NotifyChanged reports it under the new number.
        document_->RekeyIcon(this, old, value);
    }
    NotifyChanged();
}

void IconObject::SetIcnSymbol(int32_t value) {
    IcnSymbol_ = value;
    NotifyChanged();
}
void IconObject::SetX(int32_t value) {
    X_ = value;
    NotifyChanged();
}
void IconObject::SetY(int32_t value) {
    Y_ = value;
    NotifyChanged();
}
double IconObject::Latitude() const {
    return MercatorYToLatitude(Y_);
}
void IconObject::SetLatitude(double degrees) {
    SetY(LatitudeUnits(degrees));
}
double IconObject::Longitude() const {
    return MercatorXToLongitude(X_);
}
void IconObject::SetLongitude(double degrees) {
    SetX(LongitudeUnits(degrees));
}

void IconObject::Draw(const WindowObject& Window) const {
    // The lookup gets a local copy of the number, as in WaypointObject::Draw, so the icon keeps
    // its own even when another symbol is shown.
    int32_t symbol = IcnSymbol_;
    PaintSymbol(Window, Window.GetWaypointPicture(symbol), X_, Y_);
}

bool IconObject::GetToolTipText(const WindowObject& Window, float Xpos, float Ypos, float& MinDistance,
                                std::string& ToolTip, int16_t& FoundIconIndex) const {
    if (!Hit(Xpos, Ypos, X_, Y_, MinDistance)) {
        return false;
    }
    int32_t symbol = IcnSymbol_;
    // An icon has no name of its own; the tip is the name of the symbol that is shown for it.
    ToolTip = Window.GetWaypointPicture(symbol).IconName;
    FoundIconIndex = IcnIndex_;
    return true;
}

void IconObject::Delete() {
    RaiseRemoved();
    if (document_ != nullptr) {
        document_->FireIconRemoved(IcnIndex_);
    }
}

void IconObject::Copy(const IconObject& Source) {
    IcnIndex_ = Source.IcnIndex_;
    IcnSymbol_ = Source.IcnSymbol_;
    X_ = Source.X_;
    Y_ = Source.Y_;
}

// ---------------------------------------------------------------- trail

void TrailObject::NotifyChanged() {
    RaiseChanged();
    if (document_ != nullptr) {
        document_->FireTrailChanged(TrlIndex_);
    }
}

void TrailObject::SetTrlName(const std::string& value) {
    // Setting the same name again raises no notification, unlike the setters of the other records.
    if (value == TrlName_) {
        return;
    }
    TrlName_ = value;
    NotifyChanged();
}

void TrailObject::SetTrlIndex(int16_t value) {
    const int16_t old = TrlIndex_;
    TrlIndex_ = value;
    if (document_ != nullptr) {
        document_->RekeyTrail(this, old, value);
    }
    NotifyChanged();
}

int32_t TrailObject::PointX(int32_t n) const {
    // An index out of range gives 0, which is also a possible coordinate, so callers must compare
    // with NumPoints to tell them apart.
    return n >= 0 && n < NumPoints() ? points_[static_cast<size_t>(n)].x : 0;
}

int32_t TrailObject::PointY(int32_t n) const {
    return n >= 0 && n < NumPoints() ? points_[static_cast<size_t>(n)].y : 0;
}

bool TrailObject::Continuous(int32_t n) const {
    // True when point n is joined to the one before it. An index past the end gives false, and
    // Draw depends on that to close its last run.
    return n >= 0 && n < NumPoints() && continuous_[static_cast<size_t>(n)] != 0;
}

void TrailObject::MakeEmpty() {
    // One placeholder point stays in the lists, so empty_ and not their size tells that the trail
    // has no points. No notification is raised here; that is left to the caller.
    points_.assign(1, pendrow::MapPoint{0, 0});
    continuous_.assign(1, 0);
    empty_ = true;
}

void TrailObject::SetPoints(const std::vector<int32_t>& colPointX, const std::vector<int32_t>& colPointY,
                            const std::vector<int16_t>& colContinuous) {
    // The three lists must be parallel; extra items of the longer ones are
    // not points.
    const size_t n = std::min({colPointX.size(), colPointY.size(), colContinuous.size()});
    if (n < 1) {
        MakeEmpty();
    } else {
        points_.resize(n);
        continuous_.resize(n);
        for (size_t i = 0; i < n; ++i) {
            points_[i] = {colPointX[i], colPointY[i]};
            continuous_[i] = colContinuous[i];
        }
        empty_ = false;
    }
    // Raised for an emptied trail as well.
    NotifyChanged();
}

void TrailObject::SetDeltas(int32_t OriginX, int32_t OriginY, const std::vector<int32_t>& XDeltas,
                            const std::vector<int32_t>& YDeltas) {
    const size_t n = std::min(XDeltas.size(), YDeltas.size());
    if (n < 1) {
        MakeEmpty();
    } else {
        // n steps make n + 1 points. Origin (100, 200) with x steps 5, -2 and y steps 1, 1 gives
        // (100, 200), (105, 201) and (103, 202). Without steps the origin is dropped too and the
        // trail is empty.
        points_.resize(n + 1);
        // Any value but 0 counts as joined, so the whole trail is one line. The mark on point 0
        // has no effect in Draw, which looks at the marks from point 1 on.
        continuous_.assign(n + 1, -1);
        points_[0] = {OriginX, OriginY};
        for (size_t i = 1; i <= n; ++i) {
            // Steps add up in 32 bits as the unit's do, wrapping at the ends.
            points_[i] = {
                static_cast<int32_t>(static_cast<uint32_t>(points_[i - 1].x) + static_cast<uint32_t>(XDeltas[i - 1])),
                static_cast<int32_t>(static_cast<uint32_t>(points_[i - 1].y) + static_cast<uint32_t>(YDeltas[i - 1]))};
        }
        empty_ = false;
    }
    NotifyChanged();
}

void TrailObject::TrimPoints(int32_t n) {
    if (n < 1) {
        MakeEmpty();
        return;
    }
    // Both lists are cut together because they share their indexes. An n beyond the end changes
    // nothing, and unlike SetPoints no notification is raised.
    if (static_cast<size_t>(n) < points_.size()) {
        points_.resize(static_cast<size_t>(n));
        continuous_.resize(static_cast<size_t>(n));
    }
}

void TrailObject::CopyPoints(const TrailObject& Source) {
    if (Source.NumPoints() == 0) {
        // The old points stay in the lists, but the flag marks them as not belonging to the trail.
        empty_ = true;
        return;
    }
    points_ = Source.points_;
    continuous_ = Source.continuous_;
    empty_ = false;
}

void TrailObject::Copy(const TrailObject& Source) {
    TrlIndex_ = Source.TrlIndex_;
    TrlName_ = Source.TrlName_;
    // The points come over without a notification, like the other fields.
    CopyPoints(Source);
    Visible = Source.Visible;
    MaxTrailSize = Source.MaxTrailSize;
}

void TrailObject::Draw(const WindowObject& Window) const {
    if (NumPoints() == 0 || document_ == nullptr || document_->lines == nullptr || Window.display == nullptr) {
        return;
    }
    const pendrow::MapPoint lower_left = LowerLeft(Window);
    const pendrow::MapPoint upper_right = UpperRight(Window);
    int32_t start = 0;
    for (int32_t i = 0; i < NumPoints(); ++i) {
        // A run ends where the next point is not joined. With five points and a break at point 3,
        // i = 2 draws three points from 0, and i = 4 draws two points from 3.
        if (!Continuous(i + 1)) {
            // The run is passed as a pointer to its first point and a count, which works because
            // the points lie side by side in the vector. A lone point is passed as a run of 1.
            document_->lines->DrawAbsLine(&points_[static_cast<size_t>(start)], i - start + 1, kDoubleWidthLine, -1,
                                          PaletteColour(Window.TrailColor), 0, &lower_left, &upper_right,
                                          Window.display->WidthPixels(), Window.display->HeightPixels(),
                                          Window.display->hDC());
            start = i + 1;
        }
    }
}

void TrailObject::Delete() {
    // Observers hear of the removal before the document does, while the trail still has its number
    // and points.
    RaiseRemoved();
    if (document_ != nullptr) {
        document_->FireTrailRemoved(TrlIndex_);
    }
}

}  // namespace ktv
