/*
 * Plays a sample, or two blended ones, as a voice with unison copies. Each render call is cut into
 * chunks, and each chunk first re-reads the knobs through configure, which rebuilds both layers'
 * regions, speed and formant settings. The copies are then summed per layer into work buffers, the
 * layers are blended or the first is passed through, and tilt and Air follow. Play positions live
 * in the copies and persist between chunks, whereas the layers are derived afresh. prepare must
 * size the buffers and noteOn must start a note before render gives sound.
 */
#include "osc/SampleEngine.h"

#include "content/SampleData.h"
#include "core/Decibels.h"
#include "osc/SampleRead.h"
#include "osc/SampleTables.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace vtl::osc {

using namespace sample;

namespace {

KnobDesc sampleKnob(const char* name, const char* tip, float min, float max, float def, const char* unit,
                    bool bipolar = false, float skew = 1.0f)
{
    return KnobDesc{
        .name = name, .tip = tip, .min = min, .max = max, .def = def, .skew = skew, .unit = unit, .bipolar = bipolar};
}

// The first upward zero crossing of x (frames samples) nearest to p within
// 2048 frames, below before above at each distance; -1 when there is none.
int zeroCrossingNear(const float* x, int frames, int p)
{
    for (int d = 0; d <= 2048; ++d)
        for (const int i : {p - d, p + d}) {
            // The range test comes before the reads, since p - d can fall below 1 and p + d can
            // pass the end. A rise out of exact silence counts, because the earlier sample may be
            // 0.
            if (i >= 1 && i < frames && x[i - 1] <= 0.0f && x[i] > 0.0f)
                return i;
            // At distance 0 both candidates are p itself, so the second test is skipped.
            if (d == 0)
                break;
        }
    return -1;
}

} // namespace

// Gives a rate that is fit to divide by: zero, negative, NaN or infinite rates become 48000, and
// higher ones are capped at 384000.
double sample::safeRate(double rate)
{
    return rate > 0.0 && std::isfinite(rate) ? std::min(rate, 384000.0) : 48000.0;
}

// Converts a normalised knob value to its plain unit. A null knob array or a non-finite value
// gives the default, and values outside 0 to 1 are clamped, so callers get a finite position on
// the knob's own range.
float smp::KnobReader::plain(int k) const
{
    const KnobDesc& kd = d.knobs[size_t(k)];
    if (a.knobs == nullptr)
        return kd.def;
    float n = a.knobs[k];
    if (!std::isfinite(n))
        n = kd.toNorm(kd.def);
    return kd.toPlain(std::clamp(n, 0.0f, 1.0f));
}

// Clamps the choice to the items of the selector, so callers can use it as a table index; a
// selector without items gives 0.
int smp::KnobReader::mode(int m) const
{
    const ModeDesc& md = d.modes[size_t(m)];
    const int v = a.modes != nullptr ? int(a.modes[m]) : md.def;
    return std::clamp(v, 0, std::max(int(md.items.size()) - 1, 0));
}

