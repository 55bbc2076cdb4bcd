// Any bytes as a mutex name: the lock file name stays one plain file name inside
// the runtime folder and decodes back to exactly the name.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "platform/sync/named_mutex.h"
#include "platform/sync/tests/lock_file_names.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string name(reinterpret_cast<const char*>(data), size);
    const std::string file = platform::LockFileName(name);
    if (file.empty()) {
        return 0;
    }
    if (file.find('/') != std::string::npos || file.find('\0') != std::string::npos || file[0] == '.') {
        std::abort();
    }
    if (platform::MutexNameFromLockFile(file) != name) {
        std::abort();
    }
    return 0;
}
