/*
 * Brings the file manager up over a simulated port for each card test and takes it down again.
 * SetUp sets the environment before it loads the manager, then borrows slot 0's reader; InsertCard
 * and DetectAndMount put a card in and bring the reader to the ready state. TearDown drops the
 * borrowed pointer, unloads the manager, and clears the card positions and the failure counter
 * that outlive a test.
 */
#include "control/storage/card/tests/card_reader_fixture.h"

#include <filesystem>
#include <fstream>

#include "control/runtime/memory/counted_heap.h"
#include "control/storage/fat/fat_engine.h"

namespace qp::card_testing {

void CardReaderTest::SetUp() {
    ASSERT_EQ(HeapUsage(), 0);
    runtime_folder.emplace("XDG_RUNTIME_DIR", dir.Path());
    route.emplace("QP_LPT_ROUTE", Route() == platform::LptRoute::Driver ? "driver" : "ports");
    FLManagerLoad();
    manager = TheFLManager();
    ASSERT_EQ(manager->devices[0]->device_type, kFlashDeviceCardReader);
    reader = static_cast<ParallelPortCardReader*>(manager->devices[0].Get());
    port = platform::SimulatedPort(1);
}

void CardReaderTest::TearDown() {
    reader = nullptr;
    FLManagerUnload();
    FatResetDrive(0);
    for (int position = 1; position <= platform::kLptCardPositions; ++position) {
        port->RemoveCard(position);
    }
    SpiCard::failed_detection_starts = 0;
    // Checked last, because blocks that the manager still owned before its unload would count as
    // leaks.
    EXPECT_EQ(HeapUsage(), 0) << "counted blocks leaked";
}

std::string CardReaderTest::MakeImage(const std::string& name, uint64_t bytes) {
    const std::string path = dir.File(name);
    { std::ofstream create(path, std::ios::binary | std::ios::trunc); }
    std::filesystem::resize_file(path, bytes);
    return path;
}

std::shared_ptr<platform::SimulatedMmcCard> CardReaderTest::InsertCard(const std::string& image) {
    std::shared_ptr<platform::SimulatedMmcCard> card = port->InsertCard(Position(), image);
    EXPECT_NE(card, nullptr) << image;
    EXPECT_EQ(OpenLptPort(1), kLptOpened);
    return card;
}

void CardReaderTest::DetectAndMount() {
    reader->StartDetect();
    ASSERT_EQ(reader->detecting, 1);
    ASSERT_TRUE(reader->PollPresent());
    reader->Mount();
    ASSERT_EQ(reader->ready, 1);
}

}  // namespace qp::card_testing
