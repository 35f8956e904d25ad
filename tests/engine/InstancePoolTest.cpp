/*
 * Checks how InstancePool hands out, reuses and re-prepares oscillator engines and effects per
 * slot. The fixture's factories build fakes that do no audio work; each fake writes its prepare
 * arguments into a PrepareLog that the fixture also holds, so a test sees what the pool passed on.
 * Logs are appended in creation order, so their number tells how many instances were made and the
 * last entry belongs to the newest. The final test leaves the fixture aside and runs the pool with
 * its default factories.
 */
#include "engine/InstancePool.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace vtl {
namespace {

// Records how it was prepared.
struct PrepareLog {
    double rate = 0.0;
    int block = 0;
    int copies = 0;
    int calls = 0;
};

class FakeEngine : public osc::Engine {
public:
    FakeEngine(osc::EngineType t, std::shared_ptr<PrepareLog> log) : t_(t), log_(std::move(log)) {}
    osc::EngineType type() const override { return t_; }
    // The braces read the old count before the assignment replaces the whole record, so calls
    // keeps counting while the other fields show the latest prepare.
    void prepare(double rate, int block, int copies) override { *log_ = {rate, block, copies, log_->calls + 1}; }
    void reset() override {}
    void noteOn(const osc::NoteStart&, const osc::RenderArgs&) override {}
    void render(const osc::RenderArgs&, float*, float*, int) override {}
    float displayPosition() const override { return 0.0f; }

private:
    osc::EngineType t_;
    // Shared with the fixture, so the record stays readable after the pool has dropped this
    // engine.
    std::shared_ptr<PrepareLog> log_;
};

class FakeEffect : public fx::Effect {
public:
    FakeEffect(fx::Kind k, std::shared_ptr<PrepareLog> log) : k_(k), log_(std::move(log)) {}
    fx::Kind kind() const override { return k_; }
    // Effects are prepared without a copy count, so copies is stored as 0.
    void prepare(double rate, int block) override { *log_ = {rate, block, 0, log_->calls + 1}; }
    void reset() override {}
    void process(const fx::Params&, float*, float*, int, const HostTime&) override {}

private:
    fx::Kind k_;
    std::shared_ptr<PrepareLog> log_;
};

class InstancePoolTest : public ::testing::Test {
protected:
    // Both factories capture the fixture by pointer and append to its vectors, so the pool must
    // not outlive the test body that made it.
    InstancePool makePool()
    {
        InstancePool::Factories f;
        f.engine = [this](osc::EngineType t) {
            engineLogs.push_back(std::make_shared<PrepareLog>());
            return std::make_unique<FakeEngine>(t, engineLogs.back());
        };
        f.effect = [this](fx::Kind k) {
            effectLogs.push_back(std::make_shared<PrepareLog>());
            return std::make_unique<FakeEffect>(k, effectLogs.back());
        };
        return InstancePool(std::move(f));
    }

