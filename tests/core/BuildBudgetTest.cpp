#include "core/BuildBudget.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace {

// Requesters asking in the same order every block, as the engine renders its
// voices; each asks once per block until served, then again `every` blocks
// later (0: never again).
struct Requester {
    bool pending = true;
    bool refused = false;
    uint32_t since = 0;
    int served = 0;
    int longestWait = 0;
    int waiting = 0;
};

// Blocks of `frames` frames; `take(budget, since)` asks the budget for one
// requester. Returns the requesters after `blocks` blocks.
template <class Budget, class Take>
std::vector<Requester> run(int frames, Take take, int count, int blocks, int every)
{
    Budget budget;
    std::vector<Requester> r(static_cast<size_t>(count));
    for (int b = 0; b < blocks; ++b) {
        budget.refill(frames);
        for (Requester& q : r) {
            if (!q.pending)
                continue;
            if (!q.refused)
                q.since = budget.block;
            if (take(budget, q.since)) {
                q.pending = q.refused = false;
                ++q.served;
                q.longestWait = std::max(q.longestWait, q.waiting);
                q.waiting = 0;
            } else {
                q.refused = true;
                ++q.waiting;
            }
        }
        if (every > 0 && (b + 1) % every == 0)
            for (Requester& q : r)
                q.pending = true;
    }
    return r;
}

// Spectral builds in blocks of 512 frames.
std::vector<Requester> run(int count, int blocks, int every)
{
    return run<vtl::BuildBudget>(
        512, [](vtl::BuildBudget& b, uint32_t since) { return b.take(since); }, count, blocks, every);
}

} // namespace

// A block pays for 16 builds at 512 frames and at least one at any size; what
// is left is not carried into the next block.
TEST(BuildBudgetTest, ABlockPaysForBuildsInProportionToItsFrames)
{
    struct Case {
        int frames;
        int builds;
    };
    for (const Case c : {Case{512, 16}, Case{64, 2}, Case{16, 1}, Case{0, 1}, Case{4096, 128}, Case{100, 4}}) {
        vtl::BuildBudget budget;
        budget.refill(c.frames);
        int taken = 0;
        while (budget.take(budget.block))
            ++taken;
        EXPECT_EQ(taken, c.builds) << c.frames << " frames";
    }
    vtl::BuildBudget budget;
    budget.refill(512);
    budget.take(budget.block);
    budget.refill(512);
    EXPECT_EQ(budget.left, 16);
}

// Forty voices asking at once: each is served within three blocks; voices that
// ask again every block all get a share of the budget (none waits more than
// three blocks) instead of the first sixteen in render order taking it all.
TEST(BuildBudgetTest, RequestersLateInTheBlockAreNotStarved)
{
    const std::vector<Requester> once = run(40, 3, 0);
    for (size_t i = 0; i < once.size(); ++i)
        EXPECT_EQ(once[i].served, 1) << "voice " << i;

    const std::vector<Requester> always = run(40, 200, 1);
    int fewest = 1 << 30, most = 0, longest = 0;
    for (const Requester& q : always) {
        fewest = std::min(fewest, q.served);
        most = std::max(most, q.served);
        longest = std::max(longest, q.longestWait);
    }
    EXPECT_GE(fewest, 200 * 16 / 40 * 3 / 4); // the even share, less a quarter
    EXPECT_LE(most, 2 * fewest);
    EXPECT_LE(longest, 3);

    // Under the budget nobody waits.
    for (const Requester& q : run(16, 50, 1))
        EXPECT_EQ(q.longestWait, 0);
}

// A block pays for 32 copies at 512 frames and at least one start at any
// size; the start that crosses the budget is still taken.
TEST(RestartBudgetTest, ABlockPaysForCopiesInProportionToItsFrames)
{
    struct Case {
        int frames;
        int copies;
        int starts;
    };
    for (const Case c : {Case{512, 4, 8}, Case{512, 16, 2}, Case{512, 5, 7}, Case{64, 1, 4}, Case{64, 16, 1},
                         Case{8, 1, 1}, Case{0, 3, 1}}) {
        vtl::RestartBudget budget;
        budget.refill(c.frames);
        int taken = 0;
        while (budget.take(budget.block, c.copies))
            ++taken;
        EXPECT_EQ(taken, c.starts) << c.frames << " frames, " << c.copies << " copies";
    }
}

// Thirty voices restarting engines of 16 copies in blocks of 64 frames (one
// start a block), every voice served so far asking again every 20 blocks,
// before all were served: no block goes unused and every voice is served in
// turn (at least half the even share, no wait longer than two rounds), none
// starved by those earlier in the render order.
TEST(RestartBudgetTest, RequestsAreServedInTheOrderTheyWaited)
{
    const std::vector<Requester> r = run<vtl::RestartBudget>(
        64, [](vtl::RestartBudget& b, uint32_t since) { return b.take(since, 16); }, 30, 600, 20);
    int served = 0;
    for (size_t i = 0; i < r.size(); ++i) {
        EXPECT_GE(r[i].served, 600 / 30 / 2) << "voice " << i;
        EXPECT_LE(r[i].longestWait, 2 * 30) << "voice " << i;
        served += r[i].served;
    }
    EXPECT_GE(served, 600 - 30);
}
