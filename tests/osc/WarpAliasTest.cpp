#include "WtTestTables.h"
#include "common/TestConstants.h"
#include "factory/FactoryWavetables.h"
#include "osc/WarpModes.h"
#include "osc/WavetableEngine.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <memory>
#include <numbers>
#include <string>
#include <vector>

using namespace vtl::osc;

namespace {

using vtl::test::kPi;
using vtl::test::kRate;

double noteHz(int note)
{
    return 440.0 * std::exp2((note - 69) / 12.0);
}

// The Wavetable engine with warp mode `mode` at `amount` playing `table` at
// `note`, 48 kHz, default quality, rendered in the oscillator's 32-sample
// calls; the last `length` samples after `settle` more.
std::vector<float> renderWarp(std::shared_ptr<const vtl::WavetableData> table, int mode, float amount, int note,
                              int length, int settle = 2048)
{
    std::unique_ptr<Engine> engine = makeWavetableEngine();
    engine->prepare(kRate, 32, 16);
    EngineContent content;
    content.wavetable = std::move(table);
    float knobs[kNumEngineKnobs] = {};
    int32_t modes[kNumEngineModes] = {};
    knobs[1] = amount;
    modes[0] = mode;
    RenderArgs args;
    args.sampleRate = kRate;
    args.frequency = float(noteHz(note));
    args.knobs = knobs;
    args.modes = modes;
    args.content = &content;
    args.quality = 1;
    engine->noteOn(NoteStart{}, args);
    std::vector<float> l(size_t(settle + length)), r(l.size());
    for (size_t at = 0; at < l.size(); at += 32)
        engine->render(args, l.data() + at, r.data() + at, int(std::min<size_t>(32, l.size() - at)));
    l.erase(l.begin(), l.begin() + settle);
    return l;
}

// Energy of a note, from a direct DFT of x (kLength samples) under a
// Blackman-Harris window, whose sidelobes stay below -92 dB: the energy
// within 5 bins (the main lobe) of a harmonic of hz up to Nyquist, and the
// energy elsewhere below 16 kHz (aliases). The bins below 140 Hz are left
// out.
struct AliasSpectrum {
    double harmonic = 0.0;
    double other = 0.0;
};

constexpr int kLength = 2048;

AliasSpectrum spectrumOf(const std::vector<float>& x, double hz)
{
    constexpr int n = kLength;
    static const std::vector<double> cosine = [] {
        std::vector<double> t(n);
        for (int i = 0; i < n; ++i)
            t[size_t(i)] = std::cos(2.0 * kPi * i / n);
        return t;
    }();
    std::vector<double> w(n);
    for (int i = 0; i < n; ++i) {
        const double t = 2.0 * kPi * i / n;
        w[size_t(i)] =
            x[size_t(i)] * (0.35875 - 0.48829 * std::cos(t) + 0.14128 * std::cos(2 * t) - 0.01168 * std::cos(3 * t));
    }
    AliasSpectrum s;
    const int top = int(16000.0 * n / kRate);
    for (int b = 6; b < n / 2; ++b) {
        const double nearest = std::max(1.0, std::round(b * kRate / n / hz)) * hz * n / kRate;
        const bool harmonic = std::abs(b - nearest) <= 5.0;
        if (!harmonic && b > top)
            continue;
        double re = 0.0, im = 0.0;
        for (int i = 0, k = 0; i < n; ++i, k = (k + b) & (n - 1)) {
            re += w[size_t(i)] * cosine[size_t(k)];
            im -= w[size_t(i)] * cosine[size_t((k + 3 * n / 4) & (n - 1))]; // sin = cos a quarter turn back
        }
        (harmonic ? s.harmonic : s.other) += re * re + im * im;
    }
    return s;
}

// Aliases of every warp mode on the factory saw at amounts 0.3, 0.7 and 1
// and notes 84, 96 and 108: the energy away from the note's harmonics below
// 16 kHz stays 40 dB below the harmonics up to note 96 and 30 dB below at
// note 108. Where a warp moves the note (nearly) entirely above Nyquist
// ("Sync" at full amount), the harmonics count as at least a level 30 dB
// below the unwarped note, so a near-silent output passes only with its
// aliases as quiet as that.
TEST(WarpAliasTest, EveryModeStaysBelowTheAliasBound)
{
    const auto saw = vtl::makeFactoryWavetable(2);
    const int notes[] = {84, 96, 108};
    double plain[3];
    for (int i = 0; i < 3; ++i)
        plain[i] = spectrumOf(renderWarp(saw, 0, 0.0f, notes[i], kLength), noteHz(notes[i])).harmonic;
    for (int mode = 0; mode < numWarpModes(); ++mode) {
        double worst = -200.0;
        for (const float amount : {0.3f, 0.7f, 1.0f})
            for (int i = 0; i < 3; ++i) {
                const AliasSpectrum s = spectrumOf(renderWarp(saw, mode, amount, notes[i], kLength), noteHz(notes[i]));
                const double db = 10.0 * std::log10(std::max(s.other, 1e-30) / std::max(s.harmonic, 1e-3 * plain[i]));
                const double bound = notes[i] <= 96 ? -40.0 : -30.0;
                EXPECT_LT(db, bound) << warpModeInfo(mode).name << " at " << amount << ", note " << notes[i];
                worst = std::max(worst, db - bound);
            }
        RecordProperty(std::string("margin_db_") + std::to_string(mode), std::to_string(-worst));
    }
}

// At a low note every warp keeps the shape its formula gives: the harmonic
// levels of the engine's output match those of the formula applied to an
// eight-harmonic wave sampled finely over one cycle (the table's levels all
// hold those eight harmonics, whatever the warp's speed).
TEST(WarpAliasTest, LowNotesKeepTheShapeOfTheFormula)
{
    const auto amp = [](int k) { return 0.9 / k; };
    const std::vector<float> frame = vtl::osc::test::additiveFrame(8, amp);
    const auto table = vtl::osc::test::tableOf({frame});
    constexpr int note = 48, harmonics = 20;
    const double hz = noteHz(note);
    // One cycle of the wave itself, for the formulas.
    const auto wave = [&](double p) {
        double s = 0.0;
        for (int k = 1; k <= 8; ++k)
            s += amp(k) * std::sin(2.0 * kPi * k * p);
        return s;
    };
    for (int mode = 1; mode < numWarpModes(); ++mode) {
        if (wt::warp::isFilter(mode))
            continue; // a filter's shape is its response, not a formula of the cycle
        for (const float amount : {0.3f, 0.7f, 1.0f}) {
            SCOPED_TRACE(std::string(warpModeInfo(mode).name) + " at " + std::to_string(amount));
            // The formula: phase warp, read, odd/even, amplitude warp.
            constexpr int n = 1 << 14;
            std::vector<double> ideal(n);
            for (int i = 0; i < n; ++i) {
                const float p = float(i) / float(n);
                const double at = warpIsPhaseMode(mode) ? double(warpPhase(mode, p, amount, nullptr)) : double(p);
                float v = float(wave(at));
                if (mode == 14)
                    v = wt::warp::oddEven(v, float(wave(at + 0.5)), amount);
                ideal[size_t(i)] = warpSample(mode, v, amount, nullptr, p);
            }
            // The engine, over a whole number of cycles of the note's exact
            // (float) frequency as closely as 24000 samples allow.
            const std::vector<float> out = renderWarp(table, mode, amount, note, 24000, 4096);
            const double f = double(float(hz));
            const int length = int(std::floor(24000.0 * f / kRate) * kRate / f);
            double idealLevel[harmonics], outLevel[harmonics], idealTop = 0.0, outTop = 0.0;
            for (int k = 1; k <= harmonics; ++k) {
                std::complex<double> a = 0.0, b = 0.0;
                for (int i = 0; i < n; ++i)
                    a += ideal[size_t(i)] * std::polar(1.0, -2.0 * kPi * k * i / n);
                for (int i = 0; i < length; ++i) {
                    // A Hann window over the whole cycles keeps the other
                    // harmonics' leakage away.
                    const double w = 0.5 - 0.5 * std::cos(2.0 * kPi * i / length);
                    b += w * double(out[size_t(i)]) * std::polar(1.0, -2.0 * kPi * k * f * i / kRate);
                }
                idealLevel[k - 1] = std::abs(a);
                outLevel[k - 1] = std::abs(b);
                idealTop = std::max(idealTop, std::abs(a));
                outTop = std::max(outTop, std::abs(b));
            }
            if (idealTop < 1e-4 * n) {
                // The formula reads only zero crossings ("P-Quantize" at 2
                // steps): the note is silent, and so is the engine.
                EXPECT_LT(outTop, 1e-3 * length);
                continue;
            }
            for (int k = 1; k <= harmonics; ++k) {
                const double want = 20.0 * std::log10(idealLevel[k - 1] / idealTop);
                if (want < -30.0)
                    continue;
                const double got = 20.0 * std::log10(outLevel[k - 1] / outTop);
                EXPECT_NEAR(got, want, 0.5) << "harmonic " << k;
            }
        }
    }
}

} // namespace
