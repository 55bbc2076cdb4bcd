// The reader's settings as environment variables.
#include "platform/lpt/lpt_settings.h"

#include <cstdlib>
#include <string_view>

namespace platform {

// Reads the environment afresh on each call and keeps nothing; an unset, empty or unrecognised
// route, compared with case, means LptRoute::System, and an unset image variable gives an empty
// string.
LptRoute LptRouteSetting() {
    const char* value = std::getenv("QP_LPT_ROUTE");
    const std::string_view route = value != nullptr ? value : "";
    if (route == "driver") {
        return LptRoute::Driver;
    }
    return route == "ports" ? LptRoute::Ports : LptRoute::System;
}

std::string LptCardImageSetting(uint16_t port, int position) {
    const std::string name = "QP_LPT" + std::to_string(port) + "_CARD" + std::to_string(position);
    const char* value = std::getenv(name.c_str());
    return value != nullptr ? value : "";
}

}  // namespace platform
