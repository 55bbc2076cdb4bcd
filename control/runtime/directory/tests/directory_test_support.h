// Fixtures of the directory, proxy, registry and network server tests: bytes in
// hex, the messages queued in a mailbox, a clock that ends timed waits, and a
// runtime with an empty directory, empty network subscriber tables and a link
// layer whose route table the test fills.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "control/runtime/directory/component_directory.h"
#include "control/runtime/sync/kernel_lock.h"
#include "control/runtime/directory/link_hooks.h"
#include "control/runtime/directory/network_server.h"
#include "control/runtime/messaging/tests/router_test_support.h"
#include "platform/thread/thread.h"
#include "platform/timebase/timebase.h"

namespace qp::testing {

// "04 00 ff": two hex digits a byte, blanks between them ignored.
inline Bytes Hex(std::string_view text) {
    Bytes bytes;
    std::string digits;
    for (char c : text) {
        if (c != ' ') {
            digits += c;
        }
    }
    for (size_t i = 0; i + 1 < digits.size(); i += 2) {
        bytes.push_back(static_cast<uint8_t>(std::strtoul(digits.substr(i, 2).c_str(), nullptr, 16)));
    }
    return bytes;
}

// Takes every queued message off the mailbox.
inline std::vector<CountedPtr<Message>> Drain(Mailbox& mailbox) {
    std::vector<CountedPtr<Message>> messages;
    CountedPtr<Message> message;
    while (MailboxTake(mailbox, message) == 0) {
        messages.push_back(message);
    }
    return messages;
}

// The messages of class T among them.
template <typename T>
std::vector<CountedPtr<T>> OfClass(const std::vector<CountedPtr<Message>>& messages) {
    std::vector<CountedPtr<T>> found;
    for (const CountedPtr<Message>& m : messages) {
        if (auto* t = dynamic_cast<T*>(m.Get())) {
            found.emplace_back(t);
        }
    }
    return found;
}

// Runs the router's time-out tick every millisecond while it lives, so that a
// request without a reply ends with 10002 within a few milliseconds.
class FastClock {
public:
    FastClock() {
        EXPECT_TRUE(thread_.Start("fast clock", [this] {
            while (!stop_) {
                RouterTimeoutTick();
                platform::SleepMs(1);
            }
        }));
    }
    ~FastClock() {
        stop_ = true;
        thread_.Join();
    }

private:
    std::atomic<bool> stop_{false};
    platform::Thread thread_;
};

// A route table that the test fills.
class TestLinkHooks : public LinkHooks {
public:
    void LinkStart() override { ++starts; }
    [[nodiscard]] RouteTableRows RouteTableCopy() override { return routes; }

    RouteTableRows routes;
    int starts = 0;
};

// A running runtime as RouterTest makes it, with this host's directory and the
// network server's tables empty and the test's link hooks installed.
class DirectoryTest : public RouterTest {
protected:
    DirectoryTest() {
        TheComponentDirectory().DirectoryClear();
        ResetNetworkSubscribers();
        SetLinkHooks(&hooks);
    }
    ~DirectoryTest() override {
        SetLinkHooks(nullptr);
        ResetNetworkSubscribers();
        TheComponentDirectory().DirectoryClear();
    }

    static void ResetNetworkSubscribers() {
        KernelLockGuard guard;
        SubscriberTableReset(TheNWSubscribers().new_host);
        SubscriberTableReset(TheNWSubscribers().host_removed);
    }

    // Routes to the host, in the link and in the route table's copy.
    void Route(const HostAddress& host) {
        link.routes.insert({host.id, host.instance});
        hooks.routes.hosts[static_cast<size_t>(hooks.routes.count++)] = host;
    }

    // What the link layer was given, as the router holds it under the kernel lock.
    std::vector<std::pair<HostAddress, Bytes>> Sent() {
        KernelLockGuard guard;
        return link.sent;
    }

    TestLinkHooks hooks;
};

}  // namespace qp::testing
