/*
 * Plays one unison copy of a layer as overlapping windowed grains, so that scan speed, pitch and
 * formants can be set apart from each other. schemeOf turns the settings into grain spacing,
 * length and signed steps; renderCopy then starts grains as hops fall due, reads them through the
 * region's map, mixes them and moves the scan on. A grain's start comes from rounding to periods,
 * from a waveform match or, in Beats, from a resumable transient search. CopyState carries all of
 * this between calls in unwrapped frames, and subtracting its offset gives frames of the region.
 * playedOut reads the same state to tell when a copy has ended.
 */
#include "content/SampleData.h"
#include "core/BlockWork.h"
#include "osc/SampleEngine.h"
#include "osc/SampleRead.h"
#include "osc/SampleTables.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace vtl::osc {

using namespace sample;

namespace {

constexpr int kMaxSpawnsPerSample = 4;
constexpr int kRefPoints = 32;
constexpr int kOnsetBlock = 64;

// The energy of x[a, b), the frames before 0 left out.
double blockEnergy(const float* x, int a, int b)
{
    // Leaving out the frames before 0 makes the sample's beginning count as preceded by silence.
    // The caller keeps b within the sample.
    double e = 0.0;
    for (int i = std::max(a, 0); i < b; ++i)
        e += double(x[i]) * double(x[i]);
    return e;
}

// cos(2π·a), linear between the shared sine table's entries.
float cosAt(const float* sine, float a)
{
    // A cosine is the sine a quarter turn ahead, and the floor wraps any turn count. A tiny
    // negative value can round up to exactly 1, so the index stops at 4095 and the table needs an
    // entry 4096.
    float f = a + 0.25f;
    f -= std::floor(f);
    const float x = f * 4096.0f;
    const int i = std::clamp(int(x), 0, 4095);
    return sine[i] + (sine[i + 1] - sine[i]) * (x - float(i));
}

// A grain's window at phase: Hann for taper 0.5, else raised-cosine edges
// of `taper` of the grain each and a flat middle.
float windowAt(const float* sine, float phase, float taper)
{
    if (taper >= 0.5f)
        return 0.5f - 0.5f * cosAt(sine, phase);
    // Over the edge the argument runs from 0 to half a turn, so the window rises from 0 to 1: with
    // taper 0.2, phase 0.1 gives a quarter turn and 0.5.
    if (phase < taper)
        return 0.5f - 0.5f * cosAt(sine, phase / (2.0f * taper));
    if (phase <= 1.0f - taper)
        return 1.0f;
    return 0.5f - 0.5f * cosAt(sine, (1.0f - phase) / (2.0f * taper));
}

double wrapPositive(double a, double m)
{
    // fmod keeps the sign of a, so -1 in a loop of 10 becomes 9. m must not be zero.
    double r = std::fmod(a, m);
    if (r < 0.0)
        r += m;
    return r;
}

// A raw frame index: clamped to the sample in double, then truncated.
int frameIndex(double v, int frames)
{
    // Converting an out-of-range double to int is undefined, hence the clamp before the cast.
    // Needs at least one frame.
    return std::isfinite(v) ? int(std::clamp(v, 0.0, double(frames - 1))) : 0;
}

// Whether position x of a looping copy lies in the loop's crossfade zone.
bool inCrossfade(const smp::Region& rg, double x)
{
    if (rg.crossfade < 1.0 || rg.loopMode == kPingPong || x < rg.loopStart)
        return false;
    // w is x folded into the loop. With a loop of 100 to 200 and a crossfade of 20, mode 1 has its
    // zone at w from 180; otherwise it is w below 120, but not on the first pass, when x is still
    // below 200.
    const double w = rg.loopStart + wrapPositive(x - rg.loopStart, std::max(rg.loopEnd - rg.loopStart, 1.0));
    if (rg.crossfadeMode == 1)
        return w >= rg.loopEnd - rg.crossfade;
    return x >= rg.loopEnd && w < rg.loopStart + rg.crossfade;
}

// The newest active grain (smallest phase, the lower slot on a tie), or -1.
template <class Grains>
int newestGrain(const Grains& grains)
{
    int best = -1;
    for (int s = 0; s < int(grains.size()); ++s)
        if (grains[size_t(s)].active && (best < 0 || grains[size_t(s)].phase < grains[size_t(best)].phase))
            best = s;
    return best;
}

} // namespace