// The order of the knob list is the slot order, because plain(k) indexes it directly. Morph to
// Shuffle must stay neighbours in this order, as renderSampleBlend copies six values starting at
// kMorph.
const EngineDesc& sampleDesc()
{
    static const EngineDesc desc = [] {
        EngineDesc d;
        d.type = EngineType::Sample;
        d.name = engineName(EngineType::Sample);
        d.sections = {"Sample", "Blend"};
        d.knobs = {
            sampleKnob(
                "Scan",
                "Playback speed and direction: centre freezes, a notch right is normal speed, left plays backwards",
                -400.0f, 400.0f, 100.0f, "%", true),
            sampleKnob("Stretch", "Slows the sample down without changing its pitch", 1.0f, 16.0f, 1.0f, "x", false,
                       0.34401017f),
            sampleKnob("Formant", "Voice size and vowel colour: left bigger, right smaller, pitch unchanged", -24.0f,
                       24.0f, 0.0f, "st", true),
            sampleKnob("Spray", "Each note starts at a random spot in the sample", 0.0f, 100.0f, 0.0f, "%"),
            sampleKnob("X-Fade", "Fades the sample in at Start and out at End and crossfades the loop seam", 0.0f,
                       100.0f, 0.0f, "%"),
            sampleKnob("Air", "Adds high overtones for sparkle and breath", 0.0f, 100.0f, 0.0f, "%"),
            sampleKnob("Morph", "Slides from the first sound into the second", 0.0f, 100.0f, 0.0f, "%"),
            sampleKnob("Attack",
                       "Whose transients you hear: left the first sound, right the second, centre follows Morph",
                       -100.0f, 100.0f, 0.0f, "%", true),
            sampleKnob("Body", "Morphs the tonal core between the two sounds; centre follows Morph", -100.0f, 100.0f,
                       0.0f, "%", true),
            sampleKnob("Breath", "Whose noisy, breathy layer you hear; centre follows Morph", -100.0f, 100.0f, 0.0f,
                       "%", true),
            sampleKnob("Sculpt",
                       "Borrows the vowel colour of one sound for the other: left the first's, right the second's",
                       -100.0f, 100.0f, 0.0f, "%", true),
            sampleKnob("Shuffle",
                       "Shuffles which sound owns each band of harmonics; 0 is off, every position a new mix", 0.0f,
                       100.0f, 0.0f, "%"),
            sampleKnob("Start", "Where the sample starts", 0.0f, 100.0f, 0.0f, "%"),
            sampleKnob("End", "Where the sample stops", 0.0f, 100.0f, 100.0f, "%"),
            sampleKnob("Loop Start",
                       "Start of the loop region (Start/End of the loop at 0/100 use the sample's own loop)", 0.0f,
                       100.0f, 0.0f, "%"),
            sampleKnob("Loop End", "End of the loop region", 0.0f, 100.0f, 100.0f, "%"),
            sampleKnob("Fade In", "Fade in from Start", 0.0f, 100.0f, 0.0f, "%"),
            sampleKnob("Fade Out", "Fade out towards End", 0.0f, 100.0f, 0.0f, "%"),
        };
        d.modes[kPlayback] = ModeDesc{.name = "Playback",
                                      .items = {"One-Shot", "Forward", "Reverse", "Ping-Pong", "Tailed"},
                                      .def = 0,
                                      .knob = -1};
        d.modes[kStretchMode] =
            ModeDesc{.name = "Stretch mode", .items = {"Tones", "Beats", "Texture"}, .def = 0, .knob = kStretch};
        d.modes[kFormantMode] = ModeDesc{.name = "Formant mode",
                                         .items = {"Normal", "Inverted", "Cross-Formant", "Spectral-Tilt"},
                                         .def = 0,
                                         .knob = kFormant};
        d.modes[kInterpolation] =
            ModeDesc{.name = "Interpolation", .items = {"Lo-Fi", "Linear", "Cubic", "Sinc"}, .def = 2, .knob = kScan};
        // Item i selects curves[i] in configureLayer, so the two lists must keep the same order
        // and length.
        d.modes[kFadeCurve] = ModeDesc{
            .name = "Fade curve", .items = {"Quick+", "Quick", "Linear", "Slow", "Slow+"}, .def = 2, .knob = kXFade};
        d.modes[kSnap] = ModeDesc{.name = "Snap loop to zero", .items = {"Off", "On"}, .def = 0, .knob = -1};
        d.warp2Inside = false;
        d.content = SourceContent::Sample;
        d.cpuWeight = 0.8f;
        d.voice = VoiceHooks{};
        return d;
    }();
    return desc;
}

std::unique_ptr<Engine> makeSampleEngine()
{
    return std::make_unique<SampleEngine>();
}

