// The program's windows as a window manager frames them: an X server of the
// test program's own (Xvfb) with a real window manager (openbox) on it, whose
// title bars are read back as drawn.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QElapsedTimer>
#include <QImage>
#include <QLayout>
#include <QPixmap>
#include <QPushButton>
#include <QRegularExpression>
#include <QScreen>
#include <QThread>
#include <QTimer>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <string>

#include "platform/forms/event_loop.h"
#include "platform/window/window.h"
#include "program/data/usr_files.h"
#include "program/shell/general.h"
#include "program/shell/main_window.h"
#include "program/shell/program_main.h"
#include "program/shell/single_instance.h"
#include "program/shell/tests/built_control.h"
#include "program/shell/tests/file_bytes.h"
#include "program/shell/tests/main_window_services.h"
#include "program/shell/tests/pump_until.h"
#include "testsupport/process.h"
#include "testsupport/scripted_dialogs.h"
#include "testsupport/temp_dir.h"

namespace ktv {
namespace {

struct Box {
    unsigned long id = 0;
    int x = 0;  // on the screen
    int y = 0;
    int width = 0;
    int height = 0;
};

// The windows of `xwininfo -tree` of a window: its direct children, each
// with its place on the screen.
std::vector<Box> Children(unsigned long window) {
    const testsupport::CommandResult tree =
        testsupport::RunCommand({"xwininfo", "-tree", "-id", std::to_string(window)});
    std::vector<Box> boxes;
    static const QRegularExpression line(
        R"(^\s{5}(0x[0-9a-f]+) .*?(\d+)x(\d+)\+-?\d+\+-?\d+\s+\+(-?\d+)\+(-?\d+)\s*$)");
    for (const QString& text : QString::fromStdString(tree.out).split('\n')) {
        if (const QRegularExpressionMatch m = line.match(text); m.hasMatch()) {
            boxes.push_back({m.captured(1).toULong(nullptr, 16), m.captured(4).toInt(), m.captured(5).toInt(),
                             m.captured(2).toInt(), m.captured(3).toInt()});
        }
    }
    return boxes;
}

// The window that holds `window`: its frame, once the window manager has
// taken it.
std::optional<unsigned long> Parent(unsigned long window) {
    const testsupport::CommandResult info =
        testsupport::RunCommand({"xwininfo", "-tree", "-id", std::to_string(window)});
    static const QRegularExpression parent(R"(Parent window id: (0x[0-9a-f]+) \(has no name\))");
    const QRegularExpressionMatch m = parent.match(QString::fromStdString(info.out));
    return m.hasMatch() ? std::optional(m.captured(1).toULong(nullptr, 16)) : std::nullopt;
}

// The window that the window manager has given the focus
// (_NET_ACTIVE_WINDOW on the root), 0 when none.
unsigned long ActiveWindow() {
    const testsupport::CommandResult active = testsupport::RunCommand({"xprop", "-root", "_NET_ACTIVE_WINDOW"});
    static const QRegularExpression id(R"(window id # (0x[0-9a-f]+))");
    const QRegularExpressionMatch m = id.match(QString::fromStdString(active.out));
    return m.hasMatch() ? m.captured(1).toULong(nullptr, 16) : 0;
}

// The label of the title bar that the window manager drew around `window`:
// the widest of the windows at least half as high as the frame's title bar,
// the child of the frame as wide as the window that holds windows of its own.
// When there is none, `why` says what there was instead.
std::optional<Box> TitleLabel(unsigned long window, int width, std::string& why) {
    const std::optional<unsigned long> frame = Parent(window);
    if (!frame) {
        why = "the window manager has not framed the window";
        return std::nullopt;
    }
    why = "no title bar " + std::to_string(width) + " pixels wide in its frame; the frame holds";
    for (const Box& bar : Children(*frame)) {
        why += " " + std::to_string(bar.width) + "x" + std::to_string(bar.height);
        if (bar.width != width || bar.height < 8) {
            continue;
        }
        std::optional<Box> widest;
        for (const Box& part : Children(bar.id)) {
            // Not the edges of the bar, a few pixels high.
            if (part.height * 2 >= bar.height && (!widest || part.width > widest->width)) {
                widest = part;
            }
        }
        if (widest && widest->width > 3 * widest->height) {
            return widest;
        }
        why += " (a bar without a label)";
    }
    return std::nullopt;
}

// The columns of a picture of a title in which the title's text draws: those
// with a pixel unlike the commonest colour of its row; first and last.
std::optional<std::pair<int, int>> TextColumns(const QImage& picture) {
    std::optional<std::pair<int, int>> columns;
    for (int y = 0; y < picture.height(); ++y) {
        std::map<QRgb, int> counts;
        for (int x = 0; x < picture.width(); ++x) {
            ++counts[picture.pixel(x, y)];
        }
        QRgb background = 0;
        int most = 0;
        for (const auto& [colour, count] : counts) {
            if (count > most) {
                most = count;
                background = colour;
            }
        }
        for (int x = 0; x < picture.width(); ++x) {
            const QRgb p = picture.pixel(x, y);
            const int difference = std::abs(qRed(p) - qRed(background)) + std::abs(qGreen(p) - qGreen(background)) +
                                   std::abs(qBlue(p) - qBlue(background));
            if (difference > 96) {
                columns =
                    columns ? std::pair(std::min(columns->first, x), std::max(columns->second, x)) : std::pair(x, x);
            }
        }
    }
    return columns;
}

// The picture of the screen's `box` as it is now.
QImage Picture(const Box& box) {
    return QGuiApplication::primaryScreen()
        ->grabWindow(0, box.x, box.y, box.width, box.height)
        .toImage()
        .convertToFormat(QImage::Format_RGB32);
}

// Waits, letting the program run, for the title of `dialog` as the window
// manager draws it at the dialog's width, for the window it has given the
// focus: its picture and the columns of its text. A window manager on a
// loaded machine of two cores may take a minute to draw it, and may frame the
// dialog well before it gives it the focus, drawn meanwhile as a window
// without it. When it never comes, `why` says what the last look found.
std::optional<std::pair<QImage, std::pair<int, int>>> DrawnTitle(QWidget& dialog, std::string& why) {
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < 120000) {
        shell_tests::PumpFor(50);
        const std::optional<Box> label = TitleLabel(dialog.winId(), dialog.width(), why);
        if (!label) {
            continue;
        }
        if (ActiveWindow() != dialog.winId()) {
            why = "the window manager has framed the dialog but not given it the focus";
            continue;
        }
        const QImage picture = Picture(*label);
        // The same a moment later: drawn whole.
        shell_tests::PumpFor(100);
        if (Picture(*label) != picture) {
            why = "the title was still being drawn";
            continue;
        }
        if (const std::optional<std::pair<int, int>> text = TextColumns(picture)) {
            return std::pair(picture, *text);
        }
        why = "the title label " + std::to_string(label->width) + "x" + std::to_string(label->height) + " at " +
              std::to_string(label->x) + "," + std::to_string(label->y) + " shows no text (a picture of " +
              std::to_string(picture.width()) + "x" + std::to_string(picture.height()) + ")";
    }
    why += "; the dialog is " + std::to_string(dialog.width()) + "x" + std::to_string(dialog.height()) + " at " +
           std::to_string(dialog.x()) + "," + std::to_string(dialog.y()) + (dialog.isVisible() ? "" : ", hidden") +
           "; the screen's windows:\n" + testsupport::RunCommand({"xwininfo", "-root", "-children"}).out;
    return std::nullopt;
}

class UnderAWindowManager : public ::testing::Test {
protected:
    void SetUp() override {
        Globals() = ProgramGlobals{};
        services = MainWindowServices(dir, control);
        services.all_menus = true;
    }
    void TearDown() override { Globals() = ProgramGlobals{}; }

