// What the undo tests read of the undo stack, of the main window's or of
// their own: how many records it holds, how many of them can be undone, and
// each record with the words the menus show for it.
#pragma once

#include <cstddef>

#include "program/shell/main_window.h"
#include "program/shell/open_documents.h"
#include "program/shell/undo_stack.h"

namespace ktv {

struct UndoStackProbe {
    [[nodiscard]] static const UndoStack& Of(FrmMain& main) { return main.Documents().undo_; }
    [[nodiscard]] static size_t Count(const UndoStack& stack) { return stack.records_.size(); }
    // The records 1 to UndoIndex can be undone; 0 when none can.
    [[nodiscard]] static size_t UndoIndex(const UndoStack& stack) { return stack.undo_index_; }
    // Record k, counted from 1 as the menus count.
    [[nodiscard]] static const UndoStep& Record(const UndoStack& stack, size_t k) { return *stack.records_.at(k - 1); }
    [[nodiscard]] static const UndoStep& Newest(const UndoStack& stack) { return *stack.records_.back(); }
};

}  // namespace ktv
