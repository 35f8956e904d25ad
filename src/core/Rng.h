#pragma once

#include <cstdint>

namespace vtl {

// Reproducible xorshift64* generator, kept by value. Every draw takes exactly
// one step, so generators that skip a value still stay in step.
class Rng {
public:
    explicit Rng(uint64_t seedValue = 0) noexcept { seed(seedValue); }

    // A generator whose state is v as it stands, without seeding (0 becomes 1).
    static Rng withState(uint64_t v) noexcept
    {
        Rng r;
        r.setState(v);
        return r;
    }

    void seed(uint64_t v) noexcept
    {
        state_ = 0x632BE59BD9B4E019ull + v * 0x9E3779B97F4A7C15ull;
        if (state_ < 2)
            state_ = 1;
        step();
    }

    // Raw 64-bit output.
    uint64_t next() noexcept
    {
        step();
        return state_ * 0x2545F4914F6CDD1Dull;
    }

    // Float in [0, 1): the top 24 bits of the output.
    float uniform() noexcept { return float(next() >> 40) * (1.0f / 16777216.0f); }

    // Float in [-1, 1).
    float bipolar() noexcept { return 2.0f * uniform() - 1.0f; }

    // Raw output modulo n; n of 0 gives 0 (the step is still taken).
    uint64_t below(uint64_t n) noexcept
    {
        const uint64_t x = next();
        return n == 0 ? 0 : x % n;
    }

    // A generator of its own, seeded from this one's next output.
    Rng child() noexcept { return Rng(next()); }

    uint64_t state() const noexcept { return state_; }

    // Sets the state as it stands, without the seeding step. 0, the one
    // state a xorshift never leaves, becomes 1.
    void setState(uint64_t s) noexcept { state_ = s == 0 ? 1 : s; }

private:
    void step() noexcept
    {
        state_ ^= state_ >> 12;
        state_ ^= state_ << 25;
        state_ ^= state_ >> 27;
    }

    uint64_t state_ = 1;
};

// The first output of a SplitMix64 generator whose state is `state`.
constexpr uint64_t splitMix64First(uint64_t state) noexcept
{
    uint64_t z = state + 0x9E3779B97F4A7C15ull;
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
}

} // namespace vtl
