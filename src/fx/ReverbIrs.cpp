#include "fx/ReverbIrs.h"

#include "content/LateFree.h"
#include "content/SampleData.h"
#include "core/PeakLimit.h"
#include "core/Rng.h"
#include "core/WorkStop.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <mutex>
#include <numbers>

namespace vtl::fx {

namespace {

// One space: its length, its decay per band (below 300 Hz, 300 Hz .. 3 kHz,
// above), its early reflections, its onset and pre-delay, and flutter echoes.
struct Space {
    const char* name;
    double lengthS;
    double rt60Low, rt60Mid, rt60High;
    double erSpreadMs;
    int erCount;
    double erLevel;
    double onsetMs;
    double preDelayMs;
    double flutterMs; // 0: none
    double flutterDepth;
};

constexpr Space kSpaces[8] = {
    {"Hall", 3.6, 2.6, 2.2, 1.2, 80, 14, 0.55, 60, 18, 0, 0},
    {"Room", 1.3, 0.9, 0.8, 0.45, 30, 10, 0.8, 12, 3, 0, 0},
    {"Chamber", 2.2, 1.6, 1.5, 0.9, 45, 12, 0.65, 25, 8, 0, 0},
    {"Cathedral", 6, 5, 4.2, 2, 140, 16, 0.45, 140, 35, 0, 0},
    {"Plate", 2.6, 2, 2.2, 1.6, 0, 0, 0, 2, 0, 0, 0},
    {"Ambience", 0.8, 0.5, 0.45, 0.3, 20, 8, 0.7, 5, 1, 0, 0},
    {"Cave", 7, 6.5, 5, 1.6, 250, 10, 0.5, 200, 40, 140, 0.3},
    {"Tunnel", 4, 3.2, 2.6, 1, 60, 12, 0.55, 30, 10, 38, 0.45},
};

constexpr double kIrRate = 48000.0;

std::array<IrTable, 8> gTables;
std::once_flag gOnce;

// Shaped noise in three bands, each decaying at its own rate, then the
// reflections, then a half-cosine fade over the last tenth.
void generateChannel(const Space& s, uint64_t seed, std::vector<float>& out)
{
    const int n = int(out.size());
    Rng rng(seed);
    const double pre = s.preDelayMs * 48.0;
    const double onset = std::max(s.onsetMs * 48.0, 1.0);
    const double dLow = -6.9078 / (s.rt60Low * kIrRate);
    const double dMid = -6.9078 / (s.rt60Mid * kIrRate);
    const double dHigh = -6.9078 / (s.rt60High * kIrRate);
    const double flutter = s.flutterMs * 48.0;
    float a = 0.0f, b = 0.0f;
    for (int t = 0; t < n; ++t) {
        const double tau = double(t) - pre;
        if (tau < 0.0)
            continue;
        const float u1 = rng.uniform(), u2 = rng.uniform(), u3 = rng.uniform();
        const float x = 2.0f * (u1 + u2 + u3 - 1.5f);
        a = a + 0.3247681f * (x - a);
        b = b + 0.0385088f * (x - b);
        if (std::abs(a) < 1e-20f)
            a = 0.0f;
        if (std::abs(b) < 1e-20f)
            b = 0.0f;
        const double low = b, mid = a - b, high = x - a;
        double v = (1.0 - std::exp(-tau / onset))
            * (low * std::exp(dLow * tau) + mid * std::exp(dMid * tau) + high * std::exp(dHigh * tau));
        if (flutter > 0.0) {
            const double z = flutter * (std::fmod(tau, flutter) / flutter - 0.5) / 96.00001;
            const double g = std::exp(-0.5 * z * z);
            v *= 1.0 + 6.0 * s.flutterDepth * g - 0.6 * s.flutterDepth;
        }
        out[size_t(t)] = float(v);
    }
    for (int k = 0; k < s.erCount; ++k) {
        const double w = std::pow(double(k + 1) / s.erCount, 1.4);
        const double u = rng.uniform();
        const int m = int((s.preDelayMs + (0.85 + 0.3 * u) * s.erSpreadMs * w) * 0.001 * kIrRate);
        double amp = 3.0 * s.erLevel * std::pow(0.86, k);
        if (rng.uniform() < 0.5f)
            amp = -amp;
        const double taps[3] = {0.4 * amp, amp, 0.4 * amp};
        for (int j = 0; j < 3; ++j)
            if (m + j >= 0 && m + j < n)
                out[size_t(m + j)] = float(double(out[size_t(m + j)]) + taps[j]);
    }
    if (n > 9) {
        const int t = n / 10;
        for (int k = 0; k < t; ++k)
            out[size_t(n - 1 - k)] *= float(0.5 - 0.5 * std::cos(std::numbers::pi * k / t));
    }
}

// Scales a pair so that both channels together carry an energy of 2 (about
// 1 each). A mono response (`right` null) plays on both channels and counts
// twice. A silent pair stays as it is. False once `stop` stopped it.
bool normaliseEnergy(std::vector<float>& left, std::vector<float>* right, const WorkStop& stop)
{
    const size_t n = left.size();
    double energy = 0.0;
    if (!stop.inPieces(n, [&](size_t from, size_t to) {
            for (size_t t = from; t < to; ++t)
                energy += right != nullptr ? double(left[t]) * left[t] + double((*right)[t]) * (*right)[t]
                                           : 2.0 * double(left[t]) * left[t];
        }))
        return false;
    if (!(energy > 0.0) || !std::isfinite(energy))
        return true;
    const double g = std::sqrt(2.0 / energy);
    return stop.inPieces(n, [&](size_t from, size_t to) {
        for (size_t t = from; t < to; ++t) {
            left[t] = float(left[t] * g);
            if (right != nullptr)
                (*right)[t] = float((*right)[t] * g);
        }
    });
}

void generate()
{
    for (int i = 0; i < 8; ++i) {
        const Space& s = kSpaces[i];
        IrTable& table = gTables[size_t(i)];
        const auto n = size_t(s.lengthS * kIrRate);
        table.left.assign(n, 0.0f);
        table.right.assign(n, 0.0f);
        table.sampleRate = float(kIrRate);
        generateChannel(s, uint64_t(101 + 2 * i), table.left);
        generateChannel(s, uint64_t(102 + 2 * i), table.right);
        normaliseEnergy(table.left, &table.right, WorkStop(WorkStep::ImpulseResponse, nullptr));
    }
}

} // namespace

const IrTable* builtinIr(int index)
{
    std::call_once(gOnce, generate);
    return &gTables[size_t(std::clamp(index, 0, 7))];
}

const char* builtinIrName(int index)
{
    return kSpaces[std::clamp(index, 0, 7)].name;
}

std::shared_ptr<const SampleData> normalisedIr(const SampleData& source, const std::atomic<bool>* stopFlag)
{
    const WorkStop stop(WorkStep::ImpulseResponse, stopFlag);
    // Freed on a thread of its own when it is large, stopped or not.
    const std::shared_ptr<SampleData> ir = makeLateFreedSample(SampleData::withoutChannels(source));
    const size_t n = std::min(size_t(std::max(source.numFrames, 0)), source.left.size());
    const bool stereo = source.numChannels >= 2 && source.right.size() >= n;
    ir->numFrames = int32_t(n);
    if (!stereo)
        ir->numChannels = 1;
    // Copied a piece at a time, values that are not finite as 0.
    auto copy = [&](const std::vector<float>& from, std::vector<float>& to) {
        to.reserve(n);
        return stop.inPieces(n, [&](size_t a, size_t b) {
            for (size_t t = a; t < b; ++t)
                to.push_back(std::isfinite(from[t]) ? from[t] : 0.0f);
        });
    };
    if (!copy(source.left, ir->left) || (stereo && !copy(source.right, ir->right)))
        return nullptr;
    // Within +-1, squares of absurd values cannot overflow a float sum; the
    // scale below undoes it.
    if (limitPeak({&ir->left, &ir->right}, 1.0, stop) < 0.0
        || !normaliseEnergy(ir->left, stereo ? &ir->right : nullptr, stop))
        return nullptr;
    float top = 0.0f;
    for (const auto* list : {&ir->left, &ir->right})
        if (!stop.inPieces(list->size(), [&](size_t from, size_t to) {
                for (size_t t = from; t < to; ++t)
                    top = std::max(top, std::abs((*list)[t]));
            }))
            return nullptr;
    ir->peak = top;
    return ir;
}

} // namespace vtl::fx