    testsupport::TempDir dir;
    ShellServices services;
    BuiltControl control;
    testsupport::ScriptedDialogs dialogs;
};

// The title of `dialog` as the window manager draws it at the dialog's own
// width is all of it: the same as it draws at a width far greater. The two
// pictures go to QP_PICTURE_DIR as `name`_title_drawn.png and _wide.png.
void ExpectTheWholeTitleDrawn(QDialog& dialog, const std::string& name) {
    std::string why;
    const auto as_shown = DrawnTitle(dialog, why);
    // As wide as the screen allows, all of it on the screen.
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    if (dialog.layout() != nullptr) {
        dialog.layout()->setSizeConstraint(QLayout::SetNoConstraint);
    }
    dialog.setMinimumWidth(0);
    dialog.setMaximumWidth(QWIDGETSIZE_MAX);
    dialog.move(screen.left() + 10, dialog.y());
    dialog.resize(screen.width() - 40, dialog.height());
    if (!as_shown) {
        ADD_FAILURE() << "the window manager drew no title at the dialog's own width: " << why;
        return;
    }
    const auto wide = DrawnTitle(dialog, why);
    if (!wide) {
        ADD_FAILURE() << "the window manager drew no title at the screen's width: " << why;
        return;
    }
    const int shown_width = as_shown->second.second - as_shown->second.first;
    const int whole_width = wide->second.second - wide->second.first;
    EXPECT_EQ(shown_width, whole_width) << "the title drawn at the dialog's own width is cut";
    const QRect shown_text(as_shown->second.first, 0, shown_width + 1, as_shown->first.height());
    const QRect whole_text(wide->second.first, 0, whole_width + 1, wide->first.height());
    EXPECT_EQ(as_shown->first.copy(shown_text), wide->first.copy(whole_text));
    if (const char* folder = std::getenv("QP_PICTURE_DIR")) {
        EXPECT_TRUE(
            as_shown->first.save(QString::fromStdString(std::string(folder) + "/" + name + "_title_drawn.png")));
        EXPECT_TRUE(wide->first.save(QString::fromStdString(std::string(folder) + "/" + name + "_title_wide.png")));
    }
}

// The dialog that the main window's `command` shows, named `form`: the
// window manager draws its whole title (ExpectTheWholeTitleDrawn), which
// reads `title`; then its `close` button closes it.
void ExpectTheCommandsDialogWithItsWholeTitle(FrmMain& main, const char* command, const char* form, const char* title,
                                              const char* close, const std::string& name) {
    main.MDIForm_Load();
    main.show();
    bool seen = false;
    QTimer::singleShot(0, [&] {
        QDialog* dialog = nullptr;
        for (QWidget* window : QApplication::topLevelWidgets()) {
            if (window->objectName() == form && window->isVisible()) {
                dialog = qobject_cast<QDialog*>(window);
            }
        }
        if (dialog == nullptr) {
            ADD_FAILURE() << "no dialog " << form;
            return;
        }
        seen = true;
        EXPECT_EQ(dialog->windowTitle().toStdString(), title);
        ExpectTheWholeTitleDrawn(*dialog, name);
        dialog->findChild<QPushButton*>(close)->click();
    });
    main.RunCommand(command);
    EXPECT_TRUE(seen);
}

// Communications › Options: the window manager draws the dialog's whole
// title in its frame, as it draws it in a frame far wider.
TEST_F(UnderAWindowManager, TheCommunicationOptionsShowTheirWholeTitle) {
    FrmMain main(services);
    ExpectTheCommandsDialogWithItsWholeTitle(main, "mnuGPSOptions", "frmOptions", "Communication Options", "btnCancel",
                                             "options");
}

// Help › About the Quillane Control: the control's own About box, one short
// line and an OK button, shows its whole title.
TEST_F(UnderAWindowManager, TheControlsAboutBoxShowsItsWholeTitle) {
    FrmMain main(services);
    ExpectTheCommandsDialogWithItsWholeTitle(main, "mnuHelpControlAbout", "dlgControl1", "About Quillane Control",
                                             "cmdButton0", "control_about");
}

// The main window as a session leaves it: started with the settings that
// `user` holds (none: a first run), framed by the window manager, `change`d,
// then closed, which writes the settings. What the file then holds, and
// where the frame's top was on the screen.
struct Session {
    std::string settings;
    int frame_top = 0;
    int client_top = 0;
};

Session StartChangeAndExit(ShellServices& services, const std::function<void(FrmMain&)>& change = {}) {
    Globals() = ProgramGlobals{};
    // Started as the program starts: the splash first, then the main window.
    std::unique_ptr<FrmMain> started;
    std::unique_ptr<SingleInstance> instance;
    bool handed_over = true;
    EXPECT_EQ(Main({}, services, started, instance, handed_over), 0);
    FrmMain& main = *started;
    const auto framed = [&main] {
        return main.isVisible() && Parent(main.winId()).has_value() &&
               main.frameGeometry().top() < main.geometry().top();
    };
    const auto settle = [] {
        QElapsedTimer timer;
        timer.start();
        while (timer.elapsed() < 700) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
            QThread::msleep(10);
        }
    };
    QElapsedTimer timer;
    timer.start();
    while (!framed() && timer.elapsed() < 60000) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(10);
    }
    EXPECT_TRUE(framed()) << "the window manager framed no window";
    settle();
    if (change) {
        change(main);
        settle();
    }
    Session session;
    session.frame_top = main.frameGeometry().top();
    session.client_top = main.geometry().top();
    main.close();
    session.settings = shell_tests::ReadFile(services.user_folder + "/pelorin.ini");
    Globals() = ProgramGlobals{};
    return session;
}

