// Any bytes as the unit modules' messages arriving from a peer (general
// manager, event generator, GPS, keys, menus, navigation, modules 13 and 21,
// sonar, test, window framework, window system, serial, alarm, sound with its
// audio lists, module 7), ids without a message among them: each is read by
// its codec and delivered by the router to a mailbox of this host.
// Nothing may crash; every message that arrives writes bytes that read back to
// a message writing the same bytes; and every counted object made on the way is
// gone once the messages are.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "control/clients/al_client.h"
#include "control/clients/eg_client.h"
#include "control/clients/gm_client.h"
#include "control/clients/gp_client.h"
#include "control/clients/ky_client.h"
#include "control/clients/module13_client.h"
#include "control/clients/module21_client.h"
#include "control/clients/module3_client.h"
#include "control/clients/module7_client.h"
#include "control/clients/ms_client.h"
#include "control/clients/nv_client.h"
#include "control/clients/se_client.h"
#include "control/clients/sn_client.h"
#include "control/clients/te_client.h"
#include "control/clients/wf_client.h"
#include "control/clients/ws_client.h"
#include "control/runtime/memory/counted_heap.h"
#include "control/runtime/messaging/codec_table.h"
#include "control/runtime/messaging/mailbox.h"
#include "control/runtime/streams/memory_stream.h"
#include "fuzz/runtime/peer_message_input.h"

namespace {

using peerfuzz::Check;
using peerfuzz::Kind;

// Every id of the modules' counts and one beyond each. The corpus names each
// kind by its place in this list, so a module joins at the end.
std::vector<Kind> Kinds() {
    std::vector<Kind> kinds;
    for (const uint32_t module :
         {qp::kEGModule, qp::kGMModule, qp::kKYModule, qp::kModule13, qp::kModule21, qp::kSNModule, qp::kTEModule,
          qp::kWFModule, qp::kWSModule, qp::kSEModule, qp::kGPModule, qp::kNVModule, qp::kMSModule, qp::kALModule,
          qp::kSoundModule, qp::kModule7}) {
        const qp::ModuleMessageCounts counts = qp::ModuleCounts(module);
        for (int id = 0; id <= counts.one_way; ++id) {
            kinds.push_back({static_cast<uint16_t>(module), static_cast<uint16_t>(id)});
        }
        for (int id = 0; id <= counts.requests; ++id) {
            kinds.push_back({static_cast<uint16_t>(module), static_cast<uint16_t>(qp::kFirstRequestId + id)});
        }
    }
    return kinds;
}

void Run(const uint8_t* data, size_t size) {
    static const std::vector<Kind> kinds = Kinds();
    // A kind byte names one of 256 kinds, fewer than the modules have: the
    // high half of the first byte turns the list by multiples of 64, so that
    // every kind can be named.
    std::vector<Kind> turned = kinds;
    std::rotate(turned.begin(), turned.begin() + static_cast<ptrdiff_t>((data[0] >> 4) * 64 % turned.size()),
                turned.end());
    qp::Mailbox mailbox;
    peerfuzz::DeliverAll(data, size, turned, mailbox.address);
    qp::CountedPtr<qp::Message> message;
    while (qp::MailboxTake(mailbox, message) == 0) {
        peerfuzz::CheckRewrites(*message);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2) {
        return 0;
    }
    // One message of each module, so that their codec rows are in the program.
    static const bool rows = [] {
        (void)qp::CountedNew<qp::EGPost3Message>();
        (void)qp::CountedNew<qp::GMPost0Message>();
        (void)qp::CountedNew<qp::KYKeyDownMessage>();
        (void)qp::CountedNew<qp::Module13Message0>();
        (void)qp::CountedNew<qp::Module21ResultA>();
        (void)qp::CountedNew<qp::SNPost51Message>();
        (void)qp::CountedNew<qp::TEResetMessage>();
        (void)qp::CountedNew<qp::WFWindowCommandMessage>();
        (void)qp::CountedNew<qp::WSOwnerMessage>();
        (void)qp::CountedNew<qp::SENumberMessage>();
        (void)qp::CountedNew<qp::GPAutoSearchMessage>();
        (void)qp::CountedNew<qp::NVMessage3>();
        (void)qp::CountedNew<qp::MSEmptyContextMenuMessage>();
        (void)qp::CountedNew<qp::ALCancelAlarm>();
        (void)qp::CountedNew<qp::AudioValueMessage>();
        (void)qp::CountedNew<qp::Module7Values0>();
        return true;
    }();
    (void)rows;
    const int32_t usage_before = qp::HeapUsage();
    Run(data, size);
    Check(qp::HeapUsage() == usage_before);
    return 0;
}
