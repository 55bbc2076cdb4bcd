// The test unit: a small unit of our own, for tests and for trying the program
// without a chart plotter. It starts a firmware with the modules that a unit
// serves to the program (the data store, the file manager with a simulated
// memory card in its card reader, the test module's product information and the
// window framework's symbols query) and links to the program over TCP or over a
// serial line.
//
//   test_unit [--folder DIR] [--card IMAGE] [--connect PORT] [--serial PATH]
//
//   --folder DIR    where its data store keeps its file and, in run/, what
//                   a machine keeps in its runtime folder (its card reader's
//                   port lock): a folder that is there; without it, a folder
//                   of its own in the temporary folder, removed at the end
//   --card IMAGE    the image of the card in the reader on its parallel port 1
//                   (made empty, 16 MiB, when missing); without it, no card
//   --connect PORT  links over TCP to the program listening on 127.0.0.1:PORT
//                   (the program's control connects back to this unit's port)
//   --serial PATH   links over the serial line PATH (one end of a
//                   pseudo-terminal pair, say) as its COM1
//
// It then prints "ready <host id> <host instance>" and is driven line by line
// on its standard input like the test host (testsupport/test_host/test_host.cpp:
// "listen", "connect <port>", "com <n>", "quit", ...), with one command more:
//   lpt <n>      ok | fail <code>    opens the card reader on parallel port n
//   card-refuse <n>  ok | fail       the card on parallel port 1 refuses its
//                                    next n data blocks with a write error
//   files        ok <n>              the number of files its file manager lists
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include "control/clients/te_client.h"
#include "control/clients/wf_client.h"
#include "control/datastore/ds_module.h"
#include "control/runtime/directory/component_directory.h"
#include "control/runtime/directory/directory_client.h"
#include "control/runtime/messaging/serve_mailbox.h"
#include "control/runtime/messaging/task_launcher.h"
#include "control/storage/card/parallel_port_card_reader.h"
#include "control/storage/file_manager.h"
#include "platform/lpt/lpt_port.h"
#include "platform/lpt/tests/simulated_hardware_probe.h"
#include "testsupport/test_host/test_host.h"

namespace qp {
namespace {

constexpr uint64_t kCardBytes = 16u << 20;
// What the unit says of itself.
constexpr const char* kProductName = "Test Unit";
constexpr uint32_t kProductID = 310;
constexpr uint16_t kMajorRevision = 3;
constexpr uint16_t kMinorRevision = 10;
// The waypoint symbols it shows: the first 15 of the unit numbering.
constexpr uint32_t kFirstSymbol = 10000;
constexpr uint16_t kSymbols = 15;

int32_t UnitTask(int32_t) {
    Mailbox mailbox;
    {
        DirectoryClient directory(DirectoryAddressOf({}));
        for (const int32_t module : {kTEModule, kWFModule}) {
            (void)directory.DirectoryRegisterComponent(module, kProviderPriority, MailboxAddress(mailbox),
                                                       {kMajorRevision, kMinorRevision, 0});
        }
    }
    ServeMailbox(mailbox, [](const Message& message) {
        if (const auto* info = dynamic_cast<const TEGetProductInfoRequest*>(&message)) {
            AnswerRequest(*info, [](TEProductInfoReply& reply) {
                reply.ProductName = CellStringFromText(kProductName, -1);
                reply.ProductID = kProductID;
                reply.ProjectID = 1;
                reply.Version = {kMajorRevision, kMinorRevision, 0};
                reply.Timestamp = CellStringFromText("2006-01-02", -1);
                return 0;
            });
        } else if (const auto* idle = dynamic_cast<const TEWaitForIdleRequest*>(&message)) {
            AnswerRequest(*idle, [](auto&) { return 0; });
        } else if (const auto* symbols = dynamic_cast<const WFGetWaypointSymbolsUsedRequest*>(&message)) {
            AnswerRequest(*symbols, [](WFWaypointSymbolsUsedReply& reply) {
                reply.Symbols.NumSymbols = kSymbols;
                reply.Symbols.Symbols = CountedArrayNew<SymbolID>(kSymbols);
                for (uint16_t i = 0; i < kSymbols; ++i) {
                    reply.Symbols.Symbols[i] = kFirstSymbol + i;
                }
                return 0;
            });
        }
    });
    return 0;
}

bool Command(const std::vector<std::string>& w, std::string& reply) {
    if (w[0] == "lpt" && w.size() == 2) {
        const int16_t r = OpenLptPort(static_cast<int16_t>(std::stoi(w[1])));
        reply = r == kLptOpened ? "ok" : "fail " + std::to_string(r);
        return true;
    }
    if (w[0] == "card-refuse" && w.size() == 2) {
        const std::shared_ptr<platform::SimulatedMmcCard> card = platform::SimulatedLptPortProbe::Card(*platform::SimulatedPort(1), 1);
        if (card == nullptr) {
            reply = "fail";
            return true;
        }
        platform::SimulatedCardFaults faults = platform::SimulatedMmcCardProbe::Faults(*card);
        faults.refused_writes = static_cast<uint32_t>(std::stoul(w[1]));
        platform::SimulatedMmcCardProbe::SetFaults(*card, faults);
        reply = "ok";
        return true;
    }
    if (w[0] == "files" && w.size() == 1) {
        uint16_t count = 0;
        reply = TheFLManager()->GetNumFiles(count) == 0 ? "ok " + std::to_string(count) : "fail";
        return true;
    }
    return false;
}

struct Options {
    std::string folder;
    std::string card;
    std::string connect;
    std::string serial;
};

bool ReadOptions(int argc, char** argv, Options& o) {
    for (int i = 1; i < argc; ++i) {
        const std::string name = argv[i];
        std::string* value = name == "--folder"    ? &o.folder
                             : name == "--card"    ? &o.card
                             : name == "--connect" ? &o.connect
                             : name == "--serial"  ? &o.serial
                                                   : nullptr;
        if (value == nullptr || i + 1 >= argc) {
            return false;
        }
        *value = argv[++i];
    }
    return o.connect.find_first_not_of("0123456789") == std::string::npos;
}

}  // namespace
}  // namespace qp

