#include "factory/WavetableGenerators.h"

#include "factory/WavetableGen.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <complex>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace vtl::content {
namespace {

constexpr int N = kWtFrameSize;
constexpr double kPiD = 3.14159265358979323846;
constexpr float kTwoPiF = 6.28318530717958647692f;
constexpr float kMaxDraw = 0.99999994f; // the largest uniform draw, 1 - 2^-24

struct NamedGen {
    const char* name;
    GenFn fn;
};

const std::vector<NamedGen>& allGenerators()
{
    static const std::vector<NamedGen> list{
        {"LadderSaw", gLadderSaw}, {"LadderSquare", gLadderSquare},
        {"SyncLead", gSyncLead},   {"DriftPulse", gDriftPulse},
        {"SawStack", gSawStack},   {"DrivenTri", gDrivenTri},
        {"Crush", gCrush},         {"Decimate", gDecimate},
        {"PhaseBend", gPhaseBend}, {"TwoOp", gTwoOp},
        {"Logic", gLogic},         {"StepSeq", gStepSeq},
        {"AhOh", gAhOh},           {"EeAh", gEeAh},
        {"OoEe", gOoEe},           {"Choir", gChoir},
        {"Throat", gThroat},       {"Bell", gBell},
        {"Ring", gRing},           {"ClangFm", gClangFm},
        {"Gong", gGong},           {"Plate", gPlate},
        {"Peak", gPeak},           {"Comb", gComb},
        {"Tilt", gTilt},           {"Window", gWindow},
        {"OddEven", gOddEven},     {"Drawbar", gDrawbar},
        {"Series", gSeries},       {"Primes", gPrimes},
        {"Fibonacci", gFibonacci}, {"OddSeries", gOddSeries},
        {"Logistic", gLogistic},   {"Walk", gWalk},
        {"Lorenz", gLorenz},       {"Scatter", gScatter},
        {"Swell", gSwell},         {"Horizon", gHorizon},
        {"Nebula", gNebula},       {"Titan", gTitan},
        {"Pluck", gPluck},         {"Karplus", gKarplus},
        {"Pipe", gPipe},           {"Bowed", gBowed},
        {"StruckBar", gStruckBar}, {"Polar", gPolar},
        {"Spline", gSpline},       {"Lissajous", gLissajous},
        {"Nested", gNested},       {"FoldP", gFoldP},
        {"CrushedP", gCrushedP},   {"RectP", gRectP},
        {"CombP", gCombP},         {"ShapedP", gShapedP},
        {"Grain", gGrain},         {"Dust", gDust},
        {"Haze", gHaze},           {"Fiber", gFiber},
    };
    return list;
}

std::unique_ptr<Gen> makeGen(std::array<float, 8> r, uint64_t seed = 0x7AB1E000ull + 77 * 7919, int variant = 0)
{
    auto g = std::make_unique<Gen>();
    for (int j = 0; j < 8; ++j)
        g->r[j] = r[size_t(j)];
    g->seed = seed;
    g->variant = variant;
    return g;
}

std::array<float, 8> fill(float v)
{
    std::array<float, 8> r;
    r.fill(v);
    return r;
}

// Runs a generator into a zero-filled block; an extra frame of sentinels
// behind the block shows writes past its end.
std::vector<float> run(GenFn fn, Gen& g, int frames)
{
    std::vector<float> block(size_t(frames + 1) * N, 0.0f);
    std::fill(block.begin() + ptrdiff_t(frames) * N, block.end(), 1234.5f);
    fn(g, block.data(), frames);
    for (size_t j = size_t(frames) * N; j < block.size(); ++j)
        if (block[j] != 1234.5f) {
            ADD_FAILURE() << "write past the last frame at " << j;
            break;
        }
    block.resize(size_t(frames) * N);
    return block;
}

// Reference DFT, X[k] = sum x[n] e^(-2 pi i k n / N), in double.
std::vector<std::complex<double>> dft(const float* x)
{
    static const std::vector<std::complex<double>> twiddle = [] {
        std::vector<std::complex<double>> w(N);
        for (int j = 0; j < N; ++j)
            w[size_t(j)] = std::polar(1.0, -2.0 * kPiD * j / N);
        return w;
    }();
    std::vector<std::complex<double>> out(N / 2 + 1);
    for (int k = 0; k <= N / 2; ++k) {
        std::complex<double> sum = 0.0;
        for (int n = 0; n < N; ++n)
            sum += double(x[n]) * twiddle[size_t((k * n) % N)];
        out[size_t(k)] = sum;
    }
    return out;
}

// Harmonic amplitudes and sine phases a frame is expected to hold.
struct Harmonics {
    std::vector<float> amp = std::vector<float>(1025, 0.0f);
    std::vector<float> phase = std::vector<float>(1025, 0.0f);
};

// The frame must equal sum amp[k] sin(2 pi k n / N + phase[k]): compares every
// bin with the reference DFT, relative to the largest amplitude.
void expectHarmonics(const float* frame, const Harmonics& h, const std::string& what)
{
    const auto x = dft(frame);
    float peak = 0.0f;
    for (int k = 1; k < 1024; ++k)
        peak = std::max(peak, std::fabs(h.amp[size_t(k)]));
    const double tol = 1e-4 * std::max(1.0f, peak);
    EXPECT_NEAR(std::abs(x[0]) / N, 0.0, tol) << what << " DC";
    EXPECT_NEAR(std::abs(x[N / 2]) / N, 0.0, tol) << what << " Nyquist";
    int bad = 0;
    for (int k = 1; k < 1024 && bad < 3; ++k) {
        const double a = h.amp[size_t(k)];
        const double p = h.phase[size_t(k)];
        const std::complex<double> expected(a * std::sin(p), -a * std::cos(p));
        const std::complex<double> got = x[size_t(k)] / double(N / 2);
        if (std::abs(got - expected) > tol) {
            ADD_FAILURE() << what << " harmonic " << k << ": got " << got << ", expected " << expected;
            ++bad;
        }
    }
}

float posOf(int i, int frames)
{
    return frames > 1 ? float(i) / float(frames - 1) : 0.0f;
}

// Every generator, for several sets of draws (the extremes included): finite
// output in every one of 32 frames and nothing written past them, the same
// frames on a repeat run and on a context another generator has used, the
// first frame again when asked for one frame, nothing at all for zero frames.
TEST(WavetableGenerators, EveryKindFillsEveryFrameDeterministically)
{
    const std::array<std::array<float, 8>, 4> drawSets{{
        fill(0.0f),
        fill(kMaxDraw),
        {0.13f, 0.71f, 0.42f, 0.88f, 0.05f, 0.5f, 0.93f, 0.27f},
        {0.64f, 0.21f, 0.97f, 0.35f, 0.58f, 0.02f, 0.76f, 0.49f},
    }};
    for (const NamedGen& gen : allGenerators()) {
        for (size_t d = 0; d < drawSets.size(); ++d) {
            SCOPED_TRACE(std::string(gen.name) + " draws " + std::to_string(d));
            const uint64_t seed = 0x7AB1E000ull + d * 7919;
            auto g = makeGen(drawSets[d], seed, int(d) + 2);
            const auto frames = run(gen.fn, *g, 32);
            for (int i = 0; i < 32; ++i) {
                double energy = 0.0;
                bool finite = true;
                for (int n = 0; n < N; ++n) {
                    const float v = frames[size_t(i) * N + size_t(n)];
                    finite = finite && std::isfinite(v) && std::fabs(v) < 1e3f;
                    energy += double(v) * v;
                }
                EXPECT_TRUE(finite) << "frame " << i;
                EXPECT_GT(std::sqrt(energy / N), 1e-9) << "silent frame " << i;
            }

            // A context dirtied by another generator (spectra, work area) gives the same frames.
            auto used = makeGen(drawSets[d], seed, int(d) + 2);
            std::fill(used->work.begin(), used->work.end(), 0.77f);
            run(gFiber, *used, 3);
            EXPECT_EQ(run(gen.fn, *used, 32), frames);

            auto single = makeGen(drawSets[d], seed, int(d) + 2);
            const auto one = run(gen.fn, *single, 1);
            EXPECT_TRUE(std::equal(one.begin(), one.end(), frames.begin())) << "one frame is not frame 0";

            auto none = makeGen(drawSets[d], seed, int(d) + 2);
            run(gen.fn, *none, 0);
        }
    }
}

struct SpectrumCase {
    const char* name;
    GenFn fn;
    std::array<float, 8> r;
    int variant;
    // Fills the harmonics expected in frame i of 32 at table position m.
    std::function<void(const Gen&, int i, float m, Harmonics&)> expected;
};

// Additive kinds against their amplitude and phase rules, checked with a
// direct DFT of the first, a middle and the last frame.
TEST(WavetableGenerators, AdditiveKindsHoldTheirHarmonics)
{
    const std::array<float, 8> r{0.31f, 0.62f, 0.17f, 0.83f, 0.44f, 0.56f, 0.09f, 0.7f};
    const std::vector<SpectrumCase> cases{
        {"LadderSaw", gLadderSaw, r, 0,
         [](const Gen& g, int, float m, Harmonics& h) {
             const float q = 0.3f + 2.0f * g.r[0];
             const double c = std::pow(2.0, 1.0 + 6.0 * m + g.r[1]);
             const double w = 0.5 + 0.25 * c;
             for (int k = 1; k <= 1023; ++k)
                 h.amp[size_t(k)] = float(
                     (1.0 / std::sqrt(1.0 + std::pow(k / c, 8.0)) + q * std::exp(-0.5 * std::pow((k - c) / w, 2.0)))
                     / k);
         }},
        {"LadderSquare", gLadderSquare, r, 0,
         [](const Gen& g, int, float m, Harmonics& h) {
             const float q = 0.2f + 1.6f * g.r[0];
             const double c = std::pow(2.0, 1.5 + 5.5 * m + g.r[1]);
             const double w = 0.5 + 0.3 * c;
             for (int k = 1; k <= 1023; k += 2)
                 h.amp[size_t(k)] = float(
                     (1.0 / std::sqrt(1.0 + std::pow(k / c, 8.0)) + q * std::exp(-0.5 * std::pow((k - c) / w, 2.0)))
                     / k);
         }},
        // Throat with r[0] = 0: f0 = 57 Hz, so harmonics 1..210 are set and 211 is not.
        {"Throat",
         gThroat,
         {0.0f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f},
         7,
         [](const Gen& g, int, float m, Harmonics& h) {
             // oh -> ah -> eh, formants scaled by 0.85 + 0.06 * 7
             const double v[3][3]{{570, 840, 2410}, {730, 1090, 2440}, {530, 1840, 2480}};
             const double p = m * 2.0;
             const int j = std::min(1, int(p));
             const double f = p - j;
             double fr[3];
             double bw[3];
             for (int x = 0; x < 3; ++x) {
                 fr[x] = 1.27 * (v[j][x] + f * (v[j + 1][x] - v[j][x]));
                 bw[x] = 0.5 * (50.0 + 0.06 * fr[x]);
             }
             const double level[3]{1.0, 0.6, 0.3};
             for (int k = 1; k <= 210; ++k) {
                 double a = 0.0;
                 for (int x = 0; x < 3; ++x)
                     a += level[x] / (1.0 + std::pow((k * 57.0 - fr[x]) / bw[x], 2.0));
                 h.amp[size_t(k)] = float(a / std::sqrt(double(k)));
                 h.phase[size_t(k)] = 0.4f * float(k);
             }
         }},
        // Choir with the largest draw: f0 = 279.5 Hz, harmonics up to 42 only.
        {"Choir", gChoir, fill(kMaxDraw), 0,
         [](const Gen& g, int, float m, Harmonics& h) {
             const double v[5][3]{
                 {730, 1090, 2440}, {530, 1840, 2480}, {270, 2290, 3010}, {570, 840, 2410}, {300, 870, 2240}};
             const double p = m * 4.0;
             const int j = std::min(3, int(p));
             const double f = p - j;
             const double f0 = 1.3 * (95.0 + 120.0 * g.r[0]);
             const double level[3]{1.0, 0.6, 0.3};
             for (int k = 1; k <= 42; ++k) {
                 double a = 0.0;
                 for (int x = 0; x < 3; ++x) {
                     const double fr = 0.85 * (v[j][x] + f * (v[j + 1][x] - v[j][x]));
                     a += level[x] / (1.0 + std::pow((k * f0 - fr) / (2.2 * (50.0 + 0.06 * fr)), 2.0));
                 }
                 h.amp[size_t(k)] = float(a / std::sqrt(double(k)));
                 h.phase[size_t(k)] = 0.4f * float(k);
             }
         }},
        {"Bell", gBell, r, 0,
         [](const Gen& g, int, float m, Harmonics& h) {
             const int partial[12]{1, 2, 3, 5, 7, 9, 12, 16, 21, 27, 34, 43};
             const double s = 0.6 + 0.4 * g.r[0];
             for (int p = 0; p < 12; ++p) {
                 h.amp[size_t(partial[p])] = float(std::exp(-3.0 * std::fabs(p / 11.0 - m * s)) / (1.0 + 0.2 * p));
                 h.phase[size_t(partial[p])] = 2.3f * float(p) * g.r[1];
             }
         }},
        {"Gong", gGong, r, 0,
         [](const Gen& g, int, float m, Harmonics& h) {
             const double w = 3.0 + 6.0 * g.r[1];
             const double c = 8.0 + 24.0 * g.r[0] + 40.0 * m;
             h.amp[1] = 0.7f;
             for (int k = 2; k <= 255; ++k) {
                 h.amp[size_t(k)] =
                     float((0.5 + 0.5 * std::sin(1.7 * k)) * std::exp(-0.5 * std::pow((k - c) / w, 2.0)));
                 h.phase[size_t(k)] = 0.37f * float(k * k);
             }
         }},
        // 64 partials on 1..180 from the stream; partials on one harmonic add up.
        {"Plate", gPlate, r, 0,
         [](const Gen& g, int, float m, Harmonics& h) {
             Rng rng(g.seed ^ 0xB1A7Eull);
             h.amp[1] = 0.5f;
             for (int p = 0; p < 64; ++p) {
                 const uint64_t k = 1 + rng.next() % 180;
                 const float a = rng.uniform();
                 const float b = rng.uniform();
                 h.amp[k] += float((a + m * (b - a)) / (1.0 + 0.02 * double(k)));
             }
         }},
        {"Peak", gPeak, r, 0,
         [](const Gen& g, int, float m, Harmonics& h) {
             const double w = 1.0 + 4.0 * g.r[1];
             const double c = 1.0 + m * (30.0 + 60.0 * g.r[0]);
             for (int k = 1; k <= 511; ++k)
                 h.amp[size_t(k)] = float(std::exp(-0.5 * std::pow((k - c) / w, 2.0)) + (k == 1 ? 0.6 : 0.0));
         }},
        {"Comb", gComb, r, 0,
         [](const Gen& g, int i, float, Harmonics& h) {
             // spacing 2 at the first frame, 8 at the last; between, two tooth sets crossfade
             const double e = 0.6 + 0.5 * g.r[0];
             const double x = 2.0 + 6.0 * i / 31.0;
             const int q = int(x);
             const double f = x - q;
             h.amp[1] = 1.0f;
             for (int k = 2; k <= 511; ++k) {
                 const double t = (k % q == 1 ? 1.0 - f : 0.0) + (k % (q + 1) == 1 ? f : 0.0);
                 h.amp[size_t(k)] = float(t / std::pow(k, e));
             }
         }},
        {"Tilt", gTilt, r, 0,
         [](const Gen& g, int, float m, Harmonics& h) {
             for (int k = 1; k <= 511; ++k) {
                 h.amp[size_t(k)] = float(std::pow(k, -2.2 + 1.9 * m));
                 h.phase[size_t(k)] = g.r[0] * float(k);
             }
         }},
        {"Window", gWindow, r, 0,
         [](const Gen& g, int, float m, Harmonics& h) {
             const double half = (4.0 + 12.0 * g.r[1]) / 2.0;
             const double c = 1.0 + m * (20.0 + 40.0 * g.r[0]);
             h.amp[1] = 0.4f;
             for (int k = 2; k <= 511; ++k)
                 h.amp[size_t(k)] = float(std::clamp(1.0 - std::fabs(k - c - half) / half, 0.0, 1.0) / std::sqrt(k));
         }},
        {"OddEven", gOddEven, r, 0,
         [](const Gen& g, int, float m, Harmonics& h) {
             const double e = 0.8 + 0.4 * g.r[0];
             h.amp[1] = 1.0f;
             for (int k = 2; k <= 511; ++k)
                 h.amp[size_t(k)] = float((k % 2 ? 1.0 - m : double(m)) / std::pow(k, e));
         }},
        // Registrations A and B of nine drawbars, A's fundamental raised to 0.5.
        {"Drawbar", gDrawbar, r, 0,
         [](const Gen& g, int, float m, Harmonics& h) {
             const int bar[9]{1, 2, 3, 4, 6, 8, 10, 12, 16};
             Rng rng(g.seed ^ 0xD8A3ull);
             for (int d = 0; d < 9; ++d) {
                 float a = float(rng.next() % 9) / 8.0f;
                 const float b = float(rng.next() % 9) / 8.0f;
                 if (d == 0)
                     a = std::max(a, 0.5f);
                 h.amp[size_t(bar[d])] = a + m * (b - a);
             }
         }},
        {"Series", gSeries, r, 0,
         [](const Gen&, int, float m, Harmonics& h) {
             for (int k = 1; k <= 511; ++k)
                 h.amp[size_t(k)] = float(std::pow(k, -0.5 - 2.5 * (1.0 - m)));
         }},
        {"Primes", gPrimes, r, 0,
         [](const Gen&, int, float m, Harmonics& h) {
             const std::set<int> primes{2,   3,   5,   7,   11,  13,  17,  19,  23,  29,  31,  37,  41,  43,  47,  53,
                                        59,  61,  67,  71,  73,  79,  83,  89,  97,  101, 103, 107, 109, 113, 127, 131,
                                        137, 139, 149, 151, 157, 163, 167, 173, 179, 181, 191, 193, 197, 199, 211, 223,
                                        227, 229, 233, 239, 241, 251, 257, 263, 269, 271, 277, 281, 283, 293, 307, 311,
                                        313, 317, 331, 337, 347, 349, 353, 359, 367, 373, 379, 383, 389, 397};
             h.amp[1] = 1.0f;
             for (int k : primes)
                 h.amp[size_t(k)] = float(std::pow(k, -1.8 + 1.2 * m));
         }},
        {"Fibonacci", gFibonacci, r, 0,
         [](const Gen&, int, float m, Harmonics& h) {
             const int fib[11]{2, 3, 5, 8, 13, 21, 34, 55, 89, 144, 233};
             h.amp[1] = 1.0f;
             for (int j = 1; j <= 11; ++j)
                 h.amp[size_t(fib[j - 1])] = float(std::pow(0.35 + 0.6 * m, j));
         }},
        {"OddSeries", gOddSeries, r, 0,
         [](const Gen&, int, float m, Harmonics& h) {
             for (int k = 1; k <= 511; k += 2)
                 h.amp[size_t(k)] = float(std::pow(k, -0.6 - 1.6 * (1.0 - m)));
         }},
        {"Scatter", gScatter, r, 0,
         [](const Gen& g, int, float m, Harmonics& h) {
             Rng rng(g.seed ^ 0x5CA7ull);
             for (int k = 1; k <= 199; ++k) {
                 h.amp[size_t(k)] = float(rng.uniform() / std::pow(k, 0.8));
                 const float p = kTwoPiF * rng.uniform();
                 h.phase[size_t(k)] = p + m * 6.0f * rng.bipolar();
             }
         }},
        {"Swell", gSwell, r, 0,
         [](const Gen& g, int, float m, Harmonics& h) {
             const double c = 2.0 + m * (40.0 + 80.0 * g.r[0]);
             for (int k = 1; k <= 255; ++k) {
                 h.amp[size_t(k)] = float(1.0 / (std::sqrt(1.0 + std::pow(k / c, 8.0)) * std::pow(k, 0.7)));
                 h.phase[size_t(k)] = 0.1f * g.r[1] * float(k * k);
             }
         }},
        {"Horizon", gHorizon, r, 0,
         [](const Gen& g, int, float m, Harmonics& h) {
             const int partial[11]{2, 3, 4, 6, 8, 12, 16, 24, 32, 48, 64};
             h.amp[1] = 1.0f;
             for (int j = 1; j <= 11; ++j) {
                 h.amp[size_t(partial[j - 1])] = float(std::pow(0.4 + 0.55 * m, j));
                 h.phase[size_t(partial[j - 1])] = (1.0f + g.r[0]) * float(j);
             }
         }},
        {"Nebula", gNebula, r, 0,
         [](const Gen& g, int, float m, Harmonics& h) {
             Rng rng(g.seed ^ 0x4EBull);
             for (int k = 1; k <= 159; ++k) {
                 const double rate = 0.5 + 2.5 * rng.uniform();
                 const double offset = 2.0 * kPiD * rng.uniform();
                 h.amp[size_t(k)] = float((0.5 + 0.5 * std::sin(2.0 * kPiD * rate * m + offset)) / std::pow(k, 0.9));
             }
         }},
        {"Titan", gTitan, r, 0,
         [](const Gen& g, int, float m, Harmonics& h) {
             const double c0 = 3.0 + 4.0 * g.r[0];
             const double f = 6.0 + 120.0 * m;
             for (int k = 1; k <= 399; ++k) {
                 h.amp[size_t(k)] = float((1.0 + 1.5 * std::exp(-0.5 * std::pow((k - c0) / 2.0, 2.0)))
                                          / (std::sqrt(1.0 + std::pow(k / f, 8.0)) * k));
                 h.phase[size_t(k)] = 0.7f * m * float(k);
             }
         }},
        {"Pluck", gPluck, r, 0,
         [](const Gen& g, int, float m, Harmonics& h) {
             const double p = 0.08 + 0.3 * g.r[0];
             const double d = 0.02 + 0.08 * g.r[1];
             for (int k = 1; k <= 399; ++k)
                 h.amp[size_t(k)] = float(std::fabs(std::sin(kPiD * k * p)) / k * std::exp(-6.0 * m * d * (k - 1)));
         }},
        // Odd harmonics a swelling 1/k series, even ones fixed random levels, all under a roll-off.
        {"Pipe", gPipe, r, 0,
         [](const Gen& g, int, float m, Harmonics& h) {
             Rng rng(g.seed ^ 0x919Eull);
             double even[200];
             for (double& e : even)
                 e = 0.08 * rng.uniform();
             const double c = 10.0 + 20.0 * g.r[0];
             for (int k = 1; k <= 199; ++k) {
                 const double base =
                     k % 2 ? (1.0 + 2.0 * m * std::exp(-0.5 * std::pow((k - 3) / 0.8, 2.0))) / k : even[k];
                 h.amp[size_t(k)] = float(base / std::sqrt(1.0 + std::pow(k / c, 8.0)));
             }
         }},
        {"Bowed", gBowed, r, 0,
         [](const Gen& g, int, float m, Harmonics& h) {
             const double c1 = 2.5 + g.r[0];
             const double c2 = 5.5 + 2.0 * g.r[1];
             const double f = 8.0 + 60.0 * m;
             for (int k = 1; k <= 399; ++k)
                 h.amp[size_t(k)] = float((1.0 + 1.2 * std::exp(-0.5 * std::pow((k - c1) / 0.7, 2.0))
                                           + 0.8 * std::exp(-0.5 * std::pow((k - c2) / 1.2, 2.0)))
                                          / (std::sqrt(1.0 + std::pow(k / f, 8.0)) * k));
         }},
        {"StruckBar", gStruckBar, r, 0,
         [](const Gen& g, int, float m, Harmonics& h) {
             const int tri[7]{3, 6, 10, 15, 21, 28, 36};
             h.amp[1] = 1.0f;
             for (int j = 1; j <= 7; ++j)
                 h.amp[size_t(tri[j - 1])] = float(std::pow(0.25 + 0.6 * m + 0.1 * g.r[0], j));
         }},
        // The stream continues over frames: every frame draws 399 new levels and phases.
        {"Grain", gGrain, r, 0,
         [](const Gen& g, int i, float, Harmonics& h) {
             Rng rng(g.seed ^ 0x6A1Aull);
             for (int skip = 0; skip < i * 399 * 2; ++skip)
                 rng.next();
             const double c = 10.0 + 80.0 * g.r[0];
             const double w = 6.0 + 30.0 * g.r[1];
             for (int k = 1; k <= 399; ++k) {
                 const double u = rng.uniform();
                 h.amp[size_t(k)] = float((0.15 / k + std::exp(-0.5 * std::pow((k - c) / w, 2.0))) * (0.3 + 0.7 * u));
                 h.phase[size_t(k)] = kTwoPiF * rng.uniform();
             }
         }},
        {"Haze", gHaze, r, 0,
         [](const Gen& g, int, float m, Harmonics& h) {
             Rng rng(g.seed ^ 0x4A2Eull);
             float p[500];
             for (float& x : p)
                 x = kTwoPiF * rng.uniform();
             const double c = 4.0 + m * (60.0 + 100.0 * g.r[0]);
             const double w = 2.0 + 0.5 * c;
             for (int k = 1; k <= 499; ++k) {
                 h.amp[size_t(k)] = float(std::exp(-0.5 * std::pow((k - c) / w, 2.0)) / std::sqrt(k));
                 h.phase[size_t(k)] = p[k] + 0.05f * m * float(k);
             }
         }},
        {"Fiber", gFiber, r, 0,
         [](const Gen& g, int i, float m, Harmonics& h) {
             Rng rng(g.seed ^ 0xF1Bull);
             for (int skip = 0; skip < i * 599 * 2; ++skip)
                 rng.next();
             const double q = -1.4 + 0.9 * m * (g.r[0] + 0.5);
             for (int k = 1; k <= 599; ++k) {
                 h.amp[size_t(k)] = float(std::pow(k, q) * rng.uniform());
                 h.phase[size_t(k)] = kTwoPiF * rng.uniform();
             }
         }},
    };
    for (const SpectrumCase& c : cases) {
        auto g = makeGen(c.r, 0x7AB1E000ull + 321 * 7919, c.variant);
        const auto frames = run(c.fn, *g, 32);
        for (int i : {0, 13, 31}) {
            Harmonics h;
            c.expected(*g, i, posOf(i, 32), h);
            expectHarmonics(frames.data() + size_t(i) * N, h, std::string(c.name) + " frame " + std::to_string(i));
        }
    }
}

// Samples of the time-domain kinds at the table ends, from the closed forms
// they reduce to there.
TEST(WavetableGenerators, TimeDomainKindsAtTheTableEnds)
{
    auto sine = [](double t) { return std::sin(2.0 * kPiD * t); };
    struct Case {
        const char* name;
        GenFn fn;
        std::array<float, 8> r;
        int frame;
        std::function<double(const Gen&, double t)> expected;
        double tol;
    };
    const std::vector<Case> cases{
        // no sync at the first frame: a saw blended toward sin(pi t)
        {"SyncLead", gSyncLead, fill(0.6f), 0,
         [](const Gen&, double t) { return 2 * t - 1 + 0.3 * (std::sin(kPiD * t) - (2 * t - 1)); }, 1e-5},
        {"PhaseBend mode 0", gPhaseBend, fill(0.1f), 0, [](const Gen&, double t) { return -std::cos(2 * kPiD * t); },
         1e-5},
        {"PhaseBend mode 1", gPhaseBend, fill(0.5f), 0, [](const Gen&, double t) { return -std::cos(2 * kPiD * t); },
         1e-5},
        {"PhaseBend mode 2", gPhaseBend, fill(0.9f), 0, [](const Gen&, double t) { return -std::cos(2 * kPiD * t); },
         1e-5},
        {"TwoOp", gTwoOp, fill(0.9f), 0, [&](const Gen&, double t) { return sine(t); }, 1e-5},
        // held in four phases 0, 0.25, 0.5, 0.75 at the last frame
        {"Decimate", gDecimate, fill(0.5f), 31,
         [&](const Gen&, double t) {
             const double q = std::floor(4 * t) / 4;
             return sine(q) + 0.35 * sine(3 * q);
         },
         1e-5},
        // M = 3; z = 32 at the last frame
        {"Logic", gLogic, fill(0.0f), 31,
         [](const Gen&, double t) {
             const int x = int(64 * t);
             return ((x ^ ((3 * x + 32) & 63)) / 31.5) - 1.0;
         },
         1e-6},
        // a = 6: sin(2 pi t) sin(12 pi t), no crossfade
        {"Ring", gRing, fill(0.45f), 0, [&](const Gen&, double t) { return sine(t) * sine(6 * t); }, 1e-4},
        {"Nested", gNested, fill(0.7f), 0, [&](const Gen&, double t) { return sine(t); }, 1e-5},
        // the source itself at m = 0; the comb doubles it by 1 + e
        {"FoldP tri",
         gFoldP,
         {0.5f, 0.3f},
         0,
         [](const Gen&, double t) { return t < 0.5 ? 4 * t - 1 : 3 - 4 * t; },
         1e-6},
        {"FoldP mix",
         gFoldP,
         {0.5f, 0.9f},
         0,
         [&](const Gen&, double t) { return 0.3 * sine(t) + (t < 0.5 ? 0.7 : -0.7); },
         1e-5},
        {"RectP saw", gRectP, {0.5f, 0.6f}, 0, [](const Gen&, double t) { return 2 * t - 1; }, 1e-6},
        {"ShapedP", gShapedP, fill(0.8f), 0, [&](const Gen&, double t) { return sine(t); }, 1e-6},
        {"CombP tri",
         gCombP,
         {0.2f, 0.1f},
         0,
         [](const Gen&, double t) { return 1.6 * (t < 0.5 ? 4 * t - 1 : 3 - 4 * t); },
         1e-6},
        // Chebyshev order N = 3 at the last frame: cos(3 acos(sin)) = -sin(6 pi t)
        {"ShapedP end", gShapedP, fill(0.0f), 31, [&](const Gen&, double t) { return -sine(3 * t); }, 1e-4},
        // quantiser of 64 steps per unit on a saw
        {"CrushedP saw",
         gCrushedP,
         {0.5f, 0.6f},
         0,
         [](const Gen&, double t) { return std::round(64 * (2 * t - 1)) / 64; },
         1e-6},
        // Lissajous: a = 2, b = 4, the a-partial turned by half a cycle at the last frame
        {"Lissajous end",
         gLissajous,
         {0.3f, 0.5f},
         31,
         [&](const Gen&, double t) { return -std::cos(8 * kPiD * t) * sine(2 * t) + 0.3 * sine(t); },
         1e-4},
    };
    for (const Case& c : cases) {
        auto g = makeGen(c.r);
        const auto frames = run(c.fn, *g, 32);
        const float* f = frames.data() + size_t(c.frame) * N;
        int bad = 0;
        for (int n = 0; n < N && bad < 3; ++n) {
            const double want = c.expected(*g, double(n) / N);
            if (std::fabs(f[n] - want) > c.tol) {
                ADD_FAILURE() << c.name << " sample " << n << ": " << f[n] << " vs " << want;
                ++bad;
            }
        }
    }
}

TEST(WavetableGenerators, QuantisedAndSteppedKinds)
{
    // Crush: only -1, -0.5, 0, 0.5, 1 at the last frame; multiples of 1/128 at the first.
    {
        auto g = makeGen(fill(0.0f));
        const auto frames = run(gCrush, *g, 32);
        std::set<float> levels(frames.begin() + 31 * N, frames.end());
        EXPECT_EQ(levels, (std::set<float>{-1.0f, -0.5f, 0.0f, 0.5f, 1.0f}));
        for (int n = 0; n < N; ++n)
            EXPECT_EQ(frames[size_t(n)] * 128.0f, std::round(frames[size_t(n)] * 128.0f));
    }
    // Step Seq: 16 steps of 128 samples; the first and last frames hold the drawn patterns.
    {
        auto g = makeGen(fill(0.4f));
        const auto frames = run(gStepSeq, *g, 32);
        Rng rng(g->seed ^ 0x5EEDull);
        for (int s = 0; s < 16; ++s) {
            const float x = rng.bipolar();
            const float y = rng.bipolar();
            for (int n = s * 128; n < (s + 1) * 128; ++n) {
                ASSERT_EQ(frames[size_t(n)], x) << "step " << s;
                ASSERT_EQ(frames[31 * size_t(N) + size_t(n)], y) << "step " << s;
            }
        }
    }
    // Spline through P = 8 points: the curve passes through every control point
    {
        uint64_t seed = 1;
        while (Rng(seed ^ 0x5B1ull).below(7) != 2)
            ++seed;
        auto g = makeGen(fill(0.4f), seed);
        const auto frames = run(gSpline, *g, 32);
        Rng rng(seed ^ 0x5B1ull);
        rng.next();
        // and closes smoothly: no step between neighbouring samples, around the wrap too
        for (int i : {0, 13, 31}) {
            const float* f = frames.data() + size_t(i) * N;
            float step = 0.0f;
            for (int n = 0; n < N; ++n)
                step = std::max(step, std::fabs(f[(n + 1) % N] - f[n]));
            EXPECT_LT(step, 0.03f) << "frame " << i;
        }
        for (int j = 0; j < 8; ++j) {
            const float x = rng.bipolar();
            const float y = rng.bipolar();
            EXPECT_NEAR(frames[size_t(j) * 256], x, 1e-6f) << "point " << j;
            EXPECT_NEAR(frames[13 * size_t(N) + size_t(j) * 256], x + (13.0f / 31.0f) * (y - x), 1e-6f);
            EXPECT_NEAR(frames[31 * size_t(N) + size_t(j) * 256], y, 1e-6f) << "point " << j;
        }
    }
}

// The band-limited time-domain kinds: no DC and nothing above their limit, and
// where the source is a known signal, the kept harmonics are that signal's.
TEST(WavetableGenerators, BandLimitedKindsKeepOnlyTheirHarmonics)
{
    const std::array<float, 8> r{0.37f, 0.52f, 0.81f, 0.2f, 0.6f, 0.1f, 0.9f, 0.3f};
    struct Case {
        const char* name;
        GenFn fn;
        int limit;
    };
    const std::vector<Case> cases{
        {"Logistic", gLogistic, 48 + int(80.0f * r[2])},
        {"Walk", gWalk, 32 + int(96.0f * r[0])},
        {"Lorenz", gLorenz, 96},
        {"Karplus", gKarplus, 512},
        {"Dust", gDust, 64 + int(200.0f * r[1])},
    };
    for (const Case& c : cases) {
        auto g = makeGen(r);
        const auto frames = run(c.fn, *g, 32);
        for (int i : {0, 31}) {
            const auto x = dft(frames.data() + size_t(i) * N);
            double peak = 0.0;
            for (int k = 1; k <= c.limit; ++k)
                peak = std::max(peak, std::abs(x[size_t(k)]));
            EXPECT_GT(peak, 1.0) << c.name;
            EXPECT_LT(std::abs(x[0]), 1e-5 * peak) << c.name << " DC";
            for (int k = c.limit + 1; k <= N / 2; ++k)
                if (std::abs(x[size_t(k)]) > 1e-5 * peak) {
                    ADD_FAILURE() << c.name << " frame " << i << " harmonic " << k << " above the limit " << c.limit;
                    break;
                }
        }
    }

    auto expectKept = [](const float* frame, const std::vector<std::complex<double>>& want, int limit,
                         const char* what) {
        const auto x = dft(frame);
        double peak = 0.0;
        for (int k = 1; k <= limit; ++k)
            peak = std::max(peak, std::abs(want[size_t(k)]));
        for (int k = 1; k <= limit; ++k)
            if (std::abs(x[size_t(k)] - want[size_t(k)]) > 1e-4 * peak) {
                ADD_FAILURE() << what << " harmonic " << k << ": " << x[size_t(k)] << " vs " << want[size_t(k)];
                return;
            }
    };

    // Walk: the first frame is walk A and the last walk B, each end matched.
    {
        auto g = makeGen(r);
        const auto frames = run(gWalk, *g, 32);
        for (uint64_t stream : {0xA11ull, 0xB22ull}) {
            Rng rng(g->seed ^ stream);
            std::vector<float> walk(N);
            float v = 0.0f;
            for (float& w : walk)
                w = v += 0.05f * rng.bipolar();
            const double d = double(walk[N - 1]) - walk[0];
            for (int n = 0; n < N; ++n)
                walk[size_t(n)] -= float(n * d / (N - 1));
            expectKept(frames.data() + (stream == 0xA11 ? 0 : 31 * size_t(N)), dft(walk.data()), 32 + int(96.0f * r[0]),
                       "Walk");
        }
    }
    // String Decay: frame i is the noise after P * i passes of x[n] = g (x[n - 1] + x[n]),
    // which multiplies bin k by g (1 + e^(-2 pi i k / N)) per pass.
    {
        auto g = makeGen(r);
        const auto frames = run(gKarplus, *g, 32);
        Rng rng(g->seed ^ 0x6A5ull);
        std::vector<float> noise(N);
        for (float& v : noise)
            v = rng.bipolar();
        const auto x0 = dft(noise.data());
        const int passes = int(6.0f * r[0]) + 1;
        const double loss = 0.5f - 0.02f * r[1];
        for (int i : {0, 1, 5}) {
            std::vector<std::complex<double>> want(x0);
            for (int k = 1; k <= 512; ++k)
                want[size_t(k)] *= std::pow(loss * (1.0 + std::polar(1.0, -2.0 * kPiD * k / N)), passes * i);
            expectKept(frames.data() + size_t(i) * N, want, 512, "Karplus");
        }
    }
    // Dust with r[0] = 0: six impulses of the stream per frame, band-limited.
    {
        std::array<float, 8> rd = r;
        rd[0] = 0.0f;
        auto g = makeGen(rd);
        const auto frames = run(gDust, *g, 32);
        Rng rng(g->seed ^ 0xD057ull);
        for (int i = 0; i < 2; ++i) {
            std::vector<float> clicks(N, 0.0f);
            for (int j = 0; j < 6; ++j) {
                const float v = 8.0f * rng.bipolar();
                clicks[rng.next() % N] = v;
            }
            expectKept(frames.data() + size_t(i) * N, dft(clicks.data()), 64 + int(200.0f * rd[1]), "Dust");
        }
    }
}

} // namespace
} // namespace vtl::content
