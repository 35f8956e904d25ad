#pragma once

#include "engine/ContentSet.h"
#include "engine/InstancePool.h"
#include "engine/PatchSnapshot.h"
#include "patch/ParamRegistry.h"
#include "presets/Catalogue.h"
#include "presets/Designer.h"
#include "presets/RecipeArgs.h"

#include <gtest/gtest.h>

#include <memory>
#include <ostream>
#include <string>
#include <vector>

// Runs a recipe dry and live from one seed and checks that both runs made the
// same decisions: the same draws, metadata, notes and records.
namespace vtl::presets::test {

// One preset type of a recipe file: its name, recipe, table seed and count.
struct TypeCase {
    const char* type;
    Recipe recipe;
    uint64_t seed;
    int count;
};

inline void PrintTo(const TypeCase& type, std::ostream* os)
{
    *os << type.type;
}

struct RecipeRun {
    std::unique_ptr<Designer> designer;
    Meta meta;
    uint64_t rngState = 0;
};

template <typename Recipe>
RecipeRun runRecipe(Recipe&& recipe, bool dry, uint64_t seed, const PackStyle& style, int variant, int count)
{
    RecipeRun run;
    run.designer = std::make_unique<Designer>(dry);
    Rng rng(seed);
    RecipeArgs args{variant, count, rng, style, &run.meta};
    recipe(*run.designer, args);
    run.rngState = rng.state();
    return run;
}

// The seed of preset `variant` of a type whose table seed is `typeSeed`.
inline uint64_t presetSeed(uint64_t typeSeed, int variant)
{
    return typeSeed * 1000003ull + uint64_t(variant) * 7919ull + 17ull;
}

// Pack styles that reach the recipes' branches: the house pack, packs 1, 3,
// 12, 16 and 17, and a style without drive.
struct NamedStyle {
    const char* name;
    PackStyle style;
};

inline const std::vector<NamedStyle>& testStyles()
{
    static const std::vector<NamedStyle> styles{
        {"pack 0", {0.5f, 0.3f, 0.15f, 0.55f, 0.55f, 0.5f, 0}},
        {"pack 1", {0.45f, 0.55f, 0.45f, 0.5f, 0.7f, 0.55f, 2}},
        {"pack 3", {0.55f, 0.25f, 0.7f, 0.35f, 0.4f, 0.4f, 5}},
        {"pack 12", {0.35f, 0.5f, 0.1f, 0.6f, 0.45f, 0.55f, 4}},
        {"pack 16", {0.4f, 0.1f, 0.3f, 0.5f, 0.4f, 0.3f, 1}},
        {"pack 17", {0.3f, 0.85f, 0.3f, 0.55f, 0.5f, 0.7f, 4}},
        {"no drive", {0.5f, 0.0f, 0.15f, 0.55f, 0.55f, 0.5f, 0}},
    };
    return styles;
}

inline void expectSameDecisions(const RecipeRun& dry, const RecipeRun& live)
{
    EXPECT_EQ(dry.rngState, live.rngState);
    EXPECT_EQ(dry.meta.name, live.meta.name);
    EXPECT_EQ(dry.meta.type, live.meta.type);
    EXPECT_EQ(dry.meta.description, live.meta.description);
    EXPECT_EQ(dry.meta.styles, live.meta.styles);
    EXPECT_EQ(dry.meta.nouns, live.meta.nouns);
    EXPECT_EQ(dry.designer->notes, live.designer->notes);
    EXPECT_EQ(dry.designer->oscMask, live.designer->oscMask);
    EXPECT_EQ(dry.designer->oscEngine, live.designer->oscEngine);
    EXPECT_EQ(dry.designer->macroCount, live.designer->macroCount);
    EXPECT_EQ(live.designer->unknownIds, 0);
}

// Runs a recipe dry and live for every variant under every test style and
// checks parity and no new design warning. Each live patch of the first style
// (of every style with buildAll) must survive the file and build an engine
// snapshot; the catalogue's own test builds every shipped preset that way.
template <typename Recipe>
void expectRecipeSound(Recipe&& recipe, const char* type, uint64_t typeSeed, int count, bool buildAll = false)
{
    const size_t warningsBefore = designWarnings().size();
    InstancePool pool;
    pool.prepare(48000.0, 512);
    for (const NamedStyle& named : testStyles()) {
        for (int v = 0; v < count; ++v) {
            SCOPED_TRACE(std::string(type) + " variant " + std::to_string(v) + ", " + named.name);
            const uint64_t seed = presetSeed(typeSeed, v);
            const RecipeRun dry = runRecipe(recipe, true, seed, named.style, v, count);
            RecipeRun live = runRecipe(recipe, false, seed, named.style, v, count);
            expectSameDecisions(dry, live);
            if (!buildAll && &named != &testStyles().front())
                continue;
            live.meta.name = std::string(type) + " " + std::to_string(v);
            const PatchFile file = live.designer->finish(live.meta);
            const Json written = file.toJson(params());
            PatchFile read;
            ASSERT_TRUE(PatchFile::fromJson(written, params(), false, read));
            EXPECT_EQ(read.values, file.values);
            EXPECT_EQ(read.toJson(params()).toString(), written.toString());
            EXPECT_NE(buildSnapshot(read.patch, read.values, false, pool, ContentSet{}), nullptr);
        }
    }
    EXPECT_EQ(designWarnings().size(), warningsBefore);
}

// The first of the test styles.
inline const PackStyle& houseStyle()
{
    return testStyles().front().style;
}

inline const PatchData& patchOf(const RecipeRun& run)
{
    return run.designer->builder->patch;
}

} // namespace vtl::presets::test
