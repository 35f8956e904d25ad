#include "FilterTestUtil.h"

#include "mod/FilterSlot.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

using namespace vtl::filter;
using namespace vtl::filter::test;

namespace {

// A slot bound by hand, with pools of its own as the unit sizes them.
struct BoundSlot : Slot {
    std::vector<float> pool[2];
};

BoundSlot boundSlot(const char* type, double rate)
{
    BoundSlot slot;
    slot.type = findType(type);
    slot.def = &typeDef(slot.type);
    slot.rate = rate;
    for (int c = 0; c < 2; ++c) {
        slot.pool[c].assign(size_t(std::ceil(0.16 * rate)) + 256, 0.0f);
        slot.delay[c] = slot.pool[c];
    }
    return slot;
}

Ctx ctxAt(double rate, float hz, float res = 0.0f)
{
    Ctx c;
    c.rate = rate;
    c.freqHz[0] = c.freqHz[1] = hz;
    c.norm[0] = c.norm[1] = cutNorm(std::clamp(hz, 20.0f, 20000.0f));
    c.res = res;
    return c;
}

// Decay time to -60 dB of the component at hz, from the slope of its level
// over windows of four periods between start and end seconds.
double decayTime(const std::vector<float>& x, double hz, double rate, double start, double end)
{
    const size_t win = size_t(4.0 * rate / hz);
    double st = 0, sd = 0, stt = 0, std = 0;
    int n = 0;
    for (size_t from = size_t(start * rate); from + win < size_t(end * rate); from += win / 2) {
        const std::vector<float> seg(x.begin() + long(from), x.begin() + long(from + win));
        const double t = double(from) / rate;
        const double level = dB(toneAmplitude(seg, 0, hz, rate));
        st += t;
        sd += level;
        stt += t * t;
        std += t * level;
        ++n;
    }
    const double slope = (n * std - st * sd) / (n * stt - st * st); // dB per second
    return -60.0 / slope;
}

} // namespace

// The loop rings at the cutoff's pitch: the spectral peak of the impulse
// response near f lies within 2 cents of f.
TEST(FilterComb, RingsAtTheCutoffPitch)
{
    for (const char* type : {"Comb +", "Karplus-Strong", "Karplus Bright"})
        for (double rate : {44100.0, 48000.0, 96000.0})
            for (float f : {110.0f, 440.0f, 1760.0f, 4000.0f}) {
                const std::vector<float> h = impulseOut(paramsFor(type, f, 1.0f), rate, int(rate * 0.5));
                const double peak = peakFrequency(h, 0, f * 0.97, f * 1.03, rate);
                EXPECT_NEAR(cents(peak, f), 0.0, 2.0) << type << " " << f << " Hz at " << rate;
            }
}

// Inverted feedback rings at f / 2 and its odd multiples, not at f.
TEST(FilterComb, NegativeCombRingsAtHalfThePitch)
{
    const double rate = 48000.0;
    const float f = 440.0f;
    const std::vector<float> h = impulseOut(paramsFor("Comb -", f, 1.0f), rate, int(rate * 0.5));
    for (double m : {0.5, 1.5}) {
        const double peak = peakFrequency(h, 0, f * m * 0.97, f * m * 1.03, rate);
        EXPECT_NEAR(cents(peak, f * m), 0.0, 2.0) << m;
        EXPECT_GT(dB(toneAmplitude(h, 0, f * m, rate)), dB(toneAmplitude(h, 0, f, rate)) + 30.0) << m;
    }
}

