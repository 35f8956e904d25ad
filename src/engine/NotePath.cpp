/*
 * Turns a block's host events into voice starts, releases and controller values. build() filters
 * the events, runs the notes through the arps and the robin, adds the preview note and leaves one
 * queue sorted by sample offset; applyEvent() then carries out one queue entry at a time on the
 * voice bank. Notes travel in lanes, and a lane has its own held-note list, last note and mono
 * voice, so the sources do not disturb each other's glides or legato. The effect build bypasses
 * the lane processing and merely counts held notes.
 */
#include "engine/NotePath.h"
#include "core/BlockWork.h"
#include "core/Decibels.h"
#include "core/HostTime.h"
#include "core/Numeric.h"
#include "core/Rng.h"
#include "core/StableSort.h"
#include "engine/EngineIds.h"
#include "engine/LiveState.h"
#include "engine/PatchSnapshot.h"
#include "engine/VoiceBank.h"
#include "flow/FlowParams.h"
#include "patch/PatchData.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>

namespace vtl {

namespace {

// voiceMode() clamps the parameter to Poly..Legato, so these values must stay contiguous and in
// this order.
enum VoiceMode { Poly = 0, Mono = 1, Legato = 2 };

bool isNote(const NoteEvent& e) noexcept
{
    return e.kind == NoteEvent::NoteOn || e.kind == NoteEvent::NoteOff;
}

// Note ids decide when both sides have one, which tells apart two voices on the same key;
// otherwise key and channel must both agree.
bool matches(const Voice& v, const NoteEvent& e) noexcept
{
    if (e.noteId >= 0 && v.noteId >= 0)
        return v.noteId == e.noteId;
    return v.note == int(e.note) && v.channel == int(e.channel);
}

} // namespace

NotePath::NotePath(const Inputs& in) : in_(in)
{
    // -1 means the lane has no mono voice, and NaN that it has played no note yet, which the glide
    // code tests before using the last pitch.
    monoVoice_.fill(-1);
    lastNote_.fill(std::numeric_limits<float>::quiet_NaN());
}

void NotePath::prepare(double sampleRate)
{
    for (int k = 0; k < kNumArps; ++k) {
        arps_[size_t(k)].prepare(sampleRate);
        // The id bases lie 0x1000 apart, so arp 2 starts at 0x6000; noteOn() hands the ids back to
        // the arp to look up its note info.
        arps_[size_t(k)].setIdBase(uint16_t(0x4000 + 0x1000 * k));
    }
    robin_.prepare(sampleRate);
}

// Returns the note state to its start, including the random seed, so the same notes draw the same
// seeds again. It does not stop voices, and the count of dropped events carries on.
void NotePath::reset() noexcept
{
    queueCount_ = 0;
    queueReleaseLost_ = false;
    samplerInput_.clear();
    for (EventList& l : lanes_)
        l.clear();
    held_ = {};
    clearHeld(true);
    lastNote_.fill(std::numeric_limits<float>::quiet_NaN());
    humanise_ = Voice::Humanise{};
    alt_ = 0.0f;
    noteSeed_ = kFirstNoteSeed;
    previewWord_ = 0;
    previewStopPending_ = false;
    previewSounding_ = false;
    previewNote_ = 60;
    previewRemaining_ = 0;
    fxNoteCount_ = 0;
    chopArmed_ = false;
    modWheel_ = channelPressure_ = pitchBend_ = 0.0f;
    sustain_ = false;
    channelBend_.fill(0.0f);
    channelPressures_.fill(0.0f);
    channelSlide_.fill(0.0f);
    for (flow::Arp& a : arps_)
        a.restart();
    arpFed_.fill(false);
    robin_.restart();
    robinHumanize_ = {};
    robinOn_ = false;
}

// Emptying the held lists along with the fade keeps a later mono note-off from bringing back a
// note held before the panic.
void NotePath::panic() noexcept
{
    fadeAllVoices();
    clearHeld(true);
}

// Forgets the held and preview notes without touching the voices; with the preview flag cleared,
// build() queues no note-off for it later.
void NotePath::cut() noexcept
{
    clearHeld(true);
    previewSounding_ = false;
}

void NotePath::clearHeld(bool forgetMonoVoices) noexcept
{
    // A zero count is enough to empty a list, since entries past the count are not read.
    heldCount_.fill(0);
    if (forgetMonoVoices)
        monoVoice_.fill(-1);
}

// Every sounding voice, released ones included, fades out over the steal
// fade (panic and All Sound Off); not the effect build's modulation voice.
void NotePath::fadeAllVoices() noexcept
{
    in_.voices.fadeAll(in_.effect ? 0 : -1);
}

// Restarts the engine's LFOs and, when given, the voice's with the same seeds. The seeds are
// spread by 977 so that the LFOs differ: LFO 2 gets the seed plus 1954.
void NotePath::retriggerLfos(uint32_t seed, Voice* voice) noexcept
{
    for (int i = 0; i < kNumLfos; ++i) {
        const uint32_t s = i == 0 ? seed : seed + 977u * uint32_t(i);
        in_.lfos[size_t(i)].noteOn(s);
        if (voice != nullptr)
            voice->lfos[size_t(i)].noteOn(s);
    }
}

// Gives a voice that keeps running the random side of a new note: the next seed, fresh random
// values, restarted LFOs and a flipped alternation value. The seed steps just as in startVoice().
void NotePath::effectOnset(Voice& v) noexcept
{
    noteSeed_ = noteSeed_ * 1664525u + 1013904223u;
    Rng rng(noteSeed_);
    for (float& r : v.randomTable)
        r = rng.uniform();
    retriggerLfos(noteSeed_, &v);
    alt_ = alt_ > 0.5f ? 0.0f : 1.0f;
    v.alt = alt_;
}

void NotePath::publish(LiveState& live) const noexcept
{
    for (int k = 0; k < kNumArps; ++k) {
        put(live.arpStep[size_t(k)], arps_[size_t(k)].currentStep());
        put(live.arpSlot[size_t(k)], arps_[size_t(k)].currentSlot());
    }
    const int32_t robin[] = {robin_.station(), robin_.nextStation(), robin_.noteCount(), robin_.rotationLength()};
    // The row holds unsigned words, so the signed values are stored bit for bit and a negative one
    // survives.
    for (int i = 0; i < LiveState::kRobinValues; ++i)
        put(live.robinState[size_t(i)], std::bit_cast<uint32_t>(robin[i]));
    put(live.modWheel, modWheel_);
    // The bend runs from -1 to 1 and the display from 0 to 1, so a centred wheel shows as 0.5.
    put(live.pitchBend, pitchBend_ * 0.5f + 0.5f);
    put(live.pressure, channelPressure_);
}

int NotePath::voiceMode() const noexcept
{
    return truncClamp(value(in_.ids.voiceMode, 0.0f), Poly, Legato);
}

// Returns false when the full queue cost an event. A lost release is remembered as well, because
// build() must then make up for it or a note would hang.
bool NotePath::queue(const NoteEvent& e, uint8_t lane) noexcept
{
    const Overflow o = appendKeepingReleases(
        queue_.data(), queueCount_, kQueueCapacity, Tagged{e, lane},
        [](const Tagged& t) -> const NoteEvent& { return t.event; }, queueCursor_);
    if (o == Overflow::None)
        return true;
    ++droppedEvents_;
    queueReleaseLost_ = queueReleaseLost_ || o == Overflow::Release;
    return false;
}

void NotePath::build(const EventList& events, int n, const HostTime& time) noexcept
{
    for (EventList& l : lanes_)
        l.clear();
    samplerInput_.clear();
    queueCount_ = 0;
    queueReleaseLost_ = false;
    queueCursor_ = DropCursor();

    const bool mpe = value(in_.ids.mpeOn, 0.0f) > 0.5f;
    // MPE spreads its notes over the channels, so the channel filter is off with it. Otherwise 0
    // accepts all channels and 1..16 one of them: a setting of 3 lets through events with channel
    // 2, as events count from 0. All-notes-off passes whatever its channel.
    const int channel = mpe ? 0 : truncClamp(value(in_.ids.voiceMidiChannel, 0.0f), 0, 16);
    for (const NoteEvent& e : events) {
        if (channel > 0 && int(e.channel) + 1 != channel && e.kind != NoteEvent::AllNotesOff)
            continue;
        // The sampler gets the host's own events, before any arp or robin changes them.
        if (isNote(e) || e.kind == NoteEvent::Sustain || e.kind == NoteEvent::AllNotesOff)
            samplerInput_.push(e);
        // Notes wait in lane 0 for the arps, the robin and the lane masks; controllers have no
        // such stage and go straight to the queue.
        if (isNote(e))
            lanes_[0].push(e);
        else
            queue(e, kHostLane);
    }

    if (in_.effect) {
        for (const NoteEvent& e : lanes_[0])
            queue(e, 0);
    } else {
        const graph::CompiledGraph& g = in_.snapshot->graph;
        for (int k = 0; k < kNumArps; ++k) {
            const int32_t base = in_.ids.flowBase[size_t(flow::Card::Arp)][size_t(k)];
            // An arp runs if the graph has it active and its whole parameter block lies inside the
            // module values; a negative base means the block is absent. It reads lane 0 and writes
            // lane k + 1.
            arpFed_[size_t(k)] = g.arpActive[size_t(k)] && base >= 0 && in_.snapshot->patch != nullptr
                && size_t(base) + flow::Arp::kParams <= in_.module.size();
            if (arpFed_[size_t(k)])
                arps_[size_t(k)].process(in_.module.data() + base, in_.snapshot->patch->arp[size_t(k)], lanes_[0],
                                         lanes_[size_t(k + 1)], n, time);
        }
        if (g.robinActive) {
            // Lane 6 is the robin's merged input. The lanes are appended one after another, so the
            // list must be sorted before the robin sees it.
            EventList& in = lanes_[6];
            for (int lane = 0; lane <= 4; ++lane)
                if (g.robinInputs & (1u << lane))
                    for (const NoteEvent& e : lanes_[size_t(lane)])
                        in.push(e);
            in.sortByOffset();
            const int32_t base = in_.ids.flowBase[size_t(flow::Card::Robin)][0];
            // Stays false unless the robin really processes this block, so noteOn() does not apply
            // stale humanise values.
            robinOn_ = false;
            if (base >= 0 && in_.snapshot->patch != nullptr
                && size_t(base) + flow::Robin::kParams <= in_.module.size()) {
                const uint8_t reach = g.laneMasks[size_t(kRobinLane)];
                uint8_t playable = 0;
                for (int k = 0; k < kNumOscillators; ++k)
                    playable |= in_.context.oscOn[size_t(k)] ? uint8_t(1u << k) : uint8_t(0);
                // Stations are the oscillators that are on and that the robin lane reaches, with a
                // reach of 0 taken as all. Oscillators 0, 1 and 3 on (binary 1011) with a reach of
                // 0110 leave 0010, oscillator 1 alone.
                robin_.stationMask = uint8_t(playable & (reach != 0 ? reach : 0xFF));
                int busy = 0;
                // Fading voices are on their way out and do not count as busy.
                for (int i = 0; i < VoiceBank::kSize; ++i)
                    busy += in_.voices[size_t(i)].active && in_.voices[size_t(i)].fadeRate <= 0.0f ? 1 : 0;
                const int polyphony =
                    in_.ids.voiceCount >= 0 ? truncClamp(value(in_.ids.voiceCount, 8.0f), 0, 1 << 20) : 8;
                robin_.voicesFull = busy >= polyphony;
                robin_.process(in_.module.data() + base, in_.snapshot->patch->robin, in, robinHumanize_.data(), n,
                               time);
                robinOn_ = in_.module[size_t(base)] > 0.5f;
            }
            // Takes the list as it stands after the robin; if the robin's parameters were absent,
            // the merged input passes through unprocessed.
            for (const NoteEvent& e : in)
                lanes_[kRobinLane].push(e);
        }
        for (int lane = 0; lane <= kRobinLane; ++lane) {
            const uint8_t mask = g.laneMasks[size_t(lane)];
            // A lane whose mask is 0 reaches no oscillator, so its notes are not queued.
            if (mask == 0)
                continue;
            for (const NoteEvent& e : lanes_[size_t(lane)]) {
                if (!isNote(e))
                    continue;
                NoteEvent tagged = e;
                // The robin has already picked oscillators in the tag, so the mask merely narrows
                // it: tag 0110 with mask 0100 gives 0100. Without any overlap the robin's pick
                // stands. Notes of other lanes get the whole mask.
                if (lane == kRobinLane)
                    tagged.tag = (mask & e.tag) != 0 ? uint8_t(mask & e.tag) : e.tag;
                else
                    tagged.tag = mask;
                queue(tagged, uint8_t(lane));
            }
        }

        // Preview.
        auto previewOff = [&](int offset) {
            NoteEvent off;
            off.kind = NoteEvent::NoteOff;
            off.channel = 0;
            off.note = uint8_t(previewNote_);
            off.value = 0.0f;
            off.sampleOffset = offset;
            queue(off, kPreviewLane);
            previewSounding_ = false;
        };
        auto countdown = [&] {
            // Ends the preview inside this block or carries the rest over. With 700 samples left
            // and blocks of 512, the first block leaves 188 and the second puts the note-off at
            // offset 188.
            if (previewRemaining_ < n)
                previewOff(int(std::max<int64_t>(previewRemaining_, 0)));
            else
                previewRemaining_ -= n;
        };
        if (previewWord_ != 0 || previewStopPending_) {
            // The old preview's note-off goes in before the new note-on; both have offset 0, and
            // the stable sort keeps that order.
            if (previewSounding_)
                previewOff(0);
            if (previewWord_ != 0) {
                // The word packs the note in bits 0..6, the velocity in 8..15, the oscillator mask
                // in 16..23 (0 stands for all) and the length in milliseconds in 24..55. A length
                // of 250 at 48 kHz becomes 12000 samples.
                const uint64_t w = previewWord_;
                NoteEvent on;
                on.kind = NoteEvent::NoteOn;
                on.channel = 0;
                on.note = uint8_t(w & 0x7F);
                on.value = float((w >> 8) & 0xFF) / 255.0f;
                on.sampleOffset = 0;
                on.tag = (w >> 16) & 0xFF ? uint8_t((w >> 16) & 0xFF) : uint8_t(0xFF);
                queue(on, kPreviewLane);
                previewNote_ = int(w & 0x7F);
                previewRemaining_ = int64_t(double((w >> 24) & 0xFFFFFFFFu) * 0.001 * in_.sampleRate);
                previewSounding_ = true;
                // Counts this first block too, so a preview shorter than the block gets its
                // note-off right away.
                countdown();
            }
        } else if (previewSounding_) {
            countdown();
        }
    }
    // A request is used up by one build, even in the effect build, which does not play it.
    previewWord_ = 0;
    previewStopPending_ = false;

    for (const EventList& l : lanes_)
        droppedEvents_ += uint32_t(l.dropped());
    droppedEvents_ += uint32_t(samplerInput_.dropped());
    // A queue full of releases that still lost one ends with an all-notes-off
    // instead, so that no note stays stuck.
    if (queueReleaseLost_ && queueCount_ > 0) {
        // Taking the latest offset and the last place in the queue makes the all-notes-off come
        // after everything else, since the stable sort leaves it last among equal offsets.
        int32_t last = 0;
        for (int i = 0; i < queueCount_; ++i)
            last = std::max(last, queue_[size_t(i)].event.sampleOffset);
        NoteEvent off;
        off.kind = NoteEvent::AllNotesOff;
        off.value = 0.0f;
        off.sampleOffset = last;
        queue_[size_t(queueCount_ - 1)] = Tagged{off, kHostLane};
    }

    // Stable sort by offset: the queue is a few sorted lanes one after another.
    stableSortInPlace(queue_.data(), queueCount_,
                      [](const Tagged& a, const Tagged& b) { return a.event.sampleOffset < b.event.sampleOffset; });
}

void NotePath::applyEvent(const Tagged& tagged) noexcept
{
    const NoteEvent& e = tagged.event;
    const int lane = tagged.lane;
    const bool mpe = value(in_.ids.mpeOn, 0.0f) > 0.5f;
    const int ch = int(e.channel);
    // Guards the per-channel arrays; an event with a channel beyond them still takes effect, but
    // its value is not stored.
    const bool channelOk = ch < kChannels;
    switch (e.kind) {
    case NoteEvent::NoteOn:
        if (in_.effect) {
            // The effect build starts no voices from notes and keeps just the number held.
            ++fxNoteCount_;
        } else if (!(e.value > 0.0f)) {
            // A note-on without a positive velocity, NaN included, is a note-off.
            noteOff(e, lane == kHostLane ? 0 : lane);
        } else if (lane < kLanes && (!chopArmed_ || lane == kPreviewLane)) {
            // While the chop is armed, preview notes alone may start voices here.
            noteOn(e, lane, e.tag);
        }
        break;
    case NoteEvent::NoteOff:
        if (in_.effect)
            fxNoteCount_ = std::max(0, fxNoteCount_ - 1);
        else if (lane < kLanes)
            noteOff(e, lane);
        break;
    case NoteEvent::PitchBend: {
        const float b = clampSafe(e.value, -1.0f, 1.0f);
        // Kept for later notes: with MPE on, startVoice() gives a new voice the bend, pressure and
        // slide its channel already has.
        if (channelOk)
            channelBend_[size_t(ch)] = b;
        // With MPE, channels other than 0 bend just their own voices; channel 0, or any channel
        // without MPE, moves the global bend.
        if (mpe && ch != 0) {
            for (int i = 0; i < VoiceBank::kSize; ++i)
                if (Voice& v = in_.voices[size_t(i)]; v.active && v.channel == ch)
                    v.mpeBend = b;
        } else {
            pitchBend_ = b;
        }
        break;
    }
    case NoteEvent::PolyPressure: {
        const float p = clampSafe(e.value, 0.0f, 1.0f);
        // Without MPE the key alone selects the voices, whatever their channel.
        for (int i = 0; i < VoiceBank::kSize; ++i)
            if (Voice& v = in_.voices[size_t(i)]; v.active && v.note == int(e.note) && (!mpe || v.channel == ch))
                v.pressure = p;
        break;
    }
    case NoteEvent::Brightness: {
        const float s = clampSafe(e.value, 0.0f, 1.0f);
        if (channelOk)
            channelSlide_[size_t(ch)] = s;
        for (int i = 0; i < VoiceBank::kSize; ++i)
            if (Voice& v = in_.voices[size_t(i)]; v.active && (!mpe || v.channel == ch))
                v.slide = s;
        break;
    }
    case NoteEvent::ModWheel: modWheel_ = clampSafe(e.value, 0.0f, 1.0f); break;
    case NoteEvent::ChannelPressure: {
        const float p = clampSafe(e.value, 0.0f, 1.0f);
        if (channelOk)
            channelPressures_[size_t(ch)] = p;
        if (mpe && ch != 0) {
            for (int i = 0; i < VoiceBank::kSize; ++i)
                if (Voice& v = in_.voices[size_t(i)]; v.active && v.channel == ch)
                    v.pressure = p;
        } else {
            channelPressure_ = p;
        }
        break;
    }
    case NoteEvent::Sustain:
        sustain_ = e.value >= 0.5f;
        // Lifting the pedal releases the voices whose note-off came while it was down; voices
        // whose keys are still held carry on.
        if (!sustain_)
            for (int i = 0; i < VoiceBank::kSize; ++i)
                if (Voice& v = in_.voices[size_t(i)]; v.active && v.sustained) {
                    v.sustained = 0;
                    v.release(in_.context);
                }
        break;
    case NoteEvent::AllNotesOff:
        // Value 1, All Sound Off, silences the voices, tails included,
        // instead of releasing them.
        if (!in_.effect && e.value > 0.5f) {
            fadeAllVoices();
        } else if (!in_.effect) {
            for (int i = 0; i < VoiceBank::kSize; ++i)
                if (Voice& v = in_.voices[size_t(i)]; v.active)
                    v.release(in_.context);
        }
        // The mono voice numbers are kept, so the next mono note still finds the old voice and can
        // fade it before starting its own.
        clearHeld(false);
        fxNoteCount_ = 0;
        sustain_ = false;
        break;
    default: break;
    }
}

// Applies the response (0 square root, 2 square, 3 fixed full velocity, 1 unchanged) and then a
// power of 2^(3(0.5 - c)). At c = 0.5 the power is 1; at c = 0 it is about 2.83, so a velocity of
// 0.25 with response 0 becomes 0.5 and then about 0.14.
float NotePath::curveVelocity(float velocity) const noexcept
{
    float v = clampSafe(velocity, 0.0f, 1.0f);
    switch (truncClamp(value(in_.ids.voiceVelResponse, 1.0f), 0, 3)) {
    case 0: v = std::sqrt(v); break;
    case 2: v = v * v; break;
    case 3: v = 1.0f; break;
    default: break;
    }
    const float c = value(in_.ids.voiceVelCurve, 0.5f);
    return std::pow(v, std::exp2((0.5f - c) * 3.0f));
}

float NotePath::portaSeconds(int lane, int note, bool held) const noexcept
{
    const float p = value(in_.ids.voicePorta, 0.0f);
    if (in_.ids.voicePorta < 0 || !(p > 0.0f))
        return 0.0f;
    // With "always" off, a glide needs another key still held in the lane; without that parameter,
    // glides are unconditional.
    if (in_.ids.voiceAlways >= 0 && !(value(in_.ids.voiceAlways, 1.0f) > 0.5f) && !held)
        return 0.0f;
    return legatoSeconds(lane, note);
}

// The portamento time without the "always" condition: 2p^2 seconds, scaled
// by the interval from the lane's last note when "voice_scaled" is on.
float NotePath::legatoSeconds(int lane, int note) const noexcept
{
    const float p = value(in_.ids.voicePorta, 0.0f);
    if (in_.ids.voicePorta < 0 || !(p > 0.0f))
        return 0.0f;
    float t = 2.0f * p * p;
    const float last = lastNote_[size_t(lane)];
    // An octave keeps the full time. With p = 0.5 the time is 0.5 s, and a step from 60 to 67
    // takes 7/12 of it, about 0.29 s; without a last note the time stays unscaled.
    if (value(in_.ids.voiceScaled, 0.0f) > 0.5f && !std::isnan(last))
        t *= std::abs(float(note) - last) / 12.0f;
    return t;
}

// Weighs a note by the unison voices of the oscillators it plays, leaving out those that are off:
// two oscillators with 4 and 1 cost 5. The least is 1, so a note that reaches no running
// oscillator still counts.
int NotePath::noteCost(uint8_t mask) const noexcept
{
    int cost = 0;
    for (int k = 0; k < kNumOscillators; ++k)
        if ((mask & (1u << k)) && in_.context.oscOn[size_t(k)])
            cost += truncClamp(value(in_.ids.osc[size_t(k)].uniVoices, 1.0f), 1, 16);
    return std::max(cost, 1);
}

Voice& NotePath::allocateVoice(int cost) noexcept
{
    // A negative id means the parameter is absent, and then 8 voices and a cost ceiling of 96
    // apply.
    const int polyphony = in_.ids.voiceCount >= 0 ? truncClamp(value(in_.ids.voiceCount, 8.0f), 1, 32) : 8;
    const int ceiling =
        in_.ids.voiceCeiling >= 0 ? std::max(1, truncClamp(value(in_.ids.voiceCeiling, 96.0f), 1, 1 << 20)) : 96;

    return in_.voices.allocate(cost, polyphony, ceiling);
}

// Starts a new note on v, or with `legato` moves the sounding voice to it. A legato move leaves
// the LFOs, the alternation value and the channel expression as they are, though the seed still
// advances.
void NotePath::startVoice(Voice& v, const Held& held, int lane, bool legato, float glideFrom,
                          float glideSeconds) noexcept
{
    ++in_.work.noteStarts;
    noteSeed_ = noteSeed_ * 1664525u + 1013904223u;
    // Restarts the engine's LFOs alone; the voice gets the same seed through start().
    if (!legato)
        retriggerLfos(noteSeed_, nullptr);
    v.start(in_.context, held.note, held.velocity, held.channel, lane, held.noteId, held.mask, in_.voices.nextAge(),
            noteSeed_, glideFrom, glideSeconds, value(in_.ids.voiceGlide, 0.5f), legato);
    v.humanise = humanise_;
    v.cost = noteCost(held.mask);
    if (!legato) {
        alt_ = alt_ > 0.5f ? 0.0f : 1.0f;
        v.alt = alt_;
        if (value(in_.ids.mpeOn, 0.0f) > 0.5f && held.channel >= 0 && held.channel < kChannels) {
            v.mpeBend = channelBend_[size_t(held.channel)];
            v.pressure = channelPressures_[size_t(held.channel)];
            v.slide = channelSlide_[size_t(held.channel)];
        }
    }
    // Comes after the humanise, alternation and expression fields are set, so the first control
    // step works with this note's values and not those of the voice's previous note.
    v.control(in_.context, false);
    v.restoreOverrides(in_.context);
}

float NotePath::noteOn(const NoteEvent& e, int lane, uint8_t mask) noexcept
{
    const int note = int(e.note);
    // A note that reaches no oscillator is not entered as held either, so a mono lane cannot
    // return to it.
    if (mask == 0)
        return float(note);

    const Held h{note, int(e.channel), e.noteId, curveVelocity(e.value), mask};
    auto& list = held_[size_t(lane)];
    int& count = heldCount_[size_t(lane)];
    // Striking a held key again moves it to the newest place instead of listing it twice, which
    // would leave an entry behind after one note-off.
    for (int i = 0; i < count; ++i)
        if (list[size_t(i)].note == h.note && list[size_t(i)].channel == h.channel) {
            std::move(list.begin() + i + 1, list.begin() + count, list.begin() + i);
            --count;
            break;
        }
    // Taken after the same key was removed and before the new note is added, so repeating a single
    // key does not count as overlapping playing.
    const bool otherHeld = count > 0;
    // A full list loses its oldest note, the last one a mono lane would return to.
    if (count == kMaxHeld) {
        std::move(list.begin() + 1, list.end(), list.begin());
        --count;
    }
    list[size_t(count++)] = h;

    humanise_ = Voice::Humanise{};
    bool explicitGlide = false;
    float explicitSeconds = 0.0f;
    bool retrig = false;
    if (lane == kRobinLane && robinOn_) {
        const flow::Robin::Humanize& r = robinHumanize_[size_t(note & 0x7F)];
        // Levels of -120 dB and below become a gain of exactly 0.
        humanise_.level = r.level > -120.0f ? dbToGainPow(r.level) : 0.0f;
        humanise_.pan = clampSafe(r.pan, -1.0f, 1.0f);
        humanise_.detune = finiteOr(r.detune, 0.0f);
        if (r.glide > 0.0f && !std::isnan(lastNote_[size_t(lane)])) {
            explicitGlide = true;
            explicitSeconds = r.glide * 0.001f;
        }
        // Limits how long released robin voices ring on under the new note: an overlap of 0.25
        // with a fade of 10 gives 1010 ms. From 0.999 up the tails are left alone.
        if (r.overlap < 0.999f) {
            const float ms = clampSafe(r.overlap, 0.0f, 1.0f) * 4000.0f + r.fade;
            for (int i = 0; i < VoiceBank::kSize; ++i)
                if (Voice& v = in_.voices[size_t(i)]; v.active && v.lane == kRobinLane && v.released)
                    v.beginFade(in_.sampleRate, ms);
        }
        retrig = r.retrig;
    }
    if (lane >= 1 && lane <= kNumArps) {
        // Lanes 1 and up belong to arps 0 and up; the note id finds the step data this note was
        // made with.
        const flow::Arp::NoteInfo info = arps_[size_t(lane - 1)].noteInfo(e.noteId);
        humanise_.position = info.wave;
        if (info.glide && info.glideMs > 0.0f && !std::isnan(lastNote_[size_t(lane)])) {
            explicitGlide = true;
            explicitSeconds = info.glideMs * 0.001f;
        }
    }

    // A retriggering robin note turns Legato into Mono for this one note, so it starts a voice
    // afresh instead of moving the old one.
    const int mode = retrig && voiceMode() == Legato ? Mono : voiceMode();
    const float last = lastNote_[size_t(lane)];
    // A glide asked for by the arp or robin brings its own time, so the portamento settings are
    // not consulted.
    if (mode == Poly && explicitGlide) {
        startVoice(allocateVoice(noteCost(mask)), h, lane, false, last, explicitSeconds);
    } else if (mode == Mono || mode == Legato) {
        float glideFrom = last;
        const int mv = monoVoice_[size_t(lane)];
        if (mv >= 0 && in_.voices[size_t(mv)].active) {
            Voice& m = in_.voices[size_t(mv)];
            if (m.fadeRate > 0.0f) {
                m.beginFade(in_.sampleRate, VoiceBank::kStealFadeMs);
            } else if (mode == Legato && !m.released) {
                // The same voice goes on to the new note from the pitch it has now, even in the
                // middle of a glide. The "always" setting does not matter, because the old note is
                // still sounding.
                const float seconds = explicitGlide ? explicitSeconds : legatoSeconds(lane, note);
                startVoice(m, h, lane, true, m.pitchGlide.value(), seconds);
                lastNote_[size_t(lane)] = float(note);
                return float(note);
            } else {
                // A voice still held hands over its current pitch; a released one does not, and
                // the glide starts from the lane's last note.
                if (!m.released)
                    glideFrom = m.pitchGlide.value();
                m.beginFade(in_.sampleRate, VoiceBank::kStealFadeMs);
            }
        }
        const float seconds = portaSeconds(lane, note, otherHeld);
        Voice& v = allocateVoice(noteCost(mask));
        startVoice(v, h, lane, false, glideFrom, seconds);
        // Remembered so that the next note-on or note-off in this lane can find the voice.
        monoVoice_[size_t(lane)] = v.index;
        lastNote_[size_t(lane)] = float(note);
        return float(note);
    } else {
        // In Poly, a repeated key first releases its earlier voice in this lane, so that one key
        // does not pile up held voices.
        for (int i = 0; i < VoiceBank::kSize; ++i) {
            Voice& v = in_.voices[size_t(i)];
            if (v.active && v.lane == lane && v.note == note && v.channel == h.channel && !v.released
                && v.fadeRate <= 0.0f)
                v.release(in_.context);
        }
        const float seconds = portaSeconds(lane, note, otherHeld);
        startVoice(allocateVoice(noteCost(mask)), h, lane, false, last, seconds);
    }
    lastNote_[size_t(lane)] = float(note);
    return float(note);
}

void NotePath::noteOff(const NoteEvent& e, int lane) noexcept
{
    auto& list = held_[size_t(lane)];
    int& count = heldCount_[size_t(lane)];
    for (int i = 0; i < count; ++i) {
        const Held& h = list[size_t(i)];
        const bool hit = e.noteId >= 0 ? h.noteId == e.noteId : h.note == int(e.note) && h.channel == int(e.channel);
        if (hit) {
            // The note leaves the list before the voices are looked at, so a count above 0 below
            // means other keys are still down.
            std::move(list.begin() + i + 1, list.begin() + count, list.begin() + i);
            --count;
            break;
        }
    }

    const int mode = voiceMode();
    for (int i = 0; i < VoiceBank::kSize; ++i) {
        Voice& v = in_.voices[size_t(i)];
        if (!v.active || v.lane != lane || v.released || v.fadeRate > 0.0f || !matches(v, e))
            continue;
        // Holding 60, then 64, and letting go of 64 brings 60 back. Letting go of 60 first merely
        // removes it from the list, as no sounding voice of the lane matches it.
        if ((mode == Mono || mode == Legato) && monoVoice_[size_t(lane)] == i && count > 0) {
            // Back to the newest held note.
            const Held back = list[size_t(count - 1)];
            const float from = v.pitchGlide.value();
            const float seconds = legatoSeconds(lane, back.note);
            if (mode == Legato) {
                startVoice(v, back, lane, true, from, seconds);
            } else {
                // Mono gives the returning note a new voice that starts at the old one's present
                // pitch, while the old one fades out; Legato above keeps the voice.
                v.beginFade(in_.sampleRate, VoiceBank::kStealFadeMs);
                Voice& nv = allocateVoice(noteCost(back.mask));
                startVoice(nv, back, lane, false, from, seconds);
                monoVoice_[size_t(lane)] = nv.index;
            }
            lastNote_[size_t(lane)] = float(back.note);
        } else if (sustain_ && lane != kPreviewLane) {
            // The pedal holds the voice until Sustain goes off in applyEvent(). Preview notes
            // ignore the pedal, so they end on time.
            v.sustained = 1;
        } else {
            v.release(in_.context);
        }
    }
}

} // namespace vtl
