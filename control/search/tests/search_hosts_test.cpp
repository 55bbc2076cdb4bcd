// The data search between two hosts as processes, linked over loopback TCP and
// over a pseudo-terminal pair: a request, a search and a user-data save and
// load asked of the other host's task give what the same calls give on that
// host itself.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "testsupport/process.h"
#include "testsupport/program_files.h"
#include "testsupport/pty_pair.h"
#include "testsupport/temp_dir.h"
#include "testsupport/test_host/test_host_process.h"

namespace qp::testhost {
namespace {

std::vector<char> FileBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

class SearchHostsTest : public ::testing::Test {
protected:
    void StartHosts(const std::vector<std::string>& env_server, const std::vector<std::string>& env_client) {
        std::filesystem::create_directories(dir.File("server"));
        std::filesystem::create_directories(dir.File("client"));
        std::vector<std::string> s = env_server;
        s.push_back("QP_SEARCH_HOST_DIR=" + dir.File("server"));
        std::vector<std::string> c = env_client;
        c.push_back("QP_SEARCH_HOST_DIR=" + dir.File("client"));
        ASSERT_TRUE(server.Start(QP_SEARCH_TEST_HOST, s));
        ASSERT_TRUE(client.Start(QP_SEARCH_TEST_HOST, c));
    }
    void LinkOverTcp() {
        ASSERT_NO_FATAL_FAILURE(StartHosts({}, {}));
        ASSERT_NE(client.Listen(), 0);
        const uint16_t port = server.Listen();
        ASSERT_NE(port, 0);
        ASSERT_EQ(client.Ask("connect " + std::to_string(port)), "ok");
    }

    // The server's data, then each call made on the server itself and by the
    // client through the link: the same answers, and the same file saved.
    void ExpectTheSameAnswersBothWays() {
        ASSERT_EQ(client.Ask("wait-dr " + server.Host() + kWait), "ok");
        ASSERT_EQ(server.Ask("wait-ds" + kWait), "ok");
        ASSERT_EQ(client.Ask("wait-ds" + kWait), "ok");
        ASSERT_EQ(server.Ask("waypoint 0 0 ONE"), "ok 0");
        ASSERT_EQ(server.Ask("waypoint 1000 2000 TWO"), "ok 1");
        ASSERT_EQ(server.Ask("waypoint 50000 -3000 THREE"), "ok 2");
        ASSERT_EQ(server.Ask("route 0 1"), "ok 0");
        ASSERT_EQ(server.Ask("route 2 0"), "ok 1");

        const std::string there = server.Host();
        EXPECT_EQ(server.Ask("dr-count here 0"), "ok 0 2");
        EXPECT_EQ(client.Ask("dr-count " + there + " 0"), "ok 0 2");
        EXPECT_EQ(client.Ask("dr-count here 0"), "ok 0 0") << "the client's own store has no route";

        const std::string nearest = server.Ask("dr-nearest here 900 1900 2");
        EXPECT_EQ(nearest, "ok 1:TWO 0:ONE");
        EXPECT_EQ(client.Ask("dr-nearest " + there + " 900 1900 2"), nearest);

        const std::string local_file = dir.File("local.usr");
        const std::string remote_file = dir.File("remote.usr");
        ASSERT_EQ(server.Ask("single-file " + local_file), "ok");
        EXPECT_EQ(server.Ask("dr-save here " + local_file + " 777"), "ok 0 1");
        ASSERT_EQ(server.Ask("single-file " + remote_file), "ok");
        EXPECT_EQ(client.Ask("dr-save " + there + " " + remote_file + " 777"), "ok 0 1");
        const std::vector<char> saved = FileBytes(local_file);
        EXPECT_GT(saved.size(), 40u);
        EXPECT_EQ(FileBytes(remote_file), saved);

        // Loading it back on the server finds every record there already.
        EXPECT_EQ(client.Ask("dr-load " + there + " " + remote_file), "ok 0 1");
        EXPECT_EQ(server.Ask("dr-nearest here 900 1900 6"), "ok 1:TWO 0:ONE 2:THREE");
        // The client's own task loads it into the client's empty store, which
        // then answers the server as the server answered the client.
        ASSERT_EQ(client.Ask("single-file " + remote_file), "ok");
        EXPECT_EQ(client.Ask("dr-load here " + remote_file), "ok 0 1");
        ASSERT_EQ(server.Ask("wait-dr " + client.Host() + kWait), "ok");
        EXPECT_EQ(server.Ask("dr-count " + client.Host() + " 0"), "ok 0 2");
        EXPECT_EQ(server.Ask("dr-nearest " + client.Host() + " 900 1900 2"), nearest);

        EXPECT_EQ(client.Quit(), 0);
        EXPECT_EQ(server.Quit(), 0);
    }

    testsupport::TempDir dir;
    TestHostProcess server, client;
};

TEST_F(SearchHostsTest, OverLoopbackTcp) {
    ASSERT_NO_FATAL_FAILURE(LinkOverTcp());
    ExpectTheSameAnswersBothWays();
}

TEST_F(SearchHostsTest, OverAPseudoTerminalPair) {
    QP_REQUIRE_PROGRAM("socat");
    testsupport::PtyPair cable;
    ASSERT_TRUE(cable.Start(kWaitMs));
    ASSERT_NO_FATAL_FAILURE(StartHosts({"QP_COM1=" + cable.end_a}, {"QP_COM2=" + cable.end_b}));
    ASSERT_EQ(server.Ask("com 1"), "ok");
    ASSERT_EQ(client.Ask("com 2"), "ok");
    ExpectTheSameAnswersBothWays();
}

}  // namespace
}  // namespace qp::testhost
