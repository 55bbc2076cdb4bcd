// The open GPS data document as a model: the real main window, master map
// and control, with a test unit linked over TCP, driven through random
// sequences of New, Open (by the menu, a recent file, a drop and a second
// start's hand-over), opens that fail at once (a name not ending in ".usr",
// a damaged file of the older format, a named pipe, a folder, a name that
// does not exist but whose last word does, each by the ways it can come) and
// a download from the unit, each followed by Save, waypoints dropped, moved
// and deleted on the map, a move started and left under way or met by an
// open, a hand-over or a download, a load held open while an edit, New, an
// open, a recent file, a drop and a download come, a New right after a
// download has started, two files dropped together of which the first is
// damaged, second starts from another folder naming their file by a relative
// name, or naming a file that cannot be opened before one that can, Undo,
// Redo, Save and Save As, against a model of what each file on disk, the
// unit and the open document hold. After every step, and while a load is
// held open, the document shown is the model's, no file changed on disk
// that the model did not save, and no message box came that the model did
// not expect; at the end of a sequence every file reads back as the model
// says it was saved.
#include <gtest/gtest.h>
#include <rapidcheck.h>
#include <rapidcheck/state.h>

#include <sys/stat.h>

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QDialog>
#include <QMenu>
#include <QPushButton>
#include <QTimer>
#include <algorithm>
#include <array>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <set>
#include <sstream>

#include "program/custommap/map_editing.h"
#include "program/custommap/tests/master_map_fixture.h"
#include "program/data/gps_data.h"
#include "program/data/usr_files.h"
#include "program/editors/shell_editors.h"
#include "program/shell/program_main.h"
#include "program/shell/tests/drop_files.h"
#include "program/shell/tests/pump_until.h"
#include "program/shell/transfer_dialogs.h"
#include "program/shell/transfer_steps.h"
#include "program/shell/user_data_commands.h"
#include "testsupport/test_host/test_host_process.h"

namespace ktv {
namespace {

using master_map_tests::PumpUntil;

// The places on the map where waypoints lie: pixels from the view's centre.
constexpr std::array<std::pair<int, int>, 10> kPlaces = {{{-120, -60},
                                                          {-40, -60},
                                                          {40, -60},
                                                          {120, -60},
                                                          {-120, 20},
                                                          {-40, 20},
                                                          {40, 20},
                                                          {120, 20},
                                                          {-80, 90},
                                                          {80, 90}}};
// The files, by their names in the program's folder: the last lies in
// another folder, where a second start names it by its relative name, and
// the program's folder holds a namesake of it.
constexpr std::array<const char*, 4> kFiles = {"a.usr", "b.usr", "c.usr", "elsewhere/a.usr"};
constexpr const char* kElsewhere = "elsewhere";
// What each file holds at the start of a sequence.
const std::array<std::set<int>, 4> kFirstContents = {{{0, 1, 2}, {5, 6}, {9}, {3, 4, 7}}};
// The first half of a.usr as it was first written: a damaged file.
constexpr const char* kDamaged = "damaged.usr";
// What the test unit holds: the waypoints a download brings, one at every
// place, numbered 0 to 9. A download of all of them replaces the document's
// waypoints of the numbers up to the unit's count, which are then all of the
// document's: it never holds more than one at a place.
const std::set<int> kUnitContents = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9};

// Files that no open reads, each by the ways it may come: a text whose name
// does not end in ".usr" (chosen under All Files), the first half of a file
// of the older format, a named pipe, a folder, and a name that does not
// exist but whose last word names a file that does.
enum class Unreadable { Text, DamagedOld, Pipe, Folder, Missing };
struct UnreadableFile {
    Unreadable kind;
    const char* name;
    // The ways it comes by: the menu's file dialog, a drop, a second start.
    bool menu;
    bool drop;
    bool second_start;
};
constexpr std::array<UnreadableFile, 5> kUnreadable = {{
    {Unreadable::Text, "notes.txt", true, true, true},
    {Unreadable::DamagedOld, "damaged.trv", true, true, true},
    {Unreadable::Pipe, "pipe.usr", true, true, true},
    {Unreadable::Folder, "dir.usr", false, true, true},
    {Unreadable::Missing, "my a.usr", false, false, true},
}};

using Places = std::set<int>;  // the places of a document's waypoints

const std::vector<int>& PlaceNumbers() {
    static const std::vector<int> numbers = [] {
        std::vector<int> all;
        for (size_t i = 0; i < kPlaces.size(); ++i) {
            all.push_back(static_cast<int>(i));
        }
        return all;
    }();
    return numbers;
}

enum class Way { Menu, Recent, Drop, HandOver };
// Opened under the file dialog's All Files.
constexpr int kAllFiles = 3;

const char* WayName(Way way) {
    switch (way) {
        case Way::Menu: return "File, Open";
        case Way::Recent: return "a recent file";
        case Way::Drop: return "a drop";
        case Way::HandOver: return "a second start";
    }
    return "";
}

std::string Show(const Places& places) {
    std::ostringstream out;
    out << "{";
    for (int p : places) {
        out << " " << p;
    }
    out << " }";
    return out.str();
}

struct Model {
    std::map<std::string, Places> files;
    std::string name;  // the open document's file; empty when new
    Places document;
    // The undo steps, as the user sees them work: a record is the document
    // before its operation.
    std::vector<Places> records;
    size_t undo_index = 0;
    // A picked waypoint following the mouse: from its place to another.
    std::optional<std::pair<int, int>> moving;
    // The waypoints of the test unit.
    Places unit;

