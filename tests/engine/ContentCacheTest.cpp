/*
 * Exercises a cache of decoded content and the resolve step that walks parameter values and a
 * patch to collect what oscillators, noise layers, chop layers and effects need. The first tests
 * call the cache directly with small loaders and check eviction, ageing, keys and sizes. The
 * fixture tests run resolve on stub generators that count calls and put the requested number into
 * the name, so a result shows where it came from. The factory tests use the default generators
 * instead. Content is passed as shared pointers, and an entry somebody still holds must survive
 * eviction.
 */
#include "engine/ContentCache.h"
#include "content/NoiseData.h"
#include "content/OrganicsData.h"
#include "content/ResynthData.h"
#include "content/SampleData.h"
#include "content/WavetableData.h"
#include "factory/FactoryNoises.h"
#include "fx/ReverbIrs.h"
#include "osc/OscParams.h"
#include "patch/ParamRegistry.h"
#include "patch/PatchData.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <limits>
#include <map>
#include <memory>
#include <numbers>
#include <string>
#include <vector>

namespace vtl {
namespace {

// Builds a silent mono sample. Only the left channel has data, so its size in the cache is the
// object plus four bytes per frame.
std::shared_ptr<const SampleData> makeSample(const std::string& name, int frames)
{
    auto s = std::make_shared<SampleData>();
    s->name = name;
    s->numFrames = frames;
    s->left.assign(size_t(frames), 0.0f);
    return s;
}

// A cache whose loaders count their calls.
struct CountingCache {
    int wavetables = 0;
    int samples = 0;
    int noises = 0;
    int instruments = 0;
    int files = 0;
    int analyses = 0;
    // The rates exactly as the sample generator received them, to tell them apart from the
    // shortened rates in the keys.
    std::vector<double> sampleRates;
    std::map<std::string, std::shared_ptr<const SampleData>> disk; // readable user files
    // Declared last so that the counters and the disk map exist before it and outlive it. Its
    // callbacks capture this, so the whole struct must stay where it was built.
    ContentCache cache;

    CountingCache() : cache(generators())
    {
        cache.setUserFileLoader([this](const std::string& p, const std::atomic<bool>*) { return read(p); });
    }

    // Each stub counts the call and names its product after the number asked for, such as wt5 or
    // smp8. The content itself stays nearly empty because tests compare names and pointers.
    ContentCache::Generators generators()
    {
        ContentCache::Generators g;
        g.wavetable = [this](int n) {
            ++wavetables;
            auto w = std::make_shared<WavetableData>();
            w->name = "wt" + std::to_string(n);
            return std::shared_ptr<const WavetableData>(w);
        };
        g.sample = [this](int n, double rate) {
            ++samples;
            sampleRates.push_back(rate);
            return makeSample("smp" + std::to_string(n), 16);
        };
        g.noise = [this](int n, double) {
            ++noises;
            auto d = std::make_shared<NoiseData>();
            d->name = "noise" + std::to_string(n);
            return std::shared_ptr<const NoiseData>(d);
        };
        g.organics = [this](int n, double) {
            ++instruments;
            auto d = std::make_shared<OrganicsData>();
            d->name = "org" + std::to_string(n);
            return std::shared_ptr<const OrganicsData>(d);
        };
        // The analysis takes over the name of its input, which lets a test see which sample was
        // analysed.
        g.resynth = [this](const SampleData& s, const std::atomic<bool>*) {
            ++analyses;
            auto r = std::make_shared<ResynthData>();
            r->name = s.name;
            return std::shared_ptr<const ResynthData>(r);
        };
        return g;
    }

    // The counter goes up even when the path is missing, so files tells how often the disk was
    // asked and not how often it answered.
    std::shared_ptr<const SampleData> read(const std::string& path)
    {
        ++files;
        auto it = disk.find(path);
        return it == disk.end() ? nullptr : it->second;
    }

