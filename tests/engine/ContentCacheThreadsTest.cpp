#include "common/LongSteps.h"
#include "common/WaitUntil.h"
#include "content/ResynthAnalysis.h"
#include "content/SampleData.h"
#include "content/WavetableImport.h"
#include "engine/ContentCache.h"
#include "fx/ReverbIrs.h"
#include "osc/OscParams.h"
#include "patch/ParamRegistry.h"
#include "patch/PatchData.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace vtl {
namespace {

// Several threads load, share and drop overlapping keys under a budget
// smaller than the working set, so eviction runs all the time while loaders
// run outside the lock.
TEST(ContentCacheConcurrentTest, ParallelGetsKeepContentAndAccountsConsistent)
{
    constexpr int kThreads = 4;
    constexpr int kKeys = 24;
    constexpr int kRounds = 3000;
    constexpr int kFrames = 256;
    ContentCache cache(ContentCache::Generators{});
    const uint64_t entryBytes = sizeof(SampleData) + kFrames * sizeof(float);
    cache.setBudget(6 * entryBytes);
    std::atomic<int> errors{0};
    std::atomic<int> loads{0};

    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
            std::vector<std::shared_ptr<const SampleData>> held(3);
            uint32_t r = 0x9E3779B9u * uint32_t(t + 1);
            for (int i = 0; i < kRounds; ++i) {
                r = r * 1664525u + 1013904223u;
                const std::string key = "smp:" + std::to_string((r >> 8) % kKeys);
                auto s = cache.get<SampleData>(key, [&] {
                    loads.fetch_add(1);
                    auto made = std::make_shared<SampleData>();
                    made->name = key;
                    made->left.assign(kFrames, 0.25f);
                    return std::shared_ptr<const SampleData>(made);
                });
                if (!s || s->name != key || s->left.size() != size_t(kFrames) || s->left.back() != 0.25f)
                    errors.fetch_add(1);
                held[size_t(i) % held.size()] = std::move(s); // keep some in use
                if (i % 97 == 0)
                    cache.bytes();
            }
        });
    for (auto& th : threads)
        th.join();

    EXPECT_EQ(errors.load(), 0);
    EXPECT_GT(loads.load(), kKeys); // evicted keys were loaded again
    // Nothing is held any more: the accounts must come back to exactly zero.
    EXPECT_LE(cache.entries(), size_t(kKeys));
    EXPECT_EQ(cache.bytes() % entryBytes, 0u);
    cache.setBudget(0);
    EXPECT_EQ(cache.entries(), 0u);
    EXPECT_EQ(cache.bytes(), 0u);
}

// A user-file loader that holds each load until it is let go or its stop flag
// is set, and counts the loads of each path.
class HeldLoads {
public:
    ContentCache::UserFile load(const std::string& path, const std::atomic<bool>* stop)
    {
        std::unique_lock<std::mutex> lock(mutex_);
        ++loads_[path];
        ++inside_;
        changed_.notify_all();
        while (!open_ && !stop->load())
            changed_.wait_for(lock, std::chrono::milliseconds(1));
        --inside_;
        stopped_ = stop->load();
        if (stopped_)
            return ContentCache::UserFile(nullptr, false);
        auto s = std::make_shared<SampleData>();
        s->path = path;
        s->left.assign(4, 0.5f);
        s->numFrames = 4;
        return ContentCache::UserFile(std::move(s));
    }

    // Generous: only a hang misses it.
    bool waitInside()
    {
        std::unique_lock<std::mutex> lock(mutex_);
        return changed_.wait_for(lock, std::chrono::seconds(30), [this] { return inside_ > 0; });
    }
    void open()
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        open_ = true;
    }
    int loads(const std::string& path)
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        return loads_[path];
    }
    bool stopped()
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        return stopped_;
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::map<std::string, int> loads_;
    int inside_ = 0;
    bool open_ = false;
    bool stopped_ = false;
};

