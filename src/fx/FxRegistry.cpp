/*
 * Maps a kind number to its descriptor, per-type overrides and factory through one constant table,
 * and answers questions about a kind from that table. Lookups take a raw int, check it with
 * known() and give a neutral answer for other numbers, except that kindDesc falls back to row 0.
 * Where a type may change an entry, its variant is asked first and the kind's own entry fills the
 * gaps. Descriptors are built on first access, so warmKindTables belongs before audio processing
 * starts.
 */
#include "fx/FxRegistry.h"

#include "fx/Bode.h"
#include "fx/Chorus.h"
#include "fx/Compress.h"
#include "fx/Delay.h"
#include "fx/Distortion.h"
#include "fx/Equalizer.h"
#include "fx/FilterFx.h"
#include "fx/Flanger.h"
#include "fx/Granular.h"
#include "fx/Multiband.h"
#include "fx/Phaser.h"
#include "fx/Reverb.h"
#include "fx/Splitter.h"
#include "fx/Tape.h"
#include "fx/Utility.h"
#include "fx/Widen.h"

#include <algorithm>
#include <iterator>

namespace vtl::fx {

namespace {

// What makeEffect gives for a number that is no kind: leaves the signal as
// it is and remembers the number it was made for.
class PassThrough final : public Effect {
public:
    explicit PassThrough(Kind requested) : requestedKind(requested) {}