SampleEngine::Scheme SampleEngine::schemeOf(const Layer& layer, float unisonRatio) const
{
    Scheme sc;
    const double s = double(unisonRatio) * layer.step;
    const double srate = layer.rate;
    if (pitchSync) {
        // One hop is one period as heard: 200 frames at 2 frames per sample give 100 output
        // samples. Grains of two hops make neighbouring Hann windows add up to 1.
        sc.hop = std::clamp(layer.period / s, 2.0, std::max(rate / 8.0, 2.0));
        sc.grainLen = 2.0 * sc.hop;
        sc.taper = 0.5f;
    } else if (stretchMode == kBeats) {
        // At 48 kHz the hop is 576 samples and the grain 720. The overlap of 144 is just the 0.2
        // taper, so the edges of neighbours sum to 1 without normalising.
        sc.hop = 0.012 * rate;
        sc.grainLen = 0.015 * rate;
        sc.taper = 0.2f;
        sc.lock = dir == 1;
    } else {
        sc.hop = 0.045 * rate;
        sc.grainLen = 0.09 * rate;
        sc.taper = 0.5f;
        // No jitter at normal speed in either direction; it grows to half a hop at a standstill or
        // at double speed. The factor s turns output samples into frames.
        sc.jitter = 0.5 * std::min(std::abs(1.0 - std::abs(speed)), 1.0) * (0.045 * rate) * s;
    }
    double f = formant;
    if (crossFormant) {
        // p is the transposition with the difference in sample rates taken out. Dividing by its
        // square moves formants against the pitch: an octave up at equal rates, p = 2 gives f =
        // 0.25 and a grain step of 0.5. The floor of 0.05 keeps the division bounded near p = 0.
        const double p = (rate / srate) * s;
        f = std::clamp(std::exp2(double(formantSemitones) / 12.0) / std::max(p * p, 0.05), 0.125, 8.0);
    }
    // The formant factor enters the grain step alone and the speed the scan step alone, which is
    // what keeps the two independent.
    sc.g = s * f * double(dir);
    sc.scanStep = s * speed;
    // Comparison points follow the grains' reading direction and lie at least two frames apart, so
    // 32 points span 62 frames or more.
    sc.stride = 2.0 * (sc.g < 0.0 ? -1.0 : 1.0) * std::max(std::abs(sc.g), 1.0);
    sc.radius = int(0.004 * srate);
    return sc;
}

double SampleEngine::similarStart(const Layer& layer, double refAt, double around, double d, int radius)
{
    const int frames = layer.frames;
    if (frames < 1 || layer.left == nullptr)
        return around;
    const float* x = layer.left;
    float ref[kRefPoints];
    double rr = 0.0;
    for (int k = 0; k < kRefPoints; ++k) {
        ref[k] = x[frameIndex(refAt + double(k) * d, frames)];
        rr += double(ref[k]) * double(ref[k]);
    }
    // A nearly silent reference has no shape to match.
    if (rr < 1e-9)
        return around;
    // Candidates differ by whole frames: when every point of every candidate
    // lies inside the sample, point k of candidate o is base[k] + o.
    int base[kRefPoints];
    bool inside = std::isfinite(around) && std::isfinite(d);
    for (int k = 0; k < kRefPoints && inside; ++k) {
        const double v = around + double(k) * d;
        // The margin of radius on both sides keeps base[k] + o inside the sample, and
        // non-negative, where truncating before or after adding a whole o gives the same frame.
        inside = v >= double(radius) && v < double(frames - 1 - radius);
        base[k] = inside ? int(v) : 0;
    }
    double best = -2.0;
    int bestO = 0;
    for (int j = 0; j <= 2 * radius; ++j) {
        // Offsets run outwards: 0, 1, -1, 2, -2 and so on.
        const int o = (j + 1) / 2 * (j % 2 == 1 ? 1 : -1);
        double xr = 0.0, xx = 0.0;
        if (inside) {
            float fr = 0.0f, fx = 0.0f;
            for (int k = 0; k < kRefPoints; ++k) {
                const float v = x[base[k] + o];
                fr += v * ref[k];
                fx += v * v;
            }
            xr = double(fr);
            xx = double(fx);
        } else {
            const double at = around + double(o);
            for (int k = 0; k < kRefPoints; ++k) {
                const double v = double(x[frameIndex(at + double(k) * d, frames)]);
                xr += v * double(ref[k]);
                xx += v * v;
            }
        }
        // Normalising by energy keeps a louder passage from winning on level; the small term
        // covers a silent candidate.
        const double c = xr / std::sqrt(xx * rr + 1e-12);
        // A later candidate must be clearly better, so among near-equal cycles of a periodic wave
        // the one closest to the wanted start stays.
        if (c > best + 1e-4) {
            best = c;
            bestO = o;
        }
    }
    return around + double(bestO);
}

