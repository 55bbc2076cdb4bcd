/*
 * Tests the common dialogs in three layers. ParseFileFilter is checked on plain strings.
 * CommonDialog then runs against ScriptedDialogs, which records each request and gives the queued
 * answer, so that the copying of properties out and back can be seen without a window. Last,
 * QtDialogService opens real Qt dialogs, which block their caller; AnswerNextDialog must therefore
 * be called before each of them, to act on the dialog from inside its wait.
 */
#include "platform/forms/common_dialog.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QFileDialog>
#include <QPrintDialog>
#include <QPrinter>
#include <QTimer>
#include <fstream>

#include "platform/sanitizers.h"
#include "testsupport/scripted_dialogs.h"
#include "testsupport/temp_dir.h"

namespace platform {
namespace {

TEST(FileFilter, SplitsEntriesAndPatterns) {
    // A description counts as an entry once a bar follows it: "Text|*.txt|Dangling" gives one
    // entry, while "Empty||Next|*.n" gives two, the first with no patterns.
    const struct {
        const char* filter;
        std::vector<FileFilter> entries;
    } cases[] = {
        {"All Files (*.*)|*.*|Map Border File (*.qmp)|*.qmp",
         {{"All Files (*.*)", {"*.*"}}, {"Map Border File (*.qmp)", {"*.qmp"}}}},
        {"GPS Data File (*.usr)|*.usr|KTV File (*.trv)|*.trv|All Files (*.*)|*.*",
         {{"GPS Data File (*.usr)", {"*.usr"}}, {"KTV File (*.trv)", {"*.trv"}}, {"All Files (*.*)", {"*.*"}}}},
        {"Data|*.usr;*.trv", {{"Data", {"*.usr", "*.trv"}}}},
        {"", {}},
        {"No patterns", {}},
        {"Text|*.txt|Dangling", {{"Text", {"*.txt"}}}},
        {"Empty||Next|*.n", {{"Empty", {}}, {"Next", {"*.n"}}}},
    };
    for (const auto& c : cases) {
        const std::vector<FileFilter> parsed = ParseFileFilter(c.filter);
        // Has to stop the test on a mismatch, as the loop below indexes both lists by the parsed
        // size.
        ASSERT_EQ(parsed.size(), c.entries.size()) << c.filter;
        for (size_t i = 0; i < parsed.size(); ++i) {
            EXPECT_EQ(parsed[i].description, c.entries[i].description) << c.filter;
            EXPECT_EQ(parsed[i].patterns, c.entries[i].patterns) << c.filter;
        }
    }
}

// The map border dialog as the File commands prepare it.
void PrepareMapDialog(CommonDialog& dialog) {
    dialog.Flags = cdlOFNOverwritePrompt | cdlOFNHideReadOnly | cdlOFNHelpButton;
    dialog.InitDir = "/home/user/data";
    dialog.DefaultExt = "qmp";
    dialog.FileName = "Untitled";
    dialog.Filter = "All Files (*.*)|*.*|Map Border Files (*.qmp)|*.qmp";
    dialog.FilterIndex = 2;
}

TEST(CommonDialog, ACancelLeavesThePropertiesAsTheyWere) {
    // Takes the place of the dialog service while it lives, so ShowOpen and ShowSave return at
    // once instead of waiting for a user.
    testsupport::ScriptedDialogs dialogs;
    dialogs.CancelFile();
    CommonDialog dialog(nullptr, "dlgMapFileOpen");
    PrepareMapDialog(dialog);
    EXPECT_FALSE(dialog.ShowOpen());
    EXPECT_EQ(dialog.FileName, "Untitled");
    EXPECT_EQ(dialog.FilterIndex, 2);
    ASSERT_EQ(dialogs.file_dialogs.size(), 1u);
    const FileDialogRequest& asked = dialogs.file_dialogs[0];
    EXPECT_FALSE(asked.save);
    // The three flags from PrepareMapDialog, 2, 4 and 16, ORed together and passed on unchanged.
    EXPECT_EQ(asked.flags, 22);
    EXPECT_EQ(asked.init_dir, "/home/user/data");
    EXPECT_EQ(asked.file_name, "Untitled");
    EXPECT_EQ(asked.filter, "All Files (*.*)|*.*|Map Border Files (*.qmp)|*.qmp");
    EXPECT_EQ(asked.filter_index, 2);
    EXPECT_EQ(asked.default_ext, "qmp");
    EXPECT_EQ(asked.title, "");
    // With nothing scripted, a dialog is cancelled too.
    EXPECT_FALSE(dialog.ShowSave());
    EXPECT_EQ(dialogs.file_dialogs.size(), 2u);
}

TEST(CommonDialog, AChosenNameComesBackAsTheFileName) {
    testsupport::ScriptedDialogs dialogs;
    // A scripted filter_index of 0 leaves FilterIndex at the 2 that PrepareMapDialog set; a 1
    // replaces it. The extension is judged on the last part of the path, so "/maps.d/west" still
    // gets ".qmp" when saved.
    const struct {
        bool save;
        const char* chosen;
        int32_t filter_index;
        const char* file_name;
        int32_t filter_after;
    } cases[] = {
        {false, "/maps/west.qmp", 0, "/maps/west.qmp", 2},
        {true, "/maps/west", 0, "/maps/west.qmp", 2},        // the default extension added
        {true, "/maps/west.old", 0, "/maps/west.old", 2},    // an extension of its own kept
        {true, "/maps.d/west", 1, "/maps.d/west.qmp", 1},    // a dot in the folder is not an extension
        {false, "/maps/west", 1, "/maps/west", 1},           // Open adds nothing
    };
    for (const auto& c : cases) {
        dialogs.ChooseFile(c.chosen, c.filter_index);
        // A new dialog for each case, because a chosen answer overwrites FileName and FilterIndex.
        CommonDialog dialog(nullptr, "dlgMapFileOpen");
        PrepareMapDialog(dialog);
        EXPECT_TRUE(c.save ? dialog.ShowSave() : dialog.ShowOpen()) << c.chosen;
        EXPECT_EQ(dialog.FileName, c.file_name) << c.chosen;
        EXPECT_EQ(dialog.FilterIndex, c.filter_after) << c.chosen;
        // The scripted service is shared by all the cases and its list grows, so the request of
        // this case is the last one.
        EXPECT_EQ(dialogs.file_dialogs.back().save, c.save);
    }
}

TEST(CommonDialog, ThePrinterDialogKeepsTheOrientationChosen) {
    testsupport::ScriptedDialogs dialogs;
    CommonDialog dialog(nullptr, "dlgMapFileOpen");
    EXPECT_EQ(dialog.Orientation, cdlPortrait);
    dialog.DialogTitle = "Print Setup";
    dialog.Flags = 0x100048;
    dialog.Orientation = cdlLandscape;
    dialogs.ChoosePrinter(cdlPortrait);
    EXPECT_TRUE(dialog.ShowPrinter());
    EXPECT_EQ(dialog.Orientation, cdlPortrait);
    ASSERT_EQ(dialogs.printer_dialogs.size(), 1u);
    EXPECT_EQ(dialogs.printer_dialogs[0].title, "Print Setup");
    // The same number as the 0x100048 set above: 0x100000, 0x40 and 0x8 ORed together.
    EXPECT_EQ(dialogs.printer_dialogs[0].flags, cdlPDHidePrintToFile | cdlPDPrintSetup | cdlPDNoPageNums);
    // The request keeps the landscape that was set before the call, though the answer has since
    // turned the dialog's own property to portrait.
    EXPECT_EQ(dialogs.printer_dialogs[0].orientation, cdlLandscape);
    dialog.Orientation = cdlLandscape;
    dialogs.CancelPrinter();
    EXPECT_FALSE(dialog.ShowPrinter());
    EXPECT_EQ(dialog.Orientation, cdlLandscape);
}

// Qt's file and print dialogs list folders on a thread of their own inside the
// Qt library, whose locks the thread sanitizer cannot see.
#ifdef QP_THREAD_SANITIZER
#define SKIP_UNDER_THREAD_SANITIZER() GTEST_SKIP() << "Qt's folder-listing thread is opaque to the thread sanitizer"
#else
// An expression that does nothing, so that the macro followed by a semicolon is a valid statement
// here too.
#define SKIP_UNDER_THREAD_SANITIZER() static_cast<void>(0)
#endif

// Runs `answer` on the dialog that the next modal wait shows.
template <typename Dialog>
void AnswerNextDialog(std::function<void(Dialog&)> answer) {
    // A zero timeout fires only when an event loop runs. The service's modal wait is that loop, so
    // by then the dialog is the active modal widget. `answer` is captured by copy because the
    // parameter is gone when the timer fires.
    QTimer::singleShot(0, [answer] {
        auto* dialog = qobject_cast<Dialog*>(QApplication::activeModalWidget());
        ASSERT_NE(dialog, nullptr);
        answer(*dialog);
    });
}

TEST(QtDialogService, TheFileDialogShowsTheFiltersAndGivesTheChosenName) {
    SKIP_UNDER_THREAD_SANITIZER();
    testsupport::TempDir dir;
    // The file has to exist, since the request below carries cdlOFNFileMustExist; the temporary
    // stream closes it at the end of the statement.
    std::ofstream(dir.File("west.QMP")) << "x";
    QtDialogService service;
    FileDialogRequest request;
    request.title = "Import Route";
    request.init_dir = dir.Path();
    request.filter = "All Files (*.*)|*.*|Map Border File (*.QMP)|*.QMP|Data|*.usr;*.trv";
    request.filter_index = 2;
    request.flags = cdlOFNFileMustExist | cdlOFNPathMustExist | cdlOFNHideReadOnly;
    QStringList filters;
    QString shown_filter;
    QString title;
    AnswerNextDialog<QFileDialog>([&](QFileDialog& dialog) {
        filters = dialog.nameFilters();
        // Read before selectNameFilter below changes it: this is the filter the service started
        // with, not the one picked.
        shown_filter = dialog.selectedNameFilter();
        title = dialog.windowTitle();
        dialog.selectNameFilter(filters.value(0));
        dialog.selectFile(QString::fromStdString(dir.File("west.QMP")));
        // QFileDialog makes accept protected while QDialog has it public; the call through the
        // base is virtual and still runs QFileDialog's own.
        static_cast<QDialog&>(dialog).accept();
    });
    const FileDialogAnswer answer = service.ShowFileDialog(request);
    // "*.*" is every file, and patterns match either case.
    EXPECT_EQ(filters, (QStringList{"All Files (*)", "Map Border File (*.QMP *.qmp)", "Data (*.usr *.trv)"}));
    // Filter indexes count from 1, so the 2 asked for is the second entry.
    EXPECT_EQ(shown_filter, "Map Border File (*.QMP *.qmp)");
    EXPECT_EQ(title, "Import Route");
    EXPECT_TRUE(answer.chosen);
    EXPECT_EQ(answer.file_name, dir.File("west.QMP"));
    // The index of the filter picked in the dialog, the first, and not the 2 of the request.
    EXPECT_EQ(answer.filter_index, 1);

    // The timer is single-shot, so the second dialog needs an answer of its own.
    AnswerNextDialog<QFileDialog>([](QFileDialog& dialog) { dialog.reject(); });
    EXPECT_FALSE(service.ShowFileDialog(request).chosen);
}

TEST(QtDialogService, ThePrinterDialogStartsInTheOrientationAsked) {
    SKIP_UNDER_THREAD_SANITIZER();
    QtDialogService service;
    QString title;
    bool landscape = false;
    AnswerNextDialog<QPrintDialog>([&](QPrintDialog& dialog) {
        title = dialog.windowTitle();
        landscape = dialog.printer()->pageLayout().orientation() == QPageLayout::Landscape;
        dialog.reject();
    });
    const PrinterDialogAnswer answer =
        service.ShowPrinterDialog({"Print Setup", cdlPDHidePrintToFile | cdlPDPrintSetup, cdlLandscape});
    EXPECT_EQ(title, "Print Setup");
    EXPECT_TRUE(landscape);
    EXPECT_FALSE(answer.chosen);
    // Each call gives the same printer object; the next test holds one reference to it across
    // several dialogs.
    EXPECT_EQ(&SystemPrinter(), &SystemPrinter());
}

// A cancelled set-up changes nothing: the printer keeps the orientation it had,
// whichever the dialog started from.
TEST(QtDialogService, ACancelledPrinterDialogLeavesThePrinterAsItWas) {
    SKIP_UNDER_THREAD_SANITIZER();
    QtDialogService service;
    QPrinter& printer = SystemPrinter();
    // An orientation of 0 asks for none, so the dialog starts in the printer's own. With the
    // printer in landscape, 0 and cdlLandscape show landscape and cdlPortrait shows portrait.
    for (const int32_t asked : {0, cdlPortrait, cdlLandscape}) {
        // Set again in each round, so that a change left by one round cannot decide the next.
        printer.setPageOrientation(QPageLayout::Landscape);
        QPageLayout::Orientation shown = QPageLayout::Portrait;
        AnswerNextDialog<QPrintDialog>([&](QPrintDialog& dialog) {
            shown = dialog.printer()->pageLayout().orientation();
            dialog.reject();
        });
        const PrinterDialogAnswer answer =
            service.ShowPrinterDialog({"Print Setup", cdlPDHidePrintToFile | cdlPDPrintSetup, asked});
        EXPECT_FALSE(answer.chosen) << asked;
        EXPECT_EQ(shown, asked == cdlPortrait ? QPageLayout::Portrait : QPageLayout::Landscape) << asked;
        EXPECT_EQ(printer.pageLayout().orientation(), QPageLayout::Landscape) << asked;
    }
    // The other way round: a portrait printer and a landscape request. It also leaves the shared
    // printer in portrait for whatever runs next.
    printer.setPageOrientation(QPageLayout::Portrait);
    AnswerNextDialog<QPrintDialog>([](QPrintDialog& dialog) { dialog.reject(); });
    (void)service.ShowPrinterDialog({"Print Setup", cdlPDPrintSetup, cdlLandscape});
    EXPECT_EQ(printer.pageLayout().orientation(), QPageLayout::Portrait);
}

}  // namespace
}  // namespace platform
