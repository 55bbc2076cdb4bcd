// The file manager with the card reader in slot 0, the simulated card on
// port 1 in the position that the reader selects, and the port lock in a
// runtime folder of the test's own.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "control/storage/card/parallel_port_card_reader.h"
#include "control/storage/file_manager.h"
#include "platform/lpt/lpt_port.h"
#include "platform/lpt/lpt_settings.h"
#include "testsupport/scoped_env.h"
#include "testsupport/temp_dir.h"

namespace qp::card_testing {

inline constexpr uint32_t MiB = 1024 * 1024;

class CardReaderTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;
    // The route that the reader is made with.
    [[nodiscard]] virtual platform::LptRoute Route() const { return platform::LptRoute::Ports; }

    // An empty image of `bytes` (sparse).
    [[nodiscard]] std::string MakeImage(const std::string& name, uint64_t bytes);
    // Puts a card over the image where the reader finds it, and opens port 1.
    std::shared_ptr<platform::SimulatedMmcCard> InsertCard(const std::string& image);
    // The card position (1 or 2) that the reader's chip select drives.
    [[nodiscard]] int Position() const { return reader->chip_select == 2 ? 1 : 2; }
    // Detects the card and mounts it.
    void DetectAndMount();

    testsupport::TempDir dir;
    std::optional<testsupport::ScopedEnv> runtime_folder;
    std::optional<testsupport::ScopedEnv> route;
    FLManager* manager = nullptr;
    ParallelPortCardReader* reader = nullptr;
    platform::SimulatedLptPort* port = nullptr;
};

}  // namespace qp::card_testing
