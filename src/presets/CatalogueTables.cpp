/*
 * Holds constant tables the factory catalogue is planned from, and the small lookups that work on
 * them. Types, packs and words feed the planner, which stores row indexes and picks words by
 * position, so order matters as much as content. Name checks reduce a name to a hash and search
 * sorted hash lists; loudness trims are found by exact preset name and added to the patch's master
 * gain. The functions at the end offer type, pack and style lists that are built on first use and
 * then shared.
 */
#include "patch/ParamRegistry.h"
#include "presets/Catalogue.h"
#include "presets/FactoryPresets.h"
#include "presets/Recipes.h"

#include <algorithm>
#include <unordered_map>

namespace vtl::presets {

// Row order and counts shape the whole plan: a row's index becomes Planned::type, and the rows
// expand in order into the list that makePlan shuffles. Adding, moving or resizing a row can
// therefore move presets to other packs and change their names. The counts add up to 717, the same
// total as in packRows. Seeds must stay unique, since two types with equal seeds would draw the
// same random numbers for the same variant.
std::span<const TypeRow> typeRows()
{
    static constexpr TypeRow rows[] = {
        {"Lead", 88, recipeLead, 0x1EAD},
        {"Synth Pad", 76, recipeSynthPad, 0x5A0D},
        {"Bass", 72, recipeBass, 0xBA55},
        {"Synth Key", 69, recipeSynthKey, 0x5E1C},
        {"Pluck", 65, recipePluck, 0x91CC},
        {"Key", 51, recipeKey, 0x4E15},
        {"Textural Key", 47, recipeTexturalKey, 0x7E1C},
        {"Textural Pad", 47, recipeTexturalPad, 0x7E9D},
        {"Arp", 34, recipeArp, 0xA2B0},
        {"Glitch", 28, recipeGlitch, 0x611C},
        {"Pad", 27, recipePad, 0x9AD0},
        {"Bell", 19, recipeBell, 0xBE11},
        {"Piano", 16, recipePiano, 0x914A},
        {"Guitar", 13, recipeGuitar, 0x6017},
        {"Atmosphere", 10, recipeAtmosphere, 0xA7A0},
        {"Texture", 10, recipeTexture, 0x7E87},
        {"Brass", 8, recipeBrass, 0xB2A5},
        {"Poly Lead", 8, recipePolyLead, 0x901E},
        {"Sound Effects", 8, recipeSoundFx, 0x5FC0},
        {"Strings", 8, recipeStrings, 0x5721},
        {"Clavinet", 3, recipeClavinet, 0xC1A7},
        {"Organ", 2, recipeOrgan, 0x0264},
        {"Rhodes", 1, recipeRhodes, 0x2D0E},
        {"Drum Loop", 1, recipeDrumLoop, 0xD2A1},
        {"Ensemble", 1, recipeEnsemble, 0xE45B},
        {"Glitched Piano", 1, recipeGlitchedPiano, 0x6719},
        {"Mallets", 1, recipeMallets, 0x3A11},
        {"Melodic", 1, recipeMelodic, 0x3E10},
        {"Percussion", 1, recipePercussion, 0x9E2C},
        {"Wind", 1, recipeWind, 0x3171},
    };
    return rows;
}

// Each count is the number of shuffled pairs the pack receives, so the counts must add up to the
// 717 of typeRows: row 0 takes pairs 0 to 316, row 1 takes 317 to 477, row 2 takes only 478. With
// a smaller total the last pairs would get no pack and drop out of the plan; with a larger one the
// last packs would run short while factoryPacks still reports the table's count.
std::span<const PackRow> packRows()
{
    // Style: space, drive, tape, bright, width, spare, space type.
    static constexpr PackRow rows[] = {
        {"Vantile Factory",
         "Quenby Audio",
         "",
         "The house library: every engine, card and effect at work, from playable instruments to glitch.",
         false,
         317,
         {0.5f, 0.3f, 0.15f, 0.55f, 0.55f, 0.5f, 0}},
        {"Volt Orchard",
         "Marisol Dunhaven",
         "volt.orchard",
         "Driven keys, leads and basses, taped and spread wide across the stereo field.",
         true,
         161,
         {0.45f, 0.55f, 0.45f, 0.5f, 0.7f, 0.55f, 2}},
        {"Four O'Clock Ferry",
         "Tomasz Ellerby",
         "ferry.at.four",
         "One dark, tape-soaked sketch from the end of a long night session.",
         true,
         1,
         {0.6f, 0.2f, 0.5f, 0.4f, 0.5f, 0.4f, 5}},
        {"Cassette Garden",
         "Hanne Quillfeather",
         "cassette.garden",
         "Soft keys and dusty pads recorded to well-loved cassettes.",
         true,
         8,
         {0.55f, 0.25f, 0.7f, 0.35f, 0.4f, 0.4f, 5}},
        {"Red Needle",
         "Dax Orrington",
         "red.needle",
         "Hard-driven, bright sounds that keep the meters in the red.",
         true,
         10,
         {0.3f, 0.75f, 0.3f, 0.6f, 0.5f, 0.6f, 1}},
        {"Valley Light",
         "Elodie Marchbank",
         "valley.light",
         "Open, clean spaces for film scores and slow ambient pieces.",
         true,
         15,
         {0.7f, 0.1f, 0.2f, 0.45f, 0.65f, 0.45f, 0}},
        {"Short Glass",
         "Kofi Brennagh",
         "shortglass",
         "Crisp, bright and close sounds that cut through a busy mix.",
         true,
         12,
         {0.4f, 0.3f, 0.15f, 0.7f, 0.55f, 0.6f, 2}},
        {"Oxide Hour",
         "Ruth Callowin",
         "oxide.hour",
         "Saturated tape grit over every voice, from basses to bells.",
         true,
         9,
         {0.5f, 0.45f, 0.8f, 0.4f, 0.5f, 0.7f, 3}},
        {"Deep Nave",
         "Piet Vandermolen",
         "deepnave",
         "Very large, very dark rooms for drones and slow pads.",
         true,
         9,
         {0.9f, 0.2f, 0.3f, 0.25f, 0.7f, 0.7f, 4}},
        {"Halo Field",
         "Yara Solvik",
         "halo.field",
         "Shimmering, wide washes that bloom behind every note.",
         true,
         13,
         {0.8f, 0.15f, 0.1f, 0.5f, 0.75f, 0.55f, 7}},
        {"Paper Lantern",
         "Mei Harrowgate",
         "paper.lantern",
         "Airy, glassy and bright tones with long, clean tails.",
         true,
         11,
         {0.65f, 0.1f, 0.1f, 0.75f, 0.6f, 0.5f, 2}},
        {"Dust Loops",
         "Benny Okaforth",
         "dust.loops",
         "Lo-fi warmth for beat makers: worn keys, soft basses, gentle wobble.",
         true,
         13,
         {0.5f, 0.25f, 0.4f, 0.4f, 0.5f, 0.35f, 1}},
        {"Dry Ice Club",
         "Lina Castellane",
         "dryice.club",
         "Punchy, dry and a little dirty, made for the dance floor.",
         true,
         7,
         {0.35f, 0.5f, 0.1f, 0.6f, 0.45f, 0.55f, 4}},
        {"Open Sky Works",
         "Noor Heathwick",
         "openskyworks",
         "Wide, bright skies of pads and bells with endless space.",
         true,
         6,
         {0.75f, 0.1f, 0.2f, 0.7f, 0.8f, 0.8f, 7}},
        {"Daily Bread",
         "Ferris Wainholt",
         "daily.bread",
         "Everyday workhorses: basses, keys and leads that sit in any track.",
         true,
         20,
         {0.45f, 0.35f, 0.35f, 0.5f, 0.55f, 0.5f, 0}},
        {"Slow Lens",
         "Ada Moorcrest",
         "slow.lens",
         "Soft-focus cinematic sounds that drift in and out of view.",
         true,
         14,
         {0.6f, 0.35f, 0.25f, 0.4f, 0.6f, 0.6f, 4}},
        {"Small Hours",
         "Ivo Pellegrine",
         "small.hours",
         "Quiet, intimate sketches for headphones at night.",
         true,
         5,
         {0.4f, 0.1f, 0.3f, 0.5f, 0.4f, 0.3f, 1}},
        {"Hot Wire",
         "Jax Thornbury",
         "hot.wire",
         "Everything distorted to the edge and a little past it.",
         true,
         12,
         {0.3f, 0.85f, 0.3f, 0.55f, 0.5f, 0.7f, 4}},
        {"Worn Reels",
         "Greta Hollowmere",
         "worn.reels",
         "Sounds pulled from tape machines that have seen better days.",
         true,
         14,
         {0.5f, 0.3f, 0.9f, 0.3f, 0.45f, 0.4f, 5}},
        {"Echo Parlour",
         "Silas Fenwright",
         "echo.parlour",
         "Haunted rooms of tape echo and slow decay.",
         true,
         10,
         {0.8f, 0.3f, 0.6f, 0.35f, 0.6f, 0.75f, 5}},
        {"Gloss Tone",
         "Maya Tresillian",
         "gloss.tone",
         "Clean, wide and glossy sounds for modern pop.",
         true,
         11,
         {0.45f, 0.2f, 0.05f, 0.7f, 0.75f, 0.45f, 2}},
        {"Groove Mill",
         "Otto Ravensworth",
         "groove.mill",
         "Gritty grooves and chunky plucks with a bit of hiss.",
         true,
         9,
         {0.4f, 0.5f, 0.35f, 0.45f, 0.5f, 0.4f, 0}},
        {"Still Water",
         "Clara Bexwood",
         "still.water",
         "Calm, spacious and clean: sounds that leave room to breathe.",
         true,
         8,
         {0.65f, 0.1f, 0.2f, 0.5f, 0.55f, 0.35f, 7}},
        {"Far Drift",
         "Rune Ashgrove",
         "far.drift",
         "Endless ambient drift for long evolving pieces.",
         true,
         18,
         {0.85f, 0.2f, 0.3f, 0.45f, 0.75f, 0.85f, 7}},
        {"Neon Forge",
         "Zed Marlowfinch",
         "neon.forge",
         "Bright, aggressive club sounds hammered into shape.",
         true,
         4,
         {0.35f, 0.7f, 0.2f, 0.65f, 0.6f, 0.6f, 4}},
    };
    return rows;
}

// The style text must match the recipes' style words exactly, as makeName compares with ==; a
// style without a pool adds no words. Each row needs all 20 words, because a missing one would be
// a null pointer that makeName turns into a std::string. Reordering words changes preset names. An
// entry may hold two words: "Black Tide" with the noun "Bell" gives "Black Tide Bell".
std::span<const WordPool> wordPools()
{
    static constexpr WordPool pools[] = {
        {"Warm",
         {"Amber",   "Honey",  "Ember",  "Copper", "Sunlit", "Golden",  "Toasted", "Molten", "Russet",   "Cocoa",
          "Saffron", "Hearth", "Mellow", "Tawny",  "Maple",  "Kindled", "Woolen",  "Peach",  "Cinnamon", "Clementine"}},
        {"Bright",
         {"Neon",  "Prism",  "Lumen", "Solar",  "Crisp", "Radiant",   "Zinc",     "Signal",   "Daylight", "Lucid",
          "Vivid", "Citrus", "Flash", "Beacon", "Glare", "Sparkling", "Whitecap", "Electric", "Laser",    "Strobe"}},
        {"Dark", {"Dusk",   "Obsidian", "Raven", "Midnight",   "Shadow",     "Ink",      "Basalt",
                  "Umber",  "Nocturne", "Sable", "Eclipse",    "Charcoal",   "Moonless", "Murky",
                  "Smoked", "Onyx",     "Coal",  "Nightshade", "Black Tide", "Deep"}},
        {"Glassy",
         {"Glass",     "Crystal", "Frost",  "Quartz",   "Ice",  "Mica",        "Opal",  "Clear", "Pearl", "Glacier",
          "Prismatic", "Diamond", "Silica", "Snowmelt", "Rime", "Translucent", "Sheer", "Polar", "Lens",  "Mirror"}},
        {"Metallic",
         {"Iron",   "Steel",   "Tin",   "Bronze",   "Cobalt",   "Mercury", "Nickel",   "Chromium", "Pewter", "Alloy",
          "Forged", "Riveted", "Anvil", "Gunmetal", "Platinum", "Silver",  "Titanium", "Foundry",  "Wired",  "Magnet"}},
        {"Organic", {"Cedar",  "Moss", "Willow", "Clay", "Linen",   "Birch",  "Fern",     "Oak",  "Reed",   "Juniper",
                     "Walnut", "Hemp", "Bamboo", "Pine", "Thistle", "Meadow", "Rosewood", "Sage", "Timber", "Barley"}},
        {"Dirty", {"Rusty",    "Grimy",    "Scorched", "Burnt",  "Gritty",      "Crusty", "Fried",
                   "Blown",    "Sooty",    "Mangled",  "Busted", "Overcooked",  "Feral",  "Grubby",
                   "Snarling", "Battered", "Muddy",    "Ragged", "Smouldering", "Static"}},
        {"Clean",
         {"Pure",   "Plain",  "Polished", "Simple", "Spotless", "Fresh",  "Bare", "Neat",  "Clear Cut", "Pristine",
          "Linear", "Studio", "Even",     "Honest", "Calm",     "Gentle", "Soft", "Still", "True",      "Level"}},
        {"Hollow",
         {"Hollow", "Empty",   "Vacant", "Cavern", "Tunnel", "Barrel", "Chamber", "Gourd",  "Pipe",    "Well",
          "Canyon", "Vaulted", "Husk",   "Shell",  "Bottle", "Drum",   "Attic",   "Cellar", "Cistern", "Crypt"}},
        {"Wide", {"Vast",     "Open",   "Broad",   "Panorama",  "Endless",   "Horizon",    "Skyline",
                  "Plains",   "Ocean",  "Expanse", "Boundless", "Aerial",    "Spacious",   "Coastal",
                  "Highland", "Tundra", "Stratus", "Arching",   "Sprawling", "Continental"}},
        {"Evolving", {"Drifting", "Shifting",  "Morphing",  "Turning", "Wandering", "Rising",  "Tidal",
                      "Slow",     "Unfolding", "Migrating", "Cycling", "Breathing", "Waxing",  "Seasonal",
                      "Spiral",   "Orbiting",  "Rolling",   "Swaying", "Becoming",  "Changing"}},
        {"Punchy", {"Snap", "Hard", "Tight", "Quick", "Rapid", "Bold",    "Stomp",   "Knock",  "Jab",   "Strike",
                    "Pop",  "Slam", "Crack", "Thump", "Brisk", "Kinetic", "Rebound", "Spring", "Blunt", "Fist"}},
    };
    return pools;
}

// Serves presets of any style: makeName draws from here on a roll below 0.12 in attempts 0 to 120
// and on every later attempt. A new or moved word changes what a given draw picks.
std::span<const char* const> commonWords()
{
    static constexpr const char* words[] = {
        "Harbour", "Paper",      "Velour",   "Lantern", "Orchard", "Copperplate", "Satellite", "Marble",   "Saltwater",
        "Ribbon",  "Lighthouse", "Postcard", "Arcade",  "Rooftop", "Telegraph",   "Midsummer", "Northern", "Winter"};
    return words;
}

// The avoid lists ship empty.
std::span<const uint64_t> avoidNameHashes()
{
    // A search of an empty span finds nothing, so no name is refused through this list. Entries
    // have to be nameHash results in ascending order, because isAvoidedName uses a binary search.
    return {};
}

std::span<const uint64_t> avoidWordHashes()
{
    return {};
}

// 64-bit FNV-1a over the ASCII letters, folded to lower case, and the digits. Everything else is
// skipped, so "Clear Cut", "clear-cut" and "CLEARCUT" share one hash and count as the same name in
// makeName. A change to the folding or the constants means that stored hashes must be made anew.
uint64_t nameHash(std::string_view name)
{
    uint64_t h = 0xcbf29ce484222325ull;
    for (const char ch : name) {
        const auto c = static_cast<unsigned char>(ch);
        // Plain range checks keep the result independent of the locale; the bytes of non-ASCII
        // characters fall outside them and are skipped.
        const bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
        if (!letter && !(c >= '0' && c <= '9'))
            continue;
        h ^= uint64_t(c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c);
        h *= 0x100000001b3ull;
    }
    return h;
}

// Checks the whole name first, then each word of it. Both lists must be sorted ascending, or the
// binary search can miss entries. "Four O'Clock" is tested as "Four", "O" and "Clock"; because the
// hash ignores spaces and punctuation, the whole name also matches a listed hash of "fouroclock".
bool isAvoidedName(std::string_view name, std::span<const uint64_t> names, std::span<const uint64_t> words)
{
    if (std::binary_search(names.begin(), names.end(), nameHash(name)))
        return true;
    size_t start = 0;
    // Runs one step past the last character, so that the end of the name closes the last word as a
    // separator would.
    for (size_t i = 0; i <= name.size(); ++i) {
        if (i < name.size() && name[i] != ' ' && name[i] != '\'' && name[i] != '-' && name[i] != '.')
            continue;
        // The first test skips the empty word between two separators in a row.
        if (i > start && std::binary_search(words.begin(), words.end(), nameHash(name.substr(start, i - start))))
            return true;
        start = i + 1;
    }
    return false;
}

bool isAvoidedName(std::string_view name)
{
    return isAvoidedName(name, avoidNameHashes(), avoidWordHashes());
}

// Counts the whole-name hashes only; the word list is not included.
int numAvoidHashes()
{
    return int(avoidNameHashes().size());
}

// Returns 0 dB for a name without a row. The match is exact, unlike one by nameHash, so a renamed
// preset loses its trim until its row is renamed too.
float factoryTrim(const std::string& name)
{
    static const std::unordered_map<std::string, float> trims = [] {
        std::unordered_map<std::string, float> map;
        for (const TrimRow& row : trimRows()) {
            // The end row has no name, and using it as a key would build a std::string from a null
            // pointer.
            if (row.name == nullptr)
                break;
            // If a name occurs twice, the later row wins.
            map[row.name] = row.trim;
        }
        return map;
    }();
    const auto it = trims.find(name);
    return it == trims.end() ? 0.0f : it->second;
}

// Adds the trim to the stored value instead of replacing it, so a second call would add it again.
// A gain of 10 with a trim of 5 ends at 12, the upper limit; -6 with 2.5 gives -3.5.
void applyTrim(PatchFile& file, float trim)
{
    const int gain = params().find("master_gain");
    // A negative index, or one past the file's values, leaves the patch unchanged.
    if (gain >= 0 && size_t(gain) < file.values.size()) {
        float& value = file.values[size_t(gain)];
        value = std::clamp(value + trim, -70.0f, 12.0f);
    }
}

} // namespace vtl::presets

