// Runs a fuzz target over the files of its corpus folders (or single files),
// so that the normal build checks every target against its corpus under the
// sanitizers. An empty or missing corpus is an error: it would test nothing.
//
// Under the address sanitizer it also makes the check that a campaign makes
// after every input: the allocations and frees of all threads are counted
// while the input runs, and an input that allocated more than it freed is run
// again, and scanned for leaks when it does so once more: when that happens
// for many inputs, a campaign runs at half its speed or less. A target that keeps
// what each input allocated, or returns while its threads or posted
// messages still hold the input's work, shows here when an input leaves
// blocks to later inputs on three runs in a row.
#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

#include "platform/sanitizers.h"

#ifdef QP_ADDRESS_SANITIZER
#include <sanitizer/allocator_interface.h>
#endif

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

namespace {

std::atomic<int64_t> g_allocations{0};
std::atomic<int64_t> g_frees{0};

#ifdef QP_ADDRESS_SANITIZER
void CountAllocation(const volatile void*, size_t) {
    g_allocations.fetch_add(1, std::memory_order_relaxed);
}

void CountFree(const volatile void*) {
    g_frees.fetch_add(1, std::memory_order_relaxed);
}
#endif

// Whether the counts can be had: only the sanitizer's allocator calls hooks.
bool CountingAllocations() {
#ifdef QP_ADDRESS_SANITIZER
    static const bool installed = __sanitizer_install_malloc_and_free_hooks(&CountAllocation, &CountFree) != 0;
    return installed;
#else
    return false;
#endif
}

// Runs the input; how many more blocks it allocated than it freed.
int64_t RunCounted(const std::vector<uint8_t>& data) {
    g_allocations.store(0);
    g_frees.store(0);
    LLVMFuzzerTestOneInput(data.empty() ? nullptr : data.data(), data.size());
    return g_allocations.load() - g_frees.load();
}

bool RunFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        std::fprintf(stderr, "cannot read %s\n", path.c_str());
        return false;
    }
    const std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // A copy of exactly the input's size, so that reads past the end are caught.
    std::vector<uint8_t> data(bytes.begin(), bytes.end());
    if (!CountingAllocations()) {
        LLVMFuzzerTestOneInput(data.empty() ? nullptr : data.data(), data.size());
        return true;
    }
    // The first run of a process also makes what the target keeps for good;
    // work of other threads may end a moment late now and then.
    int64_t left = 0;
    for (int run = 0; run < 3; ++run) {
        left = RunCounted(data);
        if (left <= 0) {
            return true;
        }
    }
    std::fprintf(stderr, "%s: every run of the input leaves blocks for later inputs to free (%lld the last time)\n",
                 path.c_str(), static_cast<long long>(left));
    return false;
}

}  // namespace

int main(int argc, char** argv) {
    size_t runs = 0;
    for (int i = 1; i < argc; ++i) {
        std::filesystem::path arg(argv[i]);
        std::vector<std::filesystem::path> files;
        if (std::filesystem::is_directory(arg)) {
            for (const auto& entry : std::filesystem::recursive_directory_iterator(arg)) {
                if (entry.is_regular_file())
                    files.push_back(entry.path());
            }
            std::sort(files.begin(), files.end());
        } else if (std::filesystem::is_regular_file(arg)) {
            files.push_back(arg);
        }
        for (const auto& f : files) {
            if (!RunFile(f))
                return 1;
            ++runs;
        }
    }
    if (runs == 0) {
        std::fprintf(stderr, "no corpus files found\n");
        return 1;
    }
    std::printf("replayed %zu inputs\n", runs);
    return 0;
}
