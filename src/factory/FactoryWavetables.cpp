/*
 * Builds the factory wavetables, one at a time, from an index alone. entries() expands the
 * categories() table once into a flat list whose positions are the public indices.
 * makeFactoryWavetable clamps the index, seeds a Gen from it, runs the entry's generator, evens
 * out loudness, then aligns the frames and hands the block to buildTable. The loudness and
 * alignment steps share the Gen's spectrum and work buffers, so a forward transform replaces the
 * spectrum the step before it left. Because the index also feeds the seed, moving an entry changes
 * its sound as well as its number.
 */
#include "factory/FactoryWavetables.h"

#include "content/WtTable.h"
#include "core/Decibels.h"
#include "core/Rng.h"
#include "factory/WavetableGen.h"
#include "factory/WavetableGenerators.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

namespace vtl {

namespace content {

namespace {

constexpr int N = kWtFrameSize;
constexpr int kNyquist = N / 2;
constexpr int kLevelHarmonics = 128; // harmonics that set a frame's loudness
// About -140 dB. Frames at or below this level are left out of the mean, and a level below it gets
// gain 0 instead of being amplified.
constexpr float kSilentLevel = 1e-7f;

struct Kind {
    const char* name;
    GenFn generator;
    int frames;
};

// count may exceed kinds.size(); the extra entries are further variants of the same kinds. Names
// stay distinct while count is at most words.size() * kinds.size(), as in Analog with 7 * 6 = 42.
// An empty word list suits a category where each kind appears once, as in Basic Shapes.
struct TableCategory {
    const char* name;
    int count;
    std::vector<const char*> words;
    std::vector<Kind> kinds;
};

// category and kind are indices into categories() and its kinds; variant counts the completed
// cycles through those kinds, starting at 0.
struct Entry {
    int category;
    int kind;
    int variant;
    std::string name;
};

const std::vector<TableCategory>& categories()
{
    // The order here is part of the result: the counts add up to 500, and an entry's position sets
    // both its index and its random seed. Adding a category at the end leaves existing tables as
    // they are; changing a count or kind list further up moves or changes the ones after it.
    static const std::vector<TableCategory> table{
        {"Basic Shapes",
         30,
         {},
         {{"Sine", gSine, 1},
          {"Triangle", gTriangle, 1},
          {"Saw", gSaw, 1},
          {"Ramp Down", gRampDown, 1},
          {"Square", gSquare, 1},
          {"Pulse 25", gPulse25, 1},
          {"Pulse 12", gPulse12, 1},
          {"Pulse 6", gPulse6, 1},
          {"Sine to Triangle", gSineTri, 32},
          {"Triangle to Saw", gTriSaw, 32},
          {"Saw to Square", gSawSquare, 32},
          {"Square to Pulse", gSquarePulse, 32},
          {"Width Sweep", gWidthSweep, 32},
          {"Sine Stack", gSineStack, 32},
          {"Half Sine", gHalfSine, 1},
          {"Rectified Sine", gRectSine, 1},
          {"Parabola", gParabola, 1},
          {"Trapezoid Sweep", gTrapezoid, 32},
          {"Soft Square", gSoftSquare, 1},
          {"Rounded Saw", gRoundSaw, 1},
          {"Double Saw", gDoubleSaw, 1},
          {"Four Stairs", gStairs, 1},
          {"Shark Fin", gSharkFin, 1},
          {"Exponential Ramp", gExpRamp, 1},
          {"Sine Octaves", gSineOctaves, 32},
          {"Clip Sweep", gClipSweep, 32},
          {"Narrow Triangle", gNarrowTri, 32},
          {"Saw Brightness", gSawBright, 32},
          {"Square Brightness", gSquareBright, 32},
          {"Shape Morph", gShapeMorph, 32}}},
        {"Analog",
         42,
         {"Warm", "Dusty", "Velvet", "Smoky", "Amber", "Rusty", "Mellow"},
         {{"Ladder Saw", gLadderSaw, 32},
          {"Ladder Square", gLadderSquare, 32},
          {"Sync Lead", gSyncLead, 32},
          {"Drift Pulse", gDriftPulse, 32},
          {"Saw Stack", gSawStack, 32},
          {"Driven Tri", gDrivenTri, 32}}},
        {"Digital",
         42,
         {"Pixel", "Neon", "Binary", "Glitch", "Silicon", "Vector", "Cobalt"},
         {{"Crush", gCrush, 32},
          {"Decimate", gDecimate, 32},
          {"Phase Bend", gPhaseBend, 32},
          {"Two Op", gTwoOp, 32},
          {"Logic", gLogic, 32},
          {"Step Seq", gStepSeq, 32}}},
        {"Vocal",
         40,
         {"Low", "Dark", "Soft", "Bright", "Airy", "Small", "Hollow", "Nasal"},
         {{"Ah Oh", gAhOh, 32},
          {"Ee Ah", gEeAh, 32},
          {"Oo Ee", gOoEe, 32},
          {"Choir", gChoir, 32},
          {"Throat", gThroat, 32}}},
        {"Metallic",
         38,
         {"Iron", "Copper", "Brass", "Steel", "Tin", "Chrome", "Bronze", "Cold"},
         {{"Bell", gBell, 32},
          {"Ring", gRing, 32},
          {"Clang", gClangFm, 32},
          {"Gong", gGong, 32},
          {"Plate", gPlate, 32}}},
        {"Spectral",
         40,
         {"Prism", "Aurora", "Spectrum", "Halo", "Lumen", "Iris", "Opal", "Glint"},
         {{"Peak", gPeak, 32},
          {"Comb", gComb, 32},
          {"Tilt", gTilt, 32},
          {"Window", gWindow, 32},
          {"Odd Even", gOddEven, 32}}},
        {"Chaos",
         38,
         {"Feral", "Unruly", "Wild", "Restless", "Errant", "Fractured", "Tangled", "Static", "Vortex", "Riot"},
         {{"Logistic", gLogistic, 32}, {"Walk", gWalk, 32}, {"Attractor", gLorenz, 32}, {"Scatter", gScatter, 32}}},
        {"Cinematic",
         38,
         {"Epic", "Distant", "Solemn", "Vast", "Rising", "Shadow", "Golden", "Frozen", "Silent", "Grand"},
         {{"Swell", gSwell, 32}, {"Horizon", gHorizon, 32}, {"Nebula", gNebula, 32}, {"Titan", gTitan, 32}}},
        {"Harmonic",
         40,
         {"Pure", "Choral", "Sacred", "Crystal", "Clear", "Chapel", "Gleaming", "Gentle"},
         {{"Drawbar", gDrawbar, 32},
          {"Series", gSeries, 32},
          {"Primes", gPrimes, 32},
          {"Fibonacci", gFibonacci, 32},
          {"Odd Series", gOddSeries, 32}}},
        {"Physical",
         38,
         {"Wooden", "Nylon", "Hollow", "Taut", "Felt", "Reed", "Cedar", "Gut"},
         {{"Pluck", gPluck, 32},
          {"String Decay", gKarplus, 32},
          {"Pipe", gPipe, 32},
          {"Bowed", gBowed, 32},
          {"Struck Bar", gStruckBar, 32}}},
        {"Abstract",
         38,
         {"Odd", "Curious", "Lucid", "Drifting", "Folded", "Paper", "Woven", "Hidden", "Liquid", "Sketch"},
         {{"Polar", gPolar, 32}, {"Spline", gSpline, 32}, {"Lissajous", gLissajous, 32}, {"Nest", gNested, 32}}},
        {"Processed",
         38,
         {"Burnt", "Melted", "Bent", "Broken", "Twisted", "Scorched", "Pressed", "Worn"},
         {{"Fold", gFoldP, 32},
          {"Crushed", gCrushedP, 32},
          {"Rectified", gRectP, 32},
          {"Comb", gCombP, 32},
          {"Shaped", gShapedP, 32}}},
        {"Textures",
         38,
         {"Misty", "Grainy", "Hazy", "Woolen", "Sandy", "Foggy", "Rough", "Brittle", "Velour", "Ashen"},
         {{"Grain", gGrain, 32}, {"Dust", gDust, 32}, {"Haze", gHaze, 32}, {"Fiber", gFiber, 32}}},
    };
    return table;
}

// Entries cycle through their category's kinds; each completed cycle takes
// the next name word.
const std::vector<Entry>& entries()
{
    // Built on the first call. Initialisation of a local static is thread-safe, so parallel table
    // builds can share the list without a lock.
    static const std::vector<Entry> list = [] {
        std::vector<Entry> out;
        const auto& cats = categories();
        for (int b = 0; b < int(cats.size()); ++b) {
            const TableCategory& cat = cats[size_t(b)];
            const int kinds = int(cat.kinds.size());
            const int words = int(cat.words.size());
            // Keeps the remainder and division by kinds below from dividing by zero.
            if (kinds == 0)
                continue;
            for (int i = 0; i < cat.count; ++i) {
                const int kind = i % kinds;
                // In Analog, i = 8 gives kind 2 and variant 1, hence the name "Dusty Sync Lead".
                const int variant = i / kinds;
                std::string name = cat.kinds[size_t(kind)].name;
                if (words > 0)
                    name = std::string(cat.words[size_t(variant % words)]) + " " + name;
                out.push_back({b, kind, variant, std::move(name)});
            }
        }
        return out;
    }();
    return list;
}

float peakOf(const float* x)
{
    float peak = 0.0f;
    for (int n = 0; n < N; ++n)
        peak = std::max(peak, std::fabs(x[n]));
    return peak;
}

// RMS of harmonics 1..128 from the spectrum in g.specRe/specIm.
float harmonicLevel(const Gen& g)
{
    // Parseval's relation: the factor 2 accounts for the mirrored negative frequencies. With an
    // unscaled transform a sine of amplitude 1 has a bin of size N/2, so the result is sqrt(2 * N
    // * N / 4) / N = 0.707, its RMS.
    double sum = 0.0;
    for (int k = 1; k <= kLevelHarmonics; ++k) {
        const double re = g.specRe[size_t(k)];
        const double im = g.specIm[size_t(k)];
        sum += re * re + im * im;
    }
    return float(std::sqrt(2.0 * sum) / double(N));
}

// gain * level is the loudness the frame ends up with; normaliseLoudness compares it with target
// to see how much the peak limits took away.
struct FrameGain {
    float gain = 0.0f;
    float level = 0.0f;
    float target = 0.0f;
};

// The gain that brings one frame towards its loudness target within the peak
// limits. full receives the frame without DC and Nyquist. Uses g.work.
FrameGain frameGain(Gen& g, const float* frame, double meanDb, float* full)
{
    FrameGain out;
    g.forward(frame);
    out.level = harmonicLevel(g);

    // A level of 0 has no logarithm, so it is given -1000 dB and lands in the lowest branch. The
    // constant there is 0.35 * 10^(-1/20), the target for a frame 1 dB or more below the mean.
    const double d = out.level > 0.0f ? 20.0 * std::log10(double(out.level)) - meanDb : -1000.0;
    // A frame keeps up to +-1 dB of its deviation from the mean.
    out.target = d < -1.0 ? 0.3119378f : float(0.35 * dbToGainPow(std::min(d, 1.0)));

    g.specRe[0] = g.specIm[0] = 0.0f;
    g.specRe[kNyquist] = g.specIm[kNyquist] = 0.0f;
    g.inverse(full);
    const float peakFull = peakOf(full);

    // The full-band frame has to be synthesised before this, because clearing the upper harmonics
    // destroys it. The second inverse relies on bins 1..128 having survived the first.
    for (int k = kLevelHarmonics + 1; k < kNyquist; ++k)
        g.specRe[size_t(k)] = g.specIm[size_t(k)] = 0.0f;
    float* low = g.work.data();
    g.inverse(low);
    const float peakLow = peakOf(low);

    // The peak tests also keep the divisions below finite. For level 0.1, target 0.35, low-band
    // peak 0.25 and full peak 0.8 the candidates are 3.5, 4 and 2.5, so the full-band limit wins
    // with 2.5.
    if (out.level < kSilentLevel || peakFull < 1e-9f || peakLow < 1e-9f)
        out.gain = 0.0f;
    else
        out.gain = std::min({out.target / out.level, 1.0f / peakLow, 2.0f / peakFull});
    return out;
}

// Schroeder's low-crest-factor phases for the frame's own power spectrum;
// magnitudes are kept, DC and Nyquist removed. A frame with no energy in
// harmonics 1..1023 is left as it is.
void spreadPhases(Gen& g, float* frame)
{
    g.forward(frame);
    double energy = 0.0;
    for (int k = 1; k < kNyquist; ++k) {
        const double re = g.specRe[size_t(k)];
        const double im = g.specIm[size_t(k)];
        energy += re * re + im * im;
    }
    // Written as a negated test so that a NaN energy also leaves the frame alone.
    if (!(energy > 0.0))
        return;
    constexpr double twoPi = 6.28318530717958647692;
    double sumA = 0.0;  // sum of a[j] for j < k
    double sumAk = 0.0; // sum of a[j] * j for j < k
    for (int k = 1; k < kNyquist; ++k) {
        const double re = g.specRe[size_t(k)];
        const double im = g.specIm[size_t(k)];
        const double power = re * re + im * im;
        const double mag = std::sqrt(power);
        // Equals -2 pi times the sum over j < k of (k - j) * a[j]; the two running sums spare an
        // inner loop. With equal power in harmonics 1 and 2 alone, harmonic 1 gets phase 0 and
        // harmonic 2 gets -2 pi * (2 * 0.5 - 0.5) = -pi.
        const double phi = -twoPi * (double(k) * sumA - sumAk);
        g.specRe[size_t(k)] = float(mag * std::cos(phi));
        g.specIm[size_t(k)] = float(mag * std::sin(phi));
        const double a = power / energy;
        // Added after the phase is computed, since harmonic k must not count towards its own sum.
        sumA += a;
        sumAk += a * double(k);
    }
    g.specRe[0] = g.specIm[0] = 0.0f;
    g.specRe[kNyquist] = g.specIm[kNyquist] = 0.0f;
    g.inverse(frame);
}

} // namespace

int factoryWavetableCount()
{
    return int(entries().size());
}

// Adds the kind counts of all earlier categories to the entry's own kind. Index 36 is the seventh
// Analog entry, kind 0 of its category, so it returns 30 + 0 = 30, the same as index 30.
int factoryWavetableKind(int n)
{
    const auto& list = entries();
    if (list.empty())
        return 0;
    const Entry& entry = list[size_t(std::clamp(n, 0, int(list.size()) - 1))];
    int kind = entry.kind;
    for (int c = 0; c < entry.category; ++c)
        kind += int(categories()[size_t(c)].kinds.size());
    return kind;
}

// Works in passes over the block: the mean level in dB, a trial of the gains to find a starved
// frame, phase spreading if there is one, then the final gains written in place. Frames at -12 and
// -18 dB have a mean of -15, so their deviations of +3 and -3 are held to +1 and -1.
void normaliseLoudness(Gen& g, float* frames, int count)
{
    if (frames == nullptr || count <= 0)
        return;
    std::vector<float> full(N, 0.0f);

    double sumDb = 0.0;
    int loud = 0;
    for (int i = 0; i < count; ++i) {
        g.forward(frames + size_t(i) * N);
        const float level = harmonicLevel(g);
        // A near-silent frame would pull the mean far down and make ordinary frames look loud
        // against it.
        if (level > kSilentLevel) {
            sumDb += 20.0 * std::log10(double(level));
            ++loud;
        }
    }
    const double meanDb = loud > 0 ? sumDb / loud : 0.0;

    // A frame is starved when its peak limits cost it more than about 2 dB.
    bool starved = false;
    // The search stops at the first starved frame. A gain of 2.5 at level 0.1 yields 0.25, under
    // 0.794 * 0.35 = 0.278, so that frame counts as starved.
    for (int i = 0; i < count && !starved; ++i) {
        const FrameGain fg = frameGain(g, frames + size_t(i) * N, meanDb, full.data());
        starved = fg.level > kSilentLevel && fg.gain * fg.level < 0.794f * fg.target;
    }
    // meanDb stays valid afterwards because spreading changes phases and keeps magnitudes.
    if (starved)
        for (int i = 0; i < count; ++i)
            spreadPhases(g, frames + size_t(i) * N);

    for (int i = 0; i < count; ++i) {
        float* frame = frames + size_t(i) * N;
        // The gain is worked out again here, since spreading may have lowered the peaks found in
        // the trial.
        const FrameGain fg = frameGain(g, frame, meanDb, full.data());
        for (int n = 0; n < N; ++n)
            frame[n] = fg.gain * full[size_t(n)];
    }
}

// Must run from the first frame upwards: frame i is compared with frame i - 1 after that one has
// itself been moved, so the alignment carries through the table. Frame 0 is the fixed reference.
void alignFrames(Gen& g, float* frames, int count)
{
    if (frames == nullptr || count < 2)
        return;
    std::vector<float> prevRe(kWtBins, 0.0f), prevIm(kWtBins, 0.0f), shifted(N, 0.0f);
    float* corr = g.work.data();
    for (int i = 1; i < count; ++i) {
        const float* p = frames + size_t(i - 1) * N;
        float* q = frames + size_t(i) * N;

        double pq = 0.0, pp = 0.0, qq = 0.0;
        for (int j = 0; j < N; ++j) {
            pq += double(p[j]) * double(q[j]);
            pp += double(p[j]) * double(p[j]);
            qq += double(q[j]) * double(q[j]);
        }
        // A silent frame has no direction to match and would divide by zero. The quotient is the
        // normalised correlation at lag 0, between -1 and 1.
        if (pp == 0.0 || qq == 0.0 || pq / std::sqrt(pp * qq) >= 0.5)
            continue;

        // r[tau] = sum_j q[(j + tau) mod N] * p[j]: the spectrum of q times the
        // conjugate spectrum of p.
        g.forward(p);
        // p's spectrum is copied out because transforming q overwrites it.
        std::copy(g.specRe.begin(), g.specRe.end(), prevRe.begin());
        std::copy(g.specIm.begin(), g.specIm.end(), prevIm.begin());
        g.forward(q);
        for (int k = 0; k < kWtBins; ++k) {
            const float qr = g.specRe[size_t(k)], qi = g.specIm[size_t(k)];
            const float pr = prevRe[size_t(k)], pi = prevIm[size_t(k)];
            g.specRe[size_t(k)] = qr * pr + qi * pi;
            g.specIm[size_t(k)] = qi * pr - qr * pi;
        }
        g.inverse(corr);

        // Only the position and sign of the peak matter, so the scale of the inverse is
        // irrelevant. The strict comparison keeps the smallest lag on a tie. If q is p delayed by
        // 100 samples, the peak lies at 100 and reading q from j + 100 restores p.
        int lag = 0;
        for (int tau = 1; tau < N; ++tau)
            if (std::fabs(corr[tau]) > std::fabs(corr[lag]))
                lag = tau;
        // A negative peak means the match is upside down; an exact inverted copy gives lag 0 and
        // is just flipped.
        const float sign = corr[lag] < 0.0f ? -1.0f : 1.0f;
        if (lag == 0 && sign > 0.0f)
            continue;
        // Goes through a second buffer because a rotation in place would overwrite samples still
        // to be read.
        for (int j = 0; j < N; ++j)
            shifted[size_t(j)] = sign * q[(j + lag) % N];
        std::copy(shifted.begin(), shifted.end(), q);
    }
}

} // namespace content

std::shared_ptr<const WavetableData> makeFactoryWavetable(int n)
{
    using namespace content;
    const auto& list = entries();
    if (list.empty())
        return nullptr;
    n = std::clamp(n, 0, int(list.size()) - 1);
    const Entry& entry = list[size_t(n)];
    const TableCategory& cat = categories()[size_t(entry.category)];
    const Kind& kind = cat.kinds[size_t(entry.kind)];

    auto g = std::make_unique<Gen>();
    // Derived from the clamped index, so -5 and 0 build the same table.
    const uint64_t seed = uint64_t(n) * 7919u + 0x7AB1E000u;
    g->seed = seed;
    g->variant = entry.variant;
    Rng rng(seed);
    for (float& r : g->r)
        r = rng.uniform();

    const int frames = std::max(kind.frames, 0);
    std::vector<float> block(size_t(frames) * N, 0.0f);
    if (frames > 0)
        kind.generator(*g, block.data(), frames);
    // Loudness comes first because it may rewrite the phases, which would undo an alignment.
    // Rotating and flipping afterwards alters neither level nor peak.
    normaliseLoudness(*g, block.data(), frames);
    if (frames >= 2)
        alignFrames(*g, block.data(), frames);
    return osc::wt::buildTable(entry.name, cat.name, frames > 0 ? block.data() : nullptr, frames, false);
}

// Pushes in entries() order, so the wavetables appended here line up with the n that
// makeFactoryWavetable takes.
void addWavetableEntries(ContentIndex& index)
{
    const auto& cats = content::categories();
    for (const auto& cat : cats)
        index.wavetableCategories.emplace_back(cat.name);
    for (const auto& entry : content::entries())
        index.wavetables.push_back({entry.name, cats[size_t(entry.category)].name});
}

} // namespace vtl
