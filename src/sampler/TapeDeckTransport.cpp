/*
 * Records and plays a tape-style loop, one audio block per call of run(). A block gathers the host
 * clock, button presses, pending requests and knobs into local structs, lets the presses change
 * the transport, and then works through the frames in order. In a frame, a count-in may start a
 * pass, a running pass records, and otherwise an existing loop plays; the click is laid on top.
 * Press handlers and frame functions share the transport state: countIn, pass, playing, tapeStop
 * and gain. Display values leave through atomics.
 */
#include "core/Numeric.h"
#include "sampler/CatmullRom.h"
#include "sampler/TapeDeckImpl.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace vtl::deck {

namespace {

constexpr float kSpeedSteps[] = {-3.0f, -2.0f, -1.5f, -1.0f, -0.5f, 0.5f, 1.0f, 1.5f, 2.0f, 3.0f};
constexpr float kClickGain = 0.12f;
// Bound on what an overdub writes back, so that repeated feedback cannot grow without limit.
constexpr float kLoopLimit = 8.0f;

bool on(float v) noexcept
{
    return v > 0.5f;
}

// A rising edge: on now, off (not unknown) before.
bool edge(float v, float& previous) noexcept
{
    // A negative `previous` means unknown, so a button already held when the first value arrives
    // does not count as a press.
    const bool rose = v >= 0.5f && previous >= 0.0f && previous < 0.5f;
    // A value that is not finite is stored as off, which keeps NaN out of the next comparison.
    previous = std::isfinite(v) ? v : 0.0f;
    return rose;
}

// The nearest step; a tie keeps the lower one.
float snapSpeed(float v) noexcept
{
    // With v = 1.25 the steps 1.0 and 1.5 are equally far, and the strict < keeps 1.0. No step is
    // 0, so v = 0 gives -0.5 and the stepped mode has no standstill.
    float best = kSpeedSteps[0];
    for (float s : kSpeedSteps)
        if (std::abs(v - s) < std::abs(v - best))
            best = s;
    return best;
}

// round(x) for 0 <= x < 2^31, halves away from zero, without a library call.
double nearest(double x) noexcept
{
    return double(int32_t(x + 0.5));
}

// Cuts a decaying filter state to zero long before it reaches denormal floats, which can be very
// slow to compute with.
float flushState(float v) noexcept
{
    return std::abs(v) < 1e-20f ? 0.0f : v;
}

// x mod m in [0, m).
double wrapPositive(double x, double m) noexcept
{
    if (x >= 0.0 && x < m)
        return x;
    double r = std::fmod(x, m);
    if (r < 0.0)
        r += m;
    // A tiny negative remainder plus m can round to m itself, which is outside the range, so it
    // becomes 0. An ordinary case: x = -1, m = 4 gives -1 + 4 = 3.
    return r >= m ? 0.0 : r;
}

// The per-frame steps of run(): file-local, so that they inline into its loop.

// One frame of the count-in: clicks on the beats, and the pass starts at its end.
void deckCountInFrame(TapeDeck::Impl& d, const TapeDeck::Impl::Block& b, double p, int32_t& shownCountIn) noexcept
{
    // Beats still to go. At 48 kHz, 120 BPM and 4/4, F is 24000, so countIn = 72000 gives q = 3.
    // The click test asks whether this frame lies within half a frame of a whole beat, and the
    // higher pitch marks the beat that is a full bar before the end.
    const double q = double(d.countIn) / b.F;
    const double beats = nearest(q);
    if (beats >= 1.0 && b.metro && b.F * std::abs(q - beats) < 0.5)
        d.startClick(b, int(beats) == b.numerator ? 2400.0 : 1600.0);
    // The 1e-9 keeps rounding noise on an exact beat from showing the next higher number. At
    // countIn = 0 the clamp still shows 1.
    shownCountIn = int32_t(std::clamp(std::ceil(q - 1e-9), 1.0, 4.0));
    if (d.countIn > 0) {
        --d.countIn;
    } else {
        // Set to -1 (no count-in) in the same frame in which the pass begins. run() tests
        // pass.running afterwards, so this very frame is already recorded.
        d.countIn = -1;
        const bool hadLoop = d.loopBuf.load(std::memory_order_relaxed) >= 0;
        if (d.beginPass(false, b.freeLength ? d.longest : b.loopFrames, b.passBeats, b.hostPlaying ? d.target : p,
                        b.tempo)) {
            d.pass.free = b.freeLength;
            if (hadLoop)
                d.playing = false;
        }
    }
}

// One frame of a pass: clicks the last four beats, records the input (over the old loop, fed back through the
// degrade filter, when overdubbing), and ends the pass at its length or when memory runs out.
void deckPassFrame(TapeDeck::Impl& d, const TapeDeck::Impl::Block& b, TapeDeck::Impl::HeldChunks& held, float l,
                   float rr, float& outL, float& outR, int32_t& shownCountIn) noexcept
{
    using Got = TapeDeck::Impl::Got;
    TapeDeck::Impl::Pass& pass = d.pass;
    // Peak hold for the meter; blockConstants() lets it decay.
    d.level = std::max({d.level, std::abs(l), std::abs(rr)});
    if (!pass.free) {
        const double q = double(pass.length - pass.position) / b.F;
        const double beats = nearest(q);
        if (beats >= 1.0 && beats <= 4.0 && b.metro && b.F * std::abs(q - beats) < 0.5)
            d.startClick(b, 1600.0);
        if (q <= 4.0)
            shownCountIn = int32_t(std::clamp(std::ceil(q - 1e-9), 1.0, 4.0));
    }
    // Frame of the buffer to write. An overdub starts at pass.offset inside the loop and wraps:
    // with length 1000, offset 900 and position 150, 1050 becomes 50.
    int32_t at = pass.position;
    if (pass.overdub) {
        at = pass.offset + pass.position; // both below the loop length
        if (at >= d.loopLength)
            at -= d.loopLength;
    }
    // holdPassChunks() leaves these untouched when the held chunk still fits, so they must start
    // as Chunk.
    Got mixGot = Got::Chunk, dryGot = Got::Chunk;
    d.holdPassChunks(held, at, mixGot, dryGot);
    // On a hard failure an overdub is aborted, while a first recording is finished with the frames
    // it has so far. Either way this frame is not written and the position does not advance.
    if (mixGot == Got::Hard || dryGot == Got::Hard) {
        if (pass.overdub) {
            d.abortPass();
        } else {
            d.finishPass();
            d.playing = true;
            d.gain = 1.0f;
        }
        return;
    }
    // Any other failure loses just this frame. The position still moves on, so the recording keeps
    // its timing, and the old loop stays audible during an overdub.
    const bool keep = mixGot == Got::Chunk && dryGot == Got::Chunk;
    if (!keep)
        d.dropped.fetch_add(1, std::memory_order_relaxed);
    float mixL = l, mixR = rr;
    // Index within the chunk. The mask equals the remainder only because kChunk is a power of two.
    // A chunk holds kChunk left samples followed by kChunk right ones.
    const int32_t in = at & (kChunk - 1);
    if (pass.overdub) {
        d.overdubFrame(b, held.old, in, l, rr, mixL, mixR, outL, outR);
        // The play head follows the recording, so playback goes on from here when the overdub
        // ends.
        d.playPos = at + 1 < d.loopLength ? double(at + 1) : 0.0;
    }
    if (keep) {
        putSample(held.mix[in], std::clamp(mixL, -kLoopLimit, kLoopLimit));
        putSample(held.mix[kChunk + in], std::clamp(mixR, -kLoopLimit, kLoopLimit));
        // The dry buffer gets the bare input, without the old loop and without the clamp.
        putSample(held.dry[in], l);
        putSample(held.dry[kChunk + in], rr);
    }
    if (++pass.position >= pass.length) {
        d.finishPass();
        d.playing = true;
        d.gain = 1.0f;
    }
}

// One frame of playback: gain fade, speed glide and tape stop, the loop read between frames, the head moved.
void deckPlayFrame(TapeDeck::Impl& d, const TapeDeck::Impl::Block& b, int32_t loop, double p, float& outL,
                   float& outR) noexcept
{
    // Play and pause fade through gain. Once it reaches 0 the function returns early, so the head
    // rests where it was and a later Play continues from there.
    if (d.playing)
        d.gain = std::min(d.gain + b.gainStep, 1.0f);
    else if (d.gain > 0.0f)
        d.gain = std::max(d.gain - b.gainStep, 0.0f);
    if (!(d.gain > 0.0f))
        return;
    // Must come before `shape` is computed: at the end of a tape stop playRate() sets gain to 0,
    // which silences this frame too.
    const float headRate = d.playRate(b);
    // At settled normal speed the head is taken from the host position instead of being counted
    // up, so it follows jumps of the host. With anchor 8, p = 13.5, o = 4 and Q = 24000, the head
    // is at 1.5 * 24000 = 36000.
    if (b.synced && d.loopBeats > 0.0 && !d.tapeStop && b.v == 1.0f && std::abs(d.speed - 1.0f) < 1e-6f)
        d.playPos = b.Q * wrapPositive(p - d.anchor, b.o);

    // playPos runs over the period W, which can be longer than the recorded loop, so it is wrapped
    // again for reading.
    const double x = wrapPositive(d.playPos, double(d.loopLength));
    const auto k = int32_t(x); // x >= 0
    const double base = double(k);
    const auto t = float(x - base);
    float fl[4], fr[4];
    // The curve runs between frames k and k + 1 and needs one more neighbour on each side, hence
    // the start at k - 1.
    d.readFour(loop, k - 1, fl, fr);
    // During a tape stop the level stays full until stopLevel drops below 0.25, then fades over
    // the last quarter of the slowdown.
    const float shape = d.gain * (d.tapeStop ? std::min(4.0f * d.stopLevel, 1.0f) : 1.0f) * b.g;
    outL = chop::catmullRom(fl[0], fl[1], fl[2], fl[3], t) * shape;
    outR = chop::catmullRom(fr[0], fr[1], fr[2], fr[3], t) * shape;

    // headRate can be negative. With W = 1000, a head at -1 gets one W added and lands on 999.
    d.playPos += double(headRate);
    if (d.playPos >= b.W)
        d.playPos -= b.W * std::floor(d.playPos / b.W);
    else if (d.playPos < 0.0)
        d.playPos += b.W * std::ceil(-d.playPos / b.W);
}

} // namespace

