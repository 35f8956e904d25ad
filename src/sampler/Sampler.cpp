/*
 * Turns note events and posted requests into voices for four sample layers and drives their
 * rendering block by block. process() checks the samples, sets smoothing targets and takes pending
 * requests, then alternates between handle() at event offsets and renderSegment() for the frames
 * between. A note-on passes through chooseLayers(), which picks layers by trigger mode,
 * startLayer(), which picks a range or slices, and startVoice(), which fills a slot in the shared
 * voice pool. Requests come in and display values go out through atomics in Impl. Until prepare()
 * has run, process() just clears the outputs.
 */
#include "sampler/Sampler.h"

#include "content/SampleData.h"
#include "core/Decibels.h"
#include "core/Numeric.h"
#include "core/Params.h"
#include "sampler/SamplerImpl.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace vtl::chop {

namespace {

// Fixed, so that reset() restarts the same sequence of random choices.
constexpr uint64_t kRandomSeed = 0x254ef307a9a7a67dull;

// The usable view of a layer's sample; frames 0 when the layer cannot play.
SampleView viewOf(const std::shared_ptr<const SampleData>* samples, int l)
{
    SampleView v;
    if (samples == nullptr || !samples[l])
        return v;
    const SampleData& s = *samples[l];
    // The smaller of the stated count and the stored left data, so reads below `frames` stay
    // inside the array even when the two disagree.
    const int32_t frames = int32_t(std::min<size_t>(size_t(std::max(s.numFrames, 0)), s.left.size()));
    if (frames < 2)
        return v;
    v.sample = &s;
    v.left = s.left.data();
    // Mono samples, and stereo ones whose right array is too short, play the left channel on both
    // sides; either way both pointers cover `frames` values.
    v.right = s.numChannels >= 2 && s.right.size() >= size_t(frames) ? s.right.data() : s.left.data();
    v.frames = frames;
    v.rate = std::isfinite(s.sampleRate) && s.sampleRate > 0.0 ? s.sampleRate : 48000.0;
    return v;
}

// The bounds may come in either order and are inclusive: 72 and 60 accept 60 to 72.
bool inRange(int x, float a, float b)
{
    const int lo = roundClamp(a, -1, 128);
    const int hi = roundClamp(b, -1, 128);
    return x >= std::min(lo, hi) && x <= std::max(lo, hi);
}

} // namespace

// Up to 0.5 the layers fade in one after another, above it they fade out from the first. With four
// layers, morph 0.25 gives 1, 1, 0.5, 0 and morph 0.75 gives 0, 0.5, 1, 1. Positions count the
// listed layers, so a gap in the mask leaves no gap in the sweep. Unlisted layers get 0.
void morphWeights(float morph, unsigned mask, float* weights) noexcept
{
    int listed[kNumChopLayers];
    int n = 0;
    for (int l = 0; l < kNumChopLayers; ++l) {
        weights[l] = 0.0f;
        if (mask & (1u << l))
            listed[n++] = l;
    }
    if (n == 0)
        return;
    if (n == 1) {
        weights[listed[0]] = 1.0f;
        return;
    }
    const float m = std::isfinite(morph) ? std::clamp(morph, 0.0f, 1.0f) : 0.0f;
    const float f = float(n - 1);
    for (int k = 0; k < n; ++k) {
        const float w = m <= 0.5f ? 2.0f * m * f - float(k) + 1.0f : float(k) + 1.0f - f * (2.0f * m - 1.0f);
        weights[listed[k]] = std::clamp(w, 0.0f, 1.0f);
    }
}

// The Hann table has 4097 entries: the last repeats the zero at the window's end, so that
// interpolation can read one entry past index 4095.
Sampler::Impl::Impl(double rate, const ParamTable& table)
    : sampleRate(std::isfinite(rate) && rate > 0.0 ? rate : 48000.0)
{
    defaults = table.defaults();
    index = ParamIndex::resolve(table);
    for (int i = 0; i < 4096; ++i)
        hann[size_t(i)] = float(0.5 - 0.5 * std::cos(2.0 * std::numbers::pi * double(i) / 4096.0));
    hann[4096] = 0.0f;
    // One-pole coefficient with a 20 ms time constant, about 0.99896 at 48000 Hz.
    const float smooth = float(std::exp(-1.0 / (sampleRate * 0.02)));
    for (int l = 0; l < kNumChopLayers; ++l) {
        gain[size_t(l)].coefficient = smooth;
        pan[size_t(l)].coefficient = smooth;
    }
    meterDecay = float(std::exp(-1.0 / (sampleRate * 0.3)));
}

