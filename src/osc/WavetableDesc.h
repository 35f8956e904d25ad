#pragma once

#include "osc/Engine.h"

namespace vtl::osc {

// The Wavetable engine's description: "Wavetable", the wavetable knob set at
// knob and mode slot 0 with Feedback, warp 2 applied inside. Built once on
// first use; its knob and mode defaults are the defaults of every oscillator's
// generic knob and mode parameters.
const EngineDesc& wavetableDesc();

namespace wt {

// Writes the wavetable knobs "WT Pos", "Warp", "Spectral", "Fold" (and
// "Feedback" with the flag) from knob slot k, and the selectors "Warp mode",
// "Spectral mode", "Fold shape", "Interpolation" from mode slot m. Slots past
// the description's arrays are skipped; no other slot is touched.
void fillWavetableSet(EngineDesc& desc, int k, int m, bool withFeedback);

} // namespace wt
} // namespace vtl::osc
