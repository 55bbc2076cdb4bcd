// Where display hardware would attach to the graphics module. This system has
// no display hardware: every hook takes its arguments and does nothing, and a
// pixel block handed in comes back unchanged.
#pragma once

#include <cstdint>

#include "control/graphics/graphics_types.h"
#include "control/runtime/memory/counted_ptr.h"

namespace qp {

// A new canvas that asked for a frame buffer; a driver would put its buffer in
// `pixels`, which the canvas allocates itself when it is still null.
void DisplayHookCanvasCreated(GRSize size, CountedPtr<uint8_t>& pixels);
// A canvas handed to the display; a driver may swap in the block it shows.
void DisplayHookCanvasUpdate(GRSize size, CountedPtr<uint8_t>& pixels);
// The screen options and the backlight as they change.
void DisplayHookContrast(uint16_t contrast);
void DisplayHookBrightness(uint16_t brightness);
void DisplayHookBacklight(uint32_t backlight_on);
// The backlight's new state, once it differs from the stored one.
void DisplayHookApplyBacklight(uint32_t backlight_on);
// A driver's start of the screen, and its answer to a canvas asked of the
// display: the graphics module has these entry points for a driver, and
// nothing in this system reaches them.
void DisplayHookScreenStart(uint16_t value1, uint16_t value2, uint16_t value3, uint16_t value4);
void DisplayHookCanvasRequest(GRSize size);

}  // namespace qp
