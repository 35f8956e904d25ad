/*
 * Serves the fixed table of filter types and families that names, describes and configures each
 * filter, and turns a cutoff in hertz into other control values. Rows carry a family tag as text;
 * at compile time the tags are resolved to family indexes, and the build fails if the families are
 * not in order. Lookups by index, name or family read those constant tables, and bad type indexes
 * fall back to row 0, "None". Nothing here changes at run time, so the functions need no setup and
 * no order of calls. The hertz conversions share one logarithmic scale from 20 Hz to 20 kHz and
 * hold their end values outside it.
 */
#include "mod/FilterTypes.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace vtl::filter {

namespace {

// Tips shared by many rows.
constexpr const char* kCutLp = "Where the highs start being cut. Up = brighter.";
constexpr const char* kCutHp = "Where the lows start being removed. Up = thinner.";
constexpr const char* kCutBp = "The centre of the band that passes.";
constexpr const char* kCutNotch = "The centre of the cut-out notch.";
constexpr const char* kCutComb = "The pitch of the comb's echoes.";
constexpr const char* kCutVowel = "Shifts the vowel's resonances down or up.";
constexpr const char* kCutPhaser = "Where the phaser's notches sit.";
constexpr const char* kCutShelf = "The corner frequency of the shelf.";
constexpr const char* kCutVerb = "The brightness of the room.";
// The kRes texts belong in the resTip column, right after the kCut texts in cutTip. Rows are
// filled by position and both columns take plain text, so a swapped pair would still compile.
constexpr const char* kResPeak = "A whistling peak at the cutoff.";
constexpr const char* kResBoost = "Boosts the frequencies right at the cutoff.";
constexpr const char* kResNarrow = "How narrow the band is: up = a thinner, ringing band.";
constexpr const char* kResNotch = "How narrow the notch is.";
constexpr const char* kResComb = "Feedback: longer, more metallic ringing.";
constexpr const char* kResVowel = "How sharp and vocal the resonances are.";
constexpr const char* kResPhaser = "Feedback: deeper, sharper notches.";
// Shared by the four shelf rows. The bell has its own text because Drive sets its width as well.
constexpr const char* kResGain = "Shelf gain, up to ±12 dB; middle flat.";
constexpr const char* kResVerb = "The size and length of the room.";
// Fills both tip columns of row 0. Since typeDef falls back to that row, this text is also what a
// caller gets for an index outside the table.
constexpr const char* kNone = "Does nothing until you pick a type.";

// Family tags for the rows below. Each must match a name in kFamilies character for character,
// because rows are tied to families by comparing text; row 0 spells out its "None" tag directly.
constexpr const char* L = "Ladder";
constexpr const char* TP = "Two-Pole";
constexpr const char* PM = "Pole Mix";
constexpr const char* SV = "State-Variable";
constexpr const char* MU = "Multi";
constexpr const char* CO = "Comb & Reso";
constexpr const char* FO = "Formant";
constexpr const char* PH = "Phase & Diffuse";
constexpr const char* EQ = "EQ & Tone";
constexpr const char* RV = "Reverb";
constexpr const char* DW = "Dirty & Weird";

// The third flag byte is 1 except for rows 67, 99, 100, 113-115, 117-119 and 122.
constexpr TypeDef kTypes[] = {
    // name, family, description, featured, cutTip, resTip, algo, variant, poles, driveMode, alwaysOversample, flag3, flag4
    {"None", "None", "No filter at all; the sound passes straight through.", false, kNone, kNone, 0, 0, 0, 0, 0, 1, 0},
    {"Ladder LP · 24", L, "The classic warm low pass, a steep cut of the highs. Add Resonance for a juicy squelch.",
     true, kCutLp, kResPeak, 1, 0, 4, 1, 1, 1, 0},
    {"Ladder LP · 12", L, "A gentler ladder low pass at 12 dB per octave that keeps more of the highs.", false, kCutLp,
     kResPeak, 1, 0, 2, 1, 1, 1, 0},
    {"Ladder LP · 6", L, "The softest ladder slope, a single pole: a subtle darkening.", false, kCutLp, kResPeak, 1, 0,
     1, 1, 1, 1, 0},
    {"Ladder LP · 18", L, "Three poles, between smooth and steep: the classic acid slope.", false, kCutLp, kResPeak, 1,
     0, 3, 1, 1, 1, 0},
    {"Ladder HP · 24", L,
     "A high pass that removes the lows below the cutoff. Thins pads and clears room for the bass.", true, kCutHp,
     kResBoost, 1, 0, 14, 1, 1, 1, 0},
    {"Diode LP", L, "A buzzy diode ladder with a lean low end and a nasal resonance.", false, kCutLp, kResPeak, 1, 1, 4,
     1, 1, 1, 0},
    {"Acid LP", L, "A rubbery three-pole diode ladder, made for squelchy bass lines.", false, kCutLp,
     "The squelch: a rubbery peak at the cutoff.", 1, 2, 3, 1, 1, 1, 0},
    {"Acid Scream", L, "The acid ladder driven hard: the resonance screams and bites.", false, kCutLp,
     "A screaming peak that bites at high settings.", 1, 3, 3, 1, 1, 1, 0},
    {"German LP", L, "A round, polite ladder whose resonance never whistles on its own.", true, kCutLp,
     "A soft, round peak that never self-oscillates.", 1, 4, 4, 1, 1, 1, 0},
    {"Germanium LP", L, "A biased, fuzzy ladder with uneven, warm grit. Drive adds more fuzz.", false, kCutLp, kResPeak,
     1, 5, 4, 1, 1, 1, 0},
    {"French LP", L, "A lively ladder that opens up as the sound gets louder.", false,
     "Where the highs start being cut; loud notes push it up.", kResPeak, 1, 6, 4, 1, 1, 1, 0},
    {"Raw LP", L, "A rough ladder with saturated stages and a hot output.", false, kCutLp,
     "A gritty peak at the cutoff.", 1, 7, 4, 1, 1, 1, 0},
    {"Two-Pole LP", TP, "A smooth 12 dB low pass with a little analogue grit.", false, kCutLp, kResPeak, 3, 20, 0, 0, 0,
     1, 0},
    {"Two-Pole BP", TP, "A 12 dB band pass that keeps the band around the cutoff.", false, kCutBp, kResNarrow, 3, 21, 0,
     0, 0, 1, 0},
    {"Two-Pole HP", TP, "A smooth 12 dB high pass that thins out the lows.", false, kCutHp, kResBoost, 3, 22, 0, 0, 0,
     1, 0},
    {"Sallen-Key LP", TP, "A 12 dB low pass that screams and sings on its own at high Resonance.", false, kCutLp,
     "Up high it screams and self-oscillates.", 3, 23, 0, 0, 1, 1, 0},
    {"Sallen-Key HP", TP, "A screaming 12 dB high pass, edgy and aggressive.", false, kCutHp,
     "Up high it screams and self-oscillates.", 3, 24, 0, 0, 1, 1, 0},
    {"POLE LP · 6", PM, "The ladder's first pole alone: a gentle low pass with the ladder's resonance.", false, kCutLp,
     kResPeak, 2, 0, 0, 1, 1, 1, 0},
    {"POLE HP · 6", PM, "A soft 6 dB high pass mixed from the ladder's poles.", false, kCutHp, kResBoost, 2, 1, 0, 1, 1,
     1, 0},
    {"POLE HP · 12", PM, "A 12 dB high pass mixed from the ladder's poles.", false, kCutHp, kResBoost, 2, 2, 0, 1, 1, 1,
     0},
    {"POLE HP · 18", PM, "A steep 18 dB high pass mixed from the ladder's poles.", false, kCutHp, kResBoost, 2, 3, 0, 1,
     1, 1, 0},
    {"POLE BP · 6", PM, "A wide, gentle band pass mixed from the ladder's poles.", false, kCutBp, kResNarrow, 2, 4, 0,
     1, 1, 1, 0},
    {"POLE BP · 12", PM, "A band pass with steeper sides, mixed from the ladder's poles.", false, kCutBp, kResNarrow, 2,
     5, 0, 1, 1, 1, 0},
    {"POLE BP · 24", PM, "A narrow, steep band pass from all four ladder poles.", false, kCutBp, kResNarrow, 2, 6, 0, 1,
     1, 1, 0},
    {"POLE Notch", PM, "Cuts a notch around the cutoff with the ladder's warmth.", false, kCutNotch, kResNotch, 2, 7, 0,
     1, 1, 1, 0},
    {"POLE Phase", PM, "Passes every frequency but turns their phase; Resonance adds a peak.", false,
     "Where the phase turns the most.", kResPeak, 2, 8, 0, 1, 1, 1, 0},
    {"SVF LP", SV, "A clean, precise 12 dB low pass.", false, kCutLp, kResPeak, 4, 0, 0, 0, 0, 1, 0},
    {"SVF LP · 24", SV, "A clean, steep 24 dB low pass.", false, kCutLp, kResPeak, 4, 1, 0, 0, 0, 1, 0},
    {"SVF HP", SV, "A clean 12 dB high pass.", false, kCutHp, kResBoost, 4, 2, 0, 0, 0, 1, 0},
    {"SVF HP · 24", SV, "A clean, steep 24 dB high pass.", false, kCutHp, kResBoost, 4, 3, 0, 0, 0, 1, 0},
    {"SVF BP", SV, "A clean band pass around the cutoff.", false, kCutBp, kResNarrow, 4, 4, 0, 0, 0, 1, 0},
    {"SVF BP · 24", SV, "A steep band pass: two band passes in a row.", false, kCutBp, kResNarrow, 4, 5, 0, 0, 0, 1, 0},
    {"SVF Notch", SV, "Cuts a clean notch at the cutoff.", false, kCutNotch, kResNotch, 4, 6, 0, 0, 0, 1, 0},
    {"SVF Notch · 24", SV, "A deeper, wider notch: two notches in a row.", false, kCutNotch, kResNotch, 4, 7, 0, 0, 0,
     1, 0},
    {"SVF Peak", SV, "Lifts a band around the cutoff, from a gentle 6 dB to a sharp 24 dB.", false,
     "The centre of the lifted band.", "How high and narrow the lift is.", 4, 8, 0, 0, 0, 1, 0},
    {"Morph SVF", SV, "A low pass with a band pass mixed in: round and vocal.", false, kCutLp, kResPeak, 4, 9, 0, 0, 0,
     1, 0},
    {"Gentle LP", SV, "A vintage low pass with soft saturation and a mellow peak.", false, kCutLp,
     "A mellow peak at the cutoff.", 4, 10, 0, 0, 0, 1, 0},
    {"Gentle Notch", SV, "A vintage notch with soft saturation.", false, kCutNotch, kResNotch, 4, 11, 0, 0, 0, 1, 0},
    {"Gentle HP", SV, "A vintage high pass with soft saturation.", false, kCutHp, kResBoost, 4, 12, 0, 0, 0, 1, 0},
    {"Gentle BP", SV, "A vintage band pass with soft saturation.", false, kCutBp, kResNarrow, 4, 13, 0, 0, 0, 1, 0},
    {"Wasp", SV, "A gritty, lopsided filter that buzzes and bites.", false, kCutLp, "A nasal, buzzing peak.", 4, 14, 0,
     0, 1, 1, 0},
    {"Grit LP", SV, "A low pass that crunches as Drive goes up.", false, kCutLp, kResPeak, 4, 15, 0, 1, 1, 1, 0},
    {"Multi LP+HP", MU, "A low pass with a high pass two octaves above it, side by side.", false,
     "Moves both filters together.", "Peaks at both corners.", 5, 0, 1, 0, 0, 1, 0},
    {"Multi LP+BP", MU, "A low pass plus a band two octaves above it.", false, "Moves both filters together.",
     "Peaks at both corners.", 5, 0, 2, 0, 0, 1, 0},
    {"Multi LP+Notch", MU, "A low pass followed by a notch two octaves above it.", false,
     "Moves both filters together.", "A sharper peak and notch.", 5, 0, 3, 0, 0, 1, 0},
    {"Multi HP+BP", MU, "A high pass plus a band two octaves above it.", false, "Moves both filters together.",
     "Peaks at both corners.", 5, 1, 2, 0, 0, 1, 0},
    {"Multi HP+Notch", MU, "A high pass followed by a notch two octaves above it.", false,
     "Moves both filters together.", "A sharper peak and notch.", 5, 1, 3, 0, 0, 1, 0},
    {"Multi BP+BP", MU, "Two bands two octaves apart: a hollow, vocal sound.", false, "Moves both bands together.",
     "Narrower bands.", 5, 2, 2, 0, 0, 1, 0},
    {"Multi BP+Notch", MU, "A band with a notch carved two octaves above it.", false,
     "Moves the band and notch together.", "A narrower band and notch.", 5, 2, 3, 0, 0, 1, 0},
    {"Multi Peak+Peak", MU, "Two lifted bands two octaves apart.", false, "Moves both peaks together.",
     "Higher, narrower peaks.", 5, 4, 4, 0, 0, 1, 0},
    {"Multi Notch+Notch", MU, "Two notches two octaves apart, for a phasey hollow.", false,
     "Moves both notches together.", "Narrower notches.", 5, 3, 3, 0, 0, 1, 0},
    {"Multi Peak+HP", MU, "A lifted band with a high pass two octaves above it.", false,
     "Moves the peak and the high pass together.", "A higher peak.", 5, 4, 1, 0, 0, 1, 0},
    {"Comb +", CO, "Tuned echoes that add a metallic ring at the cutoff's pitch.", false, kCutComb, kResComb, 6, 0, 0,
     0, 0, 1, 0},
    {"Comb -", CO, "A hollow comb with inverted echoes, an octave lower in feel.", false, kCutComb, kResComb, 6, 1, 0,
     0, 0, 1, 0},
    {"Comb Raw +", CO, "The plain comb, bright and unfiltered.", false, kCutComb, kResComb, 6, 2, 0, 0, 0, 1, 0},
    {"Comb Raw -", CO, "The plain inverted comb, hollow and bright.", false, kCutComb, kResComb, 6, 3, 0, 0, 0, 1, 0},
    {"Comb Bright +", CO, "A comb with sparkling, glassy echoes.", false, kCutComb, kResComb, 6, 4, 0, 0, 0, 1, 0},
    {"Comb Bright -", CO, "An inverted comb with sparkling echoes.", false, kCutComb, kResComb, 6, 5, 0, 0, 0, 1, 0},
    {"Comb Band +", CO, "A comb whose echoes keep only a band, like a tuned pipe.", false, kCutComb, kResComb, 6, 6, 0,
     0, 0, 1, 0},
    {"Comb Band -", CO, "An inverted, band-limited comb, like a stopped pipe.", false, kCutComb, kResComb, 6, 7, 0, 0,
     0, 1, 0},
    {"Flange +", CO, "The comb at flanger settings, mixed half and half with the dry. Sweep Cut for the jet sound.",
     false, "The flanger delay, about 0.1 to 10 ms.", "Flanger feedback: a stronger, metallic jet.", 6, 8, 0, 0, 0, 1,
     0},
    {"Flange -", CO, "The inverted flanger, hollow and whooshing. Sweep Cut for the jet sound.", false,
     "The flanger delay, about 0.1 to 10 ms.", "Flanger feedback: a stronger, metallic jet.", 6, 9, 0, 0, 0, 1, 0},
    {"Comb Wide", CO, "Two combs spread across the stereo field.", false, kCutComb, kResComb, 6, 10, 0, 0, 0, 1, 0},
    {"Comb Octave", CO, "A comb that rings an octave above the pitch as well.", false, kCutComb, kResComb, 6, 11, 0, 0,
     0, 1, 0},
    {"Comb Fifth", CO, "A comb that rings a fifth above the pitch as well.", false, kCutComb, kResComb, 6, 12, 0, 0, 0,
     1, 0},
    {"Comb Damp", CO, "A soft, damped comb; Drive darkens the echoes.", false, kCutComb, kResComb, 6, 13, 0, 1, 0, 1,
     0},
    {"Comb Shimmer", CO, "A comb whose echoes drift and shimmer.", false, kCutComb, kResComb, 6, 14, 0, 0, 0, 0, 0},
    {"Karplus-Strong", CO, "A plucked-string resonator that rings at the note's pitch.", false,
     "Tunes the string around the played note.", "How long the string rings.", 7, 0, 0, 0, 0, 1, 0},
    {"Karplus Bright", CO, "A bright, metallic plucked string.", false, "Tunes the string around the played note.",
     "How long the string rings.", 7, 1, 0, 0, 0, 1, 0},
    {"Karplus Mute", CO, "A muted, palm-damped plucked string.", false, "Tunes the string around the played note.",
     "How long the string rings.", 7, 2, 0, 0, 0, 1, 0},
    {"Formant · A", FO, "Makes the sound say \"ah\".", false, kCutVowel, kResVowel, 8, 0, 0, 0, 0, 1, 0},
    {"Formant · E", FO, "Makes the sound say \"eh\".", false, kCutVowel, kResVowel, 8, 1, 0, 0, 0, 1, 0},
    {"Formant · I", FO, "Makes the sound say \"ee\".", false, kCutVowel, kResVowel, 8, 2, 0, 0, 0, 1, 0},
    {"Formant · O", FO, "Makes the sound say \"oh\".", false, kCutVowel, kResVowel, 8, 3, 0, 0, 0, 1, 0},
    {"Formant · U", FO, "Makes the sound say \"oo\".", false, kCutVowel, kResVowel, 8, 4, 0, 0, 0, 1, 0},
    {"Formant Morph", FO, "Glides through the vowels as Cut moves.", false, "Moves through the vowels A, E, I, O, U.",
     kResVowel, 8, 5, 0, 0, 0, 1, 0},
    {"Formant Wide", FO, "A vowel filter with broad, airy resonances.", false, kCutVowel, kResVowel, 8, 6, 0, 0, 0, 1,
     0},
    {"Formant Growl", FO, "A driven vowel filter for growling basses.", false, kCutVowel, kResVowel, 8, 7, 0, 4, 0, 1,
     0},
    {"Formant Soprano", FO, "A high, bright singing voice.", false, kCutVowel, kResVowel, 8, 8, 0, 0, 0, 1, 0},
    {"Formant Tenor", FO, "A full, middle singing voice.", false, kCutVowel, kResVowel, 8, 9, 0, 0, 0, 1, 0},
    {"Formant Alto", FO, "A warm, low singing voice.", false, kCutVowel, kResVowel, 8, 10, 0, 0, 0, 1, 0},
    {"Phaser 4P", PH, "A gentle four-stage phaser with two soft notches.", false, kCutPhaser, kResPhaser, 9, 0, 4, 0, 0,
     1, 0},
    {"Phaser 6P", PH, "A six-stage phaser.", false, kCutPhaser, kResPhaser, 9, 0, 6, 0, 0, 1, 0},
    {"Phaser 8P", PH, "An eight-stage phaser with four notches.", false, kCutPhaser, kResPhaser, 9, 0, 8, 0, 0, 1, 0},
    {"Phaser 12P", PH, "A twelve-stage phaser, dense and swirly.", false, kCutPhaser, kResPhaser, 9, 0, 12, 0, 0, 1, 0},
    {"Phaser 16P", PH, "A sixteen-stage phaser, thick with notches.", false, kCutPhaser, kResPhaser, 9, 0, 16, 0, 0, 1,
     0},
    {"Phaser 4P N", PH, "A four-stage phaser with inverted feedback.", false, kCutPhaser, kResPhaser, 9, 1, 4, 0, 0, 1,
     0},
    {"Phaser 6P N", PH, "A six-stage phaser with inverted feedback.", false, kCutPhaser, kResPhaser, 9, 1, 6, 0, 0, 1,
     0},
    {"Phaser 8P N", PH, "An eight-stage phaser with inverted feedback.", false, kCutPhaser, kResPhaser, 9, 1, 8, 0, 0,
     1, 0},
    {"Phaser 12P N", PH, "A twelve-stage phaser with inverted feedback.", false, kCutPhaser, kResPhaser, 9, 1, 12, 0, 0,
     1, 0},
    {"Phaser 16P N", PH, "A sixteen-stage phaser with inverted feedback.", false, kCutPhaser, kResPhaser, 9, 1, 16, 0,
     0, 1, 0},
    {"Phaser 24P", PH, "A 24-stage phaser, a comb of notches.", false, kCutPhaser, kResPhaser, 9, 0, 24, 0, 0, 1, 0},
    {"Phaser 24P N", PH, "A 24-stage phaser with inverted feedback.", false, kCutPhaser, kResPhaser, 9, 1, 24, 0, 0, 1,
     0},
    {"Phaser 32P", PH, "A 32-stage phaser that smears the attack.", false, kCutPhaser, kResPhaser, 9, 0, 32, 0, 0, 1,
     0},
    {"Phaser 32P N", PH, "A 32-stage phaser with inverted feedback.", false, kCutPhaser, kResPhaser, 9, 1, 32, 0, 0, 1,
     0},
    {"Phaser 48P", PH, "A 48-stage phaser, a chirping smear.", false, kCutPhaser, kResPhaser, 9, 0, 48, 0, 0, 1, 0},
    {"Phaser 48P N", PH, "A 48-stage phaser with inverted feedback.", false, kCutPhaser, kResPhaser, 9, 1, 48, 0, 0, 1,
     0},
    {"Diffusor", PH, "Smears transients into a soft wash, like a tiny room.", false, "The colour of the smear.",
     "How much the sound is smeared.", 10, 0, 0, 0, 0, 1, 0},
    {"Bode Shifter", PH,
     "Moves every frequency up or down by the same number of hertz, for clangy tones. Cut in the middle = no shift.",
     false, "The frequency shift: centre = none, up to 2000 Hz either way.",
     "Feedback: endless rising or falling swirls.", 11, 0, 0, 0, 0, 0, 0},
    {"Bode Down", PH, "The frequency shifter's downward side, for dark, detuned clangs.", false,
     "The frequency shift: centre = none, up to 2000 Hz either way.", "Feedback: endless rising or falling swirls.", 11,
     1, 0, 0, 0, 0, 0},
    {"Tilt", EQ, "Tilts the tone around the cutoff: brighter one way, darker the other.", false,
     "The pivot of the tilt.", "The tilt: middle flat, down darker, up brighter.", 12, 0, 0, 2, 0, 1, 0},
    {"Low EQ", EQ, "A shelf that lifts or cuts the lows.", false, kCutShelf, kResGain, 12, 1, 0, 2, 0, 1, 0},
    {"High EQ", EQ, "A shelf that lifts or cuts the highs.", false, kCutShelf, kResGain, 12, 2, 0, 2, 0, 1, 0},
    {"Low EQ 6", EQ, "A gentle 6 dB shelf for the lows.", false, kCutShelf, kResGain, 12, 3, 0, 2, 0, 1, 0},
    {"High EQ 6", EQ, "A gentle 6 dB shelf for the highs.", false, kCutShelf, kResGain, 12, 4, 0, 2, 0, 1, 0},
    {"Band EQ", EQ, "Lifts or dips a band around the cutoff; Res sets how much, Drive sets how narrow.", false,
     "The centre of the bell.", "Bell gain, up to ±12 dB; middle flat. Drive sets how narrow the bell is.", 12, 5, 0, 3,
     0, 1, 0},
    {"Air", EQ, "Adds sparkle and breath on top.", false, "Where the air starts.", "How much air is added.", 12, 6, 0,
     2, 0, 1, 0},
    {"Add Bass", EQ, "Adds weight to the low end.", false, "How low the added bass reaches.", "How much bass is added.",
     12, 7, 0, 2, 0, 1, 0},
    {"Reverb Filter", RV, "A filter that blooms into a small room.", false, kCutVerb, kResVerb, 13, 0, 0, 0, 0, 1, 0},
    {"Reverb Filter 2", RV, "A larger, smoother room behind the filter.", false, kCutVerb, kResVerb, 13, 1, 0, 0, 0, 1,
     0},
    {"Reverb Dark", RV, "A dark, muffled room.", false, kCutVerb, kResVerb, 13, 2, 0, 0, 0, 1, 0},
    {"Reverb Metal", RV, "A ringing metallic plate.", false, kCutVerb, "How long the plate rings.", 13, 3, 0, 0, 0, 1,
     0},
    {"Ring Mod", DW, "Multiplies the sound with a sine for bell-like, clangy tones.", false,
     "The frequency of the ring modulator's sine.", "Feeds the result back for harsher clang.", 14, 0, 0, 0, 0, 0, 0},
    {"Ring Mod X2", DW, "A doubled ring modulator, more metallic still.", false,
     "The frequency of the ring modulator's sine.", "Feeds the result back for harsher clang.", 14, 1, 0, 0, 0, 0, 0},
    {"Bit-Crush", DW, "Lo-fi digital grit; Cut sets the sample rate, Res the bits (low = crunchier).", false,
     "The sample rate: down = harsher; fully up = clean.", "The bit depth, 4 to 16 bits.", 15, 0, 0, 0, 0, 0, 0},
    {"Waveshaper", DW, "Bends the wave into new harmonics; Drive pushes it harder.", false,
     "The tone after the shaper.", "How much the wave is bent.", 16, 0, 0, 1, 0, 1, 0},
    {"Grain Mask", DW, "Chops the sound into stuttering grains.", false, "How fast the grains come, 2 to 200 a second.",
     "How hard the gaps between grains are.", 17, 0, 0, 0, 0, 0, 0},
    {"Samp-Hold", DW, "Holds the sound in steps for a grainy, aliased tone.", false, "The hold rate: down = coarser.",
     "How much of the held sound is mixed in.", 18, 0, 0, 0, 0, 0, 0},
    {"Samp-Hold −", DW, "The sample-and-hold's difference: only the grit it adds.", false,
     "The hold rate: down = coarser.", "How much of the grit is mixed in.", 18, 1, 0, 0, 0, 0, 0},
    {"Scream LP", DW, "A low pass that screams and tears when pushed.", false, kCutLp,
     "Up high it screams and self-oscillates.", 19, 0, 0, 1, 1, 1, 0},
    {"Scream BP", DW, "A band pass that screams and tears when pushed.", false, kCutBp,
     "Up high it screams and self-oscillates.", 19, 1, 0, 1, 1, 1, 0},
    {"Radio", DW, "Squeezes the sound into a narrow, crushed AM-radio band. Cut moves the band.", false,
     "Moves the narrow radio band, about 150 Hz to 8 kHz.", "How narrow the band is: up = a tighter, more nasal radio.",
     20, 0, 0, 0, 0, 0, 0},
};

// Derived from the array itself, so loops and range checks follow the table when rows are added or
// removed.
constexpr int kNumTypes = int(sizeof(kTypes) / sizeof(kTypes[0]));
// Makes a change in the number of rows a deliberate step. Inserting a row also shifts the index of
// the rows after it, including the row numbers quoted above the table.
static_assert(kNumTypes == 123);

// A family's index is its position in kFamilies; the entry itself stores no number.
struct FamilyDef {
    // Doubles as the key that row tags are matched against, so renaming a family means changing
    // its tag constant too.
    const char* name;
    const char* tip;
};

// The order here sets the family indexes and has to agree with the order of the groups in kTypes,
// or the order check below stops the build. "None" must stay first, since index 0 is also the
// fallback for unmatched tags.
constexpr FamilyDef kFamilies[] = {
    {"None", "No filter at all; the sound passes straight through."},
    {"Ladder", "Warm, classic low pass and high pass filters with a rich, squelchy resonance."},
    {"Two-Pole", "Smooth 12 dB filters with analogue grit, including the screaming Sallen-Key pair."},
    {"Pole Mix", "One ladder, mixed into many shapes: high pass, band pass, notch and phase."},
    {"State-Variable", "Clean, precise filters of every shape, plus the vintage Gentle types and the gritty Wasp."},
    {"Multi", "Two filters at once: the first at the cutoff, the second two octaves above it."},
    {"Comb & Reso", "Tuned echoes that ring like strings, pipes and flangers. Cut sets the pitch."},
    {"Formant", "Vowel filters that make the sound talk, from bass to soprano voices."},
    {"Phase & Diffuse", "Phasers, smearing diffusers and frequency shifters."},
    {"EQ & Tone", "Shelves, a bell, tilt and air: shaping the tone without a sweep."},
    {"Reverb", "Filters that bloom into a small room or a metallic plate."},
    {"Dirty & Weird", "Ring mods, crushers, waveshapers, screamers and a radio."},
};

// Limits both the tag search and the clamping in familyName and familyTip.
constexpr int kNumFamilies = int(sizeof(kFamilies) / sizeof(kFamilies[0]));
// Catches a family added or dropped by accident. It does not check that a family has rows;
// familySize would return 0 for one without any.
static_assert(kNumFamilies == 12);

// Compares two zero-terminated strings. It is written out by hand so that it can run in constant
// expressions, where std::strcmp can't be relied on. Both pointers must be non-null.
constexpr bool sameText(const char* a, const char* b)
{
    // Checking *a for the terminator is enough: if b ends first, the characters differ and the
    // loop stops there, so neither string is read past its end.
    while (*a != 0 && *a == *b) {
        ++a;
        ++b;
    }
    // True only if both strings stopped at their terminator. "Pole" against "Pole Mix" stops with
    // 0 against a space and gives false.
    return *a == *b;
}

// Finds the family by comparing the row's tag with each family name in turn. i must be a valid
// row, as it is not checked here.
constexpr int familyIndexOfRow(int i)
{
    // The search is linear, but it costs nothing at run time because its results are stored in
    // kFamilyOfRow during compilation.
    for (int f = 0; f < kNumFamilies; ++f)
        if (sameText(kTypes[i].family, kFamilies[f].name))
            return f;
    // An unmatched tag becomes family 0. In a row that follows a real family this makes the index
    // drop, so the order check below fails; directly after row 0 it would pass as "None".
    return 0;
}

// Family index of each row, worked out once by the compiler. familyOf, familySize and
// familyFirstType read this array instead of comparing text again.
constexpr auto kFamilyOfRow = [] {
    // The braces zero the array before the loop fills it; before C++20 a constexpr function may
    // not declare an uninitialised variable.
    std::array<int, kNumTypes> rows{};
    for (int i = 0; i < kNumTypes; ++i)
        rows[size_t(i)] = familyIndexOfRow(i);
    return rows;
}();

// Menus rely on the rows of a family being contiguous and in family order.
static_assert([] {
    // Compares each row with the one before it, hence the start at 1. An index that never falls
    // proves both rules at once: a family that resumed after another one would need a step down,
    // for example 2, 3, 2.
    for (int i = 1; i < kNumTypes; ++i)
        if (kFamilyOfRow[size_t(i)] < kFamilyOfRow[size_t(i - 1)])
            return false;
    return true;
}());

// Works without the C locale, unlike std::tolower, so names compare the same way on every system.
char lowerAscii(char c)
{
    // Bytes outside A to Z come back unchanged, including the bytes of multi-byte characters,
    // whether char is signed or not. 'Q' becomes 'q'.
    return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c;
}

// Folds case for ASCII letters only. Symbols such as the middle dot in "SVF LP · 24" must match
// byte for byte.
bool equalsIgnoringAsciiCase(std::string_view a, std::string_view b)
{
    // Equal lengths are needed before the loop, which uses one index for both views.
    if (a.size() != b.size())
        return false;
    // Two empty views skip this loop and count as equal.
    for (size_t i = 0; i < a.size(); ++i)
        if (lowerAscii(a[i]) != lowerAscii(b[i]))
            return false;
    return true;
}

// Position of hz on the log scale from 20 Hz (0) to 20 kHz (1), unclamped.
float logPos(float hz)
{
    // The floor keeps zero and negative input away from the logarithm. At 1 Hz the result is about
    // -0.43, and the callers turn such negative positions into their low end value, so NaN ends up
    // there too.
    const double h = hz > 1.0f ? double(hz) : 1.0; // NaN counts as 1 Hz
    // 20 kHz is 1000 times 20 Hz, hence the divisor. 200 Hz gives log(10) / log(1000) = 1/3, and
    // about 632 Hz sits in the middle at 0.5.
    return float(std::log(h / 20.0) / std::log(1000.0));
}

} // namespace

