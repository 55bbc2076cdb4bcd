// The open GPS data document as a model: the real main window, master map
// and control driven through random sequences of New, Open (by the menu, a
// recent file, a drop and a second start's hand-over), waypoints dropped,
// moved and deleted on the map, a move started and left under way, Undo,
// Redo, Save and Save As, against a model of what each file on disk and the
// open document hold. After every step the document shown is the model's,
// no file changed on disk that the model did not save, and at the end of a
// sequence every file reads back as the model says it was saved.
#include <gtest/gtest.h>
#include <rapidcheck.h>
#include <rapidcheck/state.h>

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QTimer>
#include <algorithm>
#include <array>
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
#include "program/shell/user_data_commands.h"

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
constexpr std::array<const char*, 3> kFiles = {"a.usr", "b.usr", "c.usr"};
// What each file holds at the start of a sequence.
const std::array<std::set<int>, 3> kFirstContents = {{{0, 1, 2}, {5, 6}, {9}}};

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
    bool FileDone() { return PumpUntil([this] { return !main.UserData()->UsrFiles()->Busy(); }); }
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
    std::string FileName() const {
        const std::string& name = main.TheGPSData()->FileName;
        return name.rfind(folder + "/", 0) == 0 ? name.substr(folder.size() + 1) : name;
    }
    static std::string Read(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }
    // A handed-over line waits: the window looks for its chance every tenth
    // of a second until it has run.
    bool HandOverWaits() const {
        const QList<QTimer*> timers = main.findChildren<QTimer*>(Qt::FindDirectChildrenOnly);
        return std::any_of(timers.begin(), timers.end(),
                           [](const QTimer* t) { return t->interval() == 100 && t->isActive(); });
    }
    // No to a save question, when one will come.
    void AnswerNoIfChanged() {
        if (main.TheGPSData()->Dirty()) {
            dialogs.Answer(platform::vbNo);
        }
    }
};

using Command = rc::state::Command<Model, Program>;

void CheckDocument(const Model& m, Program& p) {
    p.last = m;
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

struct NewData : Command {
    void apply(Model& m) const override {
        m.EndMove();
        m.Replaced("", {});
    }
    void run(const Model& m, Program& p) const override {
        p.AnswerNoIfChanged();
        p.main.RunCommand("mnuFileNewGPSData");
        CheckDocument(nextState(m), p);
    }
    void show(std::ostream& os) const override { os << "File, New GPS Data"; }
};

struct Open : Command {
    size_t file = *rc::gen::element<size_t>(0, 1, 2);
    Way way = *rc::gen::element(Way::Menu, Way::Recent, Way::Drop, Way::HandOver);

    void apply(Model& m) const override {
        m.EndMove();
        m.Replaced(kFiles[file], m.files.at(kFiles[file]));
    }
    void run(const Model& m, Program& p) const override {
        const std::string path = p.Path(kFiles[file]);
        p.AnswerNoIfChanged();
        switch (way) {
            case Way::Menu:
                p.dialogs.ChooseFile(path, 1);
                p.main.RunCommand("mnuFileOpenGPSData");
                break;
            case Way::Recent: {
                const std::vector<MenuArrayItem>& items = p.main.RecentFiles().Items();
                const auto at = std::find_if(items.begin(), items.end(),
                                             [&](const MenuArrayItem& item) { return item.Tag == path; });
                RC_ASSERT(at != items.end());
                p.main.mnuFileArray_Click(static_cast<int>(at - items.begin()));
                break;
            }
            case Way::Drop: {
                std::string name = path;
                RC_ASSERT(p.main.ExecuteCommand(name));
                break;
            }
            case Way::HandOver:
                p.main.HandOver(path);
                if (m.moving) {
                    // The file waits for the move under way to end.
                    RC_ASSERT(!PumpUntil([&] { return !p.HandOverWaits(); }, 300));
                    p.Click(m.moving->second);
                }
                RC_ASSERT(PumpUntil([&] { return !p.HandOverWaits(); }, 5000));
                break;
        }
        RC_ASSERT(p.FileDone());
        CheckDocument(nextState(m), p);
    }
    void show(std::ostream& os) const override { os << "Open " << kFiles[file] << " by " << WayName(way); }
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
        m.Push();
        m.moving = std::pair{from, to};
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
        RC_ASSERT(p.FileDone());
        p.bytes[m.name] = Program::Read(p.Path(m.name));
        CheckDocument(nextState(m), p);
    }
    void show(std::ostream& os) const override { os << "File, Save GPS Data"; }
};

struct SaveAs : Command {
    size_t file = *rc::gen::element<size_t>(0, 1, 2);

    void checkPreconditions(const Model& m) const override { RC_PRE(!m.moving); }
    void apply(Model& m) const override {
        m.name = kFiles[file];
        m.files[m.name] = m.document;
    }
    void run(const Model& m, Program& p) const override {
        p.dialogs.ChooseFile(p.Path(kFiles[file]), 1);
        p.main.RunCommand("mnuFileSaveGPSDataAs");
        RC_ASSERT(p.FileDone());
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
    // Every file as the model's start has it, written by the program, and
    // the bytes kept to be put back before each sequence.
    void WriteFirstFiles(Program& p) {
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
            ASSERT_TRUE(p.FileDone());
            first_bytes[kFiles[f]] = Program::Read(p.Path(kFiles[f]));
        }
    }
    std::map<std::string, std::string> first_bytes;
};

TEST_F(DocumentState, NothingOfOneFileReachesAnother) {
    ASSERT_TRUE(PumpUntil([] { return Globals().FirstFrameReady; }));
    ASSERT_TRUE(WaitIdle());
    const std::string folder = dir.File("files");
    std::filesystem::create_directories(folder);
    Program program{*main, *map, dialogs, folder, {}, {}};
    WriteFirstFiles(program);
    const bool held = rc::check("the document shown and the files on disk are the model's", [&] {
        // A fresh start whatever the last sequence left: no edit under way,
        // the first files on disk, the first of them open, no undo steps.
        if (QWidget* popup = QApplication::activePopupWidget()) {
            popup->close();
        }
        map->Form_KeyPress(kKeyEscape);
        main->RunCommand("mnuMapModeCenter");
        RC_ASSERT(program.FileDone());
        program.bytes = first_bytes;
        Model model;
        for (size_t f = 0; f < kFiles.size(); ++f) {
            std::ofstream(program.Path(kFiles[f]), std::ios::binary | std::ios::trunc) << first_bytes[kFiles[f]];
            model.files[kFiles[f]] = kFirstContents[f];
        }
        program.AnswerNoIfChanged();
        main->RunCommand("mnuFileNewGPSData");
        dialogs.ChooseFile(program.Path(kFiles[0]), 1);
        main->RunCommand("mnuFileOpenGPSData");
        RC_ASSERT(program.FileDone());
        main->ClearUndoStack();
        model.Replaced(kFiles[0], kFirstContents[0]);
        program.last = model;
        rc::state::check(model, program,
                         rc::state::gen::execOneOfWithArgs<NewData, Open, Open, Open, Insert, Move, Move, Move,
                                                           FinishMove, Delete, Undo, Undo, Redo, Save, SaveAs>());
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
            RC_ASSERT(program.FileDone());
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
