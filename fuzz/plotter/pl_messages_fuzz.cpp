// Any bytes as the plotter's messages arriving from a peer (the input form of
// peer_message_input.h): each is read by its codec, delivered by the router
// and served as the Plotter task serves it, on a plotter whose overlay layers
// are registered. What the plotter posts to itself is served in later rounds.
// Nothing may crash, and every counted object made on the way is gone once the
// module is.
#include <cstdint>
#include <vector>

#include "control/graphics/gr_client.h"
#include "control/plotter/plotter_module.h"
#include "control/plotter/plotter_task.h"
#include "control/runtime/memory/counted_heap.h"
#include "control/runtime/messaging/mailbox.h"
#include "control/runtime/messaging/module_ids.h"
#include "fuzz/runtime/peer_message_input.h"

namespace {

using peerfuzz::Check;
using peerfuzz::Kind;

// Every id of module 17, the first id beyond each range, and the network
// server's notice that a host left.
std::vector<Kind> Kinds() {
    std::vector<Kind> kinds;
    for (uint16_t id = 0; id <= 11; ++id) {
        kinds.push_back({qp::kPLModule, id});
    }
    kinds.push_back({qp::kPLModule, 10000});
    kinds.push_back({qp::kPLModule, 12});
    kinds.push_back({qp::kPLModule, 10001});
    kinds.push_back({qp::kNWModule, 1});
    return kinds;
}

// The overlays answer themselves through the plotter's mailbox, one layer per
// round.
constexpr int kRounds = 16;

void Run(const uint8_t* data, size_t size) {
    static const std::vector<Kind> kinds = Kinds();
    qp::PLModuleLoad();
    {
        qp::PlotterState& state = *qp::ThePlotterState();
        qp::Mailbox server;
        state.SetOwnAddress(qp::MailboxAddress(server));
        state.RegisterOverlayLayers();
        peerfuzz::DeliverAll(data, size, kinds, server.address);
        for (int round = 0; round < kRounds; ++round) {
            std::vector<qp::CountedPtr<qp::Message>> taken;
            qp::CountedPtr<qp::Message> message;
            while (qp::MailboxTake(server, message) == 0) {
                taken.push_back(message);
            }
            for (qp::CountedPtr<qp::Message>& m : taken) {
                qp::PlotterDispatch(state, m);
            }
        }
    }
    qp::PLModuleUnload();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2) {
        return 0;
    }
    // The first module client of the process builds the firmware's lasting
    // tables; they are not the plotter's to give back.
    static const bool warmed = [] {
        const qp::GRClient graphics(qp::MessageAddress{});
        return true;
    }();
    (void)warmed;
    const int32_t usage_before = qp::HeapUsage();
    Run(data, size);
    Check(qp::HeapUsage() == usage_before);
    return 0;
}