int numTypes()
{
    return kNumTypes;
}

// Returns a reference into the constant table, valid for the whole run of the program.
const TypeDef& typeDef(int i)
{
    // Any index outside 0 to 122 yields row 0, so the -1 that findType returns for an unknown name
    // can be passed straight in and gives "None".
    return kTypes[(i >= 0 && i < kNumTypes) ? i : 0];
}

// Same lookup as typeDef, with the same fallback to row 0.
const TypeDef& typeInfo(int i)
{
    return typeDef(i);
}

// Turns a name into a row index, or -1 if nothing matches. The search runs over the names, so an
// index found this way stays right when rows move, while renaming a row makes its old name
// unknown.
int findType(std::string_view name)
{
    // The exact pass covers the whole table first, so a name spelled exactly wins even if an
    // earlier row differed from it only in case.
    for (int i = 0; i < kNumTypes; ++i)
        if (name == kTypes[i].name)
            return i;
    // "svf lp" is found here as "SVF LP". "Samp-Hold -" with a plain hyphen is not found, because
    // that row is spelled with a true minus sign, unlike the comb names.
    for (int i = 0; i < kNumTypes; ++i)
        if (equalsIgnoringAsciiCase(name, kTypes[i].name))
            return i;
    // Kept apart from 0, which is the valid row "None". An empty name ends here as well.
    return -1;
}

