/*
 * Pins down how parameter values turn into text, how typed text turns back into values, and how a
 * normalised position maps to a plain value. The first two tests walk tables of hand-built specs,
 * while the third sends the registry's own parameters through formatting, parsing and formatting
 * again. Ties need care: formatted text rounds them to even, while typed values and normalised
 * positions snap halves away from zero.
 */
#include "ui/controls/ParamText.h"
#include "patch/ParamRegistry.h"

#include <gtest/gtest.h>

#include <cmath>

namespace vtl::test {
namespace {

ParamSpec spec(float min, float max, const char* unit, float step = 0.0f, std::vector<std::string> choices = {})
{
    return {.id = {}, .name = {}, .min = min, .max = max, .step = step, .choices = std::move(choices), .unit = unit};
}

// The degree sign and the typographic minus take several bytes, and juce::String's plain char
// constructor expects ASCII, so the literals are decoded as UTF-8.
juce::String utf8(const char* text)
{
    return juce::CharPointer_UTF8(text);
}

const std::vector<std::string> kWaves = {"Sine", "Saw", "Square", "Tri", "Noise"};

TEST(ParamText, FormatsByUnitInLongAndShortForm)
{
    // The range picks the format as well as the unit: in unitless ranges 0.5 reads as 50 up to 1,
    // while 2.5 reads as 2.5 up to 10 and as 2 up to 100. The short form drops some units but
    // keeps the mark of a scaled value, so 1500 Hz gives 1.50k and 440 Hz gives 440.
    const struct {
        ParamSpec spec;
        // -2.25 is exact in binary, so it is a true tie at one decimal and goes to the even digit,
        // -2.2. 7.004 is close enough to a whole number to print as +7.
        float value;
        const char* longForm;
        const char* shortForm;
    } cases[] = {
        {spec(0, 10, "s"), 0.25f, "250 ms", "250ms"},
        {spec(0, 10, "s"), 2.5f, "2.50 s", "2.50s"},
        {spec(20, 20000, "Hz"), 1500.0f, "1.50 kHz", "1.50k"},
        {spec(20, 20000, "Hz"), 12000.0f, "12.0 kHz", "12.0k"},
        {spec(20, 20000, "Hz"), 440.0f, "440 Hz", "440"},
        {spec(0, 20, "Hz"), 3.5f, "3.50 Hz", "3.50"},
        {spec(-24, 24, "st"), 7.0f, "+7 st", "+7"},
        {spec(-24, 24, "st"), -2.25f, "-2.2 st", "-2.2"},
        {spec(-24, 24, "st"), 7.004f, "+7 st", "+7"},
        {spec(-60, 12, "dB"), -3.0f, "-3.0 dB", "-3.0"},
        {spec(0, 1, ""), 0.5f, "50", "50"},
        {spec(0, 1, "%"), 0.5f, "50%", "50"},
        {spec(0, 200, "%"), 85.0f, "85%", "85"},
        {spec(0, 10, ""), 2.5f, "2.5", "2.5"},
        {spec(0, 10, ""), 3.00005f, "3", "3"},
        {spec(0, 100, ""), 42.4f, "42", "42"},
        {spec(10, 60000, "ms"), 1500.0f, "1.50 s", "1.50s"},
        {spec(0, 100, "ms"), 2.5f, "2.5 ms", "2.5"},
        {spec(0, 100, "ms"), 40.0f, "40 ms", "40"},
        {spec(-100, 100, "ct"), -12.0f, "-12 ct", "-12"},
        {spec(0, 360, "deg"), 90.0f, "90\xc2\xb0", "90\xc2\xb0"},
        {spec(-3, 3, "x"), 1.0f, "1.00x", "1.00x"},
        {spec(0, 16, "oct"), 2.5f, "2.5 oct", "2.5"},
        {spec(0, 100, "bpm"), 60.0f, "60 bpm", "60"},
        // "int" rounds ties to even.
        {spec(0, 100, ""), 2.5f, "2", "2"},
        {spec(0, 100, ""), 3.5f, "4", "4"},
        {spec(0, 1, "%"), 0.125f, "12%", "12"},
        // Choices round ties to even and clamp; switches read On above one half.
        {spec(0, 4, "", 1, kWaves), 1.5f, "Square", "Square"},
        {spec(0, 4, "", 1, kWaves), 2.5f, "Square", "Square"},
        {spec(0, 4, "", 1, kWaves), 9.0f, "Noise", "Noise"},
        {spec(0, 1, "", 1), 0.5f, "On", "On"},
        {spec(0, 1, "", 1), 0.49f, "Off", "Off"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.longForm);
        EXPECT_EQ(ui::formatParam(c.spec, c.value, true), utf8(c.longForm));
        EXPECT_EQ(ui::formatParam(c.spec, c.value, false), utf8(c.shortForm));
    }
    EXPECT_EQ(ui::formatParam(-1, 0.5f, true), "");
    EXPECT_EQ(ui::formatParam(params().size(), 0.5f, true), "");
    EXPECT_EQ(ui::formatParam(spec(0, 100, ""), std::nanf(""), true), "0");
}

TEST(ParamText, ParsesTypedTextWithUnits)
{
    // A bare number typed for seconds counts as milliseconds: 250 gives 0.25, while 2s gives 2.
    const auto sec = spec(0, 10, "s");
    const auto hz = spec(20, 20000, "Hz");
    const auto unit = spec(0, 1, "");
    const auto pct = spec(-1, 1, "%");
    const auto onOff = spec(0, 1, "", 1);
    const auto wave = spec(0, 4, "", 1, kWaves);
    // Legal values are 1, 3, 5, 7 and 9. Typing 4 lands 1.5 steps above the minimum, which rounds
    // to 2 steps and gives 5; 3.9 is 1.45 steps and gives 3.
    const auto steps = spec(1, 9, "", 2);
    const auto ms = spec(0, 5000, "ms");
    const auto wide = spec(0, 100000, "");
    const struct {
        const ParamSpec* spec;
        // The row with the UTF-8 minus splits its literal after \x92; joined, the digits 25 would
        // be read as part of the hex escape.
        const char* text;
        bool ok;
        float value;
    } cases[] = {
        {&sec, "250", true, 0.25f},
        {&sec, "2s", true, 2.0f},
        {&sec, "2 sec", true, 2.0f},
        {&sec, "1,5s", true, 1.5f},
        {&sec, "300ms", true, 0.3f},
        {&sec, "1.2.3s", true, 1.2f},
        {&hz, "2.5k", true, 2500.0f},
        {&hz, "2.5 kHz", true, 2500.0f},
        {&hz, "440", true, 440.0f},
        {&unit, "50", true, 0.5f},
        {&unit, "0.5x", true, 0.5f},
        {&pct, "-25", true, -0.25f},
        {&pct,
         "\xe2\x88\x92"
         "25",
         true, -0.25f},
        {&ms, "1.5s", true, 1500.0f},
        {&ms, "20", true, 20.0f},
        {&wide, "2k", true, 2000.0f},
        {&onOff, "yes", true, 1.0f},
        {&onOff, " ON ", true, 1.0f},
        {&onOff, "no", true, 0.0f},
        {&onOff, "0", true, 0.0f},
        {&onOff, "2", false, 0.0f},
        {&onOff, "maybe", false, 0.0f},
        {&wave, "saw", true, 1.0f},
        {&wave, "SQUARE", true, 2.0f},
        {&wave, "3", true, 3.0f},
        {&wave, "2.6", true, 3.0f},
        {&wave, "12", true, 4.0f},
        {&sec, "abc", false, 0.0f},
        {&sec, "-", false, 0.0f},
        {&sec, "+", false, 0.0f},
        {&sec, ".", false, 0.0f},
        {&sec, "", false, 0.0f},
        {&sec, "   ", false, 0.0f},
        // Clamped into the range.
        {&hz, "50k", true, 20000.0f},
        {&sec, "-3s", true, 0.0f},
        // Snapped to the steps counted from the minimum, halves away from zero.
        {&steps, "4", true, 5.0f},
        {&steps, "3.9", true, 3.0f},
        {&steps, "100", true, 9.0f},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        // A marker below the ranges of all specs above, so the failing rows can show that a
        // refused text leaves the caller's variable alone.
        float v = -123.0f;
        EXPECT_EQ(ui::parseParam(*c.spec, utf8(c.text), v), c.ok);
        if (c.ok)
            EXPECT_NEAR(v, c.value, 1.0e-5f * std::max(1.0f, std::abs(c.value)));
        else
            EXPECT_EQ(v, -123.0f);
    }
}

// What the long text of a value reads back as: the value within the text's
// precision, so that the text of the read value is the same text.
TEST(ParamText, ParsingTheLongTextGivesTheValueBackForEveryParameter)
{
    // Counts the round trips so that a nearly empty registry can't pass unnoticed: at five per
    // parameter, more than 200 parameters are needed.
    int checked = 0;
    for (const auto& s : params().specs) {
        const float span = s.max - s.min;
        for (const float f : {0.0f, 0.13f, 0.5f, 0.77f, 1.0f}) {
            float v = s.min + f * span;
            // The parser snaps to steps, so a value between two steps could not come back; move it
            // onto a step first.
            if (s.step > 0.0f)
                v = s.min + std::round((v - s.min) / s.step) * s.step;
            const auto text = ui::formatParam(s, v, true);
            float back = 0.0f;
            SCOPED_TRACE((juce::String(s.id) + " " + text).toStdString());
            ASSERT_TRUE(ui::parseParam(s, text, back));
            EXPECT_EQ(ui::formatParam(s, back, true), text);
            // The text keeps at least two significant figures of the range.
            EXPECT_LE(std::abs(back - v), 0.02f * std::max(std::abs(v), 1.0f) + 1.0e-3f * std::abs(span));
            ++checked;
        }
    }
    EXPECT_GT(checked, 1000);
}

TEST(ParamText, NormToPlainSnapsHalvesAwayFromZero)
{
    // Rounding ties to even would turn 2.5 into 2, so the first check tells the two rules apart;
    // 3.5 gives 4 under both.
    auto s = spec(0, 10, "", 1);
    EXPECT_EQ(ui::normToPlain(s, 0.25f), 3.0f); // 2.5 goes up
    EXPECT_EQ(ui::normToPlain(s, 0.35f), 4.0f); // 3.5 goes up as well
    EXPECT_EQ(ui::normToPlain(s, -0.5f), 0.0f); // below 0 reads as 0
    EXPECT_EQ(ui::normToPlain(s, std::nanf("")), 0.0f);
    s = spec(-10, 0, "", 1);
    // -10 plus 3 steps is -7; rounding -7.5 itself away from zero would give -8.
    EXPECT_EQ(ui::normToPlain(s, 0.25f), -7.0f); // -7.5 from the minimum: 2.5 steps, up
    s = spec(0, 100, "", 0);
    // With this skew the midpoint maps to a quarter of the range, as 0.5 to the power 1 / 0.5 is
    // 0.25; a linear map would give 50.
    s.skew = 0.5f;
    EXPECT_NEAR(ui::normToPlain(s, 0.5f), 25.0f, 1.0e-4f);
}

} // namespace
} // namespace vtl::test
