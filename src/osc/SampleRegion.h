#pragma once

namespace vtl::osc::smp {

// The playback region of one sample, in frames of that sample.
struct Region {
    double start = 0.0;     // first frame
    double end = 1.0;       // frame after the last
    double loopStart = 0.0; // inclusive
    double loopEnd = 1.0;   // exclusive
    double crossfade = 0.0; // loop-seam crossfade in frames; below 1 none
    // 1: over the last `crossfade` frames of the loop, from the material
    // before the loop start, on every pass. 0: over the first `crossfade`
    // frames of the loop, from the material after the loop end, once the
    // position has wrapped.
    int crossfadeMode = 1;
    double fadeIn = 0.0;    // frames at start
    double fadeOut = 0.0;   // frames at end
    float fadePower = 1.0f; // fade gain = t^fadePower
    int loopMode = 0;       // playback mode; 3 (Ping-Pong) plays the loop back and forth
    bool looping = false;   // the position wraps in the loop
    double offset = 0.0;    // subtracted from the position when not looping

    // Maps the unwrapped position x to a read position pos with its gain and,
    // inside a loop crossfade, a second read position pos2 with gain2 (gain2
    // is 0 otherwise). Returns whether the position sounds; a non-finite x
    // gives pos = start, gain 0 and false.
    bool map(double x, double& pos, float& gain, double& pos2, float& gain2) const;
};

} // namespace vtl::osc::smp