// Callers that ask for a file while another loads it wait for that load and
// share its sample: the file is loaded once.
TEST(ContentCacheConcurrentTest, AUserFileBeingLoadedIsLoadedOnceForEveryCaller)
{
    ContentCache cache(ContentCache::Generators{});
    HeldLoads files;
    cache.setUserFileLoader([&](const std::string& p, const std::atomic<bool>* stop) { return files.load(p, stop); });
    std::vector<std::shared_ptr<const SampleData>> got(3);
    std::vector<std::thread> callers;
    callers.emplace_back([&] { got[0] = cache.userFile("/x/long.wav"); });
    ASSERT_TRUE(files.waitInside());
    for (size_t i = 1; i < got.size(); ++i)
        callers.emplace_back([&, i] { got[i] = cache.userFile("/x/long.wav"); });
    ASSERT_TRUE(test::waitUntil([&] { return cache.waiting() == 2; }));
    files.open();
    for (std::thread& t : callers)
        t.join();
    EXPECT_EQ(files.loads("/x/long.wav"), 1);
    ASSERT_NE(got[0], nullptr);
    EXPECT_EQ(got[1], got[0]);
    EXPECT_EQ(got[2], got[0]);
    EXPECT_EQ(cache.waiting(), 0);
}

// A load goes on while any caller running or waiting for it, or any claim on
// its path, has not stopped; once nobody wants it, it stops, is not kept,
// and the next call loads the file anew.
TEST(ContentCacheConcurrentTest, AUserFileLoadStopsOnceNobodyWantsIt)
{
    enum class Who { Loader, Waiter, Claim };
    struct Case {
        const char* name;
        Who stops;      // whose flag is set first
        bool waiter;    // a second caller waits for the load
        bool claim;     // a claim names the path
        bool loadStops; // the load is stopped then
    };
    const Case cases[] = {
        {"the only caller stops", Who::Loader, false, false, true},
        {"the loading caller stops, another waits", Who::Loader, true, false, false},
        {"the waiting caller stops", Who::Waiter, true, false, false},
        {"the loading caller stops, a claim names the file", Who::Loader, false, true, false},
        {"the loading caller and the claim stop", Who::Claim, false, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ContentCache cache(ContentCache::Generators{});
        HeldLoads files;
        cache.setUserFileLoader(
            [&](const std::string& p, const std::atomic<bool>* stop) { return files.load(p, stop); });
        std::atomic<bool> loaderStop{false}, waiterStop{false}, claimStop{false};
        ContentCache::Claim claim = c.claim ? cache.claim({"/x/other.wav", "/x/long.wav"}, &claimStop) : nullptr;
        std::shared_ptr<const SampleData> first, second;
        std::thread loader([&] { first = cache.userFile("/x/long.wav", &loaderStop); });
        ASSERT_TRUE(files.waitInside());
        std::thread waiter;
        if (c.waiter) {
            waiter = std::thread([&] { second = cache.userFile("/x/long.wav", &waiterStop); });
            ASSERT_TRUE(test::waitUntil([&] { return cache.waiting() == 1; }));
        }
        (c.stops == Who::Waiter ? waiterStop : loaderStop) = true;
        if (c.stops == Who::Claim)
            claimStop = true;
        cache.stopsChanged();
        if (c.stops == Who::Waiter) {
            waiter.join(); // at once, without the sample
            EXPECT_EQ(second, nullptr);
        }
        if (c.loadStops) {
            loader.join();
            EXPECT_TRUE(files.stopped());
            EXPECT_EQ(first, nullptr);
            EXPECT_FALSE(cache.contains("file:/x/long.wav"));
        } else {
            files.open();
            loader.join();
            EXPECT_FALSE(files.stopped());
            ASSERT_NE(first, nullptr);
            EXPECT_EQ(first->path, "/x/long.wav");
            if (waiter.joinable()) {
                waiter.join();
                EXPECT_EQ(second, first);
            }
            EXPECT_TRUE(cache.contains("file:/x/long.wav"));
        }
        claim.reset();
        files.open();
        EXPECT_NE(cache.userFile("/x/long.wav"), nullptr);
        EXPECT_EQ(files.loads("/x/long.wav"), c.loadStops ? 2 : 1);
    }
}

// A resolve stopped while it imports, analyses or prepares a user file as a
// wavetable, a resynthesis source or an impulse response returns without
// it and leaves nothing of it in the cache: the next resolve makes it anew,
// the same as the step alone makes it.
TEST(ContentCacheConcurrentTest, AStoppedStepLeavesNothingHalfMade)
{
    const auto tone = std::make_shared<const SampleData>(test::harmonicTone(4.0));
    const ParamTable& table = params();
    struct Case {
        const char* name;
        WorkStep step;
        osc::EngineType engine; // of oscillator A, which plays the file; unused for the response
        const char* key;        // the cache's key of the result
    };
    const Case cases[] = {
        {"wavetable", WorkStep::Import, osc::EngineType::Wavetable, "uwt:/x/long.wav#256"},
        {"resynthesis", WorkStep::Analysis, osc::EngineType::Resynth, "rs:file:/x/long.wav"},
        {"impulse response", WorkStep::ImpulseResponse, osc::EngineType::Wavetable, "ir:/x/long.wav"},
    };
    test::HeldStep& probe = test::HeldStep::probe();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ContentCache cache;
        cache.setUserFileLoader([&](const std::string& path, const std::atomic<bool>*) {
            return ContentCache::UserFile(path == "/x/long.wav" ? tone : nullptr);
        });
        std::vector<float> values = table.defaults();
        PatchData patch = PatchData::makeDefault(false);
        const bool ir = c.step == WorkStep::ImpulseResponse;
        if (ir) {
            patch.fx[3].ir = "/x/long.wav";
            patch.graph.addNode(graph::NodeKind::Effect, 3, 0, 0);
        } else {
            values[size_t(table.at(oscPrefix(0) + "on"))] = 1.0f;
            values[size_t(table.at(oscPrefix(0) + "engine"))] = float(c.engine);
            patch.osc[0].path = "/x/long.wav";
            patch.osc[0].frames = 256;
        }

        probe.arm(c.step);
        std::atomic<bool> stop{false};
        ContentSet stopped;
        std::thread resolving([&] { stopped = cache.resolve(values, patch, 48000.0, &stop); });
        ASSERT_TRUE(probe.waitHeld());
        stop = true;
        cache.stopsChanged();
        resolving.join();
        probe.disarm();
        EXPECT_EQ(probe.stopsSeen(), 1);
        EXPECT_EQ(ir ? stopped.fx[3] : nullptr, nullptr);
        EXPECT_EQ(ir ? nullptr : stopped.osc[0].wavetable, nullptr);
        EXPECT_EQ(ir ? nullptr : stopped.osc[0].resynth, nullptr);
        EXPECT_FALSE(cache.contains(c.key));

        const ContentSet later = cache.resolve(values, patch, 48000.0);
        EXPECT_TRUE(cache.contains(c.key));
        if (ir) {
            ASSERT_NE(later.fx[3], nullptr);
            EXPECT_TRUE(test::sameValues(*later.fx[3], *fx::normalisedIr(*tone)));
        } else if (c.step == WorkStep::Import) {
            ASSERT_NE(later.osc[0].wavetable, nullptr);
            EXPECT_TRUE(test::sameValues(*later.osc[0].wavetable, *wavetableFromAudio("", *tone, 256)));
        } else {
            ASSERT_NE(later.osc[0].resynth, nullptr);
            EXPECT_TRUE(test::sameValues(*later.osc[0].resynth, *analyseForResynth(*tone)));
        }
    }
}

} // namespace
} // namespace vtl
