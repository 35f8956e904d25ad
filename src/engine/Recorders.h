#pragma once

#include "sampler/Capture.h"
#include "sampler/LayerStems.h"
#include "sampler/TapeDeck.h"

namespace vtl {

class ParamTable;

// The engine's recorders: the output capture, the layer stems and the tape
// deck of the graph's Deck step. The audio thread pushes into them; the timer
// services them under the lock prepare() runs under.
struct Recorders {
    static constexpr double kSeconds = 600.0; // capture, each stem ring and the deck's pool

    deck::Capture capture;
    chop::LayerStems stems;
    deck::TapeDeck deck;

    // Message thread: everything recorded so far is discarded.
    void prepare(double sampleRate, int maxChunk, const ParamTable& table);
    // The timer's step: capture, stems, then the deck.
    void service();
    // Audio thread: "capture_on" switches capture and stems together, and
    // only a change is passed on.
    void follow(bool recording) noexcept;
};

} // namespace vtl
