#include "fx/FxRegistry.h"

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

struct KindText {
    const char* name;
    const char* tip;
};

constexpr KindText kKindTexts[kNumKinds] = {
    {"Reverb", "Places the sound in a space, from a tight room to a minute-long cavern."},
    {"Delay", "Repeats the sound in time: clean, tape-warm, dark bucket-brigade or smeared."},
    {"Distortion", "Drives, clips, folds and crushes the sound."},
    {"Granular", "Records what passes and replays it as small grains: clouds, freezes, stutters."},
    {"Filter", "A full filter as a rack box you can place anywhere and modulate."},
    {"Chorus", "Moving copies for width and body, from pad shimmer to warped-record wobble."},
    {"Flanger", "A very short sweeping delay: the jet-plane whoosh."},
    {"Phaser", "Sweeping notches that make the sound swirl."},
    {"Tape", "Tape machines: wobble, warmth, hiss and tape echo."},
    {"Equalizer", "Turns frequency bands up or down."},
    {"Widen", "Spreads the sound across the stereo field."},
    {"Compress", "Evens out loud and quiet parts."},
    {"Multiband", "Squashes and lifts up to three bands for dense, loud sounds."},
    {"Bode", "Frequency shifting: metallic, bell-like and spiralling sounds."},
    {"Splitter", "Splits the sound into bands, each with its own effect chain."},
    {"Utility", "Gain, width, pan, polarity, mono checks and basic tone."},
};

} // namespace

const char* kindName(int kind)
{
    return kind >= 0 && kind < kNumKinds ? kKindTexts[kind].name : "Effect";
}

const char* kindTip(int kind)
{
    return kind >= 0 && kind < kNumKinds ? kKindTexts[kind].tip : "";
}

std::unique_ptr<Effect> makeEffect(Kind kind)
{
    // The kinds' own effects are added here, one line each, as they are built.
    return std::make_unique<PassThrough>(kind);
}

} // namespace vtl::fx