// Value of parameter p. A negative index marks a parameter that is absent and reads as 0, or as 10
// for Ms, the low end of its range. Without a values array the stored fallback is used.
float TapeDeck::Impl::param(const float* values, int p) const noexcept
{
    const int32_t i = index[size_t(p)];
    if (i < 0)
        return p == Ms ? 10.0f : 0.0f;
    return values != nullptr ? values[i] : fallback[size_t(i)];
}

// The audio entry point. Any channel pointer may be null: a missing left input is silence, a
// missing right input copies the left. Output is added to what the buffers already hold.
void TapeDeck::Impl::run(const float* values, const float* inLeft, const float* inRight, float* outLeft,
                         float* outRight, int n, const HostTime& time) noexcept
{
    Block b;
    // The order matters: readKnobs() needs the beat and bar lengths from readClock(), and
    // pressRecord() needs both. Stop, Play and Record are handled in this order if they arrive in
    // one block.
    readClock(time, b);
    const Presses presses = readPresses(values);
    serveRequests();
    readKnobs(values, b);
    showKnobs(b);
    if (presses.stop)
        pressStop();
    if (presses.play)
        pressPlay();
    if (presses.rec)
        pressRecord(b);
    blockConstants(b);

    int32_t shownCountIn = 0;
    // Lives for this call only, so no chunk pointer is kept from one block to the next.
    HeldChunks held;
    for (int i = 0; i < n; ++i) {
        float l = inLeft != nullptr ? inLeft[i] : 0.0f;
        float rr = inRight != nullptr ? inRight[i] : l;
        // A sample that is not finite would stay in the filter and the loop.
        if (!std::isfinite(l))
            l = 0.0f;
        if (!std::isfinite(rr))
            rr = 0.0f;
        // Song position of this frame in quarter notes.
        const double p = b.pos + double(i) / b.Q;
        float outL = 0.0f, outR = 0.0f;
        if (countIn >= 0)
            deckCountInFrame(*this, b, p, shownCountIn);
        if (pass.running)
            deckPassFrame(*this, b, held, l, rr, outL, outR, shownCountIn);
        else if (const int32_t loop = loopBuf.load(std::memory_order_relaxed); loop >= 0 && loopLength >= 1)
            deckPlayFrame(*this, b, loop, p, outL, outR);
        // Mixed in after the pass has stored its frame, so the click is not recorded.
        clickFrame(outL, outR);
        if (outLeft != nullptr)
            outLeft[i] += outL;
        if (outRight != nullptr)
            outRight[i] += outR;
    }

    shownCount.store(countIn >= 0 || pass.running ? shownCountIn : 0, std::memory_order_seq_cst);
    publishEnd(!b.freeLength, std::clamp(b.loopFrames, 0, longest), b.overdubOn);
}

