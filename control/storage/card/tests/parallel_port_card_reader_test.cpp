// The reader on the port: the port and its lock, the lines as register bytes,
// the chip select of each instance, and the file manager's slot 0 on a FAT
// card made by the tools, over both routes.
#include "control/storage/card/parallel_port_card_reader.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "control/runtime/memory/counted_ptr.h"
#include "control/runtime/messaging/mailbox.h"
#include "control/storage/card/tests/card_reader_fixture.h"
#include "control/storage/fat/fat_engine.h"
#include "control/storage/host_path.h"
#include "platform/lpt/lpt_driver.h"
#include "platform/lpt/tests/simulated_hardware_probe.h"
#include "testsupport/process.h"
#include "testsupport/scoped_env.h"

namespace qp::card_testing {
namespace {

using LptPortTest = CardReaderTest;

// A refused number must leave no port open, which the reader shows by answering kSpiPortClosed to
// a command. The values lie on both sides of the valid pair, with a negative one because the
// parameter is signed.
TEST_F(LptPortTest, PortNumbersOtherThanOneAndTwoAreRefused) {
    for (const int16_t bad : {int16_t{0}, int16_t{3}, int16_t{-1}}) {
        EXPECT_EQ(OpenLptPort(bad), kLptBadPort) << bad;
        uint8_t frame[6] = {};
        EXPECT_EQ(reader->SendCommand(frame, 6), kSpiPortClosed) << "left closed";
    }
    EXPECT_EQ(OpenLptPort(2), kLptOpened);
    // Port 2 is still open from the line before, so this open succeeds only if the process gives
    // up its earlier port and the lock with it.
    EXPECT_EQ(OpenLptPort(1), kLptOpened) << "the open port is closed first";
}

TEST_F(LptPortTest, EveryLineOperationOnAClosedPortAnswers15WithoutTouchingThePort) {
    // Recording runs on all simulated ports, not just the fixture's, so a stray write to a port
    // that was never opened would show as well.
    for (uint16_t number = 1; number <= platform::kLptPorts; ++number) {
        platform::SimulatedLptPortProbe::RecordDataWrites(*platform::SimulatedPort(number), true);
    }
    uint8_t bytes[4] = {0x40, 0, 0, 0};
    EXPECT_EQ(reader->SendCommand(bytes, 4), kSpiPortClosed);
    // Clocks gives no result to compare, so the empty recordings below are the check that it left
    // the lines alone.
    reader->Clocks(100, 1);
    EXPECT_EQ(reader->ReadBytes(bytes, 4, 64), kSpiPortClosed);
    EXPECT_EQ(reader->WriteDataBlock(bytes, 4), kSpiPortClosed);
    EXPECT_EQ(reader->WaitBusy(0, 10), kSpiPortClosed);
    EXPECT_EQ(reader->SpiCommand(kSpiGoIdle, 0), kSpiPortClosed);
    for (uint16_t number = 1; number <= platform::kLptPorts; ++number) {
        EXPECT_TRUE(platform::SimulatedLptPortProbe::RecordedDataWrites(*platform::SimulatedPort(number)).empty())
            << number;
        platform::SimulatedLptPortProbe::RecordDataWrites(*platform::SimulatedPort(number), false);
    }
}

// Two pipes put the processes in step. The child reports on the first whether it opened the port,
// then waits on the second while the parent tries its own opens against the held lock. The child
// opens the port after the fork, so the lock is its own and not one inherited from the parent.
TEST_F(LptPortTest, ASecondProcessHoldingThePortGets2) {
    int ready[2];
    int done[2];
    ASSERT_EQ(pipe(ready), 0);
    ASSERT_EQ(pipe(done), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        const char opened = OpenLptPort(1) == kLptOpened ? 'y' : 'n';
        (void)!write(ready[1], &opened, 1);
        // This read blocks until the parent writes its byte, which keeps the child alive and the
        // port locked during the parent's checks.
        char end = 0;
        (void)!read(done[0], &end, 1);
        // _exit ends the child without running the exit handlers or flushing the output buffers it
        // copied from the parent, and without returning into the test framework.
        _exit(opened == 'y' ? 0 : 1);
    }
    char opened = 0;
    // The read blocks until the child has tried its open, so the parent's attempts cannot run
    // ahead of it.
    ASSERT_EQ(read(ready[0], &opened, 1), 1);
    ASSERT_EQ(opened, 'y');
    EXPECT_EQ(OpenLptPort(1), kLptPortLocked);
    EXPECT_EQ(OpenLptPort(2), kLptPortLocked) << "one port per process, one process at a time";
    uint8_t frame[6] = {};
    EXPECT_EQ(reader->SendCommand(frame, 6), kSpiPortClosed);
    (void)!write(done[1], "x", 1);
    int status = 0;
    // The child has to be gone before the next open, because the lock is held until its process
    // ends.
    waitpid(child, &status, 0);
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(OpenLptPort(1), kLptOpened) << "the lock went with the process";
    for (const int fd : {ready[0], ready[1], done[0], done[1]}) {
        close(fd);
    }
}

// One clock cycle is two register writes: bit 7 high, then low, with the other lines unchanged.
// The chip select adds 2 for instance 0 and 4 for instance 1, so a selected cycle of the first
// reader is 0x82, 0x02 and of the second 0x84, 0x04. With the second argument 0 the select bits
// stay clear, giving 0x80, 0x00.
TEST_F(LptPortTest, LinesGoOutAsRegisterBytes) {
    CountedPtr<ParallelPortCardReader> first = CountedNew<ParallelPortCardReader>(0, 0);
    CountedPtr<ParallelPortCardReader> second = CountedNew<ParallelPortCardReader>(1, 0);
    EXPECT_EQ(first->chip_select, 2);
    EXPECT_EQ(second->chip_select, 4);
    ASSERT_EQ(OpenLptPort(1), kLptOpened);
    platform::SimulatedLptPortProbe::RecordDataWrites(*port, true);
    first->Clocks(1, 1);
    first->Clocks(1, 0);
    second->Clocks(1, 1);
    EXPECT_EQ(platform::SimulatedLptPortProbe::RecordedDataWrites(*port),
              (std::vector<uint8_t>{0x82, 0x02, 0x80, 0x00, 0x84, 0x04}))
        << "selected and deselected cycles with data out high";

    // Recording is started afresh here; the count of 160 checked below has no room for the six
    // writes recorded above.
    platform::SimulatedLptPortProbe::RecordDataWrites(*port, true);
    const uint8_t go_idle[6] = {0x40, 0x00, 0x00, 0x00, 0x00, 0x95};
    EXPECT_EQ(first->SendCommand(go_idle, 6), 0u) << "no card: data-in stays high";
    const std::vector<uint8_t> writes = platform::SimulatedLptPortProbe::RecordedDataWrites(*port);
    platform::SimulatedLptPortProbe::RecordDataWrites(*port, false);
    // Each clock makes two writes. There are 32 clocks before the frame and 6 * 8 = 48 for its
    // bits, so 80 clocks give 160 writes.
    ASSERT_EQ(writes.size(), 2u * (32 + 48));
    // The first 64 writes are the 32 leading clocks, sent with the card deselected and data out
    // high. The frame's own bits therefore begin at index 64.
    for (size_t i = 0; i < 64; i += 2) {
        EXPECT_EQ(writes[i], 0x80);
        EXPECT_EQ(writes[i + 1], 0x00);
    }
    // 0x40: a 0 bit, then a 1 bit, then 0 bits; data out inverted in bit 0.
    EXPECT_EQ(std::vector<uint8_t>(writes.begin() + 64, writes.begin() + 70),
              (std::vector<uint8_t>{0x83, 0x03, 0x82, 0x02, 0x83, 0x03}));
}

// Instances count from 0 and card positions from 1, so instance 1 must find the card put into
// position 2 while instance 0 finds nothing on the same open port.
TEST_F(LptPortTest, TheReaderOfInstanceOneDrivesTheSecondPosition) {
    CountedPtr<ParallelPortCardReader> first = CountedNew<ParallelPortCardReader>(0, 0);
    CountedPtr<ParallelPortCardReader> second = CountedNew<ParallelPortCardReader>(1, 0);
    ASSERT_NE(port->InsertCard(2, MakeImage("second.img", 4 * MiB)), nullptr);
    ASSERT_EQ(OpenLptPort(1), kLptOpened);
    first->StartDetect();
    // Two failed starts make the shared counter 2, which shows that the first reader does not see
    // the card of its neighbour.
    first->StartDetect();
    EXPECT_EQ(SpiCard::failed_detection_starts, 2) << "nothing in the first position";

    second->StartDetect();
    EXPECT_EQ(second->detecting, 1);
    EXPECT_TRUE(second->PollPresent());
    second->ReadCsd();
    // 4 MiB in blocks of 512 bytes is 8,192 blocks.
    EXPECT_EQ(second->capacity_blocks, 8192u);
}

TEST_F(LptPortTest, TheDriverRouteNeedsTheDriver) {
    route.emplace("QP_LPT_ROUTE", "driver");
    CountedPtr<ParallelPortCardReader> driven = CountedNew<ParallelPortCardReader>(0, 0);
    // The service is stopped before the open, which must then fail with kLptNoDriver and leave the
    // reader's port closed.
    ASSERT_TRUE(platform::StopDriverService(platform::kLptDriverService));
    EXPECT_EQ(OpenLptPort(1), kLptNoDriver);
    uint8_t frame[6] = {};
    EXPECT_EQ(driven->SendCommand(frame, 6), kSpiPortClosed);
    // Starting the service again lets the next open succeed, and puts the service back as the test
    // found it.
    ASSERT_TRUE(platform::StartDriverService(platform::kLptDriverService));
    EXPECT_EQ(OpenLptPort(1), kLptOpened) << "the failed open let go of the lock";
    platform::SimulatedLptPortProbe::RecordDataWrites(*port, true);
    driven->Clocks(1, 1);
    // These are the same two bytes that LinesGoOutAsRegisterBytes expects for one selected clock
    // of instance 0.
    EXPECT_EQ(platform::SimulatedLptPortProbe::RecordedDataWrites(*port), (std::vector<uint8_t>{0x82, 0x02}))
        << "the driver clocks the same lines";
    platform::SimulatedLptPortProbe::RecordDataWrites(*port, false);
}

// The file manager's slot 0 over each route.
class CardReaderSlotTest : public CardReaderTest, public ::testing::WithParamInterface<platform::LptRoute> {
protected:
    platform::LptRoute Route() const override { return GetParam(); }

