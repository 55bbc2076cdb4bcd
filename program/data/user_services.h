// What the user-data model asks of the program around it, as small interfaces
// the program fills with its windows and libraries and tests fill with scripts:
// message boxes, the line-drawing library, the map-border library, the main
// window's selection and editors, and the files that go through the control.
#pragma once

#include <cstdint>
#include <string>

#include "pendrow/pendrow.h"

namespace ktv {

enum class MessageIcon { Information, Critical };

// Message boxes with an OK button.
class UserNotifier {
public:
    virtual ~UserNotifier() = default;
    virtual void ShowMessage(const std::string& text, const std::string& title, MessageIcon icon) = 0;
};

// The line-drawing library's two calls that the records make.
class LineLibrary {
public:
    virtual ~LineLibrary() = default;
    virtual void DrawAbsLine(const pendrow::MapPoint* points, int32_t count, int32_t line_type, int32_t pattern,
                             platform::COLORREF colour, platform::COLORREF second_colour,
                             const pendrow::MapPoint* lower_left, const pendrow::MapPoint* upper_right, int32_t width,
                             int32_t height, platform::HDC dc) = 0;
    virtual void DrawGreatCircleLine(const pendrow::MapPoint* start, const pendrow::MapPoint* end, int32_t line_type,
                                     int32_t pattern, platform::COLORREF colour, platform::COLORREF second_colour,
                                     const pendrow::MapPoint* lower_left, const pendrow::MapPoint* upper_right,
                                     int32_t width, int32_t height, platform::HDC dc) = 0;
};

// The line-drawing library bound by name at the first call; a missing library
// or export throws platform::BindError.
class PendrowLibrary : public LineLibrary {
public:
    explicit PendrowLibrary(std::string library = "libPendrow.so");
    ~PendrowLibrary() override;
    void DrawAbsLine(const pendrow::MapPoint* points, int32_t count, int32_t line_type, int32_t pattern,
                     platform::COLORREF colour, platform::COLORREF second_colour, const pendrow::MapPoint* lower_left,
                     const pendrow::MapPoint* upper_right, int32_t width, int32_t height, platform::HDC dc) override;
    void DrawGreatCircleLine(const pendrow::MapPoint* start, const pendrow::MapPoint* end, int32_t line_type,
                             int32_t pattern, platform::COLORREF colour, platform::COLORREF second_colour,
                             const pendrow::MapPoint* lower_left, const pendrow::MapPoint* upper_right, int32_t width,
                             int32_t height, platform::HDC dc) override;

private:
    struct Bound;
    Bound* bound_;
};

// Where a route becomes a map border: the map-cutting library's new polyline
// and its points, then the border document marked changed and the map redrawn.
class BorderTarget {
public:
    virtual ~BorderTarget() = default;
    virtual void TAddPolyline(int32_t closed) = 0;
    virtual void TAddPolyPoint(int32_t x, int32_t y) = 0;
    virtual void BorderAdded() = 0;
};

class WaypointObject;
class IconObject;

// The main window's side of the map hit tests.
class ShellHooks {
public:
    virtual ~ShellHooks() = default;
    virtual void SetSelectedWaypoint(WaypointObject* waypoint) = 0;
    virtual void SetSelectedIcon(IconObject* icon) = 0;
    virtual void EditWaypoint(int16_t number) = 0;
    virtual void EditIcon(int16_t number) = 0;
};

class GPSData;

// Loading and saving of ".usr" files, which go through the control.
class UsrFiles {
public:
    virtual ~UsrFiles() = default;
    // A load of `file` into the document, and a save of the document into
    // `file`; neither names the document.
    virtual void OpenUsrFile(GPSData& document, const std::string& file) = 0;
    virtual void SaveUsrFile(GPSData& document, const std::string& file) = 0;
};

}  // namespace ktv
