/*
 * Edits the slices of a layer: builds them from start frames, adds, moves and deletes the cuts
 * between them, and changes their pitch or playback settings. A new or moved cut first goes
 * through snapToQuiet(), which looks for the point with the least energy around it. Neighbouring
 * slices share their boundary, so the cut edits write the end of one and the start of the next as
 * a pair.
 */
#include "sampler/ChopAnalysis.h"

#include "content/SampleData.h"
#include "core/Rng.h"
#include "sampler/ChopOnsets.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace vtl::chop {

using namespace onsets;

namespace {

constexpr long long kSnapStep = 4;

// Sum of squares of buf over [from, to), reading only inside the buffer.
double energy(const std::vector<float>& buf, long long from, long long to)
{
    // Only the upper end is limited; callers must pass a from of at least 0.
    to = std::min(to, (long long)buf.size());
    double e = 0.0;
    for (long long k = from; k < to; ++k)
        e += double(buf[size_t(k)]) * double(buf[size_t(k)]);
    return e;
}

} // namespace

int snapToQuiet(const SampleData& sample, int position, int radius)
{
    const long long frames = sample.numFrames;
    if (frames <= 0 || sample.left.empty())
        return std::max(position, 0);
    const long long p = std::clamp((long long)position, 0LL, frames - 1);
    const long long lo = std::max(p - radius, 0LL), hi = std::min(p + radius, frames - 1);
    if (hi < lo)
        return int(p);

    const long long half = quietWindow(analysisRate(sample)) / 2;
    const bool stereo = sample.numChannels >= 2;
    const bool anyChannel = sample.numChannels > 0;
    long long best = lo;
    double bestCost = 0.0;
    // The grid starts at lo, so the requested frame itself may not be tested. Position 1001 with
    // radius 10 tries 991, 995, 999, 1003 and so on; in silence 999 and 1003 are equally near and
    // the first one wins.
    for (long long c = lo; c <= hi; c += kSnapStep) {
        const long long from = std::max(c - half, 0LL), to = std::min(c + half, frames);
        double e = 0.0;
        if (anyChannel)
            e = energy(sample.left, from, to) + (stereo ? energy(sample.right, from, to) : 0.0);
        // The distance term is tiny, so it decides only between practically equal energies. In
        // digital silence it keeps the cut near the requested place.
        const double cost = e + double(std::abs(c - p)) * 1e-12;
        if (c == lo || cost < bestCost) {
            best = c;
            bestCost = cost;
        }
    }
    return int(best);
}

std::vector<ChopSlice> slicesFromStarts(const std::vector<int>& starts, int total)
{
    std::vector<int> s = starts;
    std::sort(s.begin(), s.end());
    s.erase(std::unique(s.begin(), s.end()), s.end());
    // Audio before the first start would otherwise belong to no slice. Starts 300, 100, 300 with a
    // total of 1000 give 0 to 100, 100 to 300 and 300 to 1000.
    if (s.empty() || s.front() != 0)
        s.insert(s.begin(), 0);
    std::vector<ChopSlice> slices;
    for (size_t i = 0; i < s.size(); ++i) {
        const int end = i + 1 < s.size() ? s[i + 1] : total;
        if (s[i] < end) {
            ChopSlice slice;
            slice.start = s[i];
            slice.end = end;
            slices.push_back(slice);
        }
    }
    return slices;
}

void addCut(LayerData& layer, const SampleData& sample, int position)
{
    // The one slice made here stays in the layer even when no cut follows, for instance because
    // the snapped position is 0.
    if (layer.slices.empty())
        layer.slices = slicesFromStarts({0}, sample.numFrames);
    const int p = snapToQuiet(sample, position, cutRadius(analysisRate(sample)));
    for (size_t i = 0; i < layer.slices.size(); ++i) {
        ChopSlice& found = layer.slices[i];
        // Strict on both sides: a cut on an existing boundary would leave an empty slice, so
        // nothing happens.
        if (found.start < p && p < found.end) {
            ChopSlice right = found;
            right.start = p;
            // The right part inherits all settings but the key; with the same key both parts would
            // answer to one note.
            right.key = -1;
            found.end = p;
            // Inserting can move the slices in memory and invalidates found, so its end is set
            // before this and the loop is left right after.
            layer.slices.insert(layer.slices.begin() + std::ptrdiff_t(i) + 1, right);
            return;
        }
    }
}

void moveCut(LayerData& layer, const SampleData& sample, int index, int position)
{
    if (index < 1 || size_t(index) >= layer.slices.size())
        return;
    long long p = snapToQuiet(sample, position, cutRadius(analysisRate(sample)));
    const long long before = layer.slices[size_t(index) - 1].start;
    const long long after = layer.slices[size_t(index)].end;
    // At least one frame stays on either side. With slices 0 to 100 and 100 to 200, a target of
    // 500 ends at 199 and a target of 0 at 1.
    if (p <= before)
        p = before + 1;
    else
        p = std::min(p, after - 1);
    // Slices read from a patch are not validated: keep the boundary an int.
    const int32_t cut = int32_t(std::clamp(p, (long long)INT32_MIN, (long long)INT32_MAX));
    layer.slices[size_t(index) - 1].end = cut;
    layer.slices[size_t(index)].start = cut;
}

void deleteCut(LayerData& layer, int index)
{
    if (index < 1 || size_t(index) >= layer.slices.size())
        return;
    // The left slice keeps its settings and takes over the range; the right one's settings are
    // lost and later slices move down one index.
    layer.slices[size_t(index) - 1].end = layer.slices[size_t(index)].end;
    layer.slices.erase(layer.slices.begin() + index);
}

void randomizePitch(LayerData& layer, int mode, uint64_t seed)
{
    const int k = mode == 0 ? 7 : mode == 1 ? 10 : 12;
    Rng rng(seed);
    // One draw per slice, in order, so the same seed and number of slices repeat the same pitches.
    // The remainder becomes an int before 1 is subtracted; unsigned, 0 - 1 would wrap.
    for (ChopSlice& s : layer.slices)
        s.pitch = float(k * (int(rng.next() % 3) - 1));
}

void resetChop(ChopSlice& slice)
{
    // Starting from a fresh slice also resets fields added to ChopSlice later.
    ChopSlice fresh;
    fresh.start = slice.start;
    fresh.end = slice.end;
    fresh.key = slice.key;
    slice = fresh;
}

} // namespace vtl::chop