// Resonance sets the time to -60 dB: 0.03 to 3 s ("Comb +"), 0.05 to 10 s
// ("Comb Raw +"), 0.1 s to 10 s for the plucked strings.
TEST(FilterComb, ResonanceSetsTheDecayTime)
{
    struct Case {
        const char* type;
        float res;
        double seconds;
    };
    const Case cases[] = {
        {"Comb +", 0.0f, 0.03},         {"Comb +", 1.0f, 3.0},         {"Comb Raw +", 0.0f, 0.05},
        {"Comb Raw +", 1.0f, 10.0},     {"Karplus-Strong", 0.0f, 0.1}, {"Karplus Bright", 0.0f, 0.1},
        {"Karplus Bright", 1.0f, 10.0}, {"Karplus Mute", 0.0f, 0.025},
    };
    const double rate = 48000.0;
    const float f = 440.0f;
    for (const Case& c : cases) {
        const double span = std::min(c.seconds * 0.6, 2.0);
        const std::vector<float> h = impulseOut(paramsFor(c.type, f, c.res), rate, int(rate * (span + 0.05)));
        EXPECT_NEAR(decayTime(h, f, rate, 0.02 * c.seconds, span) / c.seconds, 1.0, 0.1) << c.type << " " << c.res;
    }
}

// Seconds from the end of a 0.5 s DC step of 0.5 (ending in a raised-cosine
// fade of `fade` seconds) until the output's DC (its mean over windows of four
// periods of hz, which the ring at hz and its harmonics leave alone) stays
// 60 dB below the step.
double dcDecayTime(const char* type, float hz, float res, double rate, double fade = 0.0)
{
    const size_t on = size_t((0.5 + fade) * rate);
    std::vector<float> l(size_t(6.0 * rate), 0.0f);
    std::fill_n(l.begin(), on, 0.5f);
    for (size_t i = size_t(0.5 * rate); i < on; ++i)
        l[i] = float(0.25 + 0.25 * std::cos(kPi * (double(i) / rate - 0.5) / fade));
    std::vector<float> r = l;
    FilterUnit unit;
    unit.prepare(rate, 512);
    render(unit, paramsFor(type, hz, res), l, r);
    const size_t win = size_t(std::lround(4.0 * rate / hz));
    size_t last = on;
    for (size_t from = on; from + win <= l.size(); from += win / 4) {
        double mean = 0.0;
        for (size_t i = from; i < from + win; ++i)
            mean += l[i];
        if (std::abs(mean / double(win)) > 0.5e-3)
            last = from + win;
    }
    return double(last - on) / rate;
}

// A DC step does not ring on in the loop: it dies away no slower than the
// loop's own ring at its pitch (the resonance's decay time) and within 0.75 s,
// however high the cutoff lifts the loop gain (without the DC blocker "Comb +"
// at 3 kHz held DC for 4.6 s).
TEST(FilterComb, DcDiesAwayNoSlowerThanTheRing)
{
    struct Case {
        const char* type;
        float hz, res;
        double ring; // the resonance's decay time, seconds
    };
    const Case cases[] = {
        {"Comb +", 3000.0f, 1.0f, 3.0},      {"Comb +", 8000.0f, 0.0f, 0.03},   {"Comb +", 100.0f, 1.0f, 3.0},
        {"Comb +", 3000.0f, 0.5f, 0.3},      {"Comb Wide", 3000.0f, 1.0f, 3.0}, {"Comb Octave", 3000.0f, 1.0f, 3.0},
        {"Comb Fifth", 5000.0f, 0.0f, 0.03}, {"Comb Damp", 2000.0f, 1.0f, 1.6}, {"Comb Shimmer", 3000.0f, 1.0f, 3.0},
        {"Comb Damp", 6000.0f, 0.0f, 0.02},
    };
    for (double rate : {44100.0, 48000.0})
        for (const Case& c : cases) {
            const double t = dcDecayTime(c.type, c.hz, c.res, rate);
            EXPECT_LE(t, std::min(c.ring, 0.75)) << c.type << " " << c.hz << " Hz, res " << c.res << " at " << rate;
            RecordProperty(std::string(c.type) + " " + std::to_string(int(c.hz)) + " " + std::to_string(c.res),
                           std::to_string(t));
        }
}

