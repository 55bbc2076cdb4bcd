// A serial connect attempt over the real control: the port is opened by the
// control's serial link, so a port that does not exist or that another program
// holds ends the attempt with its message, and a port that opened once but
// never brought the unit ends the next attempt with the unit's.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/serial/serial_device.h"
#include "program/link/connection.h"
#include "program/link/tests/connection_probe.h"
#include "program/link/tests/control_link_fixture.h"
#include "testsupport/process.h"
#include "testsupport/pty_pair.h"
#include "testsupport/scoped_env.h"
#include "testsupport/temp_dir.h"

namespace ktv::linktest {
namespace {

constexpr const char* kSelectedPortMessage =
    "Unable to open the selected COM port. Check the COM port number and make sure no other program is using that "
    "COM port.";
constexpr const char* kAnyPortMessage =
    "Unable to open any COM port. Make sure no other program is using your COM port(s).";
constexpr const char* kUnitMessage =
    "Unable to connect to unit.\r\nMake sure the unit is set to no parity and 8 data bits, that NMEA and DGPS are "
    "turned off,\r\nand then try again. If you still have problems, verify that the COM port and software are "
    "installed properly.";

class SerialConnect : public ControlLinkFixture {
protected:
    void SetUp() override {
        ControlLinkFixture::SetUp();
        // COM1 to COM4 lead nowhere unless a case says otherwise.
        for (int port = 1; port <= 4; ++port) {
            SetPort(port, dir.File("no-such-line-" + std::to_string(port)));
        }
    }
    void TearDown() override {
        for (int16_t port = 1; port <= 4; ++port) {
            control->NetworkRemoveComPort(port);
        }
        ControlLinkFixture::TearDown();
    }
    void SetPort(int port, const std::string& path) {
        auto& setting = ports[static_cast<size_t>(port - 1)];
        setting.reset();  // the setting before goes back first
        setting = std::make_unique<testsupport::ScopedEnv>("QP_COM" + std::to_string(port), path);
    }
    // The attempt failed with `message`, said as the link says a failure.
    void ExpectFailedWith(const std::string& message, int32_t next_rate) {
        ASSERT_EQ(view.boxes.size(), 1U);
        EXPECT_EQ(view.boxes[0].text, message);
        EXPECT_EQ(view.boxes[0].style, 16);
        EXPECT_EQ(view.boxes[0].title, "Communications Error");
        EXPECT_EQ(view.status, std::vector<std::string>{"Unable to connect to unit"});
        EXPECT_EQ(ConnectionProbe::ScanStartPort(link), 0);
        EXPECT_EQ(link.BaudRate(), next_rate);
        EXPECT_FALSE(view.watchdog);
        EXPECT_FALSE(link.Connected());
    }

    testsupport::TempDir dir;
    std::unique_ptr<testsupport::ScopedEnv> ports[4];
};

TEST_F(SerialConnect, APortThatIsMissingOrHeldElsewhereIsNotOpened) {
    QP_REQUIRE_PROGRAM("socat");
    testsupport::PtyPair cable;
    ASSERT_TRUE(cable.Start());
    // Another program has the line open.
    platform::SerialDevice other;
    SetPort(3, cable.end_a);
    ASSERT_TRUE(other.Open("COM3"));
    struct Case {
        const char* name;
        int16_t port;
        bool auto_select;
        const char* message;
    } const cases[] = {
        {"missing, only the chosen port", 2, false, kSelectedPortMessage},
        {"held by another program, only the chosen port", 3, false, kSelectedPortMessage},
        {"every port missing or held", 1, true, kAnyPortMessage},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        view.boxes.clear();
        view.status.clear();
        link.SetComPort(c.port);
        link.AutoSelectComPort = c.auto_select;
        link.SetBaudRate(9600);
        EXPECT_FALSE(link.Connect());
        EXPECT_EQ(ConnectionProbe::OpenCount(link), 0);
        ExpectFailedWith(c.message, 19200);
    }
}

TEST_F(SerialConnect, APortThatOpenedButBroughtNoUnitEndsTheNextAttemptWithTheUnitMessage) {
    QP_REQUIRE_PROGRAM("socat");
    testsupport::PtyPair cable;
    ASSERT_TRUE(cable.Start());
    SetPort(2, cable.end_a);
    link.SetComPort(1);
    link.AutoSelectComPort = true;
    link.SetBaudRate(38400);
    // COM1 is missing; COM2 opens, at the rate the attempt began with.
    ASSERT_TRUE(link.Connect());
    EXPECT_EQ(link.ComPort(), 2);
    EXPECT_EQ(ConnectionProbe::OpenCount(link), 1);
    EXPECT_EQ(link.BaudRate(), 38400);
    EXPECT_TRUE(view.watchdog);
    EXPECT_TRUE(view.boxes.empty());
    // The control holds the line now: nobody else may open it.
    platform::SerialDevice other;
    EXPECT_FALSE(other.Open("COM2"));

    // No unit answers: the watchdog lets the port go again.
    view.watchdog = false;
    link.WatchdogTimer();
    EXPECT_EQ(view.status.back(), "Com2 - Trying 38400 baud");
    ASSERT_TRUE(other.Open("COM2"));

    // The user tries again while another program has the line.
    view.status.clear();
    EXPECT_FALSE(link.Connect());
    EXPECT_EQ(ConnectionProbe::OpenCount(link), 1);
    ExpectFailedWith(kUnitMessage, 57600);
}

}  // namespace
}  // namespace ktv::linktest
