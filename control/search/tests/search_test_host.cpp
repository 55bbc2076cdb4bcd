// A test host that also runs the data search task over its own data store and
// file manager, for tests of module 5 between hosts. QP_SEARCH_HOST_DIR names
// the folder of its data store file. Commands beside the test host's own
// (hosts as "<id> <instance>"; <at> is a host, or "here" for this host):
//   wait-dr <host> <ms>          ok | fail    until this host's directory lists
//                                             the data search there
//   wait-ds <ms>                 ok | fail    until this host's data store
//                                             takes writes
//   waypoint <lat> <lon> <name>  ok <number>  a waypoint of this host's store
//                                             (positions in Mercator units)
//   route <waypoint>...          ok <number>  a route of them in this order
//   single-file <path>           ok | fail    points the Single File Device
//   dr-count <at> <waypoint>     ok <status> <routes>
//   dr-nearest <at> <lat> <lon> <n>
//                                ok <number>:<name>... | fail
//                                             the nearest waypoints (kind 19)
//   dr-save <at> <file> <time>   ok <error> <updates> | fail
//   dr-load <at> <file>          ok <error> | fail
//                                             user data of every kind through
//                                             the Single File Device (slot 2)
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "control/datastore/ds_module.h"
#include "control/runtime/directory/component_directory.h"
#include "control/runtime/directory/directory_client.h"
#include "control/runtime/messaging/mailbox.h"
#include "control/runtime/messaging/module_ids.h"
#include "control/search/data_search_task.h"
#include "control/search/dr_client.h"
#include "control/storage/file_manager.h"
#include "control/storage/host_path.h"
#include "control/storage/single_file_device.h"
#include "testsupport/test_host/test_host.h"

