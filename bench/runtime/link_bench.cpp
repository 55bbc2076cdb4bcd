// Messages between two processes over a loopback TCP link against plain
// sockets doing the same stop-and-wait exchange of 1003-byte blocks in the same
// run: a request and its reply, and one-way messages in bulk (the link layer
// waits for the Ack of each packet; the plain sender for a 4-byte answer).
//
// The program is both sides: started with QP_LINK_BENCH_PEER set it runs only
// the benchmark BM_Peer, which is the peer: a host whose module 7 answers
// requests in kind and takes one-way messages, beside a plain socket that
// answers each block it reads.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "bench/bench_main.h"
#include "control/runtime/streams/byte_block.h"
#include "control/runtime/messaging/codec_table.h"
#include "control/runtime/directory/component_directory.h"
#include "control/runtime/directory/directory_client.h"
#include "control/runtime/links/link_layer.h"
#include "control/runtime/links/link_table.h"
#include "control/runtime/links/route_table.h"
#include "control/runtime/links/socket_link_manager.h"
#include "control/runtime/links/tests/link_probe.h"
#include "control/runtime/messaging/message_router.h"
#include "control/runtime/directory/module_proxy.h"
#include "control/runtime/directory/runtime_tasks.h"
#include "control/runtime/messaging/serve_mailbox.h"
#include "control/runtime/messaging/task_launcher.h"
#include "platform/net/tcp_socket.h"
#include "platform/net/tests/tcp_socket_probe.h"
#include "platform/timebase/timebase.h"
#include "platform/window/process_info.h"

extern char** environ;

