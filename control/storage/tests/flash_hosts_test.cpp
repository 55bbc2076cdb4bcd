// The file manager between two hosts as processes linked over loopback TCP:
// one writes a file onto the other's Single File Device through
// FLProgrammerClient, packet by packet, each waiting for its reply.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "control/storage/tests/memory_device.h"
#include "testsupport/temp_dir.h"
#include "testsupport/test_host/test_host_process.h"

namespace qp::testhost {
namespace {

constexpr int kWaitMs = 30000;
const std::string kWait = " " + std::to_string(kWaitMs);

TEST(FlashHosts, AHostWritesAFileOntoAnotherHostsSingleFileDevice) {
    testsupport::TempDir dir;
    const std::string path = dir.File("saved.usr");
    std::ofstream(path, std::ios::binary) << std::string(70000, 'x');

    TestHostProcess server, writer;
    ASSERT_TRUE(server.Start(QP_STORAGE_TEST_HOST));
    ASSERT_TRUE(writer.Start(QP_STORAGE_TEST_HOST));
    ASSERT_EQ(server.Ask("single-file " + path), "ok");
    // Both ends take part in the network as hosts that listen.
    ASSERT_NE(writer.Listen(), 0);
    const uint16_t port = server.Listen();
    ASSERT_NE(port, 0);
    ASSERT_EQ(writer.Ask("connect " + std::to_string(port)), "ok");
    ASSERT_EQ(writer.Ask("wait-fl " + server.Host() + kWait), "ok");

    // Packets of 20479 bytes, the most that a peer reads.
    constexpr uint32_t kSize = 150000;
    const std::string written = writer.Ask("fl-write " + server.Host() + " " + std::to_string(kSize) + " 20479");
    ASSERT_EQ(written.substr(0, 3), "ok ") << written;
    const std::string file = written.substr(3);
    EXPECT_EQ(writer.Ask("fl-status " + server.Host() + " " + file), "ok " + std::to_string(kSize) + " 0");

    std::ifstream in(path, std::ios::binary);
    const std::vector<uint8_t> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    ASSERT_EQ(bytes.size(), kSize) << "nothing of the longer file is left";
    for (uint32_t i = 0; i < kSize; ++i) {
        ASSERT_EQ(bytes[i], qp::testing::MemoryDevice::PatternByte(i)) << "at " << i;
    }

    EXPECT_EQ(writer.Quit(), 0);
    EXPECT_EQ(server.Quit(), 0);
}

}  // namespace
}  // namespace qp::testhost
