// A second start of the program while the first shows a dialog: the second
// process hands its file over the real local socket and ends; the first
// lives, leaves the document under the dialog as it is, and opens the file
// once the dialog has closed.
#include <gtest/gtest.h>
#include <sys/stat.h>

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
    // The document is the file, unchanged, and the control has done with it.
    bool Holds(const std::string& file) const {
        const ControlUsrFiles* usr = main->UserData()->UsrFiles();
        return Document().FileName == file && !Document().Dirty() && (usr == nullptr || !usr->Busy());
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
                file = Document().FileName;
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
                EXPECT_EQ(Document().FileName, file) << "the document under the dialog was replaced";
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
            << "the handed-over file did not open: " << Document().FileName;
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
        EXPECT_EQ(Document().FileName, "");
        answered = true;
        box->button(QMessageBox::No)->click();
    });
    step.start(20);
    StartSecond();
    EXPECT_TRUE(PumpUntil([&] { return Holds(handed); }, 60000)) << Document().FileName;
    step.stop();
    EXPECT_TRUE(answered);
}

}  // namespace
}  // namespace ktv
