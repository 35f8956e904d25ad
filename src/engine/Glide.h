#pragma once

namespace vtl {

// A pitch glide in semitones (note-number scale). Its owner advances
// `elapsed`; the value follows a power curve from `from` to `to`.
struct Glide {
    float from = 60.0f;
    float to = 60.0f;
    float time = 0.0f;    // seconds; 0: no glide
    float elapsed = 0.0f; // seconds since the start
    float curve = 0.5f;   // 0..1; 0.5 linear, 0 slow start, 1 fast start

    // Glides from the current value to `target` over `seconds` (negative: 0).
    void start(float target, float seconds, float shape) noexcept;
    // `to` once the time is over or without a glide; otherwise
    // from + (to - from) * (elapsed / time)^p, p = 2^((0.5 - curve) * 4)
    // (4 for a negative curve).
    float value() const noexcept;
};

} // namespace vtl
