/*
 * Turns a patch and its parameter values into the ContentSet that a snapshot plays. resolve()
 * walks oscillators, noise layers, effect slots and chop layers in turn, reads engine and source
 * numbers through ValueReader, and fetches each piece either as a user file or as factory content.
 * Factory makers go through a process-wide Shared store, one per content type, which holds weak
 * pointers, so the sets and caches that use the content decide how long it lives. Derived content,
 * such as a table cut from a user file, is fetched by a string key that must name everything that
 * tells two results apart.
 */
#include "engine/ContentCache.h"

#include "content/NoiseData.h"
#include "content/OrganicsData.h"
#include "content/ResynthAnalysis.h"
#include "content/SampleData.h"
#include "content/WavetableData.h"
#include "content/WavetableImport.h"
#include "factory/FactoryNoises.h"
#include "factory/FactoryOrganics.h"
#include "factory/FactorySamples.h"
#include "factory/FactoryWavetables.h"
#include "fx/ReverbIrs.h"
#include "osc/OscParams.h"
#include "patch/ParamRegistry.h"
#include "patch/PatchData.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <memory>
#include <mutex>
#include <utility>

namespace vtl {

namespace {

// A parameter value read by id; absent when the registry lacks the id or the
// vector is too short.
class ValueReader {
public:
    // Keeps references to the table and the vector, so the values must outlive the reader;
    // resolve() uses it as a local for that reason.
    explicit ValueReader(const std::vector<float>& values) : table_(params()), values_(values) {}

    bool get(const std::string& id, float& out) const
    {
        const int i = table_.find(id);
        if (i < 0 || size_t(i) >= values_.size())
            return false;
        out = values_[size_t(i)];
        return true;
    }

    // Truncated toward zero and clamped to lo..hi; `absent` when missing or NaN.
    int integer(const std::string& id, int absent, int lo, int hi) const
    {
        float v = 0.0f;
        if (!get(id, v) || std::isnan(v))
            return absent;
        // The range is tested in double before the cast, because converting an out-of-range float
        // to int is undefined. With lo 0 and hi 7, 2.9 gives 2, -0.4 gives 0 and 1e12 gives 7.
        const double t = std::trunc(double(v));
        return t <= lo ? lo : t >= hi ? hi : int(t);
    }

private:
    const ParamTable& table_;
    const std::vector<float>& values_;
};

// Factory content is made once per process while any instance holds it:
// every instance's cache asks here, gets the same immutable object, and the
// last holder to let it go frees it. Thread-safe; the maker runs outside the
// lock (two callers may both make one; the first stored wins).
template <typename T, typename Key>
class Shared {
public:
    template <typename Make>
    std::shared_ptr<const T> get(const Key& key, Make&& make)
    {
        {
            // The inner scope releases the lock before make() runs, so a slow build does not hold
            // up callers asking for other keys.
            const std::lock_guard<std::mutex> lock(mutex_);
            if (auto live = find(key))
                return live;
        }
        std::shared_ptr<const T> made = make();
        // A null result is not stored, so the next request for the key runs its maker again.
        if (made == nullptr)
            return made;
        const std::lock_guard<std::mutex> lock(mutex_);
        // Another caller may have stored the same key while this one was building. Taking that
        // object keeps one shared instance, and the one just made is dropped.
        if (auto live = find(key))
            return live;
        // Dead entries are swept when something new is stored, which keeps the map from growing
        // with every index and rate ever asked for.
        std::erase_if(held_, [](const auto& entry) { return entry.second.expired(); });
        held_[key] = made;
        return made;
    }

private:
    // The caller must hold mutex_. Null means either an unknown key or content whose last holder
    // has gone.
    std::shared_ptr<const T> find(const Key& key) const
    {
        const auto it = held_.find(key);
        return it != held_.end() ? it->second.lock() : nullptr;
    }

