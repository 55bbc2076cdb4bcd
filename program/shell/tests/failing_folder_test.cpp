// GPS data files whose working folder cannot take them: the program's data
// folder on a small file system that fills (where this process may mount one)
// and under a file-size limit. Each way runs the program's start and its File
// menu in a process of its own, which alone sees the mount or the limit.
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/statvfs.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "platform/forms/dialogs.h"
#include "program/shell/general.h"
#include "program/shell/main_window.h"
#include "program/shell/program_main.h"
#include "program/shell/single_instance.h"
#include "program/shell/tests/file_bytes.h"
#include "program/shell/tests/main_window_services.h"
#include "program/shell/tests/pump_until.h"
#include "program/shell/user_data_commands.h"
#include "testsupport/process.h"
#include "testsupport/scripted_dialogs.h"
#include "testsupport/temp_dir.h"

namespace ktv {
namespace {

constexpr char kWayVariable[] = "KTV_TEST_FAILING_FOLDER";
constexpr char kCannotMount[] = "cannot mount here";
// What the working folder can still take when the save begins.
constexpr uint64_t kRoomLeft = 40 * 1024;

// A file system of its own over the folder, seen by this process only.
bool MountSmall(const std::string& folder) {
    return unshare(CLONE_NEWNS) == 0 && mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0 &&
           mount("tmpfs", folder.c_str(), "tmpfs", 0, "size=512k") == 0;
}

// Fills the folder's file system until `room` bytes are left.
void FillUntil(const std::string& folder, uint64_t room) {
    struct statvfs fs {};
    ASSERT_EQ(statvfs(folder.c_str(), &fs), 0);
    const uint64_t free = static_cast<uint64_t>(fs.f_bavail) * fs.f_frsize;
    ASSERT_GT(free, room);
    std::ofstream(folder + "/filler", std::ios::binary) << std::string(free - room, 'F');
}

bool Idle(FrmMain& main) {
    return shell_tests::PumpUntil([&] { return !main.UserData()->UsrFiles()->Busy(); });
}

// Runs the disabled test in a process of its own for each way, which alone
// sees its mount or limit; a way this process cannot mount for is passed over.
void ExpectEachWayPasses(const std::string& test, std::initializer_list<const char*> ways) {
    const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
    for (const char* way : ways) {
        SCOPED_TRACE(way);
        const testsupport::CommandResult run =
            testsupport::RunCommand({"env", std::string(kWayVariable) + "=" + way, self,
                                     "--gtest_also_run_disabled_tests", "--gtest_filter=" + test});
        if (run.out.find(kCannotMount) != std::string::npos) {
            continue;
        }
        EXPECT_EQ(run.exit_code, 0) << run.out << run.err;
        EXPECT_NE(run.out.find("[  PASSED  ] 1 test"), std::string::npos) << "the case did not run";
    }
}

// Six hundred named waypoints and a trail of 8000 points: some 100 KB.
void FillLarge(GPSData& doc) {
    for (int16_t n = 10; n < 610; ++n) {
        ASSERT_NE(doc.AddWaypoint(n, n * 1000, n * -700, 0, "W" + std::to_string(n), 0, platform::Date{}, 0), nullptr);
    }
    std::vector<int32_t> x;
    std::vector<int32_t> y;
    for (int32_t i = 0; i < 8000; ++i) {
        x.push_back(i * 31);
        y.push_back(-i * 17);
    }
    ASSERT_NE(doc.AddTrail(0, "LONG", 0, 0, x, y, nullptr), nullptr);
}

// Run alone, with the way in kWayVariable: "full", "read-only" or "limit". Under the
// limit the data store's own log, which lies beside the program, fails first
// on a save, which then fails as a whole; an open fails at the working copy.
TEST(FailingWorkingFolder, DISABLED_SaveAndOpen) {
    const char* way_variable = std::getenv(kWayVariable);
    ASSERT_NE(way_variable, nullptr);
    const std::string way = way_variable;
    testsupport::TempDir dir;
    testsupport::ScriptedDialogs dialogs;
    BuiltControl control;
    Globals() = ProgramGlobals{};
    ShellServices services = MainWindowServices(dir, control);
    const std::string working_folder = services.user_folder;
    if (way != "limit" && !MountSmall(working_folder)) {
        std::printf("%s\n", kCannotMount);
        return;
    }
    std::unique_ptr<FrmMain> main;
    std::unique_ptr<SingleInstance> instance;
    bool handed_over = false;
    ASSERT_EQ(Main({}, services, main, instance, handed_over), 0);
    ASSERT_TRUE(main);
    GPSData& doc = *main->TheGPSData();
    const auto save_as = [&](const std::string& path) {
        dialogs.asked.clear();
        dialogs.ChooseFile(path, 1);
        main->RunCommand("mnuFileSaveGPSDataAs");
        ASSERT_TRUE(Idle(*main));
    };
    // Opens the file over the unsaved document, which may go.
    const auto open = [&](const std::string& path) {
        dialogs.asked.clear();
        dialogs.Answer(platform::vbNo);
        dialogs.ChooseFile(path, 1);
        main->RunCommand("mnuFileOpenGPSData");
        ASSERT_TRUE(Idle(*main));
    };

    // The user's files, on a disk with room: an earlier one, and a large one.
    const std::string file = dir.File("trip.usr");
    ASSERT_NE(doc.AddWaypoint(0, 1000, 2000, 0, "CAMP", 1, platform::Date{}, 0), nullptr);
    save_as(file);
    ASSERT_TRUE(dialogs.asked.empty()) << dialogs.AskedTexts();
    const std::string earlier = shell_tests::ReadFile(file);
    ASSERT_FALSE(earlier.empty());
    FillLarge(doc);
    const std::string large = dir.File("large.usr");
    save_as(large);
    ASSERT_TRUE(dialogs.asked.empty()) << dialogs.AskedTexts();
    doc.SetDirty(true);

    const std::string data_folder = working_folder + "/working";
    const std::string cannot_write = "the program's working folder " + data_folder + " cannot be written.";
    if (way != "limit") {
        if (way == "full") {
            FillUntil(working_folder, kRoomLeft);
        } else {
            ASSERT_EQ(mount(nullptr, working_folder.c_str(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr), 0);
        }
        save_as(file);
        // Which disk is full is named: the working folder's.
        EXPECT_EQ(dialogs.AskedTexts(),
                  "The file " + file + " could not be saved: " +
                      (way == "full" ? "there is not enough space in the program's working folder " + data_folder + "."
                                     : cannot_write) +
                      "\n");
        EXPECT_TRUE(shell_tests::ReadFile(file) == earlier) << "the user's file changed";
        EXPECT_TRUE(doc.Dirty());
        EXPECT_FALSE(std::filesystem::exists(working_folder + "/working/temp.usr"));
    } else {
        const rlimit limit{kRoomLeft, kRoomLeft};
        ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limit), 0);
        // The records the store could not write are no records beyond its
        // capacity: the file without them never replaces the user's.
        save_as(file);
        const std::string store = "the control's data store cannot write its file; this program may write no file "
                                  "larger than 40960 bytes (a limit on the size of files).";
        EXPECT_EQ(dialogs.AskedTexts(), "The file " + file + " could not be saved: " + store + "\n");
        EXPECT_TRUE(shell_tests::ReadFile(file) == earlier) << "the user's file changed";
        EXPECT_TRUE(doc.Dirty());
        EXPECT_FALSE(std::filesystem::exists(working_folder + "/working/temp.usr"));
        // Nor does a load that the store cannot keep open part of a file.
        open(file);
        ASSERT_EQ(dialogs.asked.size(), 2u) << dialogs.AskedTexts();
        EXPECT_EQ(dialogs.asked[1].text, "The file " + file + " could not be opened: " + store);
        EXPECT_EQ(doc.CountWaypoints(), 601) << "the document stays as it was";
    }

