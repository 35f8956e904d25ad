#pragma once

#include <cstdint>
#include <string_view>

// The filter type catalogue: 123 types in 12 families, shared by the voice
// filters, the shaper lanes, the Filter effect, the cards and the presets.
// Everything here is constant data; every function may be called from any
// thread.
namespace vtl::filter {

// One row of the type table.
struct TypeDef {
    const char* name;        // display name, UTF-8
    const char* family;      // one of the family names
    const char* description; // tip on the type
    bool featured;           // the Poles parameter chooses the ladder's pole count
    const char* cutTip;
    const char* resTip;
    int algo;                 // algorithm id 0..20: which family routines run
    int variant;              // variant within the algorithm
    int poles;                // per-algorithm count: ladder poles (10 + n for the high pass),
                              // the multi types' second mode, phaser stages
    uint8_t driveMode;        // 0, 4: saturate before; 2: after; 1, 3: the family reads drive
    uint8_t alwaysOversample; // oversampled whenever the oversampling setting is at least 1
    uint8_t flag3;            // not read
    uint8_t flag4;            // not read
};

// Shapes of the unit's post-drive stage.
enum class PostDrive : int { Tube = 0, Diode = 1, Fold = 2, Hard = 3, Crush = 4, Fuzz = 5 };

int numTypes();
// Row of type i; any i outside the table gives row 0 ("None").
const TypeDef& typeDef(int i);
const TypeDef& typeInfo(int i);
// Index by exact name, then by ASCII-case-insensitive name; -1 when none matches.
int findType(std::string_view name);
const char* postDriveName(PostDrive d);

int numFamilies();
// f is clamped to the family range.
const char* familyName(int f);
const char* familyTip(int f);
int familyOf(int type);
int familySize(int f);      // 0 outside the family range
int familyFirstType(int f); // 0 when the family has no type
// Neighbouring type in menu order, cycling over 1..122 and never giving "None".
int stepType(int type, int dir);

// Maps of a frequency in Hz, all read on the log scale from 20 Hz to 20 kHz.
float cutNorm(float hz);       // position 0..1
float bodeShiftHz(float hz);   // -2000..2000, none at 632.5 Hz
float flangeDelayMs(float hz); // 10 ms at 20 Hz down to 0.1 ms at 20 kHz
float grainRateHz(float hz);   // 2 per second at 20 Hz up to 200 at 20 kHz

} // namespace vtl::filter
