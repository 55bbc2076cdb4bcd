// Boundary-tag allocator of the counted heap.
//
// A block starts with two 32-bit words, the size of the block just below (valid
// while that block is free) and its own size with bit 0 set when the block just
// below is in use; the user area begins 8 bytes in and runs 4 bytes into the
// next block, over that block's first word. A free block keeps its bin links in
// its first two user words as 32-bit offsets from the region base, so that the
// 16-byte block holds them on a 64-bit host too; a link with bit 31 set names a
// bin's list head.
#include "control/runtime/memory/heap_allocator.h"

#include "control/runtime/memory/heap_allocator_state.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cassert>
#include <cstring>

#include "platform/sanitizers.h"
#include "platform/vmem/virtual_region.h"

#ifdef QP_ADDRESS_SANITIZER
#include <sanitizer/asan_interface.h>
#include <sanitizer/lsan_interface.h>
#endif

namespace qp {
namespace {

constexpr uint32_t kPrevInUse = 1;
constexpr uint32_t kSizeMask = ~3u;
constexpr uint32_t kHeadTag = kHeapBinHeadTag;
constexpr uint32_t kExactBinLimit = 512;
constexpr int kBinsPerGroup = 4;
// Blocks start 4 bytes past an 8-byte boundary: the user area then starts there
// too, and an object behind the counted heap's 4-byte count word is 8-aligned.
constexpr uintptr_t kBlockPhase = 4;

constexpr HeapAllocatorState EmptyState() {
    HeapAllocatorState s;
    for (int i = 0; i < kHeapBinCount; ++i) {
        s.bin_fd[i] = kHeadTag | static_cast<uint32_t>(i);
        s.bin_bk[i] = kHeadTag | static_cast<uint32_t>(i);
    }
    return s;
}

}  // namespace

constinit HeapAllocatorState g_heap_allocator = EmptyState();

namespace {

constinit HeapAllocatorState& g = g_heap_allocator;
// The region base, read without the kernel lock by the counted heap's range test.
constinit std::atomic<uintptr_t> g_region_base{0};

// Never destroyed: counted blocks of static objects outlive every other static.
platform::VirtualRegion& Region() {
    static platform::VirtualRegion* const region = new platform::VirtualRegion;
    return *region;
}

// Sanitizer bookkeeping: the unused inside of free blocks and of the top is
// marked unaddressable, so that a use of a freed counted object is reported.
void Poison([[maybe_unused]] const char* p, [[maybe_unused]] ptrdiff_t n) {
#ifdef QP_ADDRESS_SANITIZER
    if (n > 0) {
        ASAN_POISON_MEMORY_REGION(p, static_cast<size_t>(n));
    }
#endif
}

void Unpoison([[maybe_unused]] const char* p, [[maybe_unused]] ptrdiff_t n) {
#ifdef QP_ADDRESS_SANITIZER
    if (n > 0) {
        ASAN_UNPOISON_MEMORY_REGION(p, static_cast<size_t>(n));
    }
#endif
}

uint32_t Load(const char* p) {
    uint32_t v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

void Store(char* p, uint32_t v) {
    std::memcpy(p, &v, sizeof v);
}

uint32_t SizeOf(const char* b) {
    return Load(b + 4) & kSizeMask;
}

bool PrevInUse(const char* b) {
    return (Load(b + 4) & kPrevInUse) != 0;
}

void SetHead(char* b, uint32_t word) {
    Store(b + 4, word);
}

// The size repeated in the first word of the block above.
void SetFoot(char* b, uint32_t size) {
    Store(b + size, size);
}

bool InUse(const char* b) {
    return PrevInUse(b + SizeOf(b));
}

void SetInUseAbove(char* b, uint32_t size) {
    char* above = b + size;
    Store(above + 4, Load(above + 4) | kPrevInUse);
}

void ClearInUse(char* above) {
    Store(above + 4, Load(above + 4) & ~kPrevInUse);
}

bool IsHead(uint32_t link) {
    return (link & kHeadTag) != 0;
}

uint32_t LinkOf(const char* b) {
    return static_cast<uint32_t>(b - g.base);
}

char* BlockAt(uint32_t link) {
    return g.base + link;
}

uint32_t Fd(uint32_t link) {
    return IsHead(link) ? g.bin_fd[link & ~kHeadTag] : Load(BlockAt(link) + 8);
}

uint32_t Bk(uint32_t link) {
    return IsHead(link) ? g.bin_bk[link & ~kHeadTag] : Load(BlockAt(link) + 12);
}

void SetFd(uint32_t link, uint32_t value) {
    if (IsHead(link)) {
        g.bin_fd[link & ~kHeadTag] = value;
    } else {
        Store(BlockAt(link) + 8, value);
    }
}

void SetBk(uint32_t link, uint32_t value) {
    if (IsHead(link)) {
        g.bin_bk[link & ~kHeadTag] = value;
    } else {
        Store(BlockAt(link) + 12, value);
    }
}

uint32_t Head(int bin) {
    return kHeadTag | static_cast<uint32_t>(bin);
}

void Unlink(char* b) {
    const uint32_t fd = Fd(LinkOf(b));
    const uint32_t bk = Bk(LinkOf(b));
    SetBk(fd, bk);
    SetFd(bk, fd);
}

void MarkGroup(int bin) {
    g.group_map |= 1u << (bin / kBinsPerGroup);
}

// Puts a free block into its bin: exact-size bins at the head, the others
// sorted by decreasing size.
void FrontLink(char* b, uint32_t size) {
    const uint32_t self = LinkOf(b);
    if (size < kExactBinLimit) {
        const int bin = static_cast<int>(size >> 3);
        MarkGroup(bin);
        const uint32_t head = Head(bin);
        const uint32_t fd = Fd(head);
        Store(b + 8, fd);
        Store(b + 12, head);
        SetBk(fd, self);
        SetFd(head, self);
        return;
    }
    const int bin = HeapBinIndex(size);
    const uint32_t head = Head(bin);
    uint32_t fd = Fd(head);
    uint32_t bk = head;
    if (fd == head) {
        MarkGroup(bin);
    } else {
        while (fd != head && size < SizeOf(BlockAt(fd))) {
            fd = Fd(fd);
        }
        bk = Bk(fd);
    }
    Store(b + 8, fd);
    Store(b + 12, bk);
    SetBk(fd, self);
    SetFd(bk, self);
}

void* UserOf(char* b) {
    return b + 8;
}

// Takes a free block whole: the block above learns that it is in use.
void* TakeWhole(char* b) {
    const uint32_t size = SizeOf(b);
    Unpoison(b, static_cast<ptrdiff_t>(size) + 8);
    SetInUseAbove(b, size);
    return UserOf(b);
}

// Splits nb bytes off the front of a free block (already out of its bin); the
// rest becomes the last remainder.
void* SplitToRemainder(char* b, uint32_t nb) {
    const uint32_t rest = SizeOf(b) - nb;
    char* remainder = b + nb;
    Unpoison(b, static_cast<ptrdiff_t>(nb) + 16);
    SetHead(b, nb | kPrevInUse);
    g.last_remainder = remainder;
    SetHead(remainder, rest | kPrevInUse);
    SetFoot(remainder, rest);
    return UserOf(b);
}

// Walks bin `bin` from its tail (smallest first) for a block that leaves less
// than a minimum block over. Sets *too_big when a block with a usable rest ends
// the walk.
char* WalkBin(int bin, uint32_t nb, bool* too_big) {
    *too_big = false;
    const uint32_t head = Head(bin);
    for (uint32_t v = Bk(head); v != head; v = Bk(v)) {
        char* b = BlockAt(v);
        const int64_t rest = static_cast<int64_t>(SizeOf(b)) - nb;
        if (rest >= kHeapMinBlock) {
            *too_big = true;
            return nullptr;
        }
        if (rest >= 0) {
            return b;
        }
    }
    return nullptr;
}

// Scans the bins from `bin` upwards by groups of four, skipping groups whose bit
// is clear and clearing the bits of groups found empty. Gives the first block
// that fits, still in its bin.
char* ScanGroups(uint32_t nb, int bin) {
    uint32_t block = 1u << (bin / kBinsPerGroup);
    if (block > g.group_map) {
        return nullptr;
    }
    if ((block & g.group_map) == 0) {
        bin = (bin & ~(kBinsPerGroup - 1)) + kBinsPerGroup;
        block <<= 1;
        while ((block & g.group_map) == 0) {
            bin += kBinsPerGroup;
            block <<= 1;
        }
    }
    for (;;) {
        const int start = bin;
        do {
            const uint32_t head = Head(bin);
            for (uint32_t v = Bk(head); v != head; v = Bk(v)) {
                char* b = BlockAt(v);
                if (static_cast<int64_t>(SizeOf(b)) - nb >= 0) {
                    return b;
                }
            }
        } while ((++bin & (kBinsPerGroup - 1)) != 0);
        // The group gave nothing: its bit goes when no bin of it can hold a block.
        for (int below = start;; --below) {
            if ((below & (kBinsPerGroup - 1)) == 0) {
                g.group_map &= ~block;
                break;
            }
            if (Fd(Head(below - 1)) != Head(below - 1)) {
                break;
            }
        }
        block <<= 1;
        if (block == 0 || block > g.group_map) {
            return nullptr;
        }
        while ((block & g.group_map) == 0) {
            bin += kBinsPerGroup;
            block <<= 1;
        }
    }
}

}  // namespace

uint32_t HeapRequestSize(uint32_t n) {
    const uint32_t padded = n + 11;
    return padded < 23 ? kHeapMinBlock : (padded & ~7u);
}

int HeapBinIndex(uint32_t s) {
    const uint32_t k = s >> 9;
    if (k == 0) {
        return static_cast<int>(s >> 3);
    }
    if (k <= 4) {
        return static_cast<int>(56 + (s >> 6));
    }
    if (k <= 20) {
        return static_cast<int>(91 + (s >> 9));
    }
    if (k <= 84) {
        return static_cast<int>(110 + (s >> 12));
    }
    if (k <= 340) {
        return static_cast<int>(119 + (s >> 15));
    }
    if (k <= 1364) {
        return static_cast<int>(124 + (s >> 18));
    }
    return 126;
}

uint32_t HeapPageSize() {
    static const uint32_t page = static_cast<uint32_t>(platform::PageSize());
    return page;
}

char* HeapGrowRegion(uint32_t s) {
    if (static_cast<uint64_t>(g.committed) + s > kHeapRegionSize) {
        return nullptr;
    }
    if (g.base == nullptr) {
        if (!Region().Reserve(kHeapRegionSize)) {
            return nullptr;
        }
        g.base = Region().Base();
        g_region_base.store(reinterpret_cast<uintptr_t>(g.base), std::memory_order_release);
#ifdef QP_ADDRESS_SANITIZER
        // The leak checker reads the heap's pages for pointers to blocks of
        // the system heap: what a counted block holds is not lost.
        __lsan_register_root_region(g.base, kHeapRegionSize);
#endif
    }
    char* old_end = g.base + g.committed;
    if (!Region().Commit(old_end, s)) {
        return nullptr;
    }
    g.committed += s;
    if (g.committed > g.highest_committed) {
        g.highest_committed = g.committed;
    }
    return old_end;
}

void HeapExtendTop(uint32_t nb) {
    const uint32_t page = HeapPageSize();
    const uint64_t wanted = static_cast<uint64_t>(nb) + kHeapMinBlock;
    if (g.top == nullptr) {
        // The first growth asks for what is needed and then extends the committed
        // end to the next page boundary (a whole page more when it is on one
        // already); 8 bytes more cover the block phase and the top's last word.
        // Both steps are checked against the limit first, so that a request too
        // large for the region commits nothing.
        const uint64_t end = static_cast<uint64_t>(g.committed) + wanted + 8;
        const uint64_t target = end + (page - end % page);
        if (target > kHeapRegionSize) {
            return;
        }
        char* brk = HeapGrowRegion(static_cast<uint32_t>(wanted));
        if (brk == nullptr || HeapGrowRegion(static_cast<uint32_t>(target - g.committed)) == nullptr) {
            return;
        }
        const uintptr_t at = reinterpret_cast<uintptr_t>(brk);
        char* top = brk + ((kBlockPhase - at % 8) & 7);
        char* committed_end = g.base + g.committed;
        // The top ends 4 bytes short of the committed end, which keeps its size a
        // multiple of 8; those bytes are the first word of the block above it.
        g.top = top;
        g.top_size = static_cast<uint32_t>(committed_end - top - 4);
        SetHead(g.top, g.top_size | kPrevInUse);
        Poison(g.top + 8, committed_end - (g.top + 8));
        return;
    }
    const uint64_t s = (wanted + page - 1) / page * page;
    if (s > kHeapRegionSize || HeapGrowRegion(static_cast<uint32_t>(s)) == nullptr) {
        return;
    }
    g.top_size += static_cast<uint32_t>(s);
    SetHead(g.top, g.top_size | kPrevInUse);
    Poison(g.top + 8, (g.base + g.committed) - (g.top + 8));
}

void* HeapMalloc(uint32_t n) {
    if (n > kHeapRegionSize) {
        return nullptr;
    }
    const uint32_t nb = HeapRequestSize(n);
    int bin;
    if (nb < kHeapSmallRequestLimit) {
        // Exact-size bins; the next one up would leave less than a block over.
        bin = static_cast<int>(nb >> 3);
        for (int b = bin; b <= bin + 1; ++b) {
            const uint32_t last = Bk(Head(b));
            if (!IsHead(last)) {
                char* victim = BlockAt(last);
                Unlink(victim);
                return TakeWhole(victim);
            }
        }
        bin += 2;
    } else {
        bin = HeapBinIndex(nb);
        bool too_big = false;
        if (char* victim = WalkBin(bin, nb, &too_big)) {
            Unlink(victim);
            return TakeWhole(victim);
        }
        if (!too_big) {
            ++bin;
        }
    }

    if (char* victim = g.last_remainder) {
        const int64_t rest = static_cast<int64_t>(SizeOf(victim)) - nb;
        if (rest >= kHeapMinBlock) {
            return SplitToRemainder(victim, nb);
        }
        g.last_remainder = nullptr;
        if (rest >= 0) {
            return TakeWhole(victim);
        }
        FrontLink(victim, SizeOf(victim));
    }

    if (char* victim = ScanGroups(nb, bin)) {
        Unlink(victim);
        if (static_cast<int64_t>(SizeOf(victim)) - nb >= kHeapMinBlock) {
            return SplitToRemainder(victim, nb);
        }
        return TakeWhole(victim);
    }

    if (static_cast<int64_t>(g.top_size) - nb < kHeapMinBlock) {
        HeapExtendTop(nb);
        if (static_cast<int64_t>(g.top_size) - nb < kHeapMinBlock) {
            return nullptr;
        }
    }
    char* victim = g.top;
    const uint32_t rest = g.top_size - nb;
    Unpoison(victim, static_cast<ptrdiff_t>(nb) + 8);
    SetHead(victim, nb | kPrevInUse);
    g.top = victim + nb;
    g.top_size = rest;
    SetHead(g.top, rest | kPrevInUse);
    return UserOf(victim);
}

void HeapFree(void* user) {
    if (user == nullptr) {
        return;
    }
    char* p = static_cast<char*>(user) - 8;
    assert(HeapRegionContains(p) && InUse(p) && "free of a block that is not in use");
    const uint32_t head_word = Load(p + 4);
    uint32_t size = head_word & kSizeMask;
    char* next = p + size;

    if (next == g.top) {
        char* old_top = g.top;
        size += g.top_size;
        if ((head_word & kPrevInUse) == 0) {
            const uint32_t prev_size = Load(p);
            p -= prev_size;
            size += prev_size;
            if (p == g.last_remainder) {
                g.last_remainder = nullptr;
            } else {
                Unlink(p);
            }
        }
        g.top = p;
        g.top_size = size;
        SetHead(p, size | kPrevInUse);
        Poison(p + 8, old_top + 8 - (p + 8));
        return;
    }

    const uint32_t next_size = SizeOf(next);
    ClearInUse(next);
    char* const freed = p;
    const uint32_t freed_size = size;
    bool is_last_remainder = false;
    if ((head_word & kPrevInUse) == 0) {
        const uint32_t prev_size = Load(p);
        p -= prev_size;
        size += prev_size;
        if (p == g.last_remainder) {
            is_last_remainder = true;
        } else {
            Unlink(p);
        }
    }
    const bool next_free = !InUse(next);
    if (next_free) {
        size += next_size;
        if (!is_last_remainder && next == g.last_remainder) {
            is_last_remainder = true;
            g.last_remainder = p;
        } else {
            Unlink(next);
        }
    }
    SetHead(p, size | kPrevInUse);
    SetFoot(p, size);
    // The unused inside of a free block is unaddressable: everything but its
    // header, its links and the granule that holds its size copy in the block
    // above. That of a free neighbour is so already: only the
    // block freed and the tags between it and its free neighbours become so,
    // or freeing a run of blocks one after another would mark the growing
    // free block again at each free.
    char* const from = std::max(p + 16, freed - 4);
    char* const to = std::min(p + size - 4, next_free ? next + 16 : freed + freed_size - 4);
    Poison(from, to - from);
    if (!is_last_remainder) {
        FrontLink(p, size);
    }
}

int32_t HeapFitSlack(uint32_t n) {
    if (n > kHeapRegionSize) {
        return -static_cast<int32_t>(kHeapRegionSize);
    }
    const uint32_t nb = HeapRequestSize(n);
    int bin = HeapBinIndex(nb);
    bool too_big = false;
    if (const char* exact = WalkBin(bin, nb, &too_big)) {
        return static_cast<int32_t>(SizeOf(exact) - nb);
    }
    if (!too_big) {
        ++bin;
    }
    if (const char* fit = ScanGroups(nb, bin)) {
        return static_cast<int32_t>(SizeOf(fit) - nb);
    }
    return static_cast<int32_t>(static_cast<int64_t>(g.top_size) - nb);
}

uint32_t HeapUserBlockSize(const void* user) {
    return SizeOf(static_cast<const char*>(user) - 8);
}

bool HeapRegionContains(const void* p) {
    const uintptr_t base = g_region_base.load(std::memory_order_acquire);
    const uintptr_t at = reinterpret_cast<uintptr_t>(p);
    return base != 0 && at >= base && at - base < kHeapRegionSize;
}

void HeapReleaseRegion() {
    if (g.base != nullptr) {
        Unpoison(g.base, g.committed);
#ifdef QP_ADDRESS_SANITIZER
        __lsan_unregister_root_region(g.base, kHeapRegionSize);
#endif
    }
    g_region_base.store(0, std::memory_order_release);
    Region().Release();
    const uint32_t highest = g.highest_committed;
    g = EmptyState();
    g.highest_committed = highest;
}

}  // namespace qp
