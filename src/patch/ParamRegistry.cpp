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
// layout of every value vector: never reorder these steps. Each group adds
// its step (and its header above) at its own place in this list; each step
// records its ParamModule on the parameters it adds and says how the editor
// names its module (ModuleNames: by the groups' display-name prefixes unless
// the row says otherwise).
struct Step {
    ParamModule module;
    void (*add)(ParamTable&);
    ModuleNames names = {};
};

constexpr Step kSteps[] = {
    {ParamModule::Osc, [](ParamTable& t) { addOscParams(t); }},                                      // 1. oscillators
    {ParamModule::Noise, [](ParamTable& t) { addNoiseParams(t); }},                                  // 2. noise layers
    {ParamModule::Filter, [](ParamTable& t) { addFilterParams(t); }},                                // 3. filters
    {ParamModule::Env, [](ParamTable& t) { addEnvParams(t); }},                                      // 4. envelopes
    {ParamModule::Lfo, [](ParamTable& t) { addLfoParams(t); }},                                      // 5. LFOs
    {ParamModule::Macro, [](ParamTable& t) { addMacroParams(t); }, {ModuleNaming::Fixed, "Macros"}}, // 6. macros
    {ParamModule::Voice, [](ParamTable& t) { addVoiceParams(t); }, {ModuleNaming::Step, "Global"}}, // 7. voice settings
    {ParamModule::Fx, [](ParamTable& t) { addFxParams(t); }, {ModuleNaming::FxSlots}},              // 8. effect slots
    {ParamModule::Flow, [](ParamTable& t) { addFlowParams(t); }},                                   // 9. flow modules
    {ParamModule::Chop, [](ParamTable& t) { addChopParams(t); }, {ModuleNaming::Groups}},           // 10. chop sampler
    {ParamModule::Deck, [](ParamTable& t) { addDeckParams(t); }}, // 11. tape deck and capture switch
};

void registerAll(ParamTable& t)
{
    for (const Step& step : kSteps) {
        t.beginModule(step.module);
        step.add(t);
    }
    t.beginModule(ParamModule::None);
}

} // namespace

ModuleNames moduleNamesOf(ParamModule module)
{
    for (const Step& step : kSteps)
        if (step.module == module)
            return step.names;
    return {ModuleNaming::None};
}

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
