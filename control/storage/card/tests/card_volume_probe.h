// What the card tests read of the card volumes' use of the FAT engine: how
// many engine file handles they hold open, which no call of the file manager
// reports (a volume closes idle ones before the engine's limit is reached).
#pragma once

#include <cstdint>

#include "control/storage/card/card_volume.h"

namespace qp {

struct CardVolumeProbe {
    [[nodiscard]] static int16_t OpenEngineHandles() { return CardVolume::open_engine_handles_; }
};

}  // namespace qp
