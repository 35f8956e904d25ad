#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

namespace vtl::test {

inline constexpr int64_t kSecond = 48000; // frames at 48 kHz

// One stretch of a recorder's input: `frames` frames of a constant value on
// both channels (0 for silence).
struct Stretch {
    int64_t frames;
    float value;
};

// Feeds the stretches to `write(left, right, n)` in calls of at most `block`
// frames, calling `tick()` every `tickEvery` frames when it is above 0.
template <class Write, class Tick>
void feed(const std::vector<Stretch>& stretches, int block, Write&& write, int64_t tickEvery, Tick&& tick)
{
    std::vector<float> buffer(static_cast<size_t>(block));
    int64_t sinceTick = 0;
    for (const Stretch& s : stretches) {
        std::fill(buffer.begin(), buffer.end(), s.value);
        for (int64_t done = 0; done < s.frames;) {
            const int n = int(std::min<int64_t>(block, s.frames - done));
            write(buffer.data(), buffer.data(), n);
            done += n;
            sinceTick += n;
            if (tickEvery > 0 && sinceTick >= tickEvery) {
                sinceTick = 0;
                tick();
            }
        }
    }
}

template <class Write>
void feed(const std::vector<Stretch>& stretches, int block, Write&& write)
{
    feed(stretches, block, write, 0, [] {});
}

} // namespace vtl::test
