#pragma once

#include "fx/Effect.h"
#include "fx/FxKindDesc.h"

#include <memory>
#include <vector>

namespace vtl::fx {

// A power-of-two ring written one sample per sample.
struct DelayLine {
    std::vector<float> buffer;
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
    // The sample written d >= 1 writes ago.
    float ago(int d) const noexcept { return buffer[size_t((writePos - d) & mask)]; }
    // Catmull-Rom read at p (within 1 .. mask - 3): a delay of p + 1 samples.
    float cubic(float p) const noexcept;
};

// The Delay kind's description: types "Digital", "Tape", "BBD", "Diffuse"
// with eight characters each, pills "Sync", "Ping" and the unlink pill, menus
// "Character" and "Sync". Built once on first use.
const KindDesc& DelayDesc();
// The Delay has no per-type overrides: always null.
const KindVariant* DelayVariant(int type);
// A new, unprepared Delay. Message thread.
std::unique_ptr<Effect> makeDelay();

} // namespace vtl::fx