// Positions and lengths are in quarter notes, Q and F in frames per quarter note and per beat. For
// 6/8 at 120 BPM and 48 kHz: beat = 0.5, bar = 3, Q = 24000, F = 12000. Missing or odd host values
// are bounded here, so the later divisions have a positive divisor.
void TapeDeck::Impl::readClock(const HostTime& time, Block& b) const noexcept
{
    b.r = rate;
    b.tempo = std::clamp(finiteOr(time.tempo, 120.0), 20.0, 999.0);
    b.Q = b.r * 60.0 / b.tempo;
    b.beat = 4.0 / double(std::max(time.denominator, 1));
    b.bar = b.beat * double(std::max(time.numerator, 1));
    b.F = b.beat * b.Q;
    b.pos = finiteOr(time.position, 0.0);
    b.barStart = finiteOr(time.lastBarStart, 0.0);
    b.hostPlaying = time.playing;
    b.numerator = time.numerator;
}

// Transport presses: rising edges of the buttons, or requests from the message thread.
TapeDeck::Impl::Presses TapeDeck::Impl::readPresses(const float* values) noexcept
{
    Presses presses;
    presses.rec = edge(param(values, Rec), prevRec);
    presses.play = edge(param(values, Play), prevPlay);
    presses.stop = edge(param(values, Stop), prevStop);
    // The exchange stands on the left of || so that it runs even when the button has fired.
    // Otherwise the request would stay set and act as a second press in the next block.
    presses.rec = recordRequest.exchange(false, std::memory_order_acq_rel) || presses.rec;
    presses.play = playRequest.exchange(false, std::memory_order_acq_rel) || presses.play;
    presses.stop = stopRequest.exchange(false, std::memory_order_acq_rel) || presses.stop;
    return presses;
}