const char* postDriveName(PostDrive d)
{
    switch (d) {
    case PostDrive::Diode: return "Diode";
    case PostDrive::Fold: return "Fold";
    case PostDrive::Hard: return "Hard";
    case PostDrive::Crush: return "Crush";
    case PostDrive::Fuzz: return "Fuzz";
    // Takes any value without a case above, so the result is never null. An enumerator added later
    // would show as "Tube" until it gets its own case.
    default: return "Tube";
    }
}

int numFamilies()
{
    return kNumFamilies;
}

// Clamps where typeDef falls back to 0: a negative index gives "None", but one that is too high
// gives the last family, "Dirty & Weird".
const char* familyName(int f)
{
    return kFamilies[std::clamp(f, 0, kNumFamilies - 1)].name;
}

// Clamps in the same way as familyName, so a name and a tip fetched with the same index belong
// together.
const char* familyTip(int f)
{
    return kFamilies[std::clamp(f, 0, kNumFamilies - 1)].tip;
}

// A type outside the table belongs to family 0, which agrees with typeDef returning row 0 for it.
int familyOf(int type)
{
    return kFamilyOfRow[size_t((type >= 0 && type < kNumTypes) ? type : 0)];
}

// Together with familyFirstType this describes a family as one block of rows. Family 2 starts at
// row 13 and has 5 rows, so its types are 13 to 17. The order check at compile time is what makes
// this hold.
int familySize(int f)
{
    // Stays 0 for a family index that does not exist, as f is compared and never used as an array
    // index.
    int count = 0;
    for (int i = 0; i < kNumTypes; ++i)
        if (kFamilyOfRow[size_t(i)] == f)
            ++count;
    return count;
}

