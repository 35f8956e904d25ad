#include "patch/ParamRegistry.h"
#include "core/MacroVoiceParams.h"
#include "flow/FlowParams.h"
#include "fx/FxParams.h"
#include "mod/EnvParams.h"
#include "mod/FilterParams.h"
#include "mod/LfoParams.h"
#include "mod/NoiseLayer.h"
#include "osc/OscParams.h"
#include "sampler/ChopParams.h"
#include "sampler/DeckParams.h"

namespace vtl {

namespace {

// The registration order fixes every parameter's index, and with it the
// layout of every value vector: never reorder these calls. Each group adds
// its call (and its header above) at its own place in this list.
void registerAll(ParamTable& t)
{
    addOscParams(t);    // 1. oscillators
    addNoiseParams(t);  // 2. noise layers
    addFilterParams(t); // 3. filters
    addEnvParams(t);    // 4. envelopes
    addLfoParams(t);    // 5. LFOs
    addMacroParams(t);  // 6. macros
    addVoiceParams(t);  // 7. voice settings
    addFxParams(t);     // 8. effect slots
    addFlowParams(t);   // 9. flow modules
    addChopParams(t);   // 10. chop sampler
    addDeckParams(t);   // 11. tape deck and capture switch
}

} // namespace

const ParamTable& params()
{
    // If a registration throws (allocation failure), the static stays unbuilt
    // and the next call starts again from an empty table.
    static const ParamTable table = [] {
        ParamTable t;
        registerAll(t);
        return t;
    }();
    return table;
}

} // namespace vtl
