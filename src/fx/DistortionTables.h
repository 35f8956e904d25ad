/*
 * These compile-time tables turn a distortion type number into its names, family, knob layout and
 * character settings. A type leads through kFamilyOf to a family, and the family picks the row of
 * kBack that says which role each back knob carries. storedPlain gives the scale in which a role's
 * value is kept, and neutralRole supplies the value for roles the type has no knob for. A type and
 * a character together pick a name from kCharacterNames and a row from kChar. The tables are tied
 * together by position alone, so a reordered enum or list must be changed in all of them.
 */
#pragma once

#include <array>
#include <string>
#include <vector>

// The Distortion's vocabulary as the descriptor and the signal path read it:
// types, families, characters, the character table and the back-knob roles.
namespace vtl::fx::dist {

// These sizes fix the lengths of the arrays below. A new type needs an entry in kTypeNames,
// kFamilyOf and kChar, plus eight slots in kCharacterNames; an entry left out at the end would be
// filled with null or zero and still compile.
constexpr int kNumTypes = 23;
constexpr int kNumFamilies = 6;
constexpr int kMaxCharacters = 8;
constexpr int kNumRoles = 27;

// The values index kFamilyNames, kFamilyPills and the rows of kBack, and kFamilyOf holds the same
// numbers written as plain integers.
enum Family { kAnalog, kClip, kDiode, kFold, kShaper, kDigital };

// Indices into a Distortion's role values.
enum Role {
    // The order here is free of the knob order: kSmooth sits on knob 9 in the Shaper family but on
    // knob 8 in the Digital one, and kBack makes that link.
    kLowCut,
    kHiCut,
    kEmphasis,
    kSag,
    kRecovery,
    kDrift,
    kDriftRate,
    kSnarl,
    kWidth,
    kBias,
    kGap,
    kPunch,
    kFeedback,
    kKnee,
    kDeadZone,
    kSlew,
    kStages,
    kSpacing,
    kRebound,
    kCorner,
    kSmooth,
    kBeyond,
    kSquash,
    kRateBits, // type 20: "Bits"; types 21, 22: "Rate"
    kDither,
    kJitter,
    kSpread,
};

// Indexed by type number. The signal path compares against these positions directly, for example
// 16 for "Shaper" and 18 for "Harmonics", so entries can't be moved without changing that code.
constexpr std::array<const char*, kNumTypes> kTypeNames = {
    "Tube",      "Tape",        "Transformer", "Stomp Box", "Overdrive",  "Soft Clip",   "Hard Clip", "Zero-Square",
    "Slew Clip", "Diode 1",     "Diode 2",     "Asym",      "Rectify",    "Linear Fold", "Sine Fold", "West Coast",
    "Shaper",    "Shaper Asym", "Harmonics",   "Table",     "Downsample", "Bitcrush",    "Overflow",
};

constexpr std::array<const char*, kNumFamilies> kFamilyNames = {"Analog", "Clip", "Diode", "Fold", "Shaper", "Digital"};

// Types of one family are neighbours: 0..4, 5..8, 9..12, 13..15, 16..19 and 20..22. Type 17, for
// example, gives 4, the Shaper family.
constexpr std::array<int, kNumTypes> kFamilyOf = {0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2, 2, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5};

// One label per family for the same switch, so its effect depends on the type in use; in the
// Shaper family it is "Sym", which keeps the odd part of the curve.
constexpr std::array<const char*, kNumFamilies> kFamilyPills = {"Slam", "Wrap", "Octave", "Track", "Sym", "Clean"};

// The roles of back knobs 5..12 per family.
constexpr std::array<std::array<Role, 8>, kNumFamilies> kBack = {{
    {kLowCut, kHiCut, kEmphasis, kSag, kRecovery, kDrift, kDriftRate, kSnarl},
    {kLowCut, kHiCut, kEmphasis, kWidth, kBias, kGap, kPunch, kFeedback},
    {kLowCut, kHiCut, kEmphasis, kWidth, kKnee, kDeadZone, kSlew, kSnarl},
    {kLowCut, kHiCut, kEmphasis, kStages, kSpacing, kRebound, kCorner, kWidth},
    {kLowCut, kHiCut, kEmphasis, kWidth, kSmooth, kBias, kBeyond, kSquash},
    {kLowCut, kHiCut, kRateBits, kSmooth, kDither, kJitter, kSpread, kFeedback},
}};

// Roles whose plain value is stored as it is; the others are divided by 100.
constexpr bool storedPlain(int role)
{
    // These five keep the knob's own unit, such as a frequency or a number of stages. A Smooth of
    // 50, by contrast, is stored as 0.5, which is the range the shaper's formulas expect.
    return role == kLowCut || role == kHiCut || role == kDriftRate || role == kStages || role == kRateBits;
}

// A role's value while no knob of the type carries it.
constexpr float neutralRole(int role, int type)
{
    // The values are in stored form, after any division by 100. The 0.5 for kWidth therefore
    // stands for a knob at 50, while the 0.5 for kDriftRate is already in that knob's own unit.
    switch (role) {
    case kLowCut: return 20.0f;
    case kHiCut: return 22000.0f;
    case kRecovery:
    case kDriftRate:
    case kWidth:
    case kKnee:
    case kSpacing: return 0.5f;
    case kStages: return 6.0f;
    case kRebound: return 1.0f;
    // One role has two units, so the type decides: 16 for type 20, where the knob means bits, and
    // 48000 for the others, where it means a rate.
    case kRateBits: return type == 20 ? 16.0f : 48000.0f;
    default: return 0.0f;
    }
}

// A flat table with eight slots per type, so character c of type t is at t * 8 + c. The source
// rows hold seven names and don't line up with the types. Unused slots must stay nullptr and come
// after the type's names; dropping one would shift the names of the later types.
constexpr std::array<const char*, kNumTypes* kMaxCharacters> kCharacterNames = {
    "12AX7 Tight",  "12AX7 Round", "12AU7 Line", "6V6 Power",   "Starved",      "Cold Clip",  "Blocking",
    "Vari-Gain",    "Reel 15",     "Soft Reel",  "Reel 30",     "Cassette",     "Chrome II",  "Dub Plate",
    "Worn",         "Under-Bias",  "Round Iron", "Snap Iron",   "Clean Iron",   "Bloom Iron", "Cheap Line",
    "Ge Radio",     "DC Magnet",   "Toroid",     "Green Drive", "Yellow Drive", "Blend Ge",   "Open Drive",
    "LED Clip",     "MOSFET",      "Mid Scoop",  "Starved 9V",  "LM308 Dist",   "TL071 Dist", "Tight Dist",
    "Sustain Fuzz", "Plexi",       "High-Gain",  "Slew Kill",   "Dying 9V",     "Diff Pair",  "Glue",
    "Dense",        "Growl",       nullptr,      nullptr,       nullptr,        nullptr,      "Razor",
    "Rails",        "Wrap Tip",    "Modulo",     nullptr,       nullptr,        nullptr,      nullptr,
    "Comparator",   "Duty",        "Octave",     "Sub Oct",     "PWM Env",      nullptr,      nullptr,
    nullptr,        "Fast",        "Slow",       "Asym",        "Charge",       "Stick",      "Ring",
    "Bounce",       "Stereo",      "Silicon",    "Germanium",   "LED",          "Schottky",   "Stacked",
    "MOSFET",       "Log",         "Leaky",      "Class B",     "Class AB",     "Gate",       "Ge Bridge",
    "Push-Pull",    "Sputter",     "Half Gate",  "Ratchet",     "Ge/Si",        "Si/LED",     "2-Up-1-Dn",
    "Grid Bias",    "Amp Curve",   "Half Hard",  "Screamer",    "Collapse",     "Bridge",     "Half Wave",
    "Doubler",      "Octave Up",   "Ringer",     "Rect Fuzz",   "Xformer",      "Over-Rect",  "Tri Fold",
    "Ladder",       "Compressed",  "Expanded",   "Lossy",       "Runaway",      "Rounded",    "Brk Mirror",
    "Shaper",       "Bell",        "Brass",      "Formant",     "Cluster",      "Hollow",     "Ripple",
    "Chime",        "Five Cell",   "Extended",   "Deep Fold",   "Lockhart",     "Metalizer",  "Six Cell",
    "Timbre Swp",   "Cold Solder", "Clean",      "Log",         "Razor",        "Glass",      "Twice",
    "Growl",        "Sticky",      "Squeeze",    "Direct",      "Halves",       "Log Both",   "Razor",
    "Glass",        "Twice",       "Growl",      "Bias Walk",   "Pure",         "Index",      "Odd Only",
    "Even Only",    "Ramp",        "Comb",       "Stretch",     "Beyond",       "Frame",      "Sweep",
    "Mip",          "Spectral",    "Half",       "Phase",       "Noise",        "Two-Table",  "Modern",
    "Sampler 12",   "Sampler 8",   "Telephone",  "Warble",      "Trk + Hold",   "Peak Hold",  "Shatter",
    "Linear",       "Zero-Sq",     "Sputter",    "Telephone",   "A-Law",        "Shaped",     "12-Bit",
    "Overs",        "Overflow",    "Twos Comp",  "Bounce",      "Mirror",       "XOR",        "Rotate",
    "Soft Wrap",    "Melt",
};

// How many characters a type has (menu 1's choices).
constexpr int characterCount(int type)
{
    // Counting stops at the first nullptr, so a gap would hide the names behind it. Type 5 starts
    // at slot 40, has names up to slot 43 and gives 4. The type must be 0..22, since the index
    // isn't checked here.
    int n = 0;
    while (n < kMaxCharacters && kCharacterNames[size_t(type * kMaxCharacters + n)] != nullptr)
        ++n;
    return n;
}

// The names of a type's characters, menu 1's choices; empty outside 0..22.
std::vector<std::string> charactersOf(int type);

// A character's row: dB added to the drive, then three type-specific values.
struct CharRow {
    float driveDb, param1, param2, param3;
};

using CharRows = std::array<CharRow, kMaxCharacters>;

// (0, c, 0, 0) for character c.
constexpr CharRows indexRows()
{
    // Used for types whose characters differ in the algorithm and not in tuning: param1 carries
    // the character number, which shapeOnce, for example, turns into its mode.
    CharRows r{};
    for (int c = 0; c < kMaxCharacters; ++c)
        r[size_t(c)] = {0.0f, float(c), 0.0f, 0.0f};
    return r;
}

// Outer index is the type, inner index the character. Types 5, 6 and 7 list fewer than eight rows,
// and the rest are zero, matching their empty name slots. What param1 to param3 mean changes from
// type to type, so values can't be copied between types.
constexpr std::array<CharRows, kNumTypes> kChar = {{
    {{{6, .25f, 1.4f, 0},
      {3, .35f, .9f, 0},
      {0, .15f, .8f, 0},
      {3, .08f, 1, 5},
      {8, .45f, 1.2f, 1},
      {4, .2f, 1.1f, 2},
      {6, .3f, 1.2f, 3},
      {4, .25f, 1, 4}}},
    {{{2, 2, .15f, 16000},
      {0, 1.5f, .2f, 14000},
      {2, 2.5f, .1f, 20000},
      {4, 1.8f, .25f, 9000},
      {1, 2.2f, .12f, 13000},
      {5, 1.6f, .3f, 7000},
      {4, 1.7f, .25f, 8000},
      {6, 3, .35f, 11000}}},
    {{{3, 120, 2.5f, 0},
      {5, 200, 3.5f, .05f},
      {0, 80, 1.8f, 0},
      {4, 150, 3, 0},
      {6, 300, 3, .15f},
      {6, 250, 2, .3f},
      {3, 100, 3, .4f},
      {1, 60, 2, 0}}},
    {{{6, 720, 0, 1},
      {9, 500, 1, 1},
      {6, 600, 2, 1.5f},
      {6, 0, 0, .5f},
      {8, 720, 1, 1},
      {8, 650, 3, 1},
      {8, 1200, 0, .7f},
      {10, 720, 1, 1}}},
    {{{4, .3f, 1, 0},
      {4, 0, 1, 0},
      {6, 0, 1, 0},
      {10, 0, 2, .02f},
      {2, 0, 1, 0},
      {8, 0, 2, 0},
      {4, 1, 1, 0},
      {6, .2f, 1, .03f}}},
    {{{0, 0, 0, 0}, {0, 1, 0, 0}, {6, 2, 0, 0}, {3, 3, 0, 0}}},
    {{{0, 0, 0, 0}, {0, 1, 0, 0}, {0, 2, 0, 0}, {0, 3, 0, 0}}},
    {{{0, 0, 0, 0}, {0, 1, 0, 0}, {0, 2, 0, 0}, {0, 3, 0, 0}, {0, 4, 0, 0}}},
    {{{0, 20000, 20000, 0},
      {0, 3000, 3000, 0},
      {0, 12000, 2500, 0},
      {0, 8000, 8000, 1},
      {0, 8000, 8000, 2},
      {0, 6000, 6000, 3},
      {0, 6000, 6000, 4},
      {0, 9000, 4000, 0}}},
    {{{0, .7f, 1, 0},
      {0, .35f, .5f, 0},
      {0, 1.6f, 1.5f, 0},
      {0, .3f, .8f, 0},
      {0, 1.4f, 1.2f, 0},
      {0, 1, .8f, .2f},
      {0, .7f, 1, 1},
      {0, .7f, 1, 2}}},
    {{{0, .25f, 0, 0},
      {0, .08f, 0, 0},
      {0, .2f, 1, 0},
      {0, .15f, 0, 1},
      {0, .1f, 2, 0},
      {0, .15f, 3, 0},
      {0, .3f, 4, 0},
      {0, .2f, 5, 0}}},
    {{{0, .35f, .7f, 2},
      {0, .7f, 1.6f, 4},
      {0, 1.4f, .7f, 4},
      {0, .4f, 3, 8},
      {0, 1, 1, -1},
      {0, .5f, 9, 20},
      {0, .6f, 1.2f, 2},
      {0, .6f, 2, -2}}},
    {{{0, .05f, 0, 0},
      {0, 0, 1, 0},
      {0, 0, 2, 0},
      {0, 0, 3, 0},
      {0, 0, 4, 0},
      {0, 0, 5, 0},
      {0, 0, 6, 0},
      {0, .3f, 7, 0}}},
    {{{0, 1, 1, 0},
      {0, 1, 1, 1},
      {0, .7f, 1, 0},
      {0, 1, 1.3f, 0},
      {0, 1, 1, 2},
      {0, 1.25f, 1, 0},
      {0, 1, 1, 3},
      {0, 1, 1, 4}}},
    indexRows(),
    {{{0, 5, 1, 0},
      {0, 6, 1.3f, 0},
      {4, 5, 1, 0},
      {0, 5, 1, 1},
      {0, 5, 1, 2},
      {0, 6, 1, 0},
      {0, 5, 1, 3},
      {0, 5, 1, 4}}},
    indexRows(),
    indexRows(),
    indexRows(),
    indexRows(),
    indexRows(),
    indexRows(),
    indexRows(),
}};

} // namespace vtl::fx::dist