bool SampleEngine::findOnset(const Layer& layer, double from, double to, double& at, BlockWork* counts)
{
    OnsetScan scan;
    beginOnsetScan(layer, from, to, 0.0, scan, counts);
    advanceOnsetScan(layer, scan, std::numeric_limits<double>::infinity(), counts);
    // With base 0 a found frame is never negative, so the sign alone tells whether there was one.
    if (scan.found < 0.0)
        return false;
    at = scan.found;
    return true;
}

void SampleEngine::beginOnsetScan(const Layer& layer, double from, double to, double base, OnsetScan& scan,
                                  BlockWork* counts)
{
    scan = OnsetScan{};
    scan.base = base;
    const int frames = layer.frames;
    // The self-comparisons reject NaN, which would otherwise reach the int casts. Every early
    // return leaves the scan closed with nothing found.
    if (frames < 1 || layer.left == nullptr || !(from == from) || !(to == to))
        return;
    const int lo = int(std::clamp(from, 0.0, double(frames)));
    const int hi = int(std::clamp(to, -1.0, double(frames)));
    if (hi - lo < kOnsetBlock)
        return;
    const float* x = layer.left;
    // The history reaches up to three blocks before the range, so a sound already under way at
    // `from` is not taken for an attack.
    scan.e1 = blockEnergy(x, lo - kOnsetBlock, lo);
    scan.e2 = blockEnergy(x, lo - 2 * kOnsetBlock, lo - kOnsetBlock);
    scan.e3 = blockEnergy(x, lo - 3 * kOnsetBlock, lo - 2 * kOnsetBlock);
    scan.next = lo;
    scan.end = hi;
    scan.open = true;
    if (counts != nullptr)
        ++counts->onsetSearches;
}

void SampleEngine::advanceOnsetScan(const Layer& layer, OnsetScan& scan, double until, BlockWork* counts)
{
    if (!scan.open)
        return;
    const float* x = layer.left;
    // The layer's sample may have been replaced since the scan began.
    const int end = x != nullptr ? std::min(scan.end, layer.frames) : 0;
    // `until` is given in the caller's unwrapped frames, while next and end are frames of the
    // sample.
    const double last = until - scan.base;
    const int from = scan.next;
    // `next` and the three energies stay in the scan, so a later call resumes without reading
    // blocks again. Partial blocks at the end are not searched.
    for (; scan.next + kOnsetBlock <= end && double(scan.next) <= last; scan.next += kOnsetBlock) {
        const int i = scan.next;
        const double e = blockEnergy(x, i, i + kOnsetBlock);
        // A hit needs over six times the mean energy of the last three blocks plus a floor: after
        // blocks of 0.01 each, more than 0.0664. The floor alone equals an RMS of 0.01 over 64
        // frames, which keeps faint noise after silence from counting.
        if (e > 6.0 * (scan.e1 + scan.e2 + scan.e3) / 3.0 + 0.0064) {
            float peak = 0.0f;
            for (int k = 0; k < kOnsetBlock; ++k)
                peak = std::max(peak, std::abs(x[i + k]));
            for (int k = 0; k < kOnsetBlock; ++k)
                if (std::abs(x[i + k]) >= 0.25f * peak) {
                    scan.found = scan.base + double(i + k);
                    scan.open = false;
                    if (counts != nullptr)
                        counts->onsetFrames += uint64_t(i + kOnsetBlock - from);
                    return;
                }
        }
        scan.e3 = scan.e2;
        scan.e2 = scan.e1;
        scan.e1 = e;
    }
    if (counts != nullptr)
        counts->onsetFrames += uint64_t(scan.next - from);
    // Stopping at `until` leaves the scan open; only running out of whole blocks closes it.
    if (scan.next + kOnsetBlock > end)
        scan.open = false;
}

