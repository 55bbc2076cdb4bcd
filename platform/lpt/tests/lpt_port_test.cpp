// The port's registers: which card each data register byte drives, the status
// bit that brings its data back, the port addresses and the settings.
#include "platform/lpt/lpt_port.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/lpt/lpt_settings.h"
#include "platform/lpt/tests/simulated_hardware_probe.h"
#include "platform/lpt/tests/spi_host.h"
#include "testsupport/scoped_env.h"
#include "testsupport/temp_dir.h"

namespace platform::testing {
namespace {

// Works the simulated port at its registers: first with data and status bytes put together by hand
// on a port of the test's own, then by I/O address on the two shared ports, which must hold no
// cards for the expected values. SpiHost drives the same lines by name, so that both ways can be
// checked against one card. The settings test changes environment variables and lets LoadSettings
// put the cards in place. Images are zero-filled files of 1 MiB in a temporary directory.
std::string MakeImage(const std::string& path) {
    { std::ofstream(path, std::ios::binary | std::ios::trunc); }
    std::filesystem::resize_file(path, 1024 * 1024);
    return path;
}

// One byte through the registers alone: bit 0 the inverted data out, bits 1-2
// the chip selects, bit 7 the inverted clock; data back on status bit 5,
// inverted.
uint8_t RegisterExchange(SimulatedLptPort& port, uint8_t chip_select, uint8_t out) {
    uint8_t in = 0;
    for (int bit = 7; bit >= 0; --bit) {
        const auto data = static_cast<uint8_t>(((out >> bit) & 1) != 0 ? 0 : 1);
        // Bit 7 set means clock low: the data bit is put out and the card's bit is read before the
        // edge. For a 1 bit to the second card this writes 0x84, and the write below, 0x04, raises
        // the clock so that the card takes the bit.
        port.WriteData(static_cast<uint8_t>(0x80 | chip_select | data));
        in = static_cast<uint8_t>(in << 1 | ((port.ReadStatus() & 0x20) != 0 ? 0 : 1));
        port.WriteData(static_cast<uint8_t>(chip_select | data));
    }
    return in;
}

TEST(SimulatedPort, EachChipSelectBitDrivesItsOwnCard) {
    testsupport::TempDir dir;
    SimulatedLptPort port(1);
    ASSERT_NE(port.InsertCard(1, MakeImage(dir.File("one.img"))), nullptr);
    ASSERT_NE(port.InsertCard(2, MakeImage(dir.File("two.img"))), nullptr);
    EXPECT_EQ(port.ReadStatus() & 0x20, 0) << "nothing selected: data-in high";

    // Deselects both cards with the clock low, so that the select that follows is a change of its
    // own and brings no clock edge.
    port.WriteData(0x80);
    port.WriteData(0x84);
    for (const uint8_t b : SpiHost::Frame(0, 0)) {
        (void)RegisterExchange(port, 0x04, b);
    }
    std::vector<uint8_t> answer;
    for (int i = 0; i < 4; ++i) {
        answer.push_back(RegisterExchange(port, 0x04, 0xFF));
    }
    // Two bytes of response delay, R1 with the idle bit, then the line is high again.
    EXPECT_EQ(answer, (std::vector<uint8_t>{0xFF, 0xFF, 0x01, 0xFF})) << "the second card took CMD0";

    SpiHost first(port, 0x02);
    // This card has had no CMD0 of its own, so it is not in SPI mode and stays silent even when
    // selected.
    EXPECT_EQ(first.R1(1, 0), 0xFF) << "the first card saw none of it";
    SpiHost second(port, 0x04);
    EXPECT_EQ(second.R1(1, 0), 0x01);

    port.RemoveCard(2);
    EXPECT_EQ(SimulatedLptPortProbe::Card(port, 2), nullptr);
    EXPECT_EQ(second.R1(0, 0), 0xFF) << "an empty position leaves data-in high";
    // The image exists, so it is the position that is refused; on the next line it is the other
    // way round.
    EXPECT_EQ(port.InsertCard(3, dir.File("one.img")), nullptr);
    EXPECT_EQ(port.InsertCard(2, dir.File("missing.img")), nullptr);
}

TEST(SimulatedPort, PortIoReachesTheRegistersOfBothPorts) {
    WritePortByte(0x378, 0x82);
    EXPECT_EQ(SimulatedPort(1)->ReadData(), 0x82);
    EXPECT_EQ(ReadPortByte(0x378), 0x82);
    WritePortByte(0x278, 0x84);
    EXPECT_EQ(ReadPortByte(0x278), 0x84);
    EXPECT_EQ(SimulatedPort(1)->ReadData(), 0x82);
    EXPECT_EQ(ReadPortByte(0x379) & 0x20, 0) << "no card: data-in high";
    EXPECT_EQ(ReadPortByte(0x37A), 0xFF);
    EXPECT_EQ(ReadPortByte(0x3BC), 0xFF);
    // Neither the status register's address nor one without a port takes a write; the data
    // register still holds 0x82 afterwards.
    WritePortByte(0x379, 0x00);
    WritePortByte(0x3BC, 0x00);
    EXPECT_EQ(ReadPortByte(0x378), 0x82);
    EXPECT_EQ(SimulatedPort(0), nullptr);
    EXPECT_EQ(SimulatedPort(3), nullptr);

    SimulatedLptPortProbe::RecordDataWrites(*SimulatedPort(1), true);
    WritePortByte(0x378, 0x80);
    WritePortByte(0x378, 0x00);
    EXPECT_EQ(SimulatedLptPortProbe::RecordedDataWrites(*SimulatedPort(1)), (std::vector<uint8_t>{0x80, 0x00}));
    // The port is shared with later tests, so recording must not stay on.
    SimulatedLptPortProbe::RecordDataWrites(*SimulatedPort(1), false);
}

TEST(LptSettings, RouteAndCardImages) {
    const struct {
        std::optional<std::string> value;
        LptRoute route;
    } routes[] = {
        {"driver", LptRoute::Driver},
        {"ports", LptRoute::Ports},
        {"Driver", LptRoute::System},
        {std::nullopt, LptRoute::System},
    };
    // The value must match exactly: "Driver" with a capital falls back to System, as an unset
    // variable does.
    for (const auto& r : routes) {
        testsupport::ScopedEnv env("QP_LPT_ROUTE", r.value);
        EXPECT_EQ(LptRouteSetting(), r.route) << r.value.value_or("(unset)");
    }

    testsupport::TempDir dir;
    const std::string image = MakeImage(dir.File("setting.img"));
    SimulatedLptPort port(2);
    // A card already in position 1 lets the test see that LoadSettings empties a position whose
    // variable is unset.
    ASSERT_NE(port.InsertCard(1, image), nullptr);
    {
        testsupport::ScopedEnv card("QP_LPT2_CARD2", image);
        testsupport::ScopedEnv none("QP_LPT2_CARD1", std::nullopt);
        EXPECT_EQ(LptCardImageSetting(2, 2), image);
        // Must run inside this block, while the scoped variables hold.
        port.LoadSettings();
    }
    EXPECT_EQ(SimulatedLptPortProbe::Card(port, 1), nullptr);
    ASSERT_NE(SimulatedLptPortProbe::Card(port, 2), nullptr);
    EXPECT_EQ(SimulatedMmcCardProbe::Capacity(*SimulatedLptPortProbe::Card(port, 2)), 1024u * 1024);
}

}  // namespace
}  // namespace platform::testing