void Sampler::Impl::reset() noexcept
{
    for (Voice& v : voices)
        v = Voice{};
    voiceCounter = 0;
    vibPhase.fill(0.0);
    for (int l = 0; l < kNumChopLayers; ++l) {
        playhead[size_t(l)].store(0.0f, std::memory_order_relaxed);
        for (auto& p : published[size_t(l)])
            p.store(0.0f, std::memory_order_relaxed);
        meter[l][0] = meter[l][1] = 0.0f;
        layerVoices[size_t(l)].store(0, std::memory_order_relaxed);
        playingChop[size_t(l)].store(0, std::memory_order_relaxed);
        // A negative gain means "not set yet": the next process() then jumps to its targets
        // instead of gliding there from an old or zero value.
        gain[size_t(l)].current = gain[size_t(l)].target = -1.0f;
        pan[size_t(l)].current = pan[size_t(l)].target = 0.0f;
    }
    activeVoices.store(0, std::memory_order_release);
    // Id 0 stands for no sample, matching what process() assigns to a layer that cannot play.
    sampleIds.fill(0);
    views.fill(SampleView{});
    lastRandomSlice.fill(-1);
    robinPosition = 0;
    robinOrder = {0, 1, 2, 3};
    robinRemaining = 0;
    robinLast = -1;
    rng.seed(kRandomSeed);
    pedal = false;
}

// Null `values` selects the defaults, a value that is not finite is replaced by its default, and
// an index outside the table gives 0. A non-null array must therefore be as long as the defaults.
float Sampler::Impl::value(const float* values, int32_t i) const noexcept
{
    if (i < 0 || size_t(i) >= defaults.size())
        return 0.0f;
    const float v = values != nullptr ? values[i] : defaults[size_t(i)];
    return std::isfinite(v) ? v : defaults[size_t(i)];
}

// 3 ms in output frames, 144 at 48000 Hz. The minimum of 1 matters because fades divide by this
// length.
int32_t Sampler::Impl::killLength() const noexcept
{
    return std::max(1, int32_t(sampleRate * 0.003));
}

// ---------------------------------------------------------------------------
// Events and note mapping

void Sampler::Impl::release(Voice& v) noexcept
{
    // Stages 0 to 2 are attack, decay and sustain, 3 is release. The test keeps a second release
    // from moving a later stage back.
    if (v.stage < 3)
        v.stage = 3;
}

void Sampler::Impl::handle(const float* values, const ChopData& data, const NoteEvent& e, int trigger) noexcept
{
    // A note-on whose velocity is not above 0 counts as a note-off, as in MIDI.
    const bool off = e.kind == NoteEvent::NoteOff || (e.kind == NoteEvent::NoteOn && !(e.value > 0.0f));
    if (e.kind == NoteEvent::NoteOn && !off) {
        if (validMask == 0)
            return;
        const unsigned chosen = chooseLayers(values, e, trigger);
        for (int l = 0; l < kNumChopLayers; ++l)
            if (chosen & (1u << l))
                startLayer(values, data.layers[size_t(l)], l, e, -1, false);
    } else if (off) {
        for (Voice& v : voices) {
            if (!v.active || !v.held)
                continue;
            // Ids decide when both sides have one; otherwise note and channel must both match. A
            // voice already let go was skipped above, so repeated note-offs do nothing to it.
            const bool byId = v.noteId >= 0 && e.noteId >= 0;
            if (byId ? v.noteId != e.noteId : (v.note != e.note || v.channel != e.channel))
                continue;
            v.held = false;
            // With the pedal down the voice is just marked; lifting the pedal does the release.
            // One-shot voices ignore both and play to their end.
            if (pedal)
                v.sustained = true;
            else if (!v.ignoreOff)
                release(v);
        }
    } else if (e.kind == NoteEvent::Sustain) {
        const bool down = e.value >= 0.5f;
        // Acts on the change from down to up, so `pedal` must be updated after this test.
        if (pedal && !down)
            for (Voice& v : voices)
                if (v.active && v.sustained) {
                    v.sustained = false;
                    if (!v.ignoreOff)
                        release(v);
                }
        pedal = down;
    } else if (e.kind == NoteEvent::AllNotesOff) {
        // Unlike a note-off, this also releases one-shot and audition voices, pedal or not.
        for (Voice& v : voices)
            if (v.active) {
                v.held = false;
                release(v);
            }
    }
}

