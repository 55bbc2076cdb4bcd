#include "program/shell/single_instance.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <filesystem>
#include <fstream>

#include "program/shell/program_main.h"
#include "testsupport/child_process.h"
#include "testsupport/program_files.h"
#include "testsupport/scoped_env.h"
#include "testsupport/temp_dir.h"

namespace ktv {
namespace {

TEST(HandOver, FramesSurviveArrivingInPieces) {
    const std::string text = "/dE: /home/\u00e5sa/\u5730\u56f3/trip.usr";
    const std::string frame = EncodeHandOver(text);
    ASSERT_EQ(frame.size(), text.size() + 4);
    EXPECT_EQ(static_cast<uint8_t>(frame[0]), text.size());
    for (size_t piece = 1; piece <= frame.size(); ++piece) {
        HandOverDecoder decoder;
        for (size_t at = 0; at < frame.size(); at += piece) {
            decoder.Feed(frame.data() + at, std::min(piece, frame.size() - at));
        }
        ASSERT_EQ(decoder.state(), HandOverDecoder::State::Done) << piece;
        EXPECT_EQ(decoder.Text(), text);
    }
}

TEST(HandOver, CutsAtAZeroByteAndRefusesOversizedLengths) {
    HandOverDecoder zero;
    const std::string with_zero = EncodeHandOver(std::string("a.usr\0junk", 10));
    EXPECT_EQ(zero.Feed(with_zero.data(), with_zero.size()), HandOverDecoder::State::Done);
    EXPECT_EQ(zero.Text(), "a.usr");
    HandOverDecoder empty;
    const std::string nothing = EncodeHandOver("");
    EXPECT_EQ(empty.Feed(nothing.data(), nothing.size()), HandOverDecoder::State::Done);
    EXPECT_EQ(empty.Text(), "");
    HandOverDecoder big;
    const char huge[] = {'\xff', '\xff', '\xff', '\x7f', 'x'};
    EXPECT_EQ(big.Feed(huge, sizeof huge), HandOverDecoder::State::Bad);
}

class Instance : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(chmod(dir.Path().c_str(), 0700), 0); }
    testsupport::TempDir dir;
    testsupport::ScopedEnv runtime{"XDG_RUNTIME_DIR", dir.Path()};
};

TEST_F(Instance, TheFolderIsTheUsersOwn) {
    const std::string folder = InstanceFolder();
    ASSERT_EQ(folder, dir.Path() + "/ktv6");
    struct stat st {};
    ASSERT_EQ(stat(folder.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    // A folder others can enter is not used.
    ASSERT_EQ(chmod(folder.c_str(), 0755), 0);
    EXPECT_EQ(InstanceFolder(), "");
}

TEST_F(Instance, OneHolderAtATime) {
    SingleInstance first;
    ASSERT_TRUE(first.CreateAppMutex());
    SingleInstance second;
    EXPECT_FALSE(second.CreateAppMutex());
    // Nobody listens yet: the second start finds no one to hand over to.
    EXPECT_FALSE(second.SendCommandLine("x", 200));
    first.Close();
    EXPECT_TRUE(second.CreateAppMutex());
}

TEST_F(Instance, ASecondStartHandsOverItsCommandLineAndEnds) {
    SingleInstance first;
    ASSERT_TRUE(first.CreateAppMutex());
    std::vector<std::string> received;
    ASSERT_TRUE(first.Listen([&](const std::string& text) { received.push_back(text); }));
    struct stat st {};
    ASSERT_EQ(stat((InstanceFolder() + "/instance.socket").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 077, 0u);

    testsupport::ChildProcess second;
    // As the running program takes it: the relative name made whole in the
    // second start's folder, which is this one.
    const std::string args = "/dE: /tmp/\u5730\u56f3 " + std::filesystem::current_path().string() + "/trip.usr";
    ASSERT_TRUE(second.Start({KTV6_PROGRAM, "/dE:", "/tmp/\u5730\u56f3", "trip.usr"},
                             {"XDG_RUNTIME_DIR=" + dir.Path(), "QT_QPA_PLATFORM=offscreen"}));
    QElapsedTimer timer;
    timer.start();
    while (received.empty() && timer.elapsed() < 20000) {
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    }
    ASSERT_EQ(received.size(), 1u);
    EXPECT_EQ(received[0], args);
    for (int i = 0; i < 20; ++i) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    }
    EXPECT_EQ(second.Wait(20000), 0);
}

// A second start hands over the file its line names, and every other
// relative word, made whole in its own folder; options and whole paths stay
// as they are, and a line that names no file there names none in another.
TEST(HandOverLine, MakesTheNamesWholeInTheSecondStartsFolder) {
    testsupport::TempDir dir;
    const std::string folder = dir.File("start");
    std::filesystem::create_directories(folder + "/sub");
    std::ofstream(folder + "/p5.usr") << "x";
    std::ofstream(folder + "/my trip.usr") << "x";
    std::ofstream(folder + "/sub/coast.qmp") << "x";
    const struct {
        const char* line;
        std::string handed;
    } cases[] = {
        {"p5.usr", folder + "/p5.usr"},
        {"./p5.usr", folder + "/p5.usr"},
        {"/dE: p5.usr", "/dE: " + folder + "/p5.usr"},
        {"my trip.usr", folder + "/my trip.usr"},
        {"/noslow sub/coast.qmp", "/noslow " + folder + "/sub/coast.qmp"},
        {"missing.usr", folder + "/missing.usr"},
        {"/dE: only here.usr", "/dE: " + folder + "/only " + folder + "/here.usr"},
        {"/tmp/elsewhere.usr", "/tmp/elsewhere.usr"},
        {"", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(HandOverLine(c.line, folder), c.handed) << c.line;
    }
}

}  // namespace
}  // namespace ktv
