#pragma once

#include "patch/ParamRegistry.h"
#include "ui/CardFixture.h"
#include "ui/Pixels.h"
#include "ui/Theme.h"
#include "ui/cards/CardHostImpl.h"
#include "ui/cards/CurveCards.h"

#include <gtest/gtest.h>

#include <string>

namespace vtl::test {

// Curve cards opened through the card host of a real editor, with the
// parameters they follow set by id.
class CurveCardFixture : public CardFixture {
protected:
    template <class Card>
    Card* open(ui::CardKind kind, int index, int subIndex = 0)
    {
        ui::CardHost::of(context()).open(kind, index, subIndex);
        return card<Card>(kind, index, subIndex);
    }
    template <class Card>
    Card* card(ui::CardKind kind, int index, int subIndex = 0)
    {
        auto* f = frame(kind, index, subIndex);
        return f == nullptr ? nullptr : dynamic_cast<Card*>(&dynamic_cast<ui::ScaledHolder&>(*f->body).content());
    }
    ui::Frame* frame(ui::CardKind kind, int index, int subIndex = 0)
    {
        return dynamic_cast<ui::Frame*>(ui::CardHost::of(context()).cardComponent(kind, index, subIndex));
    }

    static int param(const std::string& id)
    {
        const int p = params().find(id);
        EXPECT_GE(p, 0) << id;
        return p;
    }
    // Sets a parameter without an undo step.
    void set(const std::string& id, float value) { model().setValue(param(id), value, false, {}); }
    float value(int index) { return model().value(index); }

    // Exactly one undo step of that name since the history was cleared:
    // undoing it brings back `before` (the oscillators' and effect slots'
    // data and the values), redoing it the state after the step.
    void expectOneStep(const juce::String& name, const PatchData& before, const std::vector<float>& beforeValues)
    {
        EXPECT_EQ(model().undoName(), name);
        EXPECT_EQ(model().groupDepth(), 0);
        const auto after = *model().patch();
        const auto afterValues = model().values();
        model().undo();
        EXPECT_FALSE(model().canUndo());
        EXPECT_TRUE(same(*model().patch(), before));
        EXPECT_EQ(model().values(), beforeValues);
        model().redo();
        EXPECT_TRUE(same(*model().patch(), after));
        EXPECT_EQ(model().values(), afterValues);
        model().clearHistory();
    }

    static bool same(const PatchData& a, const PatchData& b) { return a.osc == b.osc && a.fx == b.fx; }

    // The plot's curve colour.
    static juce::Colour curveColour()
    {
        const auto& t = ui::theme();
        return t.accent.interpolatedWith(t.accentStrong, 0.35f);
    }
    // True when the curve's stroke covers the pixel at `at` or one above or below.
    static bool strokeAt(const juce::Image& image, juce::Point<float> at)
    {
        for (int dy = -1; dy <= 1; ++dy)
            if (near(image.getPixelAt(int(at.x), int(at.y) + dy), curveColour(), 6))
                return true;
        return false;
    }
};

} // namespace vtl::test