// Returns a bit mask of the layers a note starts, 0 for none. The Robin and Random modes advance
// shared state, so call it once per note-on.
unsigned Sampler::Impl::chooseLayers(const float* values, const NoteEvent& e, int trigger) noexcept
{
    switch (trigger) {
    case 1: { // Robin
        if (value(values, index.global[kRobinShuffle]) <= 0.5f) {
            // Takes the first playable layer from the current position on. With position 1 and
            // layers 0 and 3 playable, layer 3 is chosen and the position wraps to 0.
            for (int k = 0; k < kNumChopLayers; ++k) {
                const int l = (robinPosition + k) % kNumChopLayers;
                if (validMask & (1u << l)) {
                    robinPosition = (l + 1) % kNumChopLayers;
                    robinLast = l;
                    return 1u << l;
                }
            }
            return 0;
        }
        int list[kNumChopLayers];
        int n = 0;
        for (int l = 0; l < kNumChopLayers; ++l)
            if (validMask & (1u << l))
                list[n++] = l;
        // Deals the playable layers out like a shuffled deck. A new deck is drawn when the old one
        // is used up, or when it has more cards left than there are playable layers.
        if (robinRemaining < 1 || robinRemaining > n) {
            std::copy(list, list + n, robinOrder.begin());
            // A Fisher-Yates shuffle written out from the top slot down: each slot swaps with a
            // random one at or below it. Two, three and four layers need one, two and three swaps.
            if (n > 1)
                std::swap(robinOrder[size_t(n - 1)], robinOrder[size_t(rng.below(uint64_t(n)))]);
            if (n > 2)
                std::swap(robinOrder[size_t(n - 2)], robinOrder[size_t(rng.below(uint64_t(n - 1)))]);
            if (n == 4)
                std::swap(robinOrder[size_t(n - 3)], robinOrder[size_t(rng.below(uint64_t(n - 2)))]);
            // Keeps the last layer of the old deck from opening the new one, so no layer sounds
            // twice in a row across the join.
            if (robinOrder[0] == robinLast && n > 1)
                std::swap(robinOrder[0], robinOrder[1]);
            robinRemaining = n;
        }
        // With 4 layers, 4 remaining reads slot 0 and 1 remaining reads slot 3.
        const int l = robinOrder[size_t(n - robinRemaining)];
        --robinRemaining;
        robinLast = l;
        return 1u << l;
    }
    case 2: { // Random
        float weight[kNumChopLayers]{};
        float total = 0.0f;
        for (int l = 0; l < kNumChopLayers; ++l)
            if (validMask & (1u << l)) {
                weight[l] = std::max(layerValue(values, l, kOdds), 0.0f);
                total += weight[l];
            }
        // If the playable layers' odds are all 0, the note starts nothing.
        if (!(total > 0.0f))
            return 0;
        // Walks the weights, subtracting each one passed. With odds 1 and 3 and r = 2.5, the first
        // is passed, leaving 1.5, which falls within the second.
        float r = rng.uniform() * total;
        int last = -1;
        for (int l = 0; l < kNumChopLayers; ++l) {
            if (!(weight[l] > 0.0f))
                continue;
            if (r < weight[l])
                return 1u << l;
            r -= weight[l];
            last = l;
        }
        // Rounding in the subtractions can leave r at or above the last weight; the last layer
        // with odds then takes the note.
        return last >= 0 ? 1u << last : 0u;
    }
    case 3: { // Keytrack
        unsigned mask = 0;
        for (int l = 0; l < kNumChopLayers; ++l)
            if ((validMask & (1u << l))
                && inRange(e.note, layerValue(values, l, kKeyLo), layerValue(values, l, kKeyHi)))
                mask |= 1u << l;
        return mask;
    }
    case 4: { // Velocity
        // Velocity 0..1 becomes 0..127 before the comparison: 0.5 gives 63.5, rounded to 64.
        const int v = int(std::clamp(std::round(double(e.value) * 127.0), 0.0, 127.0));
        unsigned mask = 0;
        for (int l = 0; l < kNumChopLayers; ++l)
            if ((validMask & (1u << l)) && inRange(v, layerValue(values, l, kVelLo), layerValue(values, l, kVelHi)))
                mask |= 1u << l;
        return mask;
    }
    default: // Layer
        return validMask;
    }
}