    // Sum of all work done outside the cache. If it is the same before and after a resolve,
    // everything came from stored entries.
    int loads() const { return wavetables + samples + noises + instruments + files + analyses; }
};

constexpr int kFrames = 1000;
// The size the cache charges for one makeSample of kFrames frames, so budgets below can be given
// in whole entries.
const uint64_t kEntryBytes = sizeof(SampleData) + kFrames * sizeof(float);

TEST(ContentCacheTest, EvictsLeastRecentlyUsedButNeverContentInUse)
{
    int calls = 0;
    ContentCache cache(ContentCache::Generators{});
    // The counter rises only when the key is absent. A caller that drops the returned pointer
    // leaves the entry unheld and open to eviction.
    auto load = [&](const std::string& key) {
        return cache.get<SampleData>(key, [&] {
            ++calls;
            return makeSample(key, kFrames);
        });
    };
    EXPECT_EQ(cache.budget(), 512ull * 1024 * 1024);
    cache.setBudget(3 * kEntryBytes);
    load("a");
    load("b");
    auto c = load("c"); // held: in use
    load("a");          // touch: b is now the oldest
    EXPECT_EQ(calls, 3);
    EXPECT_EQ(cache.bytes(), 3 * kEntryBytes);

    // A fourth entry exceeds the budget of three, and b is the one used longest ago.
    load("d");
    EXPECT_FALSE(cache.contains("b"));
    EXPECT_TRUE(cache.contains("a") && cache.contains("c") && cache.contains("d"));

    load("e"); // a is older than d; c is older still but held
    EXPECT_FALSE(cache.contains("a"));
    EXPECT_TRUE(cache.contains("c") && cache.contains("d") && cache.contains("e"));
    EXPECT_EQ(cache.bytes(), 3 * kEntryBytes);
    EXPECT_EQ(calls, 5);

    // Budget 0: everything not in use goes at once; then each insertion
    // keeps only itself and what is held.
    cache.setBudget(0);
    EXPECT_EQ(cache.entries(), 1u);
    EXPECT_TRUE(cache.contains("c"));
    // Keeping this pointer makes f count as in use, so it survives the next insertions even though
    // the budget is 0.
    auto f = load("f");
    load("g");
    EXPECT_EQ(cache.entries(), 3u); // c and f held, g just inserted
    EXPECT_TRUE(cache.contains("g"));
    // Nobody kept the result for g, so inserting h pushes it out. The held c and f stay beside h,
    // and the total remains three entries, far over budget.
    load("h");
    EXPECT_FALSE(cache.contains("g"));
    EXPECT_EQ(cache.bytes(), 3 * kEntryBytes);

    // Clearing drops entries but not content others still hold.
    cache.clear();
    EXPECT_EQ(cache.entries(), 0u);
    EXPECT_EQ(cache.bytes(), 0u);
    EXPECT_EQ(c->name, "c");
}

TEST(ContentCacheTest, SetBudgetEvictsInLastUseOrderUntilItFits)
{
    ContentCache cache(ContentCache::Generators{});
    std::vector<std::shared_ptr<const SampleData>> held;
    for (const char* key : {"k1", "k2", "k3", "k4", "k5"})
        cache.get<SampleData>(key, [&] { return makeSample(key, kFrames); });
    // The key is already cached, so its stored sample comes back and the loader is only there to
    // complete the call. The use order is now k3, k4, k5, k1, k2.
    held.push_back(cache.get<SampleData>("k2", [] { return nullptr; })); // touch and hold
    cache.get<SampleData>("k1", [] { return nullptr; });                 // touch

    cache.setBudget(3 * kEntryBytes);
    // Oldest first: k3, then k4; k5, k2 (held) and k1 stay.
    EXPECT_FALSE(cache.contains("k3"));
    EXPECT_FALSE(cache.contains("k4"));
    EXPECT_TRUE(cache.contains("k5") && cache.contains("k2") && cache.contains("k1"));

    // Even one entry is larger than this budget. k5 and k1 go, but k2 is held and has to stay, so
    // the total may exceed the budget.
    cache.setBudget(kEntryBytes / 2);
    EXPECT_EQ(cache.entries(), 1u); // only the held entry remains, over budget
    EXPECT_TRUE(cache.contains("k2"));
    EXPECT_EQ(cache.bytes(), kEntryBytes);
}

// Content nobody holds any more is given back after the idle time, counted
// from the last call that saw it held or used; held content never goes.
TEST(ContentCacheTest, ReleaseIdleDropsWhatNobodyHeldForTheIdleTime)
{
    // The test passes its own clock readings to releaseIdle, so idle times can be checked without
    // waiting.
    ContentCache cache(ContentCache::Generators{});
    auto load = [&](const std::string& key) {
        return cache.get<SampleData>(key, [&] { return makeSample(key, kFrames); });
    };
    auto held = load("held");
    load("loose");
    // A stored null has no data, but it is still an entry and has to age out like the others.
    cache.get<SampleData>("null", [] { return std::shared_ptr<const SampleData>(); });
    EXPECT_EQ(cache.releaseIdle(10.0, 2.0), 0u); // first sight: stamped
    EXPECT_EQ(cache.releaseIdle(11.5, 2.0), 0u);
    load("loose"); // used again: its idle time starts at the next call
    // This call stamps the loose entry at 11.9 because it was used since the last one. The null
    // entry is 1.9 old here, just short of the limit.
    EXPECT_EQ(cache.releaseIdle(11.9, 2.0), 0u);
    EXPECT_EQ(cache.releaseIdle(12.0, 2.0), 1u); // "null", unused since 10
    EXPECT_FALSE(cache.contains("null"));
    // The loose entry is 1.9 old at this call. At 13.9 it reaches 2.0, and an age equal to the
    // limit is enough to release it.
    EXPECT_EQ(cache.releaseIdle(13.8, 2.0), 0u);
    EXPECT_EQ(cache.releaseIdle(13.9, 2.0), 1u); // "loose", idle since 11.9
    EXPECT_FALSE(cache.contains("loose"));
    EXPECT_EQ(cache.bytes(), kEntryBytes);

    EXPECT_EQ(cache.releaseIdle(100.0, 2.0), 0u); // held throughout
    // A weak pointer watches the sample without holding it, so the test can see that the cache
    // gave up the last reference.
    std::weak_ptr<const SampleData> watch = held;
    held.reset();
    // The age counts from the call at 100, the last one that saw the entry held, and not from the
    // moment the pointer was dropped. It is 1 here and 2 at the next call.
    EXPECT_EQ(cache.releaseIdle(101.0, 2.0), 0u); // held at 100
    EXPECT_EQ(cache.releaseIdle(102.0, 2.0), 1u);
    EXPECT_TRUE(watch.expired());
    EXPECT_EQ(cache.entries(), 0u);
    EXPECT_EQ(cache.bytes(), 0u);
}

// A failed load is remembered as an entry of zero bytes, so a missing file is not asked for again
// on every lookup. Clearing the cache removes that memory.
TEST(ContentCacheTest, NullResultIsStoredWithoutRetryUntilCleared)
{
    ContentCache cache(ContentCache::Generators{});
    int calls = 0;
    auto load = [&] {
        return cache.get<SampleData>("file:/missing.wav", [&] {
            ++calls;
            return std::shared_ptr<const SampleData>();
        });
    };
    EXPECT_EQ(load(), nullptr);
    EXPECT_EQ(load(), nullptr);
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(cache.entries(), 1u);
    EXPECT_EQ(cache.bytes(), 0u);
    cache.clear();
    load();
    EXPECT_EQ(calls, 2);
}

TEST(ContentCacheTest, KeysCarryIndexAndTruncatedRate)
{
    CountingCache cc;
    // The two rates give the keys 44100 and 48000, so the same sample number is generated twice
    // and kept as two objects.
    auto a = cc.cache.sample(3, 44100.9);
    auto b = cc.cache.sample(3, 48000.0);
    EXPECT_NE(a, b);
    EXPECT_TRUE(cc.cache.contains("smp:3@44100"));
    EXPECT_TRUE(cc.cache.contains("smp:3@48000"));
    ASSERT_EQ(cc.sampleRates.size(), 2u);
    EXPECT_EQ(cc.sampleRates[0], 44100.9); // the generator gets the exact rate
    // 44100.2 shortens to the same key as 44100.9, so the sample made for the first rate is
    // returned without another call.
    EXPECT_EQ(cc.cache.sample(3, 44100.2), a);
    cc.cache.wavetable(12);
    cc.cache.noise(2, 96000.0);
    cc.cache.organics(7, 44100.9);
    // This path is not on the disk map, but the null result still creates an entry. The key holds
    // the path unchanged, including its space.
    cc.cache.userFile("/a b.wav");
    for (const char* key : {"wt:12", "noise:2@96000", "org:7@44100", "file:/a b.wav"})
        EXPECT_TRUE(cc.cache.contains(key)) << key;
    // The fraction is cut towards zero, so -1.5 becomes -1 and not -2. NaN has no integer value
    // and gets the fixed key 0.
    EXPECT_EQ(ContentCache::rateKey(-1.5), "-1");
    EXPECT_EQ(ContentCache::rateKey(NAN), "0");

    // Without a loader or generator nothing is looked up or stored.
    ContentCache bare(ContentCache::Generators{});
    // Unlike a loader that returns null, a loader that is not there leaves no entry behind.
    EXPECT_EQ(bare.userFile("/x.wav"), nullptr);
    EXPECT_EQ(bare.sample(1, 48000.0), nullptr);
    EXPECT_EQ(bare.entries(), 0u);
    EXPECT_EQ(cc.cache.userFile(""), nullptr);
}

TEST(ContentCacheTest, SizesCountObjectAndDataVectors)
{
    SampleData s;
    s.left.resize(100);
    s.right.resize(100);
    s.markers.resize(3);
    // 200 floats make 800 bytes and the three markers add 12, four bytes each.
    EXPECT_EQ(contentBytes(s), sizeof(SampleData) + 800 + 12);
    NoiseData n;
    EXPECT_EQ(contentBytes(n), sizeof(NoiseData));
    n.sample = std::make_shared<SampleData>(std::move(s));
    // A noise adds the data of the sample it points to, 812 bytes here, but not the size of the
    // sample object. Moving the sample above keeps its vectors, so the figure is unchanged.
    EXPECT_EQ(contentBytes(n), sizeof(NoiseData) + 812);
    WavetableData w;
    w.levels[0].resize(2048);
    w.levels[10].resize(2048);
    w.harmonicAmp.resize(512);
    w.harmonicPhase.resize(512);
    // Two of the levels hold 2048 floats each and the harmonic tables 512 each; levels left empty
    // add nothing.
    EXPECT_EQ(contentBytes(w), sizeof(WavetableData) + 4 * (4096 + 1024));
    ResynthData r;
    r.freqs.resize(96);
    r.amps.resize(96);
    r.noise.resize(24);
    EXPECT_EQ(contentBytes(r), sizeof(ResynthData) + 4 * (96 + 96 + 24));
    OrganicsData o;
    o.params.resize(27);
    EXPECT_EQ(contentBytes(o), sizeof(OrganicsData) + 4 * 27);
    o.zoneSamples.push_back(n.sample);
    // A null zone costs its pointer slot in the vector but no sample data. The expected sum has
    // two slots, four integers for keys and velocities, and 812 bytes from the one real sample.
    o.zoneSamples.push_back(nullptr);
    o.zoneRootKeys = {60, 72};
    o.zoneTopVelocities = {127, 127};
    EXPECT_EQ(contentBytes(o), sizeof(OrganicsData) + 4 * 27 + 2 * sizeof(o.zoneSamples[0]) + 4 * 4 + 812);
}

// Resolving a patch.
class ContentResolveTest : public ::testing::Test {
protected:
    ContentResolveTest() : values(params().defaults())
    {
        patch.graph = graph::Graph(); // no nodes: every oscillator needs its "on"
        // All eight oscillators start switched off, so a test gets content only for those it turns
        // on itself.
        for (int k = 0; k < 8; ++k)
            set(oscPrefix(k) + "on", 0.0f);
    }

