// What the editor tests read of an editor window that shows nowhere on the
// screen: whether it has been unloaded (an unloaded window lives on until Qt
// deletes it, so that a hidden one is not yet unloaded) and which record a
// point editor edits.
#pragma once

#include <cstdint>

#include "program/editors/point_editors.h"
#include "program/editors/route_editor.h"

namespace ktv {

struct EditorProbe {
    [[nodiscard]] static bool Unloaded(const FrmEditPoint& editor) { return editor.unloaded_; }
    [[nodiscard]] static bool Unloaded(const FrmEditRoute& editor) { return editor.unloaded_; }
    [[nodiscard]] static int16_t Number(const FrmEditPoint& editor) { return editor.number_; }
};

}  // namespace ktv