    std::vector<std::shared_ptr<PrepareLog>> engineLogs;
    std::vector<std::shared_ptr<PrepareLog>> effectLogs;
};

TEST_F(InstancePoolTest, EngineSetsAreReusedByTypeAndRenewedWithLargerSerials)
{
    InstancePool pool = makePool();
    auto a1 = pool.engineSet(0, osc::EngineType::Wavetable);
    auto a2 = pool.engineSet(0, osc::EngineType::Wavetable);
    ASSERT_TRUE(a1);
    EXPECT_EQ(a1, a2);
    EXPECT_EQ(a1->serial, a2->serial);
    // One engine per voice after two requests: the second request built nothing.
    EXPECT_EQ(engineLogs.size(), size_t(OscEngineSet::kVoices));
    for (const auto& e : a1->engines)
        ASSERT_TRUE(e && e->type() == osc::EngineType::Wavetable);

    auto fm = pool.engineSet(0, osc::EngineType::Fm);
    EXPECT_NE(fm, a1);
    // Serials grow across type changes, so a3 ends up above fm and fm above a1, although a1 and a3
    // share a type.
    EXPECT_GT(fm->serial, a1->serial);
    EXPECT_EQ(fm->type, osc::EngineType::Fm);
    // Back to Wavetable: yet another set; the old one lives on where held.
    auto a3 = pool.engineSet(0, osc::EngineType::Wavetable);
    EXPECT_NE(a3, a1);
    EXPECT_GT(a3->serial, fm->serial);
    EXPECT_EQ(a1.use_count(), 2); // a1 and a2, no longer the pool

    // Other slots are independent; bad slots give nothing.
    auto b = pool.engineSet(1, osc::EngineType::Fm);
    // Slot 0 has moved on to a3, but fm is still held here, so its address cannot be reused and
    // the comparison is meaningful.
    EXPECT_NE(b, fm);
    // kOscillators is one past the last valid slot.
    EXPECT_EQ(pool.engineSet(pool.kOscillators, osc::EngineType::Fm), nullptr);
    EXPECT_EQ(pool.engineSet(-1, osc::EngineType::Fm), nullptr);
}

TEST_F(InstancePoolTest, EffectsAreReusedByKindAndOldOnesLiveWhileHeld)
{
    InstancePool pool = makePool();
    auto delay = pool.effect(3, fx::Kind::Delay);
    // Watches the first delay without keeping it alive; the only strong reference on the test's
    // side is `delay`.
    std::weak_ptr<fx::Effect> firstDelay = delay;
    EXPECT_EQ(pool.effect(3, fx::Kind::Delay), delay);
    auto reverb = pool.effect(3, fx::Kind::Reverb);
    auto delay2 = pool.effect(3, fx::Kind::Delay);
    EXPECT_NE(reverb, delay);
    EXPECT_NE(delay2, delay);
    EXPECT_NE(delay2, reverb);
    EXPECT_EQ(reverb->kind(), fx::Kind::Reverb);
    EXPECT_FALSE(firstDelay.expired()); // a snapshot still holds it
    delay.reset();
    // Expiring here shows that the pool gave up its own reference when the slot changed kind.
    EXPECT_TRUE(firstDelay.expired());
    EXPECT_EQ(pool.effect(48, fx::Kind::Delay), nullptr);
}

TEST_F(InstancePoolTest, PrepareLimitsTheBlockAndReachesEveryInstance)
{
    InstancePool pool = makePool();
    auto set = pool.engineSet(2, osc::EngineType::Modal);
    auto fx = pool.effect(0, fx::Kind::Tape);
    // New instances take the pool's settings (48000 Hz, 512 by default).
    EXPECT_EQ(engineLogs[0]->rate, 48000.0);
    EXPECT_EQ(engineLogs[0]->block, 512);
    EXPECT_EQ(effectLogs[0]->block, 512);

    struct Case {
        double rate;
        int block;
        int want;
    };
    // Instances get at most 4096 frames: 8192 is cut to 4096, 256 passes unchanged, and 4096 sits
    // exactly on the limit.
    for (const Case c : {Case{44100.0, 8192, 4096}, Case{96000.0, 256, 256}, Case{48000.0, 4096, 4096}}) {
        pool.prepare(c.rate, c.block);
        // The pool reports the block as requested, 8192 in the first case, even though its
        // instances were prepared with 4096.
        EXPECT_EQ(pool.blockSize(), c.block);
        for (const auto& log : engineLogs) {
            EXPECT_EQ(log->rate, c.rate);
            EXPECT_EQ(log->block, c.want);
            EXPECT_EQ(log->copies, InstancePool::kUnisonCopies);
        }
        EXPECT_EQ(effectLogs[0]->rate, c.rate);
        EXPECT_EQ(effectLogs[0]->block, c.want);
    }
    // Made after a prepare: the stored settings apply.
    pool.effect(1, fx::Kind::Bode);
    // These values come from the last row of the case table, so reordering the rows changes what
    // is expected here.
    EXPECT_EQ(effectLogs.back()->rate, 48000.0);
    EXPECT_EQ(effectLogs.back()->block, 4096);
}

TEST(InstancePoolDefaultTest, RegistryFactoriesToleratesMissingEnginesAndPassesUnknownKinds)
{
    InstancePool pool;
    auto set = pool.engineSet(0, osc::EngineType(42));
    // The set itself exists even when its engines are null, so callers have to check the engines
    // one by one.
    ASSERT_TRUE(set);
    pool.prepare(44100.0, 128); // null engines are skipped
    auto fx = pool.effect(5, fx::Kind(fx::kNumKinds));
    ASSERT_TRUE(fx);
    // An effect is still made for a kind outside the registry's range, and it reports the kind it
    // was asked for.
    EXPECT_EQ(int(fx->kind()), fx::kNumKinds);
}

} // namespace
} // namespace vtl
