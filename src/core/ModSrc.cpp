/*
 * Answers questions about modulation source codes: display name, per-voice or not, default
 * polarity, and which codes are in use. The functions test integer ranges, since numbered families
 * such as the envelopes have an enumerator for their first code only. The ranges are written out
 * separately in each function, so a new code must be added wherever it applies.
 */
#include "core/ModSrc.h"

namespace vtl {

std::string modSrcName(ModSrc src)
{
    const int c = int(src);
    if (c >= 0 && c <= 31)
        return "Env " + std::to_string(c + 1);
    if (c >= 32 && c <= 41)
        return "LFO " + std::to_string(c - 31);
    if (c >= 48 && c <= 56)
        return "Macro " + std::to_string(c - 47);
    // Code 82 gives 'A' + 2, so "Osc C".
    if (c >= 80 && c <= 87)
        return std::string("Osc ") + char('A' + (c - 80));
    switch (src) {
    case ModSrc::Velocity: return "Velocity";
    case ModSrc::Key: return "Key";
    case ModSrc::Random: return "Random";
    case ModSrc::Alt: return "Alt";
    case ModSrc::Noise: return "Noise";
    case ModSrc::Noise2: return "Noise 2";
    case ModSrc::Filter1: return "Filter 1";
    case ModSrc::Filter2: return "Filter 2";
    case ModSrc::ModWheel: return "Mod Wheel";
    case ModSrc::Aftertouch: return "Aftertouch";
    case ModSrc::Pressure: return "Pressure";
    case ModSrc::Slide: return "Slide";
    case ModSrc::PitchBend: return "Pitch Bend";
    // Gap codes such as 42 end here too.
    default: return "None";
    }
}

bool modSrcIsPerVoice(ModSrc src)
{
    const int c = int(src);
    return (c >= 0 && c <= 41) || (c >= 64 && c <= 67) || (c >= 80 && c <= 91) || c == 98 || c == 99;
}

bool modSrcDefaultBipolar(ModSrc src)
{
    // ModRoute::fromJson falls back on this when a route stores no usable bipolar flag.
    const int c = int(src);
    return (c >= 32 && c <= 41) || c == 100;
}

std::vector<ModSrc> allModSources()
{
    static constexpr int kRanges[][2] = {{0, 41}, {48, 56}, {64, 67}, {80, 91}, {96, 100}};
    std::vector<ModSrc> out;
    // 42 + 9 + 4 + 12 + 5 codes.
    out.reserve(72);
    for (const auto& r : kRanges)
        for (int c = r[0]; c <= r[1]; ++c)
            out.push_back(ModSrc(c));
    return out;
}

} // namespace vtl
