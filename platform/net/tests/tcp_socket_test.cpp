#include "platform/net/tcp_socket.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "platform/net/tests/tcp_socket_probe.h"
#include "platform/thread/thread.h"
#include "platform/timebase/timebase.h"

namespace platform {
namespace {

// A listener on a free loopback port.
struct Listener {
    Listener() {
        EXPECT_TRUE(socket.Create());
        EXPECT_TRUE(socket.Bind(kLoopbackAddress, 0));
        EXPECT_TRUE(socket.Listen(0x7FFFFFFF));
        uint32_t address = 0;
        EXPECT_TRUE(platform::TcpSocketProbe::LocalAddress(socket, address, port));
        EXPECT_NE(port, 0);
    }
    TcpSocket socket;
    uint16_t port = 0;
};

// A connected pair over loopback: `client` opened it, `server` accepted it.
struct Connection {
    Connection() {
        EXPECT_TRUE(client.Create());
        EXPECT_TRUE(client.Connect(kLoopbackAddress, listener.port, 5000));
        EXPECT_TRUE(listener.socket.Accept(server));
    }
    Listener listener;
    TcpSocket client;
    TcpSocket server;
};

TEST(TcpSocket, ConnectsSendsAndReceivesWithPeerAddresses) {
    Connection c;
    EXPECT_TRUE(c.client.SetNoDelay(true));
    EXPECT_TRUE(c.server.SetNoDelay(true));
    uint32_t address = 0;
    uint16_t port = 0;
    ASSERT_TRUE(c.server.PeerAddress(address, port));
    EXPECT_EQ(address, kLoopbackAddress);
    uint16_t client_port = 0;
    ASSERT_TRUE(platform::TcpSocketProbe::LocalAddress(c.client, address, client_port));
    EXPECT_EQ(port, client_port);

    const std::vector<uint8_t> sent{1, 2, 3, 4, 5};
    ASSERT_TRUE(SendAll(c.client, sent.data(), 5));
    // A receive takes what has arrived, at most what it asks for.
    std::vector<uint8_t> got(17);
    ASSERT_EQ(ReceiveAll(c.server, got.data(), 2), 2);
    EXPECT_EQ(got[0], 1);
    EXPECT_EQ(got[1], 2);
    const int32_t rest = c.server.Receive(got.data(), 17);
    EXPECT_GE(rest, 1);
    EXPECT_LE(rest, 3);

    c.client.Close();
    EXPECT_FALSE(c.client.IsOpen());
    EXPECT_EQ(c.client.Send(sent.data(), 1), -1) << "a closed socket sends nothing";
    // The bytes not yet read, then the end of the stream.
    int32_t r = 0;
    do {
        r = c.server.Receive(got.data(), 17, 5000);
    } while (r > 0);
    EXPECT_EQ(r, 0);
}

TEST(TcpSocket, ReceiveAllJoinsSendsAndReportsAPeerThatClosesShort) {
    Connection c;
    std::vector<uint8_t> block(3000);
    for (size_t i = 0; i < block.size(); ++i) {
        block[i] = static_cast<uint8_t>(i * 7);
    }
    Thread sender;
    ASSERT_TRUE(sender.Start("sender", [&] {
        for (size_t at = 0; at < block.size(); at += 1000) {
            EXPECT_TRUE(SendAll(c.client, block.data() + at, 1000));
            SleepMs(5);
        }
        EXPECT_TRUE(SendAll(c.client, block.data(), 10));
        c.client.Close();
    }));
    std::vector<uint8_t> got(3000);
    ASSERT_EQ(ReceiveAll(c.server, got.data(), 3000, 5000), 3000);
    EXPECT_EQ(got, block);
    EXPECT_EQ(ReceiveAll(c.server, got.data(), 20, 5000), 0) << "10 bytes, then the peer closed";
    sender.Join();
}

TEST(TcpSocket, FailuresCarryTheirErrorNumber) {
    // A port bound and not listening: nobody else takes it meanwhile.
    TcpSocket bound;
    ASSERT_TRUE(bound.Create());
    ASSERT_TRUE(bound.Bind(kLoopbackAddress, 0));
    uint32_t address = 0;
    uint16_t quiet_port = 0;
    ASSERT_TRUE(platform::TcpSocketProbe::LocalAddress(bound, address, quiet_port));
    TcpSocket client;
    ASSERT_TRUE(client.Create());
    EXPECT_FALSE(client.Connect(kLoopbackAddress, quiet_port, 5000)) << "nothing listens there";
    EXPECT_EQ(client.LastError(), ECONNREFUSED);

    Connection c;
    uint8_t byte = 0;
    const uint32_t start = GetTickCount();
    EXPECT_EQ(c.server.Receive(&byte, 1, 50), -1);
    EXPECT_EQ(c.server.LastError(), ETIMEDOUT);
    EXPECT_GE(TickDiff(GetTickCount(), start), 50u);

    // A second listener on a port in use is refused.
    TcpSocket second;
    ASSERT_TRUE(second.Create());
    EXPECT_FALSE(second.Bind(kLoopbackAddress, c.listener.port) && second.Listen(1));
    EXPECT_EQ(second.LastError(), EADDRINUSE);
}

TEST(TcpSocket, AListenerPortCanBeOpenedAgainOnceClosed) {
    uint16_t port = 0;
    {
        Connection c;  // leaves a connection behind in the system's tables
        port = c.listener.port;
    }
    TcpSocket again;
    ASSERT_TRUE(again.Create());
    EXPECT_TRUE(again.Bind(kAnyAddress, port));
    EXPECT_TRUE(again.Listen(1));
}

// Each way of ending a blocked call, from another thread.
TEST(TcpSocket, BlockedCallsEndOnCloseShutdownAndCancel) {
    struct Case {
        const char* name;
        void (*end)(TcpSocket& blocked);
        int32_t expected;  // what the blocked receive returns
    };
    const Case cases[] = {
        {"close", [](TcpSocket& s) { s.Close(); }, -1},
        {"shutdown", [](TcpSocket& s) { EXPECT_TRUE(s.Shutdown()); }, 0},
        {"cancel", [](TcpSocket&) { CancelBlockingCalls(); }, -1},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        Connection c;
        int32_t result = 99;
        Thread receiver;
        ASSERT_TRUE(receiver.Start("receiver", [&] {
            uint8_t byte = 0;
            result = c.server.Receive(&byte, 1);
        }));
        SleepMs(30);
        k.end(c.server);
        receiver.Join();
        EXPECT_EQ(result, k.expected);
    }
}

TEST(TcpSocket, ABlockedAcceptEndsOnCancelAndCloseAndACancelEndsOnlyWhatIsBlocked) {
    for (const bool cancel : {true, false}) {
        SCOPED_TRACE(cancel ? "cancel" : "close");
        Listener l;
        bool accepted = true;
        Thread acceptor;
        TcpSocket connection;
        ASSERT_TRUE(acceptor.Start("acceptor", [&] { accepted = l.socket.Accept(connection); }));
        SleepMs(30);
        if (cancel) {
            CancelBlockingCalls();
        } else {
            l.socket.Close();
        }
        acceptor.Join();
        EXPECT_FALSE(accepted);
        EXPECT_FALSE(connection.IsOpen());
        if (cancel) {
            EXPECT_EQ(l.socket.LastError(), ECANCELED);
            TcpSocket client;
            ASSERT_TRUE(client.Create());
            ASSERT_TRUE(client.Connect(kLoopbackAddress, l.port, 5000));
            EXPECT_TRUE(l.socket.Accept(connection));
        }
    }
}

// The one wait of a listener that reads the first bytes of the connections it
// accepted itself: a connection to accept, bytes or an end on one of those, or
// the close of the listener end it.
TEST(TcpSocket, AListenerWaitsForAConnectionOrForBytesOnTheConnectionsItHolds) {
    Connection c;
    TcpSocket& listener = c.listener.socket;
    const std::vector<TcpSocket*> held{&c.server};
    std::vector<uint8_t> readable;
    TcpSocket none;
    EXPECT_FALSE(listener.Accept(none, 0)) << "no connection waits";
    EXPECT_EQ(listener.LastError(), ETIMEDOUT);
    ASSERT_TRUE(listener.WaitForConnectionOrBytes(held, readable, 0));
    EXPECT_EQ(readable, std::vector<uint8_t>{0}) << "nothing came";

    const uint8_t byte = 7;
    ASSERT_TRUE(SendAll(c.client, &byte, 1));
    ASSERT_TRUE(listener.WaitForConnectionOrBytes(held, readable, kNoTimeout));
    EXPECT_EQ(readable, std::vector<uint8_t>{1});
    uint8_t got = 0;
    ASSERT_EQ(c.server.Receive(&got, 1, 0), 1);
    EXPECT_EQ(got, 7);

    TcpSocket second;
    ASSERT_TRUE(second.Create());
    ASSERT_TRUE(second.Connect(kLoopbackAddress, c.listener.port, 5000));
    ASSERT_TRUE(listener.WaitForConnectionOrBytes(held, readable, kNoTimeout));
    EXPECT_EQ(readable, std::vector<uint8_t>{0}) << "a connection to accept";
    TcpSocket second_accepted;
    EXPECT_TRUE(listener.Accept(second_accepted, 0));

    c.client.Close();
    ASSERT_TRUE(listener.WaitForConnectionOrBytes(held, readable, kNoTimeout));
    EXPECT_EQ(readable, std::vector<uint8_t>{1}) << "the end of the stream";
    EXPECT_EQ(c.server.Receive(&got, 1, 0), 0);

    bool waited = true;
    Thread waiter;
    ASSERT_TRUE(waiter.Start("waiter", [&] {
        std::vector<uint8_t> none_readable;
        waited = listener.WaitForConnectionOrBytes({}, none_readable, kNoTimeout);
    }));
    SleepMs(30);
    listener.Close();
    waiter.Join();
    EXPECT_FALSE(waited);
}

// A connect that waits for nothing, as the listener connects back: its
// outcome is read once the listener's wait says the socket is ready, to a
// port that listens and to one that does not.
TEST(TcpSocket, AConnectBegunWithoutWaitingIsReadOnceReady) {
    Listener listening;
    TcpSocket bound;  // bound, not listening: the connect is refused
    ASSERT_TRUE(bound.Create());
    ASSERT_TRUE(bound.Bind(kLoopbackAddress, 0));
    uint32_t address = 0;
    uint16_t refusing = 0;
    ASSERT_TRUE(platform::TcpSocketProbe::LocalAddress(bound, address, refusing));
    struct Case {
        const char* what;
        uint16_t port;
        bool connected;
        int error;
    };
    const Case cases[] = {
        {"a port that listens", listening.port, true, 0},
        {"a port nobody listens on", refusing, false, ECONNREFUSED},
    };
    Listener waiter;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TcpSocket s;
        ASSERT_TRUE(s.Create());
        ASSERT_TRUE(s.BeginConnect(kLoopbackAddress, c.port));
        std::vector<uint8_t> ready;
        ASSERT_TRUE(waiter.socket.WaitForConnectionOrBytes({}, {&s}, false, ready, kNoTimeout));
        ASSERT_EQ(ready, std::vector<uint8_t>{1});
        EXPECT_EQ(s.Connected(), c.connected);
        EXPECT_EQ(s.LastError(), c.error);
    }
}

// Whether the peer has ended a connection is seen without reading it, while
// bytes still wait to be read.
TEST(TcpSocket, APeersEndIsSeenWithoutReading) {
    Connection c;
    EXPECT_FALSE(c.server.PeerEnded());
    const uint8_t byte = 7;
    ASSERT_TRUE(SendAll(c.client, &byte, 1));
    EXPECT_FALSE(c.server.PeerEnded()) << "bytes are no end";
    c.client.Close();
    for (const uint32_t start = GetTickCount(); !c.server.PeerEnded() && TickDiff(GetTickCount(), start) < 5000;) {
        SleepMs(5);
    }
    EXPECT_TRUE(c.server.PeerEnded());
    uint8_t got = 0;
    EXPECT_EQ(c.server.Receive(&got, 1, 0), 1) << "the byte is still there";
    EXPECT_EQ(got, byte);
}

}  // namespace
}  // namespace platform
