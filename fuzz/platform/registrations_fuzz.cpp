// Any bytes as the registration store's file: every entry kept is one the store
// could write back, and writing them back reads as the same entries.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "platform/automation/registration_store.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    const auto entries = platform::ParseRegistrations(text);
    std::string again;
    for (const auto& [key, value] : entries) {
        if (key.empty() || value.empty() || key.size() > platform::RegistrationStore::kMaxKey ||
            value.size() > platform::RegistrationStore::kMaxValue || key.find_first_of("\t\n\r") != std::string::npos ||
            value.find_first_of("\t\n\r") != std::string::npos) {
            std::abort();
        }
        again += key + "\t" + value + "\n";
    }
    if (platform::ParseRegistrations(again) != entries) {
        std::abort();
    }
    return 0;
}
