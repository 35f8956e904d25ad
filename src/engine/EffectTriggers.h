#pragma once

#include "mod/EnvTriggers.h"

#include <array>
#include <cstdint>

namespace vtl {

struct HostTime;

// The effect build's four envelope triggers: an input transient (held until
// the input stays quiet), held notes, and gates opened on each beat and bar
// of the playing transport for half their length. Audio thread, except
// prepare().
class EffectTriggers {
public:
    enum Trigger { Transient = 0, Midi = 1, Beat = 2, Bar = 3, Count = 4 };
    struct Edges {
        std::array<bool, Count> rising{};
        std::array<bool, Count> falling{};
    };

    void prepare(double sampleRate) noexcept;
    // No trigger on, no gate or release counting.
    void reset() noexcept;

    // n frames at `offset` into the chunk of time `chunk`; `sub` is the
    // sub-block's time. The input (inLeft may be null) is listened to only
    // when `listen`.
    Edges update(const float* inLeft, const float* inRight, int n, bool listen, bool notesHeld, const HostTime& chunk,
                 const HostTime& sub, int offset) noexcept;

private:
    mod::TransientDetector transient_;
    double sampleRate_ = 48000.0;
    std::array<bool, Count> on_{};
    int64_t transientRelease_ = 0;
    int64_t beatGate_ = 0;
    int64_t barGate_ = 0;
};

} // namespace vtl
