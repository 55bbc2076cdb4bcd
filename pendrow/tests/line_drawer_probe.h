// What the line drawing tests read of a drawer's globals: the clip bounds and
// styles that the last call left, which show in nothing drawn until a later
// call draws with them.
#pragma once

#include "pendrow/line_drawer.h"

namespace pendrow {

struct LineDrawerProbe {
    [[nodiscard]] static const LineGlobals& Globals(const LineDrawer& drawer) { return drawer.globals_; }
};

}  // namespace pendrow