// `chop` matters for auditions alone: -2 asks for the In/Out range even in slice mode, 0 and up
// name a slice. Notes pass -1 and let the key mode decide.
void Sampler::Impl::startLayer(const float* values, const LayerData& layer, int l, const NoteEvent& e, int chop,
                               bool audition) noexcept
{
    const SampleView& view = views[size_t(l)];
    if (view.frames < 2)
        return;
    const int64_t frames = view.frames;
    const bool looping = layerValue(values, l, kLoop) > 0.5f;
    const float fade = std::clamp(layerValue(values, l, kFade), 0.0f, 50.0f);
    const int root = roundClamp(layerValue(values, l, kRoot), 0, 127);
    const float tempo = layer.sampleTempo();
    // Semitones from the layer's root key; an audition ignores the key and plays untransposed.
    const float transpose = audition ? 0.0f : float(int(e.note) - root);

    if (layerValue(values, l, kPitchMode) > 0.5f && chop != -2) {
        // Stored slices win; without them the sample is cut into 1 to 64 equal parts.
        const bool stored = !layer.slices.empty();
        const int count = stored ? int(std::min<size_t>(layer.slices.size(), size_t(INT32_MAX)))
                                 : roundClamp(layerValue(values, l, kSlices), 1, 64);
        static const ChopSlice kGridSlice{};
        const auto startSlice = [&](int i, float shift, float startGain) {
            // Indexes outside the list are ignored silently; keyed() relies on this for notes that
            // match no slice.
            if (i < 0 || i >= count)
                return;
            if (stored) {
                const ChopSlice& s = layer.slices[size_t(i)];
                int64_t end = s.end;
                // A slice without a usable end runs to the start of the next one, or to the end of
                // the sample if it is the last.
                if (s.start >= s.end)
                    end = i + 1 < count ? layer.slices[size_t(i + 1)].start : frames;
                startVoice(l, s.start, int32_t(std::min(end, frames)), s, shift, i, e, startGain, looping, fade, tempo,
                           audition);
            } else {
                // Neighbours compute their shared edge with the same formula, so there is no gap
                // or overlap: 1000 frames in 3 parts give 0-333, 333-666 and 666-1000. The 64-bit
                // product cannot overflow.
                startVoice(l, int32_t(int64_t(i) * frames / count), int32_t(int64_t(i + 1) * frames / count),
                           kGridSlice, shift, i, e, startGain, looping, fade, tempo, audition);
            }
        };
        // The slice a note plays in the Chop and Track key modes, -1 for none.
        const auto keyed = [&]() {
            if (!stored)
                return int(e.note) - 60;
            for (int i = 0; i < count; ++i) {
                const int key = layer.slices[size_t(i)].key;
                // A slice with its own key answers to that key; one with a negative key answers to
                // 60 plus its index. The first match wins.
                if (key == int(e.note) || (key < 0 && i == int(e.note) - 60))
                    return i;
            }
            return -1;
        };
        if (audition) {
            startSlice(std::clamp(chop, 0, count - 1), 0.0f, 1.0f);
            return;
        }
        switch (roundClamp(layerValue(values, l, kKeyMode), 0, 4)) {
        case 0: startSlice(keyed(), 0.0f, 1.0f); break;
        case 1: startSlice(keyed(), transpose, 1.0f); break;
        case 2: {
            const int c = roundClamp(layerValue(values, l, kChromChop), INT32_MIN / 2, INT32_MAX / 2);
            // The parameter counts from 1: with 8 slices, 3 plays index 2, 0 or less plays index
            // 0, and 20 plays index 7.
            startSlice(c <= 0 ? 0 : std::min(count, c) - 1, transpose, 1.0f);
            break;
        }
        case 3: {
            int i = int(rng.below(uint64_t(count)));
            // A repeat is moved on by 1 to count - 1 places, which cannot land on the same slice.
            // With 4 slices and a repeated 2, the outcomes are 3, 0 and 1.
            if (count > 1 && i == lastRandomSlice[size_t(l)])
                i = int((uint64_t(i) + 1 + rng.below(uint64_t(count - 1))) % uint64_t(count));
            lastRandomSlice[size_t(l)] = i;
            startSlice(i, transpose, 1.0f);
            break;
        }
        default: {
            // Slices started together are scaled by the root of their number, 0.25 each for 16, so
            // that the summed power of unrelated signals stays level. Beyond 32 slices, later
            // starts fade out earlier voices.
            const float g = 1.0f / std::sqrt(float(count));
            for (int i = 0; i < count; ++i)
                startSlice(i, transpose, g);
            break;
        }
        }
        return;
    }

    const float a = std::clamp(layerValue(values, l, kIn) / 100.0f, 0.0f, 1.0f);
    const float b = std::clamp(layerValue(values, l, kOut) / 100.0f, 0.0f, 1.0f);
    // In and Out may be swapped; the smaller one is the start.
    const int64_t start = int64_t(double(std::min(a, b)) * double(frames));
    int64_t end = int64_t(double(std::max(a, b)) * double(frames));
    // Widens a very narrow range to 64 frames, or to what is left before the sample ends.
    if (end < start + 64)
        end = std::min(start + 64, frames);
    startVoice(l, int32_t(start), int32_t(end), layer.whole, transpose, -1, e, 1.0f, looping, fade, tempo, audition);
}

