/*
 * Builds instruments from a default recipe with a few fields changed, plays them on a single
 * engine and measures the buffers that come back. The rig owns the knobs, modes, content and
 * unison copies, and the render arguments point into them, so a test changes a value in place and
 * the next engine call receives it. A test sets these up, calls start, renders, and may then
 * release and render the tail.
 */
#pragma once

#include "content/OrganicsData.h"
#include "osc/AcousticEngine.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstring>
#include <memory>
#include <numbers>
#include <utility>
#include <vector>

namespace vtl::osc::test {

// A recipe vector with the given fields changed from the defaults.
inline std::vector<float> recipeWith(std::initializer_list<std::pair<int, float>> fields)
{
    const organics::Recipe defaults;
    std::vector<float> v(organics::Recipe::kNumFields);
    // The recipe is taken as a flat run of kNumFields floats, so a field's index is its position
    // in the struct; a member of another size would break both the copy and the numbering.
    std::memcpy(v.data(), &defaults, sizeof defaults);
    for (const auto& [i, x] : fields)
        v[size_t(i)] = x;
    return v;
}

inline std::shared_ptr<const OrganicsData> instrument(int model, std::initializer_list<std::pair<int, float>> fields)
{
    auto d = std::make_shared<OrganicsData>();
    d->model = model;
    d->params = recipeWith(fields);
    return d;
}

// One Acoustic engine with knobs at the description's defaults, rendering in
// the oscillator's 32-sample calls.
struct AcousticRig {
    AcousticEngine engine;
    EngineContent content;
    RenderArgs args;
    float knobs[kNumEngineKnobs] = {};
    int32_t modes[kNumEngineModes] = {};
    std::vector<UnisonCopy> copies;

    explicit AcousticRig(std::shared_ptr<const OrganicsData> inst, double rate = 48000.0, int maxCopies = 16)
    {
        engine.prepare(rate, 32, maxCopies);
        content.organics = std::move(inst);
        const EngineDesc& d = acousticDesc();
        for (int k = 0; k < kNumEngineKnobs; ++k)
            knobs[k] = d.knobs[size_t(k)].name.empty() ? 0.0f : d.knobs[size_t(k)].toNorm(d.knobs[size_t(k)].def);
        args.sampleRate = rate;
        // These are raw pointers into this same object, so a copied or moved rig would still
        // render from the old one's knobs, modes and content.
        args.knobs = knobs;
        args.modes = modes;
        args.content = &content;
        args.gate = true;
    }

    void start(float note = 60.0f, float velocity = 0.8f, uint32_t seed = 1)
    {
        args.frequency = float(440.0 * std::exp2((double(note) - 69.0) / 12.0));
        // Taken afresh for each note, because resizing copies can move its storage; change its
        // size before start, not between start and render.
        args.copies = copies.empty() ? nullptr : copies.data();
        args.copyCount = int(copies.size());
        args.gate = true;
        NoteStart n;
        n.note = note;
        n.velocity = velocity;
        n.seed = seed;
        n.copyCount = std::max(1, int(copies.size()));
        engine.noteOn(n, args);
    }

    void release()
    {
        args.gate = false;
        engine.noteOff();
    }

    std::vector<float> render(int n, std::vector<float>* right = nullptr)
    {
        std::vector<float> l(static_cast<size_t>(n)), r(static_cast<size_t>(n));
        // The last piece may be shorter: 100 samples go out as 32, 32, 32 and 4.
        for (int at = 0; at < n; at += 32)
            engine.render(args, l.data() + at, r.data() + at, std::min(32, n - at));
        if (right != nullptr)
            *right = std::move(r);
        return l;
    }
};

// Hann-windowed DFT magnitude of x[from, from + n) at hz.
inline double amplitudeAt(const std::vector<float>& x, size_t from, size_t n, double hz, double rate)
{
    std::complex<double> sum = 0.0;
    for (size_t i = 0; i < n; ++i) {
        const double w = 0.5 - 0.5 * std::cos(2.0 * std::numbers::pi * double(i) / double(n));
        sum += w * double(x[from + i]) * std::polar(1.0, -2.0 * std::numbers::pi * hz * double(i) / rate);
    }
    return std::abs(sum);
}

// The frequency of the largest DFT magnitude between lo and hi, in steps of step Hz.
inline double peakHz(const std::vector<float>& x, size_t from, size_t n, double lo, double hi, double step, double rate)
{
    // Starts below any magnitude, so silence returns lo.
    double best = -1.0, bestHz = lo;
    for (double hz = lo; hz <= hi; hz += step) {
        const double a = amplitudeAt(x, from, n, hz, rate);
        if (a > best)
            best = a, bestHz = hz;
    }
    return bestHz;
}

// The range is half open and cut at the end of x; an empty one gives 0.
inline float peakOf(const std::vector<float>& x, size_t from, size_t to)
{
    float p = 0.0f;
    for (size_t i = from; i < std::min(to, x.size()); ++i)
        p = std::max(p, std::abs(x[i]));
    return p;
}

} // namespace vtl::osc::test
