#pragma once

#include "mod/FilterDsp.h"

#include <memory>

namespace vtl::filter {

// One stereo filter of any catalogue type. The frame around the family
// algorithms: parameter clamping and smoothing on an 8-sample grid, two
// algorithm slots crossfaded on type or oversampling changes, pre and post
// saturation, 2x oversampling, dry/wet mix, a soft output limit and a level
// meter. Owned by one voice, shaper lane or Filter effect.
class FilterUnit {
public:
    FilterUnit();
    ~FilterUnit();
    FilterUnit(FilterUnit&&) noexcept;
    FilterUnit& operator=(FilterUnit&&) noexcept;
    FilterUnit(const FilterUnit&) = delete;
    FilterUnit& operator=(const FilterUnit&) = delete;

    // Owner's preparation, never concurrent with process; allocates. Sizes the
    // delay lines for the rate and resets the unit. The block size is unused.
    void prepare(double rate, int blockSize);
    // Audio thread; the next process starts fresh (no glide, no crossfade).
    void reset();
    // Audio thread; filters n samples of both channels in place. Never
    // allocates or locks. Does nothing before the first prepare.
    void process(const Params& p, float* left, float* right, int n);
    // Peak output level with a 10 ms decay; 0 before prepare.
    float level() const;
    double sampleRate() const { return rate_; }

    // Linear magnitude response of p at hz for a unit running at rate, for
    // display. Message thread; renders an impulse response on a temporary unit
    // and keeps the last one per thread.
    static float magnitudeAt(const Params& p, float hz, double rate);

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
    double rate_ = 48000.0;
};

// Counter of delay reads that fell outside a family's delay line (clamped).
// Any thread; for display and diagnosis.
void noteDelayOverrun();
int delayOverruns();

} // namespace vtl::filter