// Memory, wipe, clear, undo.
void TapeDeck::Impl::serveRequests() noexcept
{
    adopt();
    if (wipeRequest.exchange(false, std::memory_order_acq_rel))
        wipe();
    // -1 means no request, because 0 is a valid take.
    if (const int32_t t = clearRequest.exchange(-1, std::memory_order_acq_rel); t >= 0)
        clearTake(t);
    if (undoRequest.exchange(false, std::memory_order_acq_rel))
        undoLoop();
}

// Length, feedback, degrade, speed, level and switches.
void TapeDeck::Impl::readKnobs(const float* values, Block& b) const noexcept
{
    b.choice = roundClamp(double(param(values, Bars)), 0, 6);
    static constexpr double kBarsOf[] = {0.0, 0.0, 1.0, 2.0, 4.0, 8.0};
    // Length in quarter notes: choice 0 is one beat, 1 is two beats, 2 to 5 are 1, 2, 4 and 8
    // bars, and 6 is free, marked by -1. The two leading zeros of the table just keep its index
    // equal to the choice.
    b.o = b.choice == 0 ? b.beat : b.choice == 1 ? 2.0 * b.beat : b.choice == 6 ? -1.0 : kBarsOf[b.choice] * b.bar;
    b.ms = double(clampSafe(param(values, Ms), 10.0f, 60000.0f));
    b.msMode = on(param(values, Unit));
    // A free length may use all of `longest`. Two bars of 4/4 at 120 BPM and 48 kHz give 8 * 24000
    // = 192000 frames.
    b.loopFrames = longest;
    if (b.msMode)
        b.loopFrames = roundClamp(b.r * b.ms / 1000.0, 0, 1 << 30);
    else if (b.o > 0.0)
        b.loopFrames = roundClamp(b.Q * b.o, 0, 1 << 30);
    b.freeLength = b.choice == 6 && !b.msMode;
    // 0 tells that the pass has no length in beats.
    b.passBeats = b.o > 0.0 && !b.msMode ? b.o : 0.0;

    b.f = clampSafe(param(values, Feedback) / 100.0f, 0.0f, 1.0f);
    b.d = clampSafe(param(values, Degrade) / 100.0f, 0.0f, 1.0f);
    // Coefficient of a one-pole low-pass whose cutoff falls from 18 kHz towards 1.5 kHz: d = 0.5
    // gives about 5.2 kHz. At d = 0 it is exactly 1, which overdubFrame() takes as a bypass.
    b.a = b.d == 0.0f
        ? 1.0f
        : float(1.0 - std::exp(-2.0 * std::numbers::pi * 18000.0 * std::pow(1.0 / 12.0, double(b.d)) / b.r));
    b.h = 1.0f - 0.1f * b.d;
    b.steps = !on(param(values, SpeedMode));
    b.v = clampSafe(param(values, Speed), -3.0f, 3.0f);
    if (b.steps)
        b.v = snapSpeed(b.v);
    b.g = clampSafe(param(values, Level), 0.0f, 200.0f) / 100.0f;
    b.countInOn = on(param(values, CountIn));
    b.syncOn = on(param(values, Sync));
    b.metro = on(param(values, Metro));
    b.overdubOn = on(param(values, Overdub));
}

