// Entry point of one deliverable: the framework's wrappers call this to create
// the processor. VTL_EFFECT_BUILD is 1 for "Vantile FX" and 0 for "Vantile".
#include "app/PluginEntry.h"

#include "plugin/VantileProcessor.h"
#include "ui/VantileEditor.h"

#include <utility>

namespace {
thread_local juce::AudioProcessor* lastCreated = nullptr;
}

juce::AudioProcessor* vtl::app::takeCreatedProcessor()
{
    return std::exchange(lastCreated, nullptr);
}

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    vtl::plugin::registerEditor();
    lastCreated = new vtl::plugin::VantileProcessor(VTL_EFFECT_BUILD != 0);
    return lastCreated;
}