template <int Type>
void SampleEngine::renderCopy(const Layer& layer, CopyState& c, const Scheme& sc, const float* ratio, bool held,
                              float gL, float gR, float* outL, float* outR, int n)
{
    const float* sine = smp::sampleSineTable();
    const int frames = layer.frames;
    const bool stereo = layer.right != layer.left;
    const double srate = layer.rate;
    const bool tailed = layer.region.loopMode == kTailed;
    // The region is shared by the layer's copies, but each leaves the loop in its own time, so
    // looping and offset are set on a local copy.
    smp::Region rg = layer.region;
    rg.looping = c.looping;
    rg.offset = c.offset;
    const double phaseInc = 1.0 / sc.grainLen;

    // The start P of a new grain and how far into its window it starts (in
    // output samples), or false when Beats holds for a transient.
    auto startOf = [&](bool lock, double& P, double& lead) {
        // The hop fell due this many output samples ago, so the grain starts that far into its
        // window.
        lead = c.hopAccum;
        const int newest = newestGrain(c.grains);
        if (lock) {
            const double X = c.position, o = c.offset;
            const double b = newest >= 0 ? c.grains[size_t(newest)].pos : X;
            // Where the scan will be one hop from now; a backward scan counts as standing still.
            const double A = X + std::max(sc.scanStep, 0.0) * sc.hop;
            double t = 0.0;
            if (!c.onsetInit) {
                // The second ahead is searched only as far as the grains need
                // to know (below), not all at the note's start.
                c.onsetInit = true;
                // The range is in region frames; passing o as base brings the find back in
                // unwrapped ones.
                beginOnsetScan(layer, X - o + 0.03 * srate, X - o + srate, o, c.ahead, workCounts);
                c.afterOnset = false;
                c.afterOnsetFromAhead = true;
                c.searchedTo = std::max(X + 0.03 * srate, A);
                // Starting 3 ms early puts the Beats fade-in, 0.2 of 15 ms, before the position,
                // so the window is fully open when the grain reaches X.
                P = X - 0.003 * rate * sc.g;
                return true;
            }
            // The search reaches one onset block past where the scan will be
            // after this hop, so a transient's block is whole before the scan
            // gets there; without a find it moves on by whole searched blocks.
            if (A > c.searchedTo) {
                const double from = c.searchedTo - o, to = A - o + double(kOnsetBlock);
                if (findOnset(layer, from, to, t, workCounts)) {
                    if (o + t >= A) {
                        c.searchedTo = o + t; // ahead of this hop: found again at a later one
                    } else {
                        // Skipping 30 ms keeps one attack from being found twice.
                        c.searchedTo = std::max(o + t + 0.03 * srate, A);
                        c.afterOnset = true;
                        c.afterOnsetFromAhead = false;
                        c.holding = false;
                        beginOnsetScan(layer, t + 0.03 * srate, t + srate, o, c.ahead, workCounts);
                        if (newest < 0 || std::abs(b - X) >= 0.002 * srate) {
                            // q is the number of output samples until the scan meets the
                            // transient. With a fade of 144 and q = 100, lead is at least 44, so
                            // the window is open on arrival; P is set back so that the grain reads
                            // exactly o + t then.
                            const double q = sc.scanStep > 0.0 ? std::max((o + t - X) / sc.scanStep, 0.0) : 0.0;
                            // The transient plays at full window, never inside the fade-in.
                            lead = std::max(c.hopAccum, double(sc.taper) * sc.grainLen - q);
                            P = o + t - sc.g * (lead + q);
                            return true;
                        }
                        // The grains already read the transient as the scan passes it.
                        P = b;
                        return true;
                    }
                } else if (std::isfinite(from) && std::isfinite(to)) {
                    const int lo = int(std::clamp(from, 0.0, double(frames)));
                    const int hi = int(std::clamp(to, 0.0, double(frames)));
                    // 150 frames without a find move the mark by 128; the remaining 22 are
                    // searched again with the next hop.
                    if (hi - lo >= kOnsetBlock)
                        c.searchedTo = std::max(c.searchedTo, o + double(lo + (hi - lo) / kOnsetBlock * kOnsetBlock));
                }
            }
            const double reach = b + sc.g * sc.grainLen;
            if (!c.holding)
                advanceOnsetScan(layer, c.ahead, reach, workCounts);
            // A grain continuing from b would run into the transient before the scan gets there
            // and sound it early. No grains start until the search above passes it and clears
            // holding.
            if (c.holding || (c.ahead.found >= 0.0 && c.ahead.found <= reach)) {
                c.holding = true;
                return false;
            }
            // Whether any transient follows matters only once the grains have drifted 120 ms from
            // the scan, so the rest of the second is searched here at the latest.
            if (c.afterOnsetFromAhead && std::abs(b - X) > 0.12 * srate) {
                advanceOnsetScan(layer, c.ahead, std::numeric_limits<double>::infinity(), workCounts);
                c.afterOnset = c.ahead.found >= 0.0;
                c.afterOnsetFromAhead = false;
            }
            // After a transient, or while close to the scan, the grain simply continues the newest
            // one. Otherwise it jumps back to the scan, at the spot that best matches b.
            P = !c.afterOnset && std::abs(b - X) > 0.12 * srate ? similarStart(layer, b, X, sc.stride, sc.radius) : b;
            return true;
        }
        if (pitchSync)
            P = rg.start + std::round((c.position - rg.start) / layer.period) * layer.period;
        else
            P = c.position;
        if (sc.jitter > 0.0)
            P += sc.jitter * double(2.0f * c.rng.uniform() - 1.0f);
        if (newest >= 0 && !pitchSync)
            P = similarStart(layer, c.grains[size_t(newest)].pos, P, sc.stride, sc.radius);
        return true;
    };

    for (int i = 0; i < n; ++i) {
        float r = ratio != nullptr ? ratio[i] : 1.0f;
        // The ratio scales hops, grain steps, window phase and scan alike, so overlap is kept
        // while pitch bends, and 0 freezes the copy.
        r = std::isfinite(r) ? std::clamp(r, 0.0f, 16.0f) : 1.0f;

        // Leaving inside the crossfade would cut its second voice off, so the release waits until
        // the zone is passed.
        if (tailed && c.looping && !held && !inCrossfade(rg, c.position)) {
            const double x = c.position;
            const double w = rg.loopStart + wrapPositive(x - rg.loopStart, std::max(rg.loopEnd - rg.loopStart, 1.0));
            // In a loop of 100 to 200, x = 450 folds to 150 and the offset becomes 300. The
            // position itself stays, so running grains do not jump.
            c.offset = x >= rg.loopStart ? x - w : 0.0;
            c.looping = false;
            rg.looping = false;
            rg.offset = c.offset;
        }

        const bool lock = sc.lock && !c.looping;
        c.hopAccum += double(r);
        for (int m = 0; m < kMaxSpawnsPerSample && c.hopAccum >= sc.hop; ++m) {
            c.hopAccum -= sc.hop;
            // A large backlog is dropped rather than caught up: with hop 2 and ratio 16, 16 falls
            // to 14 and then to 0, so one grain starts instead of eight.
            if (c.hopAccum >= 2.0 * sc.hop)
                c.hopAccum = 0.0;
            double P = 0.0, lead = 0.0;
            if (!startOf(lock, P, lead))
                continue;
            int slot = -1;
            for (int s = 0; s < kGrains; ++s)
                if (!c.grains[size_t(s)].active) {
                    slot = s;
                    break;
                }
            if (slot < 0) {
                // With no free slot the grain furthest through its window is replaced, as it has
                // the least left to play.
                slot = 0;
                for (int s = 1; s < kGrains; ++s)
                    if (c.grains[size_t(s)].phase > c.grains[size_t(slot)].phase)
                        slot = s;
            }
            Grain& g = c.grains[size_t(slot)];
            g.pos = P + sc.g * lead;
            g.step = sc.g;
            g.phase = float(lead * phaseInc);
            g.phaseInc = float(phaseInc);
            g.active = true;
        }

        float sumL = 0.0f, sumR = 0.0f, wsum = 0.0f;
        for (Grain& g : c.grains) {
            if (!g.active)
                continue;
            const float w = windowAt(sine, g.phase, sc.taper);
            // The weight counts even when the map yields nothing, so grains outside the region
            // lower the level instead of the others being scaled up.
            wsum += w;
            double p = 0.0, p2 = 0.0;
            float a = 0.0f, a2 = 0.0f;
            if (rg.map(g.pos, p, a, p2, a2)) {
                const smp::ReadPoint rp = smp::readPoint(frames, p);
                float l = a * smp::readAt<Type>(layer.left, frames, rp);
                float rr = stereo ? a * smp::readAt<Type>(layer.right, frames, rp) : l;
                if (a2 > 0.0f) {
                    const smp::ReadPoint rp2 = smp::readPoint(frames, p2);
                    const float l2 = a2 * smp::readAt<Type>(layer.left, frames, rp2);
                    l += l2;
                    rr += stereo ? a2 * smp::readAt<Type>(layer.right, frames, rp2) : l2;
                }
                sumL += w * l;
                sumR += w * rr;
            }
            g.pos += g.step * double(r);
            g.phase += g.phaseInc * r;
            if (g.phase >= 1.0f)
                g.active = false;
        }
        // Locked grains are summed as they are: dividing by the weight would cancel their fades
        // and hold a lone grain at full level up to its end.
        if (lock) {
            outL[i] += sumL * gL;
            outR[i] += sumR * gR;
        } else if (wsum > 1e-6f) {
            outL[i] += sumL / wsum * gL;
            outR[i] += sumR / wsum * gR;
        }
        c.position += sc.scanStep * double(r);
    }
}

