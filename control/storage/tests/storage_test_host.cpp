// A test host that also serves the file manager, for tests of the file manager
// between hosts. Commands beside the test host's own (hosts as "<id>
// <instance>"):
//   single-file <path>                  ok | fail     points the Single File
//                                                     Device at the host file
//   wait-fl <host> <ms>                 ok | fail     until this host's directory
//                                                     lists the file manager there
//   fl-write <host> <size> <packet>     ok <file id> | fail <step> <status>
//                                                     writes <size> bytes of the
//                                                     memory card's pattern
//                                                     onto that host's Single File
//                                                     Device in packets, then closes
//   fl-status <host> <file id>          ok <size> <open> | fail <status>
//   fl-hold <host>                      ok <file id> | fail <step> <status>
//                                                     subscribes to that host's file
//                                                     changes and opens a file on its
//                                                     Single File Device, left open
//   fl-rows                             ok <subscribers> <open>
//                                                     rows of this host's file
//                                                     manager: file change
//                                                     subscribers, files open for write
#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "control/runtime/directory/component_directory.h"
#include "control/runtime/messaging/mailbox.h"
#include "control/runtime/messaging/module_ids.h"
#include "control/runtime/messaging/subscriber_table.h"
#include "control/storage/file_manager.h"
#include "control/storage/fl_client.h"
#include "control/storage/host_path.h"
#include "control/storage/single_file_device.h"
#include "control/storage/tests/memory_device.h"
#include "testsupport/test_host/test_host.h"

namespace {

// The device slot of the Single File Device in the default slot kinds.
constexpr uint16_t kSingleFileSlot = 2;

std::string Fail(const std::string& step, uint32_t status) {
    return "fail " + step + " " + std::to_string(status);
}

std::string Write(const qp::HostAddress& host, uint32_t size, uint32_t packet) {
    qp::FLProgrammerClient client(host);
    uint32_t file = 0;
    // The Single File Device has no free bytes to plan with.
    const uint32_t opened = client.OpenFileForWrite(kSingleFileSlot, 0, qp::HostPathToCells("data.usr"), 0, 0, 0, file);
    if (opened != 0) {
        return Fail("open", opened);
    }
    std::vector<uint8_t> bytes;
    for (uint32_t at = 0; at < size; at += packet) {
        const uint32_t n = std::min(packet, size - at);
        bytes.resize(n);
        for (uint32_t i = 0; i < n; ++i) {
            bytes[i] = qp::testing::MemoryDevice::PatternByte(at + i);
        }
        qp::ByteBlock block;
        if (!qp::ByteBlockFromData(block, bytes.data(), n)) {
            return Fail("packet", 0);
        }
        const uint32_t written = client.WriteFileData(file, block);
        if (written != 0) {
            return Fail("write", written);
        }
    }
    const uint32_t closed = client.CloseFile(file);
    return closed == 0 ? "ok " + std::to_string(file) : Fail("close", closed);
}

std::string Hold(const qp::HostAddress& host) {
    // Where the file change notices come; it lives as long as the host.
    static qp::Mailbox* const notices = new qp::Mailbox;
    qp::FLProgrammerClient client(host);
    client.RequestFlashFilesChangeUpdate(1, qp::MailboxAddress(*notices));
    uint32_t file = 0;
    const uint32_t opened = client.OpenFileForWrite(kSingleFileSlot, 0, qp::HostPathToCells("data.usr"), 0, 0, 0, file);
    return opened == 0 ? "ok " + std::to_string(file) : Fail("open", opened);
}

std::string Rows() {
    qp::FLManager& manager = *qp::TheFLManager();
    int16_t subscribers = 0;
    {
        qp::RecursiveLockGuard guard(manager.manager_lock);
        subscribers = qp::SubscriberTableCount(manager.files_changed_subscribers);
    }
    qp::RecursiveLockGuard guard(qp::FLDeviceLock());
    return "ok " + std::to_string(subscribers) + " " + std::to_string(qp::SubscriberTableCount(manager.open_write));
}

bool Command(const std::vector<std::string>& w, std::string& reply) {
    const auto number = [&](size_t i) -> int64_t { return i < w.size() ? std::stoll(w[i]) : 0; };
    const auto host = [&](size_t i) {
        return qp::HostAddress{static_cast<uint16_t>(number(i)), static_cast<uint32_t>(number(i + 1))};
    };
    const std::string& c = w[0];
    if (c == "single-file" && w.size() == 2) {
        qp::RecursiveLockGuard guard(qp::FLDeviceLock());
        auto* single = dynamic_cast<qp::SingleFileDevice*>(qp::TheFLManager()->devices[kSingleFileSlot].Get());
        if (single != nullptr) {
            single->SetFileName(qp::HostPathToCells(w[1]));
        }
        reply = single != nullptr ? "ok" : "fail";
    } else if (c == "wait-fl") {
        reply = qp::testhost::WaitUntilServed(host(1), qp::kFLModule, static_cast<int32_t>(number(3)));
    } else if (c == "fl-write") {
        reply = Write(host(1), static_cast<uint32_t>(number(3)), static_cast<uint32_t>(number(4)));
    } else if (c == "fl-status") {
        qp::FLClient client(host(1));
        qp::FLFileStatus status;
        const uint32_t result = client.GetFileStatusFromFileID(static_cast<uint32_t>(number(3)), status);
        reply = result == 0 ? "ok " + std::to_string(status.FileSize) + " " + std::to_string(status.OpenForWrite)
                            : Fail("status", result);
    } else if (c == "fl-hold") {
        reply = Hold(host(1));
    } else if (c == "fl-rows") {
        reply = Rows();
    } else {
        return false;
    }
    return true;
}

}  // namespace

int main() {
    return qp::testhost::RunTestHost({[] { qp::FLManagerLoad(); }, Command});
}
