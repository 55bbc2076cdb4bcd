// A second start of the program while the first shows a dialog: the second
// process hands its file over the real local socket and ends; the first
// lives, leaves the document under the dialog as it is, and opens the file
// once the dialog has closed.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QMessageBox>
#include <QTimer>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>

#include "program/data/gps_data.h"
#include "program/data/usr_files.h"
#include "program/editors/shell_editors.h"
#include "program/shell/general.h"
#include "program/shell/main_window.h"
#include "program/shell/single_instance.h"
#include "program/shell/tests/file_bytes.h"
#include "program/shell/tests/main_window_services.h"
#include "program/shell/tests/pump_until.h"
#include "testsupport/child_process.h"
#include "testsupport/program_files.h"
#include "testsupport/scoped_env.h"
#include "testsupport/scripted_dialogs.h"
#include "testsupport/temp_dir.h"

namespace ktv {
namespace {

using shell_tests::PumpUntil;

// The window that takes the keyboard while a dialog is up: the modal one, or
// the editor window the command opened.
QWidget* ShownDialog(const char* editor) {
    if (QWidget* modal = QApplication::activeModalWidget()) {
        return modal;
    }
    if (editor != nullptr) {
        for (QWidget* window : QApplication::allWidgets()) {
            if (window->objectName() == editor && window->isVisible()) {
                return window;
            }
        }
    }
    return nullptr;
}

// Closes a dialog as the user's Cancel, Escape or the frame's close button
// would.
void Dismiss(QWidget& dialog) {
    if (auto* box = qobject_cast<QMessageBox*>(&dialog)) {
        for (QAbstractButton* button : box->buttons()) {
            const QMessageBox::StandardButton which = box->standardButton(button);
            if (which == QMessageBox::Cancel || which == QMessageBox::Ok) {
                button->click();
                return;
            }
        }
    }
    if (auto* modal = qobject_cast<QDialog*>(&dialog)) {
        modal->reject();
        return;
    }
    dialog.close();
}

class SecondStart : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(chmod(dir.Path().c_str(), 0700), 0);
        Globals() = ProgramGlobals{};
        services = MainWindowServices(dir, control);
        services.editors = [](FrmMain& main) { (void)InstallEditors(main); };
        instance = std::make_unique<SingleInstance>(InstanceFolder());
        ASSERT_TRUE(instance->CreateAppMutex());
        main = std::make_unique<FrmMain>(services, instance.get());
        main->MDIForm_Load();
        main->resize(1000, 760);
        main->show();
        ASSERT_TRUE(PumpUntil([] { return Globals().FirstFrameReady; }));
        // The file the second start names: the empty document saved.
        scripted.emplace();
        scripted->ChooseFile(handed, 1);
        main->RunCommand("mnuFileSaveGPSDataAs");
        ASSERT_TRUE(PumpUntil([&] { return std::filesystem::exists(handed) && Holds(handed); }));
        main->RunCommand("mnuFileNewGPSData");
        ASSERT_TRUE(PumpUntil([&] { return Holds(""); }));
        // From here the dialogs are the program's own.
        scripted.reset();
    }
    void TearDown() override {
        if (main) {
            Document().SetDirty(false);
            main->close();
            main.reset();
        }
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        instance.reset();
        Globals() = ProgramGlobals{};
    }
    GPSData& Document() const { return *main->TheGPSData(); }
    // A ".usr" file of `count` waypoints, written by Save As while the
    // dialogs are scripted.
    void WriteFile(const std::string& path, int count) {
        main->RunCommand("mnuFileNewGPSData");
        for (int i = 0; i < count; ++i) {
            ASSERT_NE(Document().AddWaypoint(static_cast<int16_t>(i), 1000 * i, 2000, 0, "W" + std::to_string(i), 0,
                                             platform::Date{}, 0),
                      nullptr);
        }
        scripted->ChooseFile(path, 1);
        main->RunCommand("mnuFileSaveGPSDataAs");
        ASSERT_TRUE(PumpUntil([&] { return Holds(path); }));
    }
    // The document is the file, unchanged, and the control has done with it.
    bool Holds(const std::string& file) const {
        const ControlUsrFiles* usr = main->UserData()->UsrFiles();
        return Document().FileName() == file && !Document().Dirty() && (usr == nullptr || !usr->Busy());
    }