SampleEngine::SampleEngine()
{
    airFx.prepare(rate);
    tiltCoef = float(std::exp(-2.0 * std::numbers::pi * 800.0 / rate));
    clearCopies();
}

SampleEngine::~SampleEngine() = default;

// Ignores the block size and copy count: the work buffers hold kChunk samples, and render splits
// longer blocks to fit. Calling sampleDesc here gets its one-time construction done before audio
// runs. The rate must be set before blend, airFx and reset use it.
void SampleEngine::prepare(double sampleRate, int, int)
{
    smp::warmTables();
    (void)sampleDesc();
    rate = sampleRate > 0.0 && std::isfinite(sampleRate) ? sampleRate : 48000.0;
    for (std::vector<float>& w : work)
        w.assign(kChunk, 0.0f);
    blend.prepare(rate);
    airFx.prepare(rate);
    reset();
}

// Returns to the state before a first note. With started false, render writes silence until the
// next noteOn, and a legato note then starts like an ordinary one.
void SampleEngine::reset()
{
    clearCopies();
    airFx.reset();
    tiltLow[0] = tiltLow[1] = 0.0f;
    // One-pole low-pass coefficient for a corner at 800 Hz. At 48000 Hz it is exp(-0.1047), about
    // 0.90, so renderChunk moves the low band about 0.10 of the way to the input per sample.
    tiltCoef = float(std::exp(-2.0 * std::numbers::pi * 800.0 / rate));
    blend.reset();
    started = false;
    done = false;
    sinceStart = 0;
    display = 0.0f;
}

void SampleEngine::clearCopies()
{
    for (auto& layerCopies : copies)
        for (CopyState& c : layerCopies)
            c = CopyState{};
}