    void Push() {
        records.resize(undo_index);
        records.push_back(document);
        if (records.size() > kUndoCapacity) {
            records.erase(records.begin());
        }
        undo_index = records.size();
    }
    void Replaced(const std::string& file, Places places) {
        name = file;
        document = std::move(places);
        records.clear();
        undo_index = 0;
    }
    void Opened(const std::string& file) { Replaced(file, files.at(file)); }
    // The document as the window shows it: a moving waypoint where the
    // mouse is.
    [[nodiscard]] Places Shown() const {
        Places shown = document;
        if (moving) {
            shown.erase(moving->first);
            shown.insert(moving->second);
        }
        return shown;
    }
    void EndMove() {
        document = Shown();
        moving.reset();
    }
    // A waypoint picked up at `from` and moved to `to`.
    void PickUp(int from, int to) {
        Push();
        moving = std::pair{from, to};
    }
    // The unit's waypoints in place of the document's, undone in one step.
    void Downloaded() {
        EndMove();
        Push();
        document = unit;
    }
    // Save writes the document into its file, when it has one.
    void SavedWhenNamed() {
        if (!name.empty()) {
            files[name] = document;
        }
    }
};

// One of the places, drawn from those that hold a waypoint (or not); -1 when
// there is none.
int PlaceOf(const Places& document, bool taken) {
    std::vector<int> places;
    for (int p : PlaceNumbers()) {
        if ((document.count(p) == 1) == taken) {
            places.push_back(p);
        }
    }
    return places.empty() ? -1 : *rc::gen::elementOf(places);
}

// A number below `count`, any of them whatever the size of the sequence:
// RapidCheck's own range narrows with the size.
size_t AnyBelow(size_t count) {
    return *rc::gen::resize(rc::kNominalSize, rc::gen::inRange<size_t>(0, count));
}

size_t AnyFile() {
    return AnyBelow(kFiles.size());
}

// The program under test: the fixture's windows, and what the model checks
// against.
struct Program {
    FrmMain& main;
    FrmPelorin& map;
    testsupport::ScriptedDialogs& dialogs;
    std::string folder;
    // The bytes of each file as the last save the model knows of left them.
    std::map<std::string, std::string> bytes;
    // The model after the last step.
    Model last;

