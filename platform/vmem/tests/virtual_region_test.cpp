/*
 * Takes a region through reserve, commit and release on real memory, writing to committed pages to
 * show that the access was granted. Sizes and addresses are built from PageSize(), so the checks
 * do not depend on one page size. The refusals probe both edges of the reservation, where the
 * range check could be off by one.
 */
#include "platform/vmem/virtual_region.h"

#include <gtest/gtest.h>

#include <cstring>

namespace platform {
namespace {

constexpr size_t k128MB = 0x8000000;

TEST(VirtualRegion, ReservesWithoutAccessAndCommitsPagesInside) {
    const size_t page = PageSize();
    ASSERT_GT(page, 0u);
    // A power of two has a single bit set, so this leaves nothing.
    ASSERT_EQ(page & (page - 1), 0u);

    VirtualRegion region;
    ASSERT_TRUE(region.Reserve(k128MB));
    EXPECT_FALSE(region.Reserve(page)) << "one region at a time";

    // A commit that does not start or end on a page boundary covers whole pages.
    char* p = region.Base() + 100;
    // The range runs from byte 100 to byte page + 99 and so touches two pages, both of which the
    // memset then fills.
    ASSERT_TRUE(region.Commit(p, page));
    std::memset(region.Base(), 0xAB, 2 * page);
    EXPECT_EQ(static_cast<unsigned char>(region.Base()[2 * page - 1]), 0xAB);

    // The last page of the region is committable; one byte past it is not.
    char* last = region.Base() + k128MB - page;
    EXPECT_TRUE(region.Commit(last, page));
    last[page - 1] = 1;
    EXPECT_FALSE(region.Commit(last, page + 1));
    EXPECT_FALSE(region.Commit(region.Base() + k128MB, 1));
    EXPECT_FALSE(region.Commit(region.Base() - page, page));
}

TEST(VirtualRegion, UncommittedPagesFault) {
    VirtualRegion region;
    ASSERT_TRUE(region.Reserve(4 * PageSize()));
    ASSERT_TRUE(region.Commit(region.Base(), PageSize()));
    char* beyond = region.Base() + PageSize();
    // The write runs in the death test's child process; volatile keeps the compiler from dropping
    // it.
    EXPECT_DEATH(*(volatile char*)beyond = 1, "");
}

TEST(VirtualRegion, ReleaseLetsTheRegionReserveAgain) {
    VirtualRegion region;
    EXPECT_FALSE(region.Commit(nullptr, 1)) << "nothing reserved";
    ASSERT_TRUE(region.Reserve(PageSize()));
    region.Release();
    EXPECT_EQ(region.Base(), nullptr);
    EXPECT_FALSE(region.Reserve(0));
    ASSERT_TRUE(region.Reserve(3 * PageSize() - 1));
    EXPECT_TRUE(region.Commit(region.Base() + 2 * PageSize(), PageSize())) << "rounded up to whole pages";
    // The reservation ends at exactly three pages, so the first byte after it is refused.
    EXPECT_FALSE(region.Commit(region.Base() + 3 * PageSize(), 1));
}

}  // namespace
}  // namespace platform
