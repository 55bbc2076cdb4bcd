// The documents open in the main window, the GPS data and the map borders,
// and the whole of their life there: the file each one is, their undo steps,
// the work under way on them (a map edit, a held mouse button, an inline
// rename), a file load, a save or a transfer with a unit that works on them,
// the questions about unsaved changes, and whether the program is at rest.
// Replace is the one door by which a document is replaced, whether the file
// came from a menu, a recent file, a drop, a second start or the defaults: it
// ends the work under way, asks about unsaved changes, and only once the new
// document is in (at the end of its load for a file the control reads) empties
// the undo steps, so that nothing of one file reaches another. A load is part
// of the door: from the click until it has ended the documents are not there
// to edit, and what would replace them waits for it. The GPS data document is
// named here alone, once it holds a file's data whole: after a read of the
// file that succeeded, or a save that wrote it whole; a read that fails
// leaves it as it was. What waits for the documents (a drop, a recent file,
// a command during a load, the files a start names) waits in one queue here.
#pragma once

#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "program/data/gps_data.h"
#include "program/shell/map_document.h"
#include "program/shell/undo_stack.h"

class QTimer;

namespace ktv {

// Work under way on the open documents, as the window that does it knows it.
struct DocumentWork {
    // True while the work is under way.
    std::function<bool()> UnderWay;
    // Ends it: committed where it can be, else cancelled. None for work that
    // ends by itself (a file that the control reads or writes, a transfer
    // with a unit): nothing may replace the documents until it has.
    std::function<void()> End;
};

enum class DocumentKind { GPSData, MapBorders };

class OpenDocuments {
public:
    // What the documents need of the main window.
    struct Hooks {
        UndoStepFactory MakeUndoStep;
        // After every change of the undo steps (the menus follow them).
        std::function<void()> UndoChanged;
        // Save of the GPS data (Save As for an untitled one), and of the
        // borders: the answer Yes to a question about unsaved changes.
        std::function<void()> SaveGPSData;
        std::function<void()> SaveMap;
        // The map back in centre mode, once a document was replaced.
        std::function<void()> Centre;
        // From the start of a load until its end the windows that edit the
        // documents take no input (true), then take it again (false).
        std::function<void(bool locked)> Lock;
        // The program's start is over and its window not unloaded.
        std::function<bool()> Running;
        // The window was closed for good: nothing waits any more.
        std::function<bool()> Unloaded;
        // A waypoint, icon or route editor is open.
        std::function<bool()> EditorsOpen;
    };
    explicit OpenDocuments(Hooks hooks);
    ~OpenDocuments();
    OpenDocuments(const OpenDocuments&) = delete;
    OpenDocuments& operator=(const OpenDocuments&) = delete;

    // The documents; the window makes them.
    [[nodiscard]] GPSData& GPS() { return *gps_; }
    [[nodiscard]] MapBorderDocument& Map() { return *map_; }
    void SetGPS(std::unique_ptr<GPSData> document) { gps_ = std::move(document); }
    void SetMap(std::unique_ptr<MapBorderDocument> document) { map_ = std::move(document); }

    // The undo steps of the open documents.
    void PushUndoOperation(int16_t MapOperation, const std::string& description);
    void PerformUndoOperation();
    void PerformRedoOperation();
    void ClearUndoStack();
    [[nodiscard]] const UndoMenuState& UndoMenus() const { return undo_.Menus(); }

    // A kind of work on the documents; it stays for as long as they do.
    void AddWork(DocumentWork work);
    // Any work under way, of either kind.
    [[nodiscard]] bool WorkUnderWay() const;
    // Ends the work that can be ended.
    void EndWork();
    // A load, a save or a transfer works on the documents: nothing may
    // replace them meanwhile.
    [[nodiscard]] bool Busy() const;

    // The questions about unsaved changes: true when the caller must stop
    // (Cancel, or a Yes whose save did not happen). `Explanation` replaces
    // the standard question.
    [[nodiscard]] bool AbortMapDirty(const std::string* Explanation = nullptr);
    [[nodiscard]] bool AbortGPSDirty(const std::string* Explanation = nullptr);

