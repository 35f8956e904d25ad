/*
 * Produces one voice's noise as stereo audio, from either two seeded generators or a looped
 * recording, and holds the parameter tables that describe the layers. prepare() sets rates and
 * coefficients before audio and ends in reset(). noteOn() moves nothing by itself: it leaves a
 * restart flag, a start position and perhaps a pending seed, which the next render() that can use
 * them picks up. render() chooses the source, and each sample of a playing source goes through
 * output(), which glides the gains and feeds the level follower. silence() runs the same gains and
 * follower for a layer that is switched off.
 */
#include "mod/NoiseLayer.h"

#include "content/NoiseData.h"
#include "content/SampleData.h"
#include "core/Numeric.h"
#include "core/ParamGroup.h"
#include "core/Params.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace vtl {

// Returns what the last add() gave. The order of the loop fixes the registration order, layer 1
// before layer 2.
int addNoiseParams(ParamTable& t)
{
    int last = -1;
    for (int layer = 0; layer < noise::kNumLayers; ++layer)
        last = noise::layerParamGroup(layer).add(t);
    return last;
}

} // namespace vtl

namespace vtl::noise {

namespace {


// The numbers are the positions in the Playback choice list below, and render() compares the
// rounded parameter value with them, so list, enum and playbackName() must keep one order.
enum Playback : int { Random = 0, Envelope = 1, Free = 2 };

// The two seeds must differ: with equal ones both channels would carry the same noise and Width
// could not spread it. They hold until a note asks for a reseed.
constexpr uint64_t kSeedL = 11;
constexpr uint64_t kSeedR = 23;
// A shorter recording is rendered as silence. The loop region logic in render() relies on this
// minimum to find a region of more than 4 frames.
constexpr int kMinFrames = 5;

// One-pole smoothing step for a time constant: after `seconds` a glide has covered about 63% of
// its way. For 0.02 s at 48000 Hz it is 1 - exp(-1/960), about 0.00104 per sample.
float coef(double seconds, double rate)
{
    return float(1.0 - std::exp(-1.0 / (seconds * rate)));
}

// Frames a channel of the sample can safely be read over.
int readableFrames(const SampleData& s, int channel)
{
    // The smaller of the stored data and the stated frame count wins. A negative count becomes 0
    // before the cast, since as a size_t it would turn into a huge number.
    const size_t size = channel == 1 ? s.right.size() : s.left.size();
    return int(std::min<size_t>(size, size_t(std::max(s.numFrames, 0))));
}

// The 11 parameters of layer `layer` (0 or 1), in registration order; row k
// fills slot k, so the rows are also the suffix table.
ParamGroup<LayerParamIndex> makeGroup(int layer)
{
    constexpr ParamFlags voice{.perVoice = true};
    const auto percent = [&](float def) { return floatSpec(0.0f, 100.0f, def, "%", 1.0f, voice); };
    const auto slot = [](int k) { return paramSlot<&LayerParamIndex::idx>(k); };
    // paramId() puts the same prefix together on its own, so a change here has to be made there
    // too.
    return {"noise" + std::to_string(layer + 1) + "_",
            layer == 0 ? "Noise " : "Noise 2 ",
            {
                {"on", "On", slot(On), boolSpec(false)},
                {"type", "Type", slot(Type), intSpec(0, 255, 0)},
                {"level", "Level", slot(Level), percent(50.0f)},
                {"scan", "Scan", slot(Scan), percent(50.0f)},
                {"pan", "Pan", slot(Pan), floatSpec(-100.0f, 100.0f, 0.0f, "%", 1.0f, voice)},
                {"width", "Width", slot(Width), floatSpec(0.0f, 200.0f, 100.0f, "%", 1.0f, voice)},
                {"rate", "Playback", slot(Rate), choiceSpec({"Random", "Envelope", "Free"}, Random)},
                {"loop", "Loop Fade", slot(Loop), floatSpec(0.0f, 100.0f, 30.0f, "%", 1.0f, {.hostVisible = false})},
                {"f1", "F1", slot(F1), percent(0.0f)},
                {"f2", "F2", slot(F2), percent(0.0f)},
                {"start", "Start", slot(Start),
                 floatSpec(0.0f, 100.0f, 0.0f, "%", 1.0f, {.hostVisible = false, .perVoice = true})},
            }};
}

} // namespace

const ParamGroup<LayerParamIndex>& layerParamGroup(int layer)
{
    return paramGroupOf<kNumLayers, makeGroup>(layer);
}

LayerParamIndex layerParamIndex(const ParamTable& table, int layer)
{
    // Checked here because layerParamGroup() clamps: without it layer 5 would quietly get the
    // indices of the second layer.
    if (layer < 0 || layer >= kNumLayers)
        return {};
    return layerParamGroup(layer).resolve(table);
}

std::string paramSuffix(int k)
{
    return k >= 0 && k < kNumLayerParams ? layerParamGroup(0).rows[size_t(k)].suffix : "";
}

const std::array<const char*, kNumLayerParams>& noiseParamIds()
{
    // Built once on first use. The pointers borrow the text of the suffix strings in layer 0's
    // table, so they stay valid only while that table lives unchanged.
    static const std::array<const char*, kNumLayerParams> ids = [] {
        std::array<const char*, kNumLayerParams> a{};
        for (int k = 0; k < kNumLayerParams; ++k)
            a[size_t(k)] = layerParamGroup(0).rows[size_t(k)].suffix.c_str();
        return a;
    }();
    return ids;
}

// paramId(1, Level) gives "noise2_level". A slot outside the table leaves just the prefix.
std::string paramId(int layer, int k)
{
    return "noise" + std::to_string(layer + 1) + "_" + paramSuffix(k);
}

std::string playbackName(int i)
{
    switch (i) {
    case Random: return "Random";
    case Envelope: return "Envelope";
    case Free: return "Free";
    default: return "";
    }
}

float levelGain(float level) noexcept
{
    // Level 50 gives 0.5 cubed = 0.125, about -18 dB.
    const float x = clampSafe(level / 100.0f, 0.0f, 1.0f);
    return x * x * x;
}

float recordingSpeed(float scan) noexcept
{
    // Exponential below the centre and linear above, meeting at speed 1: Scan 25 gives 0.1 *
    // 10^0.5 = 0.32, Scan 75 gives 1.5.
    const float s = clampSafe(scan / 100.0f, 0.0f, 1.0f);
    if (s < 0.5f)
        return 0.1f * std::pow(10.0f, 2.0f * s);
    return 1.0f + 2.0f * (s - 0.5f);
}

void NoiseLayer::prepare(double sampleRate, int /*blockSize*/) noexcept
{
    // The coefficients are derived once in a temporary generator and then copied to both channels,
    // instead of being worked out twice.
    ColourGen prepared;
    prepared.prepare(sampleRate > 0.0 && std::isfinite(sampleRate) ? sampleRate : 48000.0);
    prepare(sampleRate, prepared);
}

void NoiseLayer::prepare(double sampleRate, const ColourGen& prepared) noexcept
{
    rate = sampleRate > 0.0 && std::isfinite(sampleRate) ? sampleRate : 48000.0;
    // prepareLike() leaves both generators on seed 1, so the reset() at the end has to come after
    // it to give the channels different noise.
    genL.prepareLike(prepared);
    genR.prepareLike(prepared);
    gainCoef = coef(0.02, rate);
    attackCoef = coef(0.005, rate);
    releaseCoef = coef(0.08, rate);
    reset();
}

// Clearing gainsSet makes the next render() jump to its target gains instead of fading in from
// zero. The playback random state, startPos and the free-running clock fields are left as they
// are.
void NoiseLayer::reset() noexcept
{
    pos = 0.0;
    level = 0.0f;
    gain[0] = gain[1] = 0.0f;
    restart = true;
    finished = false;
    gainsSet = false;
    reseedPending = false;
    genL.reset(kSeedL);
    genR.reset(kSeedR);
}

void NoiseLayer::noteOn(uint32_t seed, float start, bool reseed) noexcept
{
    // The multiplication is done in 64 bits, where it cannot overflow, so different note seeds
    // stay different.
    rng.seed(uint64_t(seed) * 2654435761ull + 5);
    if (reseed) {
        // Only noted here; render() resets the generators when it next plays a live colour.
        // Without `reseed` they run on from the previous note.
        reseedPending = true;
        pendingSeed = seed;
    }
    startPos = clampSafe(start, 0.0f, 1.0f);
    restart = true;
}

float NoiseLayer::readLoop(const SampleData& s, int channel, double position, int loopStart, int loopEnd,
                           int xfade) const noexcept
{
    // The right channel is used only when it is at least as long as the left, so a position valid
    // for the left is valid for it too. Otherwise channel 1 reads the left data.
    const bool stereo = channel == 1 && s.numChannels == 2 && readableFrames(s, 1) >= readableFrames(s, 0);
    const std::vector<float>& d = stereo ? s.right : s.left;
    const int frames = readableFrames(s, stereo ? 1 : 0);
    if (frames <= 0)
        return 0.0f;
    auto read = [&](double p) {
        // Written as a negated test so that NaN also lands on frame 0. The last frame is returned
        // without interpolation because it has no neighbour to read.
        if (!(p > 0.0))
            p = 0.0;
        if (p >= double(frames - 1))
            return d[size_t(frames - 1)];
        const int i = int(p);
        return float(d[size_t(i)] + (d[size_t(i) + 1] - d[size_t(i)]) * (p - i));
    };
    float value = read(position);
    // The tail fades out by cosine while the frames leading up to loopStart fade in by sine, so
    // the jump at loopEnd continues what is already sounding. With a loop of 100..1100 and xfade
    // 100, position 1050 mixes itself and position 50 at 0.707 each. This needs at least xfade
    // frames before loopStart.
    if (xfade >= 1 && position >= double(loopEnd - xfade)) {
        const double q = (position - double(loopEnd - xfade)) / xfade;
        const double a = q * std::numbers::pi / 2.0;
        value = float(std::cos(a) * value + std::sin(a) * read(position - double(loopEnd - loopStart)));
    }
    return value;
}

void NoiseLayer::output(float l, float r, float targetL, float targetR, float* left, float* right, int i) noexcept
{
    // The follower sees the mono mix before the gains, so Level and Pan do not change it. It rises
    // with the 5 ms attack and falls with the 80 ms release.
    const float a = std::abs((l + r) * 0.5f);
    level += (a - level) * (a > level ? attackCoef : releaseCoef);
    gain[0] += (targetL - gain[0]) * gainCoef;
    gain[1] += (targetR - gain[1]) * gainCoef;
    left[i] = l * gain[0];
    right[i] = r * gain[1];
}

void NoiseLayer::silence(int n) noexcept
{
    // Settles the gains at zero after a reset, so a layer switched on later glides up instead of
    // jumping to its target.
    if (!gainsSet) {
        gain[0] = gain[1] = 0.0f;
        gainsSet = true;
    }
    if (level == 0.0f && gain[0] == 0.0f && gain[1] == 0.0f)
        return;
    for (int i = 0; i < n; ++i) {
        level += (0.0f - level) * releaseCoef;
        gain[0] += (0.0f - gain[0]) * gainCoef;
        gain[1] += (0.0f - gain[1]) * gainCoef;
    }
    // An exponential fall would otherwise creep into denormal numbers, which are slow on many
    // processors. The exact zero also lets the early return above take effect.
    if (std::abs(level) < 1e-20f)
        level = 0.0f;
}

// The content decides the source: a colour category plays live, other content plays its recording
// if long enough, and without content Type must name a menu colour. In the remaining cases zeros
// are written.
void NoiseLayer::render(const float* values, const NoiseData* data, float* left, float* right, int n) noexcept
{
    if (n < 1 || values == nullptr || left == nullptr || right == nullptr)
        return;

    float targetL = 0.0f, targetR = 0.0f;
    if (values[On] > 0.5f) {
        const float g = levelGain(values[Level]);
        // Equal-power pan scaled so that the centre is neutral: there both channels get g, while
        // hard left gives 1.41 g and 0. A layer that is off keeps targets of 0, and its source
        // still advances while the gains glide down.
        const double theta = (double(clampSafe(values[Pan] / 100.0f, -1.0f, 1.0f)) + 1.0) * std::numbers::pi / 4.0;
        targetL = float(std::cos(theta) * g * std::numbers::sqrt2);
        targetR = float(std::sin(theta) * g * std::numbers::sqrt2);
    }
    const float w = clampSafe(values[Width] / 100.0f, 0.0f, 2.0f);
    // u is the share of the left signal in the right channel and v the independent share, with u²
    // + v² = 1 to hold the power. Width 0 gives 1 and 0 (mono), 100 gives 0 and 1, 200 gives -0.6
    // and 0.8, partly out of phase.
    const float u = w <= 1.0f ? 1.0f - w : -0.6f * (w - 1.0f);
    const float v = std::sqrt(std::max(1.0f - u * u, 0.0f));
    const int mode = roundClamp(values[Rate], 0, 2);
    const float tone = clampSafe(values[Scan] / 100.0f, 0.0f, 1.0f);

    if (!gainsSet) {
        gain[0] = targetL;
        gain[1] = targetR;
        gainsSet = true;
    }

    // Consulted only without content. NaN fails both comparisons below and ends in silence.
    const double typeValue = std::round(double(values[Type]));
    const SampleData* sample = nullptr;
    bool live = false;
    if (data != nullptr) {
        if (isColourCategory(data->category))
            live = true;
        else if (data->sample && readableFrames(*data->sample, 0) >= kMinFrames)
            sample = data->sample.get();
    } else if (typeValue >= 0.0 && typeValue <= double(numColours() - 1)) {
        live = true;
    }

    if (live) {
        const int c = roundClamp(values[Type], 0, numColours() - 1);
        if (reseedPending) {
            genL.reset(2 * uint64_t(pendingSeed) + 101);
            genR.reset(2 * uint64_t(pendingSeed) + 977);
            reseedPending = false;
        }
        // The live path uses up the restart, so a recording that takes over within the same note
        // goes on from the old pos.
        restart = false;
        finished = false;
        for (int i = 0; i < n; ++i) {
            const float l = genL.next(c, tone);
            const float r = genR.next(c, tone);
            output(l, u * l + v * r, targetL, targetR, left, right, i);
        }
    } else if (sample != nullptr) {
        const SampleData& s = *sample;
        const int frames = readableFrames(s, 0);
        const bool stereo = s.numChannels == 2 && readableFrames(s, 1) >= frames;

        // Loop region, with a crossfade for user files only.
        int start = std::max(s.loopStart, 0);
        // The stored loop end counts only if it lies more than 4 frames after the start and inside
        // the data; otherwise the sample's end is used.
        const int end = start + 4 < s.loopEnd && s.loopEnd <= frames ? s.loopEnd : frames;
        if (start + 4 >= end)
            start = 0; // a loop start beyond the usable data plays the whole sample
        int xfade = 0;
        if (!s.path.empty()) {
            // The fade is at most half the region and a quarter second scaled by Loop Fade: 30% at
            // 48000 Hz gives 3600 frames. The start then moves up so that this many frames lie
            // before it, which readLoop() needs. If fewer than 8 frames would remain, the loop
            // starts at 0 with no fade.
            const int half = (end - start) / 2;
            const double capFrames = s.sampleRate * clampSafe(values[Loop] / 100.0f, 0.0f, 1.0f) * 0.25;
            const int cap = int(clampSafe(capFrames, 0.0, double(frames)));
            const int x = std::min(half, cap);
            const int shifted = std::max(start, x);
            if (end - shifted >= 8) {
                start = shifted;
                xfade = x;
            } else {
                start = 0;
                xfade = 0;
            }
        }
        // At least 5 on every path above, so the fmod() calls have a valid divisor.
        const int len = end - start;
        // Source frames per output sample: a 44100 Hz recording at speed 1 in a 48000 Hz engine
        // steps 0.919. A step that is not positive and finite becomes 0 and playback stands still.
        double inc = s.sampleRate * recordingSpeed(values[Scan]) / rate;
        if (!(inc > 0.0) || !std::isfinite(inc))
            inc = 0.0;

        // Envelope starts at a fraction of the whole recording, Random anywhere in the loop. Free
        // takes its place from the clock only if freeSync is set; otherwise it carries on from the
        // last pos. The range test after them also catches NaN.
        if (restart) {
            restart = false;
            finished = false;
            if (mode == Envelope) {
                pos = double(startPos) * (frames - 1);
            } else if (mode == Random) {
                pos = start + len * double(rng.uniform());
            } else if (freeSync) {
                pos = start + std::fmod(inc * freeClock, double(len));
            }
            if (!(pos >= 0.0 && pos < frames))
                pos = start;
            freeSync = false;
        }

        // Envelope mode plays through once and never wraps, so its tail must not blend into the
        // loop start.
        const int fade = mode == Envelope ? 0 : xfade;
        for (int i = 0; i < n; ++i) {
            float l = 0.0f, r = 0.0f;
            if (!finished) {
                l = readLoop(s, 0, pos, start, end, fade);
                if (stereo) {
                    const float q = readLoop(s, 1, pos, start, end, fade);
                    // Width scales only the difference of the channels: 0 gives mono, 1 the
                    // recording as it is. At 2, samples of 0.6 and 0.2 become 0.8 and 0.
                    const float mid = 0.5f * (l + q);
                    const float side = 0.5f * w * (l - q);
                    l = mid + side;
                    r = mid - side;
                } else {
                    // A mono recording gets its second signal from half a loop away: in a loop of
                    // 0..1000, position 700 reads 200. This read wraps in Envelope mode too, hence
                    // xfade and not fade.
                    double p = pos + 0.5 * len;
                    if (p >= end)
                        p -= len;
                    p = std::max(p, double(start));
                    r = u * l + v * readLoop(s, 0, p, start, end, xfade);
                }
                pos += inc;
                if (mode == Envelope) {
                    if (pos >= frames - 1)
                        finished = true;
                } else if (pos >= end) {
                    // Subtracting the length keeps the fraction of a frame, so the pitch stays
                    // even across the wrap. The fmod() covers a position more than one loop length
                    // too far.
                    pos -= len;
                    if (pos >= end)
                        pos = start + std::fmod(pos - start, double(len));
                }
            }
            output(l, r, targetL, targetR, left, right, i);
        }
    } else {
        // Nothing can play, so pos and a waiting restart stay untouched for a source that appears
        // later.
        for (int i = 0; i < n; ++i) {
            level += (0.0f - level) * releaseCoef;
            left[i] = 0.0f;
            right[i] = 0.0f;
        }
    }
    if (std::abs(level) < 1e-20f)
        level = 0.0f;
}

} // namespace vtl::noise
