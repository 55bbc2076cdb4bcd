// The empty display hooks.
#include "control/graphics/display_hooks.h"

namespace qp {

// The bodies are empty, so a call returns at once, and a null canvas block is still null
// afterwards for its canvas to allocate.
void DisplayHookCanvasCreated(GRSize, CountedPtr<uint8_t>&) {}

void DisplayHookCanvasUpdate(GRSize, CountedPtr<uint8_t>&) {}

void DisplayHookContrast(uint16_t) {}

void DisplayHookBrightness(uint16_t) {}

void DisplayHookBacklight(uint32_t) {}

void DisplayHookApplyBacklight(uint32_t) {}

void DisplayHookScreenStart(uint16_t, uint16_t, uint16_t, uint16_t) {}

void DisplayHookCanvasRequest(GRSize) {}

}  // namespace qp