// The first match is the start of the block, since the rows of a family are contiguous.
int familyFirstType(int f)
{
    for (int i = 0; i < kNumTypes; ++i)
        if (kFamilyOfRow[size_t(i)] == f)
            return i;
    // A family without rows also gives 0, the same as "None". Check familySize first when f may be
    // out of range.
    return 0;
}

// Moves to the next or previous type and wraps around, skipping "None": the result lies between 1
// and 122 for any input. The size of dir is ignored, and a dir of 0 steps forward.
int stepType(int type, int dir)
{
    constexpr int span = kNumTypes - 1; // the types after "None"
    if (dir >= 0) {
        // "None" and negative types count as 0, so a forward step from them lands on type 1.
        const int x = type > 0 ? type : 0;
        // The remainder is taken before adding 1, which makes the last type wrap past "None": 121
        // gives 122, and 122 gives 122 % 122 + 1 = 1.
        return x % span + 1;
    }
    // Subtracts 1 for the step and 1 more to count from zero without "None". Type 5 gives 3;
    // "None" and negative types are treated as type 1 and give -1.
    const int x = (type > 0 ? type : 1) - 2;
    // In C++ the remainder of a negative number is negative, so span is added before the second
    // remainder. -1 becomes 121, while 3 becomes 125 and then 3 again.
    const int r = ((x % span) + span) % span;
    // Back to row numbers: 121 becomes type 122, the wrap from the first type to the last, and 3
    // becomes type 4.
    return r + 1;
}