    // `ktv6 <handed>` started as the user would from a shell.
    void StartSecond() {
        ASSERT_TRUE(second.Start({KTV6_PROGRAM, handed},
                                 {"XDG_RUNTIME_DIR=" + dir.Path(), "XDG_CONFIG_HOME=" + dir.File("second config"),
                                  "XDG_DATA_HOME=" + dir.File("second data"), "QT_QPA_PLATFORM=offscreen"}));
    }

    testsupport::TempDir dir;
    testsupport::ScopedEnv runtime{"XDG_RUNTIME_DIR", dir.Path()};
    std::string handed = dir.File("p4.usr");
    ShellServices services;
    BuiltControl control;
    std::optional<testsupport::ScriptedDialogs> scripted;
    std::unique_ptr<SingleInstance> instance;
    std::unique_ptr<FrmMain> main;
    testsupport::ChildProcess second;
};

// Each kind of dialog the program shows, from the command that shows it.
// While it is up a second start hands its file over and ends; the dialog is
// still the one shown and the document under it unchanged. Dismissed (a save
// question asked again by the open is answered No), the file opens.
TEST_F(SecondStart, WaitsForTheDialogAndThenOpensTheFile) {
    struct Case {
        const char* name;
        const char* command;
        bool dirty;                // the document has unsaved changes
        const char* editor;        // the editor window the command opens
    };
    for (const Case& c : {
             Case{"the save question", "mnuFileNewGPSData", true, nullptr},
             Case{"the print dialog", "mnuPrint", false, nullptr},
             Case{"a file dialog", "mnuFileOpenGPSData", false, nullptr},
             Case{"a message box", "mnuGPSFormatDevice", false, nullptr},
             Case{"an editor", "mnuEditCreateNewWaypoint", false, "frmEditWaypoint"},
             Case{"the export dialog", "mnuFileExport", false, nullptr},
         }) {
        SCOPED_TRACE(c.name);
        main->RunCommand("mnuFileNewGPSData");
        ASSERT_TRUE(PumpUntil([&] { return Holds(""); }));
        Document().SetDirty(c.dirty);
        QWidget* shown = nullptr;
        // The document as the dialog showed over it.
        std::string file;
        bool dirty = false;
        int waypoints = 0;
        // Steps of the loop since the second start ended: a few more let a
        // hand-over that would not wait show itself.
        int after = -1;
        bool checked = false;
        QTimer step;
        // Runs inside the dialog's own loop.
        QObject::connect(&step, &QTimer::timeout, [&] {
            QWidget* now = ShownDialog(c.editor);
            if (shown == nullptr) {
                if (now == nullptr) {
                    return;
                }
                shown = now;
                file = Document().FileName();
                dirty = Document().Dirty();
                waypoints = Document().CountWaypoints();
                StartSecond();
                return;
            }
            if (after < 0) {
                int code = -1;
                if (second.Ended(code)) {
                    EXPECT_EQ(code, 0);
                    after = 0;
                }
                return;
            }
            if (!checked) {
                if (++after < 25) {
                    return;
                }
                EXPECT_EQ(now, shown) << "another window came over the dialog";
                EXPECT_EQ(Document().FileName(), file) << "the document under the dialog was replaced";
                EXPECT_EQ(Document().Dirty(), dirty);
                EXPECT_EQ(Document().CountWaypoints(), waypoints);
                checked = true;
                Dismiss(*shown);
                return;
            }
            // The open's own question about the unsaved changes: No.
            if (auto* box = qobject_cast<QMessageBox*>(now)) {
                box->button(QMessageBox::No)->click();
            }
        });
        step.start(20);
        main->RunCommand(c.command);
        EXPECT_TRUE(PumpUntil([&] { return Holds(handed); }, 60000))
            << "the handed-over file did not open: " << Document().FileName();
        step.stop();
        EXPECT_TRUE(checked);
        if (second.Running()) {
            second.Kill();
        }
    }
}

