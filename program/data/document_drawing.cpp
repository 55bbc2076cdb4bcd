// The document's drawing of all user data, the map's hit tests, and names.
#include <cctype>
#include <cmath>
#include <cstdio>
#include <string>

#include "platform/conversions/numbers.h"
#include "program/data/gps_data.h"

namespace ktv {
namespace {

// Draws the user data into a view, finds the waypoint or icon at a point, and puts names into the
// form used here. Drawing and hit tests walk the same collections, and the hit tests hand one
// MinDistance by reference from object to object, so the order of the walks matters. Where a shell
// is set, it is told what was selected or is to be edited. GetWaypoint also changes the data: a
// miss adds a waypoint.
constexpr std::string_view kNameCharacters = " ABCDEFGHIJKLMNOPQRSTUVWXYZ\\/)(-.*0123456789";

// Whether the list of open route editors holds the whole entry of a route.
bool ListsRoute(const std::string& list, int16_t number) {
    const std::string entry = "Rte:" + std::to_string(number);
    for (size_t at = list.find(entry); at != std::string::npos; at = list.find(entry, at + 1)) {
        const size_t end = at + entry.size();
        // A digit after the match means a longer number: route 1 finds "Rte:1" inside "Rte:12",
        // sees the "2" and searches on from the next character.
        if (end == list.size() || !std::isdigit(static_cast<unsigned char>(list[end]))) {
            return true;
        }
    }
    return false;
}

}  // namespace

void GPSData::Draw(const WindowObject& Window) const {
    if (Window.DrawTrails) {
        for (const auto& entry : trails_.Entries()) {
            entry.second->Draw(Window);
        }
    }
    if (Window.DrawIcons) {
        for (const auto& entry : icons_.Entries()) {
            entry.second->Draw(Window);
        }
    }
    if (Window.DrawRoutes || Window.DrawOnlyEditingRoutes) {
        const int32_t editing = editing_route_ ? editing_route_->RteIndex() : -1;
        for (const auto& entry : routes_.Entries()) {
            const RouteObject& route = *entry.second;
            // DrawOnlyEditingRoutes narrows the drawing even when DrawRoutes is set: then just the
            // route in the editor and those in the window's list are drawn.
            if (route.RteIndex() == editing || !Window.DrawOnlyEditingRoutes ||
                ListsRoute(Window.EditingRouteList, route.RteIndex())) {
                route.Draw(Window);
            }
        }
    }
    if (Window.DrawWaypoints) {
        for (const auto& entry : waypoints_.Entries()) {
            entry.second->Draw(Window, false);
        }
    }
}

// Each hit replaces the one before it, so the last hit of a walk stays selected. The shell may be
// told of both a waypoint and an icon in one call; the result then names the icon.
int32_t GPSData::SelectObject(float X, float Y, const WindowObject& Window, float& MinDistance) const {
    bool waypoint_hit = false;
    bool icon_hit = false;
    std::string tip;
    int16_t number = 0;
    for (const auto& entry : waypoints_.Entries()) {
        if (entry.second->GetToolTipText(X, Y, MinDistance, tip, number)) {
            waypoint_hit = true;
            if (shell != nullptr) {
                shell->SetSelectedWaypoint(entry.second.get());
            }
        }
    }
    for (const auto& entry : icons_.Entries()) {
        if (entry.second->GetToolTipText(Window, X, Y, MinDistance, tip, number)) {
            icon_hit = true;
            if (shell != nullptr) {
                shell->SetSelectedIcon(entry.second.get());
            }
        }
    }
    return icon_hit ? kIconSelected : waypoint_hit ? kWaypointSelected : kNothingSelected;
}

bool GPSData::EditObject(float X, float Y, const WindowObject& Window, float& MinDistance) const {
    std::string tip;
    int16_t number = 0;
    std::optional<int16_t> waypoint;
    std::optional<int16_t> icon;
    for (const auto& entry : waypoints_.Entries()) {
        if (entry.second->GetToolTipText(X, Y, MinDistance, tip, number)) {
            waypoint = number;
        }
    }
    for (const auto& entry : icons_.Entries()) {
        if (entry.second->GetToolTipText(Window, X, Y, MinDistance, tip, number)) {
            icon = number;
        }
    }
    // The editor opens only after both walks, so one call opens at most one, and an icon goes
    // before a waypoint.
    if (icon) {
        if (shell != nullptr) {
            shell->EditIcon(*icon);
        }
        return true;
    }
    if (waypoint) {
        if (shell != nullptr) {
            shell->EditWaypoint(*waypoint);
        }
        return true;
    }
    return false;
}

WaypointObject* GPSData::GetWaypoint(float X, float Y, const WindowObject& Window, float& MinDistance) {
    // A view without a scale has no pixels to measure in; its radius is 0.
    const auto units_per_pixel = [](float scale) {
        const double units = scale == 0.0F ? 0.0 : std::fabs(platform::RoundHalfEven(1.0 / scale));
        return static_cast<float>(std::isfinite(units) ? units : 0.0);
    };
    const float ux = units_per_pixel(Window.pix_per_unit_x);
    const float uy = units_per_pixel(Window.pix_per_unit_y);
    // A squared distance, 15 pixels each way: a scale of 0.1 makes 10 units a pixel, so 150 * 150
    // + 150 * 150 = 45000.
    MinDistance = (15 * ux) * (15 * ux) + (15 * uy) * (15 * uy);
    std::optional<int16_t> hit;
    std::string tip;
    int16_t number = 0;
    for (const auto& entry : waypoints_.Entries()) {
        if (entry.second->GetToolTipText(X, Y, MinDistance, tip, number)) {
            hit = number;
        }
    }
    if (hit) {
        return Waypoint(*hit);
    }
    WaypointObject* waypoint = AddNewWaypoint();
    if (waypoint != nullptr) {
        try {
            waypoint->SetX(platform::CLng(X));
            waypoint->SetY(platform::CLng(Y));
        } catch (const platform::OverflowError&) {
            // A point off the map's integer range keeps the new waypoint at 0.
        }
    }
    return waypoint;
}

// Numbers a name that ends in "*": the digits before its first "*" give way to n + 1 in at least
// three places. "WPT007*" with n = 11 becomes "WPT012*". Whatever follows the first "*" is
// dropped, and a name without a final "*" comes back unchanged.
std::string GPSData::TranslateName(const std::string& name, int16_t n) {
    if (name.empty() || name.back() != '*') {
        return name;
    }
    size_t p = name.find('*');
    while (p >= 1 && std::isdigit(static_cast<unsigned char>(name[p - 1]))) {
        --p;
    }
    char digits[16];
    std::snprintf(digits, sizeof digits, "%03d", n + 1);
    return name.substr(0, p) + digits + "*";
}

// Changes `name` itself and returns the same text. Capitals come before the character test,
// because the list has no small letters and would blank them. "Camp #2" with maxlen 6 becomes
// "CAMP #", then "CAMP" and two spaces. A negative maxlen cuts nothing.
std::string GPSData::FixName(std::string& name, int16_t maxlen) {
    std::string fixed = name;
    for (char& c : fixed) {
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    }
    if (maxlen >= 0 && fixed.size() > static_cast<size_t>(maxlen)) {
        fixed.resize(static_cast<size_t>(maxlen));
    }
    for (char& c : fixed) {
        if (kNameCharacters.find(c) == std::string_view::npos) {
            c = ' ';
        }
    }
    name = fixed;
    return fixed;
}

}  // namespace ktv
