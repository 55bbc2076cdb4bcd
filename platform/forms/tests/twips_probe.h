// The one way in for tests of a screen with other twips per pixel.
#pragma once

#include <cstdint>

#include "platform/forms/twips.h"

namespace platform {

struct ScreenTwipsProbe {
    static void Set(int32_t x, int32_t y) { ScreenTwips::Set(x, y); }
};

}  // namespace platform