    // An unknown id fails the test before the index is used. The assertion leaves only this
    // helper, so the calling test carries on.
    void set(const std::string& id, float v)
    {
        const int i = params().find(id);
        ASSERT_GE(i, 0) << id;
        values[size_t(i)] = v;
    }

    // Engine type and source number are stored as floats because resolve reads them from the plain
    // vector of parameter values.
    void playOsc(int k, osc::EngineType type, int source)
    {
        set(oscPrefix(k) + "on", 1.0f);
        set(oscPrefix(k) + "engine", float(type));
        set(oscPrefix(k) + "source", float(source));
    }

    // The rate is fixed here, which is why the keys expected in these tests end in @48000.
    ContentSet resolve() { return cc.cache.resolve(values, patch, 48000.0); }

    CountingCache cc;
    std::vector<float> values;
    PatchData patch;
};

TEST_F(ContentResolveTest, EachEngineTypeGetsItsContent)
{
    using T = osc::EngineType;
    // The source numbers all differ, so a name in the result shows both the generator and the
    // oscillator it was made for.
    playOsc(0, T::Wavetable, 5);
    playOsc(1, T::Fm, 6);
    playOsc(2, T::Harmonic, 7);
    playOsc(3, T::Sample, 8);
    playOsc(4, T::Resynth, 9);
    playOsc(5, T::Modal, 3);
    playOsc(6, T::Acoustic, 2);
    playOsc(7, T::Granular, 10);
    // Oscillator 5 has source 3 but strike 4. Getting smp4 below proves that the Modal engine
    // takes its sample from the strike number.
    patch.osc[5].strike = 4;
    // The blend sample is a user file that the Granular engine gets in addition to the sample of
    // its source number.
    patch.osc[7].blend = "/blend.wav";
    cc.disk["/blend.wav"] = makeSample("blend", 8);

    const ContentSet s = resolve();
    struct Expect {
        const char* wavetable;
        const char* sample;
    };
    // A null name means the field must stay empty. The Acoustic row has neither a wavetable nor a
    // sample because its content is an instrument.
    const Expect want[8] = {{"wt5", nullptr},  {"wt6", nullptr},  {"wt7", nullptr},   {nullptr, "smp8"},
                            {nullptr, "smp9"}, {nullptr, "smp4"}, {nullptr, nullptr}, {nullptr, "smp10"}};
    for (int k = 0; k < 8; ++k) {
        const osc::EngineContent& c = s.osc[size_t(k)];
        if (want[k].wavetable) {
            ASSERT_TRUE(c.wavetable) << k;
            EXPECT_EQ(c.wavetable->name, want[k].wavetable);
        } else {
            EXPECT_FALSE(c.wavetable) << k;
        }
        if (want[k].sample) {
            ASSERT_TRUE(c.sample) << k;
            EXPECT_EQ(c.sample->name, want[k].sample);
        } else {
            EXPECT_FALSE(c.sample) << k;
        }
        if (k == 4) { // the analysis of the oscillator's sample
            ASSERT_TRUE(c.resynth);
            EXPECT_EQ(c.resynth->name, "smp9");
        } else {
            EXPECT_FALSE(c.resynth) << k;
        }
        if (k == 6) { // the instrument of its source number
            ASSERT_TRUE(c.organics);
            EXPECT_EQ(c.organics->name, "org2");
        } else {
            EXPECT_FALSE(c.organics) << k;
        }
        EXPECT_EQ(c.warpCurve, nullptr);
    }
    ASSERT_TRUE(s.osc[7].blendSample);
    EXPECT_EQ(s.osc[7].blendSample->name, "blend");
    // Only the Resynth oscillator causes an analysis, although three others also receive a sample.
    EXPECT_EQ(cc.analyses, 1);
    EXPECT_EQ(cc.instruments, 1);
    EXPECT_TRUE(cc.cache.contains("rs:9@48000"));
    EXPECT_TRUE(cc.cache.contains("org:2@48000"));
}

TEST_F(ContentResolveTest, ResynthAnalysesAreKeptPerUserFileAndPerFactorySample)
{
    using T = osc::EngineType;
    playOsc(0, T::Resynth, 0);
    patch.osc[0].path = "5@48000"; // a user path that looks like an index key
    cc.disk["5@48000"] = makeSample("user", 64);
    playOsc(1, T::Resynth, 5);

    const ContentSet a = resolve();
    for (int k : {0, 1}) {
        ASSERT_TRUE(a.osc[size_t(k)].sample) << k;
        ASSERT_TRUE(a.osc[size_t(k)].resynth) << k;
        EXPECT_EQ(a.osc[size_t(k)].resynth->name, a.osc[size_t(k)].sample->name);
    }
    EXPECT_EQ(a.osc[0].resynth->name, "user");
    EXPECT_EQ(a.osc[1].resynth->name, "smp5");
    // The extra file: part keeps the two apart. Without it both analyses would share the key
    // rs:5@48000, and one oscillator would play the other's sound.
    EXPECT_TRUE(cc.cache.contains("rs:file:5@48000"));
    EXPECT_TRUE(cc.cache.contains("rs:5@48000"));
    EXPECT_EQ(cc.analyses, 2);

    const int loads = cc.loads();
    const ContentSet b = resolve();
    // The second resolve must do no work at all, and the pointers compared next must be the very
    // same analyses.
    EXPECT_EQ(cc.loads(), loads);
    EXPECT_EQ(a.osc[0].resynth, b.osc[0].resynth);
    EXPECT_EQ(a.osc[1].resynth, b.osc[1].resynth);
}

TEST_F(ContentResolveTest, OscillatorPlaysWhenOnOrInTheGraph)
{
    // The switch counts as on from 0.5 upwards, so the 0.49 set next is still off and nothing may
    // be loaded.
    playOsc(2, osc::EngineType::Wavetable, 1);
    set(oscPrefix(2) + "on", 0.49f);
    EXPECT_FALSE(resolve().osc[2].wavetable);
    EXPECT_EQ(cc.wavetables, 0);

    // OscC is the oscillator at index 2. Its node in the graph is enough to make it play while its
    // switch still reads 0.49.
    patch.graph.addNode(graph::NodeKind::Source, graph::OscC, 0, 0);
    EXPECT_TRUE(resolve().osc[2].wavetable);

    // The graph is emptied again so that only the switch, now at exactly 0.5, can turn the
    // oscillator on.
    patch.graph = graph::Graph();
    set(oscPrefix(2) + "on", 0.5f);
    EXPECT_TRUE(resolve().osc[2].wavetable);

    // A too-short value vector makes every parameter absent.
    values.resize(10);
    EXPECT_FALSE(resolve().osc[2].wavetable);
}

TEST_F(ContentResolveTest, SecondResolveSharesEverythingAndLoadsNothing)
{
    playOsc(0, osc::EngineType::Wavetable, 3);
    playOsc(1, osc::EngineType::Sample, 2);
    playOsc(2, osc::EngineType::Acoustic, 5);
    patch.noise[1].path = "/noise.wav";
    cc.disk["/noise.wav"] = makeSample("rain", 32);
    // One chop layer names a factory sample and the other a user file, so both ways of choosing a
    // sample are covered.
    patch.chop.layers[0].factoryIndex = 11;
    patch.chop.layers[1].samplePath = "/loop.wav";
    cc.disk["/loop.wav"] = makeSample("loop", 32);

    const ContentSet a = resolve();
    const int loads = cc.loads();
    const ContentSet b = resolve();
    // Pointers are compared from here on, not names: equal content made a second time would not
    // count as shared.
    EXPECT_EQ(cc.loads(), loads);
    for (int k = 0; k < 8; ++k) {
        EXPECT_EQ(a.osc[size_t(k)].wavetable, b.osc[size_t(k)].wavetable);
        EXPECT_EQ(a.osc[size_t(k)].sample, b.osc[size_t(k)].sample);
        EXPECT_EQ(a.osc[size_t(k)].organics, b.osc[size_t(k)].organics);
    }
    ASSERT_TRUE(a.osc[2].organics);
    EXPECT_EQ(a.osc[2].organics->name, "org5");
    EXPECT_EQ(a.noise[0], b.noise[0]);
    EXPECT_EQ(a.chop, b.chop);
    ASSERT_TRUE(a.chop[0] && a.chop[1]);
    EXPECT_EQ(a.chop[0]->name, "smp11");
    EXPECT_EQ(a.chop[1]->name, "loop");

    // The user-file noise is wrapped anew around the same shared sample.
    ASSERT_TRUE(a.noise[1] && b.noise[1]);
    EXPECT_NE(a.noise[1], b.noise[1]);
    EXPECT_EQ(a.noise[1]->sample, b.noise[1]->sample);
    EXPECT_EQ(a.noise[1]->name, "rain");
    EXPECT_EQ(a.noise[1]->category, "User");
    // Layer 1 plays the factory noise of its "type".
    ASSERT_TRUE(a.noise[0]);
    EXPECT_EQ(a.noise[0]->name, "noise0");
}

// Runs resolve on a default cache, so the samples are really generated and their names, rates and
// lengths can be checked.
TEST(ContentResolveFactoryTest, SampleOscillatorsAndChopLayersGetFactorySamples)
{
    std::vector<float> values = params().defaults();
    auto set = [&](const std::string& id, float v) { values[size_t(params().find(id))] = v; };
    for (int k = 0; k < 8; ++k)
        set(oscPrefix(k) + "on", 0.0f);
    set(oscPrefix(2) + "on", 1.0f);
    set(oscPrefix(2) + "engine", float(osc::EngineType::Sample));
    set(oscPrefix(2) + "source", 220.0f);
    PatchData patch;
    patch.graph = graph::Graph();
    patch.chop.layers[0].factoryIndex = 2176;

    ContentCache cache;
    const ContentSet a = cache.resolve(values, patch, 16000.0);
    ASSERT_TRUE(a.osc[2].sample && a.chop[0]);
    EXPECT_EQ(a.osc[2].sample->name, "Rusty Lead");
    EXPECT_EQ(a.osc[2].sample->category, "Mono Synth");
    EXPECT_EQ(a.osc[2].sample->sampleRate, 16000.0);
    // At a rate of 16000 this means that the sample lasts longer than one second.
    EXPECT_GT(a.osc[2].sample->numFrames, 16000);
    EXPECT_EQ(a.chop[0]->name, "Willow Vox Ah");
    EXPECT_TRUE(cache.contains("smp:220@16000") && cache.contains("smp:2176@16000"));

    // A repeat finds both in the cache.
    const size_t entries = cache.entries();
    const ContentSet b = cache.resolve(values, patch, 16000.0);
    EXPECT_EQ(cache.entries(), entries);
    EXPECT_EQ(a.osc[2].sample, b.osc[2].sample);
    EXPECT_EQ(a.chop[0], b.chop[0]);
}

// Noises and instruments are generated for real here too. The requested rate of 8000 must show
// both in the content and in the keys.
TEST(ContentResolveFactoryTest, NoiseLayersAndInstrumentsGetFactoryContent)
{
    std::vector<float> values = params().defaults();
    auto set = [&](const std::string& id, float v) { values[size_t(params().find(id))] = v; };
    for (int k = 0; k < 8; ++k)
        set(oscPrefix(k) + "on", 0.0f);
    set(oscPrefix(3) + "on", 1.0f);
    set(oscPrefix(3) + "engine", float(osc::EngineType::Acoustic));
    set(oscPrefix(3) + "source", 1.0f);
    set("noise1_type", 13.0f);
    set("noise2_type", 39.0f);
    PatchData patch;
    patch.graph = graph::Graph();

    ContentCache cache;
    const ContentSet a = cache.resolve(values, patch, 8000.0);
    ASSERT_TRUE(a.osc[3].organics);
    EXPECT_EQ(a.osc[3].organics->name, "Recital Grand");
    EXPECT_EQ(a.osc[3].organics->params.size(), 27u);
    ASSERT_TRUE(a.noise[0] && a.noise[1]);
    EXPECT_EQ(a.noise[0]->name, "Blue Noise");
    EXPECT_EQ(a.noise[1]->name, "Fridge Hum");
    ASSERT_TRUE(a.noise[0]->sample);
    // 48000 frames at a rate of 8000 make a noise of six seconds.
    EXPECT_EQ(a.noise[0]->sample->numFrames, 48000);
    EXPECT_EQ(a.noise[0]->sample->sampleRate, 8000.0);
    EXPECT_TRUE(cache.contains("org:1@8000") && cache.contains("noise:13@8000") && cache.contains("noise:39@8000"));

    const size_t entries = cache.entries();
    const ContentSet b = cache.resolve(values, patch, 8000.0);
    EXPECT_EQ(cache.entries(), entries);
    EXPECT_EQ(a.osc[3].organics, b.osc[3].organics);
    EXPECT_EQ(a.noise[0], b.noise[0]);
    EXPECT_EQ(a.noise[1], b.noise[1]);
}

// Two instances' caches hold the same factory objects, made once; the last
// holder to let go frees them, and the next instance makes them again.
TEST(ContentResolveFactoryTest, InstancesShareFactoryContentWhileAnyHoldsIt)
{
    std::vector<float> values = params().defaults();
    auto set = [&](const std::string& id, float v) { values[size_t(params().find(id))] = v; };
    for (int k = 0; k < 8; ++k)
        set(oscPrefix(k) + "on", 0.0f);
    set(oscPrefix(2) + "on", 1.0f);
    set(oscPrefix(2) + "engine", float(osc::EngineType::Acoustic));
    set(oscPrefix(2) + "source", 2.0f);
    set("noise1_type", 21.0f);
    PatchData patch;
    patch.graph = graph::Graph();

    // Weak pointers outlive the block below without keeping the content alive, so they can tell
    // when the last holder is gone.
    std::weak_ptr<const NoiseData> noise;
    std::weak_ptr<const OrganicsData> organics;
    {
        // Both caches sit behind unique pointers so that one can be destroyed while the other goes
        // on. The resolved sets count as holders as well.
        auto first = std::make_unique<ContentCache>();
        auto second = std::make_unique<ContentCache>();
        const ContentSet a = first->resolve(values, patch, 11025.0);
        const ContentSet b = second->resolve(values, patch, 11025.0);
        ASSERT_TRUE(a.noise[0] && a.osc[2].organics);
        EXPECT_EQ(a.noise[0], b.noise[0]);
        EXPECT_EQ(a.osc[2].organics, b.osc[2].organics);
        // Another rate is other content.
        const ContentSet c = second->resolve(values, patch, 22050.0);
        EXPECT_NE(c.noise[0], a.noise[0]);
        EXPECT_EQ(c.noise[0]->sample->sampleRate, 22050.0);
        noise = a.noise[0];
        organics = a.osc[2].organics;

        first.reset();
        EXPECT_FALSE(noise.expired()); // the second instance still holds it
    }
    // The second cache and the sets a, b and c ended with the block. A registry that kept strong
    // references of its own would fail here.
    EXPECT_TRUE(noise.expired());
    EXPECT_TRUE(organics.expired());
    ContentCache third;
    const ContentSet d = third.resolve(values, patch, 11025.0);
    ASSERT_TRUE(d.noise[0]);
    // The old object is gone, so there is no pointer left to compare, and the name of a freshly
    // made noise 21 serves instead.
    EXPECT_EQ(d.noise[0]->name, makeFactoryNoise(21, 11025.0)->name);
}

TEST_F(ContentResolveTest, UnreadableUserFilesFallBack)
{
    playOsc(0, osc::EngineType::Wavetable, 9);
    patch.osc[0].path = "/broken.wav";
    // This oscillator names the same unreadable path as the first, but its engine has no fallback:
    // it gets neither sample nor analysis, while the wavetable oscillator returns to its source
    // number.
    playOsc(1, osc::EngineType::Resynth, 4);
    patch.osc[1].path = "/broken.wav";
    playOsc(2, osc::EngineType::Modal, 0);
    // A strike of -1 asks for no strike sample, so the Modal oscillator stays empty even with a
    // valid source number.
    patch.osc[2].strike = -1;

    const ContentSet s = resolve();
    ASSERT_TRUE(s.osc[0].wavetable);
    EXPECT_EQ(s.osc[0].wavetable->name, "wt9");
    EXPECT_FALSE(s.osc[1].sample);
    EXPECT_FALSE(s.osc[1].resynth);
    EXPECT_FALSE(s.osc[2].sample);
    EXPECT_EQ(cc.files, 1); // one refused path, remembered as a null entry
    resolve();
    EXPECT_EQ(cc.files, 1);
    // A sample that could not be read must not reach the analysis, since there is nothing to
    // analyse.
    EXPECT_EQ(cc.analyses, 0);
}

TEST(ContentCacheTest, AUserFileRefusedForNowIsTriedAgain)
{
    ContentCache cache(ContentCache::Generators{});
    int calls = 0;
    bool roomNow = false; // the loader's refusal may not last until there is room
    auto room = std::make_shared<SampleData>();
    room->numFrames = 1;
    room->left.assign(1, 0.0f);
    // The second argument false marks the refusal as temporary. The cache then returns null
    // without storing it, unlike a plain null result, which is kept.
    cache.setUserFileLoader([&](const std::string&, const std::atomic<bool>*) {
        ++calls;
        return roomNow ? ContentCache::UserFile(room) : ContentCache::UserFile(nullptr, false);
    });
    EXPECT_EQ(cache.userFile("/later.wav"), nullptr);
    EXPECT_EQ(cache.entries(), 0u);
    roomNow = true;
    EXPECT_EQ(cache.userFile("/later.wav"), room);
    EXPECT_EQ(cache.userFile("/later.wav"), room);
    // The first call was refused and the second loaded the sample; the third was answered from the
    // cache.
    EXPECT_EQ(calls, 2);
}

TEST_F(ContentResolveTest, UserWavetableIsBuiltOncePerPathAndFrames)
{
    auto s = std::make_shared<SampleData>();
    s->name = "voice";
    s->numFrames = 8192;
    // A steady 220 Hz tone at 48000 has a period of about 218 samples, so the 8192 frames hold
    // some 37 cycles for the table builder to work on.
    for (int i = 0; i < s->numFrames; ++i)
        s->left.push_back(float(std::sin(2.0 * std::numbers::pi * 220.0 * i / 48000.0)));
    cc.disk["/voice.wav"] = s;
    playOsc(0, osc::EngineType::Wavetable, 9);
    patch.osc[0].path = "/voice.wav";
    // This name differs from the one in the sample, so the check below shows that the patch
    // decides what the table is called.
    patch.osc[0].name = "My Voice";
    patch.osc[0].frames = 1024;

    const ContentSet a = resolve();
    ASSERT_TRUE(a.osc[0].wavetable);
    EXPECT_EQ(a.osc[0].wavetable->name, "My Voice");
    EXPECT_EQ(a.osc[0].wavetable->category, "User");
    // The key holds the frame setting beside the path, so another setting on the same file gives a
    // separate table.
    EXPECT_TRUE(cc.cache.contains("uwt:/voice.wav#1024"));
    // The source number 9 is not used: a readable user file replaces the factory table and does
    // not load it as well.
    EXPECT_EQ(cc.wavetables, 0);
    EXPECT_EQ(resolve().osc[0].wavetable, a.osc[0].wavetable);
}

TEST_F(ContentResolveTest, ImpulseResponsesNeedTheirEffectNode)
{
    patch.fx[4].ir = "/hall.wav";
    patch.fx[6].ir = "/room.wav";
    cc.disk["/hall.wav"] = makeSample("hall", 64);
    cc.disk["/room.wav"] = makeSample("room", 64);
    // Only effect 4 gets a node. Both files can be read, so the empty slot 6 and its absent cache
    // entry come from the missing node alone.
    patch.graph.addNode(graph::NodeKind::Effect, 4, 0, 0);
    const ContentSet s = resolve();
    ASSERT_TRUE(s.fx[4]);
    EXPECT_EQ(s.fx[4]->name, "hall");
    EXPECT_FALSE(s.fx[6]);
    EXPECT_FALSE(cc.cache.contains("file:/room.wav"));
}

// Energy of a response as the convolver plays it: a mono response on both channels.
double playedEnergy(const SampleData& s)
{
    double e = 0.0;
    for (int i = 0; i < s.numFrames; ++i) {
        const double l = s.left[size_t(i)];
        // A mono response counts twice, once per output channel. A mono file is therefore scaled
        // to the same total as a stereo one.
        const double r = s.numChannels >= 2 ? s.right[size_t(i)] : l;
        e += l * l + r * r;
    }
    return e;
}

TEST_F(ContentResolveTest, UserImpulseResponsesCarryTheBuiltInEnergy)
{
    double builtin = 0.0;
    for (size_t i = 0; i < fx::builtinIr(0)->left.size(); ++i)
        builtin += double(fx::builtinIr(0)->left[i]) * fx::builtinIr(0)->left[i]
            + double(fx::builtinIr(0)->right[i]) * fx::builtinIr(0)->right[i];
    // The energy of the built-in response is measured first, because the target of 2.0 for user
    // files further down rests on it.
    ASSERT_NEAR(builtin, 2.0, 1e-3);

    auto loud = std::make_shared<SampleData>();
    loud->name = "loud";
    loud->numChannels = 2;
    loud->numFrames = 3000;
    for (int i = 0; i < loud->numFrames; ++i) {
        // Values near the top of the float range: their squares, up to about 9e76, overflow a
        // float but fit a double, so summing the energy in float would fail.
        loud->left.push_back(3.0e38f * std::exp(-0.002f * float(i)) * (i % 2 ? 1.0f : -1.0f));
        loud->right.push_back(1.0e30f * std::exp(-0.003f * float(i)));
    }
    // One bad value would make the whole energy NaN or infinite, and with it the scale. Both must
    // be turned into 0 before the sum is taken.
    loud->left[7] = std::numeric_limits<float>::quiet_NaN();
    loud->right[9] = std::numeric_limits<float>::infinity();
    auto quiet = std::make_shared<SampleData>();
    quiet->name = "quiet";
    quiet->numFrames = 500;
    // A very quiet mono response that has to be scaled up by a large factor, the opposite case to
    // the loud one.
    for (int i = 0; i < quiet->numFrames; ++i)
        quiet->left.push_back(1e-4f * float(std::cos(0.1 * i)) * std::exp(-0.01f * float(i)));
    // No scale can bring an all-zero response to the target. It has to come back as zeros, and a
    // division by its energy would give NaN.
    auto silent = std::make_shared<SampleData>();
    silent->numFrames = 100;
    silent->left.assign(100, 0.0f);
    cc.disk["/loud.wav"] = loud;
    cc.disk["/quiet.wav"] = quiet;
    cc.disk["/silent.wav"] = silent;
    const char* paths[] = {"/loud.wav", "/quiet.wav", "/silent.wav"};
    // Each effect gets both its path and a node of the same number, since a path alone loads
    // nothing.
    for (int i = 0; i < 3; ++i) {
        patch.fx[size_t(i)].ir = paths[i];
        patch.graph.addNode(graph::NodeKind::Effect, i, 0, 0);
    }

    const ContentSet s = resolve();
    ASSERT_TRUE(s.fx[0] && s.fx[1] && s.fx[2]);
    EXPECT_NEAR(playedEnergy(*s.fx[0]), 2.0, 1e-3);
    EXPECT_NEAR(playedEnergy(*s.fx[1]), 2.0, 1e-3);
    EXPECT_EQ(playedEnergy(*s.fx[2]), 0.0);
    for (const float v : s.fx[0]->left)
        EXPECT_TRUE(std::isfinite(v));
    EXPECT_EQ(s.fx[0]->left[7], 0.0f);
    EXPECT_EQ(s.fx[0]->right[9], 0.0f);
    // The shape is kept: one scale for the whole response.
    EXPECT_NEAR(s.fx[1]->left[100] / s.fx[1]->left[0], quiet->left[100] / quiet->left[0], 1e-5);
    EXPECT_EQ(s.fx[1]->name, "quiet");
    // Scaled once per file; the decoded sample stays as it was.
    EXPECT_TRUE(cc.cache.contains("ir:/loud.wav"));
    EXPECT_EQ(resolve().fx[0], s.fx[0]);
    // Scaling has to work on a copy, because the decoded sample is shared with the disk map and
    // possibly with other users of the file.
    EXPECT_EQ(cc.disk["/quiet.wav"]->left[0], 1e-4f);
}

TEST_F(ContentResolveTest, StopRequestEndsTheWalkBeforeLoading)
{
    playOsc(0, osc::EngineType::Wavetable, 1);
    // The flag is already set when resolve starts. The first noise layer, which is otherwise
    // filled even from default values, must stay empty too, and no loader may run.
    std::atomic<bool> stop{true};
    const ContentSet s = cc.cache.resolve(values, patch, 48000.0, &stop);
    EXPECT_FALSE(s.osc[0].wavetable);
    EXPECT_FALSE(s.noise[0]);
    EXPECT_EQ(cc.loads(), 0);
}

} // namespace
} // namespace vtl