    std::string Path(const std::string& file) const { return folder + "/" + file; }
    std::pair<float, float> At(int place) const {
        const MapWindowObject& w = *map.TheWindow();
        return {static_cast<float>(w.values.MidX + kPlaces[static_cast<size_t>(place)].first / w.pix_per_unit_x),
                static_cast<float>(w.values.MidY + kPlaces[static_cast<size_t>(place)].second / w.pix_per_unit_y)};
    }
    void Press(int16_t button, int place) {
        const auto p = At(place);
        map.picDisplay_MouseDown(button, 0, p.first, p.second);
    }
    void Release(int16_t button, int place) {
        const auto p = At(place);
        map.picDisplay_MouseUp(button, 0, p.first, p.second);
    }
    void Click(int place) {
        Press(kLeftButton, place);
        Release(kLeftButton, place);
    }
    void MoveTo(int place) {
        const auto p = At(place);
        map.picDisplay_MouseMove(0, 0, p.first, p.second);
    }
    // Nothing left to do: no load, no transfer, nothing waiting for the
    // documents, no handed-over name, no dialog.
    bool Settled() {
        return PumpUntil([this] { return main.Documents().AtRest(); });
    }
    // The place of each waypoint of the open document; -1 for one at none.
    Places Document() const {
        Places places;
        for (const auto& entry : main.TheGPSData()->Waypoints().Entries()) {
            int found = -1;
            for (size_t i = 0; i < kPlaces.size(); ++i) {
                const auto p = At(static_cast<int>(i));
                if (entry.second->X() == Nearest(p.first) && entry.second->Y() == Nearest(p.second)) {
                    found = static_cast<int>(i);
                }
            }
            places.insert(found);
        }
        return places;
    }
    // The document's file as the model names it; the program keeps it by its
    // whole name.
    std::string FileName() const {
        const std::string& name = main.TheGPSData()->FileName();
        if (name.empty()) {
            return name;
        }
        return name.rfind(folder + "/", 0) == 0 ? name.substr(folder.size() + 1) : "(not whole) " + name;
    }
    static std::string Read(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }
    // A handed-over name waits in the documents' queue.
    bool HandOverWaits() const { return main.Documents().HandedOverWaits(); }
    // The program's loop runs a while: the queue looks for the documents'
    // rest again and again meanwhile.
    static void LookForHandedOverLines() { shell_tests::PumpFor(200); }
    // A second start in the file's own folder hands it over by its name
    // there, as a user who starts the program in that folder names it.
    void SecondStart(const std::string& file) { SecondStart(std::vector<std::string>{file}); }
    // The same with several names, each relative to the first one's folder.
    void SecondStart(const std::vector<std::string>& files) {
        const size_t slash = files.front().rfind('/');
        const std::string start = slash == std::string::npos ? folder : Path(files.front().substr(0, slash));
        std::vector<std::string> names;
        for (const std::string& file : files) {
            const size_t at = file.rfind('/');
            names.push_back(at == std::string::npos ? file : file.substr(at + 1));
        }
        main.HandOver(HandOverArguments(names, start));
    }
    // No to a save question, when one will come; No to each of `boxes`
    // boxes, when the one to be asked may come after others (a box that
    // tells something does not look at its answer).
    void AnswerNoIfChanged(int boxes = 1) {
        if (main.TheGPSData()->Dirty()) {
            for (int box = 0; box < boxes; ++box) {
                dialogs.Answer(platform::vbNo);
            }
        }
    }
    // Opens the file by one of the ways that start its load at once.
    void StartOpen(const std::string& file, Way way) {
        const std::string path = Path(file);
        switch (way) {
            case Way::Menu:
                dialogs.ChooseFile(path, 1);
                main.RunCommand("mnuFileOpenGPSData");
                break;
            case Way::Recent: {
                const std::vector<MenuArrayItem>& items = main.RecentFiles().Items();
                const auto at = std::find_if(items.begin(), items.end(),
                                             [&](const MenuArrayItem& item) { return item.Tag == path; });
                RC_ASSERT(at != items.end());
                main.mnuFileArray_Click(static_cast<int>(at - items.begin()));
                break;
            }
            case Way::Drop:
                RC_ASSERT(shell_tests::DropFiles(main, {path}));
                break;
            case Way::HandOver:
                SecondStart(file);
                break;
        }
    }
    // The boxes asked since `first`: the save questions, the words that an
    // edit or an open is refused while a file loads, and the damaged files.
    struct Boxes {
        size_t questions = 0;
        size_t refused = 0;
        size_t damaged = 0;
        // The files that could not be opened, by name.
        std::vector<std::string> unread;
        size_t other = 0;
    };
    Boxes AskedSince(size_t first) const {
        Boxes boxes;
        for (size_t i = first; i < dialogs.asked.size(); ++i) {
            const std::string& text = dialogs.asked[i].text;
            if (text.find("Do you wish to save the changes?") != std::string::npos) {
                ++boxes.questions;
            } else if (text.find("is still being loaded") != std::string::npos ||
                       text.find("data is going to or coming from a unit") != std::string::npos) {
                ++boxes.refused;
            } else if (text.find("is damaged") != std::string::npos) {
                ++boxes.damaged;
            } else if (const size_t at = text.find(folder + "/");
                       at != std::string::npos && (text.find("could not be opened") != std::string::npos ||
                                                   text.rfind("Error opening ", 0) == 0)) {
                const size_t end = std::min(text.find(" could not be opened", at), text.find('\r', at));
                boxes.unread.push_back(text.substr(at + folder.size() + 1, end - at - folder.size() - 1));
            } else {
                ++boxes.other;
            }
        }
        return boxes;
    }
    // The transfer dialog, once it shows, chooses the waypoints alone and
    // presses Download (or Upload, while `upload` is set): a user who
    // always moves the waypoints.
    bool upload = false;
    std::shared_ptr<QTimer> transfer_user;
    void ChooseWaypointsWhenTheTransferDialogShows() {
        transfer_user = std::make_shared<QTimer>();
        transfer_user->setInterval(10);
        QObject::connect(transfer_user.get(), &QTimer::timeout, [this] {
            auto* dialog = dynamic_cast<FrmDravoTransfer*>(main.findChild<QDialog*>("frmDravoTransfer"));
            if (dialog == nullptr || !dialog->isVisible()) {
                return;
            }
            dialog->chkWaypoints()->setChecked(true);
            dialog->chkRoutes()->setChecked(false);
            dialog->chkIcons()->setChecked(false);
            dialog->chkTrails()->setChecked(false);
            (upload ? dialog->btnUpload() : dialog->btnDownload())->click();
        });
        transfer_user->start();
    }
    // Saves the document into its file, when it has one.
    void SaveWhenNamed(const Model& m) {
        if (m.name.empty()) {
            return;
        }
        main.RunCommand("mnuFileSaveGPSData");
        RC_ASSERT(Settled());
        bytes[m.name] = Read(Path(m.name));
    }
};

using Command = rc::state::Command<Model, Program>;

// The document as the model has it, shown in the windows.
void CheckShown(const Model& m, Program& p) {
    RC_ASSERT(p.FileName() == m.name);
    const Places shown = p.Document();
    RC_ASSERT(Show(shown) == Show(m.Shown()));
    // A picked waypoint follows the mouse only in the file it was picked in.
    RC_ASSERT((p.map.TheWindow()->Mode() == kModeMoveWaypoint) == m.moving.has_value());
    RC_ASSERT(p.main.Item("mnuEditUndo")->isEnabled() == (m.undo_index > 0));
    for (const auto& [file, bytes] : p.bytes) {
        RC_ASSERT(Program::Read(p.Path(file)) == bytes);
    }
}

void CheckDocument(const Model& m, Program& p) {
    p.last = m;
    CheckShown(m, p);
}

// What a second start hands over waits while a waypoint follows the mouse,
// the document shown as `moving` has it, until the waypoint is put down at
// `to`.
void PutDownOnceTheHandOverWaits(const Model& moving, Program& p, int to) {
    p.LookForHandedOverLines();
    RC_ASSERT(p.HandOverWaits());
    CheckShown(moving, p);
    p.Click(to);
}

// While a load is held open: the document is still the one before it, with
// its name, data and undo steps, and whatever was under way on it has ended.
void CheckDuringLoad(const Model& before, Program& p) {
    RC_ASSERT(p.main.Documents().Loading());
    Model during = before;
    during.EndMove();
    CheckShown(during, p);
}

// Only the boxes the model expects came: `refused` words, `damaged` ones, the
// files named that could not be opened, and no other box than save
// questions.
void CheckBoxes(const Program& p, size_t first, size_t refused, size_t damaged,
                const std::vector<std::string>& unread = {}) {
    const Program::Boxes boxes = p.AskedSince(first);
    RC_ASSERT(boxes.refused == refused);
    RC_ASSERT(boxes.damaged == damaged);
    RC_ASSERT(boxes.unread == unread);
    RC_ASSERT(boxes.other == 0u);
}

struct NewData : Command {
    void apply(Model& m) const override {
        m.EndMove();
        m.Replaced("", {});
    }
    void run(const Model& m, Program& p) const override {
        const size_t first_box = p.dialogs.asked.size();
        p.AnswerNoIfChanged();
        p.main.RunCommand("mnuFileNewGPSData");
        CheckBoxes(p, first_box, 0, 0);
        CheckDocument(nextState(m), p);
    }
    void show(std::ostream& os) const override { os << "File, New GPS Data"; }
};

// An open by one of the ways. Those that start the load at once are looked
// at while it runs; a handed-over file waits while a waypoint follows the
// mouse, until it is put down.
struct Open : Command {
    size_t file = AnyFile();
    Way way = *rc::gen::element(Way::Menu, Way::Recent, Way::Drop, Way::HandOver);

