#pragma once

#include "presets/Designer.h"
#include "presets/RecipeArgs.h"

#include <gtest/gtest.h>

#include <memory>

// Runs a recipe dry and live from one seed and checks that both runs made the
// same decisions: the same draws, metadata, notes and records.
namespace vtl::presets::test {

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

} // namespace vtl::presets::test
