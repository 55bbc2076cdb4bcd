// The random generator: front and rear pointers walking 31 state words.
#include "control/runtime/streams/random_generator.h"

#include <array>
#include <cstddef>

#include "control/runtime/sync/kernel_lock.h"

namespace qp {
namespace {

// Produces pseudo-random numbers by adding the rear word to the front word and stepping both
// indices around a ring of 31 words. One generator serves the whole process, and the public
// functions touch it under KernelLockGuard. RandomSeed refills the ring, then discards 310
// results, which updates each word ten times.
constexpr int kStateWords = 31;
constexpr int kFrontStart = 3;
constexpr int kSeedDiscards = 310;
constexpr uint32_t kSeedMultiplier = 1103515145u;
constexpr uint32_t kSeedIncrement = 12345u;

// The type word (3) and then the 31 state words.
constexpr std::array<uint32_t, kStateWords + 1> kInitialTable = {
    3,          0x9A319039, 0x32D9C024, 0x9B663182, 0x5DA1F342, 0xDE3B81E0, 0xDF0A6FB5, 0xF103BC02,
    0x48F340FB, 0x7449E56B, 0xBEB1DBB0, 0xAB5C5918, 0x946554FD, 0x8C2E680F, 0xEB3D799F, 0xB11EE0B7,
    0x2D436B86, 0xDA672E2A, 0x1588CA88, 0xE369735D, 0x904F35F7, 0xD7158FD6, 0x6FA6F051, 0x616E6B96,
    0xAC94EFDC, 0x36413F93, 0xC622C298, 0xF5A42AB8, 0x8A88D77B, 0xF5AD9D0E, 0x8999220B, 0x27FB47B9,
};

struct Generator {
    std::array<uint32_t, kStateWords + 1> table = kInitialTable;
    int front = kFrontStart;
    int rear = 0;

    uint32_t& State(int i) { return table[static_cast<size_t>(i) + 1]; }
};

constinit Generator g_random;

int32_t NextLocked() {
    Generator& r = g_random;
    r.State(r.front) += r.State(r.rear);
    // The shift is signed, so results run from -2^30 to 2^30 - 1: a word of 0x80000000 gives
    // -1073741824.
    const int32_t result = static_cast<int32_t>(r.State(r.front)) >> 1;
    // Front stays 3 ahead of rear around the ring, so both never wrap together; when front wraps
    // from 30, rear goes from 27 to 28.
    if (++r.front >= kStateWords) {
        r.front = 0;
        ++r.rear;
    } else if (++r.rear >= kStateWords) {
        r.rear = 0;
    }
    return result;
}

}  // namespace

void RandomInit() {
    KernelLockGuard guard;
    g_random = Generator{};
}

void RandomSeed(uint32_t seed) {
    {
        KernelLockGuard guard;
        Generator& r = g_random;
        // Mixes in the current state, so a seed repeats its sequence when the prior state is the
        // same, as right after RandomInit.
        r.State(0) = static_cast<uint32_t>(NextLocked()) ^ seed;
        for (int i = 1; i < kStateWords; ++i) {
            r.State(i) = r.State(i - 1) * kSeedMultiplier + kSeedIncrement;
        }
        r.front = kFrontStart;
        r.rear = 0;
    }
    for (int i = 0; i < kSeedDiscards; ++i) {
        (void)RandomNext();
    }
}

int32_t RandomNext() {
    KernelLockGuard guard;
    return NextLocked();
}

}  // namespace qp
