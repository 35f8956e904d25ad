#pragma once

#include "core/Counts.h"
#include "core/Json.h"
#include "mod/Envelope.h"

#include <array>
#include <cstdint>

namespace vtl {
class ParamTable;
template <class Index>
struct ParamGroup;

// Registers the 32 x 13 envelope parameters; returns the last index.
int addEnvParams(ParamTable& table);
} // namespace vtl

namespace vtl::mod {

using ::vtl::kNumEnvelopes;

// Registry indices of one envelope's parameters; -1 for an id not registered.
struct EnvParamIndex {
    enum : int {
        Delay,
        Attack,
        Hold,
        Decay,
        Sustain,
        Release,
        ACurve,
        DCurve,
        RCurve,
        Loop,
        DelayOn,
        HoldOn,
        Trigger,
        Count
    };
    std::array<int32_t, Count> idx;

    EnvParamIndex() { idx.fill(-1); }
    int operator[](int k) const { return idx[size_t(k)]; }
};

// The table of envelope i's (0-based, clamped to 0..31) 13 parameters:
// registers them and resolves EnvParamIndex.
const ParamGroup<EnvParamIndex>& envParamGroup(int i);
// Indices of envelope i (0-based) in the table; all -1 for i outside 0..31.
// An unregistered id of a valid envelope aborts.
EnvParamIndex envParamIndex(const ParamTable& table, int i);
// The envelope's settings from a value vector (audio thread; no allocation).
EnvParams envParamsFromValues(const float* values, const EnvParamIndex& index) noexcept;
// The same written into `out` (no temporary to copy: the control step's
// copy of a returned one read back stores of different widths).
void envParamsFromValues(const float* values, const EnvParamIndex& index, EnvParams& out) noexcept;

// Editing helpers on a writable value vector (message thread).
void envResetShape(const ParamTable& table, float* values, const EnvParamIndex& index);
void envSetDelayStage(float* values, const EnvParamIndex& index, bool on);
void envSetHoldStage(float* values, const EnvParamIndex& index, bool on);

// The envelope record of the patch (member "env").
struct EnvPatchData {
    int count = 5; // envelopes the voices advance at every control step, 5..32

    Json toJson() const;
    static EnvPatchData fromJson(const Json& j);
};

} // namespace vtl::mod