namespace {

constexpr uint16_t kSingleFileSlot = 2;
constexpr int32_t kAnswerMs = 30000;

// The next message of the mailbox within the time; null when none came.
qp::CountedPtr<qp::Message> Next(qp::Mailbox& mailbox) {
    qp::CountedPtr<qp::Message> message;
    if (qp::MailboxTake(mailbox, message) != 0 &&
        (qp::MailboxWait(mailbox, kAnswerMs, {}) != 0 || qp::MailboxTake(mailbox, message) != 0)) {
        return nullptr;
    }
    return message;
}

std::string Nearest(qp::DRClient& client, double lat, double lon, uint16_t n) {
    qp::Mailbox answers;
    client.GetWaypointDistances(1, qp::RPositionFromMPosition({static_cast<int32_t>(lat), static_cast<int32_t>(lon)}),
                                n, qp::MailboxAddress(answers));
    const qp::CountedPtr<qp::Message> message = Next(answers);
    const auto* list = dynamic_cast<const qp::DRWaypointDistancesMessage*>(message.Get());
    if (list == nullptr) {
        return "fail";
    }
    std::string reply = "ok";
    for (const qp::DRWaypointDistance& e : list->Waypoints.entries) {
        const qp::CountedPtr<char> name = qp::CellStringToText(e.Name);
        reply += " " + std::to_string(e.Number) + ":" + (name ? name.Get() : "");
    }
    return reply;
}

// Sends the save or the load and waits for its end, counting the progress.
template <typename Done, typename Update>
std::string Transfer(qp::Mailbox& answers) {
    int updates = 0;
    for (;;) {
        const qp::CountedPtr<qp::Message> message = Next(answers);
        if (!message) {
            return "fail";
        }
        if (dynamic_cast<const Update*>(message.Get()) != nullptr) {
            ++updates;
        } else if (const auto* done = dynamic_cast<const Done*>(message.Get())) {
            return "ok " + std::to_string(done->Error) + " " + std::to_string(updates > 0 ? 1 : 0);
        }
    }
}

bool Command(const std::vector<std::string>& w, std::string& reply) {
    const auto number = [&](size_t i) -> int64_t { return i < w.size() ? std::stoll(w[i]) : 0; };
    // A host and the index of the word after it.
    const auto at = [&](size_t i, size_t& next) {
        if (i < w.size() && w[i] == "here") {
            next = i + 1;
            return qp::MessageAddress{};
        }
        next = i + 2;
        return qp::MessageAddress{{static_cast<uint16_t>(number(i)), static_cast<uint32_t>(number(i + 1))}, {0, 0}};
    };
    const std::string& c = w[0];
    qp::DSDatabase* store = qp::TheDSDatabase();
    size_t next = 0;
    if (c == "wait-dr") {
        const qp::HostAddress h{static_cast<uint16_t>(number(1)), static_cast<uint32_t>(number(2))};
        reply = qp::testhost::WaitUntilServed(h, qp::kDRModule, static_cast<int32_t>(number(3)));
    } else if (c == "wait-ds") {
        const auto ready = [] { return qp::TheComponentDirectory().DirectoryCountInstances(qp::kDSModule) > 0; };
        reply = qp::testhost::WaitFor(static_cast<int32_t>(number(1)), ready) ? "ok" : "fail";
    } else if (c == "waypoint" && w.size() == 4) {
        qp::DSWaypoint waypoint;
        waypoint.Position = {static_cast<int32_t>(number(1)), static_cast<int32_t>(number(2))};
        waypoint.Name = qp::CellStringFromText(w[3].c_str(), -1);
        uint16_t created = 0;
        reply =
            store->CreateWaypoint(waypoint, created) == qp::DSDatabase::kOk ? "ok " + std::to_string(created) : "fail";
    } else if (c == "route") {
        uint16_t route = 0;
        bool ok = store->CreateRoute(route) == qp::DSDatabase::kOk;
        for (size_t i = 1; ok && i < w.size(); ++i) {
            ok = store->InsertRouteLeg(static_cast<int16_t>(route), static_cast<int16_t>(i - 1),
                                       static_cast<uint16_t>(number(i))) == qp::DSDatabase::kOk;
        }
        reply = ok ? "ok " + std::to_string(route) : "fail";
    } else if (c == "single-file" && w.size() == 2) {
        qp::RecursiveLockGuard guard(qp::FLDeviceLock());
        auto* single = dynamic_cast<qp::SingleFileDevice*>(qp::TheFLManager()->devices[kSingleFileSlot].Get());
        if (single != nullptr) {
            single->SetFileName(qp::HostPathToCells(w[1]));
        }
        reply = single != nullptr ? "ok" : "fail";
    } else if (c == "dr-count") {
        qp::DRClient client(at(1, next));
        uint16_t routes = 99;
        const int32_t status = client.CountRoutesUsingWaypoint(static_cast<uint16_t>(number(next)), routes);
        reply = "ok " + std::to_string(status) + " " + std::to_string(routes);
    } else if (c == "dr-nearest") {
        qp::DRClient client(at(1, next));
        reply = Nearest(client, static_cast<double>(number(next)), static_cast<double>(number(next + 1)),
                        static_cast<uint16_t>(number(next + 2)));
    } else if (c == "dr-save" || c == "dr-load") {
        qp::DRClient client(at(1, next));
        qp::Mailbox answers;
        const qp::CellString file = qp::CellStringFromText(next < w.size() ? w[next].c_str() : "", -1);
        if (c == "dr-save") {
            client.SaveNamedUserData(15, kSingleFileSlot, file, static_cast<uint32_t>(number(next + 1)),
                                     qp::MailboxAddress(answers));
            reply = Transfer<qp::DRSaveUserDataDoneMessage, qp::DRSaveUserDataUpdateMessage>(answers);
        } else {
            client.LoadNamedUserData(15, kSingleFileSlot, file, qp::MailboxAddress(answers));
            reply = Transfer<qp::DRLoadUserDataDoneMessage, qp::DRLoadUserDataUpdateMessage>(answers);
        }
    } else {
        return false;
    }
    return true;
}

}  // namespace

int main() {
    qp::testhost::TestHostHooks hooks{.install =
                                          [] {
                                              qp::FLManagerLoad();
                                              qp::DSModuleLoad();
                                              qp::DRModuleLoad();
                                          },
                                      .command = Command};
    if (const char* dir = std::getenv("QP_SEARCH_HOST_DIR")) {
        hooks.program_path = std::string(dir) + "/host.exe";
    }
    return qp::testhost::RunTestHost(hooks);
}