// Turns the knobs into one layer's play region, loop, fades and pitch step, in sample frames. The
// layer keeps raw pointers into s, so the content must outlive the chunk being rendered. A null
// sample or one under two frames disables the layer by clearing its sample pointer, which later
// code tests.
void SampleEngine::configureLayer(Layer& layer, const SampleData* s, const smp::KnobReader& kr, double frequency)
{
    const int frames = s != nullptr ? int(std::min(int64_t(s->numFrames), int64_t(s->left.size()))) : 0;
    if (frames < 2) {
        layer.sample = nullptr;
        layer.left = layer.right = nullptr;
        layer.frames = 0;
        return;
    }
    layer.sample = s;
    layer.frames = frames;
    layer.left = s->left.data();
    // A mono sample, or a right channel shorter than the frame count, plays the left data on both
    // sides, so reads up to frames stay inside the buffer.
    layer.right = s->numChannels >= 2 && s->right.size() >= size_t(frames) ? s->right.data() : layer.left;
    layer.rate = safeRate(s->sampleRate);
    const double srate = layer.rate, len = double(frames);
    smp::Region& rg = layer.region;
    const int playback = kr.mode(kPlayback);
    rg.loopMode = playback;

    auto fraction = [&](int k) { return len * double(std::clamp(kr.plain(k) / 100.0f, 0.0f, 1.0f)); };
    double a = fraction(kStart), b = fraction(kEnd);
    // Sorting lets the Start and End knobs cross without giving a negative length.
    double start = std::min(a, b), end = std::max(a, b);
    // Keeps at least 64 frames, growing the end first and then pulling the start back. With 1000
    // frames and both knobs at 99 %, 990..990 becomes 936..1000. A shorter sample is used whole.
    if (end - start < 64.0) {
        end = std::min(start + 64.0, len);
        start = std::max(end - 64.0, 0.0);
    }
    rg.start = start;
    rg.end = end;

    double ls, le;
    // The sample's stored loop applies just while both loop knobs rest at their extremes; moving
    // either one switches to the knob positions.
    if (kr.plain(kLoopStart) <= 0.0f && kr.plain(kLoopEnd) >= 100.0f && s->hasLoop()) {
        ls = double(s->loopStart);
        le = double(s->loopEnd);
    } else {
        a = fraction(kLoopStart);
        b = fraction(kLoopEnd);
        ls = std::min(a, b);
        le = std::max(a, b);
    }
    ls = std::clamp(ls, start, end);
    le = std::clamp(le, start, end);
    // Same widening as above with 32 frames, bounded by the play region: both points at 990 in a
    // region 0..1000 give 968..1000.
    if (le - ls < 32.0) {
        le = std::min(ls + 32.0, end);
        ls = std::max(le - 32.0, start);
    }

    // configureLayer runs for each chunk, and a search can scan thousands of samples, so the
    // crossings are remembered and looked up again when a requested point changes.
    if (kr.mode(kSnap) == 1) {
        const int askStart = int(ls), askEnd = int(le);
        if (askStart != layer.snapAskStart || askEnd != layer.snapAskEnd) {
            layer.snapAskStart = askStart;
            layer.snapAskEnd = askEnd;
            layer.snapStart = zeroCrossingNear(layer.left, frames, askStart);
            layer.snapEnd = zeroCrossingNear(layer.left, frames, askEnd);
        }
        // A point without a crossing nearby stays where it was asked.
        const double zs = layer.snapStart >= 0 ? double(layer.snapStart) : ls;
        const double ze = layer.snapEnd >= 0 ? double(layer.snapEnd) : le;
        // Both points can land on the same crossing, which would leave an empty loop; under 32
        // frames the unsnapped pair is kept.
        if (ze - zs >= 32.0) {
            ls = zs;
            le = ze;
        }
    }
    rg.loopStart = ls;
    rg.loopEnd = le;

    const double x = double(std::clamp(kr.plain(kXFade) / 100.0f, 0.0f, 1.0f));
    const double loopLen = le - ls;
    // The crossfade is X-Fade's share of half the loop, at least 2 ms and never more than half the
    // loop. At 48000 Hz, a loop of 48000 frames gives 12000 at 50 % and 96 at 0 %.
    double cf = std::min(loopLen / 2.0, std::max(loopLen * x / 2.0, 0.002 * srate));
    const double before = ls, after = len - le;
    // The seam needs material outside the loop: before its start for mode 1, after its end for
    // mode 0. If neither side has enough, the longer side is used and the fade shrinks to it. With
    // 50 frames before, 30 after and 96 wanted, mode 1 gets 50. A loop over the whole sample gets
    // none.
    if (before >= cf) {
        rg.crossfadeMode = 1;
    } else if (after >= cf) {
        rg.crossfadeMode = 0;
    } else {
        rg.crossfadeMode = before >= after ? 1 : 0;
        cf = std::max(before, after);
    }
    rg.crossfade = cf;

    static constexpr float curves[5] = {0.25f, 0.5f, 1.0f, 2.0f, 4.0f};
    const double r = end - start;
    const double fi = double(std::clamp(kr.plain(kFadeIn), 0.0f, 100.0f)) / 100.0;
    const double fo = double(std::clamp(kr.plain(kFadeOut), 0.0f, 100.0f)) / 100.0;
    // The longest request wins, limited to the region: the Fade knob, a quarter of the region
    // scaled by X-Fade, or a short minimum against clicks. A region of 48000 frames with X-Fade at
    // 50 % fades for 6000. The 1 ms minimum is left out when playback starts at the sample's
    // beginning, which keeps its attack intact; the end has a 2 ms minimum regardless.
    rg.fadeIn = std::min(r, std::max({r * fi, r * x / 4.0, start > 0.5 ? 0.001 * srate : 0.0}));
    rg.fadeOut = std::min(r, std::max({r * fo, r * x / 4.0, 0.002 * srate}));
    rg.fadePower = curves[kr.mode(kFadeCurve)];
    rg.looping = playback == kForward || playback == kPingPong || playback == kTailed;
    rg.offset = 0.0;

    const double key = std::isfinite(s->rootNote) ? double(s->rootNote) : 60.0;
    // The floor of 1 Hz keeps the divisions below finite for extremely low root notes.
    const double root = std::max(440.0 * std::exp2((key - 69.0) / 12.0), 1.0);
    layer.period = srate / root;
    // Source frames per output frame at the played pitch. A 44100 Hz sample in a 48000 Hz engine,
    // played an octave above its root, steps 0.91875 * 2 = 1.8375.
    layer.step = (srate / rate) * (frequency / root);
}

