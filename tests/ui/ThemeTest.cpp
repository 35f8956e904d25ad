/*
 * Pins the theme table, the theme in force, the UI fonts and the colours the look-and-feel takes
 * from the theme. The table checks compare relative luminance instead of exact colours, so a theme
 * can be retuned as long as its light and dark relations hold. The look is compared with both the
 * current theme and a stock JUCE look, which separates overridden colours from untouched ones.
 */
#include "ui/Theme.h"
#include "plugin/AppSettings.h"
#include "ui/VantileLook.h"

#include <gtest/gtest.h>

#include <cmath>
#include <set>

namespace vtl::ui {
namespace {

// The opacity check runs over this list, so a colour left out of it is not covered.
std::vector<juce::Colour> roles(const Theme& t)
{
    return {t.base, t.shade, t.ink, t.inkAlt, t.accent, t.accentWash, t.accentStrong};
}

// Relative luminance of an sRGB colour, computed in double.
double luminance(juce::Colour c)
{
    // Undoes the sRGB curve for one channel. Values up to 10 take the linear branch (10 / 255 =
    // 0.039), and 11 is the first to take the power branch.
    auto lin = [](juce::uint8 v) {
        const double s = v / 255.0;
        return s <= 0.04045 ? s / 12.92 : std::pow((s + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * lin(c.getRed()) + 0.7152 * lin(c.getGreen()) + 0.0722 * lin(c.getBlue());
}

TEST(Theme, TableHoldsThirtyOpaqueThemes)
{
    const auto& themes = themeList();
    // Stops the test on a wrong count, since front() and back() need a list that is not empty.
    ASSERT_EQ(themes.size(), 30u);
    EXPECT_EQ(themes.front().name, "Night");
    EXPECT_EQ(themes.back().name, "Print");
    std::set<juce::String> names;
    for (size_t i = 0; i < themes.size(); ++i) {
        const auto& t = themes[i];
        SCOPED_TRACE(t.name.toStdString());
        names.insert(t.name);
        EXPECT_FALSE(t.description.isEmpty());
        // Tied to table order: index 0 and 2 to 17 are dark, 17 in all, while 1 and 18 to 29 are
        // light. Moving or inserting a theme means updating this.
        EXPECT_EQ(t.dark, i == 0 || (i >= 2 && i <= 17));
        for (const auto c : roles(t))
            EXPECT_EQ(c.getAlpha(), 0xFF);
        // Holds for dark and light themes alike: the shade is strictly darker than the base.
        EXPECT_LT(luminance(t.shade), luminance(t.base));
        // Dark themes carry light ink, light themes dark ink.
        EXPECT_EQ(luminance(t.ink) > luminance(t.base), t.dark);
    }
    // The set drops duplicates, so a repeated name makes it smaller than the table.
    EXPECT_EQ(names.size(), themes.size());
}

TEST(Theme, NightIsInForceWhateverTheSettingsSay)
{
    auto& settings = plugin::AppSettings::get();
    // The settings object is shared, so the old value is put back at the end. The checks in
    // between are EXPECTs, which carry on after a failure, so the restore is still reached.
    const auto saved = settings.theme;
    settings.theme = "Print";
    EXPECT_EQ(theme().name, "Night");
    // Compares addresses: theme() must return the table's own entry, not a copy.
    EXPECT_EQ(&theme(), &themeList().front());
    EXPECT_EQ(theme().base.getARGB(), 0xFF1C1B33u);
    settings.theme = saved;
}

TEST(Theme, FontsComeInTheAskedSizeAndWeight)
{
    const auto plain = uiFont(24.0f, false);
    EXPECT_FLOAT_EQ(plain.getHeight(), 24.0f);
    EXPECT_FALSE(plain.isBold());
    EXPECT_FALSE(plain.isItalic());
    const auto bold = uiFont(11.0f, true);
    EXPECT_FLOAT_EQ(bold.getHeight(), 11.0f);
    EXPECT_TRUE(bold.isBold());
    // Bold text is wider than plain text at the same size.
    EXPECT_GT(uiFont(24.0f, true).getStringWidthFloat("Vantile"), plain.getStringWidthFloat("Vantile"));
}

TEST(VantileLook, TakesTheThemeColours)
{
    VantileLook look;
    // An unmodified look, the reference for colours that must not be overridden.
    const juce::LookAndFeel_V4 plain;
    const auto& t = theme();
    // 0x8C is 140 of 255, so header text is the ink at about 55 % opacity.
    const auto ink8C = t.ink.withAlpha(juce::uint8(0x8C));
    const struct {
        int id;
        juce::Colour colour;
    } cases[] = {
        {juce::PopupMenu::backgroundColourId, t.shade},
        {juce::PopupMenu::textColourId, t.ink},
        {juce::PopupMenu::highlightedBackgroundColourId, t.accentWash},
        {juce::PopupMenu::highlightedTextColourId, juce::Colour(0xFFCDBCFFu)},
        {juce::PopupMenu::headerTextColourId, ink8C},
        {juce::TooltipWindow::backgroundColourId, t.shade},
        {juce::TooltipWindow::textColourId, t.ink},
        {juce::TooltipWindow::outlineColourId, juce::Colour(0x59A98BFFu)},
        {juce::ScrollBar::thumbColourId, juce::Colour(0x80A98BFFu)},
        {juce::TextButton::buttonColourId, t.shade},
        {juce::TextButton::textColourOffId, t.ink},
        {juce::Label::textColourId, t.ink},
        {juce::AlertWindow::backgroundColourId, t.shade},
        {juce::AlertWindow::textColourId, t.ink},
        {juce::ResizableWindow::backgroundColourId, juce::Colour(0xFF1C1B33u)},
    };
    // Compared as packed ARGB, so a wrong alpha fails as well as a wrong hue.
    for (const auto& c : cases)
        EXPECT_EQ(look.findColour(c.id).getARGB(), c.colour.getARGB()) << std::hex << c.id;
    // Everything else keeps the framework's dark scheme.
    for (const int id : {int(juce::TextEditor::backgroundColourId), int(juce::Slider::thumbColourId),
                         int(juce::ComboBox::backgroundColourId)})
        EXPECT_EQ(look.findColour(id), plain.findColour(id)) << std::hex << id;

    const auto menuFont = look.getPopupMenuFont();
    EXPECT_FLOAT_EQ(menuFont.getHeight(), 15.0f);
    EXPECT_FALSE(menuFont.isBold());
}

} // namespace
} // namespace vtl::ui
