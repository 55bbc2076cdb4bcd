// A test host that is also a small unit: it serves the test module's product
// information, for tests of the unit module clients between hosts. Commands
// beside the test host's own (hosts as "<id> <instance>"):
//   wait-te <host> <ms>   ok | fail    until this host's directory lists the
//                                      test module on that host
//   te-info <host>        ok <status> [<name>] <product id> <project id>
//                         <major>.<minor>.<internal> [<time stamp>]
//                                      asks that host's test module for its
//                                      product information
#include <string>
#include <vector>

#include "control/clients/te_client.h"
#include "control/runtime/directory/component_directory.h"
#include "control/runtime/directory/directory_client.h"
#include "control/runtime/messaging/mailbox.h"
#include "control/runtime/messaging/serve_mailbox.h"
#include "control/runtime/messaging/task_launcher.h"
#include "testsupport/test_host/test_host.h"

namespace {

int32_t TestUnitTask(int32_t) {
    qp::Mailbox mailbox;
    {
        qp::DirectoryClient directory(qp::DirectoryAddressOf({}));
        (void)directory.DirectoryRegisterComponent(qp::kTEModule, qp::kProviderPriority, qp::MailboxAddress(mailbox),
                                                   {3, 1, 4});
    }
    qp::ServeMailbox(mailbox, [](const qp::Message& message) {
        if (const auto* request = dynamic_cast<const qp::TEGetProductInfoRequest*>(&message)) {
            qp::AnswerRequest(*request, [](qp::TEProductInfoReply& reply) {
                reply.ProductName = qp::CellStringFromText("Unit-A7", -1);
                reply.ProductID = 310;
                reply.ProjectID = 0x80000001u;
                reply.Version = {4, 10, 2};
                reply.Timestamp = qp::CellStringFromText("2005-03-03", -1);
                return 0;
            });
        }
    });
    return 0;
}

std::string Text(const qp::CellString& s) {
    const qp::CountedPtr<char> text = qp::CellStringToText(s);
    return text ? std::string(text.Get()) : std::string();
}

bool Command(const std::vector<std::string>& w, std::string& reply) {
    const auto number = [&](size_t i) -> int64_t { return i < w.size() ? std::stoll(w[i]) : 0; };
    const auto host = [&](size_t i) {
        return qp::HostAddress{static_cast<uint16_t>(number(i)), static_cast<uint32_t>(number(i + 1))};
    };
    if (w[0] == "wait-te") {
        reply = qp::testhost::WaitUntilServed(host(1), qp::kTEModule, static_cast<int32_t>(number(3)));
        return true;
    }
    if (w[0] == "te-info") {
        qp::TEClient client(qp::MessageAddress{host(1), {0, 0}});
        qp::CellString name;
        qp::CellString stamp;
        uint32_t product = 0;
        uint32_t project = 0;
        qp::ComponentVersion version;
        const int32_t status = client.GetProductInfo(name, product, project, version, stamp);
        reply = "ok " + std::to_string(status) + " [" + Text(name) + "] " + std::to_string(product) + " " +
                std::to_string(project) + " " + std::to_string(version.major) + "." + std::to_string(version.minor) +
                "." + std::to_string(version.internal) + " [" + Text(stamp) + "]";
        return true;
    }
    return false;
}

}  // namespace

int main() {
    return qp::testhost::RunTestHost({[] { qp::SetTaskEntry(qp::kDataSearchTask, TestUnitTask); }, Command});
}
