// The updater started from the map-data medium only, with a checked name, and
// the help pages with their two messages.
#include "program/shell/help_update.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <unistd.h>

#include "platform/forms/dialogs.h"
#include "platform/forms/shell_open.h"
#include "testsupport/scripted_dialogs.h"

namespace ktv {
namespace {

namespace fs = std::filesystem;

// Gives each test a real folder as CD-ROM drive E:, holding two updater files under Code, and
// scripted dialogs that record the messages shown and the documents opened. The test framework
// builds a new fixture for each test, so the disconnect count starts at 0.
class HelpUpdate : public ::testing::Test {
protected:
    HelpUpdate() {
        fs::create_directories(root / "disc" / "Code");
        std::ofstream(root / "disc" / "Code" / "UpdateX1.exe") << "x";
        std::ofstream(root / "disc" / "Code" / "Update.exe") << "x";
        EXPECT_TRUE(drives.SetDrive('E', (root / "disc").string(), platform::DRIVE_CDROM));
    }
    ~HelpUpdate() override { fs::remove_all(root); }

    // The process number keeps test programs running at the same time out of each other's folder,
    // which the destructor removes.
    fs::path root = fs::temp_directory_path() / ("ktv_help_update_" + std::to_string(::getpid()));
    platform::DriveTable drives;
    testsupport::ScriptedDialogs dialogs;
    int disconnects = 0;
    std::function<void()> disconnect = [this] { ++disconnects; };
};

TEST_F(HelpUpdate, UpdaterNames) {
    EXPECT_EQ(UpdaterFileName("X1"), "UpdateX1.exe");
    EXPECT_EQ(UpdaterFileName(""), "Update.exe");
    // A postfix with a slash, backslash, blank or semicolon gives an empty name, so it cannot lead
    // out of the Code folder.
    for (const char* bad : {"../x", "a b", "x;rm", "\\x", "x/y"}) {
        EXPECT_EQ(UpdaterFileName(bad), "") << bad;
    }
}

TEST_F(HelpUpdate, StartsTheUpdaterFromTheMedium) {
    // As with ShellExecute, a result above 32 means the document was opened and 32 or less is an
    // error.
    EXPECT_GT(UpdateUnitSoftware("E:", "X1", drives, disconnect), 32);
    EXPECT_EQ(disconnects, 1);
    ASSERT_EQ(dialogs.documents.size(), 1u);
    EXPECT_EQ(dialogs.documents[0], fs::canonical(root / "disc" / "Code" / "UpdateX1.exe").string());
    EXPECT_TRUE(dialogs.asked.empty());
    EXPECT_GT(UpdateUnitSoftware("E:", "", drives, disconnect), 32);
    EXPECT_EQ(dialogs.documents.back(), fs::canonical(root / "disc" / "Code" / "Update.exe").string());
}

TEST_F(HelpUpdate, NoMediumOrNoUpdaterIsReported) {
    struct Case {
        const char* drive;
        const char* postfix;
    };
    // In turn: no drive, a drive not in the table, a postfix that is refused, and a good name with
    // no file behind it.
    for (const Case c : {Case{"", "X1"}, Case{"F:", "X1"}, Case{"E:", "../Code/X1"}, Case{"E:", "Z9"}}) {
        dialogs.asked.clear();
        EXPECT_LE(UpdateUnitSoftware(c.drive, c.postfix, drives, disconnect), 32) << c.drive << c.postfix;
        ASSERT_EQ(dialogs.asked.size(), 1u) << c.drive << c.postfix;
        EXPECT_EQ(dialogs.asked[0].style, platform::vbCritical);
    }
    EXPECT_TRUE(dialogs.documents.empty());
    // The disconnect ran once for each of the four cases, although no updater was started.
    EXPECT_EQ(disconnects, 4);
}

TEST_F(HelpUpdate, HelpTopics) {
    EXPECT_EQ(OpenHelpTopics(root.string()), platform::SE_ERR_PNF);
    ASSERT_EQ(dialogs.asked.size(), 1u);
    EXPECT_EQ(dialogs.asked[0].text, "Help file not found.\r\nYou need to reinstall the application.");

    fs::create_directories(root / "Help");
    std::ofstream(root / "Help" / "Main Frame.htm") << "<html></html>";
    EXPECT_GT(OpenHelpTopics(root.string()), 32);
    EXPECT_EQ(dialogs.documents.back(), fs::canonical(root / "Help" / "Main Frame.htm").string());
    EXPECT_EQ(dialogs.asked.size(), 1u);

    // The page exists now, but opening it fails, which gives the second message.
    dialogs.open_documents = false;
    EXPECT_EQ(OpenHelpTopics(root.string()), platform::SE_ERR_NOASSOC);
    ASSERT_EQ(dialogs.asked.size(), 2u);
    EXPECT_EQ(dialogs.asked[1].text, "You must install a default html browser to view the help files.");
}

}  // namespace
}  // namespace ktv