// Display values of the length and speed.
void TapeDeck::Impl::showKnobs(const Block& b) noexcept
{
    // The speed shown is the knob's target after snapping, not the gliding speed of the head.
    shownChoice.store(b.choice, std::memory_order_release);
    shownMsMode.store(b.msMode ? 1 : 0, std::memory_order_release);
    shownMs.store(float(b.ms), std::memory_order_release);
    shownSpeed.store(b.v, std::memory_order_release);
}

// Stop cancels a count-in, ends a free first recording (without playing it), drops any other pass, and stops
// playback with a tape stop.
void TapeDeck::Impl::pressStop() noexcept
{
    if (countIn >= 0) {
        countIn = -1;
    } else if (pass.running) {
        if (pass.free) {
            finishPass();
            playing = false;
            // Nothing was playing during the recording, so no fade is needed; the next Play fades
            // in from 0.
            gain = 0.0f;
        } else {
            abortPass();
            if (playing) {
                // `playing` stays true during a tape stop so that deckPlayFrame() keeps running;
                // playRate() clears it once the tape rests.
                tapeStop = true;
                stopLevel = 1.0f;
            }
        }
    } else if (playing) {
        tapeStop = true;
        stopLevel = 1.0f;
    }
}

// Play toggles playback of the loop, or restarts it during a tape stop.
void TapeDeck::Impl::pressPlay() noexcept
{
    if (!pass.running && countIn < 0 && loopBuf.load(std::memory_order_relaxed) >= 0) {
        if (!playing || tapeStop) {
            playing = true;
            tapeStop = false;
            stopLevel = 1.0f;
        } else {
            // A pause is the short gain fade, not a tape stop.
            playing = false;
        }
    }
}

// Record ends a free first recording, starts an overdub over the loop, or starts the count-in of a new
// recording (to the next bar when the host plays).
void TapeDeck::Impl::pressRecord(const Block& b) noexcept
{
    if (pass.running) {
        if (pass.free) {
            finishPass();
            playing = true;
            gain = 1.0f;
        }
    } else if (countIn >= 0) {
        // ignored
    } else if (loopBuf.load(std::memory_order_relaxed) >= 0 && b.overdubOn) {
        if (beginPass(true, loopLength, loopBeats, b.pos, b.tempo)) {
            playing = true;
            tapeStop = false;
        }
    } else {
        double frames = 0.0;
        target = b.pos;
        if (b.countInOn && b.hostPlaying) {
            // The first bar line at least a bar less half a beat away. In 4/4 with barStart = 8,
            // pos = 8.3 gives ceil(0.95) = 1 and target 12, while pos = 9 gives ceil(1.125) = 2
            // and target 16.
            target = b.barStart + b.bar * std::ceil((b.pos + b.bar - b.beat / 2.0 - b.barStart) / b.bar - 1e-9);
            frames = std::round(b.Q * (target - b.pos));
        } else if (b.countInOn) {
            frames = std::round(b.Q * b.bar);
            target = b.pos + b.bar;
        }
        // The old loop fades out while the count-in runs.
        playing = false;
        tapeStop = false;
        // Without a count-in this is 0, which starts the pass on the first frame of this block; a
        // negative value would mean idle.
        countIn = int32_t(clampSafe(frames, 0.0, 2147483647.0));
    }
}

