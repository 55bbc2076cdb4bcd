// The working copies of GPS data files as several programs share one user
// folder: random loads and saves, each begun and then let end, programs
// started, killed and ended, against a model of the user's files. Each
// program is a process of its own (usr_program) with a control of its own.
// After every step the user's files hold what the model says, and the working
// folder holds one working copy for each load or save under way, and those
// that killed programs left, until the next start clears them.
#include <gtest/gtest.h>
#include <rapidcheck.h>
#include <rapidcheck/state.h>

#include <array>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <regex>
#include <string>

#include "testsupport/child_process.h"
#include "testsupport/program_files.h"
#include "testsupport/temp_dir.h"

namespace {

namespace fs = std::filesystem;

// The files the user names, by their place in the user folder: two in the
// data folder, and two in the working folder, where the program keeps its
// copies and a user's file is refused. "working/mine.usr" is a user's file
// put there by hand.
constexpr std::array<const char*, 4> kFiles = {"data/a.usr", "data/b.usr", "working/mine.usr", "working/temp.usr"};
constexpr const char* kMine = "the user's own file";
constexpr size_t kPrograms = 3;

bool InWorkingFolder(size_t file) {
    return std::string(kFiles[file]).rfind("working/", 0) == 0;
}

enum class Work { None, Load, Save };

struct ProgramModel {
    bool running = false;
    Work work = Work::None;
    size_t file = 0;
    // A save's name, or what a load found in its file as it began.
    std::string name;
};

struct Model {
    // The name of the one waypoint each data file holds; absent: no file.
    std::map<size_t, std::string> files;
    std::array<ProgramModel, kPrograms> programs;
    // Copies of loads and saves that programs killed in their middle left.
    int left_by_killed = 0;
    int next_name = 0;

    [[nodiscard]] int UnderWay() const {
        int n = 0;
        for (const ProgramModel& p : programs) {
            n += p.running && p.work != Work::None ? 1 : 0;
        }
        return n;
    }
};

struct Programs {
    explicit Programs(const std::string& folder) : user(folder) {
        fs::create_directories(user + "/data");
        fs::create_directories(user + "/working");
        std::ofstream(Path(2)) << kMine;
    }
    [[nodiscard]] std::string Path(size_t file) const { return user + "/" + kFiles[file]; }
    // The program's answer to a line, its fields split by tabs.
    std::string Ask(size_t program, const std::string& line) { return children[program]->Ask(line, 120000); }
    // Starts a program in the slot; whether it came up.
    [[nodiscard]] bool StartProgram(size_t program) {
        children[program] = std::make_unique<testsupport::ChildProcess>();
        return children[program]->Start({USR_PROGRAM, user + "/working"}) &&
               children[program]->ReadLine(120000) == std::optional<std::string>("ready");
    }

