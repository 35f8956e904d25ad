/*
 * Builds the names, help texts and knob ranges that describe the Distortion. The family of a type,
 * looked up in kFamilyOf, selects its front knob and, through kBack, the roles of its eight back
 * knobs; a few type numbers then get wording or ranges of their own. buildDesc assembles the
 * general description with the knobs of type 0, while TypeKnobs holds a set for each type plus
 * records that point into it. Both results live in function-local statics, so references and
 * pointers handed out stay valid until the program ends.
 */
#include "fx/Distortion.h"
#include "fx/DistortionEffect.h"
#include "fx/DistortionTables.h"

#include <array>
#include <string>
#include <vector>

namespace vtl::fx {

namespace dist {

namespace {

using b::knob;

// The numbers after the unit are the low end, the high end and the starting value, here 0, 100 and
// 40.
KnobDesc driveKnob()
{
    return knob("Drive", "How hard the sound is pushed. Up = more distortion and grit, down = clean.", "%", 0, 100, 40);
}

KnobDesc toneKnob()
{
    // In this file the trailing true goes with the knobs that run from -100 to 100 around a centre
    // of 0.
    return knob("Tone",
                "Tilts the distorted sound. Down = darker and smoother, up = brighter and fizzier. Centre = flat.", "",
                -100, 100, 0, 1.0f, true);
}

KnobDesc mixKnob()
{
    return knob("Mix", "Clean against distorted. 100 = all distortion.", "%", 0, 100, 100);
}

// Shared by the front Rate of Downsample and the back Rate of the other digital types, which both
// span 200 to 48000 Hz, so the two knobs travel alike.
constexpr float kRateSkew = 0.27375215f;

// Knob 2 of a type.
KnobDesc frontKnob(int type)
{
    switch (kFamilyOf[size_t(type)]) {
    case kAnalog:
        return knob("Bias",
                    "Shifts the circuit's resting point. Off-centre = one side clips first, a warmer, rounder bite.",
                    "", -100, 100, 0, 1.0f, true);
    case kClip:
        return knob("Knee", "How round the clipping corner is. Down = razor-sharp edges, up = softer and rounder.", "%",
                    0, 100, 30);
    case kDiode:
        // Type 12 keeps the range and start of the other Asym knobs; only the help text differs.
        if (type == 12)
            return knob("Asym",
                        "The rectify amount: centre = full flip for an octave up, top = over-rectified and harsh.", "",
                        -100, 100, 0, 1.0f, true);
        return knob("Asym", "Makes one side of the wave clip before the other. Centre = even.", "", -100, 100, 0, 1.0f,
                    true);
    case kFold:
        return knob("Symm", "Shifts the wave up or down before folding. Off-centre = lopsided, warmer folds.", "", -100,
                    100, 0, 1.0f, true);
    case kShaper:
        // The three Morph knobs share a range but start at different places: 0 for type 18, 30 for
        // type 19 and 100 for the rest of the family.
        if (type == 18)
            return knob("Morph", "Blends between the two sets of harmonic bars.", "%", 0, 100, 0);
        if (type == 19)
            return knob("Morph", "Scans through the wavetable frames.", "%", 0, 100, 30);
        return knob("Morph", "From a straight line (0) to your full drawn curve (100).", "%", 0, 100, 100);
    // The digital family lands here. Its front values are in different units, and the processing
    // reads them accordingly: hertz for type 20, bits for 21 and percent for 22. A Wrap of 40, for
    // instance, becomes a wrap point of 1 - 0.9 * 0.4 = 0.64.
    default:
        if (type == 20)
            return knob("Rate", "Lowers the sample rate: metallic, lo-fi grit.", "Hz", 200, 48000, 11025, kRateSkew);
        if (type == 21)
            return knob("Bits", "Lowers the bit depth from 16 bits down.", "bits", 1, 16, 8);
        return knob("Wrap", "How low the wrap-around point sits. Up = peaks flip over sooner.", "%", 0, 100, 40);
    }
}

// The knob of a back-knob role under a type.
KnobDesc roleKnob(Role role, int type)
{
    const bool digital = type >= 20;
    switch (role) {
    case kLowCut:
        return knob("Low Cut", "Removes lows before the distortion, 20 Hz to 1.2 kHz. Up = tighter bass.", "Hz", 20,
                    1200, 20, 0.31971806f);
    case kHiCut:
        return knob("Hi Cut", "Removes harsh treble after the distortion, 350 Hz to 22 kHz. Down = smoother.", "Hz",
                    350, 22000, 22000, 0.3181154f);
    case kEmphasis:
        return knob("Emphasis",
                    "Which end distorts more: up = the highs fizz, down = the lows get fatter, centre = even.", "",
                    -100, 100, 0, 1.0f, true);
    case kSag:
        return knob("Sag", "Loud playing pulls the supply down. Up = bloom, squash and darker swells.", "%", 0, 100, 0);
    case kRecovery:
        return knob("Recovery", "How fast the sag lets go. Down = sputtering, up = quick recovery.", "%", 0, 100, 50);
    case kDrift:
        return knob("Drift", "A slow random wander of the circuit plus a little wobble. Up = more alive.", "%", 0, 100,
                    0);
    case kDriftRate:
        return knob("Drift Rate", "Speed of that wander, 0.02 to 30 Hz.", "Hz", 0.02f, 30, 0.5f, 0.18995580f);
    case kSnarl:
        if (type == 3)
            return knob("Snarl", "Adds a square sub-octave that follows the note.", "%", 0, 100, 0);
        // Type 12 is included here although its Asym text is special.
        if (type >= 9 && type <= 12)
            return knob("Snarl", "Feedback around the diodes: a screaming, singing edge.", "%", 0, 100, 0);
        return knob("Snarl", "Extra feedback and memory in the circuit: a grittier growl.", "%", 0, 100, 0);
    case kWidth:
        return knob("Width",
                    "Stereo drive. 50 = even; up = left and right drive differently; down = only the centre distorts.",
                    "%", 0, 100, 50);
    case kBias:
        return knob("Bias", "Shifts the wave off centre before clipping, for a warmer, lopsided tone.", "", -100, 100,
                    0, 1.0f, true);
    case kGap:
        return knob("Gap", "A dead zone where quiet parts drop out. Up = notes tear and sputter.", "%", 0, 100, 0);
    case kPunch:
        return knob("Punch",
                    "Centre = off. Down = attacks stay clean and the tail breaks up; up = attacks get smashed.", "",
                    -100, 100, 0, 1.0f, true);
    case kFeedback:
        if (digital)
            return knob("Feedback", "Digital feedback that rings and grows; the top half is darker.", "%", 0, 100, 0);
        return knob("Feedback", "Feeds the distortion back into itself; above about 75 it screams on its own.", "%", 0,
                    100, 0);
    case kKnee: return knob("Knee", "How gently the diodes start to clip. Up = smoother.", "%", 0, 100, 50);
    case kDeadZone:
        return knob("Dead Zone", "A level quiet parts must pass to be heard. Up = gated, sputtering breakup.", "%", 0,
                    100, 0);
    case kSlew: return knob("Slew", "Slows the wave's edges. Up = sludgier, duller tone.", "%", 0, 100, 0);
    case kStages:
        return knob("Stages", "How many times the wave folds, 1 to 32. Up = brighter and buzzier.", "", 1, 32, 6,
                    0.37990049f);
    case kSpacing: return knob("Spacing", "How far apart the folds sit. Changes the fold colour.", "%", 0, 100, 50);
    case kRebound: return knob("Rebound", "How hard each fold bounces back.", "%", 0, 100, 100);
    case kCorner: return knob("Corner", "Rounds the fold corners. Up = smoother.", "%", 0, 100, 0);
    case kSmooth:
        if (digital)
            return knob("Smooth", "Softens the digital steps.", "%", 0, 100, 0);
        return knob("Smooth", "Blurs the curve so harsh corners round off.", "%", 0, 100, 0);
    case kBeyond:
        return knob("Beyond", "What happens past the curve's edge. 0 = clamp, 50 = fold back, 100 = wrap around.", "%",
                    0, 100, 0);
    case kSquash: return knob("Squash", "Levels the input so quiet notes travel the whole curve too.", "%", 0, 100, 0);
    case kRateBits:
        // Downsample already has the rate on its front, so its back knob is the bit depth; types
        // 21 and 22 get the rate instead. Both start at their neutral end: 48000 makes secondCrush
        // return its input, and 16 bits skips quantising in Downsample characters that set no bit
        // limit of their own.
        if (type == 20)
            return knob("Bits", "A second crush on the back: the bit depth.", "bits", 1, 16, 16);
        return knob("Rate", "A second crush on the back: the sample rate. All the way up = off.", "Hz", 200, 48000,
                    48000, kRateSkew);
    case kDither:
        return knob("Dither", "A whisper of noise before the crush that smooths harsh steps into soft hiss.", "%", 0,
                    100, 0);
    case kJitter:
        return knob("Jitter", "Makes the digital clock unsteady. Up = a wobbly, warbly crush.", "%", 0, 100, 0);
    // Shares the default branch, so a role without its own case still yields a usable knob.
    case kSpread:
    default:
        return knob("Spread", "Runs the right clock faster than the left for stereo crush. 0 = the same.", "%", 0, 100,
                    0);
    }
}

// Every type's own knobs and pill name with the variant records pointing at them.
struct TypeKnobs {
    // The records hold addresses of elements in these arrays. Fixed-size arrays keep those
    // addresses steady, but a copied or moved TypeKnobs would still point into the object it came
    // from, so it has to be used where it was built.
    std::array<KnobDesc, kNumTypes> front;
    std::array<std::array<KnobDesc, 8>, kNumTypes> back;
    std::array<std::string, kNumFamilies> pills;
    std::array<KindVariant, kNumTypes> records{};

