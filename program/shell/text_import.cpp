// The text import of waypoint lists and routes.
#include "program/shell/text_import.h"

#include <cmath>
#include <ext/stdio_filebuf.h>
#include <istream>
#include <stdexcept>

#include "platform/conversions/numbers.h"
#include "platform/forms/dialogs.h"
#include "platform/forms/event_loop.h"
#include "program/data/file_access.h"
#include "program/data/text_functions.h"

namespace ktv {
namespace {

constexpr const char* kCrLf = "\r\n";

// Both slash kinds end the folder part, and the cut is at the first dot, not the last:
// "C:\maps\trip.old.txt" gives "trip". A name that starts with a dot gives an empty string.
std::string BaseName(const std::string& path) {
    const size_t slash = path.find_last_of("\\/");
    std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
    const size_t dot = base.find('.');
    if (dot != std::string::npos) {
        base.resize(dot);
    }
    return base;
}

// The length limit is applied first and the filter runs on its result. Names to be stored and
// names to be compared both go through here, so that they can match.
std::string UnitName(std::string name, int16_t length) {
    return UnitNameFilter(GPSData::FixName(name, length));
}

// False only when nothing at all could be read; a last line without a line end still counts. The
// stream is binary, so the carriage return of a CR LF pair arrives here and is dropped.
bool ReadLine(std::istream& in, std::string& line) {
    if (!std::getline(in, line)) {
        return false;
    }
    if (!line.empty() && line.back() == '\r') {
        line.pop_back();
    }
    return true;
}

}  // namespace

// Splits at the first two blanks; the name is all the rest, blanks included. "45.5 -120.25 CAMP
// ONE" has its blanks at 4 and 12, which gives 45.5, -120.25 and "CAMP ONE". A line without a
// blank fails with `out` untouched.
bool ParseImportLine(const std::string& line, ImportLine& out) {
    const size_t blank = line.find(' ');
    if (blank == std::string::npos) {
        return false;
    }
    // Each number is read from its own field only: the runtime's number
    // reading skips blanks, so "10 20" would otherwise read as 1020, and a name
    // that starts with digits would run into the longitude.
    const size_t second = line.find(' ', blank + 1);
    out.latitude = platform::Val(std::string_view(line).substr(0, blank));
    out.longitude = platform::Val(std::string_view(line).substr(
        blank + 1, second == std::string::npos ? std::string::npos : second - blank - 1));
    out.name = second == std::string::npos ? std::string() : line.substr(second + 1);
    // The poles are refused while both ends of the longitude range are accepted. `out` is already
    // filled when this fails, so callers must go by the result.
    return out.latitude > -90 && out.latitude < 90 && out.longitude >= -180 && out.longitude <= 180;
}

// Asks for a file until one opens or the user cancels, then adds one waypoint or route leg for
// each line. An error ends the import but keeps what earlier lines added. `busy` is not called on
// a cancel; after an exception it gets false twice, so it must bear that.
void ImportTextFile(bool IsRoute, GPSData& document, const std::function<void(bool)>& busy) {
    const std::string kind = IsRoute ? "Route" : "Waypoint List";
    const std::string error_title = kind + " Import Error";
    std::string f;
    int fd = -1;
    for (;;) {
        platform::FileDialogRequest request;
        request.title = "Import " + kind;
        request.flags = platform::cdlOFNFileMustExist | platform::cdlOFNPathMustExist | platform::cdlOFNHideReadOnly;
        request.filter = "All Files (*.*)|*.*|Text Files (*.TXT)|*.TXT";
        request.filter_index = 2;
        const platform::FileDialogAnswer answer = platform::Dialogs().ShowFileDialog(request);
        // Cancel ends the import: there is nothing to read.
        if (!answer.chosen || answer.file_name.empty()) {
            return;
        }
        f = answer.file_name;
        // A name that leads to a pipe or a device is not opened: the open of
        // a pipe waits for a writer, and a device's reads need not end.
        EntryKind kind = EntryKind::Missing;
        fd = OpenFileForReading(f, kind);
        if (fd >= 0) {
            break;
        }
        if (kind != EntryKind::Regular && kind != EntryKind::Missing) {
            platform::MsgBox(NotAFileText(f, kind, "opened"), platform::vbExclamation, "Import Error");
            continue;
        }
        platform::MsgBox(f + " was not found." + kCrLf + "Please verify the correct file name was given.",
                         platform::vbExclamation, "Import Error");
    }
    // The buffer takes over `fd` and closes it when it is destroyed, on every way out of the
    // function.
    __gnu_cxx::stdio_filebuf<char> file(fd, std::ios::in | std::ios::binary);
    std::istream in(&file);
    busy(true);
    // The 10 limits the name before a route number is appended to it.
    const std::string b = IsRoute ? UnitName(BaseName(f), 10) : std::string();
    int32_t c = 1;
    int32_t n = 0;
    int32_t t = 0;
    RouteObject* r = nullptr;
    // On failure `r` is left null, which the renaming at the end relies on. `t` is counted afresh
    // from the document for each route.
    const auto new_route = [&] {
        r = document.AddNewRoute(false);
        if (r == nullptr) {
            platform::MsgBox(std::string("Unable to find an empty route.") + kCrLf + "Delete a route and retry.",
                             platform::vbCritical, "Route Import Error");
            return false;
        }
        r->SetRteName(b);
        t = document.CountRouteWpts();
        return true;
    };
    try {
        bool going = !IsRoute || new_route();
        while (going) {
            if (IsRoute) {
                // A full route is continued in a new one, before the next line is read, so no line
                // is lost or counted twice. With room for 30 legs, 70 differing points from "TRIP"
                // become TRIP1, TRIP2 and, named after the loop, TRIP3.
                if (r->NumWaypoints() >= document.MaxNumGPSWptsPerRoute()) {
                    r->SetRteName(b + std::to_string(c));
                    ++c;
                    going = new_route();
                    continue;
                }
                if (t >= document.MaxNumGPSRouteWaypoints()) {
                    platform::MsgBox(std::string("No more route waypoints available.") + kCrLf +
                                         "Delete some route waypoints and retry.",
                                     platform::vbCritical, "Route Import Error");
                    break;
                }
                ++t;
            }
            // Counted before the read, so that a message names the line that failed.
            ++n;
            std::string line;
            if (!ReadLine(in, line)) {
                throw std::runtime_error("read past the end");
            }
            ImportLine parsed;
            // A blank line within the file lands here too, and stops the import.
            if (!ParseImportLine(line, parsed)) {
                platform::MsgBox("Illegal latitude/longitude encountered on line " + std::to_string(n) + kCrLf,
                                 platform::vbCritical, error_title);
                break;
            }
            const std::string m = parsed.name.empty() ? std::string() : UnitName(parsed.name, 12);
            WaypointObject* w = nullptr;
            if (IsRoute) {
                // A route reuses the first waypoint within 0.0001 degrees on both axes: 45.50004
                // matches 45.5, 45.5002 does not. A name on the line must match as well; without
                // one, position decides. A waypoint list skips this search and adds a record for
                // every line, duplicates included.
                for (const auto& candidate : document.Waypoints().Records()) {
                    if (std::fabs(candidate->Latitude() - parsed.latitude) < 0.0001 &&
                        std::fabs(candidate->Longitude() - parsed.longitude) < 0.0001 &&
                        (m.empty() || candidate->WptName() == m)) {
                        w = candidate.get();
                        break;
                    }
                }
                if (w != nullptr) {
                    const auto& legs = r->Waypoints();
                    // Only an immediate repeat is dropped; a route that goes A, B, A keeps all
                    // three legs.
                    if (legs.empty() || legs.back() != w->WptIndex()) {
                        (void)r->AddWaypoint(w->WptIndex());
                    }
                }
            }
            if (w == nullptr) {
                w = document.AddNewWaypoint(false);
                if (w == nullptr) {
                    platform::MsgBox(std::string("No more free waypoints.") + kCrLf +
                                         "Delete some waypoints, and then retry.",
                                     platform::vbCritical, error_title);
                    break;
                }
                // A line without a name leaves the new record's name as it came.
                if (!m.empty()) {
                    w->SetWptName(m);
                }
                w->SetLatitude(parsed.latitude);
                w->SetLongitude(parsed.longitude);
                if (IsRoute) {
                    (void)r->AddWaypoint(w->WptIndex());
                }
            }
            // Pending events are handled between lines; `r` is used again afterwards, so no
            // handler may delete the route.
            platform::DoEvents();
            // Looking ahead makes the file's end a normal finish: a line end after the last line
            // does not count as one more, empty line.
            if (in.peek() == std::char_traits<char>::eof()) {
                break;
            }
        }
    } catch (const std::exception&) {
        // A read failure or a number beyond every range.
        busy(false);
        platform::MsgBox("Error encountered on line " + std::to_string(n) + kCrLf, platform::vbCritical, error_title);
    }
    // Reached after errors too, so a partly filled route gets its final name. It stays unnumbered
    // when one route was enough.
    if (IsRoute && r != nullptr) {
        r->SetRteName(c == 1 ? b : b + std::to_string(c));
    }
    busy(false);
}

}  // namespace ktv
