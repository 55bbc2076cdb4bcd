/*
 * Joins the transfer engine to the main window, the timers and the transfer windows. The
 * constructor builds these parts, links them by callbacks and hands the main window its own set of
 * steps. A transfer then runs on timer ticks: one timer steps the engine, the other opens the
 * progress window modally after the caller has returned. One TransferOptions object is shared by
 * the engine, the transfer commands and the check-box window, and is filled from and written back
 * to the main window's list of settings controls. The callbacks point into this object, so the
 * destructor takes them back before it destroys the parts.
 */
#include "program/shell/transfer_steps.h"

#include <QWidget>

#include "control/automation/quillane_dispatch.h"
#include "platform/forms/dialogs.h"
#include "platform/forms/event_loop.h"
#include "platform/forms/timer.h"
#include "program/data/gps_data.h"
#include "program/shell/main_window.h"
#include "program/shell/transfer_dialogs.h"
#include "program/shell/user_data_commands.h"

namespace ktv {

namespace {

// Pairs the group text of a settings control with the kind of record it belongs to.
struct KindNames {
    const char* group;
    TransferOptions::Kind kind;
};
constexpr KindNames kKinds[] = {{"Wpt", TransferOptions::kWaypoints},
                                {"Rte", TransferOptions::kRoutes},
                                {"Icn", TransferOptions::kIcons},
                                {"Trl", TransferOptions::kTrails}};

// The match is exact, including case. The result points into the constant table, so it stays valid
// and must not be deleted; null means a group that has nothing to do with transfers, which both
// callers skip.
const KindNames* KindOf(const std::string& group) {
    for (const KindNames& k : kKinds) {
        if (group == k.group) {
            return &k;
        }
    }
    return nullptr;
}

// The length is tested first because size() is unsigned and the subtraction would wrap for a text
// shorter than the tail. For "WptMin" and "Min" the comparison starts at 6 - 3 = 3.
bool EndsWith(const std::string& text, const std::string& tail) {
    return text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

}  // namespace

void ApplyTransferControls(const std::vector<TransferControl>& controls, TransferOptions& options) {
    for (const TransferControl& control : controls) {
        const KindNames* k = KindOf(control.Group);
        if (k == nullptr) {
            continue;
        }
        TransferOptions::KindState& state = options[k->kind];
        if (control.IsOption) {
            // Only the option button that is set decides; the others of its group must not
            // overwrite it. A name ending in neither "None" nor "Range" counts as All.
            if (control.Value) {
                state.option = EndsWith(control.Name, "None")    ? KindOption::None
                               : EndsWith(control.Name, "Range") ? KindOption::Range
                                                                 : KindOption::All;
            }
            continue;
        }
        // Any name that does not end in "Min" is taken for the upper box.
        UpDown& box = EndsWith(control.Name, "Min") ? state.lower : state.upper;
        box.Min = control.Min;
        box.Max = control.Max;
        box.Value = control.UpDownValue;
    }
    // Must follow the loop above, which writes Min and Max as they were stored. With a lower value
    // of 3 and an upper of 8, the upper box cannot go below 3 nor the lower above 8. This is done
    // for every kind, also one without controls in the list.
    for (const KindNames& k : kKinds) {
        // The change step of each box: the bounds hold each other in place.
        const TransferOptions::KindState& state = options[k.kind];
        const int32_t lower = state.lower.Value;
        const int32_t upper = state.upper.Value;
        options[k.kind].upper.Min = lower;
        options[k.kind].lower.Max = upper;
    }
}

// The reverse of ApplyTransferControls, with the same name endings. It fills controls already in
// the list and adds none; those of other groups stay untouched.
void WriteTransferControls(const TransferOptions& options, std::vector<TransferControl>& controls) {
    for (TransferControl& control : controls) {
        const KindNames* k = KindOf(control.Group);
        if (k == nullptr) {
            continue;
        }
        const TransferOptions::KindState& state = options[k->kind];
        if (control.IsOption) {
            const KindOption named = EndsWith(control.Name, "None")    ? KindOption::None
                                     : EndsWith(control.Name, "Range") ? KindOption::Range
                                                                       : KindOption::All;
            // Every button of the group is written, so the one chosen before is cleared: with
            // Range chosen, None and All become false.
            control.Value = state.option == named;
            continue;
        }
        const UpDown& box = EndsWith(control.Name, "Min") ? state.lower : state.upper;
        control.Min = box.Min;
        control.Max = box.Max;
        control.UpDownValue = box.Value;
    }
}

TransferSteps::TransferSteps(FrmMain& main, Connection& link, LinkControl& control)
    : ShowModal([](QWidget& window) { platform::ShowModal(window); }),
      main_(main),
      link_(link),
      tmrTransfer_(new platform::Timer(&main, "tmrTransfer", 10, false)),
      tmrProgress_(new platform::Timer(&main, "tmrProgress", 0, false)) {
    progress_ = std::make_unique<FrmProgress>([this] { CancelTransfer(); }, SecondsSinceMidnight, &main);
    // A transfer that ends before its progress window has opened also stops the pending tick, so
    // the window does not appear afterwards.
    progress_->Closed = [this] { tmrProgress_->SetEnabled(false); };
    progress_->OlderProtocol = [this] { return link_.ConnectionIsWendle; };
    // ShowModal is looked up when the window is shown, not now, so a replacement put in later
    // takes effect here too.
    card_ = std::make_unique<FrmTransferUserData>(
        control, [this] { return link_.LPTPortOpen; }, [this](QWidget& window) { ShowModal(window); }, &main);

    TransferEngineHooks hooks;
    hooks.ProgressMade = [this](float percent) { progress_->ProgressMade(percent); };
    hooks.Beep = [] { platform::Dialogs().Beep(); };
    hooks.EnableButtons = [this] { EnableButtons(); };
    hooks.StopTransferTimer = [this] { tmrTransfer_->SetEnabled(false); };
    hooks.StartTransferTimer = [this] { StartTransferTimer(); };
    hooks.BufferProgress = [this](const std::string& caption, bool can_cancel) { BufferProgress(caption, can_cancel); };
    hooks.StatusText = [this](const std::string& text) { main_.StatusText(text); };
    hooks.PushUndoOperation = [this](const std::string& description) { main_.PushUndoOperation(0, description); };
    hooks.SaveCardData = [this] { card_->SaveData(); };
    hooks.Warning = [this](const std::string& text) { main_.TellAtRest(text, platform::vbExclamation, "Warning"); };
    // Built before transfer_, whose constructor is given *engine_.
    engine_ = std::make_unique<TransferEngine>(link, std::move(hooks), *main.TheGPSData(), options_, control);
    transfer_ = std::make_unique<FrmTransfer>(
        link, control, *main.TheGPSData(), options_, *engine_,
        FrmTransfer::Hooks{
            // A download replaces the document's records: it goes through the
            // documents' door for a download.
            [this](const std::string& explanation) { return !main_.Documents().BeginDownload(explanation); },
            [this] { card_->LoadData(); }});

    tmrTransfer_->OnTimer = [this] { engine_->tmrTransfer_Timer(); };
    tmrProgress_->OnTimer = [this] { tmrProgress_Timer(); };

    // These steps capture this object and must not outlive it; the destructor replaces them with
    // empty ones.
    LinkTransferSteps& steps = main.TransferSteps;
    steps.StartTransferTimer = [this] { StartTransferTimer(); };
    steps.ProgressMade = [this](float percent) { progress_->ProgressMade(percent); };
    steps.BufferProgress = [this](const std::string& caption, bool can_cancel) { BufferProgress(caption, can_cancel); };
    steps.CancelTransfer = [this] { CancelTransfer(); };
    // Returns true only when the engine reports the unit lost, and only then touches the progress
    // timer.
    steps.EndTransferOfLostUnit = [this] {
        if (!engine_->UnitLost()) {
            return false;
        }
        // A progress window not yet shown is not shown after the end.
        tmrProgress_->SetEnabled(false);
        return true;
    };
    steps.UploadTrails = [this] { engine_->UploadTrails(); };
    steps.SetPacketOffset = [this](int32_t offset) { engine_->PacketOffset = offset; };
    steps.SetTransferState = [this](int16_t state) { engine_->TransferState = state; };
    steps.ShowTransfer = [this](bool) { ShowTransfer(); };

    // The card window shares the data-search events with the ".usr" files;
    // each answers only what it started.
    if (main.Quillane().Control() != nullptr) {
        // hooked_events_ records that the routing was made, so the destructor undoes it only in
        // that case.
        RouteDataSearchEvents(&card_->Model());
        hooked_events_ = true;
    }
}

void TransferSteps::RouteDataSearchEvents(ktv::CardUserData* card) {
    // Null when the main window has no user data commands; the card is then routed without the
    // ".usr" files.
    ControlUsrFiles* usr = main_.UserData() != nullptr ? main_.UserData()->UsrFiles() : nullptr;
    RouteUserDataEvents(main_.Quillane().Events(), usr, card);
}

// Callbacks from outside are cut first, then the parts go in the reverse order of their making,
// since later ones use earlier ones. The timers go last because callbacks of the engine and the
// progress window reach them. The dialogs have the main window as Qt parent, so this must run
// before it deletes its children, or they would be deleted twice.
TransferSteps::~TransferSteps() {
    main_.TransferSteps = LinkTransferSteps{};
    if (hooked_events_) {
        // The ".usr" files keep their events.
        RouteDataSearchEvents(nullptr);
    }
    dravo_.reset();
    transfer_.reset();
    engine_.reset();
    card_.reset();
    progress_.reset();
    delete tmrTransfer_;
    delete tmrProgress_;
}

void TransferSteps::EnableButtons() {
    // The link's state is copied first, so that the main window sets its buttons by the present
    // connection.
    main_.Link().Connected = link_.Connected();
    main_.Link().LPTPortOpen = link_.LPTPortOpen;
    main_.EnableButtons();
}

// Returns at once; the window opens on the timer's tick, so the engine step that asked for it can
// finish first.
void TransferSteps::BufferProgress(const std::string& caption, bool can_cancel) {
    engine_->PacketOffset = 0;
    progress_->Prepare(caption, can_cancel);
    tmrProgress_->SetInterval(1);
    tmrProgress_->SetEnabled(true);
}

void TransferSteps::tmrProgress_Timer() {
    // Makes the tick a single one. ShowModal below does not return until the window is hidden, and
    // a timer left running could tick during that wait and open the window again.
    tmrProgress_->SetEnabled(false);
    progress_->InitProgress();
    progress_->Showing();
    ShowModal(*progress_);
}

void TransferSteps::StartTransferTimer() {
    // From the first start the interval is 1 instead of the 10 given at construction. Switching
    // off and on again starts the wait afresh even if the timer was already running.
    tmrTransfer_->SetInterval(1);
    tmrTransfer_->SetEnabled(false);
    tmrTransfer_->SetEnabled(true);
}

void TransferSteps::CancelTransfer() {
    engine_->CancelTransfer();
}

void TransferSteps::LoadOptions() {
    if (options_.Loaded()) {
        return;
    }
    // The stored settings are applied after Form_Activate so that they have the last word. Once
    // the options are loaded this is skipped, or a later showing would put old settings over newer
    // choices.
    transfer_->Form_Activate();
    ApplyTransferControls(main_.TransferControls(), options_);
}

// Updates the main window's list in memory; nothing is written to disk here.
void TransferSteps::SaveOptions() {
    WriteTransferControls(options_, main_.TransferControls());
}

void TransferSteps::ShowTransfer() {
    // Comes before the window is built, because its constructor sets the check boxes from the
    // options.
    LoadOptions();
    if (dravo_ && dravo_->Unloaded()) {
        dravo_.reset();
    }
    if (!dravo_) {
        FrmDravoTransfer::Commands commands;
        commands.Activate = [this] { transfer_->Form_Activate(); };
        // Runs inside the window's click handler, before ShowModal below has returned, so it must
        // not reset dravo_. The first save keeps the choices just made, the second whatever the
        // command changed in the options.
        commands.Download = [this] {
            SaveOptions();
            transfer_->btnDownload_Click();
            SaveOptions();
        };
        commands.Upload = [this] {
            SaveOptions();
            transfer_->btnUpload_Click();
            SaveOptions();
        };
        dravo_ = std::make_unique<FrmDravoTransfer>(options_, std::move(commands), &main_);
    }
    // After Download or Upload the window is hidden but not marked unloaded, so it is kept and
    // used again next time.
    ShowModal(*dravo_);
    if (dravo_ && dravo_->Unloaded()) {
        // Closed with its close box: the next showing loads the boxes afresh.
        dravo_.reset();
    }
}

}  // namespace ktv
