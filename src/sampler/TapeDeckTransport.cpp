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
constexpr float kLoopLimit = 8.0f;

bool on(float v) noexcept
{
    return v > 0.5f;
}

// A rising edge: on now, off (not unknown) before.
bool edge(float v, float& previous) noexcept
{
    const bool rose = v >= 0.5f && previous >= 0.0f && previous < 0.5f;
    previous = std::isfinite(v) ? v : 0.0f;
    return rose;
}

// The nearest step; a tie keeps the lower one.
float snapSpeed(float v) noexcept
{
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
    return r >= m ? 0.0 : r;
}

} // namespace

float TapeDeck::Impl::param(const float* values, int p) const noexcept
{
    const int32_t i = index[size_t(p)];
    if (i < 0)
        return p == Ms ? 10.0f : 0.0f;
    return values != nullptr ? values[i] : fallback[size_t(i)];
}

void TapeDeck::Impl::run(const float* values, const float* inLeft, const float* inRight, float* outLeft,
                         float* outRight, int n, const HostTime& time) noexcept
{
    const double r = rate;
    const double tempo = std::clamp(finiteOr(time.tempo, 120.0), 20.0, 999.0);
    const double Q = r * 60.0 / tempo;
    const double beat = 4.0 / double(std::max(time.denominator, 1));
    const double bar = beat * double(std::max(time.numerator, 1));
    const double F = beat * Q;
    const double pos = finiteOr(time.position, 0.0);
    const double barStart = finiteOr(time.lastBarStart, 0.0);
    const bool hostPlaying = time.playing;

    // 1-2. Transport presses: edges and requests.
    bool rec = edge(param(values, Rec), prevRec);
    bool play = edge(param(values, Play), prevPlay);
    bool stop = edge(param(values, Stop), prevStop);
    rec = recordRequest.exchange(false, std::memory_order_acq_rel) || rec;
    play = playRequest.exchange(false, std::memory_order_acq_rel) || play;
    stop = stopRequest.exchange(false, std::memory_order_acq_rel) || stop;

    // 3-6. Memory, wipe, clear, undo.
    adopt();
    if (wipeRequest.exchange(false, std::memory_order_acq_rel))
        wipe();
    if (const int32_t t = clearRequest.exchange(-1, std::memory_order_acq_rel); t >= 0)
        clearTake(t);
    if (undoRequest.exchange(false, std::memory_order_acq_rel))
        undoLoop();

    // 7. Length.
    const int choice = roundClamp(double(param(values, Bars)), 0, 6);
    static constexpr double kBarsOf[] = {0.0, 0.0, 1.0, 2.0, 4.0, 8.0};
    const double o = choice == 0 ? beat : choice == 1 ? 2.0 * beat : choice == 6 ? -1.0 : kBarsOf[choice] * bar;
    const double ms = double(clampSafe(param(values, Ms), 10.0f, 60000.0f));
    const bool msMode = on(param(values, Unit));
    int32_t loopFrames = longest;
    if (msMode)
        loopFrames = roundClamp(r * ms / 1000.0, 0, 1 << 30);
    else if (o > 0.0)
        loopFrames = roundClamp(Q * o, 0, 1 << 30);
    const bool freeLength = choice == 6 && !msMode;
    const double passBeats = o > 0.0 && !msMode ? o : 0.0;

    // 8-10. Feedback, degrade, speed, level and switches.
    const float f = clampSafe(param(values, Feedback) / 100.0f, 0.0f, 1.0f);
    const float d = clampSafe(param(values, Degrade) / 100.0f, 0.0f, 1.0f);
    const float a = d == 0.0f
        ? 1.0f
        : float(1.0 - std::exp(-2.0 * std::numbers::pi * 18000.0 * std::pow(1.0 / 12.0, double(d)) / r));
    const float h = 1.0f - 0.1f * d;
    const bool steps = !on(param(values, SpeedMode));
    float v = clampSafe(param(values, Speed), -3.0f, 3.0f);
    if (steps)
        v = snapSpeed(v);
    const float g = clampSafe(param(values, Level), 0.0f, 200.0f) / 100.0f;
    const bool countInOn = on(param(values, CountIn));
    const bool syncOn = on(param(values, Sync));
    const bool metro = on(param(values, Metro));
    const bool overdubOn = on(param(values, Overdub));

    // 11. Display values of the length and speed.
    shownChoice.store(choice, std::memory_order_release);
    shownMsMode.store(msMode ? 1 : 0, std::memory_order_release);
    shownMs.store(float(ms), std::memory_order_release);
    shownSpeed.store(v, std::memory_order_release);

    // 12. Stop.
    if (stop) {
        if (countIn >= 0) {
            countIn = -1;
        } else if (pass.running) {
            if (pass.free) {
                finishPass();
                playing = false;
                gain = 0.0f;
            } else {
                abortPass();
                if (playing) {
                    tapeStop = true;
                    stopLevel = 1.0f;
                }
            }
        } else if (playing) {
            tapeStop = true;
            stopLevel = 1.0f;
        }
    }

    // 13. Play.
    if (play && !pass.running && countIn < 0 && loopBuf.load(std::memory_order_relaxed) >= 0) {
        if (!playing || tapeStop) {
            playing = true;
            tapeStop = false;
            stopLevel = 1.0f;
        } else {
            playing = false;
        }
    }

    // 14. Record.
    if (rec) {
        if (pass.running) {
            if (pass.free) {
                finishPass();
                playing = true;
                gain = 1.0f;
            }
        } else if (countIn >= 0) {
            // ignored
        } else if (loopBuf.load(std::memory_order_relaxed) >= 0 && overdubOn) {
            if (beginPass(true, loopLength, loopBeats, pos, tempo)) {
                playing = true;
                tapeStop = false;
            }
        } else {
            double frames = 0.0;
            target = pos;
            if (countInOn && hostPlaying) {
                target = barStart + bar * std::ceil((pos + bar - beat / 2.0 - barStart) / bar - 1e-9);
                frames = std::round(Q * (target - pos));
            } else if (countInOn) {
                frames = std::round(Q * bar);
                target = pos + bar;
            }
            playing = false;
            tapeStop = false;
            countIn = int32_t(clampSafe(frames, 0.0, 2147483647.0));
        }
    }

    // 15. Block constants.
    const float c = float(std::exp(-1.0 / (r * (steps ? 0.003 : 0.02))));
    const float gainStep = float(1.0 / std::max(0.005 * r, 1.0));
    const float stopStep = float(1.0 / std::max(0.6 * r, 1.0));
    level *= 0.9f;
    int32_t shownCountIn = 0;
    double W = double(std::max(loopLength, 1));
    if (msMode)
        W = std::max(r * ms / 1000.0, 1.0);
    else if (o > 0.0)
        W = std::max(Q * o, 1.0);
    const bool synced = o > 0.0 && !msMode && hostPlaying && syncOn;
    const int32_t clickFrames = std::max(1, truncClamp(0.03 * r, 1, 1 << 30));
    // The running pass's chunks at chunk number heldChunk of pass heldSerial.
    int32_t heldChunk = -1;
    uint32_t heldSerial = 0;
    float* mixChunk = nullptr;
    float* dryChunk = nullptr;
    const float* oldChunk = nullptr;
    const auto startClick = [&](double hz) {
        clickLeft = clickLength = clickFrames;
        clickPhase = 0.0f;
        clickStep = float(hz / r);
    };

    for (int i = 0; i < n; ++i) {
        float l = inLeft != nullptr ? inLeft[i] : 0.0f;
        float rr = inRight != nullptr ? inRight[i] : l;
        // A sample that is not finite would stay in the filter and the loop.
        if (!std::isfinite(l))
            l = 0.0f;
        if (!std::isfinite(rr))
            rr = 0.0f;
        const double p = pos + double(i) / Q;
        float outL = 0.0f, outR = 0.0f;

        // 1. Count-in.
        if (countIn >= 0) {
            const double q = double(countIn) / F;
            const double beats = nearest(q);
            if (beats >= 1.0 && metro && F * std::abs(q - beats) < 0.5)
                startClick(int(beats) == time.numerator ? 2400.0 : 1600.0);
            shownCountIn = int32_t(std::clamp(std::ceil(q - 1e-9), 1.0, 4.0));
            if (countIn > 0) {
                --countIn;
            } else {
                countIn = -1;
                const bool hadLoop = loopBuf.load(std::memory_order_relaxed) >= 0;
                if (beginPass(false, freeLength ? longest : loopFrames, passBeats, hostPlaying ? target : p, tempo)) {
                    pass.free = freeLength;
                    if (hadLoop)
                        playing = false;
                }
            }
        }

        if (pass.running) {
            // 2. A pass.
            level = std::max({level, std::abs(l), std::abs(rr)});
            if (!pass.free) {
                const double q = double(pass.length - pass.position) / F;
                const double beats = nearest(q);
                if (beats >= 1.0 && beats <= 4.0 && metro && F * std::abs(q - beats) < 0.5)
                    startClick(1600.0);
                if (q <= 4.0)
                    shownCountIn = int32_t(std::clamp(std::ceil(q - 1e-9), 1.0, 4.0));
            }
            int32_t at = pass.position;
            if (pass.overdub) {
                at = pass.offset + pass.position; // both below the loop length
                if (at >= loopLength)
                    at -= loopLength;
            }
            // The pass's chunks are looked up again only when the chunk changes.
            const int32_t chunk = at / kChunk;
            Got mixGot = Got::Chunk, dryGot = Got::Chunk;
            if (chunk != heldChunk || pass.serial != heldSerial) {
                heldChunk = -1;
                mixGot = acquire(pass.mix, at);
                dryGot = mixGot == Got::Hard ? Got::Hard : acquire(pass.dry, at);
                const int32_t loop = loopBuf.load(std::memory_order_relaxed);
                oldChunk = pass.overdub && loop >= 0 ? chunkOf(loop, at) : nullptr;
                if (mixGot == Got::Chunk && dryGot == Got::Chunk) {
                    heldChunk = chunk;
                    heldSerial = pass.serial;
                    mixChunk = chunkOf(pass.mix, at);
                    dryChunk = chunkOf(pass.dry, at);
                }
            }
            if (mixGot == Got::Hard || dryGot == Got::Hard) {
                if (pass.overdub) {
                    abortPass();
                } else {
                    finishPass();
                    playing = true;
                    gain = 1.0f;
                }
            } else {
                const bool keep = mixGot == Got::Chunk && dryGot == Got::Chunk;
                if (!keep)
                    dropped.fetch_add(1, std::memory_order_relaxed);
                float mixL = l, mixR = rr;
                const int32_t in = at & (kChunk - 1);
                if (pass.overdub) {
                    const float oldL = oldChunk != nullptr ? oldChunk[in] : 0.0f;
                    const float oldR = oldChunk != nullptr ? oldChunk[kChunk + in] : 0.0f;
                    outL = oldL * g;
                    outR = oldR * g;
                    if (a >= 1.0f) {
                        z = {oldL, oldL, oldR, oldR};
                    } else {
                        z[0] = flushState(z[0] + (oldL - z[0]) * a);
                        z[1] = flushState(z[1] + (z[0] - z[1]) * a);
                        z[2] = flushState(z[2] + (oldR - z[2]) * a);
                        z[3] = flushState(z[3] + (z[2] - z[3]) * a);
                    }
                    mixL = l + f * z[1] * h;
                    mixR = rr + f * z[3] * h;
                    playPos = at + 1 < loopLength ? double(at + 1) : 0.0;
                }
                if (keep) {
                    putSample(mixChunk[in], std::clamp(mixL, -kLoopLimit, kLoopLimit));
                    putSample(mixChunk[kChunk + in], std::clamp(mixR, -kLoopLimit, kLoopLimit));
                    putSample(dryChunk[in], l);
                    putSample(dryChunk[kChunk + in], rr);
                }
                if (++pass.position >= pass.length) {
                    finishPass();
                    playing = true;
                    gain = 1.0f;
                }
            }
        } else if (const int32_t loop = loopBuf.load(std::memory_order_relaxed); loop >= 0 && loopLength >= 1) {
            // 3. Playback.
            if (playing)
                gain = std::min(gain + gainStep, 1.0f);
            else if (gain > 0.0f)
                gain = std::max(gain - gainStep, 0.0f);
            if (gain > 0.0f) {
                speed = v + (speed - v) * c;
                if ((steps && std::abs(speed - v) < 1e-4f) || std::abs(speed - v) < 1e-20f)
                    speed = v;
                float rate = speed;
                if (tapeStop) {
                    stopLevel -= stopStep;
                    if (stopLevel > 0.0f) {
                        rate = speed * stopLevel;
                    } else {
                        stopLevel = 0.0f;
                        tapeStop = false;
                        playing = false;
                        gain = 0.0f;
                        rate = 0.0f;
                    }
                }
                if (synced && loopBeats > 0.0 && !tapeStop && v == 1.0f && std::abs(speed - 1.0f) < 1e-6f)
                    playPos = Q * wrapPositive(p - anchor, o);

                const double x = wrapPositive(playPos, double(loopLength));
                const auto k = int32_t(x); // x >= 0
                const double base = double(k);
                const auto t = float(x - base);
                float fl[4], fr[4];
                const int32_t first = k - 1;
                const int32_t in = first & (kChunk - 1);
                if (first >= 0 && k + 2 < loopLength && in <= kChunk - 4) {
                    // All four in one chunk.
                    const float* c = chunkOf(loop, first);
                    for (int j = 0; j < 4; ++j) {
                        fl[j] = c != nullptr ? c[in + j] : 0.0f;
                        fr[j] = c != nullptr ? c[kChunk + in + j] : 0.0f;
                    }
                } else {
                    for (int j = 0; j < 4; ++j)
                        frame(loop, ((first + j) % loopLength + loopLength) % loopLength, fl[j], fr[j]);
                }
                const float shape = gain * (tapeStop ? std::min(4.0f * stopLevel, 1.0f) : 1.0f) * g;
                outL = chop::catmullRom(fl[0], fl[1], fl[2], fl[3], t) * shape;
                outR = chop::catmullRom(fr[0], fr[1], fr[2], fr[3], t) * shape;

                playPos += double(rate);
                if (playPos >= W)
                    playPos -= W * std::floor(playPos / W);
                else if (playPos < 0.0)
                    playPos += W * std::ceil(-playPos / W);
            }
        }

        // 4. Click.
        if (clickLeft > 0) {
            const float k = float(clickLeft) / float(clickLength);
            const float s = std::sin(2.0f * std::numbers::pi_v<float> * clickPhase) * kClickGain * k * k;
            outL += s;
            outR += s;
            clickPhase += clickStep;
            if (clickPhase >= 1.0f)
                clickPhase -= 1.0f;
            --clickLeft;
        }

        // 5. Output.
        if (outLeft != nullptr)
            outLeft[i] += outL;
        if (outRight != nullptr)
            outRight[i] += outR;
    }

    shownCount.store(countIn >= 0 || pass.running ? shownCountIn : 0, std::memory_order_seq_cst);
    publishEnd(!freeLength, std::clamp(loopFrames, 0, longest), overdubOn);
}

void TapeDeck::Impl::publishEnd(bool fixedLength, int32_t loopFrames, bool overdubOn) noexcept
{
    const bool hasLoop = loopBuf.load(std::memory_order_relaxed) >= 0;
    const int32_t state = countIn >= 0 ? 1 : pass.running ? 2 : playing ? 3 : 0;
    shownState.store(state, std::memory_order_seq_cst);
    freeShown.store(freeCount, std::memory_order_release);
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
    if (pass.running && !pass.overdub)
        head = float(double(pass.position) / double(std::max(pass.length, 1)));
    else
        head = float(wrapPositive(playPos, double(std::max(loopLength, 1))) / double(std::max(loopLength, 1)));
    shownPlayhead.store(std::clamp(head, 0.0f, 1.0f), std::memory_order_seq_cst);
}

} // namespace vtl::deck