// The loop is tuned between 19.5 Hz and rate / 2.5; outside it holds the limit.
TEST(FilterComb, CutoffClampsToTheTuningRange)
{
    const double rate = 44100.0;
    const auto tuned = [rate](float hz) {
        BoundSlot slot = boundSlot("Comb +", rate);
        combInit(slot);
        combUpdate(slot, ctxAt(rate, hz, 0.5f));
        const CombLoop& loop = slot.st.comb.ch[0].main;
        return std::make_tuple(loop.loopDelay, loop.ap.a, loop.loopGain);
    };
    EXPECT_EQ(tuned(20000.0f), tuned(float(rate / 2.5)));
    EXPECT_NE(tuned(17000.0f), tuned(float(rate / 2.5)));
    EXPECT_EQ(tuned(5.0f), tuned(19.5f));
    EXPECT_NE(tuned(20.0f), tuned(19.5f));

    // Gains stay within their limits at the extremes.
    for (float hz : {5.0f, 19.5f, 440.0f, 20000.0f})
        for (float res : {0.0f, 1.0f}) {
            BoundSlot slot = boundSlot("Comb Raw +", rate);
            combInit(slot);
            combUpdate(slot, ctxAt(rate, hz, res));
            EXPECT_LE(std::abs(slot.st.comb.ch[0].main.loopGain), 0.9995f);
            EXPECT_GE(slot.st.comb.ch[0].main.inNorm, 0.03f);
        }
}

// The flanger delays by flangeDelayMs: 10 ms at 20 Hz, 0.1 ms at 20 kHz.
TEST(FilterComb, FlangerDelay)
{
    const double rate = 48000.0;
    for (float hz : {20.0f, 20000.0f}) {
        const std::vector<float> h = impulseOut(paramsFor("Flange +", hz), rate, 1024);
        EXPECT_FLOAT_EQ(h[0], 0.5f);
        double sum = 0, moment = 0;
        for (size_t i = 1; i < h.size(); ++i) {
            sum += h[i];
            moment += double(i) * h[i];
        }
        EXPECT_NEAR(sum, 0.5, 1e-4) << hz;
        EXPECT_NEAR(moment / sum / rate * 1000.0, flangeDelayMs(hz), 0.001) << hz;
    }
}

// A loud input cannot drive the loop past the soft knee's +-4.
TEST(FilterComb, LoudInputStaysWithinTheKnee)
{
    BoundSlot slot = boundSlot("Comb Raw +", 48000.0);
    combInit(slot);
    combUpdate(slot, ctxAt(48000.0, 200.0f, 1.0f));
    std::vector<float> l(4096, 50.0f), r(4096, -50.0f);
    for (size_t i = 0; i < l.size(); i += 8)
        combRun(slot, l.data() + i, r.data() + i, 8);
    for (size_t i = 0; i < l.size(); ++i) {
        ASSERT_LE(std::abs(l[i]), 4.0f);
        ASSERT_LE(std::abs(r[i]), 4.0f);
    }
}

// Pool carving: lines follow one another, a short pool gives a shorter line
// and counts an overrun, and a line never reaches past its pool.
TEST(FilterComb, CarvingStaysInsideThePool)
{
    BoundSlot slot = boundSlot("Comb +", 48000.0);
    slot.pool[0].assign(100, 1.0f);
    slot.delay[0] = slot.pool[0];
    const int before = delayOverruns();
    const Delay a = carveLine(slot, 0, 60);
    const Delay b = carveLine(slot, 0, 2);
    EXPECT_EQ(delayOverruns(), before);
    EXPECT_EQ(a.buf, slot.delay[0].data());
    EXPECT_EQ(a.size, 60);
    EXPECT_EQ(b.buf, slot.delay[0].data() + 60);
    EXPECT_EQ(b.size, 4); // at least 4
    const Delay c = carveLine(slot, 0, 50);
    EXPECT_EQ(delayOverruns(), before + 1);
    EXPECT_EQ(c.size, 36);
    const Delay d = carveLine(slot, 0, 10);
    EXPECT_EQ(delayOverruns(), before + 2);
    EXPECT_EQ(d.size, 4);
    EXPECT_EQ(d.buf + d.size, slot.delay[0].data() + 100);
    for (float v : slot.delay[0])
        EXPECT_EQ(v, 0.0f);
}

