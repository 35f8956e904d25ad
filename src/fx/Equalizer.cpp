/*
 * A set of musical knobs is translated into a chain of biquad filters and run over a stereo
 * signal. run splits the input into short pieces; when a piece is due, update glides the knobs,
 * lets applyRules fill the stage specs for the current type and character, and has designStages
 * turn them into coefficients. processBlock then sends the samples through the active stages and
 * blends the result with the dry signal. In the Dynamic type it also measures band levels, which
 * dynamicOffsets turns into gain changes at the next update, so the gain follows the sound by one
 * piece. The functions at the end describe the types, knobs and menus and create the effect.
 */
#include "fx/Equalizer.h"

#include "core/Numeric.h"
#include "fx/FxBase.h"
#include "fx/FxBlocks.h"
#include "fx/FxInstanceData.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>

namespace vtl::fx {

using b::BQ;
using b::knob;

namespace equalizer {

// The order must match d.types in EqualizerDesc and the names in EqualizerVariant, since the type
// number indexes both.
enum Type { kSurgical, kBritish, kAmerican, kPassive, kOpen, kDynamic, kChisel };
// These index the incoming knob values, the smoothed bank and the descriptor's knobs alike.
enum Knob { kSlant, kAir, kAmount, kMix, kLowHz, kLow, kBodyHz, kBody, kBiteHz, kBite, kReach, kShape };
enum Focus { kStereo, kMid, kSide, kLeft, kRight };

// Stage roles in chain order.
enum Stage {
    // The gaps in the numbering are second halves: each cut takes two stages (12 and 13, 14 and
    // 15), and four user bands take two each from 16 to 23.
    kTiltLow = 0,
    kTiltHigh = 1,
    kLowBand = 2,
    kLowSecond = 3,
    kLowDip = 4,
    kBodyBand = 5,
    kBodyExtra = 6,
    kBiteBand = 7,
    kBiteExtra = 8,
    kAirBand = 9,
    kAirSecond = 10,
    kSheen = 11,
    kLowCut = 12,
    kHighCut = 14,
    kUser = 16,
    // The last three stages are shared: kAirDip is a dip in the Passive type but a high-pass in
    // Chisel. This works because one type is set up at a time.
    kAirDip = 24,
    kChiselSecond = 25,
    kTripleNotch = 26,
    kNumStages = 27,
};

// Layout of the 26 values: 0..3 hold the Q of Low, Body, Bite and Air, 4 and 5 switch the low and
// high cut, and 6..25 hold four user bands of five values each.
constexpr int kNumExtra = 26;
constexpr int kNumBands = 4; // Low, Body, Bite, Air
// The Q values of the two sections of a fourth-order Butterworth filter. Cascading both gives a
// flat passband and a 24 dB per octave slope.
constexpr double kButterQ1 = 0.5412;
constexpr double kButterQ2 = 1.3066;

// What a stage should do, before any coefficients exist. A stage that no rule switches on stays
// off.
struct StageSpec {
    BQ shape = BQ::Bell;
    double freq = 1000.0;
    double q = 0.7071;
    double gainDb = 0.0;
    bool on = false;
};

// A band-pass level follower of the Dynamic type.
struct Detector {
    b::BiquadD filter;
    // env is a smoothed absolute value of the band's signal. attack and release are per-sample
    // coefficients, and the closer to 1, the slower.
    double env = 0.0;
    double attack = 0.0;
    double release = 0.0;
};

class Equalizer final : public FxBase {
public:
    Equalizer() : desc(&EqualizerDesc()) {}

    Kind kind() const override { return Kind::Equalizer; }
    // Its bands glide from one type's shape to the next.
    bool typeChangeSteps(int, int) const override { return false; }
    void setInstanceData(const FxInstanceData* data, EffectHost* host) override;

protected:
    void prepareFx() override;
    void resetFx() override;
    void run(const Params& params, float* left, float* right, int n, const HostTime& time) override;

private:
    // Converts the smoothed knob position to the knob's own unit, such as dB or Hz. bank.current
    // holds the gliding value, so a sudden knob move reaches the filters in small steps.
    double plain(int k) const { return double(desc->knobs[size_t(k)].toPlain(bank.current[size_t(k)])); }
    void update(const Params& params);
    void dynamicOffsets(int character);
    void applyRules(int type, int character);
    void applyUserBands(double amount);
    void designStages();
    void designDetectors(int character);
    void processBlock(const Params& params, float* left, float* right, int n);

