#pragma once

#include "fx/FxKind.h"
#include "presets/Designer.h"
#include "presets/RecipeArgs.h"

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// The factory catalogue's constant tables, shared by the planner and the
// catalogue's own operations.
namespace vtl::presets {

using Recipe = void (*)(Designer&, RecipeArgs&);

struct TypeRow {
    const char* name;
    int32_t count;
    Recipe recipe;
    uint64_t seed;
};

struct PackRow {
    const char* name;
    const char* author;
    const char* credit;
    const char* description;
    bool artist;
    int32_t count;
    PackStyle style;
};

// A style word and the first words of names in that style.
struct WordPool {
    const char* style;
    std::array<const char*, 20> words;
};

// A loudness trim in dB for one preset name; the table ends with a row
// without a name.
struct TrimRow {
    const char* name;
    float trim;
};

std::span<const TypeRow> typeRows();        // 30, in catalogue order
std::span<const PackRow> packRows();        // 25; row 0 is the house pack
std::span<const WordPool> wordPools();      // 12, in the planner's order
std::span<const char* const> commonWords(); // 18 first words of no style
std::span<const TrimRow> trimRows();        // sorted by name, then the end row
std::span<const TrimRow> fxTrimRows();      // the effect build's presets, likewise
float trimTarget();                         // the loudness the trims aim at, LUFS

// Hashes of whole names and of single words the catalogue never shows,
// sorted ascending.
std::span<const uint64_t> avoidNameHashes();
std::span<const uint64_t> avoidWordHashes();

// One planned factory preset: its type, variant, pack and finished metadata.
struct Planned {
    int32_t type = 0;
    int32_t variant = 0;
    int32_t pack = 0;
    Meta meta;
};

// The plan, made once per process: 717 presets sorted by pack, type, variant.
const std::vector<Planned>& plannedPresets();

// One effect card of an effect-build preset.
struct FxCard {
    fx::Kind kind;
    int32_t type;
    std::vector<std::pair<int, float>> knobs; // knob 1..12, value in the knob's units
};

// An effect-build patch: the cards chained from the audio input to the output.
PatchFile buildFxChain(const std::string& name, const std::string& category, const std::vector<FxCard>& cards);

// isAvoidedName against the given sorted hash lists.
bool isAvoidedName(std::string_view name, std::span<const uint64_t> names, std::span<const uint64_t> words);

} // namespace vtl::presets
