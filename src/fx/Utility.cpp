/*
 * Runs a stereo channel strip over a block in place and supplies the description of its knobs,
 * types and pills. At the start of a block, update turns the normalised knobs into filter designs,
 * on/off flags and glide targets; run then takes a sample pair through gain, filters, low mono,
 * the type's width stage, rotation, one-sided delay, pan, saturation, polarity, and last the
 * dry/wet mix. Filter and delay state carries over between blocks until resetFx clears it.
 * prepareFx has to come first, since it sizes the delay lines and sets the glide coefficient.
 */
#include "fx/Utility.h"

#include "core/Decibels.h"
#include "core/Numeric.h"
#include "fx/Delay.h"
#include "fx/FxBase.h"
#include "fx/FxBlocks.h"
#include "fx/SoftClip.h"

#include <algorithm>
#include <cmath>

namespace vtl::fx {

using b::knob;

namespace utility {

// The order must match the names pushed in UtilityDesc, because run compares the parameter's index
// with these values.
enum Type { kStrip = 0, kTurn = 1, kOuter = 2, kCanopy = 3, kCellar = 4 };
// Positions in the description's knob array and in params.knobs, so moving an entry changes which
// parameter a stage reads.
enum Knob { kGain, kWidth, kPan, kMix, kHighPass, kLowPass, kBass, kAir, kMonoBelow, kRotate, kHaas, kDrive };

// A value gliding toward its target once per sample.
struct Ramp {
    float now = 0.0f;
    float target = 0.0f;
    float coef = 0.0f;

    // The gap to the target shrinks by the factor coef per call: with coef 0.5, a glide from 0 to
    // 1 gives 0.5, 0.75, 0.875. Once now equals target it stays there exactly, which lets run skip
    // stages by comparing with 0 or 1.
    float advance() noexcept { return now = target + (now - target) * coef; }
};

// One biquad per channel with shared coefficients.
struct StereoBiquad {
    b::BiquadD ch[2];

    void set(const b::Coefs& c) noexcept
    {
        ch[0].set(c);
        ch[1].set(c);
    }
    void clear() noexcept
    {
        ch[0].clear();
        ch[1].clear();
    }
    void process(float& l, float& r) noexcept
    {
        l = float(ch[0].process(double(l)));
        r = float(ch[1].process(double(r)));
    }
};

class Utility final : public FxBase {
public:
    // Builds the static description while constructing, so that update does not have to build it
    // during processing.
    Utility() { (void)UtilityDesc(); }

    Kind kind() const override { return Kind::Utility; }

protected:
    void prepareFx() override;
    void resetFx() override;
    void run(const Params& params, float* left, float* right, int n, const HostTime& time) override;

private:
    // The values lie outside the knobs' ranges, so the next update finds a difference and designs
    // all five filters again. The comparisons there look at the knob value alone, so a new sample
    // rate needs this call too.
    void forgetDesigns() noexcept
    {
        lastHighPassHz = lastLowPassHz = lastMonoHz = -1.0f;
        lastBassDb = lastAirDb = 99.0f;
    }
    void update(const Params& params);

