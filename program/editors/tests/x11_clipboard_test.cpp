// The list windows' clipboard text as another X11 program sees it: an X server
// of its own (Xvfb) for this test program, and xclip reading and writing the
// clipboard.
#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <cstdlib>
#include <string>
#include <string_view>

#include "platform/forms/clipboard.h"
#include "program/data/mercator.h"
#include "program/editors/list_windows.h"
#include "program/editors/tests/fake_host.h"
#include "testsupport/child_process.h"
#include "testsupport/own_folders.h"
#include "testsupport/process.h"
#include "testsupport/program_end.h"
#include "testsupport/x_display.h"

namespace ktv {
namespace {

// Runs a program while the Qt loop keeps answering the clipboard's requests.
std::string RunWithLoop(const QStringList& argv, const QByteArray& input = {}) {
    QProcess process;
    process.start(argv.front(), argv.mid(1));
    if (!process.waitForStarted(5000)) {
        return "(not started)";
    }
    if (!input.isNull()) {
        process.write(input);
        process.closeWriteChannel();
    }
    QElapsedTimer timer;
    timer.start();
    while (process.state() != QProcess::NotRunning && timer.elapsed() < 10000) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        process.waitForFinished(10);
    }
    return process.readAllStandardOutput().toStdString();
}

TEST(X11Clipboard, ListWindowTextReachesAndComesFromOtherPrograms) {
    QP_REQUIRE_PROGRAM("xclip");
    ASSERT_EQ(QGuiApplication::platformName(), "xcb");
    testing::FixedFormat format(kFormatDegreesMinutes);
    testing::FakeHost host;
    host.document.AddWaypoint(0, LongitudeToMercatorX(-3.5), LatitudeToMercatorY(5.25), 0, "Harbour", 3,
                              platform::DateFromParts({2024, 3, 5, 7, 9, 0}), 0);
    host.document.AddWaypoint(1, LongitudeToMercatorX(8), LatitudeToMercatorY(-40), 0, "Pier", 4,
                              platform::DateFromParts({2024, 3, 6, 7, 9, 0}), 0);
    FrmEditList list(host, ListKind::Waypoints);
    list.SelectAll();
    list.Copy();
    const std::string expected =
        host.document.Waypoint(0)->MakeString() + "\r\n" + host.document.Waypoint(1)->MakeString();
    EXPECT_EQ(RunWithLoop({"xclip", "-o", "-selection", "clipboard"}), expected);

    // Text another program put on the clipboard pastes as new items.
    const std::string record = host.document.Waypoint(1)->MakeString();
    // xclip keeps serving the selection from the background until the X
    // server ends with this program.
    RunWithLoop({"xclip", "-i", "-selection", "clipboard"}, QByteArray::fromStdString(record));
    std::string pasted;
    QElapsedTimer timer;
    timer.start();
    while (pasted != record && timer.elapsed() < 5000) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        pasted = platform::Clipboard::GetText();
    }
    EXPECT_EQ(pasted, record);
    list.Paste();
    ASSERT_NE(host.document.Waypoint(2), nullptr);
    EXPECT_EQ(host.document.Waypoint(2)->WptName(), "Pier");
}

}  // namespace
}  // namespace ktv

// The desktop bus library that the X11 platform loads keeps a buffer to the
// end of the process.
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libdbus-1.so\n";
}

// The test program runs on an X server of its own.
int main(int argc, char** argv) {
    testsupport::TestProgramFolders folders;
    ::testing::InitGoogleTest(&argc, argv);
    if (GTEST_FLAG_GET(list_tests)) {
        return RUN_ALL_TESTS();
    }
    testsupport::XDisplay display;
    if (std::string error; !display.Start(error)) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return 1;
    }
    int result = 0;
    {
        QApplication app(argc, argv);
        result = RUN_ALL_TESTS();
    }
    // The accessibility bridge of the X11 platform starts Qt's desktop bus
    // thread, which Qt ends only with its own static objects, after main.
    constexpr std::string_view kQtBusThread[] = {"QDBusConnection"};
    return testsupport::EndTestProgram(result, kQtBusThread);
}
