// The documents open in the main window, the GPS data and the map borders,
// with what belongs to them while they are open: their undo steps and the
// work under way on them (a map edit, a held mouse button, an inline rename).
// Replace is the one door by which a document is replaced, whether the file
// came from a menu, a recent file, a drop, a second start or the defaults: it
// ends the work under way, empties the undo steps and only then lets the new
// document in, so that nothing of one file reaches another.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "program/shell/undo_stack.h"

namespace ktv {

// Work under way on the open documents, as the window that does it knows it.
struct DocumentWork {
    // True while the work is under way.
    std::function<bool()> UnderWay;
    // Ends it: committed where it can be, else cancelled.
    std::function<void()> End;
};

class OpenDocuments {
public:
    // `undo_changed` runs after every change of the undo steps (the menus
    // follow them).
    OpenDocuments(UndoStepFactory factory, std::function<void()> undo_changed);

    // The undo steps of the open documents.
    void PushUndoOperation(int16_t MapOperation, const std::string& description);
    void PerformUndoOperation();
    void PerformRedoOperation();
    void ClearUndoStack();
    [[nodiscard]] const UndoMenuState& UndoMenus() const { return undo_.Menus(); }

    // A kind of work that the door ends; it stays for as long as the
    // documents do.
    void AddWork(DocumentWork work);
    [[nodiscard]] bool WorkUnderWay() const;
    void EndWork();

    // The one door. Ends the work under way, then asks `keep` whether the
    // document stays after all (the save question, the file chooser: true
    // stops here, the document untouched), then empties the undo steps and
    // runs `replace`. False when the document stayed.
    bool Replace(const std::function<bool()>& keep, const std::function<void()>& replace);

private:
    // Tests read the undo steps through their probe (tests/undo_stack_probe.h).
    friend struct UndoStackProbe;

    UndoStack undo_;
    std::function<void()> undo_changed_;
    std::vector<DocumentWork> work_;
};

}  // namespace ktv