    void apply(Model& m) const override {
        m.EndMove();
        m.Opened(kFiles[file]);
    }
    void run(const Model& m, Program& p) const override {
        const size_t first_box = p.dialogs.asked.size();
        p.AnswerNoIfChanged();
        p.StartOpen(kFiles[file], way);
        if (way == Way::HandOver) {
            if (m.moving) {
                PutDownOnceTheHandOverWaits(m, p, m.moving->second);
            }
        } else {
            CheckDuringLoad(m, p);
        }
        RC_ASSERT(p.Settled());
        CheckBoxes(p, first_box, 0, 0);
        CheckDocument(nextState(m), p);
    }
    void show(std::ostream& os) const override { os << "Open " << kFiles[file] << " by " << WayName(way); }
};

// A waypoint picked up and moved to a free place, and the document opened
// anew while it follows the mouse.
struct WhileMoving : Command {
    explicit WhileMoving(const Model& m) : from(PlaceOf(m.document, true)), to(PlaceOf(m.document, false)) {}
    int from;
    int to;
    size_t file = AnyFile();

    void checkPreconditions(const Model& m) const override {
        RC_PRE(!m.moving && from >= 0 && to >= 0 && m.document.count(from) == 1 && m.document.count(to) == 0);
    }
    void apply(Model& m) const override {
        m.PickUp(from, to);
        m.EndMove();
        m.Opened(kFiles[file]);
    }
    // Picks the waypoint up and moves it: the model while it follows the
    // mouse, the question about the changed document answered No.
    Model PickUp(const Model& m, Program& p) const {
        p.Click(from);
        RC_ASSERT(p.map.TheWindow()->Mode() == kModeMoveWaypoint);
        p.MoveTo(to);
        Model moving = m;
        moving.PickUp(from, to);
        p.AnswerNoIfChanged();
        return moving;
    }
};

// A file opened while a waypoint follows the mouse: the door puts it down
// before the load, which the window shows.
struct MoveThenOpen : WhileMoving {
    using WhileMoving::WhileMoving;
    Way way = *rc::gen::element(Way::Menu, Way::Recent, Way::Drop);

    void run(const Model& m, Program& p) const override {
        const size_t first_box = p.dialogs.asked.size();
        const Model moving = PickUp(m, p);
        p.StartOpen(kFiles[file], way);
        CheckDuringLoad(moving, p);
        RC_ASSERT(p.Settled());
        CheckBoxes(p, first_box, 0, 0);
        CheckDocument(nextState(m), p);
    }
    void show(std::ostream& os) const override {
        os << "Move the waypoint at " << from << " to " << to << " and open " << kFiles[file] << " by "
           << WayName(way) << " meanwhile";
    }
};

// A file handed over by a second start in its folder while a waypoint
// follows the mouse: the file waits until the waypoint is put down.
struct MoveThenHandOver : WhileMoving {
    using WhileMoving::WhileMoving;

    void run(const Model& m, Program& p) const override {
        const size_t first_box = p.dialogs.asked.size();
        const Model moving = PickUp(m, p);
        p.SecondStart(kFiles[file]);
        PutDownOnceTheHandOverWaits(moving, p, to);
        RC_ASSERT(p.Settled());
        CheckBoxes(p, first_box, 0, 0);
        CheckDocument(nextState(m), p);
    }
    void show(std::ostream& os) const override {
        os << "Move the waypoint at " << from << " to " << to << " while a second start hands over "
           << kFiles[file];
    }
};

// What comes while a load is held open, in the order it comes.
enum class During { New, Open, Recent, Drop, Download };

const char* DuringName(During what) {
    switch (what) {
        case During::New: return "File, New";
        case During::Open: return "File, Open";
        case During::Recent: return "the recent file";
        case During::Drop: return "a drop of";
        case During::Download: return "a download";
    }
    return "";
}

// A file opened and its load held open (the loop does not run): an edit by
// the Insert menu and, in Create Waypoints mode, on the map is refused with a
// word; New, an open by the menu, a recent file, a drop and a download wait
// and come one after another once the load has ended, each through its door.
struct HeldLoad : Command {
    explicit HeldLoad(const Model& m) : free(PlaceOf(m.document, false)) {
        std::vector<During> all = {During::New, During::Open, During::Recent, During::Drop, During::Download};
        for (size_t i = all.size(); i > 1; --i) {
            std::swap(all[i - 1], all[AnyBelow(i)]);
        }
        for (During what : all) {
            after.emplace_back(what, AnyFile());
        }
    }
    int free;
    size_t file = AnyFile();
    Way way = *rc::gen::element(Way::Menu, Way::Recent, Way::Drop);
    std::vector<std::pair<During, size_t>> after;

