#pragma once

#include "content/OrganicsData.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace vtl::sf2 {

struct PresetInfo {
    std::string name;
    int bank = 0;
    int program = 0;
    int zoneCount = 0; // playable zones
};

// The whole file; empty when it cannot be opened or read, or is empty.
std::vector<uint8_t> readFile(const std::string& path);

// The presets of a SoundFont 2 file in memory, in file order. Empty with
// `error` set (when given) when the file cannot be parsed. The work of a
// listing or an import is bounded by the file's size (about four zone steps
// per byte): a file whose zone indices overlap and multiply beyond that is
// refused ("the SoundFont's zones are too many for its size").
std::vector<PresetInfo> listPresets(const std::vector<uint8_t>& data, std::string* error = nullptr);

// Preset `presetIndex` as a sampled instrument (model 14): one sample per
// playable zone with its key and velocity ranges. Null with `error` set (when
// given) on failure; compressed sample data is refused.
std::shared_ptr<OrganicsData> importPreset(const std::vector<uint8_t>& data, int presetIndex,
                                           std::string* error = nullptr);

} // namespace vtl::sf2
