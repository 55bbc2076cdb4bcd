// What tests read of a window that nothing in the program reads back.
#pragma once

#include <string>

#include "platform/window/window.h"

namespace platform {

struct WindowProbe {
    [[nodiscard]] static std::string ClassName(WindowHandle window) { return WindowNames::ClassName(window); }
    [[nodiscard]] static std::string Title(WindowHandle window) { return WindowNames::Title(window); }
};

}  // namespace platform
