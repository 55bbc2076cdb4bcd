// A test host whose data store, file manager and map database take every
// request and never answer one: the far end of a link that has gone quiet.
#include <mutex>
#include <vector>

#include "control/datastore/ds_catalogue.h"
#include "control/mapdb/service/db_catalogue.h"
#include "control/runtime/directory/component_directory.h"
#include "control/runtime/directory/directory_client.h"
#include "control/runtime/messaging/serve_mailbox.h"
#include "control/runtime/messaging/task_launcher.h"
#include "control/storage/fl_catalogue.h"
#include "testsupport/test_host/test_host.h"

namespace qp {
namespace {

int32_t SilentModulesTask(int32_t) {
    // The modules' messages must be readable here for requests to arrive.
    ModuleCodecAnchor<kDSModule>();
    ModuleCodecAnchor<kFLModule>();
    ModuleCodecAnchor<kDBModule>();
    Mailbox mailbox;
    {
        DirectoryClient directory(DirectoryAddressOf({}));
        for (const int32_t module : {kDSModule, kFLModule, kDBModule}) {
            (void)directory.DirectoryRegisterComponent(module, kProviderPriority, MailboxAddress(mailbox), {1, 0, 0});
        }
    }
    // Held, not dropped: a request let go unanswered would be answered for us.
    static std::mutex mutex;
    static std::vector<CountedPtr<Message>> held;
    ServeMailbox(mailbox, [](const Message& message) {
        std::lock_guard lock(mutex);
        held.emplace_back(const_cast<Message*>(&message));
    });
    return 0;
}

}  // namespace
}  // namespace qp

int main() {
    return qp::testhost::RunTestHost(
        {.install = [] { qp::SetTaskEntry(qp::kDataStorageTask, qp::SilentModulesTask); }, .command = {}});
}
