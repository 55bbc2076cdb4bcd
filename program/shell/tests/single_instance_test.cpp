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

// A frame holds the arguments one by one, blanks and all: each arrives as the
// argument it was, whatever pieces the bytes come in.
TEST(HandOver, FramesSurviveArrivingInPieces) {
    const std::vector<std::string> arguments = {"/dE:", "/home/\u00e5sa/\u5730\u56f3/my trip.usr", "", "b.usr"};
    ASSERT_TRUE(FitsHandOver(arguments));
    const std::string frame = EncodeHandOver(arguments);
    using namespace std::string_literals;
    const std::string text = "/dE:\0/home/\u00e5sa/\u5730\u56f3/my trip.usr\0\0b.usr\0"s;
    ASSERT_EQ(frame.substr(4), text);
    EXPECT_EQ(static_cast<uint8_t>(frame[0]), text.size());
    for (size_t piece = 1; piece <= frame.size(); ++piece) {
        HandOverDecoder decoder;
        for (size_t at = 0; at < frame.size(); at += piece) {
            decoder.Feed(frame.data() + at, std::min(piece, frame.size() - at));
        }
        ASSERT_EQ(decoder.state(), HandOverDecoder::State::Done) << piece;
        EXPECT_EQ(decoder.Arguments(), arguments);
    }
}

// No arguments are none; a last argument without its zero byte is still one;
// a length past the most a frame holds is refused, and arguments that would
// need one are not handed over at all.
TEST(HandOver, EmptyFramesLastArgumentsAndOversizedLengths) {
    HandOverDecoder empty;
    const std::string nothing = EncodeHandOver({});
    EXPECT_EQ(empty.Feed(nothing.data(), nothing.size()), HandOverDecoder::State::Done);
    EXPECT_TRUE(empty.Arguments().empty());
    HandOverDecoder unended;
    const char last[] = {'\x07', '\0', '\0', '\0', 'a', '\0', 'b', ' ', 'c', '.', 'u'};
    EXPECT_EQ(unended.Feed(last, sizeof last), HandOverDecoder::State::Done);
    EXPECT_EQ(unended.Arguments(), (std::vector<std::string>{"a", "b c.u"}));
    HandOverDecoder big;
    const char huge[] = {'\xff', '\xff', '\xff', '\x7f', 'x'};
    EXPECT_EQ(big.Feed(huge, sizeof huge), HandOverDecoder::State::Bad);
    EXPECT_TRUE(FitsHandOver({std::string(kMaxHandOverBytes - 1, 'a')}));
    EXPECT_FALSE(FitsHandOver({std::string(kMaxHandOverBytes - 1, 'a'), ""}));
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
    EXPECT_FALSE(second.SendCommandLine({"x"}, 200));
    first.Close();
    EXPECT_TRUE(second.CreateAppMutex());
}

TEST_F(Instance, ASecondStartHandsOverItsCommandLineAndEnds) {
    SingleInstance first;
    ASSERT_TRUE(first.CreateAppMutex());
    std::vector<std::vector<std::string>> received;
    ASSERT_TRUE(first.Listen([&](const std::vector<std::string>& arguments) { received.push_back(arguments); }));
    struct stat st {};
    ASSERT_EQ(stat((InstanceFolder() + "/instance.socket").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 077, 0u);

    testsupport::ChildProcess second;
    // As the running program takes it: the relative name made whole in the
    // second start's folder, which is this one.
    const std::vector<std::string> args = {"/dE:", "/tmp/\u5730\u56f3",
                                           std::filesystem::current_path().string() + "/my trip.usr"};
    ASSERT_TRUE(second.Start({KTV6_PROGRAM, "/dE:", "/tmp/\u5730\u56f3", "my trip.usr"},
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

// A second start hands over each argument that names a file made whole in
// its own folder, blanks and all, as one name; options and whole paths stay
// as they are. No name is looked up: what is missing is the running
// program's to say.
TEST(HandOverArguments, MakesEachNameWholeInTheSecondStartsFolder) {
    const std::string folder = "/home/u/start";
    const struct {
        std::vector<std::string> arguments;
        std::vector<std::string> handed;
    } cases[] = {
        {{"p5.usr"}, {folder + "/p5.usr"}},
        {{"./p5.usr"}, {folder + "/p5.usr"}},
        {{"/dE:", "p5.usr"}, {"/dE:", folder + "/p5.usr"}},
        {{"my p5.usr"}, {folder + "/my p5.usr"}},
        {{"/noslow", "sub/coast.qmp"}, {"/noslow", folder + "/sub/coast.qmp"}},
        {{"bad.usr", "c.usr"}, {folder + "/bad.usr", folder + "/c.usr"}},
        {{"/tmp/elsewhere.usr", "E:\\trip.usr"}, {"/tmp/elsewhere.usr", "E:\\trip.usr"}},
        {{}, {}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(HandOverArguments(c.arguments, folder), c.handed) << c.arguments.size();
    }
}

}  // namespace
}  // namespace ktv