    void apply(Model& m) const override {
        m.EndMove();
        m.Opened(kFiles[file]);
        for (const auto& [what, other] : after) {
            if (what == During::New) {
                m.Replaced("", {});
            } else if (what == During::Download) {
                m.Downloaded();
            } else {
                m.Opened(kFiles[other]);
            }
        }
    }
    // The save questions of what comes after the load: the download leaves
    // the document changed, and the next to come asks about it.
    size_t Questions() const {
        size_t questions = 0;
        bool changed = false;
        for (const auto& entry : after) {
            questions += changed ? 1 : 0;
            changed = entry.first == During::Download;
        }
        return questions;
    }
    void run(const Model& m, Program& p) const override {
        const size_t first_box = p.dialogs.asked.size();
        // The place of a click that would drop a waypoint.
        const bool drop_mode = !m.moving && free >= 0;
        if (drop_mode) {
            p.main.RunCommand("mnuMapModeDropWpts");
        }
        p.AnswerNoIfChanged();
        p.StartOpen(kFiles[file], way);
        CheckDuringLoad(m, p);
        p.main.RunCommand("mnuEditCreateNewWaypoint");
        CheckDuringLoad(m, p);
        if (drop_mode) {
            p.Click(free);
            CheckDuringLoad(m, p);
        }
        for (const auto& [what, other] : after) {
            const std::string path = p.Path(kFiles[other]);
            switch (what) {
                case During::New: p.main.RunCommand("mnuFileNewGPSData"); break;
                case During::Open:
                    p.dialogs.ChooseFile(path, 1);
                    p.main.RunCommand("mnuFileOpenGPSData");
                    break;
                case During::Recent: p.StartOpen(kFiles[other], Way::Recent); break;
                case During::Drop: RC_ASSERT(shell_tests::DropFiles(p.main, {path})); break;
                case During::Download: p.main.RunCommand("mnuTransferData"); break;
            }
            CheckDuringLoad(m, p);
        }
        for (size_t q = Questions(); q > 0; --q) {
            p.dialogs.Answer(platform::vbNo);
        }
        RC_ASSERT(p.Settled());
        CheckBoxes(p, first_box, drop_mode ? 2 : 1, 0);
        CheckDocument(nextState(m), p);
    }
    void show(std::ostream& os) const override {
        os << "Open " << kFiles[file] << " by " << WayName(way)
           << ", held open while Insert, Waypoint" << (free >= 0 ? " and a waypoint dropped on the map" : "")
           << " are refused and then come";
        for (const auto& [what, other] : after) {
            os << ", " << DuringName(what);
            if (what != During::New && what != During::Download) {
                os << " " << kFiles[other];
            }
        }
    }
};

// The damaged file and another dropped together: the damaged one is said so
// and leaves the document as it was, named as it was; the other opens.
struct TwoDropped : Command {
    size_t file = AnyFile();

    void apply(Model& m) const override {
        m.EndMove();
        m.Opened(kFiles[file]);
    }
    void run(const Model& m, Program& p) const override {
        const size_t first_box = p.dialogs.asked.size();
        // The document changed is asked about for each file, before and
        // after the damaged one is said so.
        p.AnswerNoIfChanged(3);
        RC_ASSERT(shell_tests::DropFiles(p.main, {p.Path(kDamaged), p.Path(kFiles[file])}));
        RC_ASSERT(p.Settled());
        CheckBoxes(p, first_box, 0, 1);
        CheckDocument(nextState(m), p);
    }
    void show(std::ostream& os) const override { os << "Drop " << kDamaged << " and " << kFiles[file] << " together"; }
};

// A second start in another folder names its file there by a relative name,
// which the program's folder holds a namesake of: the file of that folder
// opens, once a waypoint that follows the mouse is put down.
struct SecondStartElsewhere : Command {
    void apply(Model& m) const override {
        m.EndMove();
        m.Opened(kFiles[3]);
    }
    void run(const Model& m, Program& p) const override {
        const size_t first_box = p.dialogs.asked.size();
        p.AnswerNoIfChanged();
        p.SecondStart(kFiles[3]);
        if (m.moving) {
            PutDownOnceTheHandOverWaits(m, p, m.moving->second);
        }
        RC_ASSERT(p.Settled());
        CheckBoxes(p, first_box, 0, 0);
        CheckDocument(nextState(m), p);
    }
    void show(std::ostream& os) const override { os << "A second start in " << kElsewhere << " names a.usr"; }
};

// A file that no open reads, by one of the ways it may come: it is refused
// with a message that names it, and the document keeps its data, its name
// and its undo steps; Save then writes the file open before, and the file
// that could not be read stays as it was.
struct FailedOpen : Command {
    size_t file = AnyBelow(kUnreadable.size());
    Way way = *rc::gen::element(Way::Menu, Way::Drop, Way::HandOver);

