#include "platform/ZeroedBlock.h"

#include "common/AllocationCounter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <utility>
#include <vector>

#include <cerrno>
#include <cstdio>
#include <sys/mman.h>
#include <unistd.h>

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

// Resident bytes of the process (0 where unknown).
size_t residentBytes()
{
#if defined(__linux__)
    FILE* f = std::fopen("/proc/self/statm", "r");
    if (f == nullptr)
        return 0;
    unsigned long size = 0, resident = 0;
    const int got = std::fscanf(f, "%lu %lu", &size, &resident);
    std::fclose(f);
    return got == 2 ? size_t(resident) * size_t(sysconf(_SC_PAGESIZE)) : 0;
#else
    return 0;
#endif
}

// Whether no page of [p, p + bytes) is mapped any more (mincore refuses an
// unmapped range with ENOMEM).
bool unmapped(const float* p, size_t bytes)
{
    const auto page = size_t(sysconf(_SC_PAGESIZE));
    std::vector<unsigned char> in((bytes + page - 1) / page);
#if defined(__APPLE__)
    char* vec = reinterpret_cast<char*>(in.data());
#else
    unsigned char* vec = in.data();
#endif
    return mincore(const_cast<float*>(p), bytes, vec) != 0 && errno == ENOMEM;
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

// Every way a block ends gives its pages back to the system at once, with no
// heap trim: where no new block can have taken the range, the range is
// unmapped (a block of the heap would stay mapped, as the heap keeps its
// pages), and a large block's size leaves the process's resident memory.
TEST(ZeroedBlockTest, FreedPagesLeaveTheProcess)
{
    struct End {
        const char* how;
        bool rangeFree; // nothing new may be mapped where the block was
        void (*run)(ZeroedBlock& block);
    };
    const End ends[] = {
        {"release", true, [](ZeroedBlock& b) { b.release(); }},
        {"destroyed", true,
         [](ZeroedBlock& b) {
             std::destroy_at(&b);
             std::construct_at(&b);
         }},
        {"moved over", true, [](ZeroedBlock& b) { b = ZeroedBlock(); }},
        {"allocated again, smaller", false, [](ZeroedBlock& b) { ASSERT_TRUE(b.allocate(1)); }},
    };
    // 16 KB, which the heap would serve from its own pages, and 48 MB, far
    // above the noise of a test process's resident memory.
    for (const size_t count : {size_t(4096), size_t(48) << 20 >> 2})
        for (const End& e : ends) {
            const size_t bytes = count * sizeof(float);
            ZeroedBlock block;
            const size_t heldBefore = ZeroedBlock::heldBytes();
            ASSERT_TRUE(block.allocate(count)) << e.how;
            EXPECT_GE(ZeroedBlock::heldBytes() - heldBefore, bytes) << e.how;
            const float* p = block.data();
            const size_t resident = residentBytes();
#if defined(__linux__)
            ASSERT_GT(resident, 0u) << "/proc/self/statm unreadable";
#endif
            e.run(block);
            const size_t after = residentBytes();
            EXPECT_LE(ZeroedBlock::heldBytes(), heldBefore + 4096) << e.how;
            if (e.rangeFree) {
                EXPECT_TRUE(unmapped(p, bytes)) << e.how << ", " << bytes << " bytes";
            }
            if (bytes >= (size_t(8) << 20) && resident != 0) {
                EXPECT_LT(after + bytes * 9 / 10, resident) << e.how << ": " << after << " of " << resident;
            }
        }
}

// Mapping a block counts as an allocation, so the checks that the audio
// thread never allocates see blocks too; reading and writing one does not.
TEST(ZeroedBlockTest, MappingCountsAsAnAllocation)
{
    ZeroedBlock block;
    {
        test::AllocationScope scope;
        ASSERT_TRUE(block.allocate(size_t(1) << 20));
        EXPECT_GE(scope.count(), 1u);
    }
    test::AllocationScope scope;
    block[12345] = 1.0f;
    std::fill(block.begin(), block.end(), 2.0f);
    EXPECT_EQ(scope.count(), 0u);
}

} // namespace
} // namespace vtl::platform
