#pragma once

#include "core/Lanes.h"
#include "fx/Effect.h"
#include "fx/FxKindDesc.h"
#include "platform/ZeroedBlock.h"

#include <algorithm>
#include <memory>
#include <vector>

namespace vtl::fx {

// A power-of-two ring written one sample per sample.
struct DelayLine {
    platform::ZeroedBlock buffer; // freed straight back to the system
    int mask = 0;
    int writePos = 0; // the slot written next

    // Zero-filled, at least `minLength` long. Message thread.
    void allocate(int minLength);
    void clear();
    void write(float x) noexcept
    {
        buffer[size_t(writePos)] = x;
        writePos = (writePos + 1) & mask;
    }
    // n samples written in turn.
    void writeSpan(const float* x, int n) noexcept
    {
        if (writePos + n <= mask + 1) {
            std::copy(x, x + n, buffer.data() + writePos);
            writePos = (writePos + n) & mask;
        } else {
            for (int i = 0; i < n; ++i)
                write(x[i]);
        }
    }
    // The sample written d >= 1 writes ago.
    float ago(int d) const noexcept { return buffer[size_t((writePos - d) & mask)]; }
    // Catmull-Rom read at p (within 1 .. mask - 3): a delay of p + 1 samples.
    float cubic(float p) const noexcept
    {
        const int k = int(p);
        const float t = p - float(k);
        const float s0 = ago(k), s1 = ago(k + 1), s2 = ago(k + 2), s3 = ago(k + 3);
        return s1
            + t
            * (0.5f * (s2 - s0)
               + t * (s0 - 2.5f * s1 + 2.0f * s2 - 0.5f * s3 + t * (0.5f * (s3 - s0) + 1.5f * (s1 - s2))));
    }
};

// Four consecutive samples of a ring from slot `at` (at most its mask) on,
// the newest last.
inline Lanes ringSpan(const DelayLine& line, uint32_t at) noexcept
{
    const uint32_t m = uint32_t(line.mask);
    const float* ring = line.buffer.data();
    if (at + 3 <= m)
        return loadLanes(ring + at);
    return Lanes{ring[at], ring[(at + 1) & m], ring[(at + 2) & m], ring[(at + 3) & m]};
}

// DelayLine::cubic of line `a` at p[0] and of line `b` at p[1] in lanes 0 and 1
// (lanes 2 and 3 carry nothing), each lane the scalar read bit for bit. The two
// lines have the same length and are written in step.
inline Lanes cubicPair(const DelayLine& a, const DelayLine& b, Lanes p) noexcept
{
    const LaneBits k = __builtin_convertvector(p, LaneBits);
    const Lanes t = p - __builtin_convertvector(k, Lanes);
    const float* x = a.buffer.data();
    const float* y = b.buffer.data();
    const int w = a.writePos;
    const int m = a.mask;
    auto at = [&](int d) { return Lanes{x[size_t((w - k[0] - d) & m)], y[size_t((w - k[1] - d) & m)], 0.0f, 0.0f}; };
    const Lanes s0 = at(0), s1 = at(1), s2 = at(2), s3 = at(3);
    return s1
        + t
        * (0.5f * (s2 - s0) + t * (s0 - 2.5f * s1 + 2.0f * s2 - 0.5f * s3 + t * (0.5f * (s3 - s0) + 1.5f * (s1 - s2))));
}

// The Delay kind's description: types "Digital", "Tape", "BBD", "Diffuse"
// with eight characters each, pills "Sync", "Ping" and the unlink pill, menus
// "Character" and "Sync". Built once on first use.
const KindDesc& DelayDesc();
// The Delay has no per-type overrides: always null.
const KindVariant* DelayVariant(int type);
// A new, unprepared Delay. Message thread.
std::unique_ptr<Effect> makeDelay();

} // namespace vtl::fx