    StereoBiquad highPass, lowPass, bassShelf, airShelf;
    b::Crossover monoSplit;
    b::Crossover bandSplit;
    b::Hilbert hilbert;
    DelayLine delayLeft, delayRight;
    Ramp gain, width, pan, mix, rotate, haas, drive;
    bool rampsReady = false;
    float lastHighPassHz = -1.0f, lastLowPassHz = -1.0f, lastBassDb = 99.0f, lastAirDb = 99.0f, lastMonoHz = -1.0f;
    bool highPassOn = false, lowPassOn = false, bassOn = false, airOn = false, monoOn = false;
    // Starts at -1, which no clamped type equals, so the first update counts as a type change.
    int lastType = -1;
};

void Utility::prepareFx()
{
    // Room for the 20 ms maximum of the Haas knob, with spare samples for interpolation: 1020 at
    // 48 kHz.
    const int length = int(0.021f * sampleRate) + 12;
    delayLeft.allocate(length);
    delayRight.allocate(length);
    // A 20 ms time constant: at 48 kHz a ramp covers about 63 percent of its gap in 960 samples.
    const float coef = std::exp(-1.0f / (0.02f * sampleRate));
    for (Ramp* r : {&gain, &width, &pan, &mix, &rotate, &haas, &drive})
        r->coef = coef;
    // The split for Canopy and Cellar is fixed at 350 Hz; the other bound matters only at sample
    // rates below about 778 Hz.
    bandSplit.setup(std::min(0.45f * sampleRate, 350.0f), 2, sampleRate);
    b::hb::designN(hilbert.coef.data(), int(hilbert.coef.size()), std::clamp(18.0 / sampleRate, 1e-5, 0.05));
    hilbert.clear();
}

void Utility::resetFx()
{
    for (StereoBiquad* f : {&highPass, &lowPass, &bassShelf, &airShelf})
        f->clear();
    monoSplit.clear();
    bandSplit.clear();
    hilbert.clear();
    delayLeft.clear();
    delayRight.clear();
    // Makes the next update put the ramps straight on their targets instead of gliding from values
    // left before the reset.
    rampsReady = false;
    forgetDesigns();
}

void Utility::update(const Params& params)
{
    const KindDesc& desc = UtilityDesc();
    float norm[kNumKnobs];
    float v[kNumKnobs];
    for (int i = 0; i < kNumKnobs; ++i) {
        const KnobDesc& k = desc.knobs[size_t(i)];
        // Without a knob array the description's defaults are used, so the code below can rely on
        // all values being filled.
        norm[i] = params.knobs != nullptr ? clampSafe(params.knobs[i], 0.0f, 1.0f) : k.toNorm(k.def);
        v[i] = k.toPlain(norm[i]);
    }

    const int t = std::clamp(int(params.type), 0, 4);
    if (t != lastType) {
        // The band split runs only in Canopy and Cellar and the Hilbert filter only in Turn, so
        // their state may be old when a type is entered again.
        lastType = t;
        bandSplit.clear();
        hilbert.clear();
    }

    // Knobs at their neutral end or centre switch the stage off altogether; a high pass at its 40
    // Hz minimum, for instance, is not run at all.
    highPassOn = norm[kHighPass] > 0.001f;
    lowPassOn = norm[kLowPass] < 0.999f;
    monoOn = norm[kMonoBelow] > 0.001f;
    bassOn = std::abs(v[kBass]) > 0.01f;
    airOn = std::abs(v[kAir]) > 0.01f;

    const double sr = sampleRate;
    // Filters are designed only when the plain value changed, which spares the trigonometry on
    // blocks with resting knobs.
    if (v[kHighPass] != lastHighPassHz) {
        lastHighPassHz = v[kHighPass];
        highPass.set(b::design(b::BQ::HighPass, lastHighPassHz, 0.7071, 0.0, sr));
    }
    if (v[kLowPass] != lastLowPassHz) {
        lastLowPassHz = v[kLowPass];
        lowPass.set(b::design(b::BQ::LowPass, lastLowPassHz, 0.7071, 0.0, sr));
    }
    if (v[kBass] != lastBassDb) {
        lastBassDb = v[kBass];
        bassShelf.set(b::design(b::BQ::LowShelf, 100.0, 0.7071, lastBassDb, sr));
    }
    if (v[kAir] != lastAirDb) {
        lastAirDb = v[kAir];
        airShelf.set(b::design(b::BQ::HighShelf, 8000.0, 0.7071, lastAirDb, sr));
    }
    if (v[kMonoBelow] != lastMonoHz) {
        lastMonoHz = v[kMonoBelow];
        monoSplit.setup(lastMonoHz, 2, sr);
    }

    // The bottom of the knob is true silence; the range alone would leave -60 dB, a gain of 0.001.
    gain.target = norm[kGain] == 0.0f ? 0.0f : dbToGainPow(v[kGain]);
    // Conversion through the knob's curve can miss 100 percent by a rounding error. Snapping to
    // exactly 1 lets run pass over the width stage with a plain comparison.
    width.target = std::abs(v[kWidth] / 100.0f - 1.0f) <= 0.0001f ? 1.0f : v[kWidth] / 100.0f;
    pan.target = v[kPan] / 100.0f;
    mix.target = v[kMix] / 100.0f;
    rotate.target = v[kRotate] * 0.017453292f;
    haas.target = v[kHaas];
    drive.target = v[kDrive] / 100.0f;
    if (!rampsReady) {
        for (Ramp* r : {&gain, &width, &pan, &mix, &rotate, &haas, &drive})
            r->now = r->target;
        rampsReady = true;
    }
}

void Utility::run(const Params& params, float* left, float* right, int n, const HostTime& /*time*/)
{
    update(params);
    const int type = lastType;
    // Menu 1 is a bit set over the parameter's 0..63; bits 3 and up do nothing.
    const int bits = std::clamp(int(params.menu1), 0, 63);
    // The interpolation reads up to k + 2, so this limit keeps the furthest read at mask - 1.
    const float haasTop = float(delayLeft.mask - 3);
    for (int i = 0; i < n; ++i) {
        // Taken before the gain, so the dry side of the mix is the untouched input.
        const float dryL = left[i];
        const float dryR = right[i];
        const float g = gain.advance();
        float L = dryL * g;
        float R = dryR * g;

        if (highPassOn)
            highPass.process(L, R);
        if (lowPassOn)
            lowPass.process(L, R);
        if (bassOn)
            bassShelf.process(L, R);
        if (airOn)
            airShelf.process(L, R);

        if (monoOn) {
            float lowL, highL, lowR, highR;
            monoSplit.process(L, 0, lowL, highL);
            monoSplit.process(R, 1, lowR, highR);
            // Both sides receive the average of the lows: 0.4 on the left and 0 on the right
            // become 0.2 each, while the highs keep their stereo difference.
            const float m = (lowL + lowR) / 2.0f;
            L = highL + m;
            R = highR + m;
        }

        const float w = width.advance();
        if (type == kTurn) {
            const float mid = (L + R) / 2.0f;
            float inPhase, quadrature;
            // Runs at any width, so the filter's history is current when the width rises above 1.
            hilbert.process(mid, inPhase, quadrature);
            float side = (L - R) / 2.0f * std::min(w, 1.0f);
            // Above 100 percent the real side signal stays at full level and a phase-shifted copy
            // of the mid is added to it; at 300 percent its factor is 1. It enters left and right
            // with opposite signs, so L + R is still twice the mid.
            if (w > 1.0f)
                side += (w - 1.0f) / 2.0f * quadrature;
            L = mid + side;
            R = mid - side;
        } else if (type == kCanopy || type == kCellar) {
            float lowL, highL, lowR, highR;
            bandSplit.process(L, 0, lowL, highL);
            bandSplit.process(R, 1, lowR, highR);
            // The references pick the band to widen, the highs for Canopy and the lows for Cellar;
            // writing through them changes that band before both are summed again.
            float& a = type == kCanopy ? highL : lowL;
            float& b = type == kCanopy ? highR : lowR;
            float m = (a + b) / 2.0f;
            const float s = w * (a - b) / 2.0f;
            // Lowers the mid as the side grows: at width 3 the side is tripled and the mid halved.
            if (w > 1.0f)
                m *= 2.0f / (w + 1.0f);
            a = m + s;
            b = m - s;
            L = lowL + highL;
            R = lowR + highR;
        } else if (w != 1.0f) {
            float m = (L + R) / 2.0f;
            const float s = w * (L - R) / 2.0f;
            // Strip lowers the mid like the band types; Outer leaves it at full level and just
            // scales the side.
            if (type == kStrip && w > 1.0f)
                m *= 2.0f / (w + 1.0f);
            L = m + s;
            R = m - s;
        }

        const float theta = rotate.advance();
        if (theta != 0.0f) {
            const float c = std::cos(theta);
            const float s = std::sin(theta);
            // A temporary is needed because the line for R still reads the old L. At 40 degrees a
            // left-only 1.0 becomes 0.766 left and 0.643 right.
            const float l = L * c - R * s;
            R = L * s + R * c;
            L = l;
        }

        const float h = haas.advance();
        // Both lines are written even with the delay off, so real history is there as soon as the
        // knob moves.
        delayLeft.write(L);
        delayRight.write(R);
        if (h != 0.0f) {
            // Milliseconds to samples: 10 ms at 48 kHz is 480. A positive knob delays the left
            // side, a negative one the right.
            const float d = std::clamp(std::abs(h) * 0.001f * sampleRate, 0.0f, haasTop);
            const int k = int(d);
            const float frac = d - float(k);
            const DelayLine& line = h > 0.0f ? delayLeft : delayRight;
            const float a = line.ago(k + 1);
            const float v = a + frac * (line.ago(k + 2) - a);
            (h > 0.0f ? L : R) = v;
        }

        const float p = pan.advance();
        // Only the far side is turned down: at 0.5 the left is halved and the right is unchanged.
        if (p < 0.0f)
            R *= 1.0f + p;
        else if (p > 0.0f)
            L *= 1.0f - p;

        const float dr = drive.advance();
        if (dr > 0.0f) {
            // Full drive multiplies the input by 8 and divides the result by 8 to the power 0.75,
            // about 4.76, so most of the added level is taken back.
            const float k = 1.0f + 7.0f * dr;
            const float norm = std::pow(k, 0.75f);
            L = tanhP(k * L) / norm;
            R = tanhP(k * R) / norm;
        }

        // Polarity comes before the swap, so with bits 1 and 4 set the inverted left signal ends
        // up on the right.
        if (bits & 1)
            L = -L;
        if (bits & 2)
            R = -R;
        if (bits & 4)
            std::swap(L, R);

        if (params.pill1)
            L = R = (L + R) / 2.0f;
        if (params.pill2) {
            L *= 0.1f;
            R *= 0.1f;
        }

        const float m = mix.advance();
        // At exactly 1 the processed signal passes as it is.
        if (m < 1.0f) {
            L = dryL + (L - dryL) * m;
            R = dryR + (R - dryR) * m;
        }
        left[i] = L;
        right[i] = R;
    }
}

} // namespace utility

const KindDesc& UtilityDesc()
{
    // A function-local static, so the language guarantees a single construction even if threads
    // arrive together.
    static const KindDesc desc = [] {
        KindDesc d;
        d.kind = Kind::Utility;
        for (const char* name : {"Strip", "Turn", "Outer", "Canopy", "Cellar"})
            d.types.push_back(TypeDesc{name, "", {}});
        KnobDesc* k = d.knobs.data();
        k[utility::kGain] = knob("Gain", "Volume, -60 to +30 dB. All the way down = silence.", "dB", -60, 30, 0);
        k[utility::kWidth] = knob("Width", "Stereo width. Centre = normal, down = mono, up = up to 300 percent.", "%",
                                  0, 300, 100, 0.63092977f);
        k[utility::kPan] = knob("Pan", "Moves the sound left or right.", "", -100, 100, 0, 1.0f, true);
        k[utility::kMix] = knob("Mix", "Dry against processed.", "%", 0, 100, 100);
        k[utility::kHighPass] =
            knob("High Pass", "Removes lows, 40 Hz to 4 kHz. All the way down = off.", "Hz", 40, 4000, 40, 0.28906482f);
        k[utility::kLowPass] = knob("Low Pass", "Removes highs, 300 Hz to 16 kHz. All the way up = off.", "Hz", 300,
                                    16000, 16000, 0.32822469f);
        k[utility::kBass] =
            knob("Bass", "A low shelf at 100 Hz, up to 12 dB either way.", "dB", -12, 12, 0, 1.0f, true);
        k[utility::kAir] = knob("Air", "A high shelf at 8 kHz, up to 12 dB either way.", "dB", -12, 12, 0, 1.0f, true);
        k[utility::kMonoBelow] =
            knob("Mono Below", "Everything under this point becomes mono, 50 Hz to 1.5 kHz. All the way down = off.",
                 "Hz", 50, 1500, 50, 0.37645683f);
        k[utility::kRotate] =
            knob("Rotate", "Turns the stereo image, up to 40 degrees either way.", "deg", -40, 40, 0, 1.0f, true);
        k[utility::kHaas] =
            knob("Haas", "Delays one side up to 20 ms so the image leans to the earlier side. Centre = off.", "ms", -20,
                 20, 0, 1.0f, true);
        k[utility::kDrive] =
            knob("Drive", "Warm saturation. Up = denser and a little louder; 0 = off.", "%", 0, 100, 0);
        d.pillNames = {"Mono", "Dim", ""};
        d.menuNames = {"", ""};
        d.hasBack = true;
        d.sync = SyncInfo{};
        d.knobText = nullptr;
        d.card = CardStart{};
        d.dice = DiceHints{.placedAs = Kind::Utility};
        d.graph = GraphRules{};
        return d;
    }();
    return desc;
}

const KindVariant* UtilityVariant(int /*type*/)
{
    return nullptr;
}

std::unique_ptr<Effect> makeUtility()
{
    return std::make_unique<utility::Utility>();
}

} // namespace vtl::fx