// Derives the layers and playback settings from the current arguments. noteOn calls it to find the
// start positions and renderChunk calls it per chunk, so knob moves take effect at chunk
// boundaries.
void SampleEngine::configure(const RenderArgs& args)
{
    const EngineDesc& d = sampleDesc();
    const smp::KnobReader kr(d, args);
    double f = std::isfinite(args.frequency) ? double(args.frequency) : 261.63;
    // The inner max keeps the upper bound at or above the lower one, which std::clamp requires,
    // even at very low rates.
    f = std::clamp(f, 1.0, std::max(rate / 2.0, 1.0));

    const SampleData* first = args.content != nullptr ? args.content->sample.get() : nullptr;
    configureLayer(layers[0], first, kr, f);
    // The second layer is used just when the first is valid, so later code can treat a missing
    // first layer as nothing to play.
    const SampleData* second =
        layers[0].sample != nullptr && args.content != nullptr ? args.content->blendSample.get() : nullptr;
    configureLayer(layers[1], second, kr, f);

    const int playback = kr.mode(kPlayback);
    // Scan at 100 % with Stretch at 4 gives 0.25. Reverse flips the sign, so a negative Scan in
    // Reverse runs forwards.
    speed = double(kr.plain(kScan)) / 100.0 / std::max(double(kr.plain(kStretch)), 1.0);
    if (playback == kReverse)
        speed = -speed;
    // A frozen Scan has no sign to go by, so Reverse is named explicitly; its notes then still
    // begin at the end of the region.
    dir = speed < 0.0 || (playback == kReverse && speed == 0.0) ? -1 : 1;
    stretchMode = kr.mode(kStretchMode);
    interpolation = kr.mode(kInterpolation);

    formantSemitones = kr.plain(kFormant);
    const int fm = kr.mode(kFormantMode);
    crossFormant = fm == kCrossFormant;
    // In this mode the Formant knob sets the tilt instead: +12 st becomes 0.5, and the formant
    // factor stays 1. Otherwise +12 st gives a factor of 2 in Normal and 0.5 in Inverted, while
    // Cross-Formant leaves it at 1.
    if (fm == kSpectralTilt) {
        tilt = std::clamp(formantSemitones / 24.0f, -1.0f, 1.0f);
        formant = 1.0;
    } else {
        tilt = 0.0f;
        formant = fm == kNormal ? std::exp2(double(formantSemitones) / 12.0)
            : fm == kInverted   ? std::exp2(-double(formantSemitones) / 12.0)
                                : 1.0;
    }
    // Shifts up to 0.01 semitones count as none, so a nearly centred Formant knob does not turn
    // this on by itself.
    pitchSync = crossFormant || stretchMode == kTones
        || ((fm == kNormal || fm == kInverted) && std::abs(formantSemitones) > 0.01f);
    air = std::clamp(kr.plain(kAir) / 100.0f, 0.0f, 1.0f);

    blend.setKnobs(BlendMixer::Knobs{.morph = kr.plain(kMorph),
                                     .attack = kr.plain(kAttack),
                                     .body = kr.plain(kBody),
                                     .breath = kr.plain(kBreath),
                                     .sculpt = kr.plain(kSculpt),
                                     .shuffle = kr.plain(kShuffle)});
}

