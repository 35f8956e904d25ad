#include "presets/Catalogue.h"

namespace vtl::presets {

// Loudness trims in dB by preset name, sorted by name in byte order.
std::span<const TrimRow> trimRows()
{
    static constexpr TrimRow rows[] = {
        {"Aerial Cassette", 5.79f},  {"Aerial Sky", -4.97f},  {"Gritty Swift", -17.65f},
        {"Lighthouse Skip", 11.72f}, {"Zinc Runner", -8.09f}, {nullptr, 0.0f},
    };
    return rows;
}

float trimTarget()
{
    return -18.0f;
}

} // namespace vtl::presets