    // The large file does not fit the working folder: what failed is named,
    // and a limit on the size of files is no full disk.
    const std::string name_before = doc.FileName();
    open(large);
    ASSERT_EQ(dialogs.asked.size(), 2u) << dialogs.AskedTexts();
    const std::string why =
        way == "read-only" ? cannot_write
        : way == "limit"   ? "its working copy in " + data_folder +
                               " is larger than the system lets this program write a file (a limit on the size of files)."
                           : "there is not enough space in the program's working folder " + data_folder + ".";
    EXPECT_EQ(dialogs.asked[1].text, "The file " + large + " could not be opened: " + why);
    EXPECT_EQ(doc.FileName(), name_before) << "the document stays as it was";
    EXPECT_FALSE(std::filesystem::exists(working_folder + "/working/temp.usr"));

    main->close();
    main.reset();
    if (way != "limit") {
        (void)umount(working_folder.c_str());
    }
}

TEST(FailingWorkingFolder, SavesAndOpensSayWhyAndNeverReplaceTheUsersFile) {
    ExpectEachWayPasses("FailingWorkingFolder.DISABLED_SaveAndOpen", {"full", "read-only", "limit"});
}

// The disk of the file a Save As names is full or read-only: the message says
// which file and why, the file keeps its bytes, and the document keeps its
// own name, which Save then writes. Run alone, with the way in kWayVariable:
// "full" or "read-only".
TEST(FailingTargetDisk, DISABLED_SaveAs) {
    const char* way_variable = std::getenv(kWayVariable);
    ASSERT_NE(way_variable, nullptr);
    const std::string way = way_variable;
    testsupport::TempDir dir;
    testsupport::ScriptedDialogs dialogs;
    BuiltControl control;
    Globals() = ProgramGlobals{};
    const std::string card = dir.File("card");
    std::filesystem::create_directories(card);
    if (!MountSmall(card)) {
        std::printf("%s\n", kCannotMount);
        return;
    }
    std::unique_ptr<FrmMain> main;
    std::unique_ptr<SingleInstance> instance;
    bool handed_over = false;
    ASSERT_EQ(Main({}, MainWindowServices(dir, control), main, instance, handed_over), 0);
    ASSERT_TRUE(main);
    GPSData& doc = *main->TheGPSData();
    const auto save_as = [&](const std::string& path) {
        dialogs.asked.clear();
        dialogs.ChooseFile(path, 1);
        main->RunCommand("mnuFileSaveGPSDataAs");
        ASSERT_TRUE(Idle(*main));
    };
    ASSERT_NE(doc.AddWaypoint(0, 1000, 2000, 0, "CAMP", 1, platform::Date{}, 0), nullptr);
    const std::string target = card + "/trip.usr";
    const std::string kept = dir.File("kept.usr");
    save_as(target);
    save_as(kept);
    ASSERT_TRUE(dialogs.asked.empty()) << dialogs.AskedTexts();
    const std::string earlier = shell_tests::ReadFile(target);
    ASSERT_FALSE(earlier.empty());

    FillLarge(doc);
    if (way == "full") {
        FillUntil(card, kRoomLeft);
    } else {
        ASSERT_EQ(mount(nullptr, card.c_str(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr), 0);
    }
    save_as(target);
    EXPECT_EQ(dialogs.AskedTexts(), (way == "full" ? "There is not enough space on the device.\r\nThe file " + target +
                                                         " could not be saved: the disk of " + card + " is full.\n"
                                                   : "Access to this file is denied.\r\nThe file " + target +
                                                         " could not be saved: the disk of " + card +
                                                         " is read-only.\n"));
    EXPECT_TRUE(shell_tests::ReadFile(target) == earlier) << "the user's file changed";
    EXPECT_EQ(doc.FileName(), kept) << "the document took the name of the file it could not write";
    EXPECT_TRUE(doc.Dirty());
    dialogs.asked.clear();
    main->RunCommand("mnuFileSaveGPSData");
    ASSERT_TRUE(Idle(*main));
    EXPECT_TRUE(dialogs.asked.empty()) << dialogs.AskedTexts();
    EXPECT_FALSE(doc.Dirty());

    main->close();
    main.reset();
    (void)umount(card.c_str());
}

TEST(FailingTargetDisk, SaveAsSaysWhyAndKeepsTheDocumentsName) {
    ExpectEachWayPasses("FailingTargetDisk.DISABLED_SaveAs", {"full", "read-only"});
}

}  // namespace
}  // namespace ktv