namespace {

// The comb loop written out from its definition, in double: the line's whole
// delay n, the first-order all-pass of coefficient a, the trapezoidal low pass
// of prewarped corner t, gain g and input gain in, so that
// v = in x + g LP(AP(v delayed n)).
struct LoopFormula {
    double n, a, t, g, in;

    LoopFormula(double f, double rate, double decay, double corner)
    {
        const double w = 2.0 * kPi * f / rate;
        t = std::tan(kPi * std::min(corner, 0.497 * rate) / rate);
        const cplx h = lowPass(w);
        const double total = rate / f + std::arg(h) / w;
        n = std::floor(total - 0.5);
        const double d = total - n;
        // The all-pass fraction whose phase delay at w is about d: two steps
        // of x += d - (phase delay of the all-pass designed for x).
        double x = d;
        for (int k = 0; k < 2; ++k) {
            const double c = (1.0 - x) / (1.0 + x);
            const cplx z = std::polar(1.0, -w);
            x = std::clamp(x + d + std::arg((c + z) / (1.0 + c * z)) / w, 0.3, 1.8);
        }
        a = (1.0 - x) / (1.0 + x);
        const double raw = std::pow(10.0, -3.0 / (f * decay));
        g = std::min(std::min(raw, 0.9995) / std::max(std::abs(h), 0.05), 0.9995);
        in = std::max(std::sqrt(1.0 - g * g), 0.03);
    }
    cplx lowPass(double w) const { return 1.0 / cplx(1.0, std::tan(w / 2.0) / t); }
    // Response at w radians per sample.
    cplx at(double w) const
    {
        const cplx z1 = std::polar(1.0, -w);
        const cplx ap = (a + z1) / (1.0 + a * z1);
        return in / (1.0 - g * lowPass(w) * ap * std::polar(1.0, -w * n));
    }
};

// The spectrum of x (rectangular, all of it) at hz: for a response that has
// died away within x, the system's own frequency response.
cplx spectrumAt(const std::vector<float>& x, double hz, double rate)
{
    const cplx step = std::polar(1.0, -2.0 * kPi * hz / rate);
    cplx rot = 1.0, sum = 0.0;
    for (size_t i = 0; i < x.size(); ++i) {
        sum += double(x[i]) * rot;
        rot *= step;
        if ((i & 1023) == 1023)
            rot /= std::abs(rot);
    }
    return sum;
}

// Frequency of the largest |response(hz)| within lo..hi, by golden-section search.
template <class Response>
double peakOf(Response response, double lo, double hi)
{
    const double g = (std::sqrt(5.0) - 1.0) / 2.0;
    double a = lo, b = hi;
    while (b - a > 1e-5 * lo) {
        const double c = b - g * (b - a), d = a + g * (b - a);
        if (response(c) > response(d))
            b = d;
        else
            a = c;
    }
    return 0.5 * (a + b);
}

} // namespace

