// The open documents and their one door.
#include "program/shell/open_documents.h"

#include <algorithm>

namespace ktv {

OpenDocuments::OpenDocuments(UndoStepFactory factory, std::function<void()> undo_changed)
    : undo_(std::move(factory)), undo_changed_(std::move(undo_changed)) {}

void OpenDocuments::PushUndoOperation(int16_t MapOperation, const std::string& description) {
    undo_.PushUndoOperation(MapOperation, description);
    undo_changed_();
}

void OpenDocuments::PerformUndoOperation() {
    undo_.PerformUndoOperation();
    undo_changed_();
}

void OpenDocuments::PerformRedoOperation() {
    undo_.PerformRedoOperation();
    undo_changed_();
}

void OpenDocuments::ClearUndoStack() {
    undo_.ClearUndoStack();
    undo_changed_();
}

void OpenDocuments::AddWork(DocumentWork work) {
    work_.push_back(std::move(work));
}

bool OpenDocuments::WorkUnderWay() const {
    return std::any_of(work_.begin(), work_.end(), [](const DocumentWork& work) { return work.UnderWay(); });
}

void OpenDocuments::EndWork() {
    for (const DocumentWork& work : work_) {
        if (work.UnderWay()) {
            work.End();
        }
    }
}

bool OpenDocuments::Replace(const std::function<bool()>& keep, const std::function<void()>& replace) {
    EndWork();
    if (keep && keep()) {
        return false;
    }
    ClearUndoStack();
    replace();
    return true;
}

}  // namespace ktv
