// The files a user names, through the main window with the built control:
// whatever their name, the link they are reached through or their kind, the
// file the user names is the file read and written.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <QScreen>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/forms/dialogs.h"
#include "program/shell/general.h"
#include "program/shell/main_window.h"
#include "program/shell/program_main.h"
#include "program/shell/single_instance.h"
#include "program/shell/tests/built_control.h"
#include "program/shell/tests/file_bytes.h"
#include "program/shell/tests/main_window_services.h"
#include "program/shell/tests/pump_until.h"
#include "program/shell/user_data_commands.h"
#include "testsupport/child_process.h"
#include "testsupport/program_files.h"
#include "testsupport/scripted_dialogs.h"
#include "testsupport/temp_dir.h"

namespace ktv {
namespace {

namespace fs = std::filesystem;
using shell_tests::PumpUntil;
using shell_tests::ReadFile;

// The names in a folder.
std::vector<std::string> Names(const std::string& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) {
        names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

// The program started as a user starts it, with its folders in the test's
// folder; one start at a time.
class UserFiles : public ::testing::Test {
protected:
    void SetUp() override { Globals() = ProgramGlobals{}; }
    void TearDown() override {
        Stop();
        Globals() = ProgramGlobals{};
    }

    // Starts the program with the arguments; the start's messages are shown,
    // and the files it names are opened.
    void Start(const std::vector<std::string>& arguments = {}) {
        Stop();
        Globals() = ProgramGlobals{};
        bool handed_over = true;
        ShellServices services = MainWindowServices(dir, control);
        services.user_folder = UserFolder();
        fs::create_directories(services.user_folder);
        ASSERT_EQ(Main(arguments, services, main, instance, handed_over), 0);
        ASSERT_FALSE(handed_over);
        ASSERT_TRUE(main);
        ASSERT_TRUE(Idle());
    }
    void Stop() {
        main.reset();
        instance.reset();
    }
    [[nodiscard]] bool Idle() {
        return PumpUntil([&] {
            return main->Documents().AtRest() &&
                   (main->UserData()->UsrFiles() == nullptr || !main->UserData()->UsrFiles()->Busy());
        });
    }
    GPSData& Document() { return *main->TheGPSData(); }

    void SaveAs(const std::string& path) {
        dialogs.ChooseFile(path, 1);
        main->RunCommand("mnuFileSaveGPSDataAs");
        ASSERT_TRUE(Idle());
    }
    // Opens the file over the document; unsaved data may go.
    void Open(const std::string& path) {
        dialogs.Answer(platform::vbNo);
        dialogs.ChooseFile(path, 1);
        main->RunCommand("mnuFileOpenGPSData");
        ASSERT_TRUE(Idle());
    }
    // Starts the program and saves a document of one waypoint as the file,
    // which the document then is; its path.
    std::string StartWithASavedFile(const std::string& file) {
        Start();
        AddWaypoint(0, "Camp");
        const std::string path = dir.File(file);
        SaveAs(path);
        EXPECT_EQ(dialogs.AskedTexts(), "");
        return path;
    }
    void AddWaypoint(int16_t number, const std::string& name) {
        ASSERT_NE(Document().AddWaypoint(number, 1000 * number, 2000, 0, name, 0, platform::Date{}, 0), nullptr);
    }
    // `ktv6 <file>` started by the user with the user folder "data/ktv6" and a
    // runtime folder of its own, until it has begun to open the file; then it
    // is ended as the session ends it.
    void RunSecondProgram(const std::string& file) {
        const std::string runtime = dir.File("second runtime");
        fs::create_directories(runtime);
        fs::permissions(runtime, fs::perms::owner_all);
        testsupport::ChildProcess second;
        ASSERT_TRUE(second.Start(
            {"/bin/sh", "-c", "exec \"$0\" \"$1\" 2>&1", KTV6_PROGRAM, file},
            {"XDG_RUNTIME_DIR=" + runtime, "XDG_DATA_HOME=" + dir.File("data"),
             "XDG_CONFIG_HOME=" + dir.File("second config"), "QT_QPA_PLATFORM=offscreen", "KTV6_TRACE=1"}));
        std::string said;
        bool opening = false;
        while (const std::optional<std::string> line = second.ReadLine(60000)) {
            said += *line + "\n";
            if (line->find("Executing commands") != std::string::npos) {
                opening = true;
                break;
            }
        }
        ASSERT_TRUE(opening) << "the second program did not start:\n" << said;
        second.Signal(SIGTERM);
        while (const std::optional<std::string> line = second.ReadLine(60000)) {
            said += *line + "\n";
        }
        EXPECT_EQ(second.Wait(1000), 0) << said;
    }
    std::string UserFolder() const { return dir.File(user_folder); }
    std::string DataFolder() const { return UserFolder() + "/data"; }

    testsupport::TempDir dir;
    testsupport::ScriptedDialogs dialogs;
    BuiltControl control;
    std::unique_ptr<FrmMain> main;
    std::unique_ptr<SingleInstance> instance;
    std::string user_folder = "user";
};

// "temp.usr" in the GPS data folder, where Save As starts, is a user's file
// like any other: a start keeps it, it opens from the command line and Save As
// writes it, while the program's own working copy lies elsewhere.
TEST_F(UserFiles, ATempUsrInTheDataFolderIsTheUsersOwn) {
    Start();
    ASSERT_EQ(Document().Path(), DataFolder());
    AddWaypoint(0, "Camp");
    const std::string trip = dir.File("trip.usr");
    SaveAs(trip);
    ASSERT_EQ(dialogs.AskedTexts(), "");
    const std::string camp = ReadFile(trip);
    ASSERT_FALSE(camp.empty());
    Stop();

    const std::string temp = DataFolder() + "/temp.usr";
    fs::copy_file(trip, temp);
    Start({temp});
    EXPECT_EQ(dialogs.AskedTexts(), "");
    EXPECT_EQ(ReadFile(temp), camp) << "the start kept the user's file";
    EXPECT_EQ(Document().FileName(), temp);
    ASSERT_EQ(Document().CountWaypoints(), 1);
    EXPECT_EQ(Document().Waypoint(0)->WptName(), "Camp");

    AddWaypoint(1, "Lake");
    SaveAs(temp);
    EXPECT_EQ(dialogs.AskedTexts(), "");
    EXPECT_FALSE(Document().Dirty());
    ASSERT_TRUE(fs::exists(temp)) << "Save As lost the file it wrote";
    Open(trip);
    Open(temp);
    EXPECT_EQ(dialogs.AskedTexts(), "");
    EXPECT_EQ(Document().CountWaypoints(), 2);
    Stop();
    EXPECT_TRUE(fs::exists(temp)) << "the program's end lost the file";
}

// The program's working folder holds its own working copies and nothing
// else: a GPS data file named there, or reached through a link that leads
// there, is refused with a word when it is saved or opened, from the File menu
// or the command line, and a user's file found there is left as it is.
TEST_F(UserFiles, ANameInTheProgramsWorkingFolderIsRefused) {
    const std::string kept = StartWithASavedFile("kept.usr");
    const std::string working = UserFolder() + "/working";
    const auto refused = [&](const std::string& name, const std::string& done) {
        return "The file " + name + " could not be " + done + ": it lies in the program's working folder " + working +
               ", which holds only the program's own working copies.";
    };
    fs::create_directories(working);
    const std::string link = dir.File("link.usr");
    fs::create_symlink(working + "/linked.usr", link);
    for (const std::string& name : {working + "/temp.usr", working + "/trip.usr", link}) {
        SCOPED_TRACE(name);
        AddWaypoint(1, "Lake");
        dialogs.asked.clear();
        SaveAs(name);
        ASSERT_EQ(dialogs.asked.size(), 1u) << dialogs.AskedTexts();
        EXPECT_EQ(dialogs.asked[0].text, refused(name, "saved"));
        EXPECT_EQ(Document().FileName(), kept);
        EXPECT_TRUE(Document().Dirty());
        EXPECT_FALSE(fs::exists(name));
    }

    const std::string mine = working + "/mine.usr";
    fs::copy_file(kept, mine);
    const std::string bytes = ReadFile(mine);
    dialogs.asked.clear();
    Open(mine);
    ASSERT_EQ(dialogs.asked.size(), 2u) << dialogs.AskedTexts();
    EXPECT_EQ(dialogs.asked[1].text, refused(mine, "opened"));
    EXPECT_EQ(Document().FileName(), kept);
    EXPECT_EQ(Document().CountWaypoints(), 2);
    Document().SetDirty(false);
    Stop();

    dialogs.asked.clear();
    Start({mine});
    ASSERT_TRUE(PumpUntil([&] { return !dialogs.asked.empty(); }));
    EXPECT_EQ(dialogs.asked[0].text, refused(mine, "opened"));
    EXPECT_EQ(Document().FileName(), "");
    Stop();
    EXPECT_TRUE(ReadFile(mine) == bytes) << "the user's file in the working folder changed";
}

// A second program that shares the user folder but not the runtime folder (a
// home shared by two machines) starts, and opens a file of its own, while
// this program saves: each works on copies of its own, the second's start
// leaves this one's alone, and the save writes this program's document.
TEST_F(UserFiles, ASecondProgramSharingTheUserFolderLeavesThisOnesSaveAlone) {
    user_folder = "data/ktv6";
    Start();
    AddWaypoint(0, "Second");
    const std::string second_file = dir.File("second.usr");
    SaveAs(second_file);
    main->RunCommand("mnuFileNewGPSData");
    AddWaypoint(0, "First");
    const std::string first_file = dir.File("first.usr");
    // The save's end, once the control has written the working copy, is held
    // (as a slow disk would hold it) while the second program starts and
    // begins to open its file.
    qp::QuillaneEventSink& events = main->Quillane().Events();
    ControlUsrFiles* usr = main->UserData()->UsrFiles();
    bool held = false;
    events.On<qp::QuillaneEvent::DRSaveUserDataDone>([&](int32_t error) {
        held = true;
        RunSecondProgram(second_file);
        usr->DRSaveUserDataDone(error);
    });
    SaveAs(first_file);
    RouteUserDataEvents(events, usr, nullptr);
    ASSERT_TRUE(held);
    EXPECT_EQ(dialogs.AskedTexts(), "");
    EXPECT_EQ(Document().FileName(), first_file);
    EXPECT_FALSE(Document().Dirty());
    Open(first_file);
    ASSERT_EQ(Document().CountWaypoints(), 1);
    EXPECT_EQ(Document().Waypoint(0)->WptName(), "First");
    Open(second_file);
    ASSERT_EQ(Document().CountWaypoints(), 1);
    EXPECT_EQ(Document().Waypoint(0)->WptName(), "Second");
    EXPECT_EQ(dialogs.AskedTexts(), "");
}

// A close that comes while a load's end is under way (which lets the window's
// messages run as it shows its progress: the close box, or the session's
// end) closes the window once the load is done, with the file loaded.
TEST_F(UserFiles, ACloseThatComesAsALoadEndsClosesOnceItIsDone) {
    const std::string file = StartWithASavedFile("trip.usr");
    qp::QuillaneEventSink& events = main->Quillane().Events();
    ControlUsrFiles* usr = main->UserData()->UsrFiles();
    bool ending = false;
    events.On<qp::QuillaneEvent::DRLoadUserDataDone>([&](int32_t error) {
        ending = true;
        QTimer::singleShot(0, main.get(), [&] { main->close(); });
        usr->DRLoadUserDataDone(error);
    });
    Open(file);
    ASSERT_TRUE(ending);
    EXPECT_TRUE(PumpUntil([&] { return main->Unloaded(); })) << "the close was lost";
    EXPECT_EQ(dialogs.AskedTexts(), "");
    EXPECT_NE(ReadFile(UserFolder() + "/pelorin.ini").find("File1 " + file), std::string::npos)
        << "the load did not end before the close";
}

// A Save As that cannot write the file it names leaves the document under
// its own name, unsaved, and says which file and why; Save then writes the
// document's own file.
TEST_F(UserFiles, AFailedSaveAsKeepsTheDocumentsNameAndSaysWhy) {
    const std::string kept = StartWithASavedFile("kept.usr");
    for (const std::string format : {"usr", "trv"}) {
        SCOPED_TRACE(format);
        const std::string locked = dir.File("locked." + format);
        std::ofstream(locked) << "old contents";
        fs::permissions(locked, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
        AddWaypoint(1, "Lake" + format);
        dialogs.asked.clear();
        SaveAs(locked);
        ASSERT_EQ(dialogs.asked.size(), 1u) << dialogs.AskedTexts();
        EXPECT_EQ(dialogs.asked[0].text,
                  (format == "usr" ? "Access to this file is denied.\r\n" : "Error saving " + locked + "!\r\n") +
                      "The file " + locked + " could not be saved: the file is read-only.");
        EXPECT_EQ(ReadFile(locked), "old contents");
        EXPECT_EQ(Document().FileName(), kept) << "the document took the name of the file it could not write";
        EXPECT_TRUE(Document().Dirty());

        dialogs.asked.clear();
        main->RunCommand("mnuFileSaveGPSData");
        ASSERT_TRUE(Idle());
        EXPECT_EQ(dialogs.AskedTexts(), "");
        EXPECT_FALSE(Document().Dirty());
        EXPECT_EQ(ReadFile(locked), "old contents");
        Open(kept);
        EXPECT_EQ(Document().CountWaypoints(), 2);
    }
}

// A user folder whose path holds what the control's texts take as a change of
// character set ("|d|"): the GPS data files saved and opened in its data
// folder, and the working copy in it, are the files named.
TEST_F(UserFiles, AFolderWhosePathHoldsBarsLoadsAndSaves) {
    user_folder = "us|d|er |1|x";
    Start();
    EXPECT_EQ(dialogs.AskedTexts(), "");
    AddWaypoint(0, "Camp");
    const std::string file = DataFolder() + "/trip |2| x.usr";
    SaveAs(file);
    EXPECT_EQ(dialogs.AskedTexts(), "");
    EXPECT_FALSE(Document().Dirty());
    ASSERT_TRUE(fs::exists(file));
    main->RunCommand("mnuFileNewGPSData");
    Open(file);
    EXPECT_EQ(dialogs.AskedTexts(), "");
    EXPECT_EQ(Document().FileName(), file);
    ASSERT_EQ(Document().CountWaypoints(), 1);
    EXPECT_EQ(Document().Waypoint(0)->WptName(), "Camp");
}

// Settings values outside what their keys may hold (sizes past any window,
// past a number's range, below none) take their defaults: the window keeps
// the size of a first start, and one message names every such line; the
// lines around them are read.
TEST_F(UserFiles, SettingsOutsideTheirRangeTakeTheirDefaultsWithOneMessage) {
    // One past the largest window, which a float would round into the range.
    const char* const values[] = {"1e30", "99999999999", "3.4e38", "-5000", "251658226"};
    std::string text = "ComPort 3\r\n";
    std::vector<std::string> bad;
    for (const char* key : {"FormHeight ", "FormWidth "}) {
        for (const char* value : values) {
            bad.push_back(std::string(key) + value);
            text += bad.back() + "\r\n";
        }
    }
    text += "BaudRate 4800\r\n";
    fs::create_directories(UserFolder());
    std::ofstream(UserFolder() + "/pelorin.ini", std::ios::binary) << text;
    Start();
    EXPECT_EQ(main->Height(), 8160);
    EXPECT_EQ(main->Width(), 10275);
    EXPECT_EQ(main->Link().ComPort, 3);
    EXPECT_EQ(main->Link().BaudRate, 4800);
    ASSERT_TRUE(PumpUntil([&] { return !dialogs.asked.empty(); }));
    ASSERT_EQ(dialogs.asked.size(), 1u) << dialogs.AskedTexts();
    const std::string& said = dialogs.asked[0].text;
    EXPECT_TRUE(said.starts_with("Error loading file.\r\n10 lines of pelorin.ini were not read")) << said;
    for (size_t i = 0; i < bad.size(); ++i) {
        EXPECT_NE(said.find("\r\nline " + std::to_string(i + 2) + ": " + bad[i]), std::string::npos) << said;
    }
    main->RunCommand("mnuFileExit");
}

// Window sizes and places that the settings may hold but no screen shows
// (up to the largest window there can be) are held to the screens' room as
// they are applied: the window is on the screen, whole, and the program keeps
// what it shows at its end.
TEST_F(UserFiles, WindowSizesAndPlacesPastTheScreensAreHeldToThem) {
    for (const char* value : {"200000000", "251658225", "-251658225"}) {
        SCOPED_TRACE(value);
        const bool negative = value[0] == '-';
        fs::create_directories(UserFolder());
        std::ofstream(UserFolder() + "/pelorin.ini", std::ios::binary | std::ios::trunc)
            << "FormHeight " << (negative ? "9000" : value) << "\r\nFormWidth " << (negative ? "12000" : value)
            << "\r\nFormTop " << value << "\r\nFormLeft " << value << "\r\n";
        dialogs.asked.clear();
        Start();
        const QRect room = main->screen()->availableVirtualGeometry();
        EXPECT_EQ(dialogs.AskedTexts(), "");
        EXPECT_LE(main->width(), room.width());
        EXPECT_LE(main->height(), room.height());
        EXPECT_TRUE(room.contains(main->NormalPlace())) << main->NormalPlace().x() << "," << main->NormalPlace().y()
                                                        << " in " << room.width() << "x" << room.height();
        main->RunCommand("mnuFileExit");
        Stop();
        const std::string kept = ReadFile(UserFolder() + "/pelorin.ini");
        for (const char* key : {"FormHeight", "FormWidth ", "FormTop ", "FormLeft "}) {
            const size_t at = kept.find(key);
            ASSERT_NE(at, std::string::npos) << key;
            const double twips = std::stod(kept.substr(at + 10));
            EXPECT_LE(std::abs(twips), 15.0 * std::max(room.width(), room.height()) + 15) << key;
        }
    }
}

// The ways a name can lead to a file.
enum class Link { Symbolic, Relative, Chain, Hard };
struct LinkCase {
    const char* name;
    Link kind;
};
constexpr LinkCase kLinkCases[] = {{"a symbolic link", Link::Symbolic},
                                   {"a relative symbolic link", Link::Relative},
                                   {"a symbolic link to a symbolic link", Link::Chain},
                                   {"a hard link", Link::Hard}};

// Makes `name` lead to `file` the case's way; a chain goes through a link in
// `between`.
void MakeLink(Link kind, const std::string& file, const std::string& name, const std::string& between) {
    fs::create_directories(fs::path(name).parent_path());
    switch (kind) {
        case Link::Symbolic:
            fs::create_symlink(file, name);
            break;
        case Link::Relative:
            fs::create_symlink(fs::relative(file, fs::path(name).parent_path()), name);
            break;
        case Link::Chain:
            fs::create_directories(between);
            fs::create_symlink(file, between + "/" + fs::path(name).filename().string());
            fs::create_symlink(between + "/" + fs::path(name).filename().string(), name);
            break;
        case Link::Hard:
            fs::create_hard_link(file, name);
            break;
    }
}

// After a save through `name`: it still leads to `file` as it did, the file
// holds what was saved with the permissions it had, and nothing was left
// beside either.
void ExpectWrittenThrough(const LinkCase& link, const std::string& file, const std::string& name,
                          const std::string& before) {
    if (link.kind == Link::Hard) {
        EXPECT_TRUE(fs::equivalent(file, name));
        EXPECT_EQ(fs::hard_link_count(file), 2u);
    } else {
        EXPECT_TRUE(fs::is_symlink(name)) << name << " was replaced by a file of its own";
    }
    const std::string now = ReadFile(file);
    EXPECT_TRUE(now != before) << file << " kept its old data";
    EXPECT_TRUE(ReadFile(name) == now);
    EXPECT_EQ(fs::status(file).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    EXPECT_EQ(Names(fs::path(file).parent_path()), std::vector<std::string>{fs::path(file).filename().string()});
    EXPECT_EQ(Names(fs::path(name).parent_path()), std::vector<std::string>{fs::path(name).filename().string()});
}

// A GPS data file saved through a link, in both formats: the file the link
// leads to takes the data, in its own folder, and keeps its permissions; the
// link stays a link.
TEST_F(UserFiles, AGpsDataFileIsSavedThroughTheLinkItWasOpenedBy) {
    Start();
    for (const char* format : {"usr", "trv"}) {
        for (const LinkCase& link : kLinkCases) {
            SCOPED_TRACE(std::string(link.name) + ", ." + format);
            const std::string folder = dir.File(std::string("links ") + format + " " + link.name);
            const std::string file = folder + "/real/trip." + format;
            const std::string name = folder + "/named/link." + format;
            fs::create_directories(folder + "/real");
            main->RunCommand("mnuFileNewGPSData");
            AddWaypoint(0, "Camp");
            SaveAs(file);
            ASSERT_EQ(dialogs.AskedTexts(), "");
            fs::permissions(file, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
            const std::string before = ReadFile(file);
            MakeLink(link.kind, file, name, folder + "/between");

            Open(name);
            ASSERT_EQ(Document().CountWaypoints(), 1);
            AddWaypoint(1, "Lake");
            main->RunCommand("mnuFileSaveGPSData");
            ASSERT_TRUE(Idle());
            EXPECT_EQ(dialogs.AskedTexts(), "");
            EXPECT_FALSE(Document().Dirty());
            ExpectWrittenThrough(link, file, name, before);
            Open(file);
            EXPECT_EQ(Document().CountWaypoints(), 2);
            dialogs.asked.clear();
        }
    }
}

// A border file saved through a link, and the settings file kept in another
// folder through a link from the program's folder, are written through to
// the file the link leads to.
TEST_F(UserFiles, BorderAndSettingsFilesAreSavedThroughTheirLinks) {
    for (const LinkCase& link : kLinkCases) {
        SCOPED_TRACE(link.name);
        const std::string folder = dir.File(std::string("links ") + link.name);
        const std::string file = folder + "/real/harbour.qmp";
        const std::string name = folder + "/named/link.qmp";
        fs::create_directories(folder + "/real");
        std::ofstream(file) << "ZoomRange 20\r\n";
        fs::permissions(file, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
        MakeLink(link.kind, file, name, folder + "/between");
        const std::string settings = folder + "/dotfiles/pelorin.ini";
        fs::create_directories(folder + "/dotfiles");
        std::ofstream(settings) << "FindWhat harbour\r\n";
        fs::permissions(settings, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
        fs::create_directories(UserFolder());
        fs::remove(UserFolder() + "/pelorin.ini");
        MakeLink(link.kind, settings, UserFolder() + "/pelorin.ini", folder + "/between settings");

        Start({name});
        ASSERT_EQ(main->TheMapData().FileName(), name);
        main->RunCommand("mnuFileSave");
        EXPECT_EQ(dialogs.AskedTexts(), "");
        ExpectWrittenThrough(link, file, name, "ZoomRange 20\r\n");
        main->RunCommand("mnuFileExit");
        Stop();
        if (link.kind == Link::Hard) {
            EXPECT_TRUE(fs::equivalent(settings, UserFolder() + "/pelorin.ini"));
        } else {
            EXPECT_TRUE(fs::is_symlink(UserFolder() + "/pelorin.ini"));
        }
        EXPECT_NE(ReadFile(settings).find("FormHeight"), std::string::npos) << "the settings were not kept";
        EXPECT_EQ(Names(folder + "/dotfiles"), std::vector<std::string>{"pelorin.ini"});
    }
}

// Releases a named pipe's open when the program waits on it, once a deadline
// has passed: a test of a program that waits then fails instead of hanging.
class PipeRelease {
public:
    explicit PipeRelease(std::string pipe)
        : pipe_(std::move(pipe)), thread_([this] {
              std::unique_lock lock(mutex_);
              if (!done_.wait_for(lock, std::chrono::seconds(5), [this] { return finished_; })) {
                  // A reader and a writer of our own: a waiting open on either
                  // side returns, and a writer's bytes are taken.
                  fd_ = ::open(pipe_.c_str(), O_RDWR | O_NONBLOCK);
                  done_.wait(lock, [this] { return finished_; });
              }
          }) {}
    ~PipeRelease() {
        {
            std::lock_guard lock(mutex_);
            finished_ = true;
        }
        done_.notify_one();
        thread_.join();
        if (fd_ >= 0) {
            ::close(fd_);
        }
    }

private:
    std::string pipe_;
    std::mutex mutex_;
    std::condition_variable done_;
    bool finished_ = false;
    int fd_ = -1;
    std::thread thread_;
};

// A unix socket bound at `path`, until the end.
class BoundSocket {
public:
    explicit BoundSocket(const std::string& path) : fd_(::socket(AF_UNIX, SOCK_STREAM, 0)) {
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        path.copy(address.sun_path, sizeof address.sun_path - 1);
        EXPECT_EQ(::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address), 0) << path;
    }
    ~BoundSocket() { ::close(fd_); }

private:
    int fd_;
};

// A name that leads to no file of data (a named pipe, a folder, a socket, a
// device, each also through a link) is refused at once when it is opened,
// from the File menu or the command line, and when it is saved to; the
// message names it, nothing waits on it, the document keeps its name and
// stays unsaved.
TEST_F(UserFiles, ANameThatLeadsToNoFileOfDataIsRefusedAndNothingWaitsOnIt) {
    const std::string folder = dir.File("kinds");
    fs::create_directories(folder);
    ASSERT_EQ(::mkfifo((folder + "/pipe.usr").c_str(), 0644), 0);
    fs::create_directories(folder + "/folder.usr");
    const BoundSocket socket(folder + "/socket.usr");
    fs::create_symlink("/dev/null", folder + "/device.usr");
    fs::create_symlink(folder + "/pipe.usr", folder + "/link to pipe.trv");
    const struct {
        const char* file;
        const char* kind;
    } cases[] = {{"pipe.usr", "a named pipe"},
                 {"folder.usr", "a folder"},
                 {"socket.usr", "a socket"},
                 {"device.usr", "a device"},
                 {"link to pipe.trv", "a named pipe"}};
    const std::string kept = StartWithASavedFile("kept.usr");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        const std::string path = folder + "/" + c.file;
        const PipeRelease release(folder + "/pipe.usr");
        const auto started = std::chrono::steady_clock::now();
        const auto waited = [&] { return std::chrono::steady_clock::now() - started > std::chrono::seconds(3); };

        AddWaypoint(1, "Lake");
        dialogs.asked.clear();
        SaveAs(path);
        EXPECT_FALSE(waited()) << "the save waited on it";
        ASSERT_EQ(dialogs.asked.size(), 1u) << dialogs.AskedTexts();
        EXPECT_NE(dialogs.asked[0].text.find("The file " + path + " could not be saved: it is " + c.kind +
                                             ", not a file of data."),
                  std::string::npos)
            << dialogs.asked[0].text;
        EXPECT_EQ(Document().FileName(), kept);
        EXPECT_TRUE(Document().Dirty());

        dialogs.asked.clear();
        Open(path);
        EXPECT_FALSE(waited()) << "the open waited on it";
        ASSERT_EQ(dialogs.asked.size(), 2u) << dialogs.AskedTexts();
        EXPECT_EQ(dialogs.asked[1].text,
                  "The file " + path + " could not be opened: it is " + c.kind + ", not a file of data.");
        // A file of the older format is read into a document emptied first.
        if (fs::path(path).extension() == ".usr") {
            EXPECT_EQ(Document().FileName(), kept);
            EXPECT_EQ(Document().CountWaypoints(), 2);
        }
    }
    EXPECT_EQ(fs::status(folder + "/pipe.usr").type(), fs::file_type::fifo);
    EXPECT_EQ(fs::status(folder + "/device.usr").type(), fs::file_type::character);
    Stop();

    // Named on the command line.
    const PipeRelease release(folder + "/pipe.usr");
    const auto started = std::chrono::steady_clock::now();
    dialogs.asked.clear();
    Start({folder + "/pipe.usr"});
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(3)) << "the start waited on it";
    ASSERT_TRUE(PumpUntil([&] { return !dialogs.asked.empty(); }));
    EXPECT_EQ(dialogs.asked[0].text,
              "The file " + folder + "/pipe.usr could not be opened: it is a named pipe, not a file of data.");
    main->RunCommand("mnuFileExit");
}

}  // namespace
}  // namespace ktv
