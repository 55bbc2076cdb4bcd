// The undo stack.
#include "program/shell/undo_stack.h"

namespace ktv {

void UndoStack::PushUndoOperation(int16_t MapOperation, const std::string& description) {
    std::unique_ptr<UndoStep> step = factory_(MapOperation);
    step->description = description;
    // Undone steps can no longer be redone once something new happens.
    records_.resize(undo_index_);
    records_.push_back(std::move(step));
    if (records_.size() > kUndoCapacity) {
        records_.erase(records_.begin());
    }
    undo_index_ = records_.size();
    menus_.UndoCaption = "&Undo " + description;
    menus_.UndoEnabled = true;
    menus_.RedoCaption = "Can't Redo";
    menus_.RedoEnabled = false;
}

void UndoStack::PerformUndoOperation() {
    if (undo_index_ == 0) {
        return;
    }
    UndoStep* record = records_[undo_index_ - 1].get();
    if (undo_index_ == records_.size()) {
        // Keep the present state so that Redo can come back to it; the push
        // may drop the oldest record, which moves this one down by one.
        PushUndoOperation(record->MapOperation(), "~~");
        undo_index_ = records_.size() - 1;
    }
    record->Undo();
    --undo_index_;
    if (undo_index_ > 0) {
        menus_.UndoCaption = "&Undo " + records_[undo_index_ - 1]->description;
        menus_.UndoEnabled = true;
    } else {
        menus_.UndoCaption = "Can't Undo";
        menus_.UndoEnabled = false;
    }
    menus_.RedoCaption = "&Redo " + records_[undo_index_]->description;
    menus_.RedoEnabled = true;
}

void UndoStack::PerformRedoOperation() {
    const size_t n = records_.size();
    if (undo_index_ + 1 >= n) {
        return;
    }
    // Record UndoIndex + 2 holds the state after the operation of UndoIndex + 1.
    records_[undo_index_ + 1]->Undo();
    ++undo_index_;
    menus_.UndoCaption = "&Undo " + records_[undo_index_ - 1]->description;
    menus_.UndoEnabled = true;
    if (undo_index_ + 1 >= n) {
        menus_.RedoCaption = "Can't Redo";
        menus_.RedoEnabled = false;
    } else {
        menus_.RedoCaption = "&Redo " + records_[undo_index_]->description;
        menus_.RedoEnabled = true;
    }
}

void UndoStack::ClearUndoStack() {
    records_.clear();
    undo_index_ = 0;
    menus_ = UndoMenuState{};
}

}  // namespace ktv
