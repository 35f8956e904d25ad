/*
 * Shows the shared dice settings as four rows of pills and edits them in place, with Cancel and
 * Roll below. A click runs from the pill to its row's toggle, which writes the setting at once,
 * and the row then relights itself through isOn. The card's tick repeats that reading for the
 * whole sheet. Since a click is already stored, closing needs no commit step: Cancel only closes,
 * and Roll closes and then rolls with what is stored.
 */
#include "ui/cards/DiceSheet.h"

#include "ui/Theme.h"
#include "ui/cards/CardHost.h"
#include "ui/cards/LaterInEditor.h"

#include <cmath>

namespace vtl::ui::cards {

namespace {

// Calls the naming function with 0 to n - 1 in order, so a label's position equals the number that
// its pill later reads and writes. Zero or a negative n gives an empty list.
std::vector<juce::String> names(int n, const std::function<juce::String(int)>& name)
{
    std::vector<juce::String> out;
    for (int i = 0; i < n; ++i)
        out.push_back(name(i));
    return out;
}

// The section label and hint of each row, in row order.
struct RowText {
    const char* label;
    const char* hint;
};
// paint pairs these entries by index with the rows that resized places, so their order must match
// the row arrays there.
constexpr RowText kRowTexts[] = {
    {"Aim", "The style of sound; several ticked, each roll draws one. None = any style."},
    {"Only", "Which parts re-roll; nothing ticked re-rolls everything."},
    {"Reach", "How far a roll travels from a plain sound."},
    {"CPU cap", "How much processor a roll may cost; a heavier roll is toned down."},
};

// Names the card by the same kind and two zeros that the constructor hands to CardContent. It
// needs only the context, so it can run without a pointer to the sheet.
void closeSheet(UiContext& context)
{
    CardHost::of(context).close(CardKind::DiceSheet, 0, 0);
}

} // namespace

flow::DiceSettings& diceSettings()
{
    // Created on the first call and then the same object for every caller, so a returned reference
    // stays valid while the process runs.
    static flow::DiceSettings settings;
    return settings;
}

// ---------------------------------------------------------------------------

ChoiceRow::ChoiceRow(UiContext& context, std::vector<juce::String> labels, std::vector<juce::String> tips)
{
    for (size_t i = 0; i < labels.size(); ++i) {
        auto pill = std::make_unique<Pill>(context, labels[i], -1, -1);
        // The tip list may be shorter than the label list; the remaining pills keep the tip they
        // were built with.
        if (i < tips.size())
            pill->tip = tips[i];
        // Refreshes the whole row, not just the clicked pill: in a one-of-many row such as reach,
        // the pill that was lit before has to go dark as well.
        pill->onClick = [this, i] {
            if (toggle)
                toggle(int(i));
            refresh();
        };
        addAndMakeVisible(*pill);
        pills.push_back(std::move(pill));
    }
}

void ChoiceRow::refresh()
{
    for (size_t j = 0; j < pills.size(); ++j) {
        pills[j]->lit = isOn ? isOn(int(j)) : false;
        pills[j]->repaint();
    }
}

void ChoiceRow::resized()
{
    const int n = int(pills.size());
    if (n == 0)
        return;
    // The widths share what is left after gaps of 8. A row of 516 with five pills gives w = 96.8,
    // so the lefts are 0, 105, 210, 314 and 419 and each pill is 97 wide, ending exactly at 516.
    // Each left is rounded from its index, so rounding errors don't add up along the row.
    const double w = (getWidth() - 8.0 * (n - 1)) / n;
    for (int i = 0; i < n; ++i)
        pills[size_t(i)]->setBounds(int(std::lround((w + 8.0) * i)), 0, int(std::lround(w)), getHeight());
}

// ---------------------------------------------------------------------------

DiceSheetCard::DiceSheetCard(UiContext& ctx)
    : CardContent(ctx, CardKind::DiceSheet, 0, 0),
      aims(ctx, names(flow::kNumAims, [](int i) { return juce::String(flow::aimName(flow::Aim(i))); }),
           {"Keys: pianos, electric pianos and bells", "Pads: slow, wide pads that swell and hold",
            "Bass: low basses, Mono, an octave down", "Leads: single-note melody sounds (Mono)",
            "Plucks: short plucked notes that ring out", "Textures: evolving beds, noise and movement",
            "Drums: drum hits and deep 808 kicks"}),
      parts(ctx, {"Osc", "Filter", "Env", "Effects", "LFO"},
            {"Re-rolls the oscillators: which are on, engines, sources, unison, warp and fold",
             "Re-rolls both filters: types, cutoff, resonance and drive", "Re-rolls the envelopes",
             "Re-rolls the effect rack: effects, types and order", "Re-rolls the LFOs and what they move"}),
      reach(ctx, names(5, [](int i) { return juce::String(flow::reachName(flow::Reach(i))); }),
            {"Light: small, safe changes close to a plain sound",
             "Medium: a fresh sound that plays easily (the default)",
             "Heavy: bold changes, thicker voices, more grit and movement",
             "Wild: big, surprising sounds with heavy modulation",
             "Crazy: everything may move a lot; some rolls get loud and strange"}),
      cpu(ctx, names(5, [](int i) { return juce::String(flow::cpuCapName(flow::CpuCap(i))); }),
          {"auto: each reach gets its own CPU limit", "A roll that would use more than 30% of one core is toned down",
           "A roll that would use more than 40% of one core is toned down",
           "A roll that would use more than 50% of one core is toned down", "off: rolls are never toned down"}),
      cancel(ctx, "Cancel", -1, -1),
      roll(ctx, "Roll", -1, -1)
{
    // Flips one bit and leaves the others alone: 5 (binary 101) with i = 2 becomes 1. Clearing the
    // last tick gives 0, which is a valid state.
    const auto bit = [](uint32_t& bits, int i) { bits ^= 1u << i; };
    aims.isOn = [](int i) { return (diceSettings().aims >> i & 1u) != 0; };
    aims.toggle = [bit](int i) { bit(diceSettings().aims, i); };
    parts.isOn = [](int i) { return (diceSettings().only >> i & 1u) != 0; };
    parts.toggle = [bit](int i) { bit(diceSettings().only, i); };
    // A number instead of bits, so one choice replaces another. Clicking the lit pill stores the
    // same number again and can't clear the row.
    reach.isOn = [](int i) { return diceSettings().reach == i; };
    reach.toggle = [](int i) { diceSettings().reach = i; };
    cpu.isOn = [](int i) { return diceSettings().cpu == i; };
    cpu.toggle = [](int i) { diceSettings().cpu = i; };
    for (auto* row : {&aims, &parts, &reach, &cpu}) {
        // Needs isOn to be set already; it lights the stored choices before the first tick comes.
        row->refresh();
        addAndMakeVisible(*row);
    }

    cancel.tip = "Closes the sheet; your ticks are kept";
    cancel.onClick = [this] { laterInEditor(context, closeSheet); };
    roll.tip = "Closes the sheet and rolls straight away";
    roll.onClick = [this] {
        // The inner function captures nothing and works on the context it is given, because the
        // sheet is closed before the roll starts.
        laterInEditor(context, [](UiContext& c) {
            closeSheet(c);
            rollHeaderDice(c);
        });
    };
    // Roll belongs to no ChoiceRow, so no refresh changes this and the button stays lit.
    roll.lit = true;
    addAndMakeVisible(cancel);
    addAndMakeVisible(roll);
}

void DiceSheetCard::resized()
{
    // Rows start at 46 and repeat every 90, so their tops are 46, 136, 226 and 316. At the natural
    // size of 660 by 470 the last hint ends at 378, the dividing line is at 390 and the buttons
    // span 408 to 448.
    const int w = getWidth(), h = getHeight();
    ChoiceRow* rows[] = {&aims, &parts, &reach, &cpu};
    for (int k = 0; k < 4; ++k)
        rows[k]->setBounds(122, 46 + 90 * k, w - 144, 34);
    roll.setBounds(w - 142, h - 62, 120, 40);
    cancel.setBounds(roll.getX() - 132, h - 62, 120, 40);
}

void DiceSheetCard::paint(juce::Graphics& g)
{
    const auto& t = theme();
    const int w = getWidth(), h = getHeight();
    for (int k = 0; k < 4; ++k) {
        // The same start and spacing as in resized; change both together or the labels drift away
        // from their pills.
        const int y = 46 + 90 * k;
        g.setColour(t.ink);
        g.setFont(uiFont(17.0f, false).withExtraKerningFactor(0.04f));
        g.drawText(kRowTexts[k].label, juce::Rectangle<int>(22, y, 100, 34), juce::Justification::centredLeft, true);
        g.setColour(t.ink.withAlpha(juce::uint8(0x8c)));
        g.setFont(uiFont(13.5f, false));
        g.drawText(kRowTexts[k].hint, juce::Rectangle<int>(122, y + 40, w - 144, 22), juce::Justification::centredLeft,
                   true);
    }
    // The line is inset by 22 on both sides, so a card 44 wide or narrower has no room for it.
    if (w - 22 > 22) {
        g.setColour(t.ink.withAlpha(juce::uint8(0x1f)));
        g.fillRect(22, h - 80, w - 44, 1);
    }
    g.setColour(t.ink.withAlpha(juce::uint8(0xb2)));
    g.setFont(uiFont(14.5f, false).italicised());
    g.drawText("Ticks stick: Roll here, or press the dice any time.", juce::Rectangle<int>(22, h - 62, 340, 40),
               juce::Justification::centredLeft, true);
}

void DiceSheetCard::tick()
{
    // The settings are shared by the process, so another editor may change them while this sheet
    // is open; reading them again keeps the pills true.
    for (auto* row : {&aims, &parts, &reach, &cpu})
        row->refresh();
}

std::unique_ptr<CardContent> makeDiceSheet(UiContext& context)
{
    return std::make_unique<DiceSheetCard>(context);
}

} // namespace vtl::ui::cards