void Sampler::Impl::startVoice(int l, int32_t start, int32_t end, const ChopSlice& s, float transpose, int chop,
                               const NoteEvent& e, float startGain, bool looping, float fadeMs, float sampleTempo,
                               bool audition) noexcept
{
    const SampleView& view = views[size_t(l)];
    start = std::clamp(start, 0, view.frames);
    end = std::clamp(end, 0, view.frames);
    // Ranges under two frames start nothing and neither count as a start nor take a voice from
    // another note.
    if (end - start < 2)
        return;
    ++voicesStarted;

    // Polyphony: beyond 32 sounding voices the oldest fades out.
    int sounding = 0;
    Voice* oldest = nullptr;
    for (Voice& v : voices)
        if (v.active && v.kill < 0) {
            ++sounding;
            if (oldest == nullptr || v.stamp < oldest->stamp)
                oldest = &v;
        }
    if (sounding >= kSounding && oldest != nullptr)
        oldest->kill = oldest->killLength = killLength();

    Voice* chosen = nullptr;
    for (Voice& v : voices)
        if (!v.active) {
            chosen = &v;
            break;
        }
    if (chosen == nullptr) {
        // With no free slot, the voice nearest the end of its kill fade is cut, as it is the
        // quietest point to do so.
        for (Voice& v : voices)
            if (v.kill >= 0 && (chosen == nullptr || v.kill < chosen->kill))
                chosen = &v;
        if (chosen == nullptr)
            chosen = &voices[0];
    }
    Voice& v = *chosen;
    v = Voice{};
    v.active = true;
    v.layer = l;
    v.chop = chop;
    v.note = e.note;
    v.channel = e.channel;
    v.noteId = e.noteId;
    // Rising start number: the lowest marks the oldest voice for stealing, the highest the newest
    // for the display.
    v.stamp = ++voiceCounter;
    v.view = view;
    v.start = start;
    v.end = end;
    v.length = double(end - start);
    // Sample frames per output frame at original pitch: 44100 Hz material at 48000 Hz gives
    // 0.91875.
    v.baseRate = view.rate / sampleRate;

    // Semitones throughout; `fine` is in cents, so 50 adds half a semitone.
    v.pitch = transpose + std::clamp(s.pitch, -12.0f, 12.0f) + std::clamp(s.fine, -50.0f, 50.0f) * 0.01f;
    v.gain = startGain * std::clamp(s.volume, 0.0f, 2.0f);

    v.stretchMode = std::clamp(s.stretchMode, 0, 3);
    v.stretch = v.stretchMode >= 1 ? double(std::clamp(s.stretch, 0.1f, 15.0f)) : 1.0;
    // Sample tempo over host tempo: 120 BPM material at a host tempo of 100 gives 1.2. An
    // unstretched voice is switched to mode 1 to follow the host; a stretched one keeps its mode
    // and multiplies the two factors.
    if (tempoLock && sampleTempo > 0.0f && hostTempo > 0.0) {
        const double ratio = double(sampleTempo) / hostTempo;
        if (v.stretchMode == 0) {
            v.stretchMode = 1;
            v.stretch = ratio;
        } else {
            v.stretch *= ratio;
        }
    }
    // The product can leave the slice's own limits, so it is clamped again.
    v.stretch = std::clamp(v.stretch, 0.05, 30.0);

    v.reverse = s.reverse;
    v.pingPong = s.pingPong;
    v.ppRate = std::clamp(s.ppRate, 0.1f, 8.0f);
    v.looping = looping && !audition;
    // A voice that does not loop ends by itself, so it plays through its note-off. Auditions do
    // not loop and are not held, so note-offs pass them by.
    v.ignoreOff = !v.looping;
    v.held = !audition;

    v.declick = float(std::max(fadeMs, 0.0f) * 0.001 * sampleRate);
    if (v.looping && !v.pingPong) {
        // The crossfade needs audio outside the loop: before the start when playing forward, after
        // the end in reverse. A forward loop starting at frame 0 therefore gets none. It is also
        // capped at a quarter of the loop, and counted in sample frames, whereas `declick` is in
        // output frames.
        const double room = v.reverse ? double(view.frames - end) : double(start);
        v.crossfade = std::max(std::min({double(fadeMs) * 0.001 * view.rate, v.length * 0.25, room}), 0.0);
    }

    const double attack = double(std::max(s.attack, 0.0f)) * sampleRate;
    // Attacks and decays shorter than one frame are skipped, so their steps never divide by a
    // value near 0. With both skipped the voice begins at its sustain level.
    const bool instant = attack < 1.0;
    v.level = instant ? 1.0f : 0.0f;
    v.attackStep = instant ? 1.0f : float(1.0 / attack);
    v.sustainLevel = std::clamp(s.sustain, 0.0f, 1.0f);
    const double decay = double(std::max(s.decay, 0.0f)) * sampleRate;
    if (decay < 1.0) {
        v.decayStep = 1.0f;
        v.stage = instant ? 2 : 0;
        if (instant)
            v.level = v.sustainLevel;
    } else {
        // Falls from 1 to the sustain level in a straight line: sustain 0.5 over 4800 frames steps
        // by about 0.0001.
        v.decayStep = float((1.0 - double(v.sustainLevel)) / decay);
        v.stage = instant ? 1 : 0;
    }
    // Applied once per frame over the release time, this factor multiplies up to about 0.0001, or
    // -80 dB. The 1 ms floor keeps the divisor above 0.
    v.releaseFactor = float(std::exp(-9.2103405 / (double(std::max(s.release, 0.001f)) * sampleRate)));

    // Seeded from start number and note, so the same notes after a reset() repeat the same grain
    // jitter.
    v.rng.seed(v.stamp * 7919u + uint64_t(e.note));

    // The target is a sixteenth note, 6000 frames at 120 BPM and 48000 Hz, or 80 ms when the tempo
    // is unknown. It is then adjusted so that a whole number of grains fills the range: 20000
    // frames hold 3 grains of about 6667.
    const double g = sampleTempo > 0.0f ? 15.0 / double(sampleTempo) * view.rate : 0.08 * view.rate;
    v.grainLength = v.length / std::max(std::round(v.length / std::max(g, 16.0)), 1.0);

    playingChop[size_t(l)].store(chop, std::memory_order_relaxed);
}

