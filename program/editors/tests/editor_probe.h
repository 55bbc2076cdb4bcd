// What the editor tests read of an editor window that shows nowhere on the
// screen: whether it has been unloaded (an unloaded window lives on until Qt
// deletes it, so that a hidden one is not yet unloaded) and which record a
// point editor edits; and the symbol chooser a point editor asks, which a
// test replaces with one that answers at once.
#pragma once

#include <cstdint>
#include <functional>
#include <utility>

#include "program/editors/point_editors.h"
#include "program/editors/route_editor.h"

namespace ktv {

struct EditorProbe {
    [[nodiscard]] static bool Unloaded(const FrmEditPoint& editor) { return editor.unloaded_; }
    [[nodiscard]] static bool Unloaded(const FrmEditRoute& editor) { return editor.unloaded_; }
    [[nodiscard]] static int16_t Number(const FrmEditPoint& editor) { return editor.number_; }
    static void SetSymbolChooser(FrmEditPoint& editor, std::function<int32_t(int32_t)> chooser) {
        editor.get_new_symbol_ = std::move(chooser);
    }
};

}  // namespace ktv
