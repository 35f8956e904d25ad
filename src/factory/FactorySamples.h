#pragma once

#include "content/SampleData.h"
#include "factory/ContentIndex.h"
#include "factory/RecipeKit.h"

#include <cstdint>
#include <memory>
#include <string>

namespace vtl {

constexpr int kFactorySampleCount = 2177;

// Appends the sample categories and one entry per factory sample, in index order.
void addSampleEntries(ContentIndex& index);

// Renders factory sample `index` at `rate` (48000 when the rate is not within
// 8000..384000) and conditions it: non-finite values become 0, DC is removed,
// the peak is -1 dB, a quiet onset is lifted, loop points sit on rising zero
// crossings and markers lie inside. Null for an index outside 0..2176. The
// same index and rate give the same bits; calls may run in parallel.
std::shared_ptr<const SampleData> makeFactorySample(int index, double rate);

namespace content {

struct SampleCategory {
    const char* name;
    int32_t count;
};

int numSampleCategories();
// Category i clamped to 0..14.
const SampleCategory& sampleCategory(int i);
// -1 for an index outside 0..2176.
int factorySampleCategory(int index);
// Empty for an index outside 0..2176.
const std::string& factorySampleName(int index);

// The conditioning of makeFactorySample applied to a recipe's output at `rate`
// (already checked): name and category stay empty.
std::shared_ptr<SampleData> conditionRecipe(RecipeOut&& out, double rate);

// Each returns a changed copy (new id); the given sample stays as it is.
// Keeps only the loop, which then spans the whole sample; no markers.
std::shared_ptr<const SampleData> trimToLoop(const SampleData& s);
// Scales both channels so the largest absolute value is `level`.
std::shared_ptr<const SampleData> normalizeSample(const SampleData& s, float level);
// Linear fades over `milliseconds` (at most half the length) at both ends.
std::shared_ptr<const SampleData> withEdgeFades(const SampleData& s, double milliseconds);
// Moves the loop points to nearby rising zero crossings of the left channel.
std::shared_ptr<const SampleData> withLoopSnappedToZero(const SampleData& s);

} // namespace content

} // namespace vtl
