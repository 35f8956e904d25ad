/*
 * Checks the text form of a shape: a header followed by x, y and bend for each point, with four
 * decimals. The writer is compared with printf output made in the C locale, the reader with a
 * table of accepted and rejected texts, and both together through the system clipboard. One test
 * switches the process-wide locale and puts it back before its final checks.
 */
#include "ui/cards/ShapeClipboard.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <gtest/gtest.h>

#include <clocale>
#include <cstdio>
#include <string>
#include <vector>

namespace vtl::test {
namespace {

using ui::cards::ShapeClipboard;

mod::LfoPoint point(float x, float y, float bend)
{
    mod::LfoPoint p;
    p.x = x;
    p.y = y;
    p.bend = bend;
    return p;
}

// The shape's text as printf writes it in the classic locale.
std::string reference(const std::vector<mod::LfoPoint>& points)
{
    // The header has no trailing space because each value brings its own leading one. An empty
    // shape is therefore just the header.
    std::string out = "VantileShape:";
    char buf[64];
    for (const float v : mod::lfoPointsToTriples(points)) {
        // printf takes its decimal sign from the current locale, so this gives the reference text
        // only while the C locale is set.
        std::snprintf(buf, sizeof buf, " %.4f", double(v));
        out += buf;
    }
    return out;
}

// Values picked for rounding and sign. As a float, 0.99995 lies just below the halfway mark and
// prints as 0.9999; -0.00001 and -0.0 print as -0.0000; 2.5 and -1234.5678 lie outside 0 to 1 and
// must not be clamped.
const std::vector<mod::LfoPoint> kShape{
    point(0.0f, 0.5f, 0.0f),
    point(1.0f, 0.25f, -0.5f),
    point(0.123456f, 0.99995f, -0.00001f),
    point(0.33333f, 1.0f / 3.0f, 1.0f),
    point(-0.0f, 2.5f, -1234.5678f),
    point(0.00005f, 0.00004999f, 0.6666666f),
};

TEST(ShapeClipboardTest, WriterMatchesPrintfInTheClassicLocaleWhateverTheLocale)
{
    EXPECT_EQ(ShapeClipboard::text({point(0.0f, 0.5f, 0.0f), point(1.0f, 0.25f, -0.5f)}),
              "VantileShape: 0.0000 0.5000 0.0000 1.0000 0.2500 -0.5000");
    EXPECT_EQ(ShapeClipboard::text({}), "VantileShape:");
    // The sign of a negative value survives even when its digits round to zero, as it does with
    // printf.
    EXPECT_EQ(ShapeClipboard::text({point(-0.00001f, -0.0f, 0.0f)}), "VantileShape: -0.0000 -0.0000 0.0000");

    // A null locale only asks for the current one. The answer is copied because later setlocale
    // calls may overwrite the returned buffer.
    const std::string previous = std::setlocale(LC_ALL, nullptr);
    ASSERT_NE(std::setlocale(LC_ALL, "C"), nullptr);
    const std::string expected = reference(kShape);
    const auto classic = ShapeClipboard::text(kShape).toStdString();

    ASSERT_NE(std::setlocale(LC_ALL, "de_DE.UTF-8"), nullptr) << "locale de_DE.UTF-8 is not installed";
    char probe[16];
    std::snprintf(probe, sizeof probe, "%.1f", 0.5);
    const std::string probed = probe;
    // Writing and reading both happen while the German locale is set; the results are compared
    // after the old one is back.
    const auto german = ShapeClipboard::text(kShape).toStdString();
    const auto readBack = ShapeClipboard::parse(german);
    std::setlocale(LC_ALL, previous.c_str());

    EXPECT_EQ(probed, "0,5"); // the locale really was in effect
    EXPECT_EQ(classic, expected);
    EXPECT_EQ(german, expected);
    ASSERT_EQ(readBack.size(), kShape.size() * 3);
    // Values run x, y, bend for each point, so 1 is the first point's y and 5 the second point's
    // bend.
    EXPECT_FLOAT_EQ(readBack[1], 0.5f);
    EXPECT_FLOAT_EQ(readBack[5], -0.5f);
}

TEST(ShapeClipboardTest, ReadBackIsRoundedToFourDecimals)
{
    const auto values = ShapeClipboard::parse(ShapeClipboard::text(kShape));
    const auto source = mod::lfoPointsToTriples(kShape);
    ASSERT_EQ(values.size(), source.size());
    for (size_t i = 0; i < values.size(); ++i) {
        char buf[64];
        std::snprintf(buf, sizeof buf, "%.4f", double(source[i]));
        // The expected float is made by printing and reading the source value again, so equality
        // can be exact.
        EXPECT_EQ(values[i], float(std::strtod(buf, nullptr))) << i;
    }
    // Index 8 is the third point's bend. Its text is -0.0000, and negative zero compares equal to
    // zero.
    EXPECT_EQ(values[8], 0.0f); // -0.00001 comes back as zero
}

TEST(ShapeClipboardTest, ReaderTable)
{
    struct Case {
        const char* text;
        std::vector<float> expected;
    };
    // The header must match in case and may have only whitespace before it. Numbers count in whole
    // triples, so seven or eight values give six. A token is read as far as it is a number:
    // 0.1,0.2 gives 0.1 and 0.25x gives 0.25. Words, nan and inf give 0, and 1e39 is limited to
    // the largest float.
    const Case cases[] = {
        {"VantileShape:", {}},
        {"", {}},
        {"  \t\n VantileShape: 0.1 0.2 0.3 \r\n\t ", {0.1f, 0.2f, 0.3f}},
        {"vantileshape: 0.1 0.2 0.3", {}},
        {"VANTILESHAPE: 0.1 0.2 0.3", {}},
        {"xVantileShape: 0.1 0.2 0.3", {}},
        {"\"VantileShape: 0.1 0.2 0.3\"", {}},
        {"VantileShape:0.1 0.2 0.3", {0.1f, 0.2f, 0.3f}},
        {"VantileShape: 1 2 3 4 5 6 7", {1, 2, 3, 4, 5, 6}},
        {"VantileShape: 1 2 3 4 5 6 7 8", {1, 2, 3, 4, 5, 6}},
        {"VantileShape: 1", {}},
        {"VantileShape: 1 2", {}},
        {"VantileShape: 0.1,0.2 0.5 0.6", {0.1f, 0.5f, 0.6f}},
        {"VantileShape: 0.1 word 0.3", {0.1f, 0.0f, 0.3f}},
        {"VantileShape: 0.1 nan inf", {0.1f, 0.0f, 0.0f}},
        {"VantileShape: 0.25x 1e1 -2.5e-1", {0.25f, 10.0f, -0.25f}},
        {"VantileShape: -3 7.5 -12", {-3.0f, 7.5f, -12.0f}},
        {"VantileShape: 1e39 -1e39 +0.5", {3.4028235e38f, -3.4028235e38f, 0.5f}},
        {"VantileShape: 0 0.5 0\n1 0.25 -0.5", {0, 0.5f, 0, 1, 0.25f, -0.5f}},
        {"VantileShape: 0 0.5 0\r\n1 0.25 -0.5\r\n", {0, 0.5f, 0, 1, 0.25f, -0.5f}},
        {"VantileShape:   0\t\t0.5  \n\n 0", {0, 0.5f, 0}},
        {"VantileShape: 0.1 0.2 0.3 extra\"quoted piece\"", {0.1f, 0.2f, 0.3f}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ShapeClipboard::parse(juce::String::fromUTF8(c.text)), c.expected) << c.text;
}

TEST(ShapeClipboardTest, RoundTripThroughTheSystemClipboard)
{
    // Runs under the test program's X server: the framework's X11 clipboard.
    const std::vector<mod::LfoPoint> shape{point(0.0f, 0.1f, 0.2f), point(0.5f, 0.75f, -0.3f), point(1.0f, 0.0f, 0.0f)};
    ShapeClipboard::set(shape);
    EXPECT_EQ(juce::SystemClipboard::getTextFromClipboard(), ShapeClipboard::text(shape));
    // Exact comparison works because these values have at most two decimals, so the four-decimal
    // text loses nothing.
    EXPECT_EQ(ui::cards::clipTriples(), (std::vector<float>{0.0f, 0.1f, 0.2f, 0.5f, 0.75f, -0.3f, 1.0f, 0.0f, 0.0f}));

    juce::SystemClipboard::copyTextToClipboard("  VantileShape: 0 1 0 1 0 0\r\n");
    EXPECT_EQ(ui::cards::clipTriples(), (std::vector<float>{0, 1, 0, 1, 0, 0}));
    juce::SystemClipboard::copyTextToClipboard("some other text");
    EXPECT_TRUE(ui::cards::clipTriples().empty());
    // An empty shape still writes the header, yet it reads back as no triples, just like foreign
    // text.
    ShapeClipboard::set({});
    EXPECT_TRUE(ui::cards::clipTriples().empty());
    EXPECT_EQ(juce::SystemClipboard::getTextFromClipboard(), "VantileShape:");
}

} // namespace
} // namespace vtl::test
