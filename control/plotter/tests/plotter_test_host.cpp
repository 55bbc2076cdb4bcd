// A test host that also runs the plotter, for tests of the plotter between
// hosts. Commands beside the test host's own (hosts as "<id> <instance>"):
//   wait-pl <host> <ms>       ok | fail        until this host's directory lists
//                                              the plotter there
//   pl-own <host> <code>      ok               registers the layer with that host's
//                                              plotter, owned by a mailbox here that
//                                              never answers
//   pl-layers                 ok <count>       layers registered with this host's
//                                              plotter
//   pl-draw <id>              ok | fail        asks this host's plotter for a frame
//                                              of request <id> on a canvas here,
//                                              without updates
//   pl-report <ms>            ok done <id> <steps> | ok aborted <id> | fail
//                                              the next report of a frame
#include <cstdint>
#include <string>
#include <vector>

#include "control/graphics/gr_client.h"
#include "control/plotter/pl_catalogue.h"
#include "control/plotter/pl_client.h"
#include "control/plotter/plotter_module.h"
#include "control/plotter/tests/plotter_state_probe.h"
#include "control/runtime/directory/component_directory.h"
#include "control/runtime/messaging/mailbox.h"
#include "control/runtime/messaging/module_ids.h"
#include "control/runtime/messaging/task_launcher.h"
#include "testsupport/test_host/test_host.h"

namespace {

// Made on the command thread once the firmware runs, and kept for the host's
// life.
qp::Mailbox& Owner() {
    static qp::Mailbox* const owner = new qp::Mailbox;
    return *owner;
}
qp::Mailbox& Reports() {
    static qp::Mailbox* const reports = new qp::Mailbox;
    return *reports;
}
qp::ResourceHandle& Canvas() {
    static qp::ResourceHandle* const canvas = new qp::ResourceHandle;
    return *canvas;
}

std::string Report(int32_t ms) {
    qp::CountedPtr<qp::Message> message;
    if (qp::MailboxTake(Reports(), message) != 0 &&
        (qp::MailboxWait(Reports(), ms, {}) != 0 || qp::MailboxTake(Reports(), message) != 0)) {
        return "fail";
    }
    if (const auto* done = dynamic_cast<const qp::PLFrameDoneMessage*>(message.Get())) {
        return "ok done " + std::to_string(done->RequestID) + " " + std::to_string(done->Steps);
    }
    if (const auto* aborted = dynamic_cast<const qp::PLFrameAbortedMessage*>(message.Get())) {
        return "ok aborted " + std::to_string(aborted->RequestID);
    }
    return "ok other " + std::to_string(message->id);
}

bool Command(const std::vector<std::string>& w, std::string& reply) {
    const auto number = [&](size_t i) -> int64_t { return i < w.size() ? std::stoll(w[i]) : 0; };
    const auto host = [&](size_t i) {
        return qp::HostAddress{static_cast<uint16_t>(number(i)), static_cast<uint32_t>(number(i + 1))};
    };
    const std::string& c = w[0];
    if (c == "wait-pl") {
        reply = qp::testhost::WaitUntilServed(host(1), qp::kPLModule, static_cast<int32_t>(number(3)));
    } else if (c == "pl-own") {
        qp::PLClient client({host(1), {}});
        client.PLRegisterLayer(static_cast<qp::LayerCode>(number(3)), qp::MailboxAddress(Owner()));
        reply = client.IsLocal() ? "fail local" : "ok";
    } else if (c == "pl-layers") {
        reply = "ok " + std::to_string(qp::PlotterStateProbe::LayerCount(*qp::ThePlotterState()));
    } else if (c == "pl-draw") {
        if (Canvas().IsEmpty()) {
            qp::GRClient graphics(qp::MessageAddress{});
            if (graphics.RequestCanvas({16, 16}, 0, 0, Canvas()) != 0) {
                reply = "fail";
                return true;
            }
        }
        qp::PLClient client(qp::MessageAddress{});
        client.DrawFrame(static_cast<uint16_t>(number(1)), {}, 0, Canvas(), qp::ResourceHandle(), {0, 0, 1000, 1000},
                         0, {}, 1, 0, qp::MailboxAddress(Reports()));
        reply = "ok";
    } else if (c == "pl-report") {
        reply = Report(static_cast<int32_t>(number(1)));
    } else {
        return false;
    }
    return true;
}

}  // namespace

int main() {
    // The stand-in module runs in the row of the data search, which this host
    // does not load.
    return qp::testhost::RunTestHost({[] { qp::PLModuleLoad(); }, Command, qp::kDataSearchTask});
}
