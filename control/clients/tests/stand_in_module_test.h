// A directory test with a stand-in for a unit's module on this host: a mailbox
// that the directory names for the module, served on a thread of its own one
// message at a time.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>

#include "control/runtime/directory/component_directory.h"
#include "control/runtime/directory/tests/directory_test_support.h"
#include "control/runtime/messaging/mailbox.h"
#include "platform/thread/thread.h"

namespace qp::testing {

class StandInModuleTest : public DirectoryTest {
protected:
    // The stand-in serves the module from now on.
    void Serve(uint32_t module) {
        EXPECT_EQ(TheComponentDirectory().DirectoryRegister(module, 128, MailboxAddress(mailbox), {1, 0, 0}), 0);
    }

    // Serves the next message with handle; the test joins server_thread.
    void ServeNext(std::function<void(CountedPtr<Message>&)> handle) {
        ASSERT_TRUE(server_thread.Start("unit", [this, handle] {
            ASSERT_EQ(MailboxWait(mailbox, 2000, {}), 0);
            CountedPtr<Message> message;
            ASSERT_EQ(MailboxTake(mailbox, message), 0);
            handle(message);
        }));
    }

    Mailbox mailbox;
    platform::Thread server_thread;
};

}  // namespace qp::testing
