// Entry point of one deliverable: the framework's wrappers call this to create
// the processor. VTL_EFFECT_BUILD is 1 for "Vantile FX" and 0 for "Vantile".
#include "plugin/VantileProcessor.h"
#include "ui/VantileEditor.h"

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    vtl::plugin::registerEditor();
    return new vtl::plugin::VantileProcessor(VTL_EFFECT_BUILD != 0);
}
