/*
 * Rings an audio block through tuned feedback delay loops for each channel, or through a flanger
 * built on the same delay lines. combInit carves the lines and has to come first, since combUpdate
 * limits the delays by the line sizes. combUpdate then turns pitch and resonance into delays,
 * gains and filter coefficients, which combRun only reads while it advances the lines and filter
 * memories. Within a sample each line is read before it is written, so a delay of 1 means the
 * previous sample.
 */
#include "mod/FilterComb.h"

#include "mod/FilterSlot.h"
#include "mod/FilterSvf.h"

#include <cmath>
#include <complex>
#include <numbers>

namespace vtl::filter {

namespace {

using cplx = std::complex<double>;

// combTune takes the feedback sign from these values: the odd ones up to kBandMinus are inverted,
// so the order of the first eight matters.
enum CombVariant : int {
    kPlus,
    kMinus,
    kRawPlus,
    kRawMinus,
    kBrightPlus,
    kBrightMinus,
    kBandPlus,
    kBandMinus,
    kFlangePlus,
    kFlangeMinus,
    kWide,
    kOctave,
    kFifth,
    kDamp,
    kShimmer,
};

// These values overlap CombVariant (kKarplus and kPlus are both 0), so a variant can only be
// interpreted together with isKarplus.
enum Karplus : int { kKarplus, kKarplusBright, kKarplusMute };

// Below 1, so a loop still dies away at the longest decay.
constexpr float kMaxLoopGain = 0.9995f;

bool isKarplus(const Slot& slot)
{
    return slot.def->algo == 7;
}

bool isFlanger(int v)
{
    return v == kFlangePlus || v == kFlangeMinus;
}

// The longest period plus 16 spare samples: 2462 + 16 = 2478 at 48000 Hz, which keeps tuneLoop's
// limit of size - 2 above that period.
int baseLen(double rate)
{
    return int(std::ceil(rate / kCombMinHz)) + 16;
}

// The main line's usable delay for the band variants, whose taps reach a third past it.
int bandLimit(int size)
{
    // Undoes the 4/3 stretch in combInit: a base of 2478 gives a line of 3320 and a limit of 2478,
    // whose far tap at 3304 stays inside the line.
    return (3 * size - 48) / 4;
}

// Response of the loop low pass at omega.
cplx lowPassAt(double omega, double corner, double rate)
{
    // onePoleCoef uses the same warp, so this is the response of the filter that runs: at the
    // corner the ratio is 1 and the magnitude 0.707.
    const double t = prewarpTan(corner, rate);
    return 1.0 / cplx(1.0, std::tan(omega / 2.0) / t);
}

// The low-passed positive loops compensate the low pass's loss at the pitch
// with a gain that every lower frequency gets in full: at DC the loop rings
// far longer than at its pitch (seconds at high cutoffs). Outside the loop,
// where they leave its tuning alone, Butterworth high passes well below the
// pitch keep DC out of the loop and take out what the input's steps leave.
constexpr double kDcCornerRatio = 1.0 / 3.0;

bool blocksDc(int v)
{
    // kMinus has the same low pass but inverted feedback, which does not resonate at DC; in the
    // band variants the taps cancel there.
    return v == kPlus || v == kWide || v == kOctave || v == kFifth || v == kDamp || v == kShimmer;
}

void setDcBlockers(CombChannel& ch, double f, double rate)
{
    const double g = prewarpTan(f * kDcCornerRatio, rate);
    svfSetSection(ch.dcIn, g, std::numbers::sqrt2_v<float>);
    svfSetSection(ch.dcOut, g, std::numbers::sqrt2_v<float>);
}

inline float highPass(SvfSection& s, float x)
{
    float bp, lp;
    svfTick(s, x, bp, lp);
    return x - s.k * bp - lp;
}

// Phase delay in samples at omega of the first-order all-pass tuned for fraction x.
double allpassPhaseDelay(double x, double omega)
{
    // At x = 1 the coefficient is 0 and the section is a plain one-sample delay. For other
    // fractions the delay drifts from x as omega rises. omega must not be 0, as the phase is
    // divided by it.
    const double a = (1.0 - x) / (1.0 + x);
    const cplx z = std::polar(1.0, -omega);
    return -std::arg((a + z) / (1.0 + a * z)) / omega;
}

struct CombTuning {
    double f;          // loop pitch, Hz
    double decay;      // seconds to -60 dB
    double phaseDelay; // of the loop filter at the pitch, samples
    double divisor;    // the loop gain compensates the loop filter's magnitude
    bool negative;     // inverted feedback: lowest resonance at f / 2
    int maxDelay;
};

// The loop filter's phase delay in samples and its magnitude at omega.
void setLoopFilter(CombTuning& t, cplx h, double omega, bool divideByH)
{
    t.phaseDelay = -std::arg(h) / omega;
    // The floor limits the compensation to a factor of 20 where the filter passes almost nothing.
    t.divisor = divideByH ? std::max(std::abs(h), 0.05) : 1.0;
}

// Sets the loop's delay, all-pass fraction and gains; returns the total
// delay before its limit.
double tuneLoop(CombLoop& loop, const CombTuning& t, double rate)
{
    const double omega = 2.0 * std::numbers::pi * t.f / rate;
    // Gain of one trip round the loop, so that f * decay trips add up to -60 dB: 100 Hz and 0.3 s
    // make 30 trips of -2 dB, a gain of 0.794.
    const double g = std::pow(10.0, -3.0 / (t.f * std::max(t.decay, 0.001)));
    const double raw = rate / t.f - t.phaseDelay;
    const double total = std::clamp(raw, 2.0, double(t.maxDelay));
    // Taking off 0.5 first leaves the all-pass 0.5 to 1.5 samples, clear of 0, where its
    // coefficient would reach 1. A total of 100.3 splits into 99 and 1.3.
    const double n = std::floor(total - 0.5);
    const double d = total - n;
    const double design = t.negative ? omega / 2.0 : omega;
    double x = d;
    // Each pass adds the remaining delay error to x. Near zero frequency the all-pass delay is
    // already x, so no correction is needed.
    if (design > 1e-4)
        for (int k = 0; k < 2; ++k)
            x = std::clamp(x + (d - allpassPhaseDelay(x, design)), 0.3, 1.8);
    loop.ap.a = float((1.0 - x) / (1.0 + x));
    loop.loopDelay = float(n);
    // The second limit matters after the division: 0.9 / 0.8 = 1.125 would make the loop grow at
    // DC, where the low pass takes nothing away.
    const double gain = std::min(std::min(g, double(kMaxLoopGain)) / t.divisor, double(kMaxLoopGain));
    loop.loopGain = float(t.negative ? -gain : gain);
    // The echoes of a loop add up to 1 / (1 - gain^2) in power; the root evens this out between
    // short and long decays.
    loop.inNorm = float(std::max(std::sqrt(std::max(1.0 - gain * gain, 0.0)), 0.03));
    return raw;
}

void combTune(Slot& slot, CombChannel& ch, int c, const Ctx& ctx)
{
    const int v = slot.def->variant;
    const double rate = ctx.rate;
    double f = std::clamp(double(ctx.freqHz[c]), double(kCombMinHz), rate * kCombMaxRatio);
    // Left goes down and right up by about 0.7 percent. The lower limit is applied again because
    // the detuning comes after the clamp.
    if (v == kWide)
        f = std::max(f * (c == 0 ? 0.9930925 : 1.0069555), double(kCombMinHz));
    const double omega = 2.0 * std::numbers::pi * f / rate;
    const double r = ctx.res;
    const double lpCorner = std::min(0.4 * rate, 12000.0);
    const int size = ch.main.line.size;

    // Resonance sets the decay exponentially: 0.03 s at 0, 0.3 s at 0.5, 3 s at 1. Phase delay 0
    // and divisor 1 stand for no loop filter.
    CombTuning t{f, 0.03 * std::pow(100.0, r), 0.0, 1.0, v % 2 == 1 && v <= kBandMinus, size - 2};
    switch (v) {
    case kRawPlus:
    case kRawMinus: t.decay = 0.05 * std::pow(200.0, r); break;
    case kBrightPlus:
    case kBrightMinus: ch.hp.c = onePoleCoef(std::min(0.4 * f, 0.497 * rate), rate); break;
    case kBandPlus:
    case kBandMinus:
        setLoopFilter(t, lowPassAt(omega, lpCorner, rate), omega, false);
        ch.main.lp.c = onePoleCoef(lpCorner, rate);
        t.maxDelay = bandLimit(size);
        break;
    case kDamp: {
        const double corner = std::min(0.4 * rate, std::max(1500.0, 4.0 * f));
        t.decay = 0.02 * std::pow(80.0, r);
        setLoopFilter(t, lowPassAt(omega, corner, rate), omega, true);
        ch.main.lp.c = onePoleCoef(corner, rate);
        break;
    }
    default:
        setLoopFilter(t, lowPassAt(omega, lpCorner, rate), omega, true);
        ch.main.lp.c = onePoleCoef(lpCorner, rate);
        break;
    }
    if (blocksDc(v))
        setDcBlockers(ch, f, rate);
    const double raw = tuneLoop(ch.main, t, rate);

    if (v == kBandPlus || v == kBandMinus) {
        // The taps are centred on the full fractional delay that tuneLoop returns, not on its
        // whole-sample part.
        ch.bandDelay = float(std::clamp(raw, 2.0, double(bandLimit(size))));
        ch.bandOffset = ch.bandDelay / (v == kBandPlus ? 4.0f : 3.0f);
    }
    if (v == kOctave || v == kFifth) {
        // The upper limit can bind here although f is already limited, since f is raised by an
        // octave or a fifth.
        const double f2 = std::min(f * (v == kOctave ? 2.0 : 1.5), rate * kCombMaxRatio);
        const double omega2 = 2.0 * std::numbers::pi * f2 / rate;
        CombTuning t2{f2, t.decay, 0.0, 1.0, false, ch.second.line.size - 2};
        setLoopFilter(t2, lowPassAt(omega2, lpCorner, rate), omega2, true);
        ch.second.lp.c = onePoleCoef(lpCorner, rate);
        tuneLoop(ch.second, t2, rate);
    }
    if (v == kShimmer)
        ch.hp.c = onePoleCoef(std::min(500.0, 0.497 * rate), rate);
}

void karplusTune(Slot& slot, CombChannel& ch, int c, const Ctx& ctx)
{
    const int v = slot.def->variant;
    const double rate = ctx.rate;
    const double f = std::clamp(double(ctx.freqHz[c]), double(kCombMinHz), rate * kCombMaxRatio);
    const double omega = 2.0 * std::numbers::pi * f / rate;
    // This share of the previous sample must equal karplusTap in combUpdate, or the loop is tuned
    // for another average than karplusStep runs.
    const double o = v == kKarplusBright ? 0.05 : 0.5;
    const auto taps = [o](double w) { return (1.0 - o) + o * std::polar(1.0, -w); };
    const double decay = 0.1 * std::pow(100.0, double(ctx.res)) * (v == kKarplusMute ? 0.25 : 1.0);
    const double corner = v == kKarplusMute ? std::min(0.4 * rate, std::max(2.0 * f, 500.0))
                                            : std::min(0.4 * rate, std::max(12.0 * f, 3000.0));
    const bool hasLp = v != kKarplusBright;
    const auto response = [&](double w) { return hasLp ? taps(w) * lowPassAt(w, corner, rate) : taps(w); };
    ch.main.lp.c = onePoleCoef(corner, rate);
    // This filter acts on the output only, so the loop response below leaves it out.
    ch.hp.c = onePoleCoef(std::max(f / 4.0, 5.0), rate);

    const cplx h = response(omega);
    double phaseDelay = -std::arg(h) / omega;
    if (v == kKarplusMute) {
        double sum = 0.0, weights = 0.0;
        // Averages the phase delay over the harmonics, the weaker ones counting less, and more so
        // at high pitches: a ratio of 0.9 weighs 0.85 at 100 Hz but 0.21 at 1000 Hz. Stopping at
        // 2.8 keeps the phase within 1.4 + 1.57 = 2.97, short of pi, where arg would wrap.
        for (int i = 1; i <= 8 && i * omega <= 2.8; ++i) {
            const cplx hi = response(i * omega);
            const double w = std::pow(std::min(std::abs(hi) / std::max(std::abs(h), 0.001), 1.0), 0.015 * f);
            sum += w * (-std::arg(hi) / (i * omega));
            weights += w;
        }
        if (weights > 0.0)
            phaseDelay = sum / weights;
    }
    const CombTuning t{f, decay, phaseDelay, std::max(std::abs(h), 0.05), false, ch.main.line.size - 2};
    tuneLoop(ch.main, t, rate);
}

// Advances the all-pass memory, so it may be called only once per loop and sample.
inline float loopRead(CombLoop& loop)
{
    return loop.ap.tick(loop.line.read(int(loop.loopDelay)));
}

// Feeds x into a loop whose processed read is y; returns the written value.
inline float loopWrite(CombLoop& loop, float x, float y)
{
    float v = x * loop.inNorm + y * loop.loopGain;
    // Keeps what enters the line within +-4, however hard the loop is fed.
    if (std::abs(v) > 3.0f)
        v = softKnee(v);
    v = flushTiny(v);
    loop.line.write(v);
    return v;
}

// One sample of the loops and their taps, as the variant processes them.
inline float loopStep(CombState& st, CombChannel& ch, int c, int variant, float x)
{
    const float y = loopRead(ch.main);
    float processed;
    switch (variant) {
    case kRawPlus:
    case kRawMinus: processed = y; break;
    case kBrightPlus:
    case kBrightMinus: processed = y - ch.hp.lp(y); break;
    case kBandPlus:
    case kBandMinus: {
        // The two taps add up to the centre read times 2 cos(w * offset). For kBandPlus the total
        // factor 0.5 - 0.5 cos is thus 0 at DC, about 0.5 at the pitch and 1 at its octave.
        const Delay& line = ch.main.line;
        const float taps = line.readLin(ch.bandDelay - ch.bandOffset) + line.readLin(ch.bandDelay + ch.bandOffset);
        processed = ch.main.lp.lp(0.5f * y - 0.25f * taps);
        break;
    }
    // Small signals pass with gain 1, as the drive is divided out again; the ceiling is 1.5 /
    // driveGain, from 1.5 down to 0.375 at full drive.
    case kDamp: processed = 1.5f * tanhApprox(st.driveGain * ch.main.lp.lp(y) / 1.5f) / st.driveGain; break;
    default: processed = ch.main.lp.lp(y); break;
    }
    const float v = loopWrite(ch.main, x, processed);
    if (variant == kOctave || variant == kFifth) {
        const float w = loopWrite(ch.second, x, ch.second.lp.lp(loopRead(ch.second)));
        return 0.7f * (v + w);
    }
    if (variant == kShimmer) {
        ch.shimmerPhase += st.shimmerInc;
        if (ch.shimmerPhase >= 1.0)
            ch.shimmerPhase -= 1.0;
        const double phi = c == 0 ? 0.0 : 1.7;
        // Sweeps 45 ms by +-0.6 ms, 2160 +-29 samples at 48000 Hz, well inside the 60 ms line. The
        // offset of 1.7 radians sets the channels apart.
        const float d = st.rate * float(0.045 + 0.0006 * std::sin(2.0 * std::numbers::pi * ch.shimmerPhase + phi));
        const float read = ch.echo.readLin(d);
        const float e = read - ch.hp.lp(read);
        // The echo feeds only itself and the output, never the main loop, so it leaves the tuning
        // alone.
        ch.echo.write(flushTiny(softKnee(v + st.shimmerFb * e)));
        return 0.8f * v + 0.45f * e;
    }
    return v;
}

inline float combStep(CombState& st, CombChannel& ch, int c, int variant, float x)
{
    if (blocksDc(variant))
        return highPass(ch.dcOut, loopStep(st, ch, c, variant, highPass(ch.dcIn, x)));
    return loopStep(st, ch, c, variant, x);
}

inline float karplusStep(CombState& st, CombChannel& ch, bool bright, float x)
{
    const float y = loopRead(ch.main);
    float z = (1.0f - st.karplusTap) * y + st.karplusTap * ch.yPrev;
    // Stores the raw read, not the average, so the average stays a two-tap filter as karplusTune
    // assumes.
    ch.yPrev = y;
    if (!bright)
        z = ch.main.lp.lp(z);
    const float v = loopWrite(ch.main, x, z);
    return v - ch.hp.lp(v);
}

void flangeRun(CombState& st, CombChannel& ch, float* x, int count)
{
    Delay& line = ch.main.line;
    for (int i = 0; i < count; ++i) {
        const float in = x[i];
        // Reads before writing, which lets the delay go down to one sample.
        const float y = line.readLin(ch.flangeDelay);
        float v = in + st.flangeFb * y;
        if (std::abs(v) > 3.0f)
            v = softKnee(v);
        line.write(flushTiny(v));
        x[i] = 0.5f * (in + y);
    }
}

} // namespace

void combInit(Slot& slot)
{
    const double rate = slot.rate;
    const int v = slot.def->variant;
    const int base = baseLen(rate);
    for (int c = 0; c < 2; ++c) {
        CombChannel& ch = slot.st.comb.ch[c];
        if (isKarplus(slot)) {
            ch.main.line = carveLine(slot, c, base);
            continue;
        }
        switch (v) {
        case kBandPlus:
        case kBandMinus: ch.main.line = carveLine(slot, c, (4 * base) / 3 + 16); break;
        case kFlangePlus:
        case kFlangeMinus: ch.main.line = carveLine(slot, c, int(0.011 * rate) + 8); break;
        case kOctave:
        case kFifth:
            ch.main.line = carveLine(slot, c, base);
            // The second pitch is at least 1.5 times the lowest one, so a shorter line is enough.
            ch.second.line = carveLine(slot, c, int(std::ceil(rate / (1.5 * kCombMinHz))) + 16);
            break;
        case kShimmer:
            ch.main.line = carveLine(slot, c, base);
            ch.echo = carveLine(slot, c, int(0.06 * rate) + 8);
            break;
        default: ch.main.line = carveLine(slot, c, base); break;
        }
    }
}

void combUpdate(Slot& slot, const Ctx& ctx)
{
    CombState& st = slot.st.comb;
    const int v = slot.def->variant;
    const float r = std::clamp(ctx.res, 0.0f, 1.0f);
    st.rate = float(ctx.rate);
    st.driveGain = 1.0f + 3.0f * std::clamp(ctx.drive, 0.0f, 1.0f);
    if (isKarplus(slot)) {
        st.karplusTap = v == kKarplusBright ? 0.05f : 0.5f;
        for (int c = 0; c < 2; ++c)
            karplusTune(slot, st.ch[c], c, ctx);
        return;
    }
    if (isFlanger(v)) {
        // Stays within +-0.95, so the flanger's feedback decays even at full resonance.
        st.flangeFb = (v == kFlangeMinus ? -0.95f : 0.95f) * r;
        for (int c = 0; c < 2; ++c) {
            CombChannel& ch = st.ch[c];
            const float d = flangeDelayMs(ctx.freqHz[c]) * 0.001f * float(ctx.rate);
            ch.flangeDelay = std::clamp(d, 1.0f, float(ch.main.line.size - 2));
        }
        return;
    }
    st.shimmerFb = 0.5f * r;
    st.shimmerInc = float(0.35 / ctx.rate);
    for (int c = 0; c < 2; ++c)
        combTune(slot, st.ch[c], c, ctx);
}

void combRun(Slot& slot, float* left, float* right, int count)
{
    CombState& st = slot.st.comb;
    const int v = slot.def->variant;
    if (isKarplus(slot)) {
        const bool bright = v == kKarplusBright;
        forBoth(left, right, count, [&](int c, float x) { return karplusStep(st, st.ch[c], bright, x); });
        return;
    }
    if (isFlanger(v)) {
        // Each channel can run its whole block in turn, as both only read the shared values in st.
        flangeRun(st, st.ch[0], left, count);
        flangeRun(st, st.ch[1], right, count);
        return;
    }
    forBoth(left, right, count, [&](int c, float x) { return combStep(st, st.ch[c], c, v, x); });
}

} // namespace vtl::filter