namespace {

constexpr int32_t kBlock = 1003;
// A request's header (mailbox, module, id, reply address) and a one-way
// message's, with the data's u32 length: the data that makes the message 1003
// bytes long.
constexpr uint32_t kRequestData = kBlock - 18 - 4;
constexpr uint32_t kOneWayData = kBlock - 8 - 4;
constexpr int kBulkBlocks = 100;
constexpr int32_t kBulkAnswer = 4;

struct DataRequest : qp::RequestMessage {
    DataRequest() : RequestMessage(7, 10000) {}
    qp::ByteBlock data;
};
struct DataNote : qp::Message {
    explicit DataNote(uint16_t id = 0) : Message(7, id) {}
    qp::ByteBlock data;
};

template <typename T>
void WriteData(const qp::Message& m, qp::BinaryStream& s) {
    qp::WriteByteBlock(s, static_cast<const T&>(m).data);
}
template <typename T, uint16_t Id>
void ReadData(qp::CountedPtr<qp::Message>& out, qp::BinaryStream& s) {
    qp::CountedPtr<T> m = qp::CountedNew<T>();
    m->id = Id;
    qp::ReadByteBlock(s, m->data);
    out = m;
}

// One-way 0 is the reply, 1 the bulk message; request 10000 asks for a reply.
constexpr qp::MessageCodec kOneWay[] = {{WriteData<DataNote>, ReadData<DataNote, 0>},
                                        {WriteData<DataNote>, ReadData<DataNote, 1>}};
constexpr qp::MessageCodec kRequests[] = {{WriteData<DataRequest>, ReadData<DataRequest, 10000>}};
constexpr qp::CodecTableRow kRow{2, kOneWay, 1, kRequests};

int32_t EchoTask(int32_t) {
    qp::Mailbox mailbox;
    {
        qp::DirectoryClient directory(qp::DirectoryAddressOf({}));
        (void)directory.DirectoryRegisterComponent(7, qp::kProviderPriority, qp::MailboxAddress(mailbox), {1, 0, 0});
    }
    qp::ServeMailbox(mailbox, [](const qp::Message& message) {
        if (const auto* request = dynamic_cast<const DataRequest*>(&message)) {
            qp::CountedPtr<DataNote> reply = qp::CountedNew<DataNote>();
            reply->data = request->data;
            (void)qp::MessagePost(request->reply, reply, qp::kRequestTimeoutMs);
        }
    });
    return 0;
}

void StartFirmware() {
    qp::CodecTableSetRow(7, &kRow);
    qp::InstallRuntimeTasks();
    qp::InstallLinkLayer();
    qp::SetTaskEntry(qp::kPlotterTask, EchoTask);
    qp::FirmwareStart(platform::ProgramPath());
    qp::LinkStart();
}

uint16_t ListenOnFreePort() {
    for (int attempt = 0; attempt < 10; ++attempt) {
        platform::TcpSocket probe;
        uint32_t address = 0;
        uint16_t port = 0;
        if (probe.Create() && probe.Bind(platform::kLoopbackAddress, 0) &&
            platform::TcpSocketProbe::LocalAddress(probe, address, port)) {
            probe.Close();
            (void)qp::NetworkStartListening(port);
            if (qp::LinkProbe::Listening(qp::TheSocketLinkManager())) {
                return port;
            }
        }
    }
    return 0;
}

// The plain peer: each connection names the size of its answers in its first
// two bytes, then gets that many bytes back for every block it sends.
void ServePlain(platform::TcpSocket& listener) {
    for (;;) {
        auto connection = std::make_shared<platform::TcpSocket>();
        if (!listener.Accept(*connection) || !connection->SetNoDelay(true)) {
            return;
        }
        std::thread([connection] {
            uint8_t size[2];
            if (platform::ReceiveAll(*connection, size, 2) != 2) {
                return;
            }
            std::vector<uint8_t> block(kBlock);
            const std::vector<uint8_t> answer(static_cast<size_t>(size[0] | size[1] << 8));
            while (platform::ReceiveAll(*connection, block.data(), kBlock) == kBlock &&
                   platform::SendAll(*connection, answer.data(), static_cast<int32_t>(answer.size()))) {
            }
        }).detach();
    }
}

// The peer's whole life: prints "<link port> <plain port>", serves until its
// input ends.
[[noreturn]] void RunPeer() {
    StartFirmware();
    platform::TcpSocket plain;
    uint32_t address = 0;
    uint16_t plain_port = 0;
    if (!plain.Create() || !plain.Bind(platform::kLoopbackAddress, 0) || !plain.Listen(4) ||
        !platform::TcpSocketProbe::LocalAddress(plain, address, plain_port)) {
        std::_Exit(1);
    }
    std::thread([&plain] { ServePlain(plain); }).detach();
    std::printf("%u %u\n", ListenOnFreePort(), plain_port);
    std::fflush(stdout);
    char c;
    while (read(0, &c, 1) > 0) {
    }
    std::_Exit(0);
}

void BM_Peer(benchmark::State&) {
    RunPeer();
}

const bool g_peer_registered =
    std::getenv("QP_LINK_BENCH_PEER") != nullptr && benchmark::RegisterBenchmark("BM_Peer", BM_Peer) != nullptr;

// This side: its own firmware linked to a peer process.
struct Link {
    Link() {
        StartFirmware();
        const uint16_t own_port = ListenOnFreePort();
        int in[2], out[2];
        if (own_port == 0 || pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0) {
            return;
        }
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, in[0], 0);
        posix_spawn_file_actions_adddup2(&actions, out[1], 1);
        std::vector<char*> env;
        for (char** e = environ; *e != nullptr; ++e) {
            env.push_back(*e);
        }
        std::string peer_flag = "QP_LINK_BENCH_PEER=1";
        env.push_back(peer_flag.data());
        env.push_back(nullptr);
        char self[] = "/proc/self/exe";
        char filter[] = "--benchmark_filter=BM_Peer";
        char* argv[] = {self, filter, nullptr};
        const int spawned = posix_spawn(&peer, self, &actions, nullptr, argv, env.data());
        posix_spawn_file_actions_destroy(&actions);
        close(in[0]);
        close(out[1]);
        peer_input = in[1];
        FILE* ports = fdopen(out[0], "r");
        unsigned link_port = 0;
        if (spawned != 0 || std::fscanf(ports, "%u %u", &link_port, &plain_port) != 2) {
            return;
        }
        std::fclose(ports);
        if (!qp::NetworkAddSendSocketConnection(platform::kLoopbackAddress, static_cast<uint16_t>(link_port))) {
            return;
        }
        const uint32_t start = platform::GetTickCount();
        while (platform::TickDiff(platform::GetTickCount(), start) < 30000) {
            const qp::RouteTableRows rows = qp::TheRouteTable().Copy();
            if (rows.count == 1) {
                peer_host = rows.hosts[0];
                qp::ModuleProxy probe(7, qp::DirectoryAddressOf(peer_host));
                if (probe.Destination().host == peer_host) {
                    ready = true;
                    return;
                }
            }
            platform::SleepMs(20);
        }
    }

    pid_t peer = -1;
    int peer_input = -1;
    unsigned plain_port = 0;
    qp::HostAddress peer_host;
    bool ready = false;
};

Link& TheLink() {
    static Link* const link = [] {
        auto* l = new Link;
        std::atexit([] {
            Link& made = TheLink();
            if (made.peer > 0) {
                kill(made.peer, SIGKILL);
                waitpid(made.peer, nullptr, 0);
            }
            qp::LinkStop();
            qp::FirmwareStop();
        });
        return l;
    }();
    return *link;
}