// Start and Exit touching nothing leaves the settings as they were, for a
// window in its normal state as for a maximized one; the window's title bar
// is on the screen each time. A window left with its title bar above the
// screen comes back with it on the screen, and stays there.
TEST_F(UnderAWindowManager, ARestartIsAFixedPointOfTheSettings) {
    services.all_menus = false;
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    struct Case {
        const char* what;
        std::function<void(FrmMain&)> change;
        bool title_above = false;
    };
    const Case cases[] = {
        {"a normal window", [](FrmMain& main) { main.move(main.x() + 40, main.y() + 60); }},
        {"a window at the top", [](FrmMain& main) { main.move(main.x(), 0); }},
        {"a maximized window", [](FrmMain& main) { main.showMaximized(); }},
        {"a window whose title bar is above the screen",
         [](FrmMain& main) { main.setGeometry(QRect(QPoint(main.geometry().x(), 0), main.size())); }, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::filesystem::remove(services.user_folder + "/pelorin.ini");
        const Session first = StartChangeAndExit(services, c.change);
        const Session second = StartChangeAndExit(services);
        const Session third = StartChangeAndExit(services);
        if (!c.title_above) {
            EXPECT_EQ(second.settings, first.settings);
            EXPECT_EQ(second.client_top, first.client_top);
        }
        EXPECT_EQ(third.settings, second.settings);
        for (const Session* session : {&second, &third}) {
            EXPECT_GE(session->frame_top, screen.top()) << "the title bar is above the screen";
        }
    }
}

// Restore Original Settings from a maximized window gives the defaults' window
// in its normal state, whole on the screen.
TEST_F(UnderAWindowManager, RestoreOriginalSettingsFromAMaximizedWindowGivesItsNormalWindow) {
    services.all_menus = false;
    // As the shipped defaults: a normal state, no size and no place.
    std::ofstream(services.program_folder + "/default.ini") << "FormState  0 \r\nAutoArrangeWindows True\r\n";
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    // Maximized by the settings, as the last session left it.
    (void)StartChangeAndExit(services, [](FrmMain& main) { main.showMaximized(); });
    (void)StartChangeAndExit(services, [&](FrmMain& main) {
        EXPECT_TRUE(main.isMaximized());
        QElapsedTimer timer;
        timer.start();
        main.RunCommand("mnuFileResetConfig");
        timer.restart();
        while (timer.elapsed() < 1500) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        }
        EXPECT_FALSE(main.isMaximized());
        EXPECT_EQ(main.Height(), 8160);
        EXPECT_EQ(main.Width(), 10275);
        EXPECT_TRUE(screen.contains(main.frameGeometry()))
            << main.frameGeometry().y() << " " << main.frameGeometry().height();
    });
}