// The low-passed positive combs keep the loop as defined, tuned at every
// resonance: from an impulse response that dies away in the rendered span,
// each of the first twelve peaks near k f lies where the loop formula puts its
// own and within 0.5 dB of its level, and up to 5.3 kHz (the twelfth harmonic
// of A4) within 1 cent of k f. (A high pass inside the loop, tuned at the pitch
// only, put the overtones 12-17 cents flat.) Higher up the defined loop itself
// strays from k f: its low pass delays high frequencies less, and "Comb Damp"'s
// low pass sits at four times the pitch. "Comb Shimmer"'s echo adds copies of
// the ring detuned by the echo's swept delay, which pull its peaks by up to
// 3 cents and change their levels; its tuning is held to 3.5 cents of k f.
TEST(FilterComb, PositiveCombsResonateAtEveryHarmonicAsTheirLoopDoes)
{
    struct Case {
        const char* type;
        double hz, rate;
        float res;
    };
    const Case cases[] = {
        {"Comb +", 440.0, 48000.0, 0.75f},      {"Comb +", 110.0, 44100.0, 0.5f},
        {"Comb +", 1500.0, 96000.0, 0.9f},      {"Comb Wide", 440.0, 48000.0, 0.75f},
        {"Comb Octave", 440.0, 48000.0, 0.75f}, {"Comb Fifth", 330.0, 48000.0, 0.75f},
        {"Comb Damp", 440.0, 48000.0, 0.75f},   {"Comb Shimmer", 440.0, 48000.0, 0.75f},
    };
    for (const Case& c : cases) {
        const std::string type = c.type;
        const bool damp = type == "Comb Damp", shimmer = type == "Comb Shimmer";
        const double decay = damp ? 0.02 * std::pow(80.0, double(c.res)) : 0.03 * std::pow(100.0, double(c.res));
        // Left pitch: "Comb Wide" tunes its left side 12 cents down.
        const double f = type == "Comb Wide" ? c.hz * 0.9930925 : c.hz;
        const double lowCorner = std::min(0.4 * c.rate, damp ? std::max(1500.0, 4.0 * f) : 12000.0);
        const LoopFormula main(f, c.rate, decay, lowCorner);
        const double f2 = type == "Comb Octave" ? 2.0 * f : type == "Comb Fifth" ? 1.5 * f : 0.0;
        const LoopFormula second(f2 > 0.0 ? f2 : f, c.rate, decay, std::min(0.4 * c.rate, 12000.0));
        const auto formula = [&](double hz) {
            const double w = 2.0 * kPi * hz / c.rate;
            return f2 > 0.0 ? std::abs(0.7 * (main.at(w) + second.at(w))) : std::abs(main.at(w));
        };

        // A small impulse keeps the soft knee and Damp's saturation linear.
        constexpr float kImpulse = 1e-3f;
        FilterUnit unit;
        unit.prepare(c.rate, 512);
        std::vector<float> l(size_t(c.rate * decay * 2.0), 0.0f), r(l.size(), 0.0f);
        l[0] = r[0] = kImpulse;
        render(unit, paramsFor(c.type, float(c.hz), c.res), l, r);
        const auto measured = [&](double hz) { return std::abs(spectrumAt(l, hz, c.rate)) / kImpulse; };

        for (int k = 1; k <= 12; ++k) {
            SCOPED_TRACE(type + " at " + std::to_string(int(c.hz)) + " Hz, harmonic " + std::to_string(k));
            const double want = k * f;
            const double got = peakOf(measured, want * 0.99, want * 1.01);
            const double ref = peakOf(formula, want * 0.99, want * 1.01);
            if (shimmer) {
                EXPECT_NEAR(cents(got, want), 0.0, 3.5);
                continue;
            }
            EXPECT_NEAR(cents(got, ref), 0.0, 0.2);
            EXPECT_NEAR(dB(measured(got)), dB(formula(ref)), 0.5);
            if (!damp && want <= 5300.0) {
                EXPECT_NEAR(cents(got, want), 0.0, 1.0);
            }
        }
    }
}

// A DC offset of 0.5 held for half a second, then faded out over 10 ms,
// through the low-passed positive combs: its DC is gone (60 dB down) within
// 50 ms of the fade's end at any resonance, from a pitch whose four periods
// fit well within that time (the loop's own DC mode rings for seconds at high
// cutoffs; a hard step's edge would come back as the shimmer's echo).
TEST(FilterComb, DcIsGoneWithinFiftyMilliseconds)
{
    for (const char* type : {"Comb +", "Comb Wide", "Comb Octave", "Comb Fifth", "Comb Damp", "Comb Shimmer"})
        for (float hz : {200.0f, 440.0f, 1000.0f, 3000.0f, 8000.0f})
            for (float res : {0.0f, 0.5f, 1.0f}) {
                const double t = dcDecayTime(type, hz, res, 48000.0, 0.01);
                EXPECT_LE(t, 0.05) << type << " " << hz << " Hz, res " << res;
                RecordProperty(std::string(type) + " " + std::to_string(int(hz)) + " " + std::to_string(res),
                               std::to_string(t));
            }
}
