/*
 * Declares the deck's parameters and the capture switch as two groups of rows that serve both
 * registration and lookup. addDeckParams() adds the groups to a table, and findDeckParams() later
 * reads the deck's indices back by the same ids. Each group is a function-local static, built on
 * first use and shared by later callers.
 */
#include "sampler/DeckParams.h"

#include "core/Params.h"

namespace vtl::deck {

namespace {

ParamGroup<DeckParamIndex> makeGroup()
{
    // Ties each row to the element of `idx` that its enum value names, which is what lets
    // DeckParamIndex be read with a DeckParam.
    const auto slot = [](DeckParam k) { return paramSlot<&DeckParamIndex::idx>(k); };
    // For the "ms" row the skew works out as (990 / 59990)^0.1689, which is about 0.5.
    ParamGroup<DeckParamIndex> g{
        "deck_",
        "Deck ",
        {
            {"rec", "Record", slot(Rec), boolSpec(false)},
            {"play", "Play", slot(Play), boolSpec(false)},
            {"stop", "Stop", slot(Stop), boolSpec(false)},
            {"overdub", "Overdub", slot(Overdub), boolSpec(true)},
            {"bars", "Length", slot(Bars),
             choiceSpec({"1 beat", "2 beats", "1 bar", "2 bars", "4 bars", "8 bars", "Free"}, 3)},
            {"unit", "Length Unit", slot(Unit), choiceSpec({"Bars", "Milliseconds"}, 0)},
            // The skew puts 1000 ms at the middle of the travel.
            {"ms", "Length ms", slot(Ms), floatSpec(10.0f, 60000.0f, 1000.0f, "ms", 0.168886125f)},
            {"feedback", "Feedback", slot(Feedback), floatSpec(0.0f, 100.0f, 85.0f, "%", 1.0f)},
            {"degrade", "Degrade", slot(Degrade), floatSpec(0.0f, 100.0f, 30.0f, "%", 1.0f)},
            {"speed", "Speed", slot(Speed), floatSpec(-3.0f, 3.0f, 1.0f, "x", 1.0f)},
            {"speedMode", "Speed Mode", slot(SpeedMode), choiceSpec({"Steps", "Free"}, 0)},
            {"level", "Level", slot(Level), floatSpec(0.0f, 200.0f, 100.0f, "%", 1.0f)},
            {"countIn", "Count-in", slot(CountIn), boolSpec(true)},
            {"sync", "Sync", slot(Sync), boolSpec(true)},
            {"metro", "Metronome", slot(Metro), boolSpec(true)},
        }};
    g.instance = 0; // the one deck
    return g;
}

} // namespace

const ParamGroup<DeckParamIndex>& deckParamGroup()
{
    static const ParamGroup<DeckParamIndex> group = makeGroup();
    return group;
}

const ParamGroup<CaptureParamIndex>& captureParamGroup()
{
    // Outside the deck's group: a group of one row with no prefixes.
    static const ParamGroup<CaptureParamIndex> group{
        "",
        "",
        {{"capture_on", "DAW Capture", paramSlot<&CaptureParamIndex::on>(), boolSpec(true, {.hostVisible = false})}}};
    return group;
}

DeckParamIndex findDeckParams(const ParamTable& table)
{
    // Uses find() rather than resolve(), so a table without the deck leaves -1 and callers must
    // check for it.
    return deckParamGroup().find(table);
}

} // namespace vtl::deck

namespace vtl {

int addDeckParams(ParamTable& t)
{
    // This result is dropped because the capture switch is added after the deck, and its index is
    // the one to return.
    deck::deckParamGroup().add(t);
    return deck::captureParamGroup().add(t);
}

} // namespace vtl
