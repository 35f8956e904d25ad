/*
 * Splits stereo sound into three bands (two for one type) and squeezes each from both sides:
 * levels above one threshold are turned down, levels below a second one turned up. A static table
 * holds one set of settings per type and character. Once per chunk, controlUpdate turns that entry
 * and the gliding knobs into thresholds, slopes, coefficients and crossover designs. Between
 * updates, processSample uses these to split, measure, smooth a gain in dB, sum and mix each
 * frame. The chunk counter lives across calls to run, so updates do not depend on the host's block
 * size.
 */
#include "fx/Multiband.h"

#include "core/Numeric.h"
#include "fx/FxBase.h"
#include "fx/FxBlocks.h"
#include "fx/Ramp.h"
#include "fx/SoftClip.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace vtl::fx {

using b::knob;

namespace multiband {

// The order is shared: these values index the rows of the character table and must match the order
// of the type list in MultibandDesc.
enum Type { kThreeBand, kGentle, kHeavy, kSheen, kBassSafe, kSurge, kTwoBand, kStagger };
// Indexes the description's knobs, the bank's values and the incoming params.knobs alike, so
// moving an entry changes which incoming value drives which setting.
enum Knob { kAmount, kChase, kTopLift, kMix, kLowCross, kHighCross, kRaise, kPress, kGrip, kBass, kMids, kTreble };

using Triple = std::array<float, 3>;

// One character's settings; the defaults are the plain Three Band sound. A Triple runs low, mid,
// high. Times are at Chase 50. The press and raise scales multiply the slopes of all bands, the
// Mul triples those of single bands.
struct MultibandCharacter {
    Triple attackMs{3, 3, 3};
    Triple releaseMs{90, 90, 90};
    float pressScale = 1.0f;
    float raiseScale = 1.0f;
    Triple pressMul{1, 1, 1};
    Triple raiseMul{1, 1, 1};
    float squashDb = -24.0f;
    float liftDb = -38.0f;
    float liftMaxDb = 24.0f;
    float kneeDb = 6.0f;
    float lowCrossMul = 1.0f;
    float highCrossMul = 1.0f;
    float clip = 0.0f;
    float duck = 0.0f;
    // An offset in dB above the squash threshold, not an absolute level. Values of 90 and up
    // switch the ceiling off.
    float lowCeilDb = 99.0f;
    bool rmsDetect = true;
    bool oneDetector = false;
    bool crest = false;
    bool monoLow = false;
};

using Row = std::array<MultibandCharacter, 8>;

void times(MultibandCharacter& c, Triple attack, Triple release)
{
    c.attackMs = attack;
    c.releaseMs = release;
}

void scales(MultibandCharacter& c, float press, float raise)
{
    c.pressScale = press;
    c.raiseScale = raise;
}

// Each row is first filled with its type's common settings, then single characters change what
// differs. The second index is the Character menu position, so it must follow the order of the
// names in MultibandDesc.
std::array<Row, 8> buildCharacters()
{
    std::array<Row, 8> t{};
    MultibandCharacter base;

    Row& three = t[kThreeBand];
    three.fill(base);
    three[1].rmsDetect = false;
    times(three[2], {9, 9, 9}, {270, 270, 270});
    three[3].kneeDb = 14;
    three[4].oneDetector = true;
    times(three[5], {12, 3, 3}, {360, 90, 90});
    scales(three[6], 1.3f, 1.3f);
    three[6].liftMaxDb = 36;
    three[7].crest = true;

    MultibandCharacter gentle;
    times(gentle, {18, 18, 18}, {270, 270, 270});
    scales(gentle, 0.6f, 0.6f);
    gentle.kneeDb = 12;
    Row& g = t[kGentle];
    g.fill(gentle);
    g[0].kneeDb = 18;
    times(g[1], {36, 36, 36}, {405, 405, 405});
    times(g[2], {27, 27, 27}, {540, 540, 540});
    scales(g[3], 0.35f, 0.35f);
    g[4].releaseMs = {810, 810, 810};
    g[5].raiseMul = {1, 1, 0.4f};
    g[6].pressMul = {0.8f, 0.8f, 0.8f};
    scales(g[7], 0.25f, 0.25f);

    MultibandCharacter heavy;
    scales(heavy, 1.5f, 1.3f);
    // The squash threshold sits 6 dB below the default and the lift threshold stays at -38,
    // leaving 8 dB between them instead of 14.
    heavy.squashDb = -30;
    heavy.kneeDb = 3;
    heavy.clip = 1;
    Row& h = t[kHeavy];
    h.fill(heavy);
    h[1].clip = 2;
    h[2].clip = 0;
    h[3].squashDb = -36;
    h[3].liftMaxDb = 30;
    times(h[4], {0.9f, 0.9f, 0.9f}, {36, 36, 36});
    h[5].rmsDetect = false;
    // A zero width gives a hard corner; knee tests for it before dividing by the width.
    h[6].kneeDb = 0;
    h[6].rmsDetect = false;
    scales(h[7], 2.0f, 1.6f);
    h[7].clip = 1.5f;

    MultibandCharacter sheen;
    sheen.attackMs = {3, 3, 1.5f};
    sheen.raiseMul = {1, 1, 1.8f};
    sheen.liftDb = -34;
    Row& s = t[kSheen];
    s.fill(sheen);
    s[1].highCrossMul = 1.6f;
    s[2].highCrossMul = 0.6f;
    s[3].pressMul = {1, 1, 1.6f};
    times(s[4], {3, 3, 6}, {90, 90, 270});
    times(s[5], {3, 3, 0.45f}, {90, 90, 36});
    s[6].raiseMul = {0.5f, 0.6f, 1.8f};
    s[7].raiseMul = {1, 1, 2.5f};
    s[7].pressMul = {1, 1, 2};

    MultibandCharacter safe;
    // A zero raise slope keeps the low band from being lifted, whatever Amount and Raise say.
    safe.raiseMul = {0, 1, 1};
    Row& bs = t[kBassSafe];
    bs.fill(safe);
    bs[1].monoLow = true;
    times(bs[2], {12, 3, 3}, {360, 90, 90});
    bs[3].lowCeilDb = 0;
    // The split moves up by half here, so 120 Hz on the knob puts everything below about 180 Hz
    // into the mono low band.
    bs[4].monoLow = true;
    bs[4].lowCrossMul = 1.5f;
    bs[5].pressMul = {0, 1, 1};
    bs[6].kneeDb = 14;
    times(bs[7], {1.2f, 3, 3}, {45, 90, 90});
    bs[7].pressMul = {1.4f, 1, 1};

    MultibandCharacter surge;
    // With a press scale of 0 nothing is pushed down, leaving a pure upward lift. The squash
    // threshold still matters, as the lift threshold moves towards it at high Amount.
    scales(surge, 0.0f, 1.4f);
    Row& u = t[kSurge];
    u.fill(surge);
    u[1].liftDb = -44;
    u[1].liftMaxDb = 36;
    u[2].oneDetector = true;
    times(u[3], {0.9f, 0.9f, 0.9f}, {36, 36, 36});
    u[4].liftMaxDb = 6;
    u[5].liftDb = -35;
    u[5].raiseMul = {0.4f, 1, 1.8f};
    times(u[6], {6, 6, 6}, {180, 180, 180});
    u[6].rmsDetect = false;
    u[7].raiseScale = 2;
    u[7].liftDb = -30;
    u[7].liftMaxDb = 30;

    MultibandCharacter two;
    two.duck = 0.5f;
    Row& w = t[kTwoBand];
    // Characters 1 and 2 keep the common settings because their difference lies in the split
    // frequency, which controlUpdate picks by menu position.
    w.fill(two);
    w[3].duck = 0.7f;
    w[3].pressMul = {1.6f, 1, 1};
    w[4].pressMul = {0.6f, 1, 1};
    w[4].kneeDb = 14;
    w[5].pressMul = {1, 1, 1.6f};
    w[5].raiseMul = {1, 1, 1.8f};
    times(w[6], {9, 9, 9}, {270, 270, 270});
    times(w[7], {0.9f, 0.9f, 0.9f}, {36, 36, 36});

    Row& st = t[kStagger];
    // Low band times are multiplied by the spread and high band times divided by it. A spread of 6
    // gives attacks of 18, 3 and 0.5 ms. Entry 3 is replaced below by a reversed order, slowest at
    // the top.
    const float spread[8] = {3, 6, 1.7f, 1, 3, 3, 10, 3};
    for (int c = 0; c < 8; ++c) {
        MultibandCharacter& r = st[size_t(c)];
        r = base;
        const float m = spread[c];
        times(r, {3 * m, 3, 3 / m}, {90 * m, 90, 90 / m});
    }
    times(st[3], {1, 3, 9}, {30, 90, 270});
    // Comes on top of the spread of 3: the low attack goes from 9 to 27 ms and its release from
    // 270 to 810 ms.
    st[4].attackMs[0] *= 3;
    st[4].releaseMs[0] *= 3;
    st[5].attackMs[2] *= 0.3f;
    st[5].releaseMs[2] *= 0.3f;
    scales(st[7], 1.6f, 1.4f);
    return t;
}

// The constructor calls this, so the table is already built by the time run looks up a character.
const std::array<Row, 8>& characters()
{
    static const std::array<Row, 8> table = buildCharacters();
    return table;
}

// The knee: a quadratic blend over kneeDb around 0, else the excess above 0.
inline float knee(float d, float k) noexcept
{
    // The curve meets the straight parts without a step. For a width of 6 it gives 0 at d = -3,
    // 0.75 at d = 0 and 3 at d = 3.
    if (k > 0.0f && std::abs(d) < k / 2.0f)
        return (d + k / 2.0f) * (d + k / 2.0f) / (2.0f * k);
    return std::max(d, 0.0f);
}

class Multiband final : public FxBase {
public:
    Multiband() : desc(&MultibandDesc()), character(characters()[0][0]) {}