    // Puts "-i" and the image path right after the program name, so {"mcopy", host,
    // "::/Notes.txt"} runs as mcopy -i image host ::/Notes.txt. The member image must name the
    // card file before the call, and args needs at least the program name.
    testsupport::CommandResult Mtools(const std::vector<std::string>& args) {
        std::vector<std::string> argv = args;
        argv.insert(argv.begin() + 1, {"-i", image});
        return testsupport::RunCommand(argv);
    }
    // Searches the manager's whole list, keeps entries of device 0 and compares names exactly,
    // including case. An entry whose status cannot be read is passed over, and a name that is not
    // found gives kNoFileId, which the callers also use to check absence.
    uint32_t FindFile(const std::string& name) {
        uint16_t count = 0;
        EXPECT_EQ(manager->GetNumFiles(count), 0u);
        for (int16_t n = 0; n < static_cast<int16_t>(count); ++n) {
            FLFileStatus status;
            if (manager->GetFileStatus(n, status) == 0 && status.DeviceID == 0 &&
                HostPathFromCells(status.FileName) == name) {
                return status.FileHandle;
            }
        }
        return kNoFileId;
    }

    std::string image;
};

TEST_P(CardReaderSlotTest, MountsAToolMadeCardAndWritesFilesThatTheToolsRead) {
    QP_REQUIRE_PROGRAM("mkfs.fat");
    QP_REQUIRE_PROGRAM("mcopy");
    image = dir.File("card.img");
    // With -C the tool creates the image itself, and the size counts blocks of 1,024 bytes: 16384
    // gives the 16 MiB expected as TotalSize further down.
    ASSERT_EQ(testsupport::RunCommand({"mkfs.fat", "-F", "16", "-n", "TOOLCARD", "-C", image, "16384"}).exit_code, 0);
    const std::string host = dir.File("chart.txt");
    std::string chart;
    // The 300 lines come to 8,590 bytes, so reading the file back crosses many sectors, and the
    // numbers make each line different.
    for (int i = 0; i < 300; ++i) {
        chart += "line " + std::to_string(i) + " of the chart notes\r\n";
    }
    // The stream is a temporary that closes at the end of this statement, so the file is complete
    // before mcopy reads it.
    std::ofstream(host, std::ios::binary) << chart;
    ASSERT_EQ(Mtools({"mcopy", host, "::/Chart notes.txt"}).exit_code, 0);

    const std::shared_ptr<platform::SimulatedMmcCard> card = InsertCard(image);
    manager->Poll();
    ASSERT_EQ(reader->ready, 1);
    EXPECT_EQ(reader->GetDeviceFormat(), kDeviceFormatFat);
    EXPECT_EQ(manager->serial_numbers[0], platform::SimulatedMmcCardProbe::SerialNumber(*card));
    FLExtendedDeviceStatus status;
    ASSERT_EQ(manager->GetExtendedDeviceStatus(0, status), 0u);
    EXPECT_EQ(status.Extended, 1);
    EXPECT_EQ(status.TotalSize, 16 * MiB);

    // The file was copied as "Chart notes.txt", but the manager lists it with a capital on the
    // second word, and FindFile compares case.
    const uint32_t found = FindFile("Chart Notes.txt");
    ASSERT_NE(found, kNoFileId);
    ByteBlock read;
    ASSERT_EQ(manager->ReadFile(found, 0, static_cast<int32_t>(chart.size()), read), 0u);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(read.data.Get()), read.size), chart);

