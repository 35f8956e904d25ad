/*
 * Gives a fixed set of generated samples their names and categories, and renders them on request.
 * A catalogue built on first use maps each index to a category and a position in it; these two and
 * a seed derived from the index drive the recipe renderer. Its raw output then passes through
 * conditioning in a fixed order: DC removal, peak scaling, onset lift, loop snapping, marker
 * clamping. The remaining functions edit finished samples by changing a copy.
 */
#include "factory/FactorySamples.h"

#include "core/Rng.h"
#include "factory/RecipeKit.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <unordered_set>
#include <vector>

namespace vtl {

namespace content {

namespace {

// clang-format off
constexpr std::array<const char*, 108> kAdjectives = {
    "Amber", "Ashen", "Basalt", "Birch", "Blushing", "Brine", "Burnt", "Cedar", "Chalk", "Cinder", "Clay", "Cobalt",
    "Copper", "Coral", "Dappled", "Dusky", "Dusty", "Ember", "Faded", "Fern", "Flint", "Foggy", "Frosted", "Gilded",
    "Glassy", "Granite", "Hazel", "Honey", "Hushed", "Indigo", "Ivory", "Jade", "Juniper", "Lacquer", "Lilac", "Linen",
    "Lunar", "Marble", "Mellow", "Misty", "Molten", "Mossy", "Nickel", "Oaken", "Ochre", "Opal", "Pale", "Pewter",
    "Pine", "Plum", "Polar", "Quartz", "Rainy", "Rosin", "Rusty", "Saffron", "Salt", "Sandy", "Satin", "Sepia",
    "Silken", "Slate", "Smoky", "Solar", "Sooty", "Spruce", "Static", "Steel", "Stormy", "Sugar", "Tawny", "Teal",
    "Thistle", "Tidal", "Timber", "Umber", "Velvet", "Vintage", "Violet", "Warm", "Waxen", "Willow", "Wired", "Woolen",
    "Zinc", "Crimson", "Golden", "Silver", "Hollow", "Bright", "Murky", "Rough", "Soft", "Crisp", "Lucid", "Grainy",
    "Wooden", "Distant", "Tender", "Cloudy", "Electric", "Neon", "Paper", "Rubber", "Velour", "Wild", "Quiet", "Heavy",
};
// clang-format on

constexpr float kPeak = 0.891251f;
// This is -11 dB, 10 dB below kPeak. An onset that reaches it counts as loud enough.
constexpr float kOnsetLevel = 0.28183854f;

// Three parallel vectors indexed by sample number. The category counts must add up to
// kFactorySampleCount, since validIndex() checks against that constant and not against the vector
// sizes.
struct Library {
    std::vector<std::string> names;
    std::vector<int32_t> categories;
    std::vector<int32_t> positions;