    // Gives back the number asked for, even though no row carries it.
    Kind kind() const override { return requestedKind; }
    void prepare(double, int) override {}
    void reset() override {}
    // Audio is processed in place, so touching nothing passes it through.
    void process(const Params&, float*, float*, int, const HostTime&) override {}

private:
    Kind requestedKind;
};

// One row per kind, in kind order.
constexpr KindRow kRows[] = {
    {Kind::Reverb, "Reverb", "Places the sound in a space, from a tight room to a minute-long cavern.", ReverbDesc,
     ReverbVariant, makeReverb},
    {Kind::Delay, "Delay", "Repeats the sound in time: clean, tape-warm, dark bucket-brigade or smeared.", DelayDesc,
     DelayVariant, makeDelay},
    {Kind::Distortion, "Distortion", "Drives, clips, folds and crushes the sound.", DistortionDesc, DistortionVariant,
     makeDistortion},
    {Kind::Granular, "Granular", "Records what passes and replays it as small grains: clouds, freezes, stutters.",
     GranularDesc, GranularVariant, makeGranular},
    {Kind::Filter, "Filter", "A full filter as a rack box you can place anywhere and modulate.", FilterDesc,
     FilterVariant, makeFilter},
    {Kind::Chorus, "Chorus", "Moving copies for width and body, from pad shimmer to warped-record wobble.", ChorusDesc,
     ChorusVariant, makeChorus},
    {Kind::Flanger, "Flanger", "A very short sweeping delay: the jet-plane whoosh.", FlangerDesc, FlangerVariant,
     makeFlanger},
    {Kind::Phaser, "Phaser", "Sweeping notches that make the sound swirl.", PhaserDesc, PhaserVariant, makePhaser},
    {Kind::Tape, "Tape", "Tape machines: wobble, warmth, hiss and tape echo.", TapeDesc, TapeVariant, makeTape},
    {Kind::Equalizer, "Equalizer", "Turns frequency bands up or down.", EqualizerDesc, EqualizerVariant, makeEqualizer},
    {Kind::Widen, "Widen", "Spreads the sound across the stereo field.", WidenDesc, WidenVariant, makeWiden},
    {Kind::Compress, "Compress", "Evens out loud and quiet parts.", CompressDesc, CompressVariant, makeCompress},
    {Kind::Multiband, "Multiband", "Squashes and lifts up to three bands for dense, loud sounds.", MultibandDesc,
     MultibandVariant, makeMultiband},
    {Kind::Bode, "Bode", "Frequency shifting: metallic, bell-like and spiralling sounds.", BodeDesc, BodeVariant,
     makeBode},
    {Kind::Splitter, "Splitter", "Splits the sound into bands, each with its own effect chain.", SplitterDesc,
     SplitterVariant, makeSplitter},
    {Kind::Utility, "Utility", "Gain, width, pan, polarity, mono checks and basic tone.", UtilityDesc, UtilityVariant,
     makeUtility},
};

// The array takes its size from its initialisers, so a forgotten row would merely shorten it and
// let an index of 15 read past the end.
static_assert(std::size(kRows) == kNumKinds, "one row per effect kind");

// Runs at compile time. The table is indexed directly by kind number, so two swapped rows would
// hand out each other's descriptor and factory.
constexpr bool rowsInKindOrder()
{
    for (int i = 0; i < kNumKinds; ++i)
        if (int32_t(kRows[i].kind) != i)
            return false;
    return true;
}

static_assert(rowsInKindOrder(), "row i describes kind i");

bool known(int kind)
{
    return kind >= 0 && kind < kNumKinds;
}

// The accessors return references, so an empty answer needs an object that outlives the call.
const std::string& noText()
{
    static const std::string empty;
    return empty;
}

const std::vector<std::string>& noOptions()
{
    static const std::vector<std::string> empty;
    return empty;
}

} // namespace

std::span<const KindRow> kindRows()
{
    return kRows;
}

std::unique_ptr<Effect> makeEffect(Kind kind)
{
    // Kind has a fixed underlying type, so a cast from a stored value can hold numbers without an
    // enumerator; they are caught before indexing.
    if (!known(int(kind)))
        return std::make_unique<PassThrough>(kind);
    return kRows[int(kind)].make();
}

void warmKindTables()
{
    (void)noText();
    (void)noOptions();
    for (const KindRow& row : kRows) {
        const KindDesc& d = row.desc();
        // Runs from one below the first type to one past the last, so a variant function that
        // builds something for out-of-range types does that here too. A kind with 8 types is asked
        // for -1 to 8.
        if (row.variant != nullptr)
            for (int t = -1; t <= int(d.types.size()); ++t)
                (void)row.variant(t);
    }
}

const KindDesc& kindDesc(int kind)
{
    return kRows[known(kind) ? kind : 0].desc();
}

const KindVariant* variant(int kind, int type)
{
    // Null has two sources, a row without a variant function and a function that has nothing for
    // this type; callers treat both alike.
    if (!known(kind) || kRows[kind].variant == nullptr)
        return nullptr;
    return kRows[kind].variant(type);
}

namespace {

// Entry i of a type's variant when it replaces it, else the kind's own.
template <typename T, size_t N>
const T& effective(int kind, int type, std::array<const T*, N> KindVariant::*replaced, std::array<T, N> KindDesc::*own,
                   int i)
{
    // Expects i already within the array; the accessors clamp or test it first. An unknown kind
    // has no variant, so its entry comes from row 0 through kindDesc.
    const KindVariant* v = variant(kind, type);
    if (v != nullptr && (v->*replaced)[size_t(i)] != nullptr)
        return *(v->*replaced)[size_t(i)];
    return (kindDesc(kind).*own)[size_t(i)];
}

} // namespace

const KnobDesc& knobDesc(int kind, int type, int knob)
{
    return effective(kind, type, &KindVariant::knobs, &KindDesc::knobs, std::clamp(knob, 0, kNumKnobs - 1));
}

const std::string& pillName(int kind, int type, int pill)
{
    if (pill < 0 || pill > 2)
        return noText();
    return effective(kind, type, &KindVariant::pillNames, &KindDesc::pillNames, pill);
}

const std::string& menuName(int kind, int type, int menu)
{
    if (menu < 0 || menu > 1)
        return noText();
    return effective(kind, type, &KindVariant::menuNames, &KindDesc::menuNames, menu);
}

const std::vector<std::string>& menuOptions(int kind, int type, int menu)
{
    const KindDesc& d = kindDesc(kind);
    if (menu == 0) {
        // Tested before the clamp below, whose upper bound would otherwise be -1 and lie under its
        // lower bound.
        if (d.types.empty())
            return noOptions();
        // The type parameter reaches 127, so with 8 types a value of 127 reads the options of type
        // 7.
        return d.types[size_t(std::clamp(type, 0, int(d.types.size()) - 1))].options;
    }
    if (menu != 1)
        return noOptions();
    const KindVariant* v = variant(kind, type);
    return v != nullptr && v->menu2Options != nullptr ? *v->menu2Options : d.menu2Options;
}

bool hasBack(int kind, int type)
{
    const KindVariant* v = variant(kind, type);
    // 0 is a real answer, "no back side", so the test is for non-negative rather than non-zero.
    if (v != nullptr && v->hasBack >= 0)
        return v->hasBack != 0;
    return kindDesc(kind).hasBack;
}

SyncInfo syncInfo(int kind, int type)
{
    // Without this test an unknown kind would inherit the sync of row 0.
    if (!known(kind))
        return {};
    const KindVariant* v = variant(kind, type);
    if (v != nullptr && v->sync != nullptr)
        return *v->sync;
    return kindDesc(kind).sync.value_or(SyncInfo{});
}

KnobTextHook knobTextHook(int kind)
{
    // value_or folds an unset field and a stored null into the same null.
    return known(kind) ? kindDesc(kind).knobText.value_or(nullptr) : nullptr;
}

const CardStart& cardStart(int kind)
{
    // Static because a reference to it is returned.
    static const CardStart none;
    if (!known(kind))
        return none;
    // Bound by reference to the optional inside the static descriptor; value_or would give a
    // temporary, and the returned reference would dangle.
    const std::optional<CardStart>& c = kindDesc(kind).card;
    return c ? *c : none;
}

DiceHints diceHints(int kind)
{
    if (!known(kind))
        return DiceHints{.placedAs = Kind(kind)};
    // The fallback names the kind itself, because a default DiceHints would place Reverb.
    return kindDesc(kind).dice.value_or(DiceHints{.placedAs = Kind(kind)});
}

GraphRules graphRules(int kind)
{
    return known(kind) ? kindDesc(kind).graph.value_or(GraphRules{}) : GraphRules{};
}

const char* kindName(int kind)
{
    return known(kind) ? kRows[kind].name : "Effect";
}

const char* kindTip(int kind)
{
    return known(kind) ? kRows[kind].tip : "";
}

} // namespace vtl::fx
