/*
 * Reduces a stereo render to per-window levels and spectral centroids, stores that as text and
 * measures one such summary against another. fingerprintText() and parseFingerprint() must agree
 * on the magic line and field order, or stored text no longer loads. compareFingerprints() checks
 * the layout first, since it pairs windows by index, then gathers the deviations that describe()
 * turns into messages. No state is kept between calls.
 */
#include "GoldenFingerprint.h"

#include "platform/Vdsp.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <numbers>
#include <sstream>

namespace vtl::test {

namespace {

constexpr int kFftLog2 = 10; // 1024 points hold a 20 ms window up to 51.2 kHz
constexpr int kFftSize = 1 << kFftLog2;
constexpr const char* kMagic = "vantile-fingerprint 1";

// Zero has no logarithm, so it maps to the floor, as does anything quieter: 1e-7 would be -140 dB
// and comes out as -120.
double toDb(double linear)
{
    return linear > 0.0 ? std::max(20.0 * std::log10(linear), Fingerprint::kFloorDb) : Fingerprint::kFloorDb;
}

// Magnitude-weighted mean frequency of x[0, n) under a Hann window, zero
// padded to the transform size; 0 when the window is silent.
double centroidOf(vdsp::FftSetup setup, const float* x, int n, double rate)
{
    // The zero fill is the padding: a 960-frame window leaves the last 64 points at 0.
    std::array<float, kFftSize> buffer{};
    for (int i = 0; i < n; ++i)
        buffer[size_t(i)] = float(0.5 - 0.5 * std::cos(2.0 * std::numbers::pi * i / n)) * x[i];
    std::array<float, kFftSize / 2> re{}, im{};
    const vdsp::SplitComplex split{re.data(), im.data()};
    // The real input is packed as half as many complex values, even-numbered samples in re and odd
    // ones in im; the transform then overwrites them in place.
    vdsp::ctoz(reinterpret_cast<const vdsp::Complex*>(buffer.data()), 2, split, 1, kFftSize / 2);
    vdsp::fftZrip(setup, split, kFftLog2, vdsp::FftDirection::Forward);

    const double binHz = rate / kFftSize;
    // The packed spectrum keeps two purely real bins at index 0: DC in re[0] and Nyquist in im[0].
    // DC adds only to the total, its frequency being 0; Nyquist is bin 512, or 24000 Hz at a 48
    // kHz rate. A scale factor common to all bins cancels in the final ratio.
    double weighted = double(std::abs(im[0])) * (kFftSize / 2) * binHz; // Nyquist bin
    double total = std::abs(im[0]) + std::abs(re[0]);
    for (int k = 1; k < kFftSize / 2; ++k) {
        const double m = std::hypot(double(re[size_t(k)]), double(im[size_t(k)]));
        weighted += m * k * binHz;
        total += m;
    }
    return total > 0.0 ? weighted / total : 0.0;
}

const char* channelName(int c)
{
    return c == 0 ? "L" : "R";
}

} // namespace

Fingerprint fingerprintOf(const juce::AudioBuffer<float>& audio, double rate)
{
    Fingerprint f;
    f.rate = rate;
    f.window = int(std::lround(rate * Fingerprint::kWindowSeconds));
    const int channels = std::min(2, audio.getNumChannels());
    // A window longer than the FFT would overrun the buffer in centroidOf(), so such a rate yields
    // peaks but no windows. The integer division drops a partial window at the end.
    const int windows = f.window > 0 && f.window <= kFftSize ? audio.getNumSamples() / f.window : 0;
    f.rmsDb.assign(size_t(windows), {Fingerprint::kFloorDb, Fingerprint::kFloorDb});
    f.centroidHz.assign(size_t(windows), {0.0, 0.0});

    vdsp::FftSetup setup = vdsp::createFftSetup(kFftLog2);
    for (int c = 0; c < channels; ++c) {
        const float* x = audio.getReadPointer(c);
        double peak = 0.0;
        for (int i = 0; i < audio.getNumSamples(); ++i)
            peak = std::max(peak, double(std::abs(x[i])));
        f.peakDb[size_t(c)] = toDb(peak);
        for (int w = 0; w < windows; ++w) {
            const float* s = x + size_t(w) * size_t(f.window);
            double sum = 0.0;
            for (int i = 0; i < f.window; ++i)
                sum += double(s[i]) * s[i];
            f.rmsDb[size_t(w)][size_t(c)] = toDb(std::sqrt(sum / f.window));
            f.centroidHz[size_t(w)][size_t(c)] = centroidOf(setup, s, f.window, rate);
        }
    }
    vdsp::destroyFftSetup(setup);
    return f;
}

std::string fingerprintText(const Fingerprint& f)
{
    std::string out;
    char line[160];
    std::snprintf(line, sizeof line, "%s\nrate %.0f window %d windows %d\npeak_db %.4f %.4f\n", kMagic, f.rate,
                  f.window, f.windows(), f.peakDb[0], f.peakDb[1]);
    out += line;
    out += "# window rms_db_L rms_db_R centroid_hz_L centroid_hz_R\n";
    for (int w = 0; w < f.windows(); ++w) {
        const auto& r = f.rmsDb[size_t(w)];
        const auto& c = f.centroidHz[size_t(w)];
        std::snprintf(line, sizeof line, "%d %.4f %.4f %.3f %.3f\n", w, r[0], r[1], c[0], c[1]);
        out += line;
    }
    return out;
}

bool parseFingerprint(const std::string& text, Fingerprint& out)
{
    std::istringstream in(text);
    std::string magic, word[4];
    int windows = 0;
    Fingerprint f;
    if (!std::getline(in, magic) || magic != kMagic)
        return false;
    // Reading stops right after the second peak, so the first getline() below returns the empty
    // rest of that line, which the loop skips.
    if (!(in >> word[0] >> f.rate >> word[1] >> f.window >> word[2] >> windows >> word[3] >> f.peakDb[0] >> f.peakDb[1])
        || word[0] != "rate" || word[1] != "window" || word[2] != "windows" || word[3] != "peak_db" || windows < 0)
        return false;
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#')
            continue;
        std::istringstream row(line);
        int w = -1;
        std::array<double, 2> rms{}, centroid{};
        // The index must equal the number of rows read so far: after rows 0 to 2, a row 4 is
        // refused.
        if (!(row >> w >> rms[0] >> rms[1] >> centroid[0] >> centroid[1]) || w != f.windows())
            return false;
        f.rmsDb.push_back(rms);
        f.centroidHz.push_back(centroid);
    }
    // Catches text cut off between rows. Since out is assigned only after this, a failed parse
    // leaves it untouched.
    if (f.windows() != windows)
        return false;
    out = std::move(f);
    return true;
}

