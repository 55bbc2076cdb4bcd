// A test unit for the link's transfers: a test host that runs a real data
// store and answers the test module's product information and the window
// framework's symbol list, so that a connection can read the unit's limits and
// move waypoints, routes, icons and trails to and from it. QP_LINK_UNIT_DIR
// names the folder of its data store file. Commands beside the test host's own:
//   wait-ds <ms>     ok | fail      until the data store takes writes
//   counts           ok <waypoints> <routes> <icons> <trails>
//                                   what the store holds
//   route <number>   ok <name>:<leg>,<leg>... | fail
//                                   one route as the store holds it
//   trail <number>   ok <name>:<points> | fail
//   busy-ds <ms>     ok             the store is busy for that long from now,
//                                   as while it compacts its log: what comes
//                                   for it waits in its mailbox meanwhile
//                                   (the next command waits until it is done)
#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "control/clients/te_client.h"
#include "control/clients/wf_client.h"
#include "control/datastore/ds_module.h"
#include "control/runtime/directory/component_directory.h"
#include "control/runtime/directory/directory_client.h"
#include "control/runtime/messaging/message_router.h"
#include "control/runtime/messaging/module_ids.h"
#include "control/runtime/messaging/serve_mailbox.h"
#include "control/runtime/messaging/task_launcher.h"
#include "control/runtime/sync/recursive_lock.h"
#include "platform/timebase/timebase.h"
#include "testsupport/test_host/test_host.h"

namespace qp {
namespace {

// The symbols the unit shows: 10000 to 10043 but 10030.
constexpr uint32_t kFirstSymbol = 10000;
constexpr uint32_t kSymbolCount = 44;
constexpr uint32_t kMissingSymbol = 10030;

template <typename Class, typename Fn>
bool If(const Message& message, Fn fn) {
    if (const auto* m = dynamic_cast<const Class*>(&message)) {
        fn(*m);
        return true;
    }
    return false;
}

bool AnswerUnitRequest(const Message& m) {
    return If<TEGetProductInfoRequest>(m,
                                       [](const auto& r) {
                                           AnswerRequest(r, [](TEProductInfoReply& reply) {
                                               reply.ProductName = CellStringFromText("Chart-7", -1);
                                               reply.ProductID = 310;
                                               reply.Version = {3, 5, 0};
                                               reply.Timestamp = CellStringFromText("2006-01-02", -1);
                                               return 0;
                                           });
                                       }) ||
           If<WFGetWaypointSymbolsUsedRequest>(m, [](const auto& r) {
               AnswerRequest(r, [](WFWaypointSymbolsUsedReply& reply) {
                   reply.Symbols.NumSymbols = kSymbolCount - 1;
                   reply.Symbols.Symbols = CountedArrayNew<SymbolID>(kSymbolCount - 1);
                   uint32_t n = 0;
                   for (uint32_t s = kFirstSymbol; s < kFirstSymbol + kSymbolCount; ++s) {
                       if (s != kMissingSymbol) {
                           reply.Symbols.Symbols[n++] = s;
                       }
                   }
                   return 0;
               });
           });
}

int32_t UnitTask(int32_t) {
    Mailbox mailbox;
    {
        DirectoryClient directory(DirectoryAddressOf({}));
        for (const int32_t module : {kTEModule, kWFModule}) {
            (void)directory.DirectoryRegisterComponent(module, kProviderPriority, MailboxAddress(mailbox), {1, 0, 0});
        }
    }
    ServeMailbox(mailbox, [](const Message& message) { (void)AnswerUnitRequest(message); });
    return 0;
}

std::string Text(const CellString& cells) {
    const CountedPtr<char> text = CellStringToText(cells);
    return text ? text.Get() : "";
}

// The thread that keeps the store busy, joined by the next command.
struct BusyStore {
    std::thread holder;
    void Join() {
        if (holder.joinable()) {
            holder.join();
        }
    }
    ~BusyStore() { Join(); }
};

BusyStore& Busy() {
    static BusyStore busy;
    return busy;
}

bool Command(const std::vector<std::string>& w, std::string& reply) {
    const auto number = [&](size_t i) -> int64_t { return i < w.size() ? std::stoll(w[i]) : 0; };
    DSDatabase* store = TheDSDatabase();
    Busy().Join();
    const std::string& c = w[0];
    if (c == "busy-ds") {
        std::atomic<bool> held{false};
        Busy().holder = std::thread([store, ms = static_cast<uint32_t>(number(1)), &held] {
            RecursiveLockGuard guard(store->Lock());
            held = true;
            platform::SleepMs(ms);
        });
        while (!held) {
            platform::SleepMs(1);
        }
        reply = "ok";
    } else if (c == "wait-ds") {
        const uint32_t start = platform::GetTickCount();
        const auto ready = [] { return TheComponentDirectory().DirectoryCountInstances(kDSModule) > 0; };
        while (!ready() && platform::TickDiff(platform::GetTickCount(), start) < static_cast<uint32_t>(number(1))) {
            platform::SleepMs(20);
        }
        reply = ready() ? "ok" : "fail";
    } else if (c == "counts") {
        uint16_t waypoints = 0;
        uint16_t routes = 0;
        uint16_t icons = 0;
        uint16_t trails = 0;
        (void)store->GetNumWaypoints(waypoints);
        (void)store->GetNumRoutes(routes);
        (void)store->GetNumIcons(icons);
        (void)store->GetNumTrails(trails);
        reply = "ok " + std::to_string(waypoints) + " " + std::to_string(routes) + " " + std::to_string(icons) + " " +
                std::to_string(trails);
    } else if (c == "route") {
        const auto route = static_cast<int16_t>(number(1));
        CellString name;
        uint16_t legs = 0;
        if (store->GetRouteName(route, name) != 0 || store->GetNumRouteLegs(route, legs) != 0) {
            reply = "fail";
            return true;
        }
        reply = "ok " + Text(name) + ":";
        for (uint16_t leg = 0; leg < legs; ++leg) {
            uint16_t waypoint = 0;
            (void)store->GetRouteLeg(route, static_cast<int16_t>(leg), waypoint);
            reply += (leg == 0 ? "" : ",") + std::to_string(waypoint);
        }
    } else if (c == "trail") {
        const auto trail = static_cast<int16_t>(number(1));
        CellString name;
        uint16_t points = 0;
        if (store->GetTrailName(trail, name) != 0 || store->GetNumTrailPoints(trail, points) != 0) {
            reply = "fail";
            return true;
        }
        reply = "ok " + Text(name) + ":" + std::to_string(points);
    } else {
        return false;
    }
    return true;
}

}  // namespace
}  // namespace qp

int main() {
    qp::testhost::TestHostHooks hooks{.install =
                                          [] {
                                              qp::DSModuleLoad();
                                              qp::SetTaskEntry(qp::kDataSearchTask, qp::UnitTask);
                                          },
                                      .command = qp::Command};
    if (const char* dir = std::getenv("QP_LINK_UNIT_DIR")) {
        hooks.program_path = std::string(dir) + "/unit.exe";
    }
    return qp::testhost::RunTestHost(hooks);
}
