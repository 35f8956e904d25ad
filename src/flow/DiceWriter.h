#pragma once

#include "flow/Dice.h"

#include <initializer_list>
#include <string>
#include <vector>

namespace vtl {
struct ParamSpec;
}

// The pieces the dice roll's steps share.
namespace vtl::flow::dice {

// Writes values of one roll inside their ranges and counts the changes.
struct Writer {
    const ParamTable& table;
    std::vector<float>& values;
    int32_t changed = 0;

    // Registry index of an id; -1 when not registered.
    int find(const std::string& id) const;
    bool has(const std::string& id) const { return find(id) >= 0; }
    const ParamSpec& spec(int index) const;
    // The stored value of a registered index.
    float value(int index) const { return values[size_t(index)]; }
    // Clamped, snapped to the step grid; a non-finite value gives the default.
    void setPlain(int index, float v);
    void setPlain(const std::string& id, float v) { setPlain(find(id), v); }
    // n in 0..1 through the skew to a plain value.
    void setNorm(const std::string& id, float n);
    void setNorm(int index, float n);
    // Index of prefix + the first registered suffix; -1 for none.
    int first(std::initializer_list<const char*> suffixes, const std::string& prefix) const;
};

// One roll in progress.
struct Roll {
    Writer& w;
    Rng& rng;
    const AimProfile& aim;
    const ReachProfile& reach;
    int32_t level;         // the settings' reach, 0..4
    std::vector<int> oscs; // oscillators rolled on, or on at the start
    DiceResult& result;

    float r() { return rng.uniform(); }
    int below(int m) { return int(rng.below(uint64_t(m))); }
};

// A registry bound as a whole number: its integer part, toward zero, saturated.
int integerPart(float v);

void filterStep(Roll& roll);
void envelopeStep(Roll& roll);
void effectStep(Roll& roll);
void lfoStep(Roll& roll);
// Tones the values down until the estimate fits the limit; sets the
// result's cpuCap, capped and cpuCost.
void cpuLimitStep(Writer& w, float limit, DiceResult& result);

} // namespace vtl::flow::dice
