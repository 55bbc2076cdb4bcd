// A test host whose data store takes every request and never answers one: the
// far end of a link that has gone quiet.
#include <mutex>
#include <vector>

#include "control/datastore/ds_catalogue.h"
#include "control/runtime/directory/component_directory.h"
#include "control/runtime/directory/directory_client.h"
#include "control/runtime/messaging/serve_mailbox.h"
#include "control/runtime/messaging/task_launcher.h"
#include "testsupport/test_host/test_host.h"

namespace qp {
namespace {

int32_t SilentDataStoreTask(int32_t) {
    // The module's messages must be readable here for requests to arrive.
    ModuleCodecAnchor<kDSModule>();
    Mailbox mailbox;
    {
        DirectoryClient directory(DirectoryAddressOf({}));
        (void)directory.DirectoryRegisterComponent(kDSModule, kProviderPriority, MailboxAddress(mailbox), {1, 0, 0});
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
    return qp::testhost::RunTestHost({.install = [] { qp::SetTaskEntry(qp::kDataStorageTask, qp::SilentDataStoreTask); },
                                      .command = {}});
}
