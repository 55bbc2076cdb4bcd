#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <thread>

#include "platform/sanitizers.h"
#include "testsupport/ascii_raster.h"
#include "testsupport/child_process.h"
#include "testsupport/loopback_port.h"
#include "testsupport/process.h"
#include "testsupport/program_end.h"
#include "testsupport/program_files.h"
#include "testsupport/pty_pair.h"
#include "testsupport/temp_dir.h"

namespace testsupport {
namespace {

TEST(RunCommand, PassesInputAndCapturesBothOutputsAndTheExitCode) {
    const std::string big(200000, 'x');  // more than a pipe holds
    auto r = RunCommand({"sh", "-c", "wc -c; echo oops >&2; exit 3"}, big);
    EXPECT_EQ(r.exit_code, 3);
    EXPECT_EQ(r.out, "200000\n");
    EXPECT_EQ(r.err, "oops\n");

    EXPECT_EQ(RunCommand({"no-such-program-here"}).exit_code, -1);
    EXPECT_TRUE(HaveProgram("sh"));
    EXPECT_FALSE(HaveProgram("no-such-program-here"));
}

// The test program's home, configuration, data, cache, runtime and temporary
// folders are its own: inside one folder made for it, the runtime folder the
// user's alone; a TempDir lies there too.
TEST(TestProgramFolders, HoldEveryFolderThatTheProgramWrites) {
    const char* home = std::getenv("HOME");
    ASSERT_NE(home, nullptr);
    const std::filesystem::path own = std::filesystem::path(home).parent_path();
    EXPECT_EQ(own.filename().string().rfind("qp-tests-", 0), 0u) << own;
    for (const char* variable :
         {"HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_RUNTIME_DIR", "TMPDIR"}) {
        const char* folder = std::getenv(variable);
        ASSERT_NE(folder, nullptr) << variable;
        EXPECT_EQ(std::filesystem::path(folder).parent_path(), own) << variable;
        EXPECT_TRUE(std::filesystem::is_directory(folder)) << variable;
    }
    struct stat runtime {};
    ASSERT_EQ(stat(std::getenv("XDG_RUNTIME_DIR"), &runtime), 0);
    EXPECT_EQ(runtime.st_mode & 0777, 0700u);
    TempDir dir;
    EXPECT_EQ(std::filesystem::path(dir.Path()).parent_path(), std::filesystem::path(std::getenv("TMPDIR")));
}

// The files that CMake names for a program (qp_program_files): a built target,
// a file of the tree and a folder of the build, each found from the running
// program's folder as one absolute path, whatever folder the checkout is in.
TEST(ProgramFiles, AreFoundFromTheProgramsOwnFolder) {
    const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe");
    EXPECT_EQ(std::string(OWN_PROGRAM), self.string());
    EXPECT_EQ(std::string(OWN_FOLDER), self.parent_path().string());
    EXPECT_EQ(OWN_PROGRAM, OWN_PROGRAM);  // the same text for the same file, for the life of the program
    std::ifstream source(OWN_SOURCE);
    const std::string text((std::istreambuf_iterator<char>(source)), std::istreambuf_iterator<char>());
    EXPECT_NE(text.find("TEST(ProgramFiles, AreFoundFromTheProgramsOwnFolder)"), std::string::npos) << OWN_SOURCE;
    EXPECT_TRUE(std::filesystem::path(OWN_SOURCE).is_absolute()) << OWN_SOURCE;
}

TEST(TempDir, IsRemovedWithItsContent) {
    std::string path;
    {
        TempDir dir;
        path = dir.Path();
        std::ofstream(dir.File("a.txt")) << "x";
        std::filesystem::create_directory(dir.File("sub"));
        ASSERT_TRUE(std::filesystem::exists(dir.File("a.txt")));
    }
    EXPECT_FALSE(std::filesystem::exists(path));
}

TEST(AsciiRaster, IgnoresIndentationAndReportsDifferingRows) {
    const std::string art = RenderAscii(3, 2, [](int x, int y) { return x == y ? '#' : '.'; });
    EXPECT_EQ(art, "#..\n.#.\n");
    EXPECT_RASTER(art, R"(
        #..
        .#.
    )");
    const auto diff = AsciiRasterEquals(art, "#..\n..#\n");
    ASSERT_FALSE(diff);
    EXPECT_NE(std::string(diff.message()).find(".#. | ..#  <"), std::string::npos) << diff.message();
}

TEST(ChildProcess, SpeaksLineByLineWithItsEnvironmentAndIsReapedWhateverHappens) {
    ChildProcess shell;
    ASSERT_TRUE(shell.Start({"sh", "-c", "while read line; do echo \"$GREETING $line\"; done"}, {"GREETING=hi"}));
    EXPECT_EQ(shell.Ask("there"), "hi there");
    EXPECT_EQ(shell.Ask("again"), "hi again");
    EXPECT_FALSE(shell.ReadLine(50).has_value()) << "nothing more printed";
    shell.Send("last");
    shell.Kill();
    EXPECT_FALSE(shell.Running());
    EXPECT_FALSE(shell.Send("to nobody"));

    // A variable given replaces the inherited one: the program reads the
    // given one.
    ChildProcess given;
    ASSERT_TRUE(given.Start({"printenv", "HOME"}, {"HOME=/given/home"}));
    EXPECT_EQ(given.ReadLine(10000), "/given/home");

    ChildProcess ending;
    ASSERT_TRUE(ending.Start({"sh", "-c", "exit 4"}));
    EXPECT_EQ(ending.Wait(5000), 4);
    // Asked without waiting: not while it runs; once it ended, its code.
    ChildProcess reader;
    ASSERT_TRUE(reader.Start({"sh", "-c", "read line; exit 3"}));
    int exit_code = 0;
    EXPECT_FALSE(reader.Ended(exit_code)) << "it waits for its line";
    EXPECT_TRUE(reader.Running());
    reader.Send("go");
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!reader.Ended(exit_code) && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_EQ(exit_code, 3);
    EXPECT_FALSE(reader.Running());
    ChildProcess sleeper;
    ASSERT_TRUE(sleeper.Start({"sleep", "30"}));
    EXPECT_EQ(sleeper.Wait(50), -1) << "killed when it does not end in time";
    EXPECT_FALSE(sleeper.Running());
    EXPECT_FALSE(ChildProcess().Start({"no-such-program-here"}));
}

// Stop returns once the program has stopped, not when the signal is sent: a
// line sent then is not answered until the program goes on.
TEST(ChildProcess, StopsAndGoesOn) {
    ChildProcess shell;
    ASSERT_TRUE(shell.Start({"sh", "-c", "while read line; do echo \"got $line\"; done"}));
    ASSERT_TRUE(shell.Stop(30000));
    EXPECT_TRUE(shell.Running());
    shell.Send("while stopped");
    EXPECT_FALSE(shell.ReadLine(300).has_value()) << "a stopped program answers nothing";
    shell.Signal(SIGCONT);
    EXPECT_EQ(shell.ReadLine(30000), "got while stopped");
    shell.Kill();
    EXPECT_FALSE(shell.Stop(1000)) << "nothing to stop";
}

TEST(PtyPair, CarriesBytesFromOneEndToTheOther) {
    QP_REQUIRE_PROGRAM("socat");
    PtyPair cable;
    ASSERT_TRUE(cable.Start());
    const int a = open(cable.end_a.c_str(), O_RDWR | O_NOCTTY);
    const int b = open(cable.end_b.c_str(), O_RDWR | O_NOCTTY);
    ASSERT_GE(a, 0);
    ASSERT_GE(b, 0);
    // Both ways, every byte value as it was sent (the ends are raw).
    for (const auto& [from, to] : {std::pair{a, b}, {b, a}}) {
        std::string sent;
        for (int i = 0; i < 256; ++i) {
            sent += static_cast<char>(i);
        }
        ASSERT_EQ(write(from, sent.data(), sent.size()), static_cast<ssize_t>(sent.size()));
        std::string got;
        pollfd ready{to, POLLIN, 0};
        while (got.size() < sent.size() && poll(&ready, 1, 5000) == 1) {
            char buffer[512];
            const ssize_t n = read(to, buffer, sizeof buffer);
            ASSERT_GT(n, 0);
            got.append(buffer, static_cast<size_t>(n));
        }
        EXPECT_EQ(got, sent);
    }
    close(a);
    close(b);
}

TEST(FreeLoopbackPort, IsOneThatCanBeListenedOn) {
    const uint16_t port = FreeLoopbackPort();
    ASSERT_NE(port, 0);
    const int listener = socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_GE(listener, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(port);
    EXPECT_EQ(bind(listener, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
    EXPECT_EQ(listen(listener, 1), 0);
    close(listener);
}

#ifdef QP_ADDRESS_SANITIZER
// The end of a test program checks for leaks itself, before the libraries'
// teardown: a block nobody holds any more still fails the program there.
TEST(EndTestProgram, ALeakLeftByTheTestsFailsTheProgram) {
    EXPECT_DEATH(
        {
            // Only the ended thread's stack held the block's address.
            std::thread([] {
                volatile int* lost = new int[16];
                lost[0] = 1;
            }).join();
            (void)EndTestProgram(0);
        },
        "detected memory leaks");
}
#endif

}  // namespace
}  // namespace testsupport
