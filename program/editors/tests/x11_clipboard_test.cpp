// The list windows' clipboard text as another X11 program sees it: an X server
// of its own (Xvfb) for this test program, and xclip reading and writing the
// clipboard.
#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QElapsedTimer>
#include <QProcess>
#include <cstdlib>
#include <string>

#include "platform/forms/clipboard.h"
#include "program/data/mercator.h"
#include "program/editors/list_windows.h"
#include "program/editors/tests/fake_host.h"
#include "testsupport/process.h"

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

// A program that asks for the clipboard while a copy is being made is
// answered with what was copied, never told that the clipboard holds
// nothing: the copy empties the clipboard before it writes the records, and
// a large list takes long enough between the two for a reader to ask.
TEST(X11Clipboard, ReaderDuringACopyGetsTheCopiedText) {
    QP_REQUIRE_PROGRAM("xclip");
    ASSERT_EQ(QGuiApplication::platformName(), "xcb");
    testing::FakeHost host;
    host.document.AddWaypoint(0, LongitudeToMercatorX(-3.5), LatitudeToMercatorY(5.25), 0, "Harbour", 3,
                              platform::DateFromParts({2024, 3, 5, 7, 9, 0}), 0);
    FrmEditList list(host, ListKind::Waypoints);
    list.SelectAll();
    // The reader asks as the clipboard is emptied, and the copy waits until
    // it has had its answer or a while has passed; an answer while the copy
    // is still being made can only be that there is nothing.
    QProcess reader;
    bool asked = false;
    bool answered_early = false;
    const auto connection = QObject::connect(QGuiApplication::clipboard(), &QClipboard::changed, [&] {
        if (asked) {
            return;
        }
        asked = true;
        reader.start("xclip", {"-o", "-selection", "clipboard"});
        answered_early = reader.waitForFinished(3000);
    });
    list.Copy();
    QObject::disconnect(connection);
    ASSERT_TRUE(asked);
    EXPECT_FALSE(answered_early) << reader.readAllStandardError().toStdString();
    QElapsedTimer timer;
    timer.start();
    while (reader.state() != QProcess::NotRunning && timer.elapsed() < 10000) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        reader.waitForFinished(10);
    }
    EXPECT_EQ(reader.readAllStandardOutput().toStdString(), host.document.Waypoint(0)->MakeString());
}

}  // namespace
}  // namespace ktv
