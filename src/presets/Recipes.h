#pragma once

#include "presets/Designer.h"
#include "presets/RecipeArgs.h"

// The factory recipes: one per preset type. Each describes one preset of its
// type on a designer, drawing from args.rng in an order fixed by the variant
// and its own draws, and fills *args.meta.
namespace vtl::presets {

// Keyboards.
void recipeSynthKey(Designer& d, RecipeArgs& args);
void recipeKey(Designer& d, RecipeArgs& args);
void recipeRhodes(Designer& d, RecipeArgs& args);
void recipeOrgan(Designer& d, RecipeArgs& args);
void recipeClavinet(Designer& d, RecipeArgs& args);
void recipeBrass(Designer& d, RecipeArgs& args);
void recipeWind(Designer& d, RecipeArgs& args);
void recipeTexturalKey(Designer& d, RecipeArgs& args);
void recipePiano(Designer& d, RecipeArgs& args);
void recipeGlitchedPiano(Designer& d, RecipeArgs& args);

// Basses.
void recipeBass(Designer& d, RecipeArgs& args);

// Plucked and struck.
void recipePluck(Designer& d, RecipeArgs& args);
void recipeArp(Designer& d, RecipeArgs& args);
void recipeMelodic(Designer& d, RecipeArgs& args);
void recipeBell(Designer& d, RecipeArgs& args);
void recipeMallets(Designer& d, RecipeArgs& args);
void recipeGuitar(Designer& d, RecipeArgs& args);

// Sound design.
void recipeGlitch(Designer& d, RecipeArgs& args);
void recipeTexture(Designer& d, RecipeArgs& args);
void recipeSoundFx(Designer& d, RecipeArgs& args);
void recipeDrumLoop(Designer& d, RecipeArgs& args);
void recipePercussion(Designer& d, RecipeArgs& args);

// Leads.
void recipeLead(Designer& d, RecipeArgs& args);
void recipePolyLead(Designer& d, RecipeArgs& args);

// Pads and sustained sounds.
void recipeSynthPad(Designer& d, RecipeArgs& args);
void recipePad(Designer& d, RecipeArgs& args);
void recipeTexturalPad(Designer& d, RecipeArgs& args);
void recipeAtmosphere(Designer& d, RecipeArgs& args);
void recipeStrings(Designer& d, RecipeArgs& args);
void recipeEnsemble(Designer& d, RecipeArgs& args);

} // namespace vtl::presets