qp::ByteBlock Data(uint32_t n) {
    std::vector<uint8_t> bytes(n, 0x5A);
    qp::ByteBlock block;
    (void)qp::ByteBlockFromData(block, bytes.data(), n);
    return block;
}

bool Echo(qp::ModuleProxy& proxy, uint32_t n) {
    qp::CountedPtr<DataRequest> request = qp::CountedNew<DataRequest>();
    request->data = Data(n);
    qp::CountedPtr<qp::Message> reply;
    return proxy.SyncCall(request, 0, reply, 5000) == 0;
}

// The peer's module 7, or nothing (the benchmark then fails) when the link to
// the peer could not be made.
std::unique_ptr<qp::ModuleProxy> PeerModule(benchmark::State& state) {
    if (!TheLink().ready) {
        state.SkipWithError("no link to the peer");
        return nullptr;
    }
    return std::make_unique<qp::ModuleProxy>(7, qp::DirectoryAddressOf(TheLink().peer_host));
}

void BM_LinkRequestReply(benchmark::State& state) {
    const std::unique_ptr<qp::ModuleProxy> proxy = PeerModule(state);
    if (!proxy) {
        return;
    }
    for (auto _ : state) {
        if (!Echo(*proxy, kRequestData)) {
            state.SkipWithError("request failed");
            return;
        }
    }
}
BENCHMARK(BM_LinkRequestReply)->UseRealTime();

void BM_LinkBulk(benchmark::State& state) {
    const std::unique_ptr<qp::ModuleProxy> proxy = PeerModule(state);
    if (!proxy) {
        return;
    }
    for (auto _ : state) {
        for (int i = 0; i < kBulkBlocks; ++i) {
            qp::CountedPtr<DataNote> note = qp::CountedNew<DataNote>(1);
            note->data = Data(kOneWayData);
            (void)proxy->Post(note);
        }
        // Served after every message before it.
        if (!Echo(*proxy, 1)) {
            state.SkipWithError("request failed");
            return;
        }
    }
}
BENCHMARK(BM_LinkBulk)->UseRealTime();

// A plain connection to the peer whose answers are `answer` bytes long.
bool Connect(platform::TcpSocket& s, uint16_t answer) {
    const uint8_t size[2] = {static_cast<uint8_t>(answer), static_cast<uint8_t>(answer >> 8)};
    return TheLink().ready && s.Create() &&
           s.Connect(platform::kLoopbackAddress, static_cast<uint16_t>(TheLink().plain_port), 5000) &&
           s.SetNoDelay(true) && platform::SendAll(s, size, 2);
}

bool Exchange(platform::TcpSocket& s, std::vector<uint8_t>& block, int32_t answer) {
    return platform::SendAll(s, block.data(), kBlock) && platform::ReceiveAll(s, block.data(), answer) == answer;
}

// Per iteration `blocks` blocks, each answered with `answer` bytes.
void PlainExchanges(benchmark::State& state, int blocks, int32_t answer) {
    platform::TcpSocket s;
    if (!Connect(s, static_cast<uint16_t>(answer))) {
        state.SkipWithError("no plain connection to the peer");
        return;
    }
    std::vector<uint8_t> block(kBlock, 0x5A);
    for (auto _ : state) {
        for (int i = 0; i < blocks; ++i) {
            if (!Exchange(s, block, answer)) {
                state.SkipWithError("exchange failed");
                return;
            }
        }
    }
}

void BM_PlainRequestReply(benchmark::State& state) {
    PlainExchanges(state, 1, kBlock);
}
BENCHMARK(BM_PlainRequestReply)->UseRealTime();

// The blocks and the one that stands for the link's closing request.
void BM_PlainBulk(benchmark::State& state) {
    PlainExchanges(state, kBulkBlocks + 1, kBulkAnswer);
}
BENCHMARK(BM_PlainBulk)->UseRealTime();

// Time ratios: at most 2, that is at least half the plain sockets' rate.
QP_BENCH_RATIO("request and reply of 1003-byte messages over a TCP link", "BM_LinkRequestReply/real_time",
               "BM_PlainRequestReply/real_time", qpbench::AtMost(2.0));
QP_BENCH_RATIO("one-way 1003-byte messages in bulk over a TCP link", "BM_LinkBulk/real_time", "BM_PlainBulk/real_time",
               qpbench::AtMost(2.0));

}  // namespace
