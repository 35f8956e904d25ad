#include "osc/SpectralModes.h"

#include <algorithm>

namespace vtl::osc::spectral {

namespace {

struct ModeText {
    const char* name;
    const char* tip;
};

constexpr ModeText kNames[kNumModes] = {
    {"None", "Spectral off: pick a mode"},
    {"Harmonic Stretch", "Spreads the overtones apart: brighter, airy, then screaming"},
    {"Inharmonic Stretch", "Pulls the overtones out of tune: bell, metal, clang"},
    {"Vocode", "Shapes the overtones like a mouth: vowel sweeps"},
    {"Smear", "Blurs the overtones together: soft, washy"},
    {"Random Amps", "Rerolls the overtone levels: mutant tones"},
    {"Data Compress", "Throws overtones away: lo-fi, digital"},
    {"Spectral Phaser", "Sweeps gaps through the overtones: hollow"},
    {"Disperse", "Smears the overtones in time: chirpy zaps"},
};

} // namespace

const char* modeName(int m)
{
    return kNames[std::clamp(m, 0, kNumModes - 1)].name;
}

const char* modeTip(int m)
{
    return kNames[std::clamp(m, 0, kNumModes - 1)].tip;
}

} // namespace vtl::osc::spectral
