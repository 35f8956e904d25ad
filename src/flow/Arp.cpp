/*
 * Turns held keys into a stepped note pattern, one block at a time. process reads the parameters,
 * stops or restarts the clock when playback, latch or the on switch changes, then walks the
 * frames: handleEvent passes notes through and records held keys, emitDue sends what has come due,
 * and a step boundary calls fireStep. Scheduled notes wait in pending_ and move to sounding_ when
 * sent, where they wait for their off time. These times are absolute samples, measured against
 * sampleClock_, which advances by the block length at the end of process.
 */
#include "flow/Arp.h"

#include "core/Numeric.h"
#include "flow/FlowParams.h"

#include <algorithm>
#include <cmath>

namespace vtl::flow {

namespace {

// A double sample time or length as int64, saturated well inside the range.
int64_t toSamples(double v) noexcept
{
    // Clamped before the cast, because converting a double outside the int64 range is undefined.
    return int64_t(clampSafe(std::round(v), -1.0e15, 1.0e15));
}

NoteEvent noteOff(const Arp::Sounding& s, int offset) noexcept
{
    NoteEvent e;
    e.kind = NoteEvent::NoteOff;
    e.channel = s.channel;
    e.note = s.note;
    e.value = 0.0f;
    e.sampleOffset = offset;
    e.noteId = s.id;
    return e;
}

} // namespace

Arp::Arp() noexcept
{
    reset();
}

void Arp::prepare(double sampleRate) noexcept
{
    sampleRate_ = sampleRate > 0.0 && std::isfinite(sampleRate) ? sampleRate : 48000.0;
    reset();
}

// Empties the lists without sending note-offs, so notes still sounding must be ended with allOff
// first. The random state, id counter and recentIndex_ are left as they are; restart rewinds those
// as well.
void Arp::reset() noexcept
{
    soundingCount_ = 0;
    pendingCount_ = 0;
    heldCount_ = 0;
    keysDown_ = 0;
    latched_ = false;
    stepCounter_ = 0;
    sampleClock_ = 0;
    running_ = false;
    lastPlaying_ = false;
    synced_ = false;
    chainPos_ = 0;
    arpPos_ = -1;
    arpDir_ = 1;
    loopCount_ = 0;
    waveValue_ = 0.0f;
    currentStep_ = -1;
    currentSlot_ = 0;
    lastNote_ = -1;
    wasOn_ = false;
    slideNext_ = false;
    tableSeed_ = -1;
    for (auto& row : passedNotes_)
        row.fill(false);
    recentInfo_.fill(NoteInfo{});
}

void Arp::restart() noexcept
{
    reset();
    rngState_ = kRngStart;
    idCounter_ = 0;
    recentIndex_ = 0;
    orderCounter_ = 0;
    lastStep_ = 0;
    nextTime_ = 0.0;
}

Arp::NoteInfo Arp::noteInfo(int16_t id) const noexcept
{
    for (const NoteInfo& info : recentInfo_)
        if (info.id == id)
            return info;
    return NoteInfo{};
}

int16_t Arp::newId() noexcept
{
    idCounter_ = (idCounter_ + 1) % kIds;
    return int16_t(int(idBase_) + idCounter_);
}

// A full list drops the note silently; nothing has been sent for it yet, so no note-off is owed.
void Arp::schedule(int64_t time, int64_t offTime, const NoteEvent& event, const NoteInfo& info) noexcept
{
    if (pendingCount_ >= kMaxPending)
        return;
    pending_[size_t(pendingCount_++)] = Pending{time, offTime, event, info};
}

// Pending notes are discarded too, otherwise they would start after the stop.
void Arp::allOff(EventList& out, int offset) noexcept
{
    for (int i = 0; i < soundingCount_; ++i)
        out.push(noteOff(sounding_[size_t(i)], offset));
    soundingCount_ = 0;
    pendingCount_ = 0;
    currentStep_ = -1;
}

// Note-offs go out before note-ons, so a pitch repeated at this frame ends before it starts again.
// Removal moves the last entry into slot i, so i stays put and the moved entry is checked next;
// list order is not kept.
void Arp::emitDue(EventList& out, int f) noexcept
{
    if (soundingCount_ == 0 && pendingCount_ == 0)
        return;
    const int64_t now = sampleClock_ + f;
    for (int i = 0; i < soundingCount_;) {
        const Sounding& s = sounding_[size_t(i)];
        if (s.offTime > now) {
            ++i;
            continue;
        }
        out.push(noteOff(s, f));
        sounding_[size_t(i)] = sounding_[size_t(--soundingCount_)];
    }
    for (int i = 0; i < pendingCount_;) {
        const Pending& p = pending_[size_t(i)];
        if (p.time > now) {
            ++i;
            continue;
        }
        // With no free sounding slot the due note is discarded unsent, since a note-on without an
        // entry here would not get its note-off.
        if (soundingCount_ < kMaxSounding) {
            NoteEvent e = p.event;
            e.sampleOffset = f;
            out.push(e);
            // A note lasts at least one sample: at now = 1000, an off time of 990 becomes 1001.
            sounding_[size_t(soundingCount_++)] = Sounding{e.note, e.channel, e.noteId, std::max(p.offTime, now + 1)};
            recentInfo_[size_t(recentIndex_)] = p.info;
            recentIndex_ = (recentIndex_ + 1) % kRecentInfo;
        }
        pending_[size_t(i)] = pending_[size_t(--pendingCount_)];
    }
}

void Arp::startClock(int64_t now, double position, bool synced) noexcept
{
    running_ = true;
    synced_ = synced;
    stepCounter_ = 0;
    chainPos_ = 0;
    arpPos_ = -1;
    arpDir_ = 1;
    loopCount_ = 0;
    slideNext_ = false;
    lastNote_ = -1;
    tableSeed_ = -1;
    // Makes the first boundary at or after position the first to fire, using quartersPerStep_,
    // which must already be set. With steps of 0.25, position 1.1 is step 4.4 and stores 4, so
    // step 5 fires first; position 1.0 stores 3, so step 4 fires at once. The free-running clock
    // is due immediately.
    if (synced)
        lastStep_ = int64_t(std::ceil(position / quartersPerStep_ - 1e-7)) - 1;
    else
        nextTime_ = double(now);
}

void Arp::process(const float* values, const ArpData& data, const EventList& in, EventList& out, int frames,
                  const HostTime& time) noexcept
{
    std::array<float, kParams> v{};
    for (int i = 0; i < kParams; ++i) {
        const float x = values != nullptr ? values[i] : 0.0f;
        v[size_t(i)] = std::isfinite(x) ? std::clamp(x, -1.0e6f, 1.0e6f) : 0.0f;
    }

    const bool on = v[On] > 0.5f;
    const float m = std::clamp(v[Mix] / 100.0f, 0.0f, 1.0f);
    const bool suppressDry = on && m >= 0.999f;

    const double hostRate = time.sampleRate > 0.0 && std::isfinite(time.sampleRate) ? time.sampleRate : sampleRate_;
    const double tempo = std::isfinite(time.tempo) ? std::max(time.tempo, 1.0) : 1.0;
    const double spq = hostRate * 60.0 / tempo;
    quartersPerStep_ = noteRateQuarters(truncClamp(v[Rate], 0, 18));
    samplesPerStep_ = spq * quartersPerStep_;
    const int64_t stepLen = std::max<int64_t>(toSamples(samplesPerStep_), 1);
    const double position = std::isfinite(time.position) ? std::clamp(time.position, -1.0e12, 1.0e12) : 0.0;
    const bool playing = time.playing;

    float dryScale = 1.0f;
    if (on) {
        // The dry level stays full up to a mix of 50 and then falls: 75 gives 0.5.
        dryScale = std::min(2.0f * (1.0f - m), 1.0f);
        wasOn_ = true;
        // Starting or stopping playback ends the arpeggiated notes and restarts the pattern if
        // keys are held, synced to the host while it plays and free-running otherwise.
        if (playing != lastPlaying_) {
            allOff(out, 0);
            if (heldCount_ > 0)
                startClock(sampleClock_, position, playing);
            lastPlaying_ = playing;
        }
    } else {
        if (wasOn_) {
            allOff(out, 0);
            running_ = false;
            heldCount_ = 0;
            keysDown_ = 0;
            latched_ = false;
        }
        wasOn_ = false;
        lastPlaying_ = playing;
    }

    if (on && v[Latch] <= 0.5f && latched_ && keysDown_ == 0) {
        latched_ = false;
        heldCount_ = 0;
        allOff(out, 0);
        running_ = false;
    }
    // Updated after the check above, which needs the previous state to notice that latch was
    // released.
    latched_ = v[Latch] > 0.5f && on;

    int next = 0;
    const int count = in.size();
    // Nothing to hear, nothing due and no clock: the frames pass unvisited.
    const bool idle = count == 0 && (!on || (!running_ && soundingCount_ == 0 && pendingCount_ == 0));
    for (int f = idle ? frames : 0; f < frames; ++f) {
        while (next < count && in[next].sampleOffset <= f)
            handleEvent(in[next++], f, out, on, suppressDry, dryScale, position + double(f) / spq, playing);
        if (!on)
            continue;
        emitDue(out, f);
        if (!running_ || heldCount_ < 1)
            continue;
        bool fire = false;
        if (synced_) {
            const double pos = position + double(f) / spq;
            // The small offset absorbs rounding, so 3.99999999 counts as step 4. Testing for a
            // different step, not a larger one, also fires when the host jumps backwards.
            const int64_t s = int64_t(clampSafe(std::floor(pos / quartersPerStep_ + 1e-7), -1.0e15, 1.0e15));
            if (s != lastStep_) {
                lastStep_ = s;
                fire = true;
            }
        } else {
            const double now = double(sampleClock_ + f);
            if (nextTime_ - 1e-6 <= now) {
                fire = true;
                nextTime_ += samplesPerStep_;
                // After a gap the clock skips missed steps instead of firing a burst: next 1000,
                // step 100 and now 1250 give 1100, which is late, so 1350.
                if (nextTime_ < now)
                    nextTime_ = now + samplesPerStep_;
            }
        }
        if (fire) {
            fireStep(v.data(), data, sampleClock_ + f, stepLen);
            // Called a second time so that notes scheduled for this very frame start on it, not
            // one frame later.
            emitDue(out, f);
        }
    }
    sampleClock_ += frames;
}

void Arp::handleEvent(const NoteEvent& e, int f, EventList& out, bool on, bool suppressDry, float dryScale,
                      double position, bool playing) noexcept
{
    const int c = e.channel & 15;
    const int n = e.note & 127;
    if (e.kind == NoteEvent::NoteOn && e.value > 0.0f) {
        if (!suppressDry) {
            NoteEvent copy = e;
            // The floor keeps a faded note-on above 0, as zero velocity would be read as a
            // note-off.
            copy.value = std::max(dryScale * e.value, 0.005f);
            copy.sampleOffset = f;
            out.push(copy);
            passedNotes_[size_t(c)][size_t(n)] = true;
        }
        if (!on)
            return;
        bool wasEmpty = false;
        bool matched = false;
        // With latch on and no key down, a new key replaces the held chord. A running clock is not
        // restarted below, so the pattern keeps its place.
        if (latched_ && keysDown_ == 0) {
            heldCount_ = 0;
            wasEmpty = true;
        } else {
            for (int i = 0; i < heldCount_; ++i) {
                Held& h = held_[size_t(i)];
                if (h.note == n && h.channel == c) {
                    h.velocity = e.value;
                    matched = true;
                }
            }
            wasEmpty = heldCount_ == 0;
        }
        if (!matched && heldCount_ < kMaxHeld) {
            held_[size_t(heldCount_++)] = Held{uint8_t(n), uint8_t(c), e.value, orderCounter_++};
        }
        keysDown_ += 1;
        if (wasEmpty && !running_)
            startClock(sampleClock_ + f, position, playing);
        return;
    }
    if (e.kind != NoteEvent::NoteOn && e.kind != NoteEvent::NoteOff)
        return;

    // The flag decides, not the current mix: a note passed earlier gets its note-off even if the
    // dry signal has since been cut. The kind is set because a note-on with zero velocity also
    // arrives here.
    if (passedNotes_[size_t(c)][size_t(n)]) {
        NoteEvent off = e;
        off.kind = NoteEvent::NoteOff;
        off.sampleOffset = f;
        out.push(off);
        passedNotes_[size_t(c)][size_t(n)] = false;
    }
    if (!on)
        return;
    keysDown_ = std::max(keysDown_ - 1, 0);
    if (latched_)
        return;
    int found = -1;
    for (int i = 0; i < heldCount_; ++i)
        if (held_[size_t(i)].note == n && held_[size_t(i)].channel == c) {
            found = i;
            break;
        }
    // Held keys are removed by swapping in the last one, so array order is not press order. A
    // release that matches no held key changes nothing while others remain.
    if (found >= 0)
        held_[size_t(found)] = held_[size_t(--heldCount_)];
    else if (heldCount_ > 0)
        return;
    if (heldCount_ == 0) {
        allOff(out, f);
        running_ = false;
    }
}

} // namespace vtl::flow