// Per-frame steps derived from times: 3 or 20 ms for the speed glide, 5 ms for the gain fade
// (1/240 at 48 kHz), 0.6 s for the tape stop and 30 ms for a click.
void TapeDeck::Impl::blockConstants(Block& b) noexcept
{
    b.c = float(std::exp(-1.0 / (b.r * (b.steps ? 0.003 : 0.02))));
    b.gainStep = float(1.0 / std::max(0.005 * b.r, 1.0));
    b.stopStep = float(1.0 / std::max(0.6 * b.r, 1.0));
    level *= 0.9f;
    // The playback period stays fractional so that repeats do not drift against the beat. Four
    // quarters at 130 BPM and 44.1 kHz are 81415.38 frames, while the recording has 81415.
    b.W = double(std::max(loopLength, 1));
    if (b.msMode)
        b.W = std::max(b.r * b.ms / 1000.0, 1.0);
    else if (b.o > 0.0)
        b.W = std::max(b.Q * b.o, 1.0);
    b.synced = b.o > 0.0 && !b.msMode && b.hostPlaying && b.syncOn;
    b.clickFrames = std::max(1, truncClamp(0.03 * b.r, 1, 1 << 30));
}

// Replaces a click that is still sounding. The phase starts at 0, where the sine is 0, and
// clickStep is in cycles per frame.
void TapeDeck::Impl::startClick(const Block& b, double hz) noexcept
{
    clickLeft = clickLength = b.clickFrames;
    clickPhase = 0.0f;
    clickStep = float(hz / b.r);
}

// The pass's chunks at frame `at`, looked up again only when the chunk changes.
void TapeDeck::Impl::holdPassChunks(HeldChunks& held, int32_t at, Got& mixGot, Got& dryGot) noexcept
{
    const int32_t chunk = at / kChunk;
    // The serial is compared too, so that a new pass in the same chunk does not write through the
    // pointers of the last one.
    if (chunk == held.chunk && pass.serial == held.serial)
        return;
    // Stays -1 unless both chunks are obtained, so a failed lookup is tried again on the next
    // frame.
    held.chunk = -1;
    mixGot = acquire(pass.mix, at);
    dryGot = mixGot == Got::Hard ? Got::Hard : acquire(pass.dry, at);
    const int32_t loop = loopBuf.load(std::memory_order_relaxed);
    held.old = pass.overdub && loop >= 0 ? chunkOf(loop, at) : nullptr;
    if (mixGot == Got::Chunk && dryGot == Got::Chunk) {
        held.chunk = chunk;
        held.serial = pass.serial;
        held.mix = chunkOf(pass.mix, at);
        held.dry = chunkOf(pass.dry, at);
    }
}

// Overdub: the old loop plays, and goes through the degrade filter into what is recorded with the input.
void TapeDeck::Impl::overdubFrame(const Block& b, const float* oldChunk, int32_t in, float l, float rr, float& mixL,
                                  float& mixR, float& outL, float& outR) noexcept
{
    const float oldL = oldChunk != nullptr ? oldChunk[in] : 0.0f;
    const float oldR = oldChunk != nullptr ? oldChunk[kChunk + in] : 0.0f;
    outL = oldL * b.g;
    outR = oldR * b.g;
    // Without degrade the filter states follow the loop, so the filter continues from the current
    // sample when the knob is turned up.
    if (b.a >= 1.0f) {
        z = {oldL, oldL, oldR, oldR};
    } else {
        // Two low-passes in series per channel: z[0] and z[1] for the left, z[2] and z[3] for the
        // right.
        z[0] = flushState(z[0] + (oldL - z[0]) * b.a);
        z[1] = flushState(z[1] + (z[0] - z[1]) * b.a);
        z[2] = flushState(z[2] + (oldR - z[2]) * b.a);
        z[3] = flushState(z[3] + (z[2] - z[3]) * b.a);
    }
    // The feedback is taken before the output level b.g, so Level does not change what is
    // recorded. With l = 0.2, feedback 0.5, an old sample of 0.4 and no degrade: 0.2 + 0.5 * 0.4 =
    // 0.4.
    mixL = l + b.f * z[1] * b.h;
    mixR = rr + b.f * z[3] * b.h;
}

