// Each opener makes a new editor window for the record's number; the window
// shows itself when it finds the record and unloads itself unshown when not
// (the result is then none).
#pragma once

#include <cstdint>

namespace ktv {

class EditorHost;
class FrmEditWaypoint;
class FrmEditIcon;
class FrmEditRoute;
class FrmEditList;
enum class ListKind;

FrmEditWaypoint* EditWaypoint(EditorHost& host, int16_t number);
FrmEditIcon* EditIcon(EditorHost& host, int16_t number);
FrmEditRoute* EditRoute(EditorHost& host, int16_t number);
// A new list window of the kind, shown.
FrmEditList* OpenListWindow(EditorHost& host, ListKind kind);

}  // namespace ktv
