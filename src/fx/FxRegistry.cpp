#include "fx/FxRegistry.h"

#include <iterator>

namespace vtl::fx {

namespace {

// Leaves the signal as it is; remembers the kind it was made for.
class PassThrough final : public Effect {
public:
    explicit PassThrough(Kind requested) : requestedKind(requested) {}

    Kind kind() const override { return requestedKind; }
    void prepare(double, int) override {}
    void reset() override {}
    void process(const Params&, float*, float*, int, const HostTime&) override {}

private:
    Kind requestedKind;
};

template <Kind K>
std::unique_ptr<Effect> makePassThrough()
{
    return std::make_unique<PassThrough>(K);
}

// The pass-through uses no type, knob, pill or menu.
template <Kind K>
const KindDesc& passThroughDesc()
{
    static const KindDesc desc = [] {
        KindDesc d;
        d.kind = K;
        return d;
    }();
    return desc;
}

// The row of a kind without an effect of its own yet: it passes its input
// through until the kind's descriptor and maker replace these two entries.
template <Kind K>
constexpr KindRow passThroughRow(const char* name, const char* tip)
{
    return {K, name, tip, passThroughDesc<K>, makePassThrough<K>};
}

// One row per kind, in kind order.
constexpr KindRow kRows[] = {
    passThroughRow<Kind::Reverb>("Reverb", "Places the sound in a space, from a tight room to a minute-long cavern."),
    passThroughRow<Kind::Delay>("Delay",
                                "Repeats the sound in time: clean, tape-warm, dark bucket-brigade or smeared."),
    passThroughRow<Kind::Distortion>("Distortion", "Drives, clips, folds and crushes the sound."),
    passThroughRow<Kind::Granular>("Granular",
                                   "Records what passes and replays it as small grains: clouds, freezes, stutters."),
    passThroughRow<Kind::Filter>("Filter", "A full filter as a rack box you can place anywhere and modulate."),
    passThroughRow<Kind::Chorus>("Chorus",
                                 "Moving copies for width and body, from pad shimmer to warped-record wobble."),
    passThroughRow<Kind::Flanger>("Flanger", "A very short sweeping delay: the jet-plane whoosh."),
    passThroughRow<Kind::Phaser>("Phaser", "Sweeping notches that make the sound swirl."),
    passThroughRow<Kind::Tape>("Tape", "Tape machines: wobble, warmth, hiss and tape echo."),
    passThroughRow<Kind::Equalizer>("Equalizer", "Turns frequency bands up or down."),
    passThroughRow<Kind::Widen>("Widen", "Spreads the sound across the stereo field."),
    passThroughRow<Kind::Compress>("Compress", "Evens out loud and quiet parts."),
    passThroughRow<Kind::Multiband>("Multiband", "Squashes and lifts up to three bands for dense, loud sounds."),
    passThroughRow<Kind::Bode>("Bode", "Frequency shifting: metallic, bell-like and spiralling sounds."),
    passThroughRow<Kind::Splitter>("Splitter", "Splits the sound into bands, each with its own effect chain."),
    passThroughRow<Kind::Utility>("Utility", "Gain, width, pan, polarity, mono checks and basic tone."),
};

static_assert(std::size(kRows) == kNumKinds, "one row per effect kind");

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

} // namespace

std::span<const KindRow> kindRows()
{
    return kRows;
}

std::unique_ptr<Effect> makeEffect(Kind kind)
{
    if (!known(int(kind)))
        return std::make_unique<PassThrough>(kind);
    return kRows[int(kind)].make();
}

const KindDesc& kindDesc(int kind)
{
    return kRows[known(kind) ? kind : 0].desc();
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