    std::string user;
    std::array<std::unique_ptr<testsupport::ChildProcess>, kPrograms> children;
};

// The waypoint names in a file's bytes: each name is "Wp" and a number.
std::vector<std::string> NamesIn(const std::string& bytes) {
    std::vector<std::string> names;
    const std::regex name("Wp[0-9]+");
    for (auto it = std::sregex_iterator(bytes.begin(), bytes.end(), name); it != std::sregex_iterator(); ++it) {
        names.push_back(it->str());
    }
    return names;
}

std::string Read(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The answer refuses the file, which lies in the program's working folder,
// for what was to be `done` with it.
bool RefusedInTheWorkingFolder(const std::string& answer, const std::string& file, const std::string& done) {
    return answer.rfind(
               "done\terror\tThe file " + file + " could not be " + done + ": it lies in the program's working folder",
               0) == 0;
}

// The user's files are the model's, and the working folder holds a copy for
// each work under way and those that killed programs left.
void Check(const Model& m, const Programs& p) {
    for (size_t f = 0; f < kFiles.size(); ++f) {
        const std::string path = p.Path(f);
        if (f == 2) {
            RC_ASSERT(Read(path) == std::string(kMine));
        } else if (const auto it = m.files.find(f); it != m.files.end()) {
            RC_ASSERT(fs::exists(path));
            RC_ASSERT(NamesIn(Read(path)) == std::vector<std::string>{it->second});
        } else {
            RC_ASSERT(!fs::exists(path));
        }
    }
    int copies = 0;
    std::error_code ignored;
    for (const auto& entry : fs::recursive_directory_iterator(p.user + "/working", ignored)) {
        const std::string name = entry.path().filename().string();
        if (entry.is_regular_file() && name != "lock" && name != "mine.usr") {
            ++copies;
        }
    }
    RC_ASSERT(copies == m.UnderWay() + m.left_by_killed);
}

using Command = rc::state::Command<Model, Programs>;

// Any of `count`, whatever the size of the sequence: every move can meet
// every program and file.
size_t AnyOf(size_t count) {
    return *rc::gen::resize(rc::kNominalSize, rc::gen::inRange<size_t>(0, count));
}
size_t AnyProgram() {
    return AnyOf(kPrograms);
}
size_t AnyFile() {
    return AnyOf(kFiles.size());
}

// A program starts with the user folder: it clears what killed programs left.
struct Start : Command {
    size_t program = AnyProgram();
    void checkPreconditions(const Model& m) const override { RC_PRE(!m.programs[program].running); }
    void apply(Model& m) const override {
        m.programs[program] = ProgramModel{true, Work::None, 0, ""};
        m.left_by_killed = 0;
    }
    void run(const Model& m, Programs& p) const override {
        RC_ASSERT(p.StartProgram(program));
        Check(nextState(m), p);
    }
    void show(std::ostream& os) const override { os << "start program " << program; }
};

// A program begins to save a document of one waypoint with a new name. A
// file in the working folder is refused at once.
struct BeginSave : Command {
    size_t program = AnyProgram();
    size_t file = AnyFile();
    void checkPreconditions(const Model& m) const override {
        RC_PRE(m.programs[program].running && m.programs[program].work == Work::None);
    }
    void apply(Model& m) const override {
        if (!InWorkingFolder(file)) {
            m.programs[program] = {true, Work::Save, file, "Wp" + std::to_string(m.next_name)};
        }
        ++m.next_name;
    }
    void run(const Model& m, Programs& p) const override {
        const std::string name = "Wp" + std::to_string(m.next_name);
        const std::string answer = p.Ask(program, "save\t" + p.Path(file) + "\t" + name);
        if (InWorkingFolder(file)) {
            RC_ASSERT(RefusedInTheWorkingFolder(answer, p.Path(file), "saved"));
        } else {
            RC_ASSERT(answer == "begun");
        }
        Check(nextState(m), p);
    }
    void show(std::ostream& os) const override { os << "program " << program << " begins to save " << kFiles[file]; }
};

// A program begins to load a file: one in the working folder is refused, a
// missing one cannot be opened.
struct BeginLoad : Command {
    size_t program = AnyProgram();
    size_t file = AnyFile();
    void checkPreconditions(const Model& m) const override {
        RC_PRE(m.programs[program].running && m.programs[program].work == Work::None);
    }
    void apply(Model& m) const override {
        if (!InWorkingFolder(file) && m.files.contains(file)) {
            m.programs[program] = {true, Work::Load, file, m.files.at(file)};
        }
    }
    void run(const Model& m, Programs& p) const override {
        const std::string answer = p.Ask(program, "load\t" + p.Path(file));
        if (InWorkingFolder(file)) {
            RC_ASSERT(RefusedInTheWorkingFolder(answer, p.Path(file), "opened"));
        } else if (!m.files.contains(file)) {
            RC_ASSERT(answer == "done\terror\tThe file " + p.Path(file) + " could not be opened.");
        } else {
            RC_ASSERT(answer == "begun");
        }
        Check(nextState(m), p);
    }
    void show(std::ostream& os) const override { os << "program " << program << " begins to load " << kFiles[file]; }
};

// The load or save under way in a program ends: a save has written its
// document, a load has read what its file held as it began.
struct Finish : Command {
    size_t program = AnyProgram();
    void checkPreconditions(const Model& m) const override {
        RC_PRE(m.programs[program].running && m.programs[program].work != Work::None);
    }
    void apply(Model& m) const override {
        ProgramModel& p = m.programs[program];
        if (p.work == Work::Save) {
            m.files[p.file] = p.name;
        }
        p.work = Work::None;
    }
    void run(const Model& m, Programs& p) const override {
        const ProgramModel& was = m.programs[program];
        const std::string answer = p.Ask(program, "finish");
        RC_ASSERT(answer == (was.work == Work::Save ? "done\tsaved" : "done\tloaded\t" + was.name));
        Check(nextState(m), p);
    }
    void show(std::ostream& os) const override { os << "program " << program << " ends its load or save"; }
};

// A program is killed, whatever it was doing: a save not yet ended leaves
// the user's file as it was, and its working copy stays until a start.
struct Kill : Command {
    size_t program = AnyProgram();
    void checkPreconditions(const Model& m) const override { RC_PRE(m.programs[program].running); }
    void apply(Model& m) const override {
        m.left_by_killed += m.programs[program].work != Work::None ? 1 : 0;
        m.programs[program] = ProgramModel{};
    }
    void run(const Model& m, Programs& p) const override {
        p.children[program]->Kill();
        p.children[program].reset();
        Check(nextState(m), p);
    }
    void show(std::ostream& os) const override { os << "program " << program << " is killed"; }
};

// A program with nothing under way ends as it should.
struct Quit : Command {
    size_t program = AnyProgram();
    void checkPreconditions(const Model& m) const override {
        RC_PRE(m.programs[program].running && m.programs[program].work == Work::None);
    }
    void apply(Model& m) const override { m.programs[program] = ProgramModel{}; }
    void run(const Model& m, Programs& p) const override {
        RC_ASSERT(p.children[program]->Send("quit"));
        RC_ASSERT(p.children[program]->Wait(120000) == 0);
        p.children[program].reset();
        Check(nextState(m), p);
    }
    void show(std::ostream& os) const override { os << "program " << program << " ends"; }
};

TEST(WorkingCopies, ProgramsSharingAUserFolderKeepToTheirOwnCopies) {
    const bool held = rc::check("the user's files and the working copies are the model's", [] {
        testsupport::TempDir dir;
        Programs programs(dir.Path());
        // Two programs run from the start, so that short sequences meet
        // programs at work side by side.
        Model model;
        for (const size_t program : {size_t{0}, size_t{1}}) {
            RC_ASSERT(programs.StartProgram(program));
            model.programs[program].running = true;
        }
        rc::state::check(model, programs,
                         rc::state::gen::execOneOfWithArgs<Start, Start, BeginSave, BeginSave, BeginSave, BeginLoad,
                                                           BeginLoad, Finish, Finish, Kill, Kill, Quit>());
    });
    EXPECT_TRUE(held);
}

}  // namespace