    void checkPreconditions(const Model& m) const override {
        const UnreadableFile& f = kUnreadable[file];
        RC_PRE(!m.moving && (way == Way::Menu ? f.menu : way == Way::Drop ? f.drop : f.second_start));
    }
    void apply(Model& m) const override { m.SavedWhenNamed(); }
    void run(const Model& m, Program& p) const override {
        const size_t first_box = p.dialogs.asked.size();
        const std::string name = kUnreadable[file].name;
        // The question comes only to an open that reads: a name refused
        // for what it is, is refused before it.
        p.AnswerNoIfChanged();
        switch (way) {
            case Way::Menu:
                p.dialogs.ChooseFile(p.Path(name), kAllFiles);
                p.main.RunCommand("mnuFileOpenGPSData");
                break;
            case Way::Drop: RC_ASSERT(shell_tests::DropFiles(p.main, {p.Path(name)})); break;
            default: p.SecondStart(name); break;
        }
        RC_ASSERT(p.Settled());
        p.dialogs.ForgetAnswers();
        CheckBoxes(p, first_box, 0, 0, {name});
        CheckShown(m, p);
        p.SaveWhenNamed(m);
        CheckDocument(nextState(m), p);
    }
    void show(std::ostream& os) const override {
        os << "Open " << kUnreadable[file].name << " by " << WayName(way) << ", refused, and save";
    }
};

// A second start names a file that does not exist, whose last word names one
// that does ("my a.usr"): the name is one file, refused with a message that
// names it, and the file of its last word is neither opened nor written.
struct SecondStartMissing : FailedOpen {
    SecondStartMissing() {
        file = static_cast<size_t>(std::find_if(kUnreadable.begin(), kUnreadable.end(),
                                                [](const UnreadableFile& f) { return f.kind == Unreadable::Missing; }) -
                                   kUnreadable.begin());
        way = Way::HandOver;
    }
};

// A second start in the program's folder names a file that cannot be opened
// and then one that can: the first is refused with a message that names it,
// the second opens, once a waypoint that follows the mouse is put down.
struct SecondStartTwo : Command {
    size_t bad = AnyBelow(kUnreadable.size());
    size_t file = AnyBelow(3);

    void apply(Model& m) const override {
        m.EndMove();
        m.Opened(kFiles[file]);
    }
    void run(const Model& m, Program& p) const override {
        const size_t first_box = p.dialogs.asked.size();
        // A changed document is asked about before each open that reads;
        // the message of a name refused for what it is comes before any.
        p.AnswerNoIfChanged(3);
        p.SecondStart(std::vector<std::string>{kUnreadable[bad].name, kFiles[file]});
        if (m.moving) {
            PutDownOnceTheHandOverWaits(m, p, m.moving->second);
        }
        RC_ASSERT(p.Settled());
        p.dialogs.ForgetAnswers();
        CheckBoxes(p, first_box, 0, 0, {kUnreadable[bad].name});
        CheckDocument(nextState(m), p);
    }
    void show(std::ostream& os) const override {
        os << "A second start names " << kUnreadable[bad].name << " and " << kFiles[file];
    }
};

// Transfer Data, Download from Unit, of the waypoints: the unit's replace the
// document's in one undo step, the document keeping its name; a move under
// way ends first. With `then_new`, File, New comes at once, while the
// download runs, and is refused with a word. Save then writes the file.
struct Download : Command {
    bool then_new = *rc::gen::arbitrary<bool>();

    void apply(Model& m) const override {
        m.Downloaded();
        m.SavedWhenNamed();
    }
    void run(const Model& m, Program& p) const override {
        const size_t first_box = p.dialogs.asked.size();
        p.AnswerNoIfChanged();
        p.main.RunCommand("mnuTransferData");
        if (then_new) {
            RC_ASSERT(p.main.Transfers()->Engine().Running());
            p.main.RunCommand("mnuFileNewGPSData");
        }
        RC_ASSERT(p.Settled());
        RC_ASSERT(p.main.PanelText(4) == "Download complete");
        CheckBoxes(p, first_box, then_new ? 1 : 0, 0);
        Model downloaded = m;
        downloaded.Downloaded();
        CheckShown(downloaded, p);
        p.SaveWhenNamed(downloaded);
        CheckDocument(nextState(m), p);
    }
    void show(std::ostream& os) const override {
        os << "Download the unit's waypoints" << (then_new ? ", File, New at once" : "") << ", and save";
    }
};

// A waypoint dropped at a free place in Create Waypoints mode.
struct Insert : Command {
    explicit Insert(const Model& m) : place(PlaceOf(m.document, false)) {}
    int place;

    void checkPreconditions(const Model& m) const override {
        RC_PRE(!m.moving && place >= 0 && m.document.count(place) == 0);
    }
    void apply(Model& m) const override {
        m.Push();
        m.document.insert(place);
    }
    void run(const Model& m, Program& p) const override {
        p.main.RunCommand("mnuMapModeDropWpts");
        p.Click(place);
        p.main.RunCommand("mnuMapModeCenter");
        CheckDocument(nextState(m), p);
    }
    void show(std::ostream& os) const override { os << "Drop a waypoint at " << place; }
};

// The waypoint at a place picked up and moved to another; dropped there
// unless `leave` (the move stays under way).
struct Move : Command {
    explicit Move(const Model& m) : from(PlaceOf(m.document, true)), to(PlaceOf(m.document, false)) {}
    int from;
    int to;
    bool leave = *rc::gen::element(true, true, false);

    void checkPreconditions(const Model& m) const override {
        RC_PRE(!m.moving && from >= 0 && to >= 0 && m.document.count(from) == 1 && m.document.count(to) == 0);
    }
    void apply(Model& m) const override {
        m.PickUp(from, to);
        if (!leave) {
            m.EndMove();
        }
    }
    void run(const Model& m, Program& p) const override {
        p.Click(from);
        RC_ASSERT(p.map.TheWindow()->Mode() == kModeMoveWaypoint);
        p.MoveTo(to);
        if (!leave) {
            p.Click(to);
        }
        CheckDocument(nextState(m), p);
    }
    void show(std::ostream& os) const override {
        os << "Move the waypoint at " << from << " to " << to << (leave ? ", left following the mouse" : "");
    }
};

struct FinishMove : Command {
    void checkPreconditions(const Model& m) const override { RC_PRE(m.moving.has_value()); }
    void apply(Model& m) const override { m.EndMove(); }
    void run(const Model& m, Program& p) const override {
        p.Click(m.moving->second);
        RC_ASSERT(p.map.TheWindow()->Mode() == kModeCenter);
        CheckDocument(nextState(m), p);
    }
    void show(std::ostream& os) const override { os << "Drop the moving waypoint"; }
};

// The waypoint at a place deleted from its pop-up menu.
struct Delete : Command {
    explicit Delete(const Model& m) : place(PlaceOf(m.document, true)) {}
    int place;

