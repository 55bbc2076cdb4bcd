// The link methods act on the link managers whatever host is selected: COM port
// numbers from 1, removal of a link that is not there, and the subscription to
// new components of every module id.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

#include "control/automation/tests/control_test_support.h"
#include "control/runtime/directory/component_directory.h"
#include "control/runtime/directory/directory_client.h"
#include "control/runtime/links/serial_link_manager.h"
#include "control/runtime/links/socket_link_manager.h"
#include "control/runtime/links/tests/link_probe.h"
#include "control/runtime/messaging/tests/router_test_support.h"
#include "control/runtime/sync/kernel_lock.h"
#include "platform/net/tcp_socket.h"
#include "testsupport/scoped_env.h"

namespace qp::testing {
namespace {

bool SerialSlotOpen(int32_t slot) {
    KernelLockGuard guard;
    return static_cast<bool>(LinkProbe::Link(TheSerialLinkManager(), slot));
}

TEST(NetworkMethods, ComPortOneIsSerialSlotZero) {
    const int master = posix_openpt(O_RDWR | O_NOCTTY);
    ASSERT_GE(master, 0);
    ASSERT_EQ(grantpt(master), 0);
    ASSERT_EQ(unlockpt(master), 0);
    testsupport::ScopedEnv com1("QP_COM1", std::string(ptsname(master)));
    ControlRef control;
    ASSERT_FALSE(SerialSlotOpen(0));
    control->NetworkAddComPort(1);
    EXPECT_TRUE(SerialSlotOpen(0));
    EXPECT_FALSE(SerialSlotOpen(1));
    control->NetworkRemoveComPort(1);
    EXPECT_FALSE(SerialSlotOpen(0));
    close(master);
}

TEST(NetworkMethods, RemovingALinkThatIsNotThereDoesNothing) {
    ControlRef control;
    control->NetworkRemoveSocketConnection(static_cast<int32_t>(platform::kLoopbackAddress), 1);
    control->NetworkDisconnect();
    LinkId link;
    KernelLockGuard guard;
    EXPECT_FALSE(TheSocketLinkManager().SocketFindLink(platform::kLoopbackAddress, 1, link));
}

TEST(ComponentSubscriptions, EveryModuleIdIsSubscribedUntilCancelled) {
    ControlRef control;
    control.AttachWhenServed();
    control->CPRequestNewComponentUpdate();
    // The components already registered are told of at once.
    control->PumpEvents();
    EXPECT_FALSE(control.sink.events.empty());
    control.sink.events.clear();
    // Registrations on this host reach the directory directly, and its notice
    // is in the control's mailbox when the call returns.
    DirectoryClient directory(MessageAddress{});
    const MessageAddress provider{{}, {42, 7}};
    for (const uint32_t component : {0u, 13u, 25u}) {
        ASSERT_EQ(directory.DirectoryRegisterComponent(component, 5, provider, {3, 4, 0}), 0);
    }
    control->PumpEvents();
    ASSERT_EQ(control.sink.events.size(), 3u);
    const int32_t expected[] = {0, 13, 25};
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(control.sink.events[i].id, QuillaneEvent::CPNewComponent::kId);
        EXPECT_EQ(control.sink.events[i].args[0].I2Value(), 0);
        EXPECT_EQ(control.sink.events[i].args[1].I4Value(), expected[i]);
        EXPECT_EQ(control.sink.events[i].args[2].I2Value(), 3);
    }
    control.sink.events.clear();
    control->CPCancelNewComponentUpdate();
    ASSERT_EQ(directory.DirectoryRegisterComponent(13, 5, {{}, {43, 7}}, {3, 4, 0}), 0);
    control->PumpEvents();
    EXPECT_TRUE(control.sink.events.empty());
}

}  // namespace
}  // namespace qp::testing