// ---------------------------------------------------------------------------
// Handle

Sampler::Sampler() = default;
Sampler::~Sampler() = default;

void Sampler::prepare(double sampleRate, int /*blockSize*/, const ParamTable& table)
{
    // The new runtime is complete and reset before it replaces the old one. Requests posted to the
    // old one are dropped with it.
    auto fresh = std::make_shared<Impl>(sampleRate, table);
    if (impl_)
        fresh->hostTempo = impl_->hostTempo;
    fresh->reset();
    impl_ = std::move(fresh);
}

void Sampler::reset() noexcept
{
    if (impl_)
        impl_->reset();
}

void Sampler::setHostTime(const HostTime& time) noexcept
{
    if (impl_)
        impl_->hostTempo = std::isfinite(time.tempo) ? std::clamp(time.tempo, 1.0, 999.0) : 120.0;
}

void Sampler::requestAudition(int layer, int chop) noexcept
{
    if (!impl_ || layer < 0 || layer >= kNumChopLayers)
        return;
    // Layer and chop share one integer, so the audio thread cannot see a mix of two requests.
    // Layer 2 with chop 5 becomes 2006; code 0 means the whole range. Chops above 997 share code
    // 999, and startLayer() clamps them to the last slice.
    const int code = chop < 0 ? 0 : chop <= 997 ? chop + 1 : 999;
    impl_->auditionRequest.store(layer * 1000 + code, std::memory_order_release);
}