    std::mutex mutex_;
    std::map<Key, std::weak_ptr<const T>> held_;
};

template <typename T, typename Key>
Shared<T, Key>& shared()
{
    // One store per pair of content type and key type, built on first use; the language makes that
    // initialisation thread-safe.
    static Shared<T, Key> instance;
    return instance;
}

} // namespace

ContentCache::Generators ContentCache::factoryGenerators()
{
    using RateKey = std::pair<int, double>;
    Generators g;
    // Wavetables are keyed by index alone since their maker takes no rate. The three kinds below
    // add the rate, so sample 5 at 44100 and at 48000 are two objects.
    g.wavetable = [](int index) {
        return shared<WavetableData, int>().get(index, [index] { return makeFactoryWavetable(index); });
    };
    g.sample = [](int index, double rate) {
        return shared<SampleData, RateKey>().get({index, rate}, [=] { return makeFactorySample(index, rate); });
    };
    g.noise = [](int index, double rate) {
        return shared<NoiseData, RateKey>().get({index, rate}, [=] { return makeFactoryNoise(index, rate); });
    };
    g.organics = [](int index, double rate) {
        return shared<OrganicsData, RateKey>().get({index, rate}, [=] { return makeFactoryOrganics(index, rate); });
    };
    g.resynth = analyseForResynth;
    return g;
}

ContentCache::ContentCache() : ContentCache(factoryGenerators())
{
}

// Lists each distinct non-empty path once, in order of first appearance. It does not look at
// whether a slot is switched on or in the graph, so it can name files that resolve() would pass
// over.
std::vector<std::string> ContentCache::userPaths(const PatchData& patch)
{
    std::vector<std::string> paths;
    auto add = [&paths](const std::string& path) {
        if (!path.empty() && std::find(paths.begin(), paths.end(), path) == paths.end())
            paths.push_back(path);
    };
    for (const OscPatchData& rec : patch.osc) {
        add(rec.path);
        add(rec.blend);
    }
    for (const auto& noise : patch.noise)
        add(noise.path);
    for (const auto& fx : patch.fx)
        add(fx.ir);
    for (const chop::LayerData& layer : patch.chop.layers)
        add(layer.samplePath);
    return paths;
}

// A null `stop` means the work cannot be interrupted. Once the flag is seen set, the set comes
// back partly filled, so the caller has to check the flag before using it. A slot whose content
// could not be had stays null.
ContentSet ContentCache::resolve(const std::vector<float>& values, const PatchData& patch, double rate,
                                 const std::atomic<bool>* stop)
{
    using osc::EngineType;
    using osc::SourceContent;
    ContentSet set;
    const ValueReader in(values);
    // Relaxed order is enough: the flag just asks for an early exit and no other data is read on
    // the strength of it.
    auto stopped = [stop] { return stop && stop->load(std::memory_order_relaxed); };

    for (int k = 0; k < ContentSet::kOscillators; ++k) {
        if (stopped())
            return set;
        const std::string p = oscPrefix(k);
        float on = 0.0f;
        // An oscillator counts as used if it is a source in the graph or its switch is at 0.5 or
        // more; for the others nothing is loaded.
        const bool inGraph = patch.graph.find(graph::NodeKind::Source, k) != 0;
        if (!inGraph && !(in.get(p + "on", on) && on >= 0.5f))
            continue;
        const auto type = EngineType(in.integer(p + "engine", 0, 0, osc::kNumEngineTypes - 1));
        const int n = in.integer(p + "source", 0, 0, std::numeric_limits<int>::max());
        const OscPatchData& rec = patch.osc[size_t(k)];
        osc::EngineContent& c = set.osc[size_t(k)];

        // An engine whose description names no content kind is treated as a wavetable engine.
        switch (osc::engineDesc(type).content.value_or(SourceContent::Wavetable)) {
        case SourceContent::Wavetable:
            // The frames value is part of the key because the same file cut with another value
            // gives a different table.
            if (!rec.path.empty())
                if (auto s = userFile(rec.path, stop))
                    c.wavetable = get<WavetableData>(
                        "uwt:" + rec.path + "#" + std::to_string(rec.frames),
                        [&] {
                            return std::shared_ptr<const WavetableData>(
                                wavetableFromAudio(rec.name, *s, rec.frames, stop));
                        },
                        stop);
            // Reached with no file set, or when the file gave no table: the factory table stands
            // in, unless the empty result came from a stop.
            if (!c.wavetable && !stopped())
                c.wavetable = wavetable(n);
            break;
        case SourceContent::Sample:
            // Unlike the wavetable case, a file that fails to load leaves the sample null; the
            // factory sample is not substituted.
            c.sample = rec.path.empty() ? sample(n, rate) : userFile(rec.path, stop);
            if (!rec.blend.empty())
                c.blendSample = userFile(rec.blend, stop);
            break;
        case SourceContent::Resynth: {
            // The analysis and the sample it was made from are both handed over. The sample is
            // moved last because the maker reads it through *s.
            auto s = rec.path.empty() ? sample(n, rate) : userFile(rec.path, stop);
            if (!s)
                break;
            // "file:" keeps a path such as "5@48000" apart from factory sample 5.
            if (generators_.resynth)
                c.resynth = get<ResynthData>(
                    rec.path.empty() ? "rs:" + std::to_string(n) + "@" + rateKey(rate) : "rs:file:" + rec.path,
                    [&] { return generators_.resynth(*s, stop); }, stop);
            c.sample = std::move(s);
            break;
        }
        case SourceContent::Strike:
            // A user file wins over the strike number, and a negative number without a file means
            // no sample.
            if (!rec.path.empty())
                c.sample = userFile(rec.path, stop);
            else if (rec.strike >= 0)
                c.sample = sample(rec.strike, rate);
            break;
        case SourceContent::Organics: c.organics = organics(n, rate); break;
        }
    }

    for (int n = 0; n < ContentSet::kNoiseLayers; ++n) {
        if (stopped())
            return set;
        const std::string& path = patch.noise[size_t(n)].path;
        if (!path.empty())
            if (auto s = userFile(path, stop)) {
                // The small wrapper is new on each call, while the audio inside it stays shared
                // with the cache.
                auto wrapped = std::make_shared<NoiseData>();
                wrapped->name = s->name;
                wrapped->category = "User";
                wrapped->sample = std::move(s);
                set.noise[size_t(n)] = std::move(wrapped);
                continue;
            }
        // Parameter ids count from one, so layer 0 reads "noise1_type". A layer whose file did not
        // load arrives here too and gets its factory noise.
        const int t = in.integer("noise" + std::to_string(n + 1) + "_type", 0, 0, std::numeric_limits<int>::max());
        set.noise[size_t(n)] = noise(t, rate);
    }

    for (int i = 0; i < ContentSet::kFxSlots; ++i) {
        const std::string& ir = patch.fx[size_t(i)].ir;
        // An impulse response is loaded just for slots whose effect is in the graph.
        if (ir.empty() || patch.graph.find(graph::NodeKind::Effect, i) == 0)
            continue;
        if (stopped())
            return set;
        // Scaled to the built-in responses' energy, once per file.
        if (auto s = userFile(ir, stop))
            set.fx[size_t(i)] = get<SampleData>(
                "ir:" + ir, [&] { return fx::normalisedIr(*s, stop); }, stop);
    }

    for (int j = 0; j < ContentSet::kChopLayers; ++j) {
        if (stopped())
            return set;
        // A file path takes precedence over the factory index; with no path and a negative index
        // the layer stays empty.
        const chop::LayerData& layer = patch.chop.layers[size_t(j)];
        if (!layer.samplePath.empty())
            set.chop[size_t(j)] = userFile(layer.samplePath, stop);
        else if (layer.factoryIndex >= 0)
            set.chop[size_t(j)] = sample(layer.factoryIndex, rate);
    }
    return set;
}

} // namespace vtl