// The open of a handed-over file asks first about the unsaved changes; the
// second start has ended long before the answer, and the program lives on
// to open the file.
TEST_F(SecondStart, TheOpensSaveQuestionOutlivesTheSecondStart) {
    Document().SetDirty(true);
    bool answered = false;
    QTimer step;
    QObject::connect(&step, &QTimer::timeout, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        int code = -1;
        if (box == nullptr || !second.Ended(code)) {
            return;
        }
        EXPECT_EQ(code, 0);
        EXPECT_EQ(Document().FileName(), "");
        answered = true;
        box->button(QMessageBox::No)->click();
    });
    step.start(20);
    StartSecond();
    EXPECT_TRUE(PumpUntil([&] { return Holds(handed); }, 60000)) << Document().FileName();
    step.stop();
    EXPECT_TRUE(answered);
}

// `ktv6 ARGUMENTS...` typed in a shell in `folder`, as a second start: it
// ends with 0 once it has handed them over.
void StartInFolder(const std::string& folder, const std::vector<std::string>& arguments,
                   const testsupport::TempDir& dir) {
    std::vector<std::string> argv = {"/bin/sh", "-c",   "cd \"$0\" && shift && exec \"$@\"",
                                     folder,    folder, KTV6_PROGRAM};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    testsupport::ChildProcess start;
    ASSERT_TRUE(start.Start(argv, {"XDG_RUNTIME_DIR=" + dir.Path(), "XDG_CONFIG_HOME=" + dir.File("second config"),
                                   "XDG_DATA_HOME=" + dir.File("second data"), "QT_QPA_PLATFORM=offscreen"}));
    int code = -1;
    ASSERT_TRUE(PumpUntil([&] { return start.Ended(code); }, 60000));
    EXPECT_EQ(code, 0);
}

// The first program runs in one folder; a second start in another names a
// file there by a name relative to that folder. The first opens the file of
// that name in the second start's folder, not its namesake in its own, and
// Save writes the file the user named. A name that only the first
// program's folder holds opens nothing, and says so.
TEST_F(SecondStart, ARelativeNameIsTheFileInTheSecondStartsFolder) {
    const std::string first_folder = dir.File("first folder");
    const std::string second_folder = dir.File("second folder");
    std::filesystem::create_directories(first_folder);
    std::filesystem::create_directories(second_folder);
    scripted.emplace();
    // The namesakes: 40 waypoints in the first program's folder, 5 in the
    // second start's; a file that only the first program's folder holds.
    ASSERT_NO_FATAL_FAILURE(WriteFile(first_folder + "/p5.usr", 40));
    ASSERT_NO_FATAL_FAILURE(WriteFile(second_folder + "/p5.usr", 5));
    ASSERT_NO_FATAL_FAILURE(WriteFile(first_folder + "/only here.usr", 3));
    const std::string namesake = shell_tests::ReadFile(first_folder + "/p5.usr");
    main->RunCommand("mnuFileNewGPSData");
    scripted.reset();
    // The first program runs in its folder until the test ends.
    struct InFolder {
        explicit InFolder(const std::string& folder) { std::filesystem::current_path(folder); }
        ~InFolder() { std::filesystem::current_path(before); }
        std::filesystem::path before = std::filesystem::current_path();
    } in_first_folder(first_folder);
    ASSERT_NO_FATAL_FAILURE(StartInFolder(second_folder, {"p5.usr"}, dir));
    EXPECT_TRUE(PumpUntil([&] { return Holds(second_folder + "/p5.usr"); }, 60000))
        << "the handed-over file did not open: " << Document().FileName();
    EXPECT_EQ(Document().CountWaypoints(), 5);
    scripted.emplace();
    ASSERT_NE(Document().AddNewWaypoint(), nullptr);
    main->RunCommand("mnuFileSaveGPSData");
    EXPECT_TRUE(PumpUntil([&] { return Holds(second_folder + "/p5.usr"); }));
    EXPECT_TRUE(shell_tests::ReadFile(first_folder + "/p5.usr") == namesake) << "the namesake was written";

    scripted->asked.clear();
    ASSERT_NO_FATAL_FAILURE(StartInFolder(second_folder, {"only here.usr"}, dir));
    EXPECT_TRUE(PumpUntil([&] { return !scripted->asked.empty() && main->Documents().AtRest(); }, 60000));
    EXPECT_EQ(scripted->AskedTexts(),
              "The file " + second_folder + "/only here.usr could not be opened: there is no such file.\n");
    EXPECT_EQ(Document().FileName(), second_folder + "/p5.usr") << "a file of the first program's folder opened";
}