    Kind kind() const override { return Kind::Multiband; }
    // Its gains go on from one type to the next; faded through its dry
    // signal, which it holds down, the sound would swell.
    bool typeChangeSteps(int, int) const override { return false; }

protected:
    void prepareFx() override;
    void resetFx() override;
    void run(const Params& params, float* left, float* right, int n, const HostTime& time) override;

private:
    // The bank glides in knob position, so the conversion to plain units comes after the
    // smoothing.
    float plain(int k) const { return desc->knobs[size_t(k)].toPlain(bank.current[size_t(k)]); }
    void controlUpdate(const Params& params);
    void processSample(const Params& params, float& left, float& right);

    const KindDesc* desc;
    b::KnobBank bank;
    int samplesToUpdate = 0;
    MultibandCharacter character;
    b::Crossover lowCross, highCross, phaseCross;
    // The designed values remember what the filters were last set up for; -1 matches no real split
    // and so forces a design.
    float lowSplitHz = 0.0f, highSplitHz = 0.0f, designedLowHz = -1.0f, designedHighHz = -1.0f;
    float amount = 0.0f, squashThresholdDb = 0.0f, liftThresholdDb = 0.0f;
    Triple press{}, raise{}, bandDb{}, attackCoef{}, releaseCoef{};
    float clipDrive = 0.0f;
    float msCoef = 0.0f, fastRise = 0.0f, fastFall = 0.0f, slowRise = 0.0f, slowFall = 0.0f;
    // Indexed by channel, then band. In Mid-Side the channels are mid and side, so the same memory
    // changes meaning when the Stereo menu moves.
    float meanSquare[2][3] = {}, fast[2][3] = {}, slow[2][3] = {}, gainDb[2][3] = {};
    float mixNow = 1.0f, mixTarget = 1.0f, mixCoef = 0.0f;
    bool mixReady = false;
    // A new instance starts into whatever it first hears: over its first 20 ms
    // (until the crossovers settle) the averages weigh the samples seen so
    // far equally, a band's level is at least its magnitude and the gains
    // meet their targets at once, so a start into a loud signal is not
    // louder than the steady state.
    bool warming = false;
    int warmCount = 0, warmLength = 1;
};

void Multiband::prepareFx()
{
    const float sr = float(sampleRate);
    // Equals 32 single-sample steps of a 20 ms time constant, since this glide is not advanced per
    // sample as the mix is.
    bank.coef = std::exp(-32.0f / (0.02f * sr));
    bank.primed = false;
    mixCoef = std::exp(-1.0f / (0.02f * sr));
    msCoef = std::exp(-1.0f / (0.005f * sr));
    // The fast follower rises in 0.5 ms and falls in 10 ms, the slow one takes 20 and 150 ms. At
    // an onset the fast one runs ahead, and that gap is what the crest measure reads.
    fastRise = std::exp(-1.0f / (0.0005f * sr));
    fastFall = std::exp(-1.0f / (0.01f * sr));
    slowRise = std::exp(-1.0f / (0.02f * sr));
    slowFall = std::exp(-1.0f / (0.15f * sr));
    // The start lasts as long as the crossovers take to settle.
    warmLength = std::max(int(0.02f * sr), 1);
}

// A gain of 0 dB is unity, so every band restarts unchanged in level. Clearing samplesToUpdate and
// the designed frequencies makes the next sample run controlUpdate first and set up the crossovers
// again. The coefficients from prepareFx are kept.
void Multiband::resetFx()
{
    lowCross.clear();
    highCross.clear();
    phaseCross.clear();
    for (int c = 0; c < 2; ++c)
        for (int b = 0; b < 3; ++b)
            meanSquare[c][b] = fast[c][b] = slow[c][b] = gainDb[c][b] = 0.0f;
    bank.primed = false;
    mixReady = false;
    warming = false;
    samplesToUpdate = 0;
    designedLowHz = designedHighHz = -1.0f;
}

// The glide must come first, as every plain() below reads the value it leaves. The type and
// character are clamped so that an index out of range cannot leave the table.
void Multiband::controlUpdate(const Params& params)
{
    bank.glide();
    const int type = std::clamp(int(params.type), 0, 7);
    character = characters()[size_t(type)][size_t(std::clamp(int(params.menu1), 0, 7))];
    const MultibandCharacter& ch = character;
    amount = plain(kAmount) / 100.0f;

    // Spans -20 to +20 dB and shifts both thresholds the same way. At Grip 100 the default pair
    // moves from -24 and -38 to -44 and -58, so more is squashed and less lifted.
    const float grip = (plain(kGrip) - 50.0f) * 0.4f;
    squashThresholdDb = ch.squashDb - grip;
    const float lift = ch.liftDb - grip;
    // Up to Amount 50 the lift threshold stays put; above, it closes in on the squash threshold
    // and meets it at 100. At 75 it is halfway, for the defaults -38 + 14 * 0.5 = -31 dB.
    liftThresholdDb = lift + (squashThresholdDb - lift) * std::clamp(2.0f * amount - 1.0f, 0.0f, 1.0f);

    // With Amount and Press at 50 and a scale of 1 this gives 0.75: of each dB above the threshold
    // a quarter remains, a 4:1 ratio.
    const float pressStrength = ch.pressScale * amount * 1.5f * plain(kPress) / 50.0f;
    const float raiseStrength = ch.raiseScale * amount * 1.5f * plain(kRaise) / 50.0f;
    const float top = plain(kTopLift) / 100.0f;
    for (size_t b = 0; b < 3; ++b) {
        // A slope of 1 already holds the band at the threshold. Beyond it, louder input would come
        // out quieter, hence the cap; the default setting reaches it from Amount 67 or so.
        press[b] = std::min(ch.pressMul[b] * pressStrength, 1.0f);
        raise[b] = std::min(ch.raiseMul[b] * raiseStrength * (b == 2 ? 1.0f + top : 1.0f), 1.0f);
    }
    // Top Lift acts twice, on the raise slope above and here as plain level: at 100 with Amount 50
    // it adds 2 dB to the high band.
    bandDb = {plain(kBass), plain(kMids), plain(kTreble) + 4.0f * top * amount};
    clipDrive = ch.clip * amount;

    // Doubles every 25 steps: Chase 75 is twice as fast, 100 four times and 0 a quarter. A 3 ms
    // attack becomes 0.75 ms at 100.
    const float speed = std::exp2((plain(kChase) - 50.0f) / 25.0f);
    const float sr = float(sampleRate);
    auto coefFor = [sr, speed](float ms) {
        const float t = ms / speed;
        return t <= 0.0f ? 0.0f : std::exp(-1.0f / (t * 0.001f * sr));
    };
    for (size_t b = 0; b < 3; ++b) {
        attackCoef[b] = coefFor(ch.attackMs[b]);
        releaseCoef[b] = coefFor(ch.releaseMs[b]);
    }

    const float lowHz = plain(kLowCross), highHz = plain(kHighCross);
    lowSplitHz = std::clamp(ch.lowCrossMul * lowHz, 20.0f, 0.2f * sr);
    const float highWanted = ch.highCrossMul * highHz;
    // Keeps the upper split at least an octave above the lower one. The limits cannot conflict, as
    // twice the highest low split is 0.4 of the sample rate, below the 0.45 allowed here.
    highSplitHz = std::min(std::max(highWanted, 2.0f * lowSplitHz), 0.45f * sr);
    // Two Band uses one split and takes it from highSplitHz, overwriting the value above.
    // Character 1 takes twice Low Cross, 2 takes High Cross, the others their geometric mean: 120
    // and 2500 Hz give about 548 Hz.
    if (params.type == kTwoBand) {
        const int c = int(params.menu1);
        const float x = c == 2 ? highHz : c == 1 ? 2.0f * lowHz : std::sqrt(lowHz * highHz);
        highSplitHz = std::clamp(x, 40.0f, 0.45f * sr);
    }
    // Filters are set up again just when their frequency moves. A new sample rate alone goes
    // unnoticed here, so it needs the invalidation in resetFx.
    if (lowSplitHz != designedLowHz) {
        lowCross.setup(lowSplitHz, 2, sampleRate);
        designedLowHz = lowSplitHz;
    }
    if (highSplitHz != designedHighHz) {
        highCross.setup(highSplitHz, 2, sampleRate);
        // Must share the design of highCross, since it stands in for that filter's phase on the
        // low band.
        phaseCross.setup(highSplitHz, 2, sampleRate);
        designedHighHz = highSplitHz;
    }
}

// Works on one frame in place, saving the dry pair first because the mix at the end overwrites it.
// After a reset, controlUpdate has to run before the first call.
void Multiband::processSample(const Params& params, float& left, float& right)
{
    const MultibandCharacter& ch = character;
    const bool twoBand = params.type == kTwoBand;
    const bool midSide = params.menu2 >= 2;
    const bool linked = params.menu2 <= 0;
    const bool crest = params.pill1 || ch.crest;
    const float dryL = left, dryR = right;
    float x[2] = {dryL, dryR};
    if (midSide) {
        // The halving here lets decoding be a plain sum and difference: left 1 and right 0 give
        // 0.5 and 0.5, then 1 and 0 again.
        x[0] = (dryL + dryR) / 2.0f;
        x[1] = (dryL - dryR) / 2.0f;
    }

    float band[2][3];
    for (int c = 0; c < 2; ++c) {
        if (twoBand) {
            highCross.process(x[c], c, band[c][0], band[c][2]);
            band[c][1] = 0.0f;
        } else {
            float rest, lowA, lowB;
            lowCross.process(x[c], c, band[c][0], rest);
            highCross.process(rest, c, band[c][1], band[c][2]);
            // The low band skips highCross, so it is split at the same frequency and summed again
            // to pick up the matching phase shift. Without this the bands would partly cancel
            // around the crossovers when added.
            phaseCross.process(band[c][0], c, lowA, lowB);
            band[c][0] = lowA + lowB;
        }
    }
    // Done before detection, so the band detectors see the averaged low. In Mid-Side the two
    // channels are mid and side, and averaging them would mix unlike signals.
    if (ch.monoLow && !midSide)
        band[0][0] = band[1][0] = (band[0][0] + band[1][0]) / 2.0f;

    // Within the start the k-th sample weighs 1 / k.
    float meanCoef = msCoef, rise[2] = {fastRise, slowRise}, fall[2] = {fastFall, slowFall};
    const bool warm = warming;
    if (warm) {
        // The first sample gets w = 0 and replaces the old average outright, the second w = 1/2,
        // the third 2/3. Taking the smaller of w and the normal coefficient hands over smoothly
        // once the average is long enough.
        const float w = 1.0f - 1.0f / float(++warmCount);
        warming = warmCount < warmLength;
        meanCoef = std::min(msCoef, w);
        for (int i = 0; i < 2; ++i) {
            rise[i] = std::min(rise[i], w);
            fall[i] = std::min(fall[i], w);
        }
    }
    float levelDb[2][3], transient[2][3];
    for (int c = 0; c < 2; ++c)
        for (int b = 0; b < 3; ++b) {
            // With one detector the unsplit channel drives every band, so the bands move together
            // except for their own slopes and times.
            const float in = ch.oneDetector ? x[c] : band[c][b];
            float level = std::abs(in);
            if (ch.rmsDetect) {
                float& m = meanSquare[c][b];
                m = in * in + (m - in * in) * meanCoef;
                // The factor of root two makes a steady sine read its peak: amplitude 1 has a mean
                // square of 0.5 and comes out as 0 dB, so the same thresholds suit both detectors.
                level = std::sqrt(m) * 1.4142135f;
                // A band still rising out of its crossover is ahead of its mean.
                if (warm)
                    level = std::max(level, std::abs(in));
            }
            levelDb[c][b] = toDb(level);
            transient[c][b] = 0.0f;
            if (crest) {
                const float mag = std::abs(in);
                float& f = fast[c][b];
                float& s = slow[c][b];
                f = flush(mag + (f - mag) * (mag > f ? rise[0] : fall[0]));
                s = flush(mag + (s - mag) * (mag > s ? rise[1] : fall[1]));
                // 0 when the fast follower is level with or below the slow one, 0.5 at 3 dB above
                // and 1 from 6 dB. The small offsets keep silence from dividing by zero.
                transient[c][b] = std::clamp(20.0f * std::log10((f + 1e-6f) / (s + 1e-6f)) / 6.0f, 0.0f, 1.0f);
            }
        }
    // The louder channel decides for both, so equal gains keep the stereo image in place.
    if (linked)
        for (int b = 0; b < 3; ++b) {
            levelDb[0][b] = levelDb[1][b] = std::max(levelDb[0][b], levelDb[1][b]);
            transient[0][b] = transient[1][b] = std::max(transient[0][b], transient[1][b]);
        }

    float wet[2];
    for (int c = 0; c < 2; ++c) {
        float sum = 0.0f;
        for (int b = 0; b < 3; ++b) {
            if (twoBand && b == 1)
                continue;
            const float e = levelDb[c][b];
            // With the defaults, a level of -12 dB is 12 dB over the threshold; times 0.75 that is
            // 9 dB of reduction.
            float down = knee(e - squashThresholdDb, ch.kneeDb) * press[size_t(b)];
            // From Amount 50 this takes off the full excess over the ceiling, whatever the press
            // slope. Taking the larger reduction keeps the two from adding up.
            if (b == 0 && ch.lowCeilDb < 90.0f)
                down = std::max(down, (e - (squashThresholdDb + ch.lowCeilDb)) * std::min(2.0f * amount, 1.0f));
            // The last factor fades the lift out from -65 to -80 dB so that near silence is not
            // raised. At -70 dB the default lift of 32 * 0.75 meets its 24 dB cap, and two thirds
            // of that, 16 dB, remains.
            const float up = std::min(ch.liftMaxDb, knee(liftThresholdDb - e, ch.kneeDb) * raise[size_t(b)])
                * std::clamp((e + 80.0f) / 15.0f, 0.0f, 1.0f);
            float target = up - down;
            if (twoBand && ch.duck > 0.0f) {
                // Each band is ducked by the other: 2 - b swaps low and high. With duck and Amount
                // at 0.5, every dB the other band is over the threshold costs this one half a dB.
                const float other = levelDb[c][2 - b];
                target -= 2.0f * ch.duck * amount * std::max(other - squashThresholdDb, 0.0f);
            }
            target = std::clamp(target, -48.0f, 36.0f);
            float& gd = gainDb[c][b];
            // A falling gain uses the attack time even when it is a lift being withdrawn; a rising
            // one uses the release.
            float coef = target < gd ? attackCoef[size_t(b)] : releaseCoef[size_t(b)];
            // A transient pushes the coefficient towards 1, where the gain stands still, so a hit
            // passes before the gain reacts. Half a transient turns 0.9 into 0.95.
            coef += (1.0f - coef) * transient[c][b];
            // Overrides the crest hold as well. A rising gain still takes its release time during
            // the start.
            if (warm && target < gd)
                coef = 0.0f;
            gd = flush(target + (gd - target) * coef);
            float y = band[c][b] * dbToGain(bandDb[size_t(b)] + gd);
            if (clipDrive > 0.0f) {
                // The clip level follows the squash threshold, 18 dB above it. Dividing the drive
                // out again keeps quiet samples near their level, while peaks are limited to cl /
                // (clipDrive + 1).
                const float cl = dbToGain(squashThresholdDb + 18.0f);
                y = cl * tanhP(y * (clipDrive + 1.0f) / cl) / (clipDrive + 1.0f);
            }
            sum += y;
        }
        // Bands limited one by one can still add up to a high peak, so the sum is rounded off as
        // well.
        wet[c] = clipDrive > 0.0f ? 1.2f * tanhP(sum / 1.2f) : sum;
    }
    if (midSide) {
        const float m = wet[0], s = wet[1];
        wet[0] = m + s;
        wet[1] = m - s;
    }
    // The mix moves per sample, apart from the bank. It blends against the untouched left and
    // right, which is why Mid-Side is decoded first.
    mixNow = mixTarget + (mixNow - mixTarget) * mixCoef;
    if (mixNow < 1.0f) {
        left = dryL + (wet[0] - dryL) * mixNow;
        right = dryR + (wet[1] - dryR) * mixNow;
    } else {
        left = wet[0];
        right = wet[1];
    }
}

void Multiband::run(const Params& params, float* left, float* right, int n, const HostTime& /*time*/)
{
    bank.setTarget(params.knobs, *desc);
    // Without a knob array the mix position is taken as fully up.
    const float mixNorm = params.knobs != nullptr ? clampSafe(params.knobs[kMix], 0.0f, 1.0f) : 1.0f;
    mixTarget = desc->knobs[kMix].toPlain(mixNorm) / 100.0f;
    // The first block after a reset starts at the wanted mix instead of gliding from an old one.
    if (!mixReady) {
        mixNow = mixTarget;
        mixReady = true;
    }
    // A wake from sleep is no start: its first hit keeps its attack.
    if (firstSound) {
        warming = true;
        warmCount = 0;
    }
    for (int i = 0; i < n; ++i) {
        // The count carries over from the last block, so a block may begin in the middle of a
        // chunk and run on the settings already worked out.
        if (samplesToUpdate <= 0) {
            controlUpdate(params);
            samplesToUpdate = kChunk;
        }
        processSample(params, left[i], right[i]);
        --samplesToUpdate;
    }
}

} // namespace multiband

