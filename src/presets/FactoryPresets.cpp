#include "presets/FactoryPresets.h"

// The catalogue is still empty: no factory presets, packs, types or styles.
namespace vtl {

std::vector<FactoryPreset> factoryPresets()
{
    return {};
}

const std::vector<FactoryPack>& factoryPacks()
{
    static const std::vector<FactoryPack> packs;
    return packs;
}

const std::vector<std::string>& factoryPresetTypes()
{
    static const std::vector<std::string> types;
    return types;
}

const std::vector<std::string>& factoryPresetStyles()
{
    static const std::vector<std::string> styles;
    return styles;
}

} // namespace vtl