// Every name a second start is given is one file, whole, and each is opened
// or refused with a message that names it and says why, in their order: a
// name that does not exist never opens the file its last words name, and
// Save then writes the file open before; a missing name, a folder, a link
// that leads round in a loop and a file the program may not read are each
// told; the files after them still open.
TEST_F(SecondStart, EachNameIsOneFileOpenedOrRefusedWithItsCause) {
    const std::string folder = dir.File("trips");
    std::filesystem::create_directories(folder + "/dir.usr");
    scripted.emplace();
    ASSERT_NO_FATAL_FAILURE(WriteFile(folder + "/p5.usr", 40));
    ASSERT_NO_FATAL_FAILURE(WriteFile(folder + "/c.usr", 2));
    ASSERT_NO_FATAL_FAILURE(WriteFile(folder + "/locked.usr", 1));
    ASSERT_EQ(chmod((folder + "/locked.usr").c_str(), 0), 0);
    ASSERT_EQ(symlink("loop b.usr", (folder + "/loop a.usr").c_str()), 0);
    ASSERT_EQ(symlink("loop a.usr", (folder + "/loop b.usr").c_str()), 0);
    const std::string p5 = shell_tests::ReadFile(folder + "/p5.usr");
    const std::string p5_path = folder + "/p5.usr";

    // "my p5.usr" does not exist; p5.usr, its last word, does.
    scripted->asked.clear();
    ASSERT_NO_FATAL_FAILURE(WriteFile(folder + "/open before.usr", 3));
    ASSERT_NO_FATAL_FAILURE(StartInFolder(folder, {"my p5.usr"}, dir));
    EXPECT_TRUE(PumpUntil([&] { return !scripted->asked.empty(); }, 10000)) << "nothing was said";
    ASSERT_TRUE(PumpUntil([&] { return main->Documents().AtRest() && !main->UserData()->UsrFiles()->Busy(); }));
    EXPECT_EQ(scripted->AskedTexts(),
              "The file " + folder + "/my p5.usr could not be opened: there is no such file.\n");
    EXPECT_EQ(Document().FileName(), folder + "/open before.usr");
    EXPECT_EQ(Document().CountWaypoints(), 3);
    ASSERT_NE(Document().AddNewWaypoint(), nullptr);
    main->RunCommand("mnuFileSaveGPSData");
    ASSERT_TRUE(PumpUntil([&] { return Holds(folder + "/open before.usr"); }));
    EXPECT_TRUE(shell_tests::ReadFile(p5_path) == p5) << "p5.usr was written";

    // Four names the program cannot open, then one it can.
    scripted->asked.clear();
    ASSERT_NO_FATAL_FAILURE(StartInFolder(folder, {"bad.usr", "dir.usr", "loop a.usr", "locked.usr", "c.usr"}, dir));
    ASSERT_TRUE(PumpUntil([&] { return Holds(folder + "/c.usr") && main->Documents().AtRest(); }, 60000))
        << Document().FileName() << "\n"
        << scripted->AskedTexts();
    const bool root = geteuid() == 0;
    EXPECT_EQ(scripted->AskedTexts(),
              "The file " + folder + "/bad.usr could not be opened: there is no such file.\n" + "The file " + folder +
                  "/dir.usr could not be opened: it is a folder, not a file of data.\n" + "The file " + folder +
                  "/loop a.usr could not be opened: its links lead round in a loop.\n" +
                  (root ? std::string()
                        : "The file " + folder + "/locked.usr could not be opened: the program may not read it.\n"));
    EXPECT_EQ(Document().CountWaypoints(), 2);
}

}  // namespace
}  // namespace ktv
