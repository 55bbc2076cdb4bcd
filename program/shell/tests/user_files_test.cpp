// The files a user names, through the main window with the built control:
// whatever their name, the link they are reached through or their kind, the
// file the user names is the file read and written.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <mutex>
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
#include "testsupport/scripted_dialogs.h"
#include "testsupport/temp_dir.h"

namespace ktv {
namespace {

namespace fs = std::filesystem;
using shell_tests::PumpUntil;
using shell_tests::ReadFile;

// The program started as a user starts it, with its folders in the test's
// folder; one start at a time.
class UserFiles : public ::testing::Test {
protected:
    void SetUp() override { Globals() = ProgramGlobals{}; }
    void TearDown() override {
        Stop();
        Globals() = ProgramGlobals{};
    }

    // Starts the program with the command line; the start's messages are shown.
    void Start(const std::string& command_line = "") {
        Stop();
        Globals() = ProgramGlobals{};
        bool handed_over = true;
        ShellServices services = MainWindowServices(dir, control);
        services.user_folder = UserFolder();
        fs::create_directories(services.user_folder);
        ASSERT_EQ(Main(command_line, services, main, instance, handed_over), 0);
        ASSERT_FALSE(handed_over);
        ASSERT_TRUE(main);
        ASSERT_TRUE(Idle());
    }
    void Stop() {
        main.reset();
        instance.reset();
    }
    [[nodiscard]] bool Idle() {
        return PumpUntil(
            [&] { return main->UserData()->UsrFiles() == nullptr || !main->UserData()->UsrFiles()->Busy(); });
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
    void AddWaypoint(int16_t number, const std::string& name) {
        ASSERT_NE(Document().AddWaypoint(number, 1000 * number, 2000, 0, name, 0, platform::Date{}, 0), nullptr);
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
    Start(temp);
    EXPECT_EQ(dialogs.AskedTexts(), "");
    EXPECT_EQ(ReadFile(temp), camp) << "the start kept the user's file";
    EXPECT_EQ(Document().FileName, temp);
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

}  // namespace
}  // namespace ktv
