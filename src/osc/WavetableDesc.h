#pragma once

#include "osc/Engine.h"
#include "osc/WtSettings.h"

namespace vtl::osc {

// The Wavetable engine's description: "Wavetable", the wavetable knob set at
// knob and mode slot 0 with Feedback, warp 2 applied inside. Built once on
// first use; its knob and mode defaults are the defaults of every oscillator's
// generic knob and mode parameters.
const EngineDesc& wavetableDesc();

// A knob of 0 to 100 % with default 0, skew 1, not bipolar.
KnobDesc percentKnob(const char* name, const char* tip);

namespace wt {

// Writes the wavetable knobs "WT Pos", "Warp", "Spectral", "Fold" (and
// "Feedback" with the flag) from knob slot k, and the selectors "Warp mode",
// "Spectral mode", "Fold shape", "Interpolation" from mode slot m. Slots past
// the description's arrays are skipped; no other slot is touched.
void fillWavetableSet(EngineDesc& desc, int k, int m, bool withFeedback);

// The core's settings from the knobs at slot k and the modes at slot m of
// desc (as fillWavetableSet placed them), the warp 2 of the arguments and the
// drawn curves of their content. Missing knob or mode arrays read as zeros;
// mode values are clamped to their lists. Audio thread; allocates nothing.
WtSettings wavetableSettings(const EngineDesc& desc, const RenderArgs& args, int k, int m, bool withFeedback);

} // namespace wt
} // namespace vtl::osc
