// Test doubles of the document's surroundings: an observer that writes every
// event as a line, a notifier that records message boxes, and a line library
// that records its calls.
#pragma once

#include <string>
#include <vector>

#include "program/data/gps_data.h"

namespace ktv::testing {

// Each override appends one line to the same list in the order the calls arrive, so a test can
// compare the whole list and check order and absence as well as content. An observer records what
// happens after it is subscribed.
class RecordingObserver : public GPSDataObserver {
public:
    // Left public so that a test can clear it after its setup calls, whose lines would otherwise
    // stand ahead of the ones it wants to compare.
    std::vector<std::string> events;

    void PositionFormatChanged() override { events.push_back("PositionFormatChanged"); }
    void WaypointChanged(int16_t n) override { Add("WaypointChanged", n); }
    void RouteChanged(int16_t n) override { Add("RouteChanged", n); }
    void TrailChanged(int16_t n) override { Add("TrailChanged", n); }
    void IconChanged(int16_t n) override { Add("IconChanged", n); }
    void WaypointAdded(int16_t n) override { Add("WaypointAdded", n); }
    void RouteAdded(int16_t n) override { Add("RouteAdded", n); }
    void TrailAdded(int16_t n) override { Add("TrailAdded", n); }
    void IconAdded(int16_t n) override { Add("IconAdded", n); }
    void WaypointRemoved(int16_t n) override { Add("WaypointRemoved", n); }
    void RouteRemoved(int16_t n) override { Add("RouteRemoved", n); }
    void TrailRemoved(int16_t n) override { Add("TrailRemoved", n); }
    void IconRemoved(int16_t n) override { Add("IconRemoved", n); }
    void WaypointListModified() override { events.push_back("WaypointListModified"); }
    void RouteListModified() override { events.push_back("RouteListModified"); }
    void TrailListModified() override { events.push_back("TrailListModified"); }
    void IconListModified() override { events.push_back("IconListModified"); }
    // The message is kept whole, with its line ends, so expected text must spell out "\r\n" where
    // the document puts it.
    void FileError(const std::string& message) override { events.push_back("FileError " + message); }
    void Warning(const std::string& message) override { events.push_back("Warning " + message); }
    void NumIconSymbolsChanged() override { events.push_back("NumIconSymbolsChanged"); }

    // Events whose line starts with `prefix`.
    [[nodiscard]] std::vector<std::string> Starting(const std::string& prefix) const {
        std::vector<std::string> found;
        for (const auto& e : events) {
            // Searching backwards from position 0 can match at the start alone, which makes this a
            // starts-with test. A number in the prefix is no whole match: "WaypointRemoved 1" also
            // finds "WaypointRemoved 10".
            if (e.rfind(prefix, 0) == 0) {
                found.push_back(e);
            }
        }
        return found;
    }

private:
    // The number is written as passed, in decimal: a call with 25 gives "WaypointRemoved 25".
    void Add(const char* name, int16_t n) { events.push_back(std::string(name) + " " + std::to_string(n)); }
};

class RecordingNotifier : public UserNotifier {
public:
    struct Box {
        std::string text;
        std::string title;
        MessageIcon icon;
    };
    std::vector<Box> boxes;
    // Returns at once with no window, so a test is never held up waiting for an answer.
    void ShowMessage(const std::string& text, const std::string& title, MessageIcon icon) override {
        boxes.push_back({text, title, icon});
    }
};

class RecordingLines : public LineLibrary {
public:
    // Both drawing calls share this type and one list, which keeps their order relative to each
    // other; `kind` is "abs" or "gc".
    struct Call {
        std::string kind;
        std::vector<pendrow::MapPoint> points;
        int32_t line_type;
        int32_t pattern;
        platform::COLORREF colour;
    };
    std::vector<Call> calls;

    void DrawAbsLine(const pendrow::MapPoint* points, int32_t count, int32_t line_type, int32_t pattern,
                     platform::COLORREF colour, platform::COLORREF, const pendrow::MapPoint*, const pendrow::MapPoint*,
                     int32_t, int32_t, platform::HDC) override {
        // The points are copied, since the caller's array may be gone when the test looks.
        // `points` must hold `count` entries, and the unnamed arguments are not recorded.
        calls.push_back({"abs", std::vector<pendrow::MapPoint>(points, points + count), line_type, pattern, colour});
    }
    void DrawGreatCircleLine(const pendrow::MapPoint* start, const pendrow::MapPoint* end, int32_t line_type,
                             int32_t pattern, platform::COLORREF colour, platform::COLORREF, const pendrow::MapPoint*,
                             const pendrow::MapPoint*, int32_t, int32_t, platform::HDC) override {
        // Holds two points, start then end; both pointers are followed, so neither may be null.
        calls.push_back({"gc", {*start, *end}, line_type, pattern, colour});
    }
};

}  // namespace ktv::testing