bool SampleEngine::playedOut(const Layer& layer, const CopyState& c) const
{
    // A looping copy has no end.
    if (c.looping)
        return false;
    const smp::Region& rg = layer.region;
    const double x = c.position - c.offset;
    if (dir < 0 ? x >= rg.start : x < rg.end)
        return false;
    // Grains may lag behind the scan, so the copy lasts until none of them reads inside the
    // region.
    for (const Grain& g : c.grains) {
        const double y = g.pos - c.offset;
        if (g.active && y >= rg.start && y < rg.end)
            return false;
    }
    return true;
}

// The template's body is in this file, so each interpolation type used elsewhere needs its
// instantiation here.
template void SampleEngine::renderCopy<smp::kLoFi>(const Layer&, CopyState&, const Scheme&, const float*, bool, float,
                                                   float, float*, float*, int);
template void SampleEngine::renderCopy<smp::kLinear>(const Layer&, CopyState&, const Scheme&, const float*, bool, float,
                                                     float, float*, float*, int);
template void SampleEngine::renderCopy<smp::kCubic>(const Layer&, CopyState&, const Scheme&, const float*, bool, float,
                                                    float, float*, float*, int);
template void SampleEngine::renderCopy<smp::kSinc>(const Layer&, CopyState&, const Scheme&, const float*, bool, float,
                                                   float, float*, float*, int);

} // namespace vtl::osc
