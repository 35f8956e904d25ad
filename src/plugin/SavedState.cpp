#include "plugin/SavedState.h"

#include "core/Params.h"
#include "plugin/PresetLibrary.h"
#include "plugin/SavedStateNames.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <cmath>

namespace vtl::plugin {

using namespace state_names;

namespace {

// The values to store: one per registered parameter, finite.
std::vector<float> storedValues(const std::vector<float>& values, const ParamTable& table)
{
    std::vector<float> out = table.defaults();
    for (size_t i = 0; i < out.size() && i < values.size(); ++i)
        if (std::isfinite(values[i]))
            out[i] = values[i];
    return out;
}

} // namespace

void writeState(const std::vector<float>& values, const PatchData& patch, const std::string& name, int presetIndex,
                const juce::String& presetKey, bool effectBuild, const ParamTable& table, juce::MemoryBlock& dest)
{
    PatchFile file;
    file.name = name;
    file.values = storedValues(values, table);
    file.patch = patch;

    juce::XmlElement root(kRoot);
    root.setAttribute("version", kStateVersion);
    root.setAttribute("fx", effectBuild ? 1 : 0);
    root.setAttribute("preset", presetIndex);
    if (presetKey.isNotEmpty())
        root.setAttribute("presetKey", presetKey);

    juce::XmlElement* params = root.createNewChildElement(kParams);
    for (size_t i = 0; i < table.specs.size(); ++i) {
        if (!table.specs[i].hostVisible)
            continue;
        juce::XmlElement* p = params->createNewChildElement(kParam);
        p->setAttribute(kId, juce::String::fromUTF8(table.specs[i].id.data(), int(table.specs[i].id.size())));
        p->setAttribute(kValue, double(file.values[i]));
    }

    std::string json;
    file.toJson(table).write(json);
    root.createNewChildElement(kPatch)->addTextElement(juce::String::fromUTF8(json.data(), int(json.size())));

    juce::AudioProcessor::copyXmlToBinary(root, dest);
}

juce::ValueTree paramsTree(const std::vector<float>& values, const ParamTable& table)
{
    const std::vector<float> stored = storedValues(values, table);
    juce::ValueTree tree(kParams);
    for (size_t i = 0; i < table.specs.size(); ++i) {
        if (!table.specs[i].hostVisible)
            continue;
        juce::ValueTree p(kParam);
        p.setProperty(kId, juce::String::fromUTF8(table.specs[i].id.data(), int(table.specs[i].id.size())), nullptr);
        p.setProperty(kValue, double(stored[i]), nullptr);
        tree.appendChild(p, nullptr);
    }
    return tree;
}

int stateRow(const SavedState& state, const PresetLibrary& library)
{
    const int rows = int(library.entries.size());
    if (state.presetKey.isNotEmpty()) {
        for (int i = 0; i < rows; ++i)
            if (PresetLibrary::keyOf(library.entries[size_t(i)]) == state.presetKey)
                return i;
        return -1;
    }
    // A block that names no row was saved from a patch of no row: so it stays.
    if (state.hasPreset && state.preset < 0)
        return -1;
    const juce::String name = juce::String::fromUTF8(state.file.name.data(), int(state.file.name.size()));
    if (state.hasPreset && state.preset < rows && library.entries[size_t(state.preset)].name == name)
        return state.preset;
    return name.isEmpty() ? -1 : library.indexOf(name);
}

} // namespace vtl::plugin