// Cutoff as a knob position from 0 to 1. 2 kHz gives 2/3; anything up to 20 Hz gives 0 and
// anything from 20 kHz gives 1.
float cutNorm(float hz)
{
    return std::clamp(logPos(hz), 0.0f, 1.0f);
}

// Reads the cutoff as a signed frequency shift between -2000 and 2000 Hz. The middle of the log
// scale, about 632 Hz, means no shift.
float bodeShiftHz(float hz)
{
    const float n = logPos(hz);
    // Maps positions 0 to 1 onto -1 to 1. Below 20 Hz the value is held at -1, and std::min holds
    // it at 1 above 20 kHz.
    const float s = n < 0.0f ? -1.0f : 2.0f * std::min(n, 1.0f) - 1.0f;
    // Squaring gives fine control near the centre, and multiplying by std::abs(s) instead of s
    // keeps the sign. At 2 kHz s is 1/3 and the shift about 222 Hz; at 200 Hz it is about -222 Hz.
    return 2000.0f * s * std::abs(s);
}

// Runs the opposite way to the cutoff: a higher frequency gives a shorter delay, from 10 ms at 20
// Hz to 0.1 ms at 20 kHz.
float flangeDelayMs(float hz)
{
    const float n = logPos(hz);
    // The exponential gives equal ratios for equal steps on the scale. The middle gives 10 *
    // 0.01^0.5 = 1 ms. Without the two limits the delay would leave the range of 0.1 to 10 ms.
    return n < 0.0f ? 10.0f : 10.0f * std::pow(0.01f, std::min(n, 1.0f));
}

// Grains per second, rising with the cutoff from 2 at 20 Hz to 200 at 20 kHz.
float grainRateHz(float hz)
{
    const float n = logPos(hz);
    // Position 0.5 gives 2 * 100^0.5 = 20 grains a second. Negative positions, which include NaN
    // input, take the slowest rate, so the result is never zero and can be divided by.
    return n < 0.0f ? 2.0f : 2.0f * std::pow(100.0f, std::min(n, 1.0f));
}

} // namespace vtl::filter