    // What a replacement made of the document: the file whose data it now
    // holds whole ("" for a new document), or nothing when it stayed as it
    // was. A replacement that started the load that will replace it
    // (LoadStarted) answers the file it loads.
    using Replacement = std::optional<std::string>;
    // The one door. Refused with a word while the documents are busy. Ends
    // the work under way, asks about the document's unsaved changes, then
    // `choose` (a file chooser; false: the document stays), then runs
    // `replace`. Once the document is replaced it takes its file's name (the
    // map borders name themselves as their file is read), its undo steps go
    // and the map is back in centre mode. False when the document stayed as
    // it was.
    bool Replace(DocumentKind kind, const std::function<bool()>& choose, const std::function<Replacement()>& replace);
    // A save wrote the GPS data document whole into `file`: the document is
    // that file now.
    void Saved(const std::string& file);
    // The door of a download from a unit into the GPS data: refused with a
    // word while the documents are busy; the work under way ends and the
    // question `explanation` is asked. False when the download must not run.
    [[nodiscard]] bool BeginDownload(const std::string& explanation);
    // The load that `replace` started, of the file named, and its end:
    // `replaced` when the file is now the document, which then takes its
    // name.
    void LoadStarted(const std::string& file);
    void LoadEnded(bool replaced);
    [[nodiscard]] bool Loading() const { return !loading_.empty(); }

    // Tells the user that the documents cannot be edited while a file loads;
    // true then, and the caller stops.
    [[nodiscard]] bool RefuseEditWhileLoading();
    // Runs `work` at once when the documents are free and nothing waits
    // before it; otherwise queues it, to run from the program's own loop once
    // they are free and no dialog is up, after what waited before it. A
    // queued open starts its load before the next in the queue is looked at.
    void WhenFree(std::function<void()> work);
    // The same, for what a start names (the first start's files, or a
    // second start's): it waits, in the same queue, until the program is at
    // rest besides. While what a second start handed over waits, the program
    // does not close: that start was told its files would open. The first
    // start's own files do not keep a close asked for before they open.
    void WhenAtRest(std::function<void()> work, bool handed_over);
    // Something that a second start handed over waits in the queue.
    [[nodiscard]] bool HandedOverWaits() const;

    // No dialog up, no loop nested in the main one, no work of the program's
    // own under way (an editor open, an edit on the documents, a load, a save
    // or a transfer), nothing waiting for the documents.
    [[nodiscard]] bool AtRest() const;

private:
    // Tests read the undo steps through their probe (tests/undo_stack_probe.h).
    friend struct UndoStackProbe;

    // No dialog and no nested loop: what waits may run.
    [[nodiscard]] static bool NothingOpen();
    // At rest but for what waits in the queue.
    [[nodiscard]] bool Resting() const;
    // The one place the GPS data document takes a name.
    void NameGPSData(const std::string& file);
    // Asks the question; true when the caller must stop.
    bool AskToSave(const std::string& question, const std::function<bool()>& save_and_still_dirty);
    void TellBusy();
    // The door is through: the undo steps go and the map is in centre mode.
    void Replaced();
    void Queue(std::function<void()> work, bool at_rest, bool handed_over);
    void RunWaiting();

    Hooks hooks_;
    std::unique_ptr<GPSData> gps_;
    std::unique_ptr<MapBorderDocument> map_;
    UndoStack undo_;
    std::vector<DocumentWork> work_;
    // The file being loaded; empty when none is.
    std::string loading_;
    struct Waiting {
        std::function<void()> work;
        // What a start named: it waits for the program to be at rest.
        bool at_rest = false;
        // What a second start handed over.
        bool handed_over = false;
    };
    std::deque<Waiting> waiting_;
    std::unique_ptr<QTimer> waiting_timer_;
};

}  // namespace ktv
