// A main window, view state and master map that record what the editors ask
// of them, around a real document.
#pragma once

#include <QAbstractItemModel>
#include <QTreeWidget>
#include <QWidget>
#include <string>
#include <vector>

#include "platform/conversions/number_format.h"
#include "program/data/gps_data.h"
#include "program/data/position_text.h"
#include "program/editors/editor_host.h"
#include "program/editors/list_control.h"

namespace ktv::testing {

// Counts the full fills of a list from now on: each empties the list at once.
class FillCounter {
public:
    // Clearing a QTreeWidget resets its model, so one modelReset stands for one fill. Adding or
    // changing single rows does not count.
    explicit FillCounter(QTreeWidget& list)
        : connection_(QObject::connect(list.model(), &QAbstractItemModel::modelReset, [this] { ++count_; })) {}
    // The connected lambda holds this object's address, so the connection must end with the object
    // if the list lives on. Copying is ruled out for the same reason: a copy would not be counted
    // for, and its end would cut the original's connection.
    ~FillCounter() { QObject::disconnect(connection_); }
    FillCounter(const FillCounter&) = delete;
    FillCounter& operator=(const FillCounter&) = delete;
    [[nodiscard]] int Count() const { return count_; }

private:
    int count_ = 0;
    QMetaObject::Connection connection_;
};

// The texts of one column of a list, top to bottom.
inline std::vector<std::string> Column(const ListControl& list, int column) {
    std::vector<std::string> texts;
    // The texts follow the order of Rows(), so a test can check sorting by comparing whole
    // columns.
    for (const QTreeWidgetItem* row : list.Rows()) {
        texts.push_back(row->text(column).toStdString());
    }
    return texts;
}

// The icon of a message is not kept, so tests can check only its text and title.
struct RecordedMessage {
    std::string text;
    std::string title;
};

class RecordingNotifier : public UserNotifier {
public:
    void ShowMessage(const std::string& text, const std::string& title, MessageIcon) override {
        messages.push_back({text, title});
    }
    std::vector<RecordedMessage> messages;
};

// Writes each request as one line of text with its arguments, so a test compares both the calls
// and their order in a single vector.
class FakeMap : public MasterMapSeam {
public:
    void RedrawGPSData() override { calls.push_back("RedrawGPSData"); }
    void PaintGPSData() override { calls.push_back("PaintGPSData"); }
    void Redraw(int32_t delay) override { calls.push_back("Redraw " + std::to_string(delay)); }
    void Center(int32_t x, int32_t y) override {
        calls.push_back("Center " + std::to_string(x) + " " + std::to_string(y));
    }
    void SetupDropRouteWaypoints(RouteObject* route, int16_t leg) override {
        // A null route is recorded as index -1.
        calls.push_back("SetupDropRouteWaypoints " + std::to_string(route != nullptr ? route->RteIndex() : -1) + " " +
                        std::to_string(leg));
    }
    std::vector<std::string> calls;
};

// The position format of the fake main window.
class FixedFormat : public PositionFormatSource {
public:
    // Registers itself as the program's position format source for as long as it lives. The
    // destructor sets the source to null and does not bring back an earlier one, so two of these
    // must not overlap.
    explicit FixedFormat(int32_t format) : format_(format) { SetPositionFormatSource(this); }
    ~FixedFormat() override { SetPositionFormatSource(nullptr); }
    [[nodiscard]] int32_t PositionFormat() const override { return format_; }

private:
    int32_t format_;
};

class FakeHost : public EditorHost {
public:
    // The document reports through the recording notifier, so messages land in a vector. The
    // notifier is declared before the document and therefore outlives it.
    FakeHost() { document.notifier = &notifier; }
    ~FakeHost() override { document.notifier = nullptr; }

    GPSData& Document() override { return document; }
    const SymbolSetInForce& Symbols() const override { return symbols; }
    // One decimal is always shown and a second only when needed: 2 gives "2.0 miles" and 1.25
    // gives "1.25 miles".
    std::string FormatDistance(double miles) const override { return platform::Format(miles, "#####0.0#") + " miles"; }
    std::string& EditingRouteList() override { return editing_routes; }
    MasterMapSeam& Map() override { return map; }

    // Keeps kind and description as one text, such as "3 Move" for kind 3.
    void PushUndoOperation(int16_t kind, const std::string& description) override {
        undo.push_back(std::to_string(kind) + " " + description);
    }
    void AddChildWindow(QWidget& window) override { registered.push_back(&window); }
    // Removing a window that was never registered changes nothing. The list holds plain pointers
    // and owns no window.
    void RemoveChildWindow(QWidget& window) override { std::erase(registered, &window); }
    // Returns what the test has put in counts; it is not worked out from the registered windows.
    ChildCounts CountChildren() const override { return counts; }
    // Only notes the delay: no window moves and no timer starts.
    void ArrangeWindows(int32_t delay) override { arrange_requests.push_back(delay); }
    std::optional<QRect> ArrangedGeometry(const QWidget&) const override { return arranged; }
    bool AutoArrangeChecked() const override { return auto_arrange; }
    // Handed out by reference, so a test sees in layout whatever an editor changes there.
    ArrangeValues& Layout() override { return layout; }
    int32_t ClientWidth() const override { return client_width; }
    int32_t ClientHeight() const override { return client_height; }
    void SetMenuEnabled(const std::string& item, bool enabled) override {
        menus.push_back(item + (enabled ? " on" : " off"));
    }
    void ShowWaypointPopup(WaypointObject& w) override { popups.push_back("Waypoint " + std::to_string(w.WptIndex())); }
    void ShowRoutePopup(RouteObject& r) override { popups.push_back("Route " + std::to_string(r.RteIndex())); }
    void ShowIconPopup(IconObject& i) override { popups.push_back("Icon " + std::to_string(i.IcnIndex())); }
    void ShowTrailPopup(TrailObject& t) override { popups.push_back("Trail " + std::to_string(t.TrlIndex())); }
    void ShowRouteWaypointPopup(RouteObject& r, WaypointObject* w, int16_t leg) override {
        // A leg without a waypoint is recorded as "none" in the waypoint's position.
        popups.push_back("RouteWaypoint " + std::to_string(r.RteIndex()) + " " +
                         (w != nullptr ? std::to_string(w->WptIndex()) : std::string("none")) + " " +
                         std::to_string(leg));
    }

    RecordingNotifier notifier;
    GPSData document;
    SymbolSetInForce symbols;
    FakeMap map;
    std::string editing_routes;
    std::vector<std::string> undo;
    std::vector<QWidget*> registered;
    ChildCounts counts;
    std::vector<int32_t> arrange_requests;
    // Empty at the start, which means that the arrangement has no place for a window.
    std::optional<QRect> arranged;  // where the arrangement puts every window
    bool auto_arrange = false;
    ArrangeValues layout;
    // The same 12000 x 9000 client area that the arrangement tests use; a test may change it
    // before opening an editor.
    int32_t client_width = 12000;
    int32_t client_height = 9000;
    std::vector<std::string> menus;
    std::vector<std::string> popups;
};

}  // namespace ktv::testing