void Sampler::requestRobinReset() noexcept
{
    if (impl_)
        impl_->robinResetRequest.store(true, std::memory_order_release);
}

void Sampler::requestPanic() noexcept
{
    if (impl_)
        impl_->panicRequest.store(true, std::memory_order_release);
}

void Sampler::process(const float* values, const ChopData& data, const std::shared_ptr<const SampleData>* samples,
                      const EventList& events, float* const* left, float* const* right, int frames) noexcept
{
    // Done before the early return, so that an unprepared sampler gives silence rather than old
    // buffer contents.
    for (int l = 0; l < kNumChopLayers; ++l) {
        if (frames <= 0)
            break;
        if (left != nullptr && left[l] != nullptr)
            std::fill_n(left[l], frames, 0.0f);
        if (right != nullptr && right[l] != nullptr)
            std::fill_n(right[l], frames, 0.0f);
    }
    if (frames <= 0 || !impl_)
        return;
    Impl& s = *impl_;

    // Layer validity; a new sample on a layer cuts its voices.
    s.validMask = 0;
    for (int l = 0; l < kNumChopLayers; ++l) {
        const SampleView view = viewOf(samples, l);
        const uint64_t id = view.sample != nullptr ? view.sample->id : 0;
        if (view.sample != nullptr)
            s.validMask |= 1u << l;
        // Voices of a replaced or removed sample stop at once without a fade, since their
        // positions belong to the old audio.
        if (id != s.sampleIds[size_t(l)])
            for (Voice& v : s.voices)
                if (v.active && v.layer == l)
                    v.active = false;
        s.sampleIds[size_t(l)] = id;
        s.views[size_t(l)] = view;
        // Voices hold raw pointers into the sample, so they are renewed on each call, before
        // rendering reads them.
        for (Voice& v : s.voices)
            if (v.active && v.layer == l)
                v.view = view;
    }

    const int trigger = roundClamp(s.value(values, s.index.global[kTrigger]), 0, 4);
    float weights[kNumChopLayers];
    morphWeights(s.value(values, s.index.global[kMorph]) / 100.0f, s.validMask, weights);
    const float gainDb = s.value(values, s.index.global[kGain]);
    // At -120 dB and below the gain is exactly 0.
    const float master = gainDb <= -120.0f ? 0.0f : dbToGainPow(gainDb);
    s.tempoLock = s.value(values, s.index.global[kBpmLock]) > 0.5f;

    bool anySolo = false;
    // A solo counts even on a layer without a sample, and mute wins over solo on the same layer.
    for (int l = 0; l < kNumChopLayers; ++l)
        anySolo = anySolo || s.layerValue(values, l, kSolo) > 0.5f;
    for (int l = 0; l < kNumChopLayers; ++l) {
        const bool silent =
            s.layerValue(values, l, kMute) > 0.5f || (anySolo && !(s.layerValue(values, l, kSolo) > 0.5f));
        float target = silent ? 0.0f : master * std::clamp(s.layerValue(values, l, kVol), 0.0f, 200.0f) / 100.0f;
        // Morph applies to the Layer trigger mode alone.
        if (trigger == 0)
            target *= weights[l];
        Smoother& g = s.gain[size_t(l)];
        Smoother& p = s.pan[size_t(l)];
        g.target = target;
        p.target = std::clamp(s.layerValue(values, l, kPan) / 100.0f, -1.0f, 1.0f);
        if (g.current < 0.0f) {
            g.current = g.target;
            p.current = p.target;
        }
        s.vibDepth[size_t(l)] = std::clamp(s.layerValue(values, l, kVib) / 100.0f, 0.0f, 1.0f);
        s.vibRate[size_t(l)] = std::clamp(s.layerValue(values, l, kRate), 0.05f, 12.0f);
    }

    // Requests are taken before the events, so notes in this block still sound after a panic.
    // Voices already fading keep their shorter remainder.
    if (s.panicRequest.exchange(false, std::memory_order_acq_rel))
        for (Voice& v : s.voices)
            if (v.active && v.kill < 0)
                v.kill = v.killLength = s.killLength();
    // Clearing the remaining count forces a new shuffle. The last layer is kept, so the new order
    // still avoids repeating it.
    if (s.robinResetRequest.exchange(false, std::memory_order_acq_rel)) {
        s.robinPosition = 0;
        s.robinRemaining = 0;
    }
    if (const int32_t request = s.auditionRequest.exchange(-1, std::memory_order_acq_rel); request >= 0) {
        NoteEvent e;
        e.kind = NoteEvent::NoteOn;
        e.note = 60;
        e.value = 1.0f;
        e.noteId = -2;
        const int l = request / 1000;
        const int code = request % 1000;
        if (l < kNumChopLayers)
            s.startLayer(values, data.layers[size_t(l)], l, e, code != 0 ? code - 1 : -2, true);
    }

    // Events at their offsets, segments of at most 64 frames between them.
    const auto offset = [&](int i) { return std::clamp(int(events[i].sampleOffset), 0, frames - 1); };
    int next = 0;
    // Segments end at the next event or after 64 frames. With 100 frames and an event at 70 they
    // are 0-64, 64-70 and 70-100. Events are taken in list order, so one listed behind a later
    // event is handled late.
    for (int at = 0; at < frames;) {
        while (next < events.size() && offset(next) <= at)
            s.handle(values, data, events[next++], trigger);
        int end = std::min(at + kSegment, frames);
        if (next < events.size())
            end = std::min(end, std::max(offset(next), at + 1));
        s.renderSegment(at, end - at, left, right);
        at = end;
    }

    // Display values.
    int total = 0;
    for (int l = 0; l < kNumChopLayers; ++l) {
        int count = 0;
        const Voice* newest = nullptr;
        for (const Voice& v : s.voices)
            if (v.active && v.layer == l) {
                ++count;
                if (newest == nullptr || v.stamp > newest->stamp)
                    newest = &v;
            }
        total += count;
        s.layerVoices[size_t(l)].store(count, std::memory_order_release);
        if (newest != nullptr && newest->view.frames > 0) {
            // A reversed voice counts its position back from the end. A layer with no voice keeps
            // its last playhead.
            const double pos = newest->reverse ? double(newest->end) - 1.0 - newest->position
                                               : double(newest->start) + newest->position;
            s.playhead[size_t(l)].store(float(std::clamp(pos / double(newest->view.frames), 0.0, 1.0)),
                                        std::memory_order_release);
        }
        s.published[size_t(l)][0].store(s.meter[l][0], std::memory_order_release);
        s.published[size_t(l)][1].store(s.meter[l][1], std::memory_order_release);
    }
    s.activeVoices.store(total, std::memory_order_release);
}

