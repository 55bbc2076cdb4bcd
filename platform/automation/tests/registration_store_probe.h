// The one way in for tests to every entry of a registration store.
#pragma once

#include <map>
#include <string>

#include "platform/automation/registration_store.h"

namespace platform {

struct RegistrationStoreProbe {
    [[nodiscard]] static const std::map<std::string, std::string, std::less<>>& Entries(const RegistrationStore& store) {
        return store.entries_;
    }
};

}  // namespace platform
