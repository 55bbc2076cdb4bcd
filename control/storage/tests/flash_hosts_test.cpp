// The file manager between two hosts as processes linked over loopback TCP: one
// writes a file onto the other's Single File Device through FLProgrammerClient,
// packet by packet, each waiting for its reply; and the rows a host leaves on
// the other go when it is lost.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "control/storage/tests/memory_device.h"
#include "testsupport/program_files.h"
#include "testsupport/temp_dir.h"
#include "testsupport/test_host/test_host_process.h"

namespace qp::testhost {
namespace {

// A server whose Single File Device is the host file `path`, and a client host
// linked to it that sees its file manager.
class FlashHostsTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::ofstream(path, std::ios::binary) << std::string(70000, 'x');
        ASSERT_TRUE(server.Start(QP_STORAGE_TEST_HOST));
        ASSERT_TRUE(client.Start(QP_STORAGE_TEST_HOST));
        ASSERT_EQ(server.Ask("single-file " + path), "ok");
        // The server sends over a connection of its own, to the port the client
        // listens on.
        ASSERT_NE(client.Listen(), 0);
        const uint16_t port = server.Listen();
        ASSERT_NE(port, 0);
        ASSERT_EQ(client.Ask("connect " + std::to_string(port)), "ok");
        ASSERT_EQ(client.Ask("wait-fl " + server.Host() + kWait), "ok");
    }

    testsupport::TempDir dir;
    const std::string path = dir.File("saved.usr");
    TestHostProcess server, client;
};

TEST_F(FlashHostsTest, AHostWritesAFileOntoAnotherHostsSingleFileDevice) {
    // Packets of 20479 bytes, the most that a peer reads.
    constexpr uint32_t kSize = 150000;
    const std::string written = client.Ask("fl-write " + server.Host() + " " + std::to_string(kSize) + " 20479");
    ASSERT_EQ(written.substr(0, 3), "ok ") << written;
    const std::string file = written.substr(3);
    EXPECT_EQ(client.Ask("fl-status " + server.Host() + " " + file), "ok " + std::to_string(kSize) + " 0");

    std::ifstream in(path, std::ios::binary);
    const std::vector<uint8_t> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    ASSERT_EQ(bytes.size(), kSize) << "nothing of the longer file is left";
    for (uint32_t i = 0; i < kSize; ++i) {
        ASSERT_EQ(bytes[i], qp::testing::MemoryDevice::PatternByte(i)) << "at " << i;
    }

    EXPECT_EQ(client.Quit(), 0);
    EXPECT_EQ(server.Quit(), 0);
}

TEST_F(FlashHostsTest, AHostThatIsLostTakesItsSubscriptionAndOpenFileWithIt) {
    ASSERT_EQ(server.Ask("fl-rows"), "ok 0 0");
    ASSERT_EQ(client.Ask("fl-hold " + server.Host()).substr(0, 3), "ok ");
    ASSERT_EQ(server.AskUntil("fl-rows", "ok 1 1"), "ok 1 1");

    // Killed, it says goodbye to nobody: only its link going tells of it.
    client.Process().Kill();
    EXPECT_EQ(server.Ask("wait-no-route " + client.Host() + kWait), "ok");
    EXPECT_EQ(server.AskUntil("fl-rows", "ok 0 0"), "ok 0 0");
    EXPECT_EQ(server.Quit(), 0);
}

}  // namespace
}  // namespace qp::testhost
