// The main window's registry of open child windows, their counts by kind, and
// their arrangement in a fixed pattern around the master map: route band on
// the right, waypoint band along the bottom, icon and trail band left of the
// route band, and the point editors in a diagonal cascade over the map. Also
// the delayed arrangement and the three colour commands.
#pragma once

#include <QObject>
#include <QPointer>
#include <QRect>
#include <QWidget>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "program/editors/editor_host.h"

namespace platform {
class Timer;
}

namespace ktv {

enum class ChildKind {
    MasterMap,
    RouteList,
    RouteEditor,
    WaypointList,
    WaypointEditor,
    IconList,
    IconEditor,
    TrailList,
    Other,
};

// The kind of a child window by its form name (frmPelorin, frmEditRoutes, ...).
[[nodiscard]] ChildKind KindOfForm(const std::string& form);

// A child window as the arrangement sees it: sizes in twips.
struct ChildState {
    ChildKind kind = ChildKind::Other;
    int32_t height = 0;  // its own height (editors keep their size)
    bool minimized = false;
    // The least size the window takes (the master map's); 0: none.
    int32_t least_width = 0;
    int32_t least_height = 0;
};

// Where a child window goes; none for a window left where it is.
struct ChildPlace {
    int32_t left = 0;
    int32_t top = 0;
    std::optional<int32_t> width;  // none: the window keeps its size (editors)
    std::optional<int32_t> height;
    bool operator==(const ChildPlace&) const = default;
};

[[nodiscard]] ChildCounts CountChildren(const std::vector<ChildState>& children);

// The least height of a list in a band, in twips: its title, its headers and
// a few rows.
inline constexpr int32_t kLeastListHeight = 1800;

// The arrangement on a client area of SW x SH twips, one entry per child in
// registration order. Where the master map would get less than its least
// size, the bands beside and below it give way, each down to kLeastBand,
// so that the map, which takes no less, covers none of them. The lists of a
// band keep kLeastListHeight each where the band has the room, whatever share
// the user gave their kind; where it has not, they overlap.
[[nodiscard]] std::vector<std::optional<ChildPlace>> ArrangeLayout(const std::vector<ChildState>& children,
                                                                   const ArrangeValues& values, int32_t SW,
                                                                   int32_t SH);

// The registry of one main window's child windows.
class ChildWindows : public QObject {
public:
    // What the registry asks of its main window.
    struct Frame {
        std::function<bool()> AutoArrangeChecked;
        std::function<void(bool)> SetAutoArrangeChecked;
        std::function<bool()> Minimized;  // the main window
        std::function<int32_t()> ClientWidth;
        std::function<int32_t()> ClientHeight;
    };
    ChildWindows(QObject* parent, Frame frame, ArrangeValues& values);
    ~ChildWindows() override;

    // Registers the window under the next key (kept in its "Tag" property)
    // and, with Auto Arrange on, arranges at once.
    void AddChildWindow(QWidget& window);
    // Removes the entry of the window's Tag and, with Auto Arrange on,
    // arranges at once.
    void RemoveChildWindow(QWidget& window);
    [[nodiscard]] ChildCounts CountChildren() const;
    // An arrangement `delay_ms` after the last request.
    void ArrangeWindows(int32_t delay_ms);
    void tmrArrange_Timer();
    // Arrange Windows; with `only_the_map`, only the master map goes to its
    // place in the arrangement.
    void mnuWindowArrangeWindows_Click(bool only_the_map = false);
    // The frame's geometry (pixels) the arrangement would give `window`
    // now; none for a window it leaves where it is or does not know.
    [[nodiscard]] std::optional<QRect> ArrangedGeometry(const QWidget& window) const;
    // Close All: every registered window but the master map, without
    // arranging meanwhile.
    void mnuWindowCloseAll_Click();
    [[nodiscard]] std::vector<QWidget*> Windows() const;
    [[nodiscard]] platform::Timer& tmrArrange() const { return *tmrArrange_; }
    bool ArrangeSuspended = false;
    // Runs the main window's resize handling after Close All.
    std::function<void()> AfterCloseAll;

private:
    struct Entry {
        std::string key;
        QPointer<QWidget> window;
    };
    [[nodiscard]] static QWidget* Outer(QWidget* window);
    // The windows as the arrangement sees them, and their places on the
    // client area as it is.
    [[nodiscard]] std::vector<ChildState> States(const std::vector<QWidget*>& windows) const;
    [[nodiscard]] std::vector<std::optional<ChildPlace>> Places(const std::vector<ChildState>& states) const;
    // A place in pixels; a window that keeps its size keeps that of `outer`.
    [[nodiscard]] static QRect Pixels(const ChildPlace& place, const QWidget& outer);

    Frame frame_;
    ArrangeValues& values_;
    std::vector<Entry> entries_;
    int32_t NextChildKey = 0;
    platform::Timer* tmrArrange_;
};

// The colour commands of the Color menu: the colour variable, the dialog's
// caption and whether the user data of that kind is drawn at all.
struct ColorCommand {
    int32_t& colour;
    const char* caption;
    bool has_items;
};
// Shows the colour dialog on the current colour (`show` returns the colour
// chosen, or the one given on Cancel), stores the result and redraws the user
// data when there is any of the kind.
void RunColorCommand(const ColorCommand& command, const std::function<int32_t(const std::string&, int32_t)>& show,
                     MasterMapSeam& map);

}  // namespace ktv
