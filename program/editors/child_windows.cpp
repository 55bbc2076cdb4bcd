/*
 * Keeps the register of open child windows and lays them out around the map: routes in a band on
 * the right, icons and trails in a band to the left of it, waypoint lists along the bottom,
 * editors in a cascade. The layout is a pure calculation in twips from window states and the
 * frame's size; the registry gathers those states from the widgets, converts the resulting places
 * to pixels and applies them. Windows, states and places are matched by index, so their order must
 * stay the same throughout. Adding, removing and the timer all lead to the same arranging command,
 * which holds automatic arranging off while it moves windows.
 */
#include "program/editors/child_windows.h"

#include <QMdiSubWindow>
#include <algorithm>
#include <cmath>

#include "platform/conversions/numbers.h"
#include "platform/forms/timer.h"
#include "platform/forms/twips.h"

namespace ktv {
namespace {

// Rounding is left until a place is filled in. The running tops and lefts stay doubles, so
// fractions do not add up over several windows.
int32_t Whole(double twips) {
    return static_cast<int32_t>(platform::RoundHalfEven(twips));
}

// How `lists` windows of one kind share `room` twips of a band's height: the
// height of each and the step from one's top to the next. Each keeps the
// least height of a list where the room allows; where it cannot hold them
// all at that height they overlap, each one's title still in sight.
struct ListStack {
    double height = 0;
    double step = 0;
};

ListStack StackLists(double room, int lists) {
    if (lists <= 0) {
        return {};
    }
    const double share = room / lists;
    // Room for no more than one least height is simply divided, since the step below would be zero
    // or negative. A single list also ends here, because its share is the whole room, so the
    // division by lists - 1 is reached only with two or more.
    if (share >= kLeastListHeight || room <= kLeastListHeight) {
        return {share, share};
    }
    // The last list ends exactly at the foot of the room. If the least height were 1000, three
    // lists in 2400 twips would be 1000 high with a step of 700, and the last would run from 1400
    // to 2400.
    return {static_cast<double>(kLeastListHeight), (room - kLeastListHeight) / (lists - 1)};
}

// The first kind's part of a band of `room` twips shared by `first` and
// `second` windows, `wanted` as the user last sized it: as wanted as far as
// each kind keeps the least height of a list; where the band cannot give
// every window that, the part goes by the counts of windows, each kind still
// keeping one list's least height (half the band in a band lower than two).
double FirstPart(double room, double wanted, int first, int second) {
    const double least_first = static_cast<double>(first) * kLeastListHeight;
    const double least_second = static_cast<double>(second) * kLeastListHeight;
    if (least_first + least_second > room) {
        // Taking at most half the room keeps the lower bound of the clamp from passing the upper
        // one. If the least height were 1000, one window against three in 3000 twips would get 750
        // by count, raised to 1000, leaving 2000 for the others.
        const double least_kind = std::min(static_cast<double>(kLeastListHeight), room / 2);
        return std::clamp(room * first / (first + second), least_kind, room - least_kind);
    }
    // The test above has shown that both least heights fit together, so these bounds are in order,
    // as std::clamp requires.
    return std::clamp(wanted, least_first, room - least_second);
}

}  // namespace

// The match is exact, including case. A form not listed becomes Other, which the layout gives no
// place.
ChildKind KindOfForm(const std::string& form) {
    static const std::pair<const char*, ChildKind> kinds[] = {
        {"frmPelorin", ChildKind::MasterMap},         {"frmEditRoutes", ChildKind::RouteList},
        {"frmEditRoute", ChildKind::RouteEditor},     {"frmEditWaypoints", ChildKind::WaypointList},
        {"frmEditWaypoint", ChildKind::WaypointEditor}, {"frmEditIcons", ChildKind::IconList},
        {"frmEditIcon", ChildKind::IconEditor},       {"frmEditTrails", ChildKind::TrailList},
    };
    for (const auto& [name, kind] : kinds) {
        if (form == name) {
            return kind;
        }
    }
    return ChildKind::Other;
}

ChildCounts CountChildren(const std::vector<ChildState>& children) {
    ChildCounts counts;
    for (const ChildState& child : children) {
        switch (child.kind) {
        case ChildKind::RouteEditor:
            ++counts.NumEditRoutes;
            break;
        case ChildKind::RouteList:
            ++counts.NumEditRouteLists;
            break;
        case ChildKind::WaypointEditor:
            ++counts.NumEditDialogs;
            // With several waypoint editors the last one's height stands. The layout uses it to
            // estimate how far the editor cascade reaches.
            counts.EditWaypointHeight = child.height;
            break;
        case ChildKind::IconEditor:
            ++counts.NumEditDialogs;
            break;
        case ChildKind::WaypointList:
            ++counts.NumEditWaypointLists;
            break;
        case ChildKind::IconList:
            ++counts.NumEditIconLists;
            break;
        case ChildKind::TrailList:
            ++counts.NumEditTrailLists;
            break;
        case ChildKind::MasterMap:
        case ChildKind::Other:
            break;
        }
    }
    return counts;
}

// Returns one entry per child in the order given, empty for a minimized window and for kind Other.
// Minimized windows still count when the bands are shared out.
std::vector<std::optional<ChildPlace>> ArrangeLayout(const std::vector<ChildState>& children,
                                                     const ArrangeValues& values, int32_t SW, int32_t SH) {
    const ChildCounts c = CountChildren(children);
    // Without a map these stay 0, and the side bands then narrow only if together they are wider
    // than the frame.
    double least_width = 0;
    double least_height = 0;
    for (const ChildState& child : children) {
        if (child.kind == ChildKind::MasterMap) {
            least_width = child.least_width;
            least_height = child.least_height;
        }
    }
    const bool route_band = c.NumEditRouteLists > 0 || c.NumEditRoutes > 0;
    const bool icon_band = c.NumEditIconLists > 0 || c.NumEditTrailLists > 0;
    double route_width = route_band ? values.ROUTE_WIDTH : 0;
    double icon_width = icon_band ? values.ICON_WIDTH : 0;
    // Bands that leave the map less than its least width narrow, the icon
    // band first, each no further than its least width.
    for (double* band : {&icon_width, &route_width}) {
        // The shortfall is worked out afresh for the second band, after the first has given way.
        // If the least band were 1000, a frame of 10000 with a map needing 6000, icons 3000 and
        // routes 4000 would first cut icons to 1000, then routes by the remaining 1000 to 3000. A
        // band at or below the least width, or absent with width 0, is left as it is.
        const double short_by = least_width - (SW - route_width - icon_width);
        if (short_by > 0 && *band > kLeastBand) {
            *band = std::max<double>(*band - short_by, kLeastBand);
        }
    }
    // Map area.
    double H = SH;
    double W = SW;
    if (c.NumEditWaypointLists > 0) {
        H = SH - SH * static_cast<double>(values.WAYPOINT_LIST_HEIGHT_PERCENT) / 100;
        // The waypoint band likewise leaves the map its least height.
        if (H < least_height) {
            // The map is raised towards its least height but leaves the waypoint band kLeastBand;
            // the outer max keeps this from lowering the map instead. If that band were 1000, a
            // map needing 7500 of 8000 twips would get 7000.
            H = std::max(H, std::min(least_height, SH - static_cast<double>(kLeastBand)));
        }
    }
    if (route_band) {
        W = SW - route_width;
    }
    // Route band.
    double ListsH = 0;
    // With no route lists this stays 0, so the route editors begin at the top and share the full
    // height.
    double RouteListH = 0;
    double RouteH = 0;
    ListStack route_lists;
    if (c.NumEditRouteLists > 0) {
        if (c.NumEditRoutes > 0) {
            ListsH = FirstPart(SH, SH * static_cast<double>(values.ROUTE_LIST_HEIGHT_PERCENT) / 100,
                               c.NumEditRouteLists, c.NumEditRoutes);
        } else {
            ListsH = SH;
        }
        route_lists = StackLists(ListsH, c.NumEditRouteLists);
        RouteListH = route_lists.height;
    }
    if (c.NumEditRoutes > 0) {
        RouteH = (SH - ListsH) / c.NumEditRoutes;
    }
    // Waypoint band: where the map keeps its least height the lists still
    // keep theirs, in front of the map's foot.
    const double WaypointListW = c.NumEditWaypointLists > 0 ? W / c.NumEditWaypointLists : 0;
    // This may lie above the map's foot. If a list needed 2000 twips, a frame of 8000 with H at
    // 7000 would put the lists at 6000, over the map's last 1000; the arranging command raises
    // them for that reason.
    const double WaypointTop = std::max(0.0, std::min(H, SH - static_cast<double>(kLeastListHeight)));
    // Editor cascade.
    const double E = static_cast<double>(c.NumEditDialogs) * values.EDIT_DIALOG_SEPERATION + c.EditWaypointHeight;
    // The cascade uses one offset for both left and top, so it is fitted to the shorter side of
    // the frame. With a side of 8000 and an estimated extent of 3800 it starts at 2100, which
    // centres it.
    const double M = std::min(SW, SH);
    double O = E < M ? M / 2 - E / 2 : 0;
    // Keeps the left edge of the route band before the icon band is taken off W. The waypoint
    // lists were sized from W before that too, so they run beneath both the map and the icon band.
    const double RX = W;
    // Icon band.
    double IconsH = 0;
    ListStack icon_lists;
    ListStack trail_lists;
    if (c.NumEditIconLists > 0 || c.NumEditTrailLists > 0) {
        W = W - icon_width;
        if (c.NumEditIconLists > 0) {
            // The icon band shares H, not SH, because it stops where the waypoint band begins.
            IconsH = c.NumEditTrailLists > 0
                         ? FirstPart(H, H * static_cast<double>(values.ICON_LIST_HEIGHT_PERCENT) / 100,
                                     c.NumEditIconLists, c.NumEditTrailLists)
                         : H;
            icon_lists = StackLists(IconsH, c.NumEditIconLists);
        }
        if (c.NumEditTrailLists > 0) {
            trail_lists = StackLists(H - IconsH, c.NumEditTrailLists);
        }
    }
    std::vector<std::optional<ChildPlace>> places;
    double route_list_top = 0;
    double route_top = ListsH;
    double waypoint_left = 0;
    double icon_top = 0;
    double trail_top = IconsH;
    for (const ChildState& child : children) {
        std::optional<ChildPlace> place;
        // The empty entry keeps the indices in step with the children, and the running positions
        // do not advance for it.
        if (child.minimized) {
            places.push_back(place);
            continue;
        }
        switch (child.kind) {
        case ChildKind::MasterMap:
            place = ChildPlace{0, 0, Whole(W), Whole(H)};
            break;
        case ChildKind::RouteList:
            place = ChildPlace{Whole(RX), Whole(route_list_top), Whole(SW - RX), Whole(RouteListH)};
            route_list_top += route_lists.step;
            break;
        case ChildKind::RouteEditor:
            place = ChildPlace{Whole(RX), Whole(route_top), Whole(SW - RX), Whole(RouteH)};
            route_top += RouteH;
            break;
        case ChildKind::WaypointList:
            place = ChildPlace{Whole(waypoint_left), Whole(WaypointTop), Whole(WaypointListW), Whole(SH - WaypointTop)};
            waypoint_left += WaypointListW;
            break;
        case ChildKind::IconList:
            place = ChildPlace{Whole(W), Whole(icon_top), Whole(RX - W), Whole(icon_lists.height)};
            icon_top += icon_lists.step;
            break;
        case ChildKind::TrailList:
            place = ChildPlace{Whole(W), Whole(trail_top), Whole(RX - W), Whole(trail_lists.height)};
            trail_top += trail_lists.step;
            break;
        case ChildKind::WaypointEditor:
        case ChildKind::IconEditor:
            // An editor that would reach past the shorter side restarts the cascade at the
            // upper-left corner: at offset 5500 a window 3000 high does not fit in 8000.
            if (child.height + O > M) {
                O = 0;
            }
            // Editors are moved but keep their own size. The arranging command also takes the
            // missing width as the sign to give the window focus.
            place = ChildPlace{Whole(O), Whole(O), std::nullopt, std::nullopt};
            O += values.EDIT_DIALOG_SEPERATION;
            break;
        case ChildKind::Other:
            break;
        }
        places.push_back(place);
    }
    return places;
}

// ---- The registry.

ChildWindows::ChildWindows(QObject* parent, Frame frame, ArrangeValues& values)
    : QObject(parent), frame_(std::move(frame)), values_(values) {
    tmrArrange_ = new platform::Timer(this, "tmrArrange", 0, true);
    tmrArrange_->OnTimer = [this] { tmrArrange_Timer(); };
}

ChildWindows::~ChildWindows() = default;

// A form inside an MDI area is moved, measured and closed through the sub-window around it. A form
// without one stands for itself.
QWidget* ChildWindows::Outer(QWidget* window) {
    auto* sub = qobject_cast<QMdiSubWindow*>(window->parentWidget());
    return sub != nullptr ? sub : window;
}

void ChildWindows::AddChildWindow(QWidget& window) {
    const std::string key = std::to_string(NextChildKey);
    window.setProperty("Tag", QString::fromStdString(key));
    // The window is registered before arranging, so the new layout already has a place for it.
    entries_.push_back({key, &window});
    ++NextChildKey;
    if (frame_.AutoArrangeChecked && frame_.AutoArrangeChecked()) {
        mnuWindowArrangeWindows_Click();
    }
}

void ChildWindows::RemoveChildWindow(QWidget& window) {
    const std::string key = window.property("Tag").toString().toStdString();
    // The entry is found by the key that AddChildWindow stored in the Tag property. It goes before
    // arranging, so the remaining windows share the freed room.
    std::erase_if(entries_, [&](const Entry& entry) { return entry.key == key; });
    if (frame_.AutoArrangeChecked && frame_.AutoArrangeChecked()) {
        mnuWindowArrangeWindows_Click();
    }
}

// Gives the windows in the order they were added, which is also their stacking order within a
// band. Entries whose window no longer exists are passed over.
std::vector<QWidget*> ChildWindows::Windows() const {
    std::vector<QWidget*> windows;
    for (const Entry& entry : entries_) {
        if (!entry.window.isNull()) {
            windows.push_back(entry.window.data());
        }
    }
    return windows;
}

ChildCounts ChildWindows::CountChildren() const {
    std::vector<ChildState> states;
    for (QWidget* window : Windows()) {
        states.push_back({KindOfForm(window->objectName().toStdString()),
                          platform::PixelsToTwipsY(Outer(window)->frameGeometry().height()), false});
    }
    // The namespace is spelled out because the member function hides the free one of the same
    // name. The minimized flag and least sizes do not matter here, as counting does not read them.
    return ktv::CountChildren(states);
}

void ChildWindows::ArrangeWindows(int32_t delay_ms) {
    // Switching the timer off and on again starts the wait afresh, so a burst of requests ends in
    // one arrangement after the last of them.
    tmrArrange_->SetEnabled(false);
    tmrArrange_->SetInterval(delay_ms);
    tmrArrange_->SetEnabled(true);
}

void ChildWindows::tmrArrange_Timer() {
    // The timer is stopped before arranging, which makes it fire once per request and lets a
    // request made during the arrangement stand.
    tmrArrange_->SetEnabled(false);
    mnuWindowArrangeWindows_Click();
}

void ChildWindows::mnuWindowArrangeWindows_Click(bool only_the_map) {
    // Closing all windows sets ArrangeSuspended, so the removals it causes do not each start a
    // layout.
    if ((frame_.Minimized && frame_.Minimized()) || ArrangeSuspended) {
        return;
    }
    // The windows' own resize reports must not ask for more arrangements.
    const bool auto_arrange = frame_.AutoArrangeChecked && frame_.AutoArrangeChecked();
    if (frame_.SetAutoArrangeChecked) {
        frame_.SetAutoArrangeChecked(false);
    }
    // All states are read before anything moves, so one window's new geometry cannot affect
    // another's place.
    const std::vector<QWidget*> windows = Windows();
    const std::vector<ChildState> states = States(windows);
    const std::vector<std::optional<ChildPlace>> places = Places(states);
    for (size_t i = 0; i < windows.size(); ++i) {
        // With only_the_map the layout has still been worked out for every window, so the map gets
        // the same place as in a full arrangement.
        if (!places[i] || states[i].kind == ChildKind::Other ||
            (only_the_map && states[i].kind != ChildKind::MasterMap)) {
            continue;
        }
        QWidget* outer = Outer(windows[i]);
        if (outer->isMaximized()) {
            outer->showNormal();
        }
        outer->setGeometry(Pixels(*places[i], *outer));
        // The focus moves on with each editor placed, so the last one in registry order ends up
        // with it.
        if (!places[i]->width) {
            windows[i]->setFocus();
        }
    }
    // Waypoint lists that overlap the map's foot are in front of it.
    std::optional<int32_t> map_foot;
    // The foot is found in a pass of its own because a waypoint list may come before the map in
    // the registry.
    for (size_t i = 0; i < windows.size(); ++i) {
        if (places[i] && states[i].kind == ChildKind::MasterMap && places[i]->height) {
            map_foot = places[i]->top + *places[i]->height;
        }
    }
    for (size_t i = 0; i < windows.size(); ++i) {
        // A list that starts exactly at the foot does not overlap the map and is not raised.
        if (places[i] && states[i].kind == ChildKind::WaypointList && map_foot && places[i]->top < *map_foot &&
            !only_the_map) {
            Outer(windows[i])->raise();
        }
    }
    // The setting is put back only now, after the last move, as it was on entry.
    if (frame_.SetAutoArrangeChecked) {
        frame_.SetAutoArrangeChecked(auto_arrange);
    }
}

std::vector<ChildState> ChildWindows::States(const std::vector<QWidget*>& windows) const {
    std::vector<ChildState> states;
    for (QWidget* window : windows) {
        const QWidget* outer = Outer(window);
        states.push_back({KindOfForm(window->objectName().toStdString()),
                          platform::PixelsToTwipsY(outer->frameGeometry().height()), outer->isMinimized(),
                          platform::PixelsToTwipsX(outer->minimumWidth()),
                          platform::PixelsToTwipsY(outer->minimumHeight())});
    }
    return states;
}

std::vector<std::optional<ChildPlace>> ChildWindows::Places(const std::vector<ChildState>& states) const {
    // A size callback that is not set counts as a frame of size 0.
    const int32_t SW = frame_.ClientWidth ? frame_.ClientWidth() : 0;
    const int32_t SH = frame_.ClientHeight ? frame_.ClientHeight() : 0;
    return ArrangeLayout(states, values_, SW, SH);
}

// A place without width or height takes the window's present size, so an editor is moved and not
// resized.
QRect ChildWindows::Pixels(const ChildPlace& place, const QWidget& outer) {
    const int width = place.width ? platform::TwipsToPixelsX(*place.width) : outer.width();
    const int height = place.height ? platform::TwipsToPixelsY(*place.height) : outer.height();
    return {platform::TwipsToPixelsX(place.left), platform::TwipsToPixelsY(place.top), width, height};
}

// Tells where an arrangement would put the window now, without moving it. The full layout is run
// because a place depends on the other windows; the result is empty for a window that is
// unregistered, minimized or of kind Other.
std::optional<QRect> ChildWindows::ArrangedGeometry(const QWidget& window) const {
    const std::vector<QWidget*> windows = Windows();
    const auto at = std::find(windows.begin(), windows.end(), &window);
    if (at == windows.end()) {
        return std::nullopt;
    }
    const std::optional<ChildPlace> place = Places(States(windows))[static_cast<size_t>(at - windows.begin())];
    if (!place) {
        return std::nullopt;
    }
    return Pixels(*place, *Outer(*at));
}

bool SizedByTheArrangement(const EditorHost& host, const QWidget& window) {
    const QWidget* frame = window.parentWidget() != nullptr ? window.parentWidget() : &window;
    const std::optional<QRect> arranged = host.ArrangedGeometry(window);
    // Only sizes are compared, so a window moved but not resized still counts as sized by the
    // arrangement.
    return arranged && arranged->size() == frame->size();
}

void ChildWindows::mnuWindowCloseAll_Click() {
    ArrangeSuspended = true;
    // The loop runs over a list of its own, so entries removed while windows close do not disturb
    // it.
    for (QWidget* window : Windows()) {
        if (KindOfForm(window->objectName().toStdString()) != ChildKind::MasterMap) {
            // A sub-window closes its form first.
            Outer(window)->close();
        }
    }
    // Arranging is allowed again before the callback runs, so the callback can ask for a layout.
    ArrangeSuspended = false;
    if (AfterCloseAll) {
        AfterCloseAll();
    }
}

void RunColorCommand(const ColorCommand& command, const std::function<int32_t(const std::string&, int32_t)>& show,
                     MasterMapSeam& map) {
    // Whatever show returns is stored, so a choice that is given up has to return the colour
    // passed in. Storing comes before the redraw, which also runs when the colour is unchanged.
    command.colour = show(command.caption, command.colour);
    if (command.has_items) {
        map.RedrawGPSData();
    }
}

}  // namespace ktv