int main(int argc, char** argv) {
    qp::Options options;
    if (!qp::ReadOptions(argc, argv, options)) {
        std::cerr << "usage: test_unit [--folder DIR] [--card IMAGE] [--connect PORT] [--serial PATH]" << std::endl;
        return 2;
    }
    std::string own_folder;
    if (std::error_code ec; !options.folder.empty() && !std::filesystem::is_directory(options.folder, ec)) {
        // Its store would go to another folder without a word.
        std::cerr << "no folder " << options.folder << std::endl;
        return 2;
    }
    if (options.folder.empty()) {
        std::string pattern = (std::filesystem::temp_directory_path() / "test-unit-XXXXXX").string();
        if (mkdtemp(pattern.data()) == nullptr) {
            std::cerr << "no temporary folder" << std::endl;
            return 1;
        }
        own_folder = options.folder = pattern;
    }
    // The unit stands for another machine: what a machine keeps in its
    // runtime folder (the card reader's port lock among it) is its own, not
    // that of the program started from the same shell.
    const std::string runtime = options.folder + "/run";
    {
        std::error_code ec;
        std::filesystem::create_directory(runtime, ec);
        std::filesystem::permissions(runtime, std::filesystem::perms::owner_all,
                                     std::filesystem::perm_options::replace, ec);
        if (ec || !std::filesystem::is_directory(runtime, ec)) {
            std::cerr << "no runtime folder " << runtime << std::endl;
            return 1;
        }
    }
    setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
    qp::testhost::TestHostHooks hooks;
    qp::testhost::TestHostLife life;
    if (!options.card.empty()) {
        std::error_code ec;
        if (!std::filesystem::exists(options.card, ec)) {
            { std::ofstream create(options.card, std::ios::binary); }
            std::filesystem::resize_file(options.card, qp::kCardBytes, ec);
        }
        setenv("QP_LPT1_CARD1", options.card.c_str(), 1);
        // The simulated port is reached through its registers unless told
        // otherwise.
        setenv("QP_LPT_ROUTE", "ports", 0);
        life.first_commands.push_back("lpt 1");
    }
    if (!options.serial.empty()) {
        setenv("QP_COM1", options.serial.c_str(), 1);
        life.first_commands.push_back("com 1");
    }
    if (!options.connect.empty()) {
        life.first_commands.push_back("listen");
        life.first_commands.push_back("connect " + options.connect);
    }
    hooks.program_path = options.folder + "/unit.exe";
    hooks.install = [] {
        qp::FLManagerLoad();
        qp::DSModuleLoad();
        qp::SetTaskEntry(qp::kDataSearchTask, qp::UnitTask);
    };
    hooks.command = qp::Command;
    life.stopped = [own_folder] {
        if (!own_folder.empty()) {
            std::error_code ec;
            std::filesystem::remove_all(own_folder, ec);
        }
    };
    return qp::testhost::RunTestHost(hooks, life);
}
