#include "testsupport/shifted_ticks.h"

namespace testsupport {

ShiftedTicks::ShiftedTicks(uint32_t offset) : under_(platform::TickSourceInUse()), offset_(offset) {
    platform::SetTickSource(this);
}

ShiftedTicks::~ShiftedTicks() {
    platform::SetTickSource(&under_);
}

}  // namespace testsupport
