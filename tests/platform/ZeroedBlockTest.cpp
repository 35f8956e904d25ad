#include "platform/ZeroedBlock.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <utility>
#include <vector>

#if defined(__linux__)
#include <sys/mman.h>
#include <unistd.h>
#endif

namespace vtl::platform {
namespace {

// Pages of [p, p + bytes) not in memory, by the kernel's account.
size_t pagesOut(const float* p, size_t bytes)
{
#if defined(__linux__)
    const auto page = size_t(sysconf(_SC_PAGESIZE));
    const auto start = reinterpret_cast<uintptr_t>(p) / page * page;
    const size_t length = reinterpret_cast<uintptr_t>(p) + bytes - start;
    std::vector<unsigned char> in((length + page - 1) / page);
    if (mincore(reinterpret_cast<void*>(start), length, in.data()) != 0)
        return in.size();
    return size_t(std::count_if(in.begin(), in.end(), [](unsigned char c) { return (c & 1) == 0; }));
#else
    (void)p;
    (void)bytes;
    return 0;
#endif
}

TEST(ZeroedBlockTest, ZeroedResidentAndReplaced)
{
    // Sizes below, at and well above a page and a 2 MB huge page: every
    // float reads zero, every page is in memory on return, and a second
    // allocate replaces the first with a zeroed block of the new size.
    ZeroedBlock block;
    for (size_t count : {size_t(1), size_t(1024), size_t(1025), size_t(524288), size_t(10 * 522240 + 3)}) {
        ASSERT_TRUE(block.allocate(count)) << count;
        ASSERT_EQ(block.size(), count);
        EXPECT_EQ(pagesOut(block.data(), count * sizeof(float)), 0u) << count;
        EXPECT_TRUE(std::all_of(block.data(), block.data() + count, [](float x) { return x == 0.0f; })) << count;
        std::fill_n(block.data(), count, 1.0f); // the next block must not show these
    }
    ASSERT_TRUE(block.allocate(0));
    EXPECT_EQ(block.data(), nullptr);
    EXPECT_EQ(block.size(), 0u);
}

TEST(ZeroedBlockTest, MovesOwnership)
{
    ZeroedBlock a;
    ASSERT_TRUE(a.allocate(5000));
    a.data()[4999] = 3.0f;
    ZeroedBlock b(std::move(a));
    EXPECT_EQ(a.data(), nullptr);
    EXPECT_EQ(a.size(), 0u);
    ASSERT_EQ(b.size(), 5000u);
    EXPECT_EQ(b.data()[4999], 3.0f);
    ZeroedBlock c;
    ASSERT_TRUE(c.allocate(10));
    c = std::move(b);
    EXPECT_EQ(b.data(), nullptr);
    ASSERT_EQ(c.size(), 5000u);
    EXPECT_EQ(c.data()[4999], 3.0f);
}

} // namespace
} // namespace vtl::platform