Comparison compareFingerprints(const Fingerprint& render, const Fingerprint& golden, const Tolerance& tol)
{
    Comparison result;
    for (int m = Deviation::Rms; m <= Deviation::Peak; ++m) {
        result.largest[size_t(m)].measure = Deviation::Measure(m);
        result.largest[size_t(m)].amount = -1.0; // nothing compared yet
    }
    if (render.rate != golden.rate || render.window != golden.window || render.windows() != golden.windows()) {
        char text[200];
        std::snprintf(text, sizeof text, "layout differs: %.0f Hz, %d windows of %d frames; golden %.0f Hz, %d of %d",
                      render.rate, render.windows(), render.window, golden.rate, golden.windows(), golden.window);
        result.layoutError = text;
        return result;
    }

    // Passing comparisons count towards largest too. An amount equal to the tolerance is no
    // failure, and a tie keeps the earlier deviation.
    auto note = [&](Deviation d) {
        Deviation& largest = result.largest[size_t(d.measure)];
        if (d.amount > largest.amount)
            largest = d;
        if (d.amount > d.tolerance)
            result.failures.push_back(d);
    };
    for (int c = 0; c < 2; ++c)
        note({Deviation::Peak, -1, c, render.peakDb[size_t(c)], golden.peakDb[size_t(c)],
              std::abs(render.peakDb[size_t(c)] - golden.peakDb[size_t(c)]), tol.peakDb});
    for (int w = 0; w < golden.windows(); ++w)
        for (int c = 0; c < 2; ++c) {
            const double r = render.rmsDb[size_t(w)][size_t(c)];
            const double g = golden.rmsDb[size_t(w)][size_t(c)];
            if (r < tol.silentDb && g < tol.silentDb)
                continue;
            // Both levels are first raised to the silent threshold, so depth below it does not
            // count: at -100, a render of -120 against a golden -97 is off by 3 dB, not 23.
            note({Deviation::Rms, w, c, r, g, std::abs(std::max(r, tol.silentDb) - std::max(g, tol.silentDb)),
                  tol.rmsDb});
            if (r < tol.centroidDb && g < tol.centroidDb)
                continue;
            const double rc = render.centroidHz[size_t(w)][size_t(c)];
            const double gc = golden.centroidHz[size_t(w)][size_t(c)];
            // A percentage of 0 Hz is undefined, so against a golden centroid of 0 each Hz counts
            // as 100 %: 5 Hz reads as 500.
            note({Deviation::Centroid, w, c, rc, gc, gc > 0.0 ? 100.0 * std::abs(rc - gc) / gc : std::abs(rc) * 100.0,
                  tol.centroidPct});
        }
    std::stable_sort(result.failures.begin(), result.failures.end(),
                     [](const Deviation& a, const Deviation& b) { return a.window < b.window; });
    return result;
}

// The fingerprint supplies the rate and window length that turn an index into seconds: window 7 of
// 960 frames at 48 kHz starts at 0.140 s.
std::string describe(const Deviation& d, const Fingerprint& f)
{
    char text[240];
    const char* unit = d.measure == Deviation::Centroid ? "Hz" : "dB";
    const char* offUnit = d.measure == Deviation::Centroid ? "%" : "dB";
    char where[80];
    if (d.window < 0)
        std::snprintf(where, sizeof where, "peak, channel %s", channelName(d.channel));
    else
        std::snprintf(where, sizeof where, "%s at window %d (%.3f s), channel %s",
                      d.measure == Deviation::Rms ? "RMS" : "centroid", d.window,
                      d.window * f.window / std::max(f.rate, 1.0), channelName(d.channel));
    std::snprintf(text, sizeof text, "%s: %.4f %s, golden %.4f %s, off by %.4f %s (tolerance %.4f %s)", where, d.value,
                  unit, d.golden, unit, d.amount, offUnit, d.tolerance, offUnit);
    return text;
}

} // namespace vtl::test
