/*
 * Builds instruments as plain parameter lists by layering table data; no audio is rendered here. A
 * request for number n picks row n of the instrument table, and that row names a model and a
 * category. The recipe starts at its defaults, takes the model's base settings, then the row's own
 * tweaks, then a loudness trim, and is finally flattened into the params vector. The row number is
 * the shared key between the listing, the trims and the lookup, so rows and trims must be
 * inserted, removed and moved together. The tables are built on first use and only read
 * afterwards.
 */
#include "factory/FactoryOrganics.h"

#include "osc/OrganicsRecipe.h"

#include <initializer_list>
#include <iterator>
#include <vector>

namespace vtl {

namespace {

using osc::organics::Recipe;

// Recipe fields by their position in the params vector.
enum Field : int {
    // Whole numbers such as 13313 travel as float here, which is exact up to 2^24. A row that sets
    // this field replaces the model's number outright and adds nothing to it: Funk Clavier turns
    // model 4's 111 into 11.
    Articulations,
    // No model or row writes this field, so its final value is the Recipe default plus the trim
    // from kTrimDb.
    LevelDb,
    Brightness,
    // The scale depends on the model: model 0 and its rows stay at 0.004 or below, while models 1
    // and 2 write 7.1 and 6.27. Don't copy a value from one model to another.
    Inharmonicity,
    // Of the models that set Sustains, only model 8 writes a Decay; the others leave the Recipe
    // default in place.
    Decay,
    DecayTilt,
    PartialDamping,
    // The tables stay between 0.08 and 0.45 for this field.
    Position,
    // A whole number from 1 to 6 in the tables, stored as float. Rows that change it usually
    // change Detune as well: Blues Harp takes model 7 from 3 strings and detune 14 to 1 and 0.
    Strings,
    Detune,
    // Body1 to Body3 are overridden one by one, so a row that sets only some of them mixes with
    // its model. Parlour Upright changes Body1 to 160 and keeps model 0's 290 and 950. Changing a
    // model's values therefore also moves such rows.
    Body1,
    Body2,
    Body3,
    BodyQ,
    // Models 3 and 5 set this to 0 but still write Body1 to BodyQ, so a row could raise the mix
    // alone without falling back on the Recipe defaults for those four.
    BodyMix,
    Noise,
    // Written by models 5 to 12, the same ones that set Sustains. The other models and their rows
    // keep the Recipe default.
    Attack,
    // Every instrument on model 13 ends up with Release equal to its Decay. Rosewood Marimba, for
    // example, sets 1.6 to match the Decay it inherits, because the model's own Release is 3. Keep
    // the two in step when changing either.
    Release,
    // A whole number from 0 to 10 in the tables. No model writes it, so a row that doesn't name
    // one gets the Recipe default.
    Variant,
    // Only rows write this, never a model. Reed Haze's explicit 0 replaces whatever the Recipe
    // starts with, so it isn't a redundant entry.
    TremoloRate,
    Drive,
    KeySpread,
    Mechanics,
    // Positive values in the tables run from 180 to 3500, but models 6 and 10 write -3. Negative
    // numbers are thus legal input and must not be clamped away here.
    MechanicsFreq,
    // Models 5 to 12 write 1. No row overrides it, so this property follows from the model alone.
    Sustains,
    VelocityCurve,
    // Not written by any table, yet it must stay last, because the count check below is based on
    // it.
    Octave,
};

// Catches a field added to or removed from only one side. It can't see a change of order, so the
// enumerators must be kept in the numbering of Recipe::field() by hand.
static_assert(Octave + 1 == Recipe::kNumFields);

// One override: which field to replace and with what. Whole constants need no suffix in the
// tables, since brace initialisation accepts an int constant that float can hold exactly.
struct Setting {
    Field field;
    float value;
};
using Settings = std::vector<Setting>;

// One row of the instrument table. It holds only the differences from its model, so an empty tweak
// list, as for Hall Grand, means the model's sound with just the trim added.
struct Instrument {
    const char* name;
    // Used as an array index without a check, so it must stay within 0 to 8.
    int category; // into kCategories
    // A number outside this range would select no base settings, and the row's tweaks would then
    // sit directly on the Recipe defaults.
    int model;    // 0..13
    // Applied in list order after the model, so these values win over the model's.
    Settings tweak;
};

// The position here is the number used in the rows. New names belong at the end, or the category
// numbers in the rows have to be renumbered.
constexpr const char* kCategories[] = {"Keyboards",     "Bellows & Pipes",  "Bowed",  "Fretted & Plucked", "Woodwinds",
                                       "Brass & Horns", "Mallets & Chimes", "Voices", "Hand Percussion"};

// Loudness trims in dB, added to levelDb, by instrument.
constexpr float kTrimDb[] = {
    -4.7f, -4.4f, -5.4f, -5.4f, -4.9f, -4.4f, -5.7f, -5.1f, -1.4f, 0.9f,  1.8f,  5.1f,  5.5f,  2.5f,  -3.6f,
    -4.8f, -4.7f, -3.1f, -7.1f, -2.2f, -6.4f, -2.3f, 0.5f,  -2.1f, 1.7f,  -0.4f, -1.6f, 11.7f, 11.3f, 9,
    8.3f,  6.8f,  8.1f,  9.7f,  4.7f,  3.7f,  6.5f,  8.5f,  7.5f,  10,    0.9f,  -1.8f, -1.5f, -1,    -1.7f,
    3.1f,  0.1f,  -4.8f, -2,    0.1f,  -2.5f, -1.4f, -1.9f, -2.4f, -0.2f, 0.4f,  -1.6f, -3.7f, 0.5f,  -1.1f,
    -0.7f, -0.9f, -0.8f, -1.8f, -1.9f, 1.2f,  -0.4f, -0.5f, 5.5f,  -1.7f, -0.8f, -0.8f, -1.2f, -0.9f,
};
// The instrument table has 74 rows as well, but this checks only the trims. A row added without a
// trim would be listed and counted, while makeFactoryOrganics returns null for the last index.
static_assert(std::size(kTrimDb) == 74);

// The values each model writes over the recipe defaults.
const Settings& modelBase(int model)
{
    // clang-format off
    static const Settings bases[] = {
        // 0
        {{Articulations, 13}, {Brightness, 0.55f}, {Inharmonicity, 0.0004f}, {Decay, 9}, {DecayTilt, 0.75f},
         {PartialDamping, 1.2f}, {Position, 0.125f}, {Strings, 3}, {Detune, 0.8f}, {Body1, 110}, {Body2, 290},
         {Body3, 950}, {BodyQ, 1.5f}, {BodyMix, 0.25f}, {Release, 0.25f}, {KeySpread, 0.6f}, {Mechanics, 0.05f},
         {MechanicsFreq, 180}, {VelocityCurve, 1.8f}},
        // 1
        {{Articulations, 37}, {Brightness, 0.55f}, {Inharmonicity, 7.1f}, {Decay, 4}, {DecayTilt, 0.5f}, {Body1, 200},
         {Body2, 800}, {Body3, 3000}, {BodyQ, 1}, {BodyMix, 0.1f}, {Release, 0.12f}, {Drive, 0.5f}, {KeySpread, 0.3f},
         {Mechanics, 0.03f}, {MechanicsFreq, 3000}},
        // 2
        {{Articulations, 37}, {Brightness, 0.55f}, {Inharmonicity, 6.27f}, {Decay, 2.5f}, {DecayTilt, 0.5f},
         {Body1, 250}, {Body2, 900}, {Body3, 2500}, {BodyQ, 1}, {BodyMix, 0.1f}, {Release, 0.1f}, {Drive, 0.45f},
         {KeySpread, 0.3f}, {Mechanics, 0.03f}, {MechanicsFreq, 2500}},
        // 3
        {{Articulations, 5}, {Brightness, 0.55f}, {Decay, 3.5f}, {DecayTilt, 0.5f}, {Body1, 300}, {Body2, 1000},
         {Body3, 3000}, {BodyQ, 1}, {BodyMix, 0}, {Release, 0.15f}, {KeySpread, 0.3f}},
        // 4
        {{Articulations, 111}, {Brightness, 0.5f}, {Decay, 3.5f}, {DecayTilt, 0.5f}, {Position, 0.14f}, {Strings, 1},
         {Body1, 98}, {Body2, 205}, {Body3, 430}, {BodyQ, 2}, {BodyMix, 0.4f}, {Release, 0.3f}, {KeySpread, 0.3f},
         {Mechanics, 0.03f}, {MechanicsFreq, 2500}, {VelocityCurve, 1.5f}},
        // 5
        {{Articulations, 2081}, {Brightness, 0.6f}, {Body1, 300}, {Body2, 1000}, {Body3, 3000}, {BodyQ, 1},
         {BodyMix, 0}, {Attack, 0.004f}, {Release, 0.02f}, {KeySpread, 0.5f}, {Mechanics, 0.06f},
         {MechanicsFreq, 2500}, {Sustains, 1}, {VelocityCurve, 0.3f}},
        // 6
        {{Articulations, 1025}, {Body1, 400}, {Body2, 1200}, {Body3, 2500}, {BodyQ, 1}, {BodyMix, 0.15f},
         {Noise, 0.03f}, {Attack, 0.07f}, {Release, 0.25f}, {KeySpread, 0.7f}, {Mechanics, 0.05f},
         {MechanicsFreq, -3}, {Sustains, 1}, {VelocityCurve, 0.2f}},
        // 7
        {{Articulations, 1059}, {Brightness, 0.55f}, {Strings, 3}, {Detune, 14}, {Body1, 500}, {Body2, 1500},
         {Body3, 3000}, {BodyQ, 1.5f}, {BodyMix, 0.3f}, {Noise, 0.02f}, {Attack, 0.04f}, {Release, 0.08f},
         {KeySpread, 0.4f}, {Sustains, 1}, {VelocityCurve, 1}},
        // 8
        {{Articulations, 1083}, {Brightness, 0.55f}, {Decay, 1}, {Position, 0.12f}, {Strings, 1}, {Body1, 280},
         {Body2, 460}, {Body3, 2900}, {BodyQ, 2.5f}, {BodyMix, 0.55f}, {Noise, 0.06f}, {Attack, 0.08f},
         {Release, 0.25f}, {KeySpread, 0.2f}, {Mechanics, 0.04f}, {MechanicsFreq, 3500}, {Sustains, 1},
         {VelocityCurve, 1.3f}},
        // 9
        {{Articulations, 1415}, {Brightness, 0.55f}, {Body1, 520}, {Body2, 1450}, {Body3, 2700}, {BodyQ, 1.8f},
         {BodyMix, 0.45f}, {Noise, 0.05f}, {Attack, 0.04f}, {Release, 0.12f}, {KeySpread, 0.2f}, {Mechanics, 0.03f},
         {MechanicsFreq, 1500}, {Sustains, 1}, {VelocityCurve, 1.4f}},
        // 10
        {{Articulations, 1155}, {Brightness, 0.5f}, {Body1, 900}, {Body2, 2100}, {Body3, 4200}, {BodyQ, 1},
         {BodyMix, 0.1f}, {Noise, 0.12f}, {Attack, 0.06f}, {Release, 0.15f}, {KeySpread, 0.2f}, {Mechanics, 0.06f},
         {MechanicsFreq, -3}, {Sustains, 1}, {VelocityCurve, 1.2f}},
        // 11
        {{Articulations, 1419}, {Brightness, 0.6f}, {Body1, 1200}, {Body2, 2400}, {Body3, 3500}, {BodyQ, 1.5f},
         {BodyMix, 0.35f}, {Noise, 0.02f}, {Attack, 0.03f}, {Release, 0.15f}, {KeySpread, 0.25f}, {Sustains, 1},
         {VelocityCurve, 1.5f}},
        // 12
        {{Articulations, 13313}, {Brightness, 0.5f}, {Strings, 5}, {Detune, 10}, {Body1, 700}, {Body2, 1220},
         {Body3, 2600}, {BodyQ, 4}, {BodyMix, 0.95f}, {Noise, 0.02f}, {Attack, 0.25f}, {Release, 0.35f},
         {KeySpread, 0.8f}, {Sustains, 1}, {VelocityCurve, 1.2f}},
        // 13
        {{Articulations, 525}, {Brightness, 0.5f}, {Decay, 1.6f}, {DecayTilt, 0.7f}, {PartialDamping, 2},
         {Detune, 1.5f}, {Body1, 180}, {Body2, 520}, {Body3, 1500}, {BodyQ, 1.2f}, {BodyMix, 0.15f}, {Release, 3},
         {KeySpread, 0.45f}, {Mechanics, 0.02f}, {MechanicsFreq, 3000}},
    };
    // clang-format on
    static const Settings none;
    // Both choices are const lvalues of the same type, so the reference points at static storage
    // and no temporary is made. An unknown model yields the empty list, which makes apply() do
    // nothing.
    return model >= 0 && model < int(std::size(bases)) ? bases[model] : none;
}

// Returns the rows in index order. Inserting a row in the middle renumbers all later instruments
// and shifts them against kTrimDb: a new row at 27 would take Standup Bass's trim of 11.7 dB. The
// static is initialised once even when threads race to the first call, and the reference stays
// valid until the program ends.
const std::vector<Instrument>& instruments()
{
    // clang-format off
    static const std::vector<Instrument> table = {
        {"Hall Grand", 0, 0, {}},
        {"Recital Grand", 0, 0, {{Brightness, 0.45f}, {Decay, 11}, {BodyMix, 0.35f}}},
        {"Spotlight Grand", 0, 0, {{Brightness, 0.75f}, {PartialDamping, 0.8f}, {Position, 0.11f}}},
        {"Parlour Upright", 0, 0, {{Inharmonicity, 0.0011f}, {Decay, 6}, {Body1, 160}, {KeySpread, 0.4f}}},
        {"Honky Saloon", 0, 0, {{Brightness, 0.65f}, {Inharmonicity, 0.0012f}, {Decay, 5}, {Detune, 9},
            {Mechanics, 0.09f}}},
        {"Cosy Upright", 0, 0, {{Brightness, 0.35f}, {Inharmonicity, 0.001f}, {Decay, 6}, {BodyMix, 0.4f}}},
        {"Glass Hammer Piano", 0, 0, {{Brightness, 0.7f}, {Inharmonicity, 0.004f}, {PartialDamping, 0.4f},
            {Detune, 2}}},
        {"Tine Stage", 0, 1, {}},
        {"Reed Stage", 0, 2, {}},
        {"Reed Haze", 0, 2, {{Brightness, 0.35f}, {Decay, 8}, {Release, 0.6f}, {TremoloRate, 0}, {Drive, 0.25f}}},
        {"Operator Tines", 0, 3, {}},
        {"Funk Clavier", 0, 4, {{Articulations, 11}, {Brightness, 0.85f}, {Decay, 1.5f}, {DecayTilt, 0.4f},
            {Position, 0.08f}, {BodyMix, 0}, {Release, 0.03f}, {Drive, 0.2f}, {Mechanics, 0.08f}}},
        {"Wired Clavier", 0, 4, {{Articulations, 11}, {Brightness, 0.9f}, {Decay, 2}, {Position, 0.1f}, {BodyMix, 0},
            {Release, 0.05f}, {Drive, 0.55f}, {Mechanics, 0.06f}}},
        {"Quill Harpsichord", 0, 4, {{Articulations, 5}, {Brightness, 0.9f}, {Decay, 4}, {Position, 0.1f},
            {Strings, 2}, {Body1, 180}, {Body2, 400}, {Body3, 1200}, {BodyMix, 0.3f}, {Release, 0.08f}, {Variant, 1},
            {Mechanics, 0.07f}, {MechanicsFreq, 2000}, {VelocityCurve, 0.4f}}},
        {"Gospel Drawbars", 1, 5, {}},
        {"Overdrive Drawbars", 1, 5, {{Variant, 1}, {TremoloRate, 0.8f}, {Drive, 0.35f}}},
        {"Cathedral Pipes", 1, 6, {}},
        {"Chapel Positive", 1, 6, {{Attack, 0.05f}, {Variant, 1}, {KeySpread, 0.4f}, {Mechanics, 0.08f}}},
        {"Musette Bellows", 1, 7, {}},
        {"Lone Violin", 2, 8, {}},
        {"Violin Choir", 2, 8, {{Strings, 5}, {Detune, 9}, {Noise, 0.04f}, {Attack, 0.18f}, {KeySpread, 0.8f}}},
        {"Viola Choir", 2, 8, {{Strings, 4}, {Detune, 8}, {Body1, 230}, {Body2, 380}, {Body3, 2400}, {Attack, 0.18f},
            {KeySpread, 0.7f}}},
        {"Lone Cello", 2, 8, {{Brightness, 0.5f}, {Body1, 110}, {Body2, 230}, {Body3, 1100}}},
        {"Cello Choir", 2, 8, {{Strings, 4}, {Detune, 8}, {Body1, 110}, {Body2, 230}, {Body3, 1100}, {Attack, 0.2f},
            {KeySpread, 0.7f}}},
        {"Contrabass Arco", 2, 8, {{Brightness, 0.45f}, {Body1, 70}, {Body2, 150}, {Body3, 700}, {Noise, 0.08f}}},
        {"Bass Swell Pad", 2, 8, {{Brightness, 0.4f}, {Strings, 4}, {Detune, 12}, {Body1, 80}, {Body2, 180},
            {Body3, 800}, {Noise, 0.03f}, {Attack, 0.5f}, {Release, 0.8f}, {KeySpread, 0.9f}}},
        {"Silk Road Fiddle", 2, 8, {{Brightness, 0.65f}, {Body1, 600}, {Body2, 1400}, {Body3, 3200}, {BodyQ, 3},
            {BodyMix, 0.6f}, {Noise, 0.08f}}},
        {"Standup Bass", 2, 4, {{Brightness, 0.35f}, {Decay, 2.5f}, {Position, 0.2f}, {Body1, 70}, {Body2, 140},
            {Body3, 400}, {BodyMix, 0.45f}, {Release, 0.15f}}},
        {"Walking Pizz", 2, 4, {{Brightness, 0.45f}, {Decay, 1.8f}, {Position, 0.25f}, {Body1, 80}, {Body2, 160},
            {Body3, 500}, {BodyMix, 0.5f}, {Release, 0.12f}}},
        {"Archtop Six", 3, 4, {{Brightness, 0.6f}, {Body1, 120}, {Body2, 240}, {Body3, 500}}},
        {"Pedal Harp", 3, 4, {{Articulations, 73}, {Brightness, 0.45f}, {Decay, 6}, {DecayTilt, 0.6f},
            {Position, 0.45f}, {Body1, 200}, {Body2, 600}, {Body3, 2000}, {BodyMix, 0.2f}, {Release, 3},
            {KeySpread, 0.6f}}},
        {"Lever Harp", 3, 4, {{Articulations, 73}, {Brightness, 0.6f}, {Decay, 4}, {Position, 0.4f}, {Body1, 240},
            {Body2, 700}, {Body3, 2200}, {BodyMix, 0.25f}, {Release, 2}, {KeySpread, 0.5f}}},
        {"Moon Zither", 3, 4, {{Brightness, 0.7f}, {Decay, 3}, {Position, 0.2f}, {Body1, 300}, {Body2, 900},
            {Body3, 2500}, {Release, 1}}},
        {"Six-String Banjo", 3, 4, {{Brightness, 0.85f}, {Decay, 1.5f}, {Position, 0.1f}, {Body1, 300}, {Body2, 700},
            {Body3, 2000}, {BodyQ, 3}, {BodyMix, 0.5f}}},
        {"Hollow Pair", 3, 4, {{Brightness, 0.55f}, {Strings, 2}, {Detune, 6}, {Body1, 110}, {Body2, 220},
            {Body3, 450}}},
        {"Folk Zither", 3, 4, {{Brightness, 0.7f}, {Decay, 4}, {Strings, 2}, {Detune, 4}, {Body1, 260},
            {Release, 1.5f}}},
        {"Clean Single-Coil", 3, 4, {{Brightness, 0.6f}, {Decay, 6}, {Position, 0.2f}, {BodyMix, 0}, {Release, 0.2f},
            {Drive, 0.1f}}},
        {"Finger Bass", 3, 4, {{Articulations, 75}, {Brightness, 0.35f}, {Decay, 3}, {Position, 0.2f}, {BodyMix, 0},
            {Release, 0.1f}}},
        {"Bard Lyre", 3, 4, {{Brightness, 0.5f}, {Decay, 3}, {Position, 0.3f}, {Body1, 250}, {Body2, 700},
            {Body3, 1800}, {Release, 1.2f}}},
        {"Gut String Guitar", 3, 4, {{Brightness, 0.42f}}},
        {"Wooden Recorder", 4, 10, {{Noise, 0.08f}, {Variant, 2}, {Mechanics, 0.08f}}},
        {"Alto Reed Sax", 4, 9, {}},
        {"Breathy Alto", 4, 9, {{Brightness, 0.45f}, {Noise, 0.12f}}},
        {"Baritone Reed", 4, 9, {{Brightness, 0.45f}, {Body1, 350}, {Body2, 1000}, {Body3, 2200}}},
        {"Low Bassoon", 4, 9, {{Articulations, 1031}, {Brightness, 0.4f}, {Body1, 440}, {Body2, 1200}, {Body3, 2500},
            {Variant, 3}}},
        {"Wooden Clarinet", 4, 9, {{Articulations, 1159}, {Brightness, 0.45f}, {Body1, 450}, {Body2, 1600},
            {Body3, 2800}, {BodyMix, 0.3f}, {Noise, 0.03f}, {Variant, 1}}},
        {"Silver Flute", 4, 10, {}},
        {"Blues Harp", 4, 7, {{Articulations, 1155}, {Strings, 1}, {Detune, 0}, {Body1, 800}, {Body2, 1600},
            {Body3, 2600}, {BodyQ, 2}, {BodyMix, 0.5f}, {Noise, 0.08f}, {Attack, 0.03f}, {Variant, 1}}},
        {"Pastoral Oboe", 4, 9, {{Articulations, 1031}, {Brightness, 0.6f}, {Body1, 1100}, {Body2, 2800},
            {Body3, 4000}, {BodyQ, 3}, {BodyMix, 0.5f}, {Variant, 2}}},
        {"Clay Ocarina", 4, 10, {{Body1, 300}, {Body2, 900}, {Body3, 2000}, {BodyMix, 0.2f}, {Noise, 0.06f},
            {Variant, 1}}},
        {"Straight Soprano", 4, 9, {{Brightness, 0.6f}, {Body1, 700}, {Body2, 1800}, {Body3, 3200}, {Variant, 4}}},
        {"Smoky Tenor", 4, 9, {{Brightness, 0.5f}, {Body1, 450}, {Body2, 1250}, {Body3, 2500}, {Noise, 0.08f}}},
        {"Bright Tenor", 4, 9, {{Brightness, 0.65f}, {Body1, 480}, {Body2, 1350}, {Body3, 2700}}},
        {"Old Bari", 4, 9, {{Brightness, 0.5f}, {Body1, 320}, {Body2, 950}, {Body3, 2100}, {Noise, 0.09f},
            {Drive, 0.1f}}},
        {"Oompah Tuba", 5, 11, {{Brightness, 0.45f}, {Body1, 280}, {Body2, 650}, {Body3, 1600}}},
        {"Forest Horn", 5, 11, {{Brightness, 0.4f}, {Body1, 400}, {Body2, 900}, {Body3, 2000}, {Attack, 0.05f}}},
        {"Slide Trombone", 5, 11, {{Brightness, 0.55f}, {Body1, 500}, {Body2, 1100}, {Body3, 2200}}},
        {"Clarion Trumpet", 5, 11, {{Brightness, 0.65f}}},
        {"Concert Tuba", 5, 11, {{Brightness, 0.35f}, {Body1, 250}, {Body2, 600}, {Body3, 1500}, {Attack, 0.05f}}},
        {"Glocken Bars", 6, 13, {{Brightness, 0.8f}, {Decay, 3.5f}, {PartialDamping, 0.3f}, {Release, 3.5f},
            {Variant, 3}}},
        {"Handbell Choir", 6, 13, {{Brightness, 0.4f}, {Decay, 4}, {PartialDamping, 0.5f}, {Release, 4},
            {Variant, 6}}},
        {"Thumb Piano", 6, 13, {{Brightness, 0.5f}, {Decay, 2}, {Release, 2}, {Variant, 4}, {Mechanics, 0.03f}}},
        {"Rosewood Marimba", 6, 13, {{Brightness, 0.45f}, {PartialDamping, 3}, {Release, 1.6f}, {Variant, 0}}},
        {"Gourd Mbira", 6, 13, {{Brightness, 0.55f}, {Decay, 2.2f}, {Release, 2.2f}, {Variant, 4}, {Drive, 0.3f}}},
        {"Tower Tubes", 6, 13, {{Brightness, 0.6f}, {Decay, 7}, {DecayTilt, 0.4f}, {PartialDamping, 0.2f},
            {Release, 7}, {Variant, 5}}},
        {"Motor Vibes", 6, 13, {{Articulations, 1549}, {Decay, 4}, {PartialDamping, 0.8f}, {Release, 4}, {Variant, 1},
            {TremoloRate, 5.5f}}},
        {"Bright Xylo", 6, 13, {{Brightness, 0.75f}, {Decay, 0.8f}, {Release, 0.8f}, {Variant, 2}}},
        {"Low Choir", 7, 12, {}},
        {"Glass Choir", 7, 12, {{Strings, 6}, {Detune, 14}, {BodyQ, 5}, {BodyMix, 0.9f}, {Attack, 0.45f},
            {Release, 0.6f}, {Variant, 1}}},
        {"Gourd Balafon", 8, 13, {{Decay, 1}, {PartialDamping, 2.5f}, {Release, 1}, {Variant, 0}, {Drive, 0.35f}}},
        {"Ember Pan", 8, 13, {{Brightness, 0.4f}, {Decay, 4}, {PartialDamping, 1}, {Detune, 3}, {Release, 4},
            {Variant, 10}}},
        {"Island Pan", 8, 13, {{Brightness, 0.65f}, {Decay, 2.2f}, {PartialDamping, 0.5f}, {Release, 2.2f},
            {Variant, 10}}},
        {"Kettle Drum", 8, 13, {{Brightness, 0.35f}, {Decay, 3.5f}, {DecayTilt, 0.3f}, {PartialDamping, 1.5f},
            {Release, 3.5f}, {Variant, 8}}},
        {"Tuned Glasses", 8, 13, {{Articulations, 1037}, {Brightness, 0.45f}, {Decay, 4}, {PartialDamping, 0.4f},
            {Release, 4}, {Variant, 9}}},
    };
    // clang-format on
    return table;
}

// Overwrites the named fields and leaves the rest alone, which is what lets the layers stack: each
// call wins over the ones before it.
void apply(Recipe& r, const Settings& settings)
{
    // If a list names a field twice, the later entry stays.
    for (const Setting& s : settings)
        r.field(s.field) = s.value;
}

} // namespace

int factoryOrganicsCount()
{
    // Taken from the table itself, so the count follows when rows are added.
    return int(instruments().size());
}

// Appends without clearing, so a second call on the same index adds everything again.
void addOrganicsEntries(ContentIndex& index)
{
    for (const char* c : kCategories)
        index.organicsCategories.emplace_back(c);
    // Entry i matches makeFactoryOrganics(i) only because both walk the same table in the same
    // order, and only if the list was empty before.
    for (const Instrument& i : instruments())
        index.organics.push_back({i.name, kCategories[i.category]});
}

// Touches no shared state apart from the static tables, which are never modified after their
// initialisation. That is why parallel calls need no lock.
std::shared_ptr<const OrganicsData> makeFactoryOrganics(int n, double /*sampleRate*/)
{
    // The last condition protects the read of kTrimDb below in case the instrument table grows
    // past the trims.
    if (n < 0 || n >= factoryOrganicsCount() || n >= int(std::size(kTrimDb)))
        return nullptr;
    // A reference into the static table, so the row and its tweak list aren't copied.
    const Instrument& row = instruments()[size_t(n)];
    auto d = std::make_shared<OrganicsData>();
    d->name = row.name;
    d->category = kCategories[row.category];
    d->model = row.model;
    Recipe r;
    // The model has to come before the tweaks, or its values would overwrite them. For Reed Haze,
    // model 2 first writes Decay 2.5 and Release 0.1, and the row then replaces them with 8 and
    // 0.6.
    apply(r, modelBase(row.model));
    apply(r, row.tweak);
    // Added once both layers are in, so a LevelDb set by either would be shifted by the trim and
    // not replace it. Reed Haze, number 9, gets +0.9 dB.
    r.levelDb += kTrimDb[n];
    d->params.reserve(Recipe::kNumFields);
    // Position i in params is field i of the recipe, the same numbering as the Field enum. Readers
    // of params rely on this order, and on untouched fields being present with their defaults.
    for (int i = 0; i < Recipe::kNumFields; ++i)
        d->params.push_back(r.field(i));
    // The object is filled while still mutable and leaves as a pointer to const, so callers can
    // share it without changing it.
    return d;
}

} // namespace vtl
