/*
 * Sends each note-on to a station, or to the whole rotation, by writing a bit mask into the
 * event's tag, and fills in humanizing values for the note. process() handles one chunk: it
 * settles which parameter values are in force, builds the rotation, releases delayed events that
 * are now due, handles the incoming events one by one, then predicts the next station and sorts
 * the output. Positions, held keys and parked events carry over between chunks and are timed
 * against clock_, which advances at the end of each call, so chunks must arrive in playing order.
 * prepare() and reset() clear this state; restart() also reseeds the random generator.
 */
#include "flow/Robin.h"

#include "core/Numeric.h"

#include <algorithm>
#include <climits>
#include <cmath>

namespace vtl::flow {

namespace {

// Bar starts closer than this (quarter notes) are the same bar.
constexpr double kBarTolerance = 1e-6;

float unitFromKnob(float v) noexcept
{
    return clampSafe(v * 0.01f, 0.0f, 1.0f);
}

bool isRelease(const NoteEvent& e) noexcept
{
    // A note-on whose value is not above zero counts as a release, as in MIDI. The negated
    // comparison takes in NaN as well.
    return e.kind == NoteEvent::NoteOff || (e.kind == NoteEvent::NoteOn && !(e.value > 0.0f));
}

int wrappingIncrement(int v) noexcept
{
    // Wrapping to 0 avoids signed overflow and keeps the counters non-negative, which effective()
    // needs when it takes chainPos_ modulo the chain length.
    return v < INT_MAX ? v + 1 : 0;
}

} // namespace

Robin::Robin() noexcept
{
    reset();
}

void Robin::prepare(double sampleRate) noexcept
{
    // The rate must be positive and finite because process() divides by it.
    sampleRate_ = std::isfinite(sampleRate) && sampleRate > 0.0 ? sampleRate : 48000.0;
    reset();
}

void Robin::reset() noexcept
{
    station_ = 0;
    nextStation_ = 1;
    noteCount_ = 0;
    rotationLength_ = 0;
    mode_ = Cycle;
    restartRotation(nullptr, nullptr, 0);
    heldCount_ = 0;
    clock_ = 0;
    // -1 means no note has been seen, which process() treats as a long enough gap.
    lastNoteTime_ = -1;
    lastBar_ = 0.0;
    barKnown_ = false;
    pendingCount_ = 0;
    // -1 means no rotation has been built, so the first process() call does not adjust position_.
    prevRotationLength_ = -1;
    for (auto& row : stationOf_)
        row.fill(-1);
    for (auto& row : lastOff_)
        row.fill(-1);
    for (auto& row : held_)
        row.fill(false);
    for (auto& row : delay_)
        row.fill(0);
    phase_ = kPhase;
    rate_ = kRate;
}

void Robin::restart() noexcept
{
    reset();
    // reset() leaves the generator where it is; only here does it go back to its start, so the
    // same input makes the same draws again.
    rng_ = Rng::withState(kRngStart);
    input_.clear();
}

// Returns either `params` itself or `out` filled from a stored slot, so `out` needs room for
// kParams values and must outlive the use of the result.
const float* Robin::effective(const float* params, const RobinData& data, float* out) const noexcept
{
    int slot = data.current;
    if (!data.chain.empty()) {
        const int n = int(data.chain.size());
        // With the chain {2, 0, 1} and chainPos_ 4, 4 % 3 = 1 picks slot 0.
        slot = std::clamp(data.chain[size_t(chainPos_ % n)], 0, RobinData::kSlots - 1);
    }
    // The current slot is played from the live values, and a stored slot of the wrong size falls
    // back to them too.
    if (slot == data.current || data.slots[size_t(slot)].size() != size_t(kParams))
        return params;
    const std::vector<float>& stored = data.slots[size_t(slot)];
    // The switch and the mix stay live whichever slot the chain plays.
    out[On] = params[On];
    out[Mix] = params[Mix];
    for (int i = 2; i < kParams; ++i)
        out[i] = finiteClamp(stored[size_t(i)], 1.0e6f);
    return out;
}

// Writes the playable stations in playing order and returns how many. The result is at least 1,
// which pick() and predictNext() need for their modulo and n - 1 indexing.
int Robin::buildRotation(const float* p, int* out) const noexcept
{
    auto playable = [&](int s) { return p[StationA + s] > 0.5f && (stationMask & (1u << s)) != 0; };
    std::array<bool, kStations> used{};
    int n = 0;
    for (int k = 0; k < kStations; ++k) {
        const int s = truncClamp(p[Order1 + k], 0, kStations - 1);
        // The order knobs may name a station twice; the first mention counts. Knobs beginning 2,
        // 0, 2 give 2, 0, and stations nobody named follow in ascending order.
        if (used[size_t(s)])
            continue;
        used[size_t(s)] = true;
        if (playable(s))
            out[n++] = s;
    }
    for (int s = 0; s < kStations; ++s)
        if (!used[size_t(s)] && playable(s))
            out[n++] = s;
    // With nothing playable, falls back to the first station switched on, whatever the mask says,
    // then to the first one in the mask, then to station 0.
    if (n == 0) {
        int s = 0;
        while (s < kStations && !(p[StationA + s] > 0.5f))
            ++s;
        if (s == kStations) {
            s = 0;
            while (s < kStations && (stationMask & (1u << s)) == 0)
                ++s;
        }
        out[0] = s < kStations ? s : 0;
        return 1;
    }
    if (p[Run] > 0.5f && n >= 2)
        std::reverse(out, out + n);
    return n;
}

void Robin::completeCycle() noexcept
{
    cycles_ = wrappingIncrement(cycles_);
    // The chain's next slot takes effect in the following process() call, since effective() is
    // read once at the start of a chunk.
    chainPos_ = wrappingIncrement(chainPos_);
}

// Advances the rotation by one note. position_ is an index into the rotation, not a station
// number, and -1 means no note since the last restart.
int Robin::pick(const float* p, const int* rotation, int n) noexcept
{
    const bool aFirst = p[AFirst] > 0.5f;
    int i = 0;
    switch (mode_) {
    case Cycle:
        // Starting from -1, the first note gets index 0.
        i = position_ + 1;
        if (i >= n) {
            i = 0;
            completeCycle();
        }
        break;
    case Shuffle:
        // Deals from a shuffled deck of rotation indices; a new deck is made when this one runs
        // out or the rotation's length has changed.
        if (shufflePos_ < shuffleCount_ && shuffleCount_ == n) {
            i = shuffle_[size_t(shufflePos_++)];
        } else {
            const int last = shuffleCount_ >= 1 ? shuffle_[size_t(shuffleCount_ - 1)] : -1;
            const int oldCount = shuffleCount_;
            const int oldPosition = position_;
            shuffleCount_ = n;
            for (int j = 0; j < n; ++j)
                shuffle_[size_t(j)] = j;
            for (int k = n - 1; k >= 1; --k)
                std::swap(shuffle_[size_t(k)], shuffle_[size_t(rng_.below(uint64_t(k + 1)))]);
            // On the first note after a restart, brings index 0 to the front of the deck by
            // swapping, so the deck still holds each index once.
            if (position_ < 0 && aFirst) {
                for (int j = 0; j < n; ++j)
                    if (shuffle_[size_t(j)] == 0) {
                        shuffle_[size_t(j)] = shuffle_[0];
                        shuffle_[0] = 0;
                        break;
                    }
            } else if (n >= 2 && shuffle_[0] == last) {
                // Keeps the last card of the old deck from being dealt twice in a row: j + 1 lies
                // in 1..n - 1, so the front card is certain to change.
                const int j = int(rng_.below(uint64_t(n - 1)));
                std::swap(shuffle_[0], shuffle_[size_t(j + 1)]);
            }
            shufflePos_ = 1;
            i = shuffle_[0];
            // Only a deck of the same length that was dealt to its end counts as a completed
            // cycle.
            if (oldCount == n && oldPosition >= 0)
                completeCycle();
        }
        break;
    case Random:
        i = aFirst && position_ < 0 ? 0 : int(rng_.below(uint64_t(n)));
        // In this mode repeatsLeft_ counts picks up to a full cycle of n, which is why process()
        // keeps its own use of it to the other modes.
        if (++repeatsLeft_ >= n) {
            repeatsLeft_ = 0;
            completeCycle();
        }
        break;
    default: // Pong
        if (n == 1) {
            if (position_ >= 0)
                completeCycle();
            i = 0;
        } else if (position_ < 0) {
            i = 0;
            direction_ = 1;
        } else {
            // Turns round without repeating the end stations: for n = 3 the indices run 0, 1, 2,
            // 1, 0, 1. Coming back to 0 completes a cycle.
            i = position_ + direction_;
            if (i >= n) {
                i = n - 2;
                direction_ = -1;
            }
            if (i < 0) {
                i = 1;
                direction_ = 1;
            } else if (i == 0) {
                completeCycle();
            }
        }
        break;
    }
    position_ = i;
    return rotation[std::clamp(i, 0, n - 1)];
}

void Robin::restartRotation(const float*, const int*, int) noexcept
{
    position_ = -1;
    direction_ = 1;
    repeatsLeft_ = 0;
    cycles_ = 0;
    chainPos_ = 0;
    shuffleCount_ = 0;
    shufflePos_ = 0;
}

void Robin::emit(EventList& out, NoteEvent e, int64_t offset) noexcept
{
    e.sampleOffset = int32_t(std::clamp<int64_t>(offset, INT32_MIN, INT32_MAX));
    out.push(e);
}

void Robin::emitAt(EventList& out, const NoteEvent& e, int64_t due, int frames) noexcept
{
    // `due` is in clock_ time, so an event within this chunk becomes an offset and a later one is
    // parked for a following call.
    if (due < clock_ + frames) {
        emit(out, e, due - clock_);
    } else if (pendingCount_ < kMaxPending) {
        pending_[size_t(pendingCount_)] = e;
        pendingTime_[size_t(pendingCount_)] = due;
        ++pendingCount_;
    } else {
        // With no room to park, the event goes out early on the last frame rather than being lost;
        // a dropped note-off would leave its note hanging.
        emit(out, e, std::max(frames - 1, 0));
    }
}

// The bar of a note is named by its start, so a bar restarts the rotation
// once however the host's chunks fall across it.
bool Robin::barRestart(bool flag, int offset, const HostTime& time) noexcept
{
    if (!time.playing)
        return flag;
    const double rate = std::isfinite(time.sampleRate) && time.sampleRate > 0.0 ? time.sampleRate : sampleRate_;
    const double tempo = std::isfinite(time.tempo) ? std::max(time.tempo, 1.0) : 1.0;
    const double samplesPerQuarter = rate * 60.0 / tempo;
    // Bar length in quarter notes: 7/8 gives 3.5.
    const double quartersPerBar = std::max(double(time.numerator) * 4.0 / double(std::max(time.denominator, 1)), 0.25);
    const double position = std::clamp(finiteOr(time.position, 0.0), -1e12, 1e12);
    const double barStart = std::clamp(finiteOr(time.lastBarStart, 0.0), -1e12, 1e12);
    // The small addition puts a note exactly on a bar line into the new bar even if rounding
    // leaves the quotient just under a whole number. At 24000 samples per quarter in 4/4, offset
    // 24000 from position 3 gives bar 1, starting at 4.
    const double bars = std::floor((double(offset) / samplesPerQuarter + position - barStart) / quartersPerBar + 1e-9);
    const double start = barStart + quartersPerBar * bars;
    if (!barKnown_ || std::abs(start - lastBar_) > kBarTolerance) {
        // The first bar seen is only remembered; a restart needs a known bar to differ from.
        flag = flag || barKnown_;
        lastBar_ = start;
        barKnown_ = true;
    }
    return flag;
}

// Sets only nextStation_ and makes no draws, so predicting does not disturb the next pick(). Where
// the outcome is not yet drawn, as in Random or with a spent deck, it names the first station of
// the rotation.
void Robin::predictNext(const int* r, int n) noexcept
{
    switch (mode_) {
    case Cycle: nextStation_ = r[(n + position_ + 1) % n]; break;
    case Shuffle:
        nextStation_ = shufflePos_ < shuffleCount_ ? r[std::clamp(shuffle_[size_t(shufflePos_)], 0, n - 1)] : r[0];
        break;
    case Random: nextStation_ = r[0]; break;
    default: {
        const int i = position_ + direction_;
        if (position_ < 0)
            nextStation_ = r[0];
        else if (i >= n)
            nextStation_ = r[std::min(n - 1, std::max(n, 2) - 2)];
        else if (i < 0)
            nextStation_ = n >= 2 ? r[1] : r[n - 1];
        else
            nextStation_ = r[std::min(n - 1, i)];
        break;
    }
    }
    if (repeatsLeft_ >= 1 && position_ >= 0)
        nextStation_ = station_;
}

// `humanize` may be null; otherwise it is indexed by note number and needs 128 entries. Null
// `params` act as all zeros, which switches the module off.
void Robin::process(const float* params, const RobinData& data, EventList& events, Humanize* humanize, int frames,
                    const HostTime& time) noexcept
{
    frames = std::max(frames, 0);
    std::array<float, kParams> live{};
    if (params != nullptr)
        for (int i = 0; i < kParams; ++i)
            live[size_t(i)] = finiteClamp(params[i], 1.0e6f);
    std::array<float, kParams> slotValues{};
    const float* p = effective(live.data(), data, slotValues.data());

    std::array<int, kStations> rotation{};
    const int count = buildRotation(p, rotation.data());
    rotationLength_ = count;
    mode_ = truncClamp(p[Mode], Cycle, Pong);
    // Keeps position_ inside a rotation that has shrunk: position 3 with two stations left becomes
    // 1, so Cycle goes on to index 0.
    if (prevRotationLength_ >= 0 && count != prevRotationLength_ && position_ >= count)
        position_ = count - 1;
    prevRotationLength_ = count;

    // The events are moved aside because the same list is refilled as the output.
    input_.clear();
    for (const NoteEvent& e : events)
        input_.push(e);
    events.clear();

    for (int i = 0; i < pendingCount_;) {
        if (pendingTime_[size_t(i)] < clock_ + frames) {
            emit(events, pending_[size_t(i)], std::max<int64_t>(pendingTime_[size_t(i)] - clock_, 0));
            --pendingCount_;
            // Fills the gap with the last parked event, so i stays put to examine it. The order
            // this upsets is restored by the final sort.
            pending_[size_t(i)] = pending_[size_t(pendingCount_)];
            pendingTime_[size_t(i)] = pendingTime_[size_t(pendingCount_)];
        } else {
            ++i;
        }
    }

    const int64_t afterSamples = int64_t(sampleRate_ * double(clampSafe(p[After], 0.0f, 5.0f)));
    const int64_t oneSecond = int64_t(sampleRate_);
    const bool on = p[On] > 0.5f;

    for (const NoteEvent& e : input_) {
        const int64_t t = clock_ + e.sampleOffset;
        const int ch = e.channel & 0x0F;
        const int n = e.note & 0x7F;

        if (isRelease(e)) {
            if (on) {
                if (held_[size_t(ch)][size_t(n)]) {
                    held_[size_t(ch)][size_t(n)] = false;
                    heldCount_ = std::max(heldCount_ - 1, 0);
                }
                lastOff_[size_t(ch)][size_t(n)] = t;
                lastNoteTime_ = t;
            }
            // The release is held back as long as its note-on was, even if the module has since
            // been switched off, so it cannot overtake the note. A note delayed by 240 samples and
            // let go after 100 starts at 240 and ends at 340.
            int32_t& d = delay_[size_t(ch)][size_t(n)];
            if (d >= 1)
                emitAt(events, e, t + d, frames);
            else
                events.push(e);
            d = 0;
            continue;
        }
        if (e.kind == NoteEvent::AllNotesOff && on) {
            for (auto& row : held_)
                row.fill(false);
            heldCount_ = 0;
            // Parked events are dropped along with the stored delays, so no parked note comes in
            // after the all-notes-off.
            pendingCount_ = 0;
            for (auto& row : delay_)
                row.fill(0);
            lastNoteTime_ = t;
            events.push(e);
            continue;
        }
        if (e.kind != NoteEvent::NoteOn || !on) {
            events.push(e);
            continue;
        }

        // Restart.
        const int resetChoice = truncClamp(p[Reset], 0, 2);
        const bool aFirst = p[AFirst] > 0.5f;
        bool restart = false;
        if (heldCount_ == 0) {
            // The gap runs from the latest note-on or release to this note.
            const bool gap = lastNoteTime_ < 0 || t - lastNoteTime_ >= afterSamples;
            if (resetChoice == 2)
                restart = gap;
            else if (resetChoice == 0)
                restart = gap && aFirst;
            else
                restart = barRestart(gap && aFirst, e.sampleOffset, time);
        } else if (resetChoice == 1) {
            // Under the bar choice a new bar restarts the rotation even while keys are held.
            restart = barRestart(false, e.sampleOffset, time);
        }
        // Must come before the station is chosen: position_ = -1 turns off the legato, steal and
        // repeat branches below, which would otherwise keep the old station.
        if (restart)
            restartRotation(p, rotation.data(), count);

        // Station.
        int s = 0;
        const int previous = stationOf_[size_t(ch)][size_t(n)];
        const int64_t off = lastOff_[size_t(ch)][size_t(n)];
        // A key that is still held, or was let go less than a second ago, keeps its station. This
        // leaves position_ alone, so the rotation does not advance.
        if (previous >= 0 && p[SameKey] < 0.5f && (held_[size_t(ch)][size_t(n)] || (off >= 0 && t - off < oneSecond))) {
            s = previous;
        } else if (heldCount_ >= 1 && p[Legato] < 0.5f && position_ >= 0) {
            s = station_;
        } else if (voicesFull && p[Steal] > 0.5f && position_ >= 0) {
            s = station_;
        } else if (repeatsLeft_ >= 1 && mode_ != Random && position_ >= 0) {
            --repeatsLeft_;
            s = station_;
        } else {
            s = pick(p, rotation.data(), count);
            if (mode_ != Random)
                repeatsLeft_ = truncClamp(p[Times] - 1.0f, 0, 3);
        }

        // Targets.
        const float u1 = rng_.uniform();
        uint8_t mask = 0;
        // Mix is a probability per note: at 70, a draw of 0.5 sends the note to its one station
        // and 0.8 sends it to the whole rotation.
        if (unitFromKnob(p[Mix]) > u1) {
            mask = uint8_t(1u << s);
        } else {
            for (int k = 0; k < count; ++k)
                mask |= uint8_t(1u << rotation[size_t(k)]);
        }

        station_ = s;
        stationOf_[size_t(ch)][size_t(n)] = s;
        // A key struck again while held is not counted twice, so one release brings heldCount_
        // back down.
        if (!held_[size_t(ch)][size_t(n)]) {
            held_[size_t(ch)][size_t(n)] = true;
            ++heldCount_;
        }
        noteCount_ = wrappingIncrement(noteCount_);
        lastNoteTime_ = t;

        // Humanise.
        const float u2 = rng_.uniform();
        const float u3 = rng_.uniform();
        const float u4 = rng_.uniform();
        const float delaySeconds = unitFromKnob(p[Wobble]) * 0.02f * u4;
        if (humanize != nullptr) {
            Humanize& h = humanize[n];
            const float vary = unitFromKnob(p[Vary]);
            h.level = vary * 3.0f * (2.0f * u2 - 1.0f) + kLeanLevel[size_t(s)] * unitFromKnob(p[Level]) * 6.0f;
            h.pan =
                std::clamp(vary * 0.3f * (2.0f * u3 - 1.0f) + kLeanPan[size_t(s)] * unitFromKnob(p[Pan]), -1.0f, 1.0f);
            h.delay = delaySeconds;
            const double cycles = double(t) / sampleRate_ * double(rate_[size_t(s)]);
            // Only the fraction of a cycle is used, which keeps the sine's argument small however
            // long the clock has run.
            const double phase = double(kTwoPiF) * (cycles - std::floor(cycles)) + double(phase_[size_t(s)]);
            h.detune = unitFromKnob(p[Drift]) * 18.0f * float(std::sin(phase));
            // 0 means no glide; above that the value runs from just over 40 up to 340 at 100.
            h.glide = p[Glide] > 0.0f ? 40.0f + 3.0f * std::min(p[Glide], 100.0f) : 0.0f;
            h.overlap = unitFromKnob(p[Overlap]);
            // Runs backwards: knob 0 gives 2000 and knob 100 gives 5.
            h.fade = 2000.0f - 1995.0f * unitFromKnob(p[Fade]);
            h.retrig = p[Retrig] > 0.5f;
        }

        NoteEvent out = e;
        out.tag = mask;
        int32_t& d = delay_[size_t(ch)][size_t(n)];
        // Remembered per key so that the matching release can be delayed by the same amount.
        d = allowDelays_ ? roundClamp(double(delaySeconds) * sampleRate_, 0, INT_MAX) : 0;
        if (d >= 1)
            emitAt(events, out, t + d, frames);
        else
            events.push(out);
    }

    predictNext(rotation.data(), count);

    // Delayed events were appended out of time order.
    events.sortByOffset();
    clock_ += frames;
}

void Robin::process(const float* params, const RobinData& data, EventList& events, Humanize* humanize) noexcept
{
    int64_t frames = 0;
    // The chunk length is taken from the latest event, plus one so that its offset falls inside: a
    // last offset of 100 gives 101 frames.
    for (const NoteEvent& e : events)
        frames = std::max<int64_t>(frames, int64_t(e.sampleOffset) + 1);
    // Turns off note delays for this one call; without them no new note-on is parked for a later
    // chunk.
    allowDelays_ = false;
    process(params, data, events, humanize, int(std::min<int64_t>(frames, INT_MAX)), HostTime{});
    allowDelays_ = true;
}

} // namespace vtl::flow
