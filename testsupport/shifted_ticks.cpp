/*
 * Captures the tick source in use before replacing it, then restores it, so nested objects must
 * end in reverse.
 */
#include "testsupport/shifted_ticks.h"

#include "testsupport/tick_source_probe.h"

namespace testsupport {

ShiftedTicks::ShiftedTicks(uint32_t offset) : under_(platform::TickSourceInUse()), offset_(offset) {
    platform::TickSourceProbe::Use(this);
}

ShiftedTicks::~ShiftedTicks() {
    platform::TickSourceProbe::Use(&under_);
}

}  // namespace testsupport