// Places the copies at their start points and seeds their random streams. A legato note on a
// started voice returns early, so positions and blend state carry on without a restart.
void SampleEngine::noteOn(const NoteStart& start, const RenderArgs& args)
{
    if (start.legato && started)
        return;
    started = true;
    done = false;
    Rng gen(uint64_t(uint32_t(start.seed * 2654435761u + 17u)));
    // Has to run before the positions are set, because they depend on the region and direction it
    // computes.
    configure(args);
    const smp::KnobReader kr(sampleDesc(), args);
    const double p = double(std::clamp(kr.plain(kSpray) / 100.0f, 0.0f, 1.0f));
    clearCopies();
    for (size_t li = 0; li < 2; ++li) {
        const Layer& layer = layers[li];
        if (layer.sample == nullptr)
            continue;
        const smp::Region& rg = layer.region;
        // Prepares the full kCopies, not just the current count, so copies added while the note
        // sounds already have a start point.
        for (int k = 0; k < kCopies; ++k) {
            CopyState& c = copies[li][size_t(k)];
            const double r = p > 0.0 ? double(gen.uniform()) : 0.0;
            // Spray moves the start into the region from whichever end playback begins. For
            // 1000..5000 with Spray at 50 % and r = 0.5, forwards starts at 2000 and backwards at
            // 3999, as end itself lies one past the last frame.
            c.position = dir < 0 ? rg.end - 1.0 - p * r * (rg.end - rg.start) : rg.start + p * r * (rg.end - rg.start);
            c.looping = rg.looping;
            c.hopAccum = 1e9;
            // The offsets give each copy and layer its own stream, while the same note seed
            // repeats the same result.
            c.rng.seed(uint64_t(uint32_t(start.seed * 31u + 7919u * uint32_t(k) + (li == 1 ? 104729u : 0u))));
        }
    }
    sinceStart = 0;
    airFx.reset();
    blend.reset();
}

// Clears the output before the early return, so a voice that has not started or been prepared
// yields silence. The per-sample fmRatio array advances with the output; when null it stays null
// for the chunks.
void SampleEngine::render(const RenderArgs& args, float* left, float* right, int count)
{
    if (count <= 0)
        return;
    std::fill_n(left, count, 0.0f);
    std::fill_n(right, count, 0.0f);
    if (!started || work[0].size() < size_t(kChunk))
        return;
    for (int off = 0; off < count; off += kChunk) {
        const int n = std::min(count - off, kChunk);
        renderChunk(args, args.fmRatio != nullptr ? args.fmRatio + off : nullptr, left + off, right + off, n);
    }
}

