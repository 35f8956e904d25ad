#include "sampler/DeckParams.h"

#include "core/Params.h"

namespace vtl {

int addDeckParams(ParamTable& t)
{
    t.beginInstance(0, "deck_", "Deck ");
    t.addBool("deck_rec", "Deck Record", false);
    t.addBool("deck_play", "Deck Play", false);
    t.addBool("deck_stop", "Deck Stop", false);
    t.addBool("deck_overdub", "Deck Overdub", true);
    t.addChoice("deck_bars", "Deck Length", {"1 beat", "2 beats", "1 bar", "2 bars", "4 bars", "8 bars", "Free"}, 3);
    t.addChoice("deck_unit", "Deck Length Unit", {"Bars", "Milliseconds"}, 0);
    // The skew puts 1000 ms at the middle of the travel.
    t.addFloat("deck_ms", "Deck Length ms", 10.0f, 60000.0f, 1000.0f, "ms", 0.168886125f);
    t.addFloat("deck_feedback", "Deck Feedback", 0.0f, 100.0f, 85.0f, "%", 1.0f);
    t.addFloat("deck_degrade", "Deck Degrade", 0.0f, 100.0f, 30.0f, "%", 1.0f);
    t.addFloat("deck_speed", "Deck Speed", -3.0f, 3.0f, 1.0f, "x", 1.0f);
    t.addChoice("deck_speedMode", "Deck Speed Mode", {"Steps", "Free"}, 0);
    t.addFloat("deck_level", "Deck Level", 0.0f, 200.0f, 100.0f, "%", 1.0f);
    t.addBool("deck_countIn", "Deck Count-in", true);
    t.addBool("deck_sync", "Deck Sync", true);
    t.addBool("deck_metro", "Deck Metronome", true);
    t.endInstance();
    return t.addBool("capture_on", "DAW Capture", true, {.hostVisible = false});
}

} // namespace vtl
