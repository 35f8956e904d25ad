/*
 * Lays the flat float vector of a modelled instrument over the named fields of Recipe and answers
 * small questions about an instrument. One table of member pointers fixes the vector order, and
 * both field accessors and fromParams go through it. The two OrganicsData queries index the vector
 * directly, so they depend on that same order.
 */
#include "osc/OrganicsRecipe.h"

#include "content/OrganicsData.h"
#include "core/Numeric.h"

#include <algorithm>
#include <cstddef>
#include <iterator>

namespace vtl::osc {

namespace organics {

namespace {

// The fields in vector order.
constexpr float Recipe::*kFields[] = {
    &Recipe::articulations, &Recipe::levelDb, &Recipe::brightness,     &Recipe::stiffness,   &Recipe::decay,
    &Recipe::decayTilt,     &Recipe::damping, &Recipe::strikePosition, &Recipe::strings,     &Recipe::detuneCents,
    &Recipe::body1Hz,       &Recipe::body2Hz, &Recipe::body3Hz,        &Recipe::bodyQ,       &Recipe::bodyMix,
    &Recipe::breath,        &Recipe::attack,  &Recipe::release,        &Recipe::variant,     &Recipe::tremoloHz,
    &Recipe::drive,         &Recipe::spread,  &Recipe::mechanics,      &Recipe::mechanicsHz, &Recipe::aux,
    &Recipe::velocityCurve, &Recipe::octave,
};

static_assert(std::size(kFields) == Recipe::kNumFields && sizeof(Recipe) == Recipe::kNumFields * sizeof(float),
              "every field is listed once");

} // namespace

float& Recipe::field(int i)
{
    return this->*kFields[i];
}

float Recipe::field(int i) const
{
    return this->*kFields[i];
}

Recipe Recipe::fromParams(const std::vector<float>& v)
{
    Recipe r;
    const size_t n = std::min(v.size(), std::size(kFields));
    // A vector of 23 values fills the fields up to mechanics and leaves mechanicsHz at its default
    // of 800.
    for (size_t i = 0; i < n; ++i)
        r.*kFields[i] = v[i];
    return r;
}

const char* articulationName(int i)
{
    static constexpr const char* kNames[] = {"Sustain", "Short", "Soft", "Muted", "Pizzicato",  "Tremolo", "Harmonics",
                                             "Flutter", "Growl", "Roll", "Swell", "Percussive", "Ooh",     "Hum"};
    // A negative index becomes a huge unsigned value, so one comparison covers both ends.
    return unsigned(i) < std::size(kNames) ? kNames[i] : "";
}

} // namespace organics

const char* organicsArticulationName(int i)
{
    return organics::articulationName(i);
}

int numOrganicsArticulations()
{
    return 14;
}

uint32_t organicsArticulationMask(const OrganicsData& d)
{
    if (d.model >= 14 || d.params.empty())
        return 1;
    const uint32_t a = saturateU32(double(d.params.front())); // NaN and negatives give 0
    // A mask of 0 would offer nothing, so it falls back to Sustain. 5.0 gives binary 101, Sustain
    // and Soft.
    return a < 2 ? 1u : a;
}

bool organicsHasMechanics(const OrganicsData& d)
{
    // Index 22 is mechanics in kFields. The size test comes first so that a short vector is not
    // read past its end.
    return d.model < 14 && d.params.size() >= 23 && d.params[22] > 0.0f;
}

} // namespace vtl::osc