    Library()
    {
        names.reserve(kFactorySampleCount);
        categories.reserve(kFactorySampleCount);
        positions.reserve(kFactorySampleCount);
        std::unordered_set<std::string> used;
        const uint64_t words = kAdjectives.size();
        for (int c = 0; c < kRecipeCategories; ++c) {
            const int count = recipeCategorySamples(c);
            for (int p = 0; p < count; ++p) {
                // Positions cycle through the subtypes: with 4 subtypes, position 5 takes the noun
                // of subtype 1.
                const std::string noun = recipeSubtypeNoun(c, p % recipeSubtypes(c));
                // The multiplier 7919 is larger than the whole sample count, so no two category
                // and position pairs share a hash input.
                const uint64_t w = splitMix64First(7919ull * uint64_t(c) + uint64_t(p)) % words;
                std::string name;
                // Walks on from the hashed adjective until the name is unused, wrapping at the end
                // of the list: from 107, "Heavy", the next try is 0, "Amber". Names depend on
                // those handed out earlier, so changing the adjectives, the nouns or the loop
                // order can rename many samples.
                for (uint64_t k = 0;; ++k) {
                    name.assign(kAdjectives[(w + k) % words]);
                    name.push_back(' ');
                    name.append(noun);
                    // Once all 108 adjectives are taken for a noun, a number is added: k = 108
                    // gives suffix 2, k = 216 gives 3. This guarantees that the search ends.
                    if (k >= words) {
                        name.push_back(' ');
                        name.append(std::to_string(k / words + 1));
                    }
                    if (used.insert(name).second)
                        break;
                }
                // The set keeps its own copy of the string, so moving the name out is fine.
                names.push_back(std::move(name));
                categories.push_back(c);
                positions.push_back(p);
            }
        }
    }
};

const Library& library()
{
    static const Library lib;
    return lib;
}

bool validIndex(int index)
{
    // The cast turns a negative index into a huge one, so a single comparison covers both ends.
    return unsigned(index) < unsigned(kFactorySampleCount);
}

// The first rising zero crossing of `left` within `radius` of `pos`, the
// earlier candidate first at each distance; `pos` itself when there is none.
int32_t snapToRisingZero(const std::vector<float>& left, int32_t frames, int32_t pos, int32_t radius)
{
    // The crossing is the first positive frame after one that is zero or negative. Frame 0 can't
    // qualify because it has no predecessor. The 64-bit positions keep pos plus or minus k from
    // overflowing.
    auto rising = [&](int64_t q) {
        return q >= 1 && q < frames && left[size_t(q - 1)] <= 0.0f && left[size_t(q)] > 0.0f;
    };
    for (int64_t k = 0; k <= radius; ++k) {
        if (rising(int64_t(pos) - k))
            return int32_t(int64_t(pos) - k);
        if (rising(int64_t(pos) + k))
            return int32_t(int64_t(pos) + k);
    }
    return pos;
}

float largestAbs(const SampleData& s)
{
    // A NaN is skipped, since std::max keeps m when the comparison is false. An empty right
    // channel adds nothing, so mono needs no special case.
    float m = 0.0f;
    for (const std::vector<float>* ch : {&s.left, &s.right})
        for (float x : *ch)
            m = std::max(m, std::fabs(x));
    return m;
}

void scale(SampleData& s, float g)
{
    for (std::vector<float>* ch : {&s.left, &s.right})
        for (float& x : *ch)
            x *= g;
}

// Non-finite values become 0; an 8 Hz one-pole high-pass removes DC. Returns
// the largest absolute output.
float removeDc(std::vector<float>& ch, double rate)
{
    // The constant is 2 pi times 8 Hz. At 48000 Hz the factor is about 0.99895.
    const double c1 = std::exp(-50.26548385620117 / rate);
    double prev = 0.0, y = 0.0;
    float largest = 0.0f;
    for (float& v : ch) {
        double x = std::isfinite(v) ? double(v) : 0.0;
        // A constant input cancels in x - prev, and what is left in y decays by c1 per frame. The
        // state is kept in double because c1 lies so close to 1.
        y = c1 * y + x - prev;
        prev = x;
        v = float(y);
        largest = std::max(largest, std::fabs(v));
    }
    return largest;
}

// Lifts frames before the peak frame toward -11 dB when the first second is quiet.
void liftOnset(SampleData& s, double rate)
{
    const int32_t frames = s.numFrames;
    const bool stereo = s.numChannels == 2;
    auto frameAbs = [&](int32_t i) {
        float m = std::fabs(s.left[size_t(i)]);
        if (stereo)
            m = std::max(m, std::fabs(s.right[size_t(i)]));
        return m;
    };
    // One second of frames, or the whole sample if it is shorter.
    const int32_t head = std::min<int64_t>(frames, int64_t(rate));
    float first = 0.0f;
    for (int32_t i = 0; i < head; ++i)
        first = std::max(first, frameAbs(i));
    if (first >= kOnsetLevel)
        return;

    // The sample needs at least one frame, because env[0] and env.back() are read below; the
    // caller checks this.
    std::vector<float> env(static_cast<size_t>(frames));
    const double r = std::exp(-1.0 / (0.05 * rate));
    double e = 0.0;
    float best = 0.0f;
    int32_t peakFrame = 0;
    for (int32_t i = 0; i < frames; ++i) {
        const float m = frameAbs(i);
        // Peak follower: it jumps up at once and falls with a 50 ms time constant, so the gain
        // doesn't follow single cycles of the wave.
        e = std::max(e * r, double(m));
        env[size_t(i)] = float(e);
        // The strict comparison keeps the earliest of several equal peaks.
        if (m > best) {
            best = m;
            peakFrame = i;
        }
    }
    // Smooths the envelope over 30 ms, forwards and then backwards. The second pass offsets the
    // lag of the first, so the envelope starts to rise before a loud moment.
    const double a = std::exp(-1.0 / (0.03 * rate));
    double y = env[0];
    for (float& v : env) {
        v = float(v + a * (y - v));
        y = v;
    }
    y = env.back();
    for (auto it = env.rbegin(); it != env.rend(); ++it) {
        *it = float(*it + a * (y - *it));
        y = *it;
    }
    for (int32_t i = 0; i < peakFrame; ++i) {
        // Never lowers the level and lifts by at most 40 dB. An envelope of 0.05 gives a gain of
        // about 5.6. Both channels share the gain, which keeps the stereo balance.
        const float g = std::clamp(kOnsetLevel / std::max(env[size_t(i)], 1e-9f), 1.0f, 100.0f);
        s.left[size_t(i)] *= g;
        if (stereo)
            s.right[size_t(i)] *= g;
    }
    // Lifted frames can rise above the old peak, so the level is set again.
    const float m = largestAbs(s);
    if (m > 1e-9f)
        scale(s, kPeak / m);
    s.peak = kPeak;
}

} // namespace

int numSampleCategories()
{
    return kRecipeCategories;
}

const SampleCategory& sampleCategory(int i)
{
    static const std::array<SampleCategory, kRecipeCategories> table = [] {
        std::array<SampleCategory, kRecipeCategories> t{};
        for (int c = 0; c < kRecipeCategories; ++c)
            t[size_t(c)] = {recipeCategoryName(c), recipeCategorySamples(c)};
        return t;
    }();
    // Out-of-range numbers land on the nearest end: -3 gives category 0 and 20 gives 14.
    return table[size_t(std::clamp(i, 0, kRecipeCategories - 1))];
}

int factorySampleCategory(int index)
{
    return validIndex(index) ? library().categories[size_t(index)] : -1;
}

const std::string& factorySampleName(int index)
{
    static const std::string empty;
    // Both choices outlive the call, so the returned reference stays valid.
    return validIndex(index) ? library().names[size_t(index)] : empty;
}

std::shared_ptr<const SampleData> trimToLoop(const SampleData& s)
{
    auto copy = std::make_shared<SampleData>(s);
    // loopEnd is exclusive and may equal numFrames. If there is no valid loop, the copy is
    // returned uncut, with its markers.
    if (copy->loopStart >= 0 && copy->loopEnd > copy->loopStart && copy->loopEnd <= copy->numFrames) {
        for (std::vector<float>* ch : {&copy->left, &copy->right}) {
            if (ch->empty())
                continue;
            // Clamped to the channel's real length, in case it is shorter than numFrames says.
            const size_t end = std::min(ch->size(), size_t(copy->loopEnd));
            const size_t begin = std::min(end, size_t(copy->loopStart));
            *ch = std::vector<float>(ch->begin() + std::ptrdiff_t(begin), ch->begin() + std::ptrdiff_t(end));
        }
        // A loop from 1000 to 5000 becomes 4000 frames that loop from 0 to 4000.
        copy->numFrames = copy->loopEnd - copy->loopStart;
        copy->loopStart = 0;
        copy->loopEnd = copy->numFrames;
        // Markers count frames of the uncut sample, so they would point to the wrong places now.
        copy->markers.clear();
    }
    return copy;
}

std::shared_ptr<const SampleData> normalizeSample(const SampleData& s, float level)
{
    auto copy = std::make_shared<SampleData>(s);
    const float m = largestAbs(*copy);
    // Silence can't be scaled to a level; such a copy keeps its samples and its peak value.
    if (m > 1e-9f) {
        scale(*copy, level / m);
        copy->peak = level;
    }
    return copy;
}

std::shared_ptr<const SampleData> withEdgeFades(const SampleData& s, double milliseconds)
{
    auto copy = std::make_shared<SampleData>(s);
    const double want = milliseconds * 0.001 * copy->sampleRate;
    const int32_t frames = std::max(copy->numFrames, 0);
    // NaN or huge fades are limited by the half length.
    const int32_t byTime = std::isfinite(want) && want < double(frames) ? int32_t(want) : frames;
    // At 48000 Hz, 10 ms is 480 frames, but a sample of 300 frames gets 150 at each end, so the
    // fades never overlap.
    const int32_t n = std::min(frames / 2, byTime);
    if (n >= 1) {
        for (std::vector<float>* ch : {&copy->left, &copy->right}) {
            if (ch->size() < size_t(frames))
                continue;
            for (int32_t i = 0; i < n; ++i) {
                // Starts at 0 and stops just short of 1: for n = 4 the gains are 0, 0.25, 0.5 and
                // 0.75. The first and last frames become silent.
                const float g = float(i) / float(n);
                (*ch)[size_t(i)] *= g;
                (*ch)[size_t(frames - 1 - i)] *= g;
            }
        }
    }
    return copy;
}

std::shared_ptr<const SampleData> withLoopSnappedToZero(const SampleData& s)
{
    auto copy = std::make_shared<SampleData>(s);
    if (copy->loopStart >= 0 && copy->loopEnd > copy->loopStart && !copy->left.empty()) {
        // The clamp keeps the conversion to int32_t in range; a NaN or infinite rate falls back to
        // the minimum radius of 64 frames.
        const double r = std::isfinite(copy->sampleRate) ? std::clamp(copy->sampleRate, 0.0, 1e7) : 0.0;
        const int32_t radius = std::max(64, int32_t(0.02 * r));
        const int32_t frames = int32_t(std::min(size_t(copy->numFrames), copy->left.size()));
        const int32_t start = snapToRisingZero(copy->left, frames, copy->loopStart, radius);
        // loopEnd may be one past the last frame, so the search starts at the last real frame at
        // most.
        const int32_t end = snapToRisingZero(copy->left, frames, std::min(copy->numFrames - 1, copy->loopEnd), radius);
        // The two points are searched separately and can move together. Below 64 frames both old
        // points are kept.
        if (int64_t(end) - start >= 64) {
            copy->loopStart = start;
            copy->loopEnd = end;
        }
    }
    return copy;
}

std::shared_ptr<SampleData> conditionRecipe(RecipeOut&& out, double rate)
{
    auto s = std::make_shared<SampleData>();
    s->sampleRate = rate;
    s->rootNote = out.rootNote;
    // Stereo needs both the flag and right-channel data. The right channel is then cut or
    // zero-padded to the left one's length, as later steps index both by the same frame.
    s->numChannels = out.stereo && !out.right.empty() ? 2 : 1;
    s->numFrames = int32_t(out.left.size());
    s->left = std::move(out.left);
    if (s->numChannels == 2) {
        s->right = std::move(out.right);
        s->right.resize(s->left.size(), 0.0f);
    }

    float largest = removeDc(s->left, rate);
    if (s->numChannels == 2)
        largest = std::max(largest, removeDc(s->right, rate));
    if (largest > 1e-9f) {
        // One gain for both channels, taken from the louder one, keeps the balance.
        scale(*s, kPeak / largest);
        s->peak = kPeak;
        if (s->numFrames >= 1)
            liftOnset(*s, rate);
    } else {
        s->peak = 0.0f;
    }

    // Loop points arrive in seconds and are placed last, since DC removal shifts the zero
    // crossings. At 48000 Hz, 0.5 s is frame 24000, searched 2400 frames to either side.
    if (out.loopStart >= 0.0 && out.loopEnd > out.loopStart) {
        const int32_t frames = s->numFrames;
        const int32_t start = int32_t(std::min(rate * out.loopStart, double(frames)));
        const int32_t end = int32_t(std::min(double(frames - 2), rate * out.loopEnd));
        const int32_t radius = std::max(64, int32_t(0.05 * rate));
        const int32_t a = snapToRisingZero(s->left, frames, start, radius);
        const int32_t b = snapToRisingZero(s->left, frames, end, radius);
        // A loop shorter than 256 frames after snapping is dropped.
        if (int64_t(b) - a >= 256) {
            s->loopStart = a;
            s->loopEnd = b;
        }
    }
    // For an empty sample the inner limit is -1, and the outer max brings the marker to 0.
    for (int32_t m : out.markers)
        s->markers.push_back(std::max(0, std::min(m, s->numFrames - 1)));
    return s;
}

} // namespace content

void addSampleEntries(ContentIndex& index)
{
    for (int c = 0; c < content::numSampleCategories(); ++c)
        index.sampleCategories.emplace_back(content::sampleCategory(c).name);
    const auto& lib = content::library();
    // Pushed in index order, so an entry's place equals its sample number if the list started
    // empty.
    for (int n = 0; n < kFactorySampleCount; ++n)
        index.samples.push_back({lib.names[size_t(n)], content::sampleCategory(lib.categories[size_t(n)]).name});
}

std::shared_ptr<const SampleData> makeFactorySample(int index, double rate)
{
    if (!content::validIndex(index))
        return nullptr;
    // Written as a negated range so that NaN, which fails both comparisons, also takes the default
    // rate.
    if (!(rate >= 8000.0 && rate <= 384000.0))
        rate = 48000.0;
    const auto& lib = content::library();
    const int c = lib.categories[size_t(index)];
    const int p = lib.positions[size_t(index)];
    // The seed depends on the index alone, so a different rate doesn't change it.
    const uint64_t seed = splitMix64First(uint64_t(index) + 0x5A3D1E00ull);

    content::RecipeOut out;
    content::renderRecipe(c, p, seed, rate, out);
    auto s = content::conditionRecipe(std::move(out), rate);
    s->name = lib.names[size_t(index)];
    s->category = content::sampleCategory(c).name;
    return s;
}

} // namespace vtl