    void checkPreconditions(const Model& m) const override {
        RC_PRE(!m.moving && place >= 0 && m.document.count(place) == 1);
    }
    void apply(Model& m) const override {
        m.Push();
        m.document.erase(place);
    }
    void run(const Model& m, Program& p) const override {
        p.Press(kRightButton, place);
        p.Release(kRightButton, place);
        p.main.RunCommand("mnuPopupWaypointDelete");
        if (QWidget* popup = QApplication::activePopupWidget()) {
            popup->close();
        }
        CheckDocument(nextState(m), p);
    }
    void show(std::ostream& os) const override { os << "Delete the waypoint at " << place; }
};

struct Undo : Command {
    void checkPreconditions(const Model& m) const override { RC_PRE(!m.moving); }
    void apply(Model& m) const override {
        if (m.undo_index == 0) {
            return;
        }
        if (m.undo_index == m.records.size()) {
            m.Push();
            m.undo_index = m.records.size() - 1;
        }
        m.document = m.records[m.undo_index - 1];
        --m.undo_index;
    }
    void run(const Model& m, Program& p) const override {
        p.main.RunCommand("mnuEditUndo");
        CheckDocument(nextState(m), p);
    }
    void show(std::ostream& os) const override { os << "Edit, Undo"; }
};

struct Redo : Command {
    void checkPreconditions(const Model& m) const override { RC_PRE(!m.moving); }
    void apply(Model& m) const override {
        if (m.undo_index + 1 >= m.records.size()) {
            return;
        }
        m.document = m.records[m.undo_index + 1];
        ++m.undo_index;
    }
    void run(const Model& m, Program& p) const override {
        p.main.RunCommand("mnuEditRedo");
        CheckDocument(nextState(m), p);
    }
    void show(std::ostream& os) const override { os << "Edit, Redo"; }
};

struct Save : Command {
    void checkPreconditions(const Model& m) const override { RC_PRE(!m.moving && !m.name.empty()); }
    void apply(Model& m) const override { m.files[m.name] = m.document; }
    void run(const Model& m, Program& p) const override {
        p.main.RunCommand("mnuFileSaveGPSData");
        RC_ASSERT(p.Settled());
        p.bytes[m.name] = Program::Read(p.Path(m.name));
        CheckDocument(nextState(m), p);
    }
    void show(std::ostream& os) const override { os << "File, Save GPS Data"; }
};

struct SaveAs : Command {
    size_t file = AnyFile();