void SampleEngine::renderChunk(const RenderArgs& args, const float* ratio, float* left, float* right, int n)
{
    workCounts = args.work;
    configure(args);
    // The output was already zeroed by render, so marking the voice done is enough.
    if (layers[0].sample == nullptr) {
        done = true;
        return;
    }
    // A copy count of 0 still plays one copy, with ratio 1 and centred equal-power gains. That is
    // why the lookup below also checks k against args.copyCount.
    const int count = std::clamp(int(args.copyCount), 1, kCopies);
    bool allOut = true;
    for (size_t li = 0; li < 2; ++li) {
        const Layer& layer = layers[li];
        if (layer.sample == nullptr)
            break;
        float* wl = work[2 * li].data();
        float* wr = work[2 * li + 1].data();
        std::fill_n(wl, n, 0.0f);
        std::fill_n(wr, n, 0.0f);
        for (int k = 0; k < count; ++k) {
            float u = 1.0f, gL = 0.7071f, gR = 0.7071f;
            if (args.copies != nullptr && k < args.copyCount) {
                u = args.copies[k].ratio;
                gL = args.copies[k].gainL;
                gR = args.copies[k].gainR;
            }
            u = std::isfinite(u) ? std::clamp(u, 0.01f, 100.0f) : 1.0f;
            CopyState& c = copies[li][size_t(k)];
            const Scheme sc = schemeOf(layer, u);
            // The interpolation is a template argument, so it is chosen once per copy and chunk
            // instead of inside the sample loop.
            switch (interpolation) {
            case smp::kLoFi: renderCopy<smp::kLoFi>(layer, c, sc, ratio, args.gate, gL, gR, wl, wr, n); break;
            case smp::kLinear: renderCopy<smp::kLinear>(layer, c, sc, ratio, args.gate, gL, gR, wl, wr, n); break;
            case smp::kSinc: renderCopy<smp::kSinc>(layer, c, sc, ratio, args.gate, gL, gR, wl, wr, n); break;
            default: renderCopy<smp::kCubic>(layer, c, sc, ratio, args.gate, gL, gR, wl, wr, n); break;
            }
            // One copy still sounding in either layer keeps the voice alive.
            allOut = allOut && playedOut(layer, c);
        }
    }
    done = allOut;

    if (layers[1].sample != nullptr) {
        // Broken sample data must not reach the blend's recursive states:
        // one NaN would keep them NaN, and the blend silent, for good.
        for (std::vector<float>& w : work)
            for (int i = 0; i < n; ++i)
                w[size_t(i)] = std::isfinite(w[size_t(i)]) ? w[size_t(i)] : 0.0f;
        for (int i = 0; i < n; ++i)
            blend.process(work[0][size_t(i)], work[1][size_t(i)], work[2][size_t(i)], work[3][size_t(i)], sinceStart++,
                          left[i], right[i]);
    } else {
        std::copy_n(work[0].data(), n, left);
        std::copy_n(work[1].data(), n, right);
        // Advances the same counter as the blend path, so a second sample that appears during the
        // note finds the right time since its start.
        sinceStart += n;
    }

    if (tilt != 0.0f) {
        // Splits the signal at 800 Hz and scales the two parts in opposite directions: a positive
        // tilt raises the highs by w and lowers the lows by the same factor. A tilt of 0.5 asks
        // for 6 dB.
        const float w = dbToGainPow(12.0f * tilt);
        const float a = 1.0f - tiltCoef;
        float* out[2] = {left, right};
        for (int ch = 0; ch < 2; ++ch) {
            float low = tiltLow[ch];
            for (int i = 0; i < n; ++i) {
                const float x = out[ch][i];
                low += a * (x - low);
                // Stops the decaying state before it reaches denormal numbers, which can be very
                // slow to compute.
                if (std::abs(low) < 1e-20f)
                    low = 0.0f;
                out[ch][i] = low / w + w * (x - low);
            }
            // A non-finite state would feed back into each later sample, so it restarts from 0 in
            // the next chunk.
            tiltLow[ch] = std::isfinite(low) ? low : 0.0f;
        }
    }
    airFx.process(left, 0, n, air);
    airFx.process(right, 1, n, air);
    // With a single sample nothing has filtered out non-finite values before this point, and tilt
    // or Air may pass them on.
    for (int i = 0; i < n; ++i) {
        left[i] = std::isfinite(left[i]) ? left[i] : 0.0f;
        right[i] = std::isfinite(right[i]) ? right[i] : 0.0f;
    }

    const Layer& l0 = layers[0];
    const CopyState& c0 = copies[0][0];
    // Works on a copy of the region, so that the first copy's own loop state and offset can be put
    // in without changing the layer. The mapped position becomes a fraction of the whole sample,
    // not of the play region: frame 24000 of 48000 shows 0.5.
    smp::Region rg = l0.region;
    rg.looping = c0.looping;
    rg.offset = c0.offset;
    double pos = 0.0, pos2 = 0.0;
    float g = 0.0f, g2 = 0.0f;
    rg.map(c0.position, pos, g, pos2, g2);
    display = l0.frames >= 1 ? float(std::clamp(pos / double(l0.frames), 0.0, 1.0)) : 0.0f;
}

} // namespace vtl::osc