// The head's speed this frame: the speed glides to the knob's, and a tape stop slows it to rest, then stops.
float TapeDeck::Impl::playRate(const Block& b) noexcept
{
    // Call once per frame, since each call advances the glide and the tape stop.
    speed = b.v + (speed - b.v) * b.c;
    // Landing exactly on the target ends the glide and lets the host sync take hold. A stepped
    // change from 0.5 to 1 gets within 1e-4 after about 26 ms.
    if ((b.steps && std::abs(speed - b.v) < 1e-4f) || std::abs(speed - b.v) < 1e-20f)
        speed = b.v;
    float headRate = speed;
    if (tapeStop) {
        stopLevel -= b.stopStep;
        if (stopLevel > 0.0f) {
            headRate = speed * stopLevel;
        } else {
            stopLevel = 0.0f;
            tapeStop = false;
            playing = false;
            gain = 0.0f;
            headRate = 0.0f;
        }
    }
    return headRate;
}

// Four loop frames from `first` on, wrapping around the loop.
void TapeDeck::Impl::readFour(int32_t loop, int32_t first, float* fl, float* fr) const noexcept
{
    const int32_t in = first & (kChunk - 1);
    // The usual case avoids a wrap and a chunk lookup per frame. A null chunk reads as silence.
    if (first >= 0 && first + 3 < loopLength && in <= kChunk - 4) {
        // All four in one chunk.
        const float* c = chunkOf(loop, first);
        for (int j = 0; j < 4; ++j) {
            fl[j] = c != nullptr ? c[in + j] : 0.0f;
            fr[j] = c != nullptr ? c[kChunk + in + j] : 0.0f;
        }
    } else {
        // C++ keeps the sign in %, hence the added length: first = -1 reads the last frame. Loops
        // shorter than four frames work too, but loopLength must be at least 1.
        for (int j = 0; j < 4; ++j)
            frame(loop, ((first + j) % loopLength + loopLength) % loopLength, fl[j], fr[j]);
    }
}

// The metronome click, a decaying sine.
void TapeDeck::Impl::clickFrame(float& outL, float& outR) noexcept
{
    if (clickLeft <= 0)
        return;
    // Falls from 1 towards 0 and is squared below, so halfway through the click a quarter of its
    // gain is left.
    const float k = float(clickLeft) / float(clickLength);
    const float s = std::sin(2.0f * std::numbers::pi_v<float> * clickPhase) * kClickGain * k * k;
    outL += s;
    outR += s;
    clickPhase += clickStep;
    if (clickPhase >= 1.0f)
        clickPhase -= 1.0f;
    --clickLeft;
}

// State 0 is idle, 1 count-in, 2 recording and 3 playing. A count-in or a pass outranks `playing`.
void TapeDeck::Impl::publishEnd(bool fixedLength, int32_t loopFrames, bool overdubOn) noexcept
{
    const bool hasLoop = loopBuf.load(std::memory_order_relaxed) >= 0;
    const int32_t state = countIn >= 0 ? 1 : pass.running ? 2 : playing ? 3 : 0;
    shownState.store(state, std::memory_order_seq_cst);
    freeShown.store(freeCount, std::memory_order_release);
    // Frames still to record in a running pass, or those the next recording would take; 0 if its
    // length is free.
    int32_t wanted = 0;
    if (pass.running)
        wanted = pass.length - pass.position;
    else if (hasLoop && overdubOn)
        wanted = loopLength;
    else if (fixedLength)
        wanted = loopFrames;
    expected.store(wanted, std::memory_order_release);
    busy.store(countIn >= 0 || pass.running, std::memory_order_release);

    shownTakes.store(takeCount.load(std::memory_order_relaxed), std::memory_order_seq_cst);
    shownUndo.store(undoCount, std::memory_order_seq_cst);
    shownLevel.store(level, std::memory_order_seq_cst);
    shownSeconds.store(double(loopLength) / rate, std::memory_order_seq_cst);
    float head = 0.0f;
    // A first recording shows its share of the pass length; otherwise the head's place in the loop
    // is shown.
    if (pass.running && !pass.overdub)
        head = float(double(pass.position) / double(std::max(pass.length, 1)));
    else
        head = float(wrapPositive(playPos, double(std::max(loopLength, 1))) / double(std::max(loopLength, 1)));
    shownPlayhead.store(std::clamp(head, 0.0f, 1.0f), std::memory_order_seq_cst);
}

} // namespace vtl::deck
