#pragma once

#include "ui/CardFixture.h"
#include "ui/Theme.h"
#include "ui/cards/CardHostImpl.h"

#include <array>

namespace vtl::test {

// A card content of a chosen natural size, titled after its kind and index.
class TestContent : public ui::cards::CardContent {
public:
    TestContent(ui::UiContext& c, ui::CardKind k, int i, int sub, ui::cards::CardSize size, int mix = -1)
        : CardContent(c, k, i, sub), size_(size), mix_(mix)
    {
    }
    juce::String title() const override { return "Test " + juce::String(int(kind)) + "/" + juce::String(index + 1); }
    ui::cards::CardSize naturalSize() const override { return size_; }
    int mixParam() const override { return mix_; }
    juce::String mixLabel() const override { return "Blend"; }
    void paint(juce::Graphics& g) override { g.fillAll(ui::theme().accentWash); }

private:
    ui::cards::CardSize size_;
    int mix_;
};

// An instrument editor whose card kinds build test contents of a given size;
// the builder table is restored afterwards.
class CardHostFixture : public CardFixture {
public:
    static ui::cards::CardContent& content(ui::Frame& f) { return dynamic_cast<ui::ScaledHolder&>(*f.body).content(); }

protected:
    void SetUp() override { saved_ = ui::cardBuilders(); }
    void TearDown() override { ui::cardBuilders() = saved_; }

    void useTestContent(ui::CardKind kind, ui::cards::CardSize size, int mix = -1)
    {
        ui::cardBuilders()[size_t(kind)] = [kind, size, mix](ui::UiContext& c, int index, int sub) {
            return std::make_unique<TestContent>(c, kind, index, sub, size, mix);
        };
    }

    ui::CardHost& host() { return ui::CardHost::of(context()); }
    ui::Frame* frame(ui::CardKind kind, int index, int sub = 0)
    {
        return dynamic_cast<ui::Frame*>(host().cardComponent(kind, index, sub));
    }

private:
    std::array<ui::CardBuilder, ui::kNumCardKinds> saved_;
};

} // namespace vtl::test
