// Prints the factory catalogue, one line per preset: pack, type, variant,
// name, description, styles and a hash of the built patch file. Two builds or
// two processes that plan alike print the same text.
#include "patch/ParamRegistry.h"
#include "presets/Catalogue.h"
#include "presets/FactoryPresets.h"

#include <cstdint>
#include <cstdio>
#include <string>

namespace {

uint64_t fnv1a(const std::string& text)
{
    uint64_t h = 0xcbf29ce484222325ull;
    for (const char c : text) {
        h ^= uint64_t(static_cast<unsigned char>(c));
        h *= 0x100000001b3ull;
    }
    return h;
}

} // namespace

int main()
{
    const auto& plan = vtl::presets::plannedPresets();
    const auto list = vtl::factoryPresets();
    for (size_t i = 0; i < list.size(); ++i) {
        const vtl::FactoryPreset& preset = list[i];
        std::string styles;
        for (const std::string& s : preset.styles)
            styles += (styles.empty() ? "" : ",") + s;
        const std::string json = preset.build().toJson(vtl::params()).toString();
        if (i < plan.size())
            std::printf("%d\t%d\t%d\t", plan[i].pack, plan[i].type, plan[i].variant);
        else
            std::printf("fx\t\t\t");
        std::printf("%s\t%s\t%s\t%016llx\n", preset.name.c_str(), preset.description.c_str(), styles.c_str(),
                    static_cast<unsigned long long>(fnv1a(json)));
    }
    return 0;
}