// Ctrl+W, Insert › Waypoint, typed while a GPS data file loads, as a user
// types it on the keyboard: the window manager leaves the keyboard with the
// main window when the load's progress window shows, and the key is
// answered as the menu's click is, refused with a word; the document stays
// as it was. Once the load has ended the file is the document.
TEST_F(UnderAWindowManager, AKeyOfTheMainWindowsCommandsDuringALoadIsAnsweredAsTheMenuIs) {
    FrmMain main(services);
    main.MDIForm_Load();
    main.show();
    const auto pump_until = [](const std::function<bool()>& done, int ms) {
        QElapsedTimer timer;
        timer.start();
        while (!done() && timer.elapsed() < ms) {
            shell_tests::PumpFor(20);
        }
        return done();
    };
    ASSERT_TRUE(pump_until([&] { return ActiveWindow() == main.winId(); }, 120000))
        << "the window manager gave the main window no focus";
    const std::string file = dir.File("camp.usr");
    ASSERT_NE(main.TheGPSData()->AddWaypoint(0, 1000, 2000, 0, "CAMP", 0, platform::Date{}, 0), nullptr);
    dialogs.ChooseFile(file, 1);
    main.RunCommand("mnuFileSaveGPSDataAs");
    ControlUsrFiles& usr = *main.UserData()->UsrFiles();
    ASSERT_TRUE(pump_until([&] { return !usr.Busy(); }, 60000));
    ASSERT_EQ(main.TheGPSData()->FileName(), file);
    ASSERT_NE(main.TheGPSData()->AddWaypoint(1, 3000, 4000, 0, "LAKE", 0, platform::Date{}, 0), nullptr);
    main.TheGPSData()->SetDirty(false);

    // The control's answers wait: the load is held open while the loop runs.
    shell_tests::PumpFor(200);
    platform::SetPostedMessageDispatcher({});
    dialogs.ChooseFile(file, 1);
    main.RunCommand("mnuFileOpenGPSData");
    ASSERT_TRUE(main.Documents().Loading());
    QWidget* progress = nullptr;
    for (QWidget* window : QApplication::topLevelWidgets()) {
        if (window->objectName() == "frmOpenGPSProgress" && window->isVisible()) {
            progress = window;
        }
    }
    ASSERT_NE(progress, nullptr);
    // Framed, and given whatever the window manager gives a new window.
    ASSERT_TRUE(pump_until([&] { return Parent(progress->winId()).has_value(); }, 60000));
    shell_tests::PumpFor(1000);
    EXPECT_EQ(ActiveWindow(), main.winId()) << "the progress window took the keyboard";
    dialogs.asked.clear();
    const testsupport::CommandResult typed = testsupport::RunCommand({"xdotool", "key", "ctrl+w"});
    ASSERT_EQ(typed.exit_code, 0) << typed.err;
    EXPECT_TRUE(pump_until([&] { return !dialogs.asked.empty(); }, 30000)) << "Ctrl+W was not answered";
    EXPECT_NE(dialogs.AskedTexts().find("The file " + file + " is still being loaded."), std::string::npos)
        << dialogs.AskedTexts();
    EXPECT_EQ(main.TheGPSData()->CountWaypoints(), 2);
    EXPECT_EQ(main.findChild<QWidget*>("frmEditWaypoint"), nullptr);

    platform::InstallPostedMessagePump();
    ASSERT_TRUE(pump_until([&] { return !main.Documents().Loading() && !usr.Busy(); }, 60000));
    EXPECT_EQ(main.TheGPSData()->CountWaypoints(), 1);
    main.close();
}

}  // namespace
}  // namespace ktv