    void checkPreconditions(const Model& m) const override { RC_PRE(!m.moving); }
    void apply(Model& m) const override {
        m.name = kFiles[file];
        m.files[m.name] = m.document;
    }
    void run(const Model& m, Program& p) const override {
        p.dialogs.ChooseFile(p.Path(kFiles[file]), 1);
        p.main.RunCommand("mnuFileSaveGPSDataAs");
        RC_ASSERT(p.Settled());
        p.bytes[kFiles[file]] = Program::Read(p.Path(kFiles[file]));
        CheckDocument(nextState(m), p);
    }
    void show(std::ostream& os) const override { os << "File, Save GPS Data As " << kFiles[file]; }
};

class DocumentState : public master_map_tests::MasterMapWindow {
protected:
    void AddServices() override {
        services.editors = [](FrmMain& main) { (void)InstallEditors(main); };
    }
    void TearDown() override {
        MasterMapWindow::TearDown();
        if (unit.Process().Running()) {
            EXPECT_EQ(unit.Quit(), 0);
        }
    }
    // The test unit linked over TCP, holding the waypoints at the places of
    // kUnitContents, sent by Transfer Data, Upload.
    void LinkTheUnit(Program& p) {
        std::filesystem::create_directories(dir.File("unit"));
        ASSERT_TRUE(unit.Start(TEST_UNIT_PROGRAM, {}, {"--folder", dir.File("unit"), "--card", dir.File("card.img")}));
        qp::IQuillane* control = main->Quillane().Control();
        ASSERT_TRUE(unit.LinkTo([&](uint16_t port) { control->NetworkStartListening(static_cast<int16_t>(port)); }));
        ASSERT_TRUE(PumpUntil([&] { return main->PanelText(4) == "Test Unit"; })) << main->PanelText(4);
        p.main.RunCommand("mnuFileNewGPSData");
        for (int place : kUnitContents) {
            WaypointObject* w = p.main.TheGPSData()->AddNewWaypoint();
            ASSERT_NE(w, nullptr);
            const auto at = p.At(place);
            w->SetX(Nearest(at.first));
            w->SetY(Nearest(at.second));
        }
        p.upload = true;
        p.ChooseWaypointsWhenTheTransferDialogShows();
        p.main.RunCommand("mnuTransferData");
        ASSERT_TRUE(PumpUntil([&] { return main->PanelText(4) == "Upload complete"; })) << main->PanelText(4);
        ASSERT_TRUE(p.Settled());
        p.upload = false;
        p.main.TheGPSData()->SetDirty(false);
        p.main.RunCommand("mnuFileNewGPSData");
    }
    // Every file as the model's start has it, written by the program, the
    // damaged one beside them, and the bytes kept to be put back before each
    // sequence.
    void WriteFirstFiles(Program& p) {
        std::filesystem::create_directories(p.Path(kElsewhere));
        for (size_t f = 0; f < kFiles.size(); ++f) {
            p.main.RunCommand("mnuFileNewGPSData");
            for (int place : kFirstContents[f]) {
                WaypointObject* w = p.main.TheGPSData()->AddNewWaypoint();
                ASSERT_NE(w, nullptr);
                const auto at = p.At(place);
                w->SetX(Nearest(at.first));
                w->SetY(Nearest(at.second));
            }
            p.dialogs.ChooseFile(p.Path(kFiles[f]), 1);
            p.main.RunCommand("mnuFileSaveGPSDataAs");
            ASSERT_TRUE(p.Settled());
            first_bytes[kFiles[f]] = Program::Read(p.Path(kFiles[f]));
        }
        const std::string& whole = first_bytes[kFiles[0]];
        first_bytes[kDamaged] = whole.substr(0, whole.size() / 2);
        // The files that no open reads: the text and the first half of a
        // file of the older format are kept byte for byte.
        const std::string old = p.Path("whole.trv");
        ASSERT_TRUE(p.main.TheGPSData()->SaveFile(old));
        const std::string old_bytes = Program::Read(old);
        std::filesystem::remove(old);
        first_bytes["damaged.trv"] = old_bytes.substr(0, old_bytes.size() / 2);
        first_bytes["notes.txt"] = "Things to take: a map, a compass.\n";
        ASSERT_EQ(mkfifo(p.Path("pipe.usr").c_str(), 0600), 0);
        std::filesystem::create_directories(p.Path("dir.usr"));
    }
    std::map<std::string, std::string> first_bytes;
    qp::testhost::TestHostProcess unit;
};

TEST_F(DocumentState, NothingOfOneFileReachesAnother) {
    ASSERT_TRUE(PumpUntil([] { return Globals().FirstFrameReady; }));
    ASSERT_TRUE(WaitIdle());
    const std::string folder = dir.File("files");
    std::filesystem::create_directories(folder);
    // The program runs in the folder of the files, where a relative name
    // that another folder's start hands over would find a namesake.
    struct InFolder {
        explicit InFolder(const std::string& folder) { std::filesystem::current_path(folder); }
        ~InFolder() { std::filesystem::current_path(before); }
        std::filesystem::path before = std::filesystem::current_path();
    } in_folder(folder);
    Program program{*main, *map, dialogs, folder, {}, {}, false, {}};
    ASSERT_NO_FATAL_FAILURE(LinkTheUnit(program));
    ASSERT_NO_FATAL_FAILURE(WriteFirstFiles(program));
    const bool held = rc::check("the document shown and the files on disk are the model's", [&] {
        // A fresh start whatever the last sequence left: no edit under way,
        // the first files on disk, the first of them open, no undo steps.
        if (QWidget* popup = QApplication::activePopupWidget()) {
            popup->close();
        }
        map->Form_KeyPress(kKeyEscape);
        main->RunCommand("mnuMapModeCenter");
        RC_ASSERT(program.Settled());
        dialogs.ForgetAnswers();
        program.bytes = first_bytes;
        Model model;
        for (const auto& [file, bytes] : first_bytes) {
            std::ofstream(program.Path(file), std::ios::binary | std::ios::trunc) << bytes;
        }
        for (size_t f = 0; f < kFiles.size(); ++f) {
            model.files[kFiles[f]] = kFirstContents[f];
        }
        model.unit = kUnitContents;
        program.AnswerNoIfChanged();
        main->RunCommand("mnuFileNewGPSData");
        dialogs.ChooseFile(program.Path(kFiles[0]), 1);
        main->RunCommand("mnuFileOpenGPSData");
        RC_ASSERT(program.Settled());
        main->ClearUndoStack();
        model.Replaced(kFiles[0], kFirstContents[0]);
        program.last = model;
        rc::state::check(
            model, program,
            rc::state::gen::execOneOfWithArgs<
                NewData, Open, Open, Open, MoveThenOpen, MoveThenOpen, MoveThenHandOver, MoveThenHandOver, HeldLoad,
                HeldLoad, TwoDropped, SecondStartElsewhere, SecondStartElsewhere, SecondStartElsewhere, FailedOpen,
                FailedOpen, FailedOpen, SecondStartMissing, SecondStartTwo, Download, Download, Insert, Move, Move,
                Move, FinishMove, Delete, Undo, Undo, Redo, Save, SaveAs>());
        // Every file reads back as the model last saved it.
        const Model end = program.last;
        if (map->TheWindow()->Mode() != kModeCenter) {
            map->Form_KeyPress(kKeyEscape);
        }
        for (const auto& [file, places] : end.files) {
            program.AnswerNoIfChanged();
            main->RunCommand("mnuFileNewGPSData");
            dialogs.ChooseFile(program.Path(file), 1);
            main->RunCommand("mnuFileOpenGPSData");
            RC_ASSERT(program.Settled());
            RC_ASSERT(program.FileName() == file);
            RC_ASSERT(Show(program.Document()) == Show(places));
        }
    });
    EXPECT_TRUE(held);
    program.AnswerNoIfChanged();
    main->RunCommand("mnuFileNewGPSData");
    ASSERT_TRUE(WaitIdle());
}

}  // namespace
}  // namespace ktv