    const KindDesc* desc;
    b::KnobBank bank;
    std::array<StageSpec, kNumStages> spec{};
    // Two filter states per stage with the same coefficients: A runs left or mid, B runs right or
    // side.
    std::array<b::BiquadD, kNumStages> chainA{}, chainB{};
    std::array<bool, kNumStages> stageActive{};
    std::array<int, kNumStages> activeList{}; // the active stages in chain order
    int activeCount = 0;
    std::array<Detector, kNumBands> detector{};
    std::array<float, kNumBands> levelDb{-120.0f, -120.0f, -120.0f, -120.0f};
    std::array<float, kNumBands> dynOffsetDb{};
    // The countdown carries over between calls to run, so updates come at a steady spacing
    // whatever the host's block size.
    int samplesToUpdate = 0;
    float mixNow = 1.0f, mixTarget = 1.0f, mixCoef = 0.0f;
    bool mixReady = false;
    std::array<float, kNumExtra> extraValues{};
    // The type and character the detectors were last run with; a change clears their envelopes.
    int envType = -1, envCharacter = -1;
    // Together with designKnobs, this is what the current coefficients were computed from. update
    // skips the design work while it matches, and dirty forces the work for inputs it doesn't
    // cover.
    int designType = -1, designCharacter = -1;
    std::array<float, kNumKnobs> designKnobs{};
    bool dirty = true;
};

void Equalizer::setInstanceData(const FxInstanceData* data, EffectHost* /*host*/)
{
    // The values are copied, with missing or non-finite ones becoming 0, which the rules read as
    // "not set" or "off". Since they aren't part of the comparison in update, dirty has to be set
    // here.
    extraValues.fill(0.0f);
    if (data != nullptr) {
        const size_t count = std::min(data->extra.size(), size_t(kNumExtra));
        for (size_t i = 0; i < count; ++i)
            extraValues[i] = std::isfinite(data->extra[i]) ? data->extra[i] : 0.0f;
    }
    dirty = true;
}

void Equalizer::prepareFx()
{
    // Both constants give a glide of 20 ms, but bank.coef is applied once per 32 samples and
    // mixCoef at each sample. At 48 kHz they are about 0.967 and 0.999. The 32 has to agree with
    // the spacing of the updates.
    bank.coef = float(std::exp(-32.0 / (0.02 * sampleRate)));
    bank.primed = false;
    mixCoef = float(std::exp(-1.0 / (0.02 * sampleRate)));
}

void Equalizer::resetFx()
{
    for (int s = 0; s < kNumStages; ++s) {
        chainA[size_t(s)].clear();
        chainB[size_t(s)].clear();
    }
    for (Detector& d : detector) {
        d.filter.clear();
        d.env = 0.0;
    }
    dynOffsetDb.fill(0.0f);
    levelDb.fill(-120.0f);
    // A countdown of 0 makes the next run design the filters before it processes a sample, and
    // mixReady = false makes the mix start at its target instead of gliding there.
    samplesToUpdate = 0;
    mixReady = false;
    bank.primed = false;
    dirty = true;
}

void Equalizer::dynamicOffsets(int character)
{
    static constexpr float kKnee[8] = {12, 12, 12, 12, 12, 3, 24, 12};
    // The Shape knob moves the threshold from -50 to 0 dB. x then rises from 0 to 1 across the
    // knee, centred on the threshold.
    const double threshold = -50.0 + 50.0 * double(bank.current[kShape]);
    const double knee = kKnee[std::clamp(character, 0, 7)];
    const int gainKnob[kNumBands] = {kLow, kBody, kBite, kAir};
    for (int k = 0; k < kNumBands; ++k) {
        const double g = plain(gainKnob[k]);
        const double x = std::clamp((double(levelDb[size_t(k)]) - threshold) / knee + 0.5, 0.0, 1.0);
        // With the factor -2 a loud band ends at the opposite of its set gain; character 4 ends at
        // no gain. Example: gain 6, threshold -25, knee 12 and level -22 give x = 0.75 and an
        // offset of -9, so the band plays at -3 dB. A knob at about zero has nothing to move.
        dynOffsetDb[size_t(k)] = std::abs(g) < 0.01 ? 0.0f : float((character == 4 ? -1.0 : -2.0) * g * x);
    }
}

// Gains are scaled by Amount first, so the ceilings and limits below see the scaled value. Each
// type picks shapes, Q values and extra stages in the switch; the common part after it places the
// tilt, the bands and the cuts. It relies on spec having been cleared, as it only switches stages
// on.
void Equalizer::applyRules(int type, int c)
{
    const double sr = sampleRate;
    const int ci = std::clamp(c, 0, 7);
    const double A = plain(kAmount) / 100.0;
    const double p = double(bank.current[kShape]);
    const double slant = plain(kSlant) * A;
    double low = plain(kLow) * A, body = plain(kBody) * A, bite = plain(kBite) * A, air = plain(kAir) * A;
    const double lowHz = plain(kLowHz), bodyHz = plain(kBodyHz), biteHz = plain(kBiteHz);
    // Keeps the Air band below the Nyquist frequency at low sample rates; at 44.1 kHz the limit is
    // 19845 Hz.
    const double airHz = std::min(plain(kReach), 0.45 * sr);
    const auto ex = [this](int i) { return double(extraValues[size_t(i)]); };
    const double lowQ = ex(0), bodyQ = ex(1), biteQ = ex(2), airQ = ex(3);

    BQ lowShape = BQ::LowShelf;
    BQ airShape = c < 7 ? BQ::HighShelf : BQ::Bell;
    double bodyQOverride = 0.0, biteQOverride = 0.0, airQAdd = 0.0, pivot = 1000.0, lowFreq = lowHz;
    bool doubled = false, shelves = false;
    double qBell = 0.7071, qShelf = 0.7071;
    // Writes the complete stage, so a later call for the same stage replaces an earlier one. The
    // two-shelf case further down depends on that.
    auto set = [this](int s, BQ shape, double f, double q, double g) { spec[size_t(s)] = {shape, f, q, g, true}; };

    switch (type) {
    case kSurgical: {
        static constexpr double kBell[8] = {1, 2, 0.5, 1, 1, 1, 1, 1};
        // Moves Q evenly by ear: Shape 0, 0.5 and 1 give about 0.18, 1 and 5.7. The shelves use
        // the square root, so they change less than the bells.
        const double s = std::exp2(5.0 * (p - 0.5));
        qBell = s * kBell[ci];
        qShelf = 0.7071 * std::sqrt(s);
        if (c >= 7)
            lowShape = BQ::Bell;
        if (c == 4)
            bodyQOverride = 0.4 * s;
        if (c == 5)
            pivot = 300.0;
        if (c == 6)
            pivot = 3000.0;
        doubled = c == 3;
        break;
    }
    case kBritish: {
        static constexpr double kCeiling[8] = {18, 24, 18, 18, 18, 18, 80, 18};
        // A soft ceiling: small gains pass almost unchanged and large ones level off at e. With e
        // = 18, a gain of 18 becomes about 13.7 dB and 60 stays just under 18.
        const double e = kCeiling[ci];
        for (double* g : {&low, &body, &bite, &air})
            *g = e * std::tanh(*g / e);
        qBell = c == 1 ? 0.55 : c == 2 ? 1.5 : 0.9;
        qShelf = 0.5 + 1.5 * p;
        airShape = BQ::HighShelf;
        if (c == 3)
            airQAdd = 0.8;
        if (c == 4)
            lowFreq = 0.6 * lowHz;
        doubled = c == 5;
        break;
    }
    case kAmerican: {
        static constexpr double kBell[8] = {0.7, 2.0, 0.45, 0.7, 0.7, 0.7, 0.7, 0.7};
        for (double* g : {&low, &body, &bite, &air}) {
            if (c == 5)
                *g = std::min(*g, 0.0);
            if (c == 4)
                *g = std::max(*g, 0.0);
        }
        // Bells narrow as they are pushed, and t sets how fast. For a Body gain of 12 and a base Q
        // of 0.7, Shape 0 gives 4.9 and Shape 1 gives 0.98. From character 7 on, cuts are twice as
        // narrow as boosts.
        const double t = 2.0 + 28.0 * p;
        qBell = kBell[ci];
        bodyQOverride = qBell * (1.0 + std::abs(body) / t) * (body < 0.0 && c >= 7 ? 2.0 : 1.0);
        biteQOverride = qBell * (1.0 + std::abs(bite) / t) * (bite < 0.0 && c >= 7 ? 2.0 : 1.0);
        qShelf = c == 6 ? 0.5 + 0.25 * (1.0 + std::abs(low) / t) : 0.7071;
        if (c == 3)
            lowShape = BQ::Bell;
        airShape = BQ::HighShelf;
        break;
    }
    case kPassive: {
        static constexpr double kDip[8] = {2.2, 1.4, 3.5, 2.2, 2.2, 2.2, 2.2, 2.0};
        if (c == 6)
            for (double* g : {&low, &body, &bite, &air})
                if (*g < 0.0)
                    *g *= 1.5;
        // A Low boost brings a dip just above it. Low at 12 dB and 80 Hz with Shape 0.5 gives -4.5
        // dB at 176 Hz in character 0.
        if (low > 0.0)
            set(kLowDip, BQ::Bell, kDip[ci] * lowHz, 0.6, -0.75 * p * low);
        qBell = c >= 7 ? 0.4 : 0.5;
        qShelf = c == 5 ? 0.4 : c >= 7 ? 0.45 : 0.55;
        airShape = c == 4 ? BQ::Bell : BQ::HighShelf;
        if (c == 3 && air > 0.0)
            set(kAirDip, BQ::Bell, 0.45 * airHz, 0.6, -0.5 * p * air);
        break;
    }
    case kOpen: {
        static constexpr double kBell[8] = {0.45, 0.3, 0.45, 0.45, 0.45, 0.35, 1.0, 0.45};
        // The sheen is a second shelf above Air, tied to its gain: with Air at 10 dB and Shape 0.5
        // it adds 3 dB. It follows the sign of Air, so a cut is deepened too.
        if (air != 0.0)
            set(kSheen, BQ::HighShelf, std::min(0.45 * sr, (c == 4 ? 1.4 : 1.9) * airHz), 0.5, 0.6 * p * air);
        qBell = kBell[ci];
        qShelf = c == 6 ? 0.9 : c == 5 ? 0.4 : 0.5;
        // Body and Bite are split into half a shelf and half a bell. The shelves must be set
        // before the gains are halved, or they would get a quarter.
        if (c == 3) {
            if (body != 0.0)
                set(kBodyExtra, BQ::LowShelf, bodyHz, 0.5, body / 2.0);
            if (bite != 0.0)
                set(kBiteExtra, BQ::HighShelf, biteHz, 0.5, bite / 2.0);
            body /= 2.0;
            bite /= 2.0;
        }
        shelves = c == 2;
        if (c >= 7)
            airShape = BQ::Bell;
        break;
    }
    case kDynamic: {
        qBell = 0.9;
        qShelf = 0.7071;
        airShape = BQ::HighShelf;
        // Built again from the plain knob so that Amount scales the level-driven offset together
        // with the set gain. At Amount 0 the bands therefore stay flat at any level.
        low = (plain(kLow) + dynOffsetDb[0]) * A;
        body = (plain(kBody) + dynOffsetDb[1]) * A;
        bite = (plain(kBite) + dynOffsetDb[2]) * A;
        air = (plain(kAir) + dynOffsetDb[3]) * A;
        break;
    }
    default: { // Chisel
        static constexpr double kBell[8] = {1.0, 1.4, 1.0, 1.0, 0.5, 0.8, 1.0, 1.2};
        qShelf = 0.7071 + 0.8 * p;
        // Squaring p leaves fine control at the wide end: Shape 0, 0.5 and 1 give 2, 9 and 30
        // before the character's factor.
        qBell = (2.0 + 28.0 * p * p) * kBell[ci];
        if (c == 3)
            qBell *= 1.0 + 0.1 * std::max(std::abs(body), std::abs(bite));
        // Both Butterworth sections at half the Low frequency remove what lies below it, whatever
        // the band gains are.
        if (c == 6) {
            set(kAirDip, BQ::HighPass, 0.5 * lowHz, kButterQ1, 0.0);
            set(kChiselSecond, BQ::HighPass, 0.5 * lowHz, kButterQ2, 0.0);
        }
        if (c == 5) {
            set(kAirDip, BQ::HighPass, 300.0, 0.7071, 0.0);
            set(kChiselSecond, BQ::LowPass, 3400.0, 0.7071, 0.0);
        }
        if (c >= 7) {
            set(kAirDip, BQ::HighPass, 180.0, 0.7071, 0.0);
            qBell *= 1.5;
        }
        // Must come after the changes to qBell above. The division by 4 makes the notch wider than
        // the bell it takes over from, with 0.5 as the widest.
        const double notchQ = std::max(qBell / 4.0, 0.5);
        auto band = [&](double gain, double hz, double userQ, int main, int second) {
            // Cuts of 18 dB or more become a notch, except in character 4. The gain already
            // includes Amount, so a knob at -10 crosses the limit at 200 percent. A band at zero
            // sets no stage.
            if (c != 4 && gain <= -18.0) {
                set(main, BQ::Notch, hz, notchQ, 0.0);
                if (c == 2) {
                    set(second, BQ::Notch, std::min(0.45 * sr, 2.0 * hz), notchQ, 0.0);
                    set(kTripleNotch, BQ::Notch, std::min(0.45 * sr, 3.0 * hz), notchQ, 0.0);
                }
            } else if (gain != 0.0) {
                set(main, BQ::Bell, hz, userQ > 0.0 ? userQ : qBell, gain);
            }
        };
        band(body, bodyHz, bodyQ, kBodyBand, kBodyExtra);
        band(bite, biteHz, biteQ, kBiteBand, kBiteExtra);
        lowShape = BQ::LowShelf;
        airShape = BQ::HighShelf;
        break;
    }
    }

    // Two opposite shelves around one pivot make the tilt: at slant 6 the lows go down 6 dB and
    // the highs up 6 dB.
    if (slant != 0.0) {
        set(kTiltLow, BQ::LowShelf, pivot, 0.5, -slant);
        set(kTiltHigh, BQ::HighShelf, pivot, 0.5, slant);
    }
    if (low != 0.0) {
        // A Q set in the instance data wins over the one the type worked out.
        const double q = lowQ > 0.0 ? lowQ : lowShape == BQ::Bell ? qBell : qShelf;
        // Decibels add along the chain, so two shelves of half the gain reach the same level with
        // a steeper slope.
        if (doubled && lowShape == BQ::LowShelf) {
            set(kLowBand, BQ::LowShelf, lowFreq, q, low / 2.0);
            set(kLowSecond, BQ::LowShelf, lowFreq, q, low / 2.0);
        } else {
            set(kLowBand, lowShape, lowFreq, q, low);
        }
    }
    // Chisel has already placed Body and Bite as bells or notches, and setting them again here
    // would undo the notches.
    if (type != kChisel) {
        if (body != 0.0) {
            double q = bodyQ > 0.0 ? bodyQ : bodyQOverride > 0.0 ? bodyQOverride : qBell;
            if (type == kBritish && c >= 7)
                q *= 1.0 + std::abs(body) / 12.0;
            set(kBodyBand, BQ::Bell, bodyHz, q, body);
        }
        if (bite != 0.0)
            set(kBiteBand, BQ::Bell, biteHz, biteQ > 0.0 ? biteQ : biteQOverride > 0.0 ? biteQOverride : qBell, bite);
        // Replaces the two bells just set with shelves, Body below its frequency and Bite above.
        if (shelves) {
            if (body != 0.0)
                set(kBodyBand, BQ::LowShelf, bodyHz, 0.5, body);
            if (bite != 0.0)
                set(kBiteBand, BQ::HighShelf, biteHz, 0.5, bite);
        }
    }
    if (air != 0.0) {
        // The extra Q applies to shelves only, where it makes a stronger bump at the corner.
        const double q = airQ > 0.0 ? airQ : airShape == BQ::Bell ? qBell : qShelf + airQAdd;
        if (doubled && airShape == BQ::HighShelf) {
            set(kAirBand, BQ::HighShelf, airHz, q, air / 2.0);
            set(kAirSecond, BQ::HighShelf, airHz, q, air / 2.0);
        } else {
            set(kAirBand, airShape, airHz, q, air);
        }
    }
    // The cuts share the frequencies of Low and Air, so those knobs move them. They have no gain
    // and stay in the chain even at Amount 0.
    if (ex(4) > 0.5) {
        set(kLowCut, BQ::HighPass, lowHz, kButterQ1, 0.0);
        set(kLowCut + 1, BQ::HighPass, lowHz, kButterQ2, 0.0);
    }
    if (ex(5) > 0.5) {
        set(kHighCut, BQ::LowPass, airHz, kButterQ1, 0.0);
        set(kHighCut + 1, BQ::LowPass, airHz, kButterQ2, 0.0);
    }
    applyUserBands(A);
}

void Equalizer::applyUserBands(double amount)
{
    static constexpr BQ kShapes[5] = {BQ::Bell, BQ::HighPass, BQ::LowPass, BQ::LowShelf, BQ::HighShelf};
    for (int j = 0; j < 4; ++j) {
        // The five values of a band are frequency, gain, Q, shape and an on switch, in that order.
        const float* u = &extraValues[size_t(6 + 5 * j)];
        if (u[4] < 0.5f)
            continue;
        const double f = u[0] < 20.0f ? 20.0 : std::min(double(u[0]), 0.45 * sampleRate);
        // The limit is applied before Amount, so at 200 percent a band can reach 60 dB either way.
        const double g = amount * std::clamp(double(u[1]), -30.0, 30.0);
        const double q = std::clamp(u[2] > 0.0f ? double(u[2]) : 0.7071, 0.1, 40.0);
        const int shape = std::clamp(int(std::lround(u[3])), 0, 4);
        StageSpec& first = spec[size_t(kUser + 2 * j)];
        StageSpec& second = spec[size_t(kUser + 2 * j + 1)];
        // Cuts use both stages. The second Q is scaled so that 0.7071 gives the plain Butterworth
        // slope, while a higher value such as 1.4142 gives 2.61 and a peak at the corner.
        if (shape == 1 || shape == 2) {
            first = {kShapes[shape], f, kButterQ1, 0.0, true};
            second = {kShapes[shape], f, q * kButterQ2 / 0.7071, 0.0, true};
        } else if (g != 0.0) {
            // Shelves are held to a Q of 2, while bells may go up to 40. A gain of zero leaves the
            // stage off.
            first = {kShapes[shape], f, shape == 0 ? q : std::min(q, 2.0), g, true};
        }
    }
}

void Equalizer::designStages()
{
    for (int s = 0; s < kNumStages; ++s) {
        const StageSpec& st = spec[size_t(s)];
        const bool gainShape = st.shape == BQ::Bell || st.shape == BQ::LowShelf || st.shape == BQ::HighShelf;
        b::BiquadD& a = chainA[size_t(s)];
        b::BiquadD& c = chainB[size_t(s)];
        // A bell or shelf at 0 dB changes nothing and is left out to save work, while cuts and
        // notches have no gain and run whenever they are on.
        if (st.on && (st.gainDb != 0.0 || !gainShape)) {
            const b::Coefs k = b::design(st.shape, st.freq, st.q, st.gainDb, sampleRate);
            // A stage that comes back would start with memory of old sound, so it is cleared on
            // entry. One that is already running keeps its state, since clearing it during a glide
            // would click.
            if (!stageActive[size_t(s)]) {
                a.clear();
                c.clear();
            }
            a.set(k);
            c.set(k);
            stageActive[size_t(s)] = true;
        } else {
            a.set(b::Coefs{});
            c.set(b::Coefs{});
            stageActive[size_t(s)] = false;
        }
    }
    // The list is built in rising stage number, which is the order in which processBlock runs the
    // filters.
    activeCount = 0;
    for (int s = 0; s < kNumStages; ++s)
        if (stageActive[size_t(s)])
            activeList[size_t(activeCount++)] = s;
}

void Equalizer::designDetectors(int character)
{
    // Character 1 reacts within 1 ms and character 2 takes 60 ms; character 7 catches peaks in 0.3
    // ms and lets go over 300 ms.
    static constexpr double kAttackMs[8] = {10, 1, 60, 10, 10, 10, 10, 0.3};
    static constexpr double kReleaseMs[8] = {150, 40, 700, 150, 150, 150, 150, 300};
    const int ci = std::clamp(character, 0, 7);
    const double sr = sampleRate;
    const double freq[kNumBands] = {plain(kLowHz), plain(kBodyHz), plain(kBiteHz), std::min(plain(kReach), 0.45 * sr)};
    for (int k = 0; k < kNumBands; ++k) {
        Detector& d = detector[size_t(k)];
        // Character 3 doesn't tune the detectors to the bands: the four get the same coefficients
        // and so measure the same level.
        if (character == 3) {
            d.filter.set(b::Coefs{});
        } else {
            const double w = freq[k] < 1.0 ? 2.0 * std::numbers::pi / sr
                                           : 2.0 * std::numbers::pi * std::min(freq[k], 0.4999 * sr) / sr;
            // A band-pass with a Q of 1 and a gain of 1 at its centre, so the detector reads a
            // tone at the band's frequency at its true level.
            const double alpha = std::sin(w) / 2.0;
            const double norm = 1.0 + alpha;
            d.filter.set({alpha / norm, 0.0, -alpha / norm, -2.0 * std::cos(w) / norm, (1.0 - alpha) / norm});
        }
        // Time in milliseconds to a per-sample coefficient: 10 ms at 48 kHz is 480 samples and
        // gives about 0.998.
        d.attack = std::exp(-1.0 / (kAttackMs[ci] * 0.001 * sr));
        d.release = std::exp(-1.0 / (kReleaseMs[ci] * 0.001 * sr));
    }
}

void Equalizer::update(const Params& params)
{
    // Gliding must come first, since the comparison and the rules below read the new knob
    // positions. It happens even when the design work is then skipped.
    bank.glide();
    samplesToUpdate = kChunk;
    const int rawType = int(params.type);
    const int character = int(params.menu1);
    // The Dynamic type is excluded because its gains follow the sound even while the knobs rest.
    if (!dirty && rawType == designType && rawType != kDynamic && character == designCharacter
        && bank.current == designKnobs)
        return;
    dirty = false;
    designType = rawType;
    designCharacter = character;
    designKnobs = bank.current;
    const int type = std::clamp(rawType, 0, 6);
    // Has to run before applyRules, which adds these offsets to the band gains.
    if (type == kDynamic)
        dynamicOffsets(character);
    // The rules only switch stages on, so whatever the last type or character left behind must be
    // removed here.
    for (StageSpec& s : spec)
        s = StageSpec{};
    applyRules(type, character);
    designStages();
    if (type == kDynamic)
        designDetectors(character);
}

// Processes one piece with fixed coefficients. It can leave early when no stage is active, but not
// in the Dynamic type, whose detectors must keep listening, nor with "Delta" on, where an
// unchanged signal has to come out as silence, nor while the mix is still gliding.
void Equalizer::processBlock(const Params& params, float* left, float* right, int n)
{
    const int focus = std::clamp(int(params.menu2), 0, 4);
    const bool dynamic = std::clamp(int(params.type), 0, 6) == kDynamic;
    // With a focus other than Stereo one of the two channels skips the filters and passes through
    // unchanged.
    const bool runA = focus == kStereo || focus == kMid || focus == kLeft;
    const bool runB = focus == kStereo || focus == kSide || focus == kRight;
    const bool midSide = focus == kMid || focus == kSide;
    // Nothing to do: the output would be the input, bit for bit.
    if (activeCount == 0 && !dynamic && !params.pill1 && mixNow == mixTarget)
        return;
    for (int i = 0; i < n; ++i) {
        const float dryL = left[i], dryR = right[i];
        double a = dryL, c = dryR;
        if (midSide) {
            a = (double(dryL) + double(dryR)) / 2.0;
            c = (double(dryL) - double(dryR)) / 2.0;
        }
        if (dynamic) {
            // The detectors hear what the filters work on: the focused channel, or the average of
            // both channels for Stereo, so that left and right get the same gain.
            const double d = focus == kStereo     ? (double(dryL) + double(dryR)) / 2.0
                : focus == kLeft || focus == kMid ? a
                                                  : c;
            for (Detector& det : detector) {
                const double y = std::abs(det.filter.process(d));
                // A rising level uses the attack and a falling one the release. The closer the
                // coefficient is to 1, the more of the old envelope remains.
                det.env = y + (det.env - y) * (y > det.env ? det.attack : det.release);
                // Without this a fading envelope would sink into denormal numbers, which are slow
                // to compute on many processors.
                if (std::abs(det.env) < 1e-20)
                    det.env = 0.0;
            }
        }
        for (int i = 0; i < activeCount; ++i) {
            const size_t s = size_t(activeList[size_t(i)]);
            if (runA)
                a = chainA[s].process(a);
            if (runB)
                c = chainB[s].process(c);
        }
        mixNow = mixTarget + (mixNow - mixTarget) * mixCoef;
        const float wetL = midSide ? float(a + c) : float(a);
        const float wetR = midSide ? float(a - c) : float(c);
        // "Delta" plays only what the equalizer changes, so Mix acts as its volume.
        if (params.pill1) {
            left[i] = (wetL - dryL) * mixNow;
            right[i] = (wetR - dryR) * mixNow;
        } else if (mixNow < 1.0f) {
            left[i] = dryL + (wetL - dryL) * mixNow;
            right[i] = dryR + (wetR - dryR) * mixNow;
        } else {
            left[i] = wetL;
            right[i] = wetR;
        }
    }
    if (dynamic)
        for (int k = 0; k < kNumBands; ++k) {
            // The floor matches the formula, as 1e-6 is exactly -120 dB, and it keeps the
            // logarithm away from zero. The next update reads these levels.
            const double e = 1.4142 * detector[size_t(k)].env;
            levelDb[size_t(k)] = e <= 1e-6 ? -120.0f : float(20.0 * std::log10(e));
        }
}

void Equalizer::run(const Params& params, float* left, float* right, int n, const HostTime& /*time*/)
{
    bank.setTarget(params.knobs, *desc);
    // Envelopes measured with other detector settings would steer the new ones wrongly at first.
    if (params.type != envType || params.menu1 != envCharacter) {
        envType = params.type;
        envCharacter = params.menu1;
        for (Detector& d : detector)
            d.env = 0.0;
    }
    const KnobDesc& mixKnob = desc->knobs[kMix];
    // Mix doesn't use the bank: it has its own glide at each sample. Without knob values it counts
    // as fully wet.
    const float mixNorm = params.knobs != nullptr ? clampSafe(params.knobs[kMix], 0.0f, 1.0f) : 1.0f;
    mixTarget = mixKnob.toPlain(mixNorm) / 100.0f;
    if (!mixReady) {
        mixNow = mixTarget;
        mixReady = true;
    }
    int done = 0;
    while (done < n) {
        if (samplesToUpdate <= 0)
            update(params);
        // A piece ends at the next update or at the end of the buffer, whichever comes first. With
        // 10 samples left from the last call, the first piece is 10 long and an update follows.
        const int count = std::min(n - done, samplesToUpdate);
        processBlock(params, left + done, right + done, count);
        samplesToUpdate -= count;
        done += count;
    }
}

} // namespace equalizer

const KindDesc& EqualizerDesc()
{
    // Built once on the first call and kept for the rest of the program, so the pointer that the
    // effect stores in its constructor stays valid.
    static const KindDesc desc = [] {
        KindDesc d;
        d.kind = Kind::Equalizer;
        // The position of a character is the number the rules test: "Triple Notch" is third in
        // Chisel and is handled there as c == 2.
        d.types = {
            {"Surgical", "", {"Plain", "Tight", "Broad", "Steep", "Scoop", "Deep Pivot", "Bright Pivot", "Four Bells"}},
            {"British",
             "",
             {"Desk", "Big Knob", "Ahead", "Iron Top", "Sub Iron", "Steep Iron", "Full Swing", "Mid Rise"}},
            {"American",
             "",
             {"Proportional", "Lasers", "Mellow", "Floor Lift", "Boost Only", "Cut Only", "Shelf Ride", "Bolt"}},
            {"Passive",
             "",
             {"Baseline", "Close Cut", "Far Cut", "Both Ends", "Bell Top", "Slow Top", "Deep Atten", "Revival"}},
            {"Open",
             "",
             {"Gloss", "Very Wide", "Two Shelves", "Twin Shelf", "Deep Reach", "Soft Knee", "Hard Knee", "Bell Air"}},
            {"Dynamic",
             "",
             {"Program Ride", "Quick", "Lazy", "Wideband", "Upward", "Hard Window", "Soft Window", "Peak Keep"}},
            {"Chisel",
             "",
             {"Resonator", "Scalpel", "Triple Notch", "Gain Peak", "Shallow", "Handset", "Sub Kill", "Tin"}},
        };
        // The ranges given here are what plain returns, so the formulas in applyRules depend on
        // them; a wider Amount, for example, would raise the gains.
        auto& k = d.knobs;
        k[equalizer::kSlant] = knob("Slant", "Tilts the whole sound. Up = brighter, down = darker. Centre = flat.",
                                    "dB", -6, 6, 0, 1.0f, true);
        k[equalizer::kAir] =
            knob("Air", "Turns the very top end up or down, up to 30 dB.", "dB", -30, 30, 0, 1.0f, true);
        k[equalizer::kAmount] = knob(
            "Amount", "Scales every boost and cut, 0 to 200 percent. Centre = as set, 0 = flat.", "%", 0, 200, 100);
        k[equalizer::kMix] = knob("Mix", "Dry against the EQ'd sound.", "%", 0, 100, 100);
        k[equalizer::kLowHz] =
            knob("Low Hz", "Where the Low band (the bass slice) sits, 20 to 500 Hz.", "Hz", 20, 500, 80, 0.38685280f);
        k[equalizer::kLow] = knob("Low", "Turns the Low band up or down, up to 30 dB.", "dB", -30, 30, 0, 1.0f, true);
        k[equalizer::kBodyHz] = knob("Body Hz", "Where the Body band (the warm middle slice) sits, 100 Hz to 3 kHz.",
                                     "Hz", 100, 3000, 400, 0.37201607f);
        k[equalizer::kBody] =
            knob("Body", "Turns the Body band up or down. Down = less boxiness.", "dB", -30, 30, 0, 1.0f, true);
        k[equalizer::kBiteHz] = knob("Bite Hz", "Where the Bite band (the presence slice) sits, 700 Hz to 14 kHz.",
                                     "Hz", 700, 14000, 3000, 0.40776417f);
        k[equalizer::kBite] =
            knob("Bite", "Turns the Bite band up or down. Up = more presence.", "dB", -30, 30, 0, 1.0f, true);
        k[equalizer::kReach] = knob("Reach", "Where the Air band (the top sparkle) starts, 6 to 20 kHz.", "Hz", 6000,
                                    20000, 10000, 0.67320722f);
        k[equalizer::kShape] =
            knob("Pinch", "How narrow every band is (Q). Up = needle-thin, down = wide and gentle.", "%", 0, 100, 50);
        // The first switch is params.pill1, and the order of menu2Options below must follow the
        // Focus enum.
        d.pillNames = {"Delta", "", ""};
        d.menuNames = {"Character", "Focus"};
        d.menu2Options = {"Stereo", "Mid", "Side", "Left", "Right"};
        d.hasBack = true;
        d.sync = SyncInfo{};
        d.knobText = nullptr;
        d.card = CardStart{};
        d.dice = DiceHints{.placedAs = Kind::Equalizer};
        d.graph = GraphRules{};
        return d;
    }();
    return desc;
}

const KindVariant* EqualizerVariant(int type)
{
    // The variants point at knobs within the same object, so it must stay in one place. As a
    // static that is never copied, it does.
    struct Store {
        std::array<KnobDesc, 7> knobs;
        std::array<KindVariant, 7> variants{};
        Store()
        {
            const char* names[7] = {"Pinch", "Slope", "Taper", "Dip", "Silk", "Pivot", "Sting"};
            const char* tips[7] = {
                "How narrow every band is (Q). Up = needle-thin, down = wide and gentle.",
                "Adds a bump and dip where the Low and Air shelves begin. Up = a bigger bump.",
                "How fast bands narrow when pushed. Up = they stay wide longer.",
                "How much it cuts just above a Low boost. Works while Low is boosted.",
                "Adds a second sheen above Air. Works while Air is not zero.",
                "The level where bands start to react. Up = only loud parts get cut.",
                "Band sharpness and ring. Up = sharper, more ringing bands.",
            };
            for (size_t t = 0; t < 7; ++t) {
                // Each type renames the Shape knob after what it does there. The range equals that
                // of the base knob, so the same position means the same value under either name.
                knobs[t] = knob(names[t], tips[t], "%", 0, 100, 50);
                variants[t].knobs[equalizer::kShape] = &knobs[t];
            }
        }
    };
    static const Store store;
    return type >= 0 && type < 7 ? &store.variants[size_t(type)] : nullptr;
}

std::unique_ptr<Effect> makeEqualizer()
{
    return std::make_unique<equalizer::Equalizer>();
}

} // namespace vtl::fx
