/*
 * Ties each card kind to its names, id prefixes and parameter groups, and holds the timing tables
 * and the global clock switch. Data starts in the spec lists: makeCardGroup turns one card's list
 * into a group per instance, registerCard adds the groups to the table in instance order, and
 * addFlowParams does so for each card in turn. Lookups by suffix and the default lists read the
 * same specs, so their positions agree with the registered blocks. The clock functions work the
 * other way, from table rows back to the card that registered them.
 */
#include "flow/FlowParams.h"

#include "core/Counts.h"
#include "core/Params.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <string>

namespace vtl::flow {

namespace {

// Position in kCards: anything outside the first three is the Robin.
int cardSlot(Card card)
{
    return int(cardIndex(card));
}

// The counts in params are written out by hand, so a row added to a card's spec list needs the
// same change here. The Shaper's 162, for example, is 2 head rows plus 8 lanes of 20.
struct CardRow {
    const char* name;
    const char* idWord;
    int instances;
    int params;
};

// In kCards order.
constexpr CardRow kCardRows[kNumFlowCards] = {
    {"Arp", "arp", kNumArps, 39},
    {"Shaper", "shaper", kNumShapers, 162},
    {"Glitch", "glitch", kNumGlitches, 83},
    {"Robin", "robin", kNumRobins, 36},
};

const CardRow& row(Card card)
{
    return kCardRows[cardSlot(card)];
}

std::vector<std::string> suffixesOf(Card card)
{
    std::vector<std::string> ids;
    for (const Spec& s : specs(card))
        ids.push_back(s.suffix);
    return ids;
}

// The four lists are filled together on the first call and live until the program ends, so callers
// may keep the returned reference.
const std::vector<std::string>& suffixes(Card card)
{
    using Lists = std::array<std::vector<std::string>, kNumFlowCards>;
    static const Lists lists = [] {
        Lists l;
        for (const Card c : kCards)
            l[cardIndex(c)] = suffixesOf(c);
        return l;
    }();
    return lists[cardIndex(card)];
}

// A note value and its length in quarter notes.
struct Rate {
    const char* name;
    double quarters;
};

constexpr Rate kNoteRates[] = {
    {"1/1", 4.0},          {"1/2.", 3.0},    {"1/2", 2.0},        {"1/4.", 1.5},        {"1/2T", 4.0 / 3.0},
    {"1/4", 1.0},          {"1/8.", 0.75},   {"1/4T", 2.0 / 3.0}, {"1/8", 0.5},         {"1/16.", 0.375},
    {"1/8T", 1.0 / 3.0},   {"1/16", 0.25},   {"1/32.", 0.1875},   {"1/16T", 1.0 / 6.0}, {"1/32", 0.125},
    {"1/32T", 1.0 / 12.0}, {"1/64", 0.0625}, {"1/128", 0.03125},  {"1/256", 0.015625},
};
constexpr int kNumNoteRates = int(std::size(kNoteRates));

constexpr Rate kGrids[] = {
    {"1/2", 2.0},        {"1/3", 4.0 / 3.0}, {"1/4", 1.0},        {"1/6", 2.0 / 3.0}, {"1/8", 0.5},
    {"1/12", 1.0 / 3.0}, {"1/16", 0.25},     {"1/24", 1.0 / 6.0}, {"1/32", 0.125},
};
constexpr int kNumGrids = int(std::size(kGrids));

template <size_t N>
std::vector<std::string> namesOf(const Rate (&rates)[N])
{
    std::vector<std::string> names;
    for (const Rate& r : rates)
        names.emplace_back(r.name);
    return names;
}

constexpr const char* kGlitchFxNames[kNumGlitchEffects][2] = {
    {"Rep", "Repeat"}, {"Rev", "Reverse"}, {"Tape", "Tape Stop"}, {"Gate", "Gate"},
    {"Pit", "Pitch"},  {"Crsh", "Crush"},  {"Frz", "Freeze"},     {"Sct", "Scatter"},
};

// Whether parameter i was registered by a card of kind `card` and its id ends in `end`.
bool isCardParam(const ParamTable& table, size_t i, Card card, const char* end)
{
    const ParamGroupRef& g = table.groupOf(int(i));
    return g.module == ParamModule::Flow && g.kind == cardSlot(card) && table.specs[i].id.ends_with(end);
}

bool isLaneTrigger(const ParamTable& table, size_t i)
{
    return isCardParam(table, i, Card::Shaper, "_trig");
}

bool isGlitchClock(const ParamTable& table, size_t i)
{
    return isCardParam(table, i, Card::Glitch, "_clock");
}

// Instance `instance` of card C: its spec list under the instance's prefixes,
// "Arp 2 ", but a card with one instance shows no number: "Robin ".
template <Card C>
ParamGroup<FlowCardIndex> makeCardGroup(int instance)
{
    const CardRow& c = row(C);
    std::string name = std::string(c.name) + " ";
    if (c.instances > 1)
        name += std::to_string(instance + 1) + " ";
    ParamGroup<FlowCardIndex> g{flowPrefix(C, instance), name, {}};
    g.kind = cardSlot(C);
    const ParamFlags flags{.hostVisible = instance == 0};
    const std::vector<Spec>& list = specs(C);
    // The slot is k, the place in the spec list, not the number of rows pushed so far, so a spec
    // that yields no entry would not shift the slots of those after it.
    for (size_t k = 0; k < list.size(); ++k)
        if (std::optional<ParamSpec> p = paramSpecOf(list[k], flags))
            g.rows.push_back({list[k].suffix, list[k].name, paramSlot<&FlowCardIndex::param>(int(k)), std::move(*p)});
    return g;
}

template <Card C>
const ParamGroup<FlowCardIndex>& cardGroup(int instance)
{
    return paramGroupOf<kCardRows[cardIndex(C)].instances, makeCardGroup<C>>(instance);
}

// In kCards order.
static_assert(kCards[0] == Card::Arp && kCards[1] == Card::Shaper && kCards[2] == Card::Glitch
              && kCards[3] == Card::Robin);
// Turns a run-time card into the matching template instance. The entries are reached through
// cardIndex, hence the check on the order of kCards just above.
constexpr const ParamGroup<FlowCardIndex>& (*kGroupOf[kNumFlowCards])(int) = {
    &cardGroup<Card::Arp>, &cardGroup<Card::Shaper>, &cardGroup<Card::Glitch>, &cardGroup<Card::Robin>};

static_assert(std::all_of(std::begin(kCardRows), std::end(kCardRows),
                          [](const CardRow& r) { return r.params <= kMaxCardParams; }));

} // namespace

const char* cardName(Card card)
{
    return row(card).name;
}

int cardInstances(Card card)
{
    return row(card).instances;
}

int flowParamCount(Card card)
{
    return row(card).params;
}

std::string flowPrefix(Card card, int instance)
{
    // The sum is made in long long so that the largest int cannot overflow when 1 is added.
    return row(card).idWord + std::to_string(static_cast<long long>(instance) + 1) + "_";
}

const std::vector<std::string>& arpParamIds()
{
    return suffixes(Card::Arp);
}

const std::vector<std::string>& shaperParamIds()
{
    return suffixes(Card::Shaper);
}

const std::vector<std::string>& glitchParamIds()
{
    return suffixes(Card::Glitch);
}

const std::vector<std::string>& robinParamIds()
{
    return suffixes(Card::Robin);
}

int flowParamIndex(Card card, const std::string& suffix)
{
    const std::vector<std::string>& ids = suffixes(card);
    const auto it = std::find(ids.begin(), ids.end(), suffix);
    return it == ids.end() ? -1 : int(it - ids.begin());
}

const std::vector<float>& flowDefaults(Card card)
{
    using Lists = std::array<std::vector<float>, kNumFlowCards>;
    static const Lists lists = [] {
        Lists l;
        for (const Card c : kCards)
            for (const Spec& s : specs(c))
                l[cardIndex(c)].push_back(s.defaultValue);
        return l;
    }();
    return lists[size_t(cardSlot(card))];
}

const std::vector<std::string>& noteRateNames()
{
    static const std::vector<std::string> names = namesOf(kNoteRates);
    return names;
}

double noteRateQuarters(int index)
{
    // An index below 0 gives 4.0, the "1/1" length, and one above 18 gives 0.015625.
    return kNoteRates[std::clamp(index, 0, kNumNoteRates - 1)].quarters;
}

const std::vector<std::string>& shaperRateNames()
{
    static const std::vector<std::string> names = {"1/16", "1/8", "1/4", "1/2", "1 bar", "2 bars", "4 bars", "8 bars"};
    return names;
}

double shaperRateQuarters(int index, const HostTime& time)
{
    const int i = std::clamp(index, 0, 7);
    // The first four names double in length from a sixteenth: index 2, "1/4", is 0.25 * 4 = 1
    // quarter.
    if (i < 4)
        return 0.25 * double(1 << i);
    // A bar of 6/8 is 6 * 4 / 8 = 3 quarters, so index 5, "2 bars", gives 6. The inner max
    // prevents a division by zero, and the outer one keeps the length positive when the numerator
    // is 0 or less.
    const double bar = std::max(0.25, double(time.numerator) * 4.0 / double(std::max(1, time.denominator)));
    return bar * double(1 << (i - 4));
}

const std::vector<std::string>& shaperGridNames()
{
    static const std::vector<std::string> names = namesOf(kGrids);
    return names;
}

double shaperGridQuarters(int index)
{
    return kGrids[std::clamp(index, 0, kNumGrids - 1)].quarters;
}

const char* glitchFxName(int effect)
{
    return effect >= 0 && effect < kNumGlitchEffects ? kGlitchFxNames[effect][0] : "-";
}

const char* glitchFxLongName(int effect)
{
    return effect >= 0 && effect < kNumGlitchEffects ? kGlitchFxNames[effect][1] : "-";
}

// Gathers three flags over both kinds of clock and only then decides, so one free Glitch clock
// among synced lanes is enough for 2. With no clock in range the answer is 0, the same as all
// free.
int globalClockState(const ParamTable& table, const std::vector<float>& values)
{
    bool synced = false;
    bool free = false;
    bool other = false;
    const size_t n = std::min(table.specs.size(), values.size());
    for (size_t i = 0; i < n; ++i) {
        if (isLaneTrigger(table, i)) {
            // Sync 0, Free 1; Audio, MIDI and anything unreadable are neither.
            const double r = std::round(double(values[i]));
            synced |= r == 0.0;
            free |= r == 1.0;
            other |= r != 0.0 && r != 1.0;
        } else if (isGlitchClock(table, i)) {
            const bool sync = values[i] > 0.5f;
            synced |= sync;
            free |= !sync;
        }
    }
    if (other || (synced && free))
        return 2;
    return synced ? 1 : 0;
}

// The two kinds number their options in opposite order: Sync is 0 for a lane trigger but 1 for a
// Glitch clock. Lanes standing on Audio or MIDI are overwritten as well.
void setGlobalClock(const ParamTable& table, std::vector<float>& values, bool on)
{
    const size_t n = std::min(table.specs.size(), values.size());
    for (size_t i = 0; i < n; ++i) {
        if (isLaneTrigger(table, i))
            values[i] = on ? 0.0f : 1.0f;
        else if (isGlitchClock(table, i))
            values[i] = on ? 1.0f : 0.0f;
    }
}

std::optional<ParamSpec> paramSpecOf(const Spec& spec, ParamFlags flags)
{
    switch (spec.kind) {
    case SpecKind::Continuous:
        return floatSpec(spec.minValue, spec.maxValue, spec.defaultValue, spec.unit, 1.0f, flags);
    case SpecKind::Integer: return intSpec(int(spec.minValue), int(spec.maxValue), int(spec.defaultValue), flags);
    case SpecKind::Switch: return boolSpec(spec.defaultValue != 0.0f, flags);
    case SpecKind::Choice: return choiceSpec(spec.choices, int(spec.defaultValue), flags);
    }
    // Reached for a number outside the four enumerators, which an enum with a fixed int base can
    // hold.
    return std::nullopt;
}

int registerSpec(ParamTable& table, const Spec& spec, const std::string& id, const std::string& name, bool hostVisible)
{
    std::optional<ParamSpec> p = paramSpecOf(spec, {.hostVisible = hostVisible});
    if (!p)
        return -1;
    p->id = id;
    p->name = name;
    return table.add(std::move(*p));
}

const ParamGroup<FlowCardIndex>& flowParamGroup(Card card, int instance)
{
    return kGroupOf[cardIndex(card)](instance);
}

int flowParamBase(const ParamTable& table, Card card, int instance)
{
    // This test must come before the group lookup, which clamps: Arp instance 7 would otherwise be
    // answered with the base of the last Arp.
    if (instance < 0 || instance >= cardInstances(card))
        return -1;
    // Only the first row: the editor asks for the base often.
    const ParamGroup<FlowCardIndex>& g = flowParamGroup(card, instance);
    return g.rows.empty() ? -1 : table.find(g.id(g.rows.front()));
}

void registerCard(ParamTable& table, Card card)
{
    for (int i = 0; i < cardInstances(card); ++i)
        flowParamGroup(card, i).add(table);
}

} // namespace vtl::flow

namespace vtl {

void addFlowParams(ParamTable& table)
{
    // The order of kCards sets the order of the blocks in the table, so changing it moves registry
    // indices.
    for (const flow::Card card : flow::kCards)
        flow::registerCard(table, card);
}

} // namespace vtl
