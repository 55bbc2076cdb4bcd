// What the tests of a control read of its frame: the client site that its
// container gave it and the extent the control asked for at construction.
// This port's containers host the control invisible at run time, so nothing
// of the program lays it out at that extent.
#pragma once

#include <cstdint>

#include "platform/automation/ole_control.h"

namespace platform {

struct OleControlProbe {
    [[nodiscard]] static IOleClientSite* ClientSite(const COleControl& control) { return control.site_; }
    // The control's extent in pixels, as the container would first lay it out.
    static void ControlSize(const COleControl& control, int32_t& width, int32_t& height) {
        width = control.width_;
        height = control.height_;
    }
};

}  // namespace platform
