#pragma once

namespace vtl {

// The host transport as the engine sees it for one block. Positions are in
// quarter notes; the defaults describe a stopped transport at 120 BPM in 4/4.
struct HostTime {
    double tempo = 120.0;      // beats per minute
    double position = 0.0;     // quarter notes at the block's first sample
    double lastBarStart = 0.0; // quarter notes at the start of the current bar
    int numerator = 4;         // at least 1
    int denominator = 4;       // at least 1
    bool playing = false;
    double sampleRate = 48000.0;
};

} // namespace vtl