    std::string notes;
    for (int i = 0; i < 9000; ++i) {
        // The alphabet repeats every 26 bytes and 512 is not a multiple of 26, so neighbouring
        // sectors differ and an exchange of the two would show.
        notes += static_cast<char>('a' + i % 26);
    }
    Mailbox writer;
    uint32_t id = kNoFileId;
    ASSERT_EQ(
        manager->OpenFileForWriteStream(0, HostPathToCells("Route notes.txt"), 0, 0, 0, 0, MailboxAddress(writer), id),
        0u);
    ByteBlock data;
    ASSERT_TRUE(ByteBlockFromData(data, notes.data(), static_cast<uint32_t>(notes.size())));
    ASSERT_EQ(manager->WriteFileData(id, data), 0u);
    ASSERT_EQ(manager->CloseFile(id), 0u);
    // The engine lets go of the drive before mtype opens the image file directly.
    FatReleaseDrive(0);

    const auto typed = Mtools({"mtype", "::/Route notes.txt"});
    EXPECT_EQ(typed.exit_code, 0) << typed.err;
    EXPECT_EQ(typed.out, notes);
    manager->Poll();
    EXPECT_EQ(reader->ready, 1) << "the same card stays mounted";
}

// Reads a whole image for comparison. A file that cannot be opened gives an empty string.
std::string FileBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A card pulled during a write: what the engine still held of it (a pending
// cluster, the size, the FAT window, the directory entry) reaches neither an
// empty slot nor the card put in its place.
TEST_P(CardReaderSlotTest, ACardPulledDuringAWriteLeavesTheNextCardUntouched) {
    QP_REQUIRE_PROGRAM("mkfs.fat");
    QP_REQUIRE_PROGRAM("fsck.fat");
    QP_REQUIRE_PROGRAM("mcopy");
    const std::string card_a = dir.File("a.img");
    const std::string card_b = dir.File("b.img");
    ASSERT_EQ(testsupport::RunCommand({"mkfs.fat", "-F", "16", "-n", "CARDA", "-C", card_a, "16384"}).exit_code, 0);
    ASSERT_EQ(testsupport::RunCommand({"mkfs.fat", "-F", "16", "-n", "CARDB", "-C", card_b, "16384"}).exit_code, 0);
    const std::string host = dir.File("notes.txt");
    std::ofstream(host, std::ios::binary) << std::string(5000, 'n');
    image = card_b;
    ASSERT_EQ(Mtools({"mcopy", host, "::/Notes.txt"}).exit_code, 0);
    // Card B's bytes are taken before it is ever put in the slot, so a single byte written later
    // makes the comparison fail.
    const std::string before_b = FileBytes(card_b);

    InsertCard(card_a);
    // The first round pulls card A and leaves the slot empty, then puts A back for the second
    // round. The second round swaps A for B before the manager polls.
    for (const bool second_card : {false, true}) {
        SCOPED_TRACE(second_card ? "card B put in" : "slot left empty");
        manager->Poll();
        ASSERT_EQ(reader->ready, 1);
        ASSERT_EQ(reader->GetDeviceFormat(), kDeviceFormatFat);
        const uint32_t unit = reader->GetWriteUnit();
        Mailbox writer;
        uint32_t id = kNoFileId;
        const char* name = second_card ? "Route log.txt" : "Track log.txt";
        ASSERT_EQ(manager->OpenFileForWriteStream(0, HostPathToCells(name), 0, 0, 0, 0, MailboxAddress(writer), id),
                  0u);
        // Two units and a half: clusters on the card and one still pending.
        const std::string track(unit * 5 / 2, 't');
        ByteBlock data;
        ASSERT_TRUE(ByteBlockFromData(data, track.data(), static_cast<uint32_t>(track.size())));
        ASSERT_EQ(manager->WriteFileData(id, data), 0u);

        port->RemoveCard(Position());
        if (second_card) {
            ASSERT_NE(port->InsertCard(Position(), card_b), nullptr);
        }
        // This poll is the first chance for the manager to notice the change. It must drop the
        // open stream, so the close below answers kFLNoOpenOutput.
        manager->Poll();
        EXPECT_FALSE(manager->HasOpenOutputStream(id));
        EXPECT_EQ(manager->CloseFile(id), kFLNoOpenOutput) << "the file went with its card";
        if (second_card) {
            ASSERT_EQ(reader->ready, 1);
            // Finding card B's own file shows that its directory is listed, not what was left of
            // card A's.
            EXPECT_NE(FindFile("Notes.txt"), kNoFileId);
            EXPECT_EQ(FindFile("Route Log.txt"), kNoFileId);
        } else {
            EXPECT_EQ(reader->ready, 0);
            ASSERT_NE(port->InsertCard(Position(), card_a), nullptr);
        }
    }
    // The reset comes before the comparison, so anything it might write to the card in the slot
    // would show in card B's bytes.
    FatResetDrive(0);
    EXPECT_TRUE(FileBytes(card_b) == before_b) << "card B was written";
    // Card A is checked too: it lost its slot twice in the middle of a write and must still pass.
    // The -n option keeps the tool from changing the images.
    for (const std::string& card : {card_a, card_b}) {
        const auto checked = testsupport::RunCommand({"fsck.fat", "-n", card});
        EXPECT_EQ(checked.exit_code, 0) << card << "\n" << checked.out << checked.err;
    }
}

// A card swapped during a write with no poll between, put in by hand or by the
// settings: the write goes on to the card in the slot only until a failed
// block resets it, and that card is not the mounted one: the write fails, and
// every later one and the close with it, and the new card is left as it was.
TEST_P(CardReaderSlotTest, ACardSwappedDuringAWriteWithoutAPollFailsTheWriteAndLeavesTheNewCardAsItWas) {
    QP_REQUIRE_PROGRAM("mkfs.fat");
    QP_REQUIRE_PROGRAM("fsck.fat");
    QP_REQUIRE_PROGRAM("mcopy");
    const std::string host = dir.File("notes.txt");
    std::ofstream(host, std::ios::binary) << std::string(5000, 'n');
    for (const bool by_settings : {false, true}) {
        SCOPED_TRACE(by_settings ? "swapped by the settings" : "swapped by hand");
        // Each round has its own pair of images, so the second one does not start from cards the
        // first has used.
        const std::string tag = by_settings ? "s" : "h";
        const std::string card_a = dir.File("a" + tag + ".img");
        const std::string card_b = dir.File("b" + tag + ".img");
        for (const std::string& card : {card_a, card_b}) {
            ASSERT_EQ(testsupport::RunCommand({"mkfs.fat", "-F", "16", "-C", card, "16384"}).exit_code, 0);
        }
        image = card_b;
        ASSERT_EQ(Mtools({"mcopy", host, "::/Notes.txt"}).exit_code, 0);
        const std::string before_b = FileBytes(card_b);

        InsertCard(card_a);
        manager->Poll();
        ASSERT_EQ(reader->ready, 1);
        Mailbox writer;
        uint32_t id = kNoFileId;
        ASSERT_EQ(manager->OpenFileForWriteStream(0, HostPathToCells("Track log.txt"), 0, 0, 0, 0,
                                                  MailboxAddress(writer), id),
                  0u);
        // EXPECT is used in here because ASSERT returns without a value and cannot stand in a
        // lambda that returns one.
        const auto write = [&](uint32_t bytes) {
            const std::string track(bytes, 't');
            ByteBlock data;
            EXPECT_TRUE(ByteBlockFromData(data, track.data(), bytes));
            return manager->WriteFileData(id, data);
        };
        // 24,576 bytes go to card A first; with the 40,960 written after the swap they make
        // 65,536.
        ASSERT_EQ(write(24576), 0u);

        if (by_settings) {
            // The variable lasts for this block, so the settings have to be loaded before the
            // block ends.
            testsupport::ScopedEnv setting("QP_LPT1_CARD" + std::to_string(Position()), card_b);
            port->LoadSettings();
        } else {
            port->RemoveCard(Position());
            ASSERT_NE(port->InsertCard(Position(), card_b), nullptr);
        }
        EXPECT_NE(write(40960), 0u) << "the rest of a 64 KiB write";
        EXPECT_NE(write(4096), 0u) << "a later write";
        // The stream still exists, since no poll has removed it, but the close has to report the
        // failed writes instead of hiding them.
        EXPECT_NE(manager->CloseFile(id), 0u);
        FatResetDrive(0);
        EXPECT_TRUE(FileBytes(card_b) == before_b) << "the new card was written";
        const auto checked = testsupport::RunCommand({"fsck.fat", "-n", card_b});
        EXPECT_EQ(checked.exit_code, 0) << checked.out << checked.err;

        // The poll then finds the new card, which is mounted as it is.
        manager->Poll();
        ASSERT_EQ(reader->ready, 1);
        EXPECT_NE(FindFile("Notes.txt"), kNoFileId);
        EXPECT_EQ(FindFile("Track Log.txt"), kNoFileId);
        // Emptying the slot and polling ends the round with no card mounted, so the next
        // InsertCard begins from an empty slot.
        port->RemoveCard(Position());
        manager->Poll();
    }
}

// A card that stops taking writes part way through a file: from each of the
// blocks that the whole write sends on, every later one is refused. The
// failure reaches the writer (the open, a write or the close answers an
// error, never all three success), and what was on the card before is
// still there for the tools.
TEST_P(CardReaderSlotTest, ACardThatStopsTakingWritesFailsTheFileAndKeepsWhatItHeld) {
    QP_REQUIRE_PROGRAM("mkfs.fat");
    QP_REQUIRE_PROGRAM("fsck.fat");
    QP_REQUIRE_PROGRAM("mcopy");
    const std::string blank = dir.File("blank.img");
    ASSERT_EQ(testsupport::RunCommand({"mkfs.fat", "-F", "16", "-n", "WEARING", "-C", blank, "16384"}).exit_code, 0);
    const std::string host = dir.File("notes.txt");
    std::string notes;
    for (int i = 0; i < 700; ++i) {
        notes += "note " + std::to_string(i) + "\r\n";
    }
    std::ofstream(host, std::ios::binary) << notes;
    image = blank;
    ASSERT_EQ(Mtools({"mcopy", host, "::/Notes.txt"}).exit_code, 0);

    const std::string track(9000, 't');
    // Writes the track log on a card over `card` that takes `writes` blocks;
    // answers whether every step said it worked and how many blocks it wrote.
    const auto write_track = [&](const std::string& card, uint32_t writes) {
        const std::shared_ptr<platform::SimulatedMmcCard> inserted = InsertCard(card);
        manager->Poll();
        EXPECT_EQ(reader->ready, 1);
        // The limit is set after the poll, so the count starts with the open and leaves out what
        // mounting may have written.
        platform::SimulatedMmcCardProbe::SetFaults(*inserted, {.writes_before_failing = writes});
        Mailbox writer;
        uint32_t id = kNoFileId;
        bool worked = manager->OpenFileForWriteStream(0, HostPathToCells("Track log.txt"), 0, 0, 0, 0,
                                                      MailboxAddress(writer), id) == 0;
        if (worked) {
            ByteBlock data;
            EXPECT_TRUE(ByteBlockFromData(data, track.data(), static_cast<uint32_t>(track.size())));
            worked = manager->WriteFileData(id, data) == 0;
            // CloseFile stands first in the condition, so it is called even when the write has
            // failed, and an earlier failure still keeps worked false.
            worked = manager->CloseFile(id) == 0 && worked;
        }
        // The counter runs down with each block taken: starting at 1,000,000 and ending at 999,980
        // would mean 20 blocks. It is read before the drive is reset, so the reset cannot add to
        // it.
        const uint32_t written = writes - platform::SimulatedMmcCardProbe::Faults(*inserted).writes_before_failing;
        FatResetDrive(0);
        port->RemoveCard(Position());
        manager->Poll();
        return std::pair{worked, written};
    };

    const std::string whole = dir.File("whole.img");
    std::filesystem::copy_file(blank, whole);
    const auto [worked, needed] = write_track(whole, 1000000);
    ASSERT_TRUE(worked);
    // More than ten blocks are required, so that a count read wrongly as nearly nothing does not
    // leave the loop with little to test.
    ASSERT_GT(needed, 10u);
    // The loop stops one short of needed, because with the full number of blocks the write would
    // succeed.
    for (uint32_t writes = 0; writes < needed; ++writes) {
        SCOPED_TRACE("the card takes " + std::to_string(writes) + " of " + std::to_string(needed) + " blocks");
        // The member image is moved to this round's copy, so the Mtools calls below look at the
        // card that was just written.
        image = dir.File("wearing" + std::to_string(writes) + ".img");
        std::filesystem::copy_file(blank, image);
        EXPECT_FALSE(write_track(image, writes).first) << "a failed write was reported as success";
        const auto typed = Mtools({"mtype", "::/Notes.txt"});
        EXPECT_EQ(typed.exit_code, 0) << typed.err;
        EXPECT_TRUE(typed.out == notes) << "the file that was there changed";
        // A card that dies between two blocks may keep what only the new file
        // left (a name part, clusters no entry points at, the second FAT
        // behind the first), which the tool clears; never a file listed
        // longer than its chain or over clusters the FAT calls free.
        const auto checked = testsupport::RunCommand({"fsck.fat", "-n", image});
        EXPECT_EQ(checked.out.find("Truncating"), std::string::npos) << checked.out;
        EXPECT_EQ(checked.out.find("free cluster"), std::string::npos) << checked.out;
        EXPECT_EQ(checked.out.find("Notes"), std::string::npos) << checked.out;
        // Leftovers of the new file are allowed here. With -a the tool answers 1 after it has
        // found and repaired errors, and a second check must then find none.
        if (checked.exit_code != 0) {
            ASSERT_EQ(testsupport::RunCommand({"fsck.fat", "-a", image}).exit_code, 1);
            const auto repaired = testsupport::RunCommand({"fsck.fat", "-n", image});
            EXPECT_EQ(repaired.exit_code, 0) << repaired.out << repaired.err;
            EXPECT_TRUE(Mtools({"mtype", "::/Notes.txt"}).out == notes) << "the repair changed the file";
        }
        // Each copy is 16 MiB, so it is deleted before the next one is made.
        std::filesystem::remove(image);
    }
}

// The lambda gives the two runs readable names, so a failure shows whether it happened on Ports or
// on Driver.
INSTANTIATE_TEST_SUITE_P(Routes, CardReaderSlotTest,
                         ::testing::Values(platform::LptRoute::Ports, platform::LptRoute::Driver),
                         [](const ::testing::TestParamInfo<platform::LptRoute>& info) {
                             return info.param == platform::LptRoute::Driver ? "Driver" : "Ports";
                         });

}  // namespace
}  // namespace qp::card_testing