float Sampler::playhead(int layer) const noexcept
{
    if (!impl_ || layer < 0 || layer >= kNumChopLayers)
        return 0.0f;
    return impl_->playhead[size_t(layer)].load(std::memory_order_acquire);
}

bool Sampler::layerActive(int layer) const noexcept
{
    if (!impl_ || layer < 0 || layer >= kNumChopLayers)
        return false;
    return impl_->layerVoices[size_t(layer)].load(std::memory_order_acquire) > 0;
}

float Sampler::layerLevel(int layer, int channel) const noexcept
{
    if (!impl_ || layer < 0 || layer >= kNumChopLayers)
        return 0.0f;
    return impl_->published[size_t(layer)][size_t(channel & 1)].load(std::memory_order_acquire);
}

uint32_t Sampler::voicesStarted() const noexcept
{
    return impl_ ? impl_->voicesStarted : 0;
}

int Sampler::activeVoices() const noexcept
{
    return impl_ ? impl_->activeVoices.load(std::memory_order_acquire) : 0;
}

int Sampler::playingChop(int layer) const noexcept
{
    // Also checks the layer index and that a runtime exists, which the access below depends on.
    if (!layerActive(layer))
        return -1;
    return impl_->playingChop[size_t(layer)].load(std::memory_order_acquire);
}

} // namespace vtl::chop