// Built once and then shared by every instance, which keeps a pointer to it. The order of types,
// character names and Stereo options is a contract with the character table and with the menu
// tests in processSample.
const KindDesc& MultibandDesc()
{
    static const KindDesc desc = [] {
        KindDesc d;
        d.kind = Kind::Multiband;
        d.types = {
            {"Three Band",
             "",
             {"Straight Up", "Sharp Ears", "Long Ears", "Wide Corner", "One Detector", "Slow Low", "Twice Deep",
              "Full Crest"}},
            {"Gentle",
             "",
             {"Round Corner", "Slow Hands", "Long Window", "Half Slopes", "Long Tail", "Soft Top", "Even Bands",
              "Barely There"}},
            {"Heavy",
             "",
             {"Welded Shut", "Band Clip", "No Clip", "Deeper Jaws", "Fast Grind", "Peak Grab", "Wall Ears",
              "Total Squeeze"}},
            {"Sheen",
             "",
             {"Top Sheet", "Higher Split", "Lower Split", "Glass Ceiling", "Slow Shimmer", "Fast Shimmer",
              "Dark Source", "Sheen Wall"}},
            {"Bass Safe",
             "",
             {"Anchor Low", "Mono Low", "Slower Low", "Low Ceiling", "Reese Guard", "Free Low", "Wide Corner Low",
              "Tight Low"}},
            {"Surge",
             "",
             {"Tail Riser", "Deep Riser", "Tied Rise", "Fast Riser", "Capped Riser", "Top Riser", "Mean Ears",
              "Riser Wall"}},
            {"Two Band",
             "",
             {"Body Sparkle", "Low Split", "High Split", "Hard Body", "Soft Body", "Sparkle Wall", "Slow Pair",
              "Fast Pair"}},
            {"Stagger",
             "",
             {"Time Spread", "Wider Spread", "Narrow Spread", "Reverse Spread", "Slow Anchor", "Fast Top",
              "Deep Spread", "Spread Wall"}},
        };
        auto& k = d.knobs;
        k[multiband::kAmount] = knob(
            "Amount", "How strong the squash and lift are. 50 = classic, 100 = everything flattened.", "%", 0, 100, 50);
        k[multiband::kChase] =
            knob("Chase", "How fast it reacts. Down = breathing, up = grinding. 50 = the type's own speed.", "%", 0,
                 100, 50);
        k[multiband::kTopLift] = knob("Top Lift", "Extra lift on the high band. Up = more sparkle.", "%", 0, 100, 0);
        k[multiband::kMix] = knob("Mix", "Dry against squashed. Lower it to keep some punch.", "%", 0, 100, 100);
        k[multiband::kLowCross] = knob("Low Cross", "Where the low band ends and the middle begins, 30 to 300 Hz.",
                                       "Hz", 30, 300, 120, 0.48674878f);
        k[multiband::kHighCross] =
            knob("High Cross", "Where the high band begins, 1 to 8 kHz.", "Hz", 1000, 8000, 2500, 0.51665932f);
        k[multiband::kRaise] = knob("Raise", "How strongly quiet parts are lifted.", "%", 0, 100, 50);
        k[multiband::kPress] = knob("Press", "How strongly loud parts are pushed down.", "%", 0, 100, 50);
        k[multiband::kGrip] =
            knob("Grip", "Moves the levels where squashing and lifting start. Up = more squash, less lift.", "%", 0,
                 100, 50);
        k[multiband::kBass] = knob("Bass", "Low band level, up to 12 dB either way.", "dB", -12, 12, 0, 1.0f, true);
        k[multiband::kMids] = knob("Mids", "Middle band level, up to 12 dB either way.", "dB", -12, 12, 0, 1.0f, true);
        k[multiband::kTreble] =
            knob("Treble", "High band level, up to 12 dB either way.", "dB", -12, 12, 0, 1.0f, true);
        d.pillNames = {"Crest", "", ""};
        d.menuNames = {"Character", "Stereo"};
        d.menu2Options = {"Linked", "Free Pair", "Mid-Side"};
        d.hasBack = true;
        d.sync = SyncInfo{};
        d.knobText = nullptr;
        d.card = CardStart{};
        d.dice = DiceHints{.placedAs = Kind::Multiband};
        d.graph = GraphRules{};
        return d;
    }();
    return desc;
}

// Types differ through the character table, not through their descriptions, so there is nothing to
// return for any type.
const KindVariant* MultibandVariant(int /*type*/)
{
    return nullptr;
}

std::unique_ptr<Effect> makeMultiband()
{
    return std::make_unique<multiband::Multiband>();
}

} // namespace vtl::fx