    TypeKnobs()
    {
        // One string per family; every type of a family points at the same one.
        for (int f = 0; f < kNumFamilies; ++f)
            pills[size_t(f)] = kFamilyPills[size_t(f)];
        for (int t = 0; t < kNumTypes; ++t) {
            const int family = kFamilyOf[size_t(t)];
            front[size_t(t)] = frontKnob(t);
            KindVariant& r = records[size_t(t)];
            // Slots follow the layout of buildDesc: 1 is the front knob and 4 to 11 are the back
            // knobs. Slots 0, 2 and 3 are left as initialised, because Drive, Tone and Mix do not
            // vary by type.
            r.knobs[1] = &front[size_t(t)];
            for (size_t j = 0; j < 8; ++j) {
                back[size_t(t)][j] = roleKnob(kBack[size_t(family)][j], t);
                r.knobs[4 + j] = &back[size_t(t)][j];
            }
            r.pillNames[1] = &pills[size_t(family)];
        }
    }
};

// Constructs the tables in place on the first call and returns a reference, which keeps the
// pointers inside the records correct. The language guarantees a single construction even if two
// threads arrive together.
const TypeKnobs& typeKnobs()
{
    static const TypeKnobs knobs;
    return knobs;
}

KindDesc buildDesc()
{
    KindDesc d;
    d.kind = Kind::Distortion;
    // Pushed in type order, so an entry's position is the type number that DistortionVariant
    // expects.
    for (int t = 0; t < kNumTypes; ++t)
        d.types.push_back(TypeDesc{kTypeNames[size_t(t)], kFamilyNames[size_t(kFamilyOf[size_t(t)])], charactersOf(t)});
    d.knobs[0] = driveKnob();
    // Type 0 and the Analog roles stand in as the general front and back knobs.
    d.knobs[1] = frontKnob(0);
    d.knobs[2] = toneKnob();
    d.knobs[3] = mixKnob();
    for (size_t j = 0; j < 8; ++j)
        d.knobs[4 + j] = roleKnob(kBack[kAnalog][j], 0);
    d.pillNames = {"Auto", "Slam", ""};
    d.menuNames = {"Character", "Quality"};
    d.menu2Options = {"Off", "Standard", "High", "Ultra"};
    d.hasBack = true;
    d.sync = SyncInfo{};
    d.knobText = nullptr;
    d.card = CardStart{.menu2 = 1.0f};
    d.dice = DiceHints{.placedAs = Kind::Distortion};
    d.graph = GraphRules{.qualityMenu = true};
    return d;
}

} // namespace

std::vector<std::string> charactersOf(int type)
{
    std::vector<std::string> names;
    // An unknown type gives an empty list.
    if (type < 0 || type >= kNumTypes)
        return names;
    // The name table is flat, with kMaxCharacters slots reserved for each type, so the stride
    // stays the same even for a type with fewer characters.
    for (int c = 0; c < characterCount(type); ++c)
        names.emplace_back(kCharacterNames[size_t(type * kMaxCharacters + c)]);
    return names;
}

// Does no range check: the caller must pass a type in 0..22. The reference stays valid for the
// life of the program.
const KnobDesc& frontKnobOf(int type)
{
    return typeKnobs().front[size_t(type)];
}

// Here too the caller must keep to the range, with j in 0..7 counting the back knobs in kBack
// order; j = 0 is knob slot 4.
const KnobDesc& backKnobOf(int type, int j)
{
    return typeKnobs().back[size_t(type)][size_t(j)];
}

} // namespace dist

const KindDesc& DistortionDesc()
{
    static const KindDesc desc = dist::buildDesc();
    return desc;
}

const KindVariant* DistortionVariant(int type)
{
    // Checked before the tables are touched, so an invalid type does not trigger their
    // construction.
    if (type < 0 || type >= dist::kNumTypes)
        return nullptr;
    return &dist::typeKnobs().records[size_t(type)];
}

} // namespace vtl::fx
