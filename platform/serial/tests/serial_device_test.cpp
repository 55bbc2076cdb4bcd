/*
 * Runs a serial port against a pseudo-terminal, with the test playing the far end of the cable.
 * The fixture keeps the master descriptor and points QP_COM3 at the slave, so opening COM3 reaches
 * the pair. Bytes the port starts writing are collected from the master by ReadMaster, and bytes
 * written to the master come back through WaitEvent and Read. The fixture must outlive the port's
 * use of the line, since closing the master hangs the slave up.
 */
#include "platform/serial/serial_device.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <cstdlib>
#include <vector>

#include "platform/thread/thread.h"
#include "platform/timebase/timebase.h"
#include "testsupport/scoped_env.h"
#include "testsupport/temp_dir.h"

namespace platform {
namespace {

using testsupport::ScopedEnv;

// A pseudo-terminal: the test holds the master, the port under test opens the
// slave as COM3.
class PtyPort : public ::testing::Test {
protected:
    PtyPort() {
        // O_NOCTTY keeps the pair from becoming the test process's controlling terminal.
        master = posix_openpt(O_RDWR | O_NOCTTY);
        EXPECT_GE(master, 0);
        EXPECT_EQ(grantpt(master), 0);
        // The slave cannot be opened until it has been granted and unlocked, so both calls come
        // before its path is handed out.
        EXPECT_EQ(unlockpt(master), 0);
        // ptsname returns a pointer to storage that a later call may overwrite, so the path is
        // copied into a string at once.
        slave_path = ptsname(master);
        // The master's own side passes bytes unchanged too.
        termios t{};
        tcgetattr(master, &t);
        cfmakeraw(&t);
        tcsetattr(master, TCSANOW, &t);
        env.emplace("QP_COM3", slave_path);
    }
    ~PtyPort() override {
        // A test that hangs up the line itself sets master to -1, which skips this close.
        if (master >= 0) {
            close(master);
        }
    }

    // Reads from the master until n bytes came, or for 30 s at most: a loaded
    // machine may hold the writer up for far longer than the bytes take.
    std::vector<uint8_t> ReadMaster(size_t n) {
        std::vector<uint8_t> got;
        const uint32_t start = GetTickCount();
        while (got.size() < n && TickDiff(GetTickCount(), start) < 30000) {
            pollfd p{master, POLLIN, 0};
            // The short poll brings the loop back to its deadline check at least about every 50 ms
            // when nothing arrives.
            if (poll(&p, 1, 50) == 1) {
                uint8_t buffer[4096];
                // Never asks for more than is still missing, so bytes beyond n stay in the
                // terminal: with 4090 of 4100 got, it reads at most 10.
                const ssize_t r = read(master, buffer, std::min(sizeof buffer, n - got.size()));
                if (r > 0) {
                    got.insert(got.end(), buffer, buffer + r);
                }
            }
        }
        // After a timeout this is shorter than n, and the caller's comparison with the expected
        // bytes then fails.
        return got;
    }

