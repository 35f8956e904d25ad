/*
 * Drives three filter units at different sample rates through the whole type list with random
 * settings and noise, and counts heap allocations meanwhile. Setup that may allocate, such as
 * prepare and the vectors, has to finish before the counting scope opens; after that only existing
 * storage is rewritten.
 */
#include "FilterTestUtil.h"

#include "common/AllocationCounter.h"
#include "core/Rng.h"
#include "mod/FilterParams.h"
#include "patch/ParamRegistry.h"

#include <gtest/gtest.h>

using namespace vtl::filter;

// process and makeParams run on the audio thread: no heap allocation through
// type changes, oversampling changes, crossfades, resets and bad input.
TEST(FilterRealtime, ProcessAndMakeParamsNeverAllocate)
{
    const vtl::ParamTable& table = vtl::params();
    const ParamIndex ix = ParamIndex::resolve(table, 0);
    std::vector<float> values = table.defaults();

    FilterUnit units[3];
    const double rates[3] = {44100.0, 48000.0, 96000.0};
    for (int u = 0; u < 3; ++u)
        units[u].prepare(rates[u], 512);
    std::vector<float> l(256), r(256);
    vtl::Rng rng(3);

    vtl::test::AllocationScope scope;
    // Three passes over the list give each type three rounds with fresh random settings.
    for (int round = 0; round < 3 * numTypes(); ++round) {
        values[size_t(ix.type)] = float(round % numTypes());
        values[size_t(ix.cut)] = 20.0f + 19980.0f * rng.uniform();
        values[size_t(ix.res)] = rng.uniform();
        values[size_t(ix.drive)] = rng.uniform();
        values[size_t(ix.postDrive)] = rng.uniform();
        values[size_t(ix.driveType)] = float(round % 6);
        values[size_t(ix.spread)] = rng.uniform();
        values[size_t(ix.mix)] = rng.uniform();
        Params p = makeParams(ix, values.data(), 40.0f + 50.0f * rng.uniform(), rng.uniform(), rng.uniform());
        // Set by hand, so that the values 0, 1 and 2 all reach process.
        p.oversample = round % 3;
        for (size_t i = 0; i < l.size(); ++i) {
            l[i] = rng.bipolar();
            r[i] = (i == 17) ? NAN : rng.bipolar();
        }
        FilterUnit& unit = units[round % 3];
        if (round % 50 == 49)
            unit.reset();
        // Two unequal blocks, 100 + 156 samples, cover the 256-sample buffers exactly.
        unit.process(p, l.data(), r.data(), 100);
        unit.process(p, l.data() + 100, r.data() + 100, 156);
    }
    EXPECT_EQ(scope.count(), 0u);
}
