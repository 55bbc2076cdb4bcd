// The open documents, their one door and what waits for it.
#include "program/shell/open_documents.h"

#include <QApplication>
#include <QThread>
#include <QTimer>
#include <algorithm>

#include "platform/forms/dialogs.h"
#include "platform/forms/event_loop.h"

namespace ktv {

namespace {

// How often what waits for the documents looks whether they are free: a
// dialog may stay up for as long as the user likes, and its close says
// nothing to the documents.
constexpr int kWaitingLookMs = 50;

}  // namespace

// undo_ is built from the member hooks_, not from the parameter, which has been moved from by
// then. This works because hooks_ is declared before undo_ in the class; swapping the two members
// would read hooks_ before it exists.
OpenDocuments::OpenDocuments(Hooks hooks) : hooks_(std::move(hooks)), undo_(hooks_.MakeUndoStep) {}

// Defined here because the header only forward-declares QTimer, and destroying waiting_timer_
// needs the full type.
OpenDocuments::~OpenDocuments() = default;

void OpenDocuments::PushUndoOperation(int16_t MapOperation, const std::string& description) {
    undo_.PushUndoOperation(MapOperation, description);
    // Told after the stack has changed, so a hook that reads UndoMenus sees the new state.
    hooks_.UndoChanged();
}

void OpenDocuments::PerformUndoOperation() {
    undo_.PerformUndoOperation();
    hooks_.UndoChanged();
}

void OpenDocuments::PerformRedoOperation() {
    undo_.PerformRedoOperation();
    hooks_.UndoChanged();
}

void OpenDocuments::ClearUndoStack() {
    undo_.ClearUndoStack();
    hooks_.UndoChanged();
}

// UnderWay is called without a test for an empty function, so an entry must set it; End alone may
// be left empty.
void OpenDocuments::AddWork(DocumentWork work) {
    work_.push_back(std::move(work));
}

bool OpenDocuments::WorkUnderWay() const {
    return std::any_of(work_.begin(), work_.end(), [](const DocumentWork& work) { return work.UnderWay(); });
}

void OpenDocuments::EndWork() {
    for (const DocumentWork& work : work_) {
        if (work.End && work.UnderWay()) {
            work.End();
        }
    }
}

// Work that has an End does not count, since EndWork can finish it on the spot. An entry without
// one blocks for as long as it is under way.
bool OpenDocuments::Busy() const {
    return Loading() || std::any_of(work_.begin(), work_.end(),
                                    [](const DocumentWork& work) { return !work.End && work.UnderWay(); });
}

bool OpenDocuments::AskToSave(const std::string& question, const std::function<bool()>& save_and_still_dirty) {
    const int32_t answer =
        platform::MsgBox(question + "\r\nDo you wish to save the changes?", platform::vbYesNoCancel, "Save File");
    if (answer == platform::vbYes) {
        return save_and_still_dirty();  // still changed: the save did not happen
    }
    // No gives false: the caller goes on and the changes are dropped.
    return answer == platform::vbCancel;
}

// Needs a map document set through SetMap. An untitled one is asked about as "The map in the
// Untitled file has changed."
bool OpenDocuments::AbortMapDirty(const std::string* Explanation) {
    if (!map_->Dirty()) {
        return false;
    }
    const std::string name = map_->FileName().empty() ? std::string("Untitled") : map_->FileName();
    const std::string question =
        Explanation != nullptr ? *Explanation : "The map in the " + name + " file has changed.";
    return AskToSave(question, [this] {
        hooks_.SaveMap();
        return map_->Dirty();
    });
}

bool OpenDocuments::AbortGPSDirty(const std::string* Explanation) {
    // No GPS document at all counts as nothing to save.
    if (gps_ == nullptr || !gps_->Dirty()) {
        return false;
    }
    const std::string question = Explanation != nullptr     ? *Explanation
                                 : gps_->FileName().empty() ? std::string("Untitled data file has changed.")
                                                            : gps_->FileName() + " has changed.";
    return AskToSave(question, [this] {
        hooks_.SaveGPSData();
        return gps_->Dirty();
    });
}

void OpenDocuments::TellBusy() {
    platform::MsgBox(Loading() ? "The file " + loading_ + " is still being loaded.\r\nPlease wait until it is done."
                               : std::string("A GPS data file is being saved, or data is going to or coming from a "
                                             "unit.\r\nPlease wait until it is done."),
                     platform::vbInformation, "File Information");
}

// Stops edits during a load only; a save or a transfer also makes Busy true but is not refused
// here.
bool OpenDocuments::RefuseEditWhileLoading() {
    if (!Loading()) {
        return false;
    }
    TellBusy();
    return true;
}

bool OpenDocuments::Replace(DocumentKind kind, const std::function<bool()>& choose,
                            const std::function<Replacement()>& replace) {
    if (Busy()) {
        TellBusy();
        return false;
    }
    // Comes before the question, so that an edit committed by being ended is already counted when
    // Dirty is read.
    EndWork();
    const bool stop = kind == DocumentKind::GPSData ? AbortGPSDirty() : AbortMapDirty();
    // The chooser comes up only after the question has been settled; Cancel there means it is
    // never shown.
    if (stop || (choose && !choose())) {
        return false;
    }
    const Replacement file = replace();
    // Tests the optional, not the text: "" is a new document and goes on, while only an empty
    // optional means that nothing was replaced.
    if (!file) {
        return false;
    }
    // A load under way replaces the document when it ends.
    if (!Loading()) {
        if (kind == DocumentKind::GPSData) {
            NameGPSData(*file);
        }
        Replaced();
    }
    return true;
}

void OpenDocuments::NameGPSData(const std::string& file) {
    gps_->SetFileName(file);
}

void OpenDocuments::Saved(const std::string& file) {
    NameGPSData(file);
}

bool OpenDocuments::BeginDownload(const std::string& explanation) {
    if (Busy()) {
        TellBusy();
        return false;
    }
    EndWork();
    // The answer is turned round: AbortGPSDirty says true for stop, this method says true for go
    // on.
    return !AbortGPSDirty(&explanation);
}

// Both documents share one undo stack, so replacing either one drops the steps of both.
void OpenDocuments::Replaced() {
    ClearUndoStack();
    hooks_.Centre();
}

void OpenDocuments::LoadStarted(const std::string& file) {
    // The name doubles as the flag that Loading reads, so an empty name would not count as a load.
    loading_ = file;
    hooks_.Lock(true);
}

// A call with no load under way, such as a second one for the same load, changes nothing.
void OpenDocuments::LoadEnded(bool replaced) {
    if (!Loading()) {
        return;
    }
    // The load is marked as over before any hook runs, so the hooks already find Loading false.
    // The clear is needed because a moved-from string may still hold text.
    const std::string file = std::move(loading_);
    loading_.clear();
    hooks_.Lock(false);
    if (replaced) {
        NameGPSData(file);
        Replaced();
    }
    // Something waiting means that Queue has already made the timer. Starting it, rather than
    // running the work here, lets the queued work run from the event loop after this call has
    // returned.
    if (!waiting_.empty()) {
        waiting_timer_->start();
    }
}

// The loop level is 0 before the main loop runs, 1 inside it and 2 or more inside a dialog's own
// loop.
bool OpenDocuments::NothingOpen() {
    // The program's own loop is the first; a dialog's or a wait's runs above
    // it, and DoEvents runs inside some command's work.
    return QApplication::activeModalWidget() == nullptr && QApplication::activePopupWidget() == nullptr &&
           !platform::InsideDoEvents() && QThread::currentThread()->loopLevel() <= 1;
}

void OpenDocuments::WhenFree(std::function<void()> work) {
    Queue(std::move(work), false, false);
}

void OpenDocuments::WhenAtRest(std::function<void()> work, bool handed_over) {
    Queue(std::move(work), true, handed_over);
}

bool OpenDocuments::HandedOverWaits() const {
    return std::any_of(waiting_.begin(), waiting_.end(), [](const Waiting& waiting) { return waiting.handed_over; });
}

void OpenDocuments::Queue(std::function<void()> work, bool at_rest, bool handed_over) {
    // Work runs at once only when the queue is empty, so a later request cannot overtake an
    // earlier one even if it could run now.
    if (waiting_.empty() && (at_rest ? Resting() : !Busy() && NothingOpen())) {
        work();
        return;
    }
    waiting_.push_back({std::move(work), at_rest, handed_over});
    if (!waiting_timer_) {
        waiting_timer_ = std::make_unique<QTimer>();
        waiting_timer_->setInterval(kWaitingLookMs);
        QObject::connect(waiting_timer_.get(), &QTimer::timeout, [this] { RunWaiting(); });
    }
    waiting_timer_->start();
}

void OpenDocuments::RunWaiting() {
    if (waiting_.empty()) {
        waiting_timer_->stop();
        return;
    }
    // The timer is left running here; its next tick finds the queue empty and stops it.
    if (hooks_.Unloaded()) {
        waiting_.clear();
        return;
    }
    // Only the front entry is tested, and it holds back those behind it: a start's file waiting
    // for an editor to close also delays a plain WhenFree entry that could have run.
    if (waiting_.front().at_rest ? !Resting() : Busy() || !NothingOpen()) {
        return;
    }
    // Taken off the queue before it runs, so the work may itself queue more without disturbing
    // this entry. One entry runs per tick, so a load it starts makes Busy hold back the next.
    const std::function<void()> work = std::move(waiting_.front().work);
    waiting_.pop_front();
    work();
}

// Asks WorkUnderWay rather than Busy, so work that could be ended, such as a map edit, also counts
// as not at rest. The EditorsOpen hook may be empty; Running must be set.
bool OpenDocuments::Resting() const {
    return hooks_.Running() && NothingOpen() && !(hooks_.EditorsOpen && hooks_.EditorsOpen()) && !WorkUnderWay() &&
           !Loading();
}

// RunWaiting must test Resting instead of this: its own entry is still in the queue, so this would
// stay false and the entry would never run.
bool OpenDocuments::AtRest() const {
    return Resting() && waiting_.empty();
}

}  // namespace ktv
