#pragma once

#include "patch/PatchFile.h"

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace vtl {

// One factory preset of the catalogue. Its patch is built on demand.
struct FactoryPreset {
    std::string name;
    std::string pack;
    std::string author;
    std::string type;
    std::string description;
    bool fx = false;                  // belongs to the effect build
    std::function<PatchFile()> build; // empty: the preset cannot be built
    std::string category;             // shown in place of `type` when set
    std::vector<std::string> styles;  // style words, each at most once
    std::string comment;              // shown in place of `description` when set
    int32_t packIndex = -1;           // into factoryPacks(); -1 when not a catalogue pack
};

// One factory pack of the catalogue.
struct FactoryPack {
    std::string name;
    std::string author;
    std::string credit;
    std::string description;
    bool artist = false;
    int32_t count = 0;
};

// A new list on every call, in catalogue order: the instrument build's
// presets, then the effect build's.
std::vector<FactoryPreset> factoryPresets();
// Process-wide lists, built on first use, in catalogue order.
const std::vector<FactoryPack>& factoryPacks();
const std::vector<std::string>& factoryPresetTypes();
const std::vector<std::string>& factoryPresetStyles();

} // namespace vtl

namespace vtl::presets {

// 64-bit FNV-1a over the name's ASCII letters and digits, lower-cased: case,
// spaces and punctuation do not change it.
uint64_t nameHash(std::string_view name);
// True when the whole name, or one of its words (split at space, apostrophe,
// hyphen and full stop), is on the catalogue's avoid lists.
bool isAvoidedName(std::string_view name);
int numAvoidHashes();
// The loudness trim in dB listed for exactly this name; 0 when none is.
float factoryTrim(const std::string& name);
// The same for the effect build's presets (each only ever lowered, to keep
// its peak under the ceiling).
float fxPresetTrim(const std::string& name);
// Adds a trim to the patch's "master_gain", within its range.
void applyTrim(PatchFile& file, float trim);
// The number of planned presets of the instrument build.
int numPlanned();
// Appends the effect build's presets.
void addFxPresets(std::vector<FactoryPreset>& list);

} // namespace vtl::presets