    int master = -1;
    std::string slave_path;
    // Optional because the slave's path is known only in the constructor body.
    std::optional<ScopedEnv> env;
};

TEST(SerialDevicePath, ComesFromTheEnvironmentOrTheSystemsSerialDevices) {
    ScopedEnv com2("QP_COM2", "/tmp/cable-end");
    ScopedEnv com1("QP_COM1", std::nullopt);
    EXPECT_EQ(SerialDevicePath("COM2"), "/tmp/cable-end");
    EXPECT_EQ(SerialDevicePath("COM1"), "/dev/ttyS0");
    // Port numbers count from 1 and ttyS devices from 0, hence 12 gives 11.
    EXPECT_EQ(SerialDevicePath("COM12"), "/dev/ttyS11");
    for (const char* bad : {"", "COM", "COM0", "com1", "LPT1", "COM1x", "COM99999"}) {
        EXPECT_EQ(SerialDevicePath(bad), "") << bad;
    }
}

TEST_F(PtyPort, OpensForOneOwnerOnlyAndRefusesWhatIsNoTerminal) {
    SerialDevice port;
    ASSERT_TRUE(port.Open("COM3"));
    SerialDevice second;
    EXPECT_FALSE(second.Open("COM3")) << "opened without sharing";
    // The second open succeeds only if Close gives up the exclusive hold that made it fail above.
    port.Close();
    EXPECT_TRUE(second.Open("COM3"));

    testsupport::TempDir dir;
    const std::string file = dir.File("not-a-port");
    // Leaves an empty regular file behind: it exists and can be opened, so only its not being a
    // terminal can make the port refuse it.
    close(open(file.c_str(), O_CREAT | O_WRONLY, 0600));
    ScopedEnv com4("QP_COM4", file);
    EXPECT_FALSE(SerialDevice().Open("COM4"));
    ScopedEnv com5("QP_COM5", dir.File("missing"));
    EXPECT_FALSE(SerialDevice().Open("COM5"));
}

TEST_F(PtyPort, StateRoundTripsAndBytesPassUnchanged) {
    SerialDevice port;
    ASSERT_TRUE(port.Open("COM3"));
    SerialState state;
    state.baud_rate = 115200;
    ASSERT_TRUE(port.SetState(state));
    SerialState read;
    // Starts from values that differ from those expected, so a GetState that left these fields
    // alone would be caught.
    read.baud_rate = 0;
    read.cts_flow = read.xon_xoff_in = read.xon_xoff_out = true;
    ASSERT_TRUE(port.GetState(read));
    EXPECT_EQ(read.baud_rate, 115200u);
    EXPECT_EQ(read.byte_size, 8);
    EXPECT_EQ(read.parity, SerialParity::None);
    EXPECT_EQ(read.stop_bits, SerialStopBits::One);
    EXPECT_FALSE(read.cts_flow || read.xon_xoff_in || read.xon_xoff_out || read.parity_check);

    // A pseudo-terminal keeps the rate but runs 8 bits without parity whatever
    // it is told, so only the rate is compared.
    state.baud_rate = 19200;
    ASSERT_TRUE(port.SetState(state));
    ASSERT_TRUE(port.GetState(read));
    EXPECT_EQ(read.baud_rate, 19200u);
    state.baud_rate = 12345;
    EXPECT_FALSE(port.SetState(state)) << "no such rate";
    state.byte_size = 9;
    // Back to a valid rate, so that the byte size is the only reason left for a refusal.
    state.baud_rate = 9600;
    EXPECT_FALSE(port.SetState(state)) << "no such byte size";
    state.byte_size = 8;
    ASSERT_TRUE(port.SetState(state));

    // Line ends, flow-control and interrupt characters go through as they are.
    const std::vector<uint8_t> binary{0x57, 0xAA, 0x0A, 0x0D, 0x11, 0x13, 0x03, 0x00, 0xFF, 0x7F};
    ASSERT_TRUE(port.StartWrite(binary.data(), static_cast<int32_t>(binary.size())));
    int32_t written = 0;
    EXPECT_EQ(port.WriteResult(written, 1000), SerialWriteStatus::Done);
    EXPECT_EQ(written, static_cast<int32_t>(binary.size()));
    EXPECT_EQ(ReadMaster(binary.size()), binary);

    ASSERT_EQ(write(master, binary.data(), binary.size()), static_cast<ssize_t>(binary.size()));
    uint32_t events = 0;
    // The finished write may still have its transmit-empty event to report, so the check below
    // looks at the receive bit alone.
    ASSERT_TRUE(port.WaitEvent(kSerialRxChar | kSerialTxEmpty, events));
    EXPECT_NE(events & kSerialRxChar, 0u);
    std::vector<uint8_t> got;
    uint8_t buffer[64];
    // The bytes may arrive in several pieces; a read of 0 just goes round again.
    while (got.size() < binary.size()) {
        const int32_t n = port.Read(buffer, sizeof buffer);
        ASSERT_GE(n, 0);
        got.insert(got.end(), buffer, buffer + n);
    }
    EXPECT_EQ(got, binary);
    EXPECT_EQ(port.Read(buffer, sizeof buffer), 0) << "a read returns at once with nothing";
}

TEST_F(PtyPort, ReceivesOnlyWhatCameAfterItOpened) {
    SerialDevice port;
    ASSERT_TRUE(port.Open("COM3"));
    ASSERT_TRUE(port.SetState(SerialState{}));
    port.Close();
    // The far end goes on sending while the port is closed: the terminal
    // keeps it, a cable would not.
    const std::vector<uint8_t> old_bytes{0x57, 0xAA, 1, 2, 3};
    ASSERT_EQ(write(master, old_bytes.data(), old_bytes.size()), static_cast<ssize_t>(old_bytes.size()));
    // SetState is not called again, so dropping the old bytes has to be Open's own work.
    ASSERT_TRUE(port.Open("COM3"));
    // Shares its first two bytes with the old block and differs from the third on, so the full
    // comparison tells the two apart.
    const std::vector<uint8_t> new_bytes{0x57, 0xAA, 9, 8};
    ASSERT_EQ(write(master, new_bytes.data(), new_bytes.size()), static_cast<ssize_t>(new_bytes.size()));
    std::vector<uint8_t> got;
    uint8_t buffer[64];
    // If old bytes leaked through they would come first and fill the count, and the comparison
    // after the loop would fail.
    while (got.size() < new_bytes.size()) {
        uint32_t events = 0;
        ASSERT_TRUE(port.WaitEvent(kSerialRxChar, events));
        const int32_t n = port.Read(buffer, sizeof buffer);
        ASSERT_GE(n, 0);
        got.insert(got.end(), buffer, buffer + n);
    }
    EXPECT_EQ(got, new_bytes);
}

TEST_F(PtyPort, WritesGoOutInOrderWhileTheOwnerWaitsAndReportTransmitEmptyOnce) {
    SerialDevice port;
    ASSERT_TRUE(port.Open("COM3"));
    ASSERT_TRUE(port.SetState(SerialState{}));
    // More than the terminal holds at once, so that most of it goes out while
    // the port waits for events.
    std::vector<uint8_t> block(200000);
    for (size_t i = 0; i < block.size(); ++i) {
        // The values run 1, 14, 27 and repeat only every 256 bytes, so a lost byte shows up as a
        // shift. The second write begins at offset 150000 with 49 rather than 1, so swapped writes
        // show too.
        block[i] = static_cast<uint8_t>(i * 13 + 1);
    }
    // Two writes, the second after the first.
    ASSERT_TRUE(port.StartWrite(block.data(), 150000));
    ASSERT_TRUE(port.StartWrite(block.data() + 150000, static_cast<int32_t>(block.size()) - 150000));
    // A value that cannot be right, so the 0 below must have been stored by WriteResult.
    int32_t written = 99;
    EXPECT_EQ(port.WriteResult(written, 0), SerialWriteStatus::Pending);
    EXPECT_EQ(written, 0) << "the latest write has not begun";
    std::vector<uint8_t> got;
    Thread reader;
    // The master has to be drained on another thread: the terminal fills up long before 200000
    // bytes, and this thread is busy in WaitEvent, which moves the writes along.
    ASSERT_TRUE(reader.Start("reader", [&] { got = ReadMaster(block.size()); }));
    uint32_t events = 0;
    int rounds = 0;
    // The round limit ends the loop if waits keep returning without the event.
    while ((events & kSerialTxEmpty) == 0 && rounds++ < 100000) {
        ASSERT_TRUE(port.WaitEvent(kSerialTxEmpty, events));
    }
    // The reader fills got, so it may be compared only after the join.
    reader.Join();
    EXPECT_EQ(got, block);
    EXPECT_EQ(port.WriteResult(written, 0), SerialWriteStatus::Done);
    // The count belongs to the latest write alone: 200000 - 150000 = 50000, not the whole block.
    EXPECT_EQ(written, static_cast<int32_t>(block.size()) - 150000);

    // Reported once: the next wait ends only by a wake-up.
    port.Wake();
    // The loop above has used up the transmit-empty event, so without the wake-up this wait would
    // have nothing to end it.
    ASSERT_TRUE(port.WaitEvent(kSerialTxEmpty, events));
    EXPECT_EQ(events, 0u);
}

TEST_F(PtyPort, AWakeUpEndsAWaitFromAnotherThreadAndStaysUntilReset) {
    SerialDevice port;
    ASSERT_TRUE(port.Open("COM3"));
    uint32_t events = 99;
    Thread waker;
    ASSERT_TRUE(waker.Start("waker", [&] {
        // The delay gives the main thread time to be inside WaitEvent; if it is late, the wake-up
        // is still set and the test holds either way.
        SleepMs(30);
        port.Wake();
    }));
    ASSERT_TRUE(port.WaitEvent(kSerialRxChar | kSerialTxEmpty, events));
    EXPECT_EQ(events, 0u);
    waker.Join();
    ASSERT_TRUE(port.WaitEvent(kSerialRxChar, events)) << "still set";
    EXPECT_EQ(events, 0u);
    // Without the reset the next wait could end on the old wake-up instead of the byte sent below.
    port.ResetWake();
    const uint8_t byte = 1;
    ASSERT_EQ(write(master, &byte, 1), 1);
    ASSERT_TRUE(port.WaitEvent(kSerialRxChar, events));
    EXPECT_EQ(events, kSerialRxChar);
}

TEST_F(PtyPort, AWaitFailsWhenTheOtherEndGoes) {
    SerialDevice port;
    ASSERT_TRUE(port.Open("COM3"));
    close(master);
    // Keeps the destructor from closing the same number twice, by which time it could belong to
    // another descriptor.
    master = -1;
    uint32_t events = 0;
    EXPECT_FALSE(port.WaitEvent(kSerialRxChar | kSerialTxEmpty, events));
}

}  // namespace
}  // namespace platform