namespace vtl {

// Keeps the table's order, so the packIndex of a planned preset is also its pack's position in
// this list. The list lives until the program ends, so callers may hold on to the reference.
const std::vector<FactoryPack>& factoryPacks()
{
    static const std::vector<FactoryPack> packs = [] {
        std::vector<FactoryPack> list;
        for (const presets::PackRow& row : presets::packRows())
            list.push_back({row.name, row.author, row.credit, row.description, row.artist, row.count});
        return list;
    }();
    return packs;
}

// Same order as typeRows. runRecipe puts these same strings in meta.type, so a planned preset's
// type can be matched against the list.
const std::vector<std::string>& factoryPresetTypes()
{
    static const std::vector<std::string> types = [] {
        std::vector<std::string> list;
        for (const presets::TypeRow& row : presets::typeRows())
            list.emplace_back(row.name);
        return list;
    }();
    return types;
}

// Alphabetical, and separate from wordPools, which has the same 12 names in another order. A new
// style has to be added in both places to be listed here and to have words of its own.
const std::vector<std::string>& factoryPresetStyles()
{
    static const std::vector<std::string> styles{"Bright", "Clean",    "Dark",    "Dirty",  "Evolving", "Glassy",
                                                 "Hollow", "Metallic", "Organic", "Punchy", "Warm",     "Wide"};
    return styles;
}

} // namespace vtl
