/*
 * Exercises the big filter card's display and editing through the card host. Samples pushed into
 * the engine's spectrum tap reach the card when tick() runs, and the resulting levels are checked
 * against an independent DFT or the painted pixels. The response curve and handle are compared
 * with FilterUnit's magnitude and the plot's coordinates, after parameters are set directly.
 * Pointer tests press, drag and click, then look at parameter values and at undo history. The plot
 * spans x 22 to 738 and y 54 to 404, and many literal coordinates below depend on that.
 */
#include "ui/cards/BigFilterCard.h"

#include "mod/FilterParams.h"
#include "mod/FilterTypes.h"
#include "mod/FilterUnit.h"
#include "patch/ParamRegistry.h"
#include "ui/FlowCardFixture.h"
#include "ui/Pixels.h"
#include "ui/Theme.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>
#include <string>
#include <vector>

namespace vtl::test {
namespace {

using ui::CardKind;
using ui::cards::BigFilterCard;

// One analysis frame. At 48000 Hz and 4096 samples a bin is 11.72 Hz wide, which is why 1000 Hz is
// looked up at bin 85 below (1000 / 11.72 = 85.3).
constexpr int kN = BigFilterCard::kFftSize;

// Big filter cards opened through the card host, with the engine's spectrum
// tap fed directly (no audio runs).
class BigFilterCardTest : public FlowCardFixture {
protected:
    BigFilterCard* open(int index) { return openCard<BigFilterCard>(CardKind::BigFilter, index); }

    SpectrumTap& tap() { return editor().processor().engine().spectrum(); }
    // The same buffer is passed for both sample pointers, so the two inputs are identical. The
    // card sees nothing of it until its next tick().
    void push(const std::vector<float>& samples) { tap().push(samples.data(), samples.data(), int(samples.size())); }

    // n samples of a sine of amplitude `a` at `hz`, sampled at `rate`.
    static std::vector<float> sine(double hz, double a = 1.0, double rate = 48000.0, int n = kN)
    {
        std::vector<float> s(static_cast<size_t>(n));
        for (int i = 0; i < n; ++i)
            s[size_t(i)] = float(a * std::sin(2.0 * std::numbers::pi * hz * double(i) / rate));
        return s;
    }

    // The level in dB of each bin 0..2047 of the Hann-windowed frame, by a
    // direct DFT in double.
    static std::vector<double> directLevels(const std::vector<float>& frame)
    {
        // One period of cosine and sine is tabulated, so the double loop below needs only lookups
        // instead of millions of trigonometric calls.
        std::vector<double> c(static_cast<size_t>(kN)), s(static_cast<size_t>(kN));
        for (int m = 0; m < kN; ++m) {
            c[size_t(m)] = std::cos(2.0 * std::numbers::pi * double(m) / double(kN));
            s[size_t(m)] = std::sin(2.0 * std::numbers::pi * double(m) / double(kN));
        }
        std::vector<double> x(static_cast<size_t>(kN));
        // Hann window over kN - 1 intervals, so the first and last samples both weigh zero. It has
        // to match the card's own window closely, since the comparison allows only 0.02 dB.
        for (int i = 0; i < kN; ++i)
            x[size_t(i)] =
                double(frame[size_t(i)]) * (0.5 - 0.5 * std::cos(2.0 * std::numbers::pi * double(i) / double(kN - 1)));
        std::vector<double> levels(static_cast<size_t>(kN / 2));
        for (int k = 0; k < kN / 2; ++k) {
            double re = 0.0, im = 0.0;
            for (int i = 0; i < kN; ++i) {
                // The phase repeats every kN steps, so the product is wrapped into the table. Its
                // largest value, 2047 * 4095, is about 8.4 million and fits an int.
                const size_t m = size_t((k * i) % kN);
                re += x[size_t(i)] * c[m];
                im -= x[size_t(i)] * s[m];
            }
            // The 4 / kN factor makes a unit sine read 0 dB: a real sine puts half its amplitude
            // in the positive bin and the window halves it again, giving 4096 / 4 = 1024, which
            // scales to 1. The added 1e-7 keeps log10 away from zero and sets a floor of -140 dB.
            levels[size_t(k)] = 20.0 * std::log10(std::hypot(re, im) * 4.0 / double(kN) + 1e-7);
        }
        return levels;
    }

    // The drawn response colour and the plot's background.
    static juce::Colour strokeColour()
    {
        const auto& t = ui::theme();
        return t.accent.interpolatedWith(t.accentStrong, 0.3f);
    }
    // Whether a pixel within a row of `y` in column x has the colour `c`.
    static bool nearRows(const juce::Image& image, int x, float y, juce::Colour c, int tolerance)
    {
        // One row either side is accepted, because an antialiased stroke at a fractional y can
        // have its strongest pixel in a neighbouring row.
        for (int dy = -1; dy <= 1; ++dy)
            if (near(image.getPixelAt(x, int(std::floor(y)) + dy), c, tolerance))
                return true;
        return false;
    }
};

TEST_F(BigFilterCardTest, PlotGeometryMapsFrequencyAndLevel)
{
    // Going from x to frequency and back must return the same x across the whole plot, so the two
    // mappings are inverses there.
    for (float x = 22.0f; x <= 738.0f; x += 3.5f)
        EXPECT_NEAR(BigFilterCard::xOf(BigFilterCard::freqAt(x)), x, 1e-3f) << x;
    EXPECT_NEAR(BigFilterCard::freqAt(22.0f), 20.0f, 1e-4f);
    EXPECT_NEAR(BigFilterCard::freqAt(738.0f), 20000.0f, 0.05f);
    // The axis is logarithmic, so the middle column, 22 + 716 / 2 = 380, is the geometric mean of
    // 20 and 20000 Hz, about 632 Hz.
    EXPECT_NEAR(BigFilterCard::freqAt(380.0f), 20.0f * std::sqrt(1000.0f), 0.01f);
    // Positions outside the plot clamp to the nearest end of the range, and NaN lands on the low
    // end instead of passing through.
    EXPECT_EQ(BigFilterCard::freqAt(-400.0f), 20.0f);
    EXPECT_EQ(BigFilterCard::freqAt(std::numeric_limits<float>::quiet_NaN()), 20.0f);
    EXPECT_NEAR(BigFilterCard::freqAt(5000.0f), 20000.0f, 0.05f);

    struct Case {
        float db, y;
    };
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // 72 dB over 350 pixels is about 4.86 pixels per dB, counted down from 24 dB at y 54. So -12
    // dB is 36 dB down, at 54 + 175 = 229. Levels beyond either end stay on the edge, and NaN goes
    // to the bottom.
    for (const auto& c : std::vector<Case>{{24.0f, 54.0f},
                                           {60.0f, 54.0f},
                                           {0.0f, 54.0f + 24.0f * 350.0f / 72.0f},
                                           {-12.0f, 54.0f + 36.0f * 350.0f / 72.0f},
                                           {-48.0f, 404.0f},
                                           {-48.5f, 404.0f},
                                           {-1000.0f, 404.0f},
                                           {nan, 404.0f}})
        EXPECT_NEAR(BigFilterCard::yOf(c.db), c.y, 1e-3f) << c.db;
}

TEST_F(BigFilterCardTest, SpectrumMatchesADirectDftOfTheWindowedFrame)
{
    auto* c = open(0);
    ASSERT_NE(c, nullptr);
    // Before any audio has been analysed, each bin rests at -120 dB.
    for (const float level : c->spectrum)
        EXPECT_EQ(level, -120.0f);

    // A unit sine centred on a bin reads 0 dB there.
    for (const int k : {10, 85, 1000, 2000}) {
        // The frequency is a whole number of bins, so the sine's peak falls exactly on bin k and
        // loses nothing to the window's shape.
        push(sine(double(k) * 48000.0 / double(kN)));
        c->tick();
        EXPECT_NEAR(c->spectrum[size_t(k)], 0.0f, 0.1f) << k;
        EXPECT_EQ(c->lastTapCount, tap().count());
    }

    // Between bins, with DC and a second partial: every bin as a direct DFT
    // has it (down to where the display floor takes over).
    std::vector<float> frame(static_cast<size_t>(kN));
    // Neither partial is centred: 1000 Hz lies at bin 85.3 and 5123.4 Hz at bin 437.2. Their
    // energy leaks into neighbouring bins, which gives the comparison more than single peaks to
    // check.
    const auto a = sine(1000.0, 0.5), b = sine(5123.4, 0.25);
    // The constant 0.1 has no negative-frequency twin to share its energy with, so the sine
    // scaling shows it doubled, as 0.2 or about -14 dB.
    for (size_t i = 0; i < frame.size(); ++i)
        frame[i] = 0.1f + a[i] + b[i];
    // Copied before the push, because the card limits how fast a bin may fall from its previous
    // level and the expected values need that starting point.
    const auto before = c->spectrum;
    push(frame);
    c->tick();
    const auto reference = directLevels(frame);
    int compared = 0;
    for (size_t k = 0; k < reference.size(); ++k) {
        // A bin shows the new level or its old one less 3 dB, whichever is higher. Bin 2000 was
        // near 0 dB from the last sine above, so it is expected near -3 dB although this frame has
        // little energy there.
        const double expected = std::max(reference[k], double(before[k]) - 3.0);
        if (expected > -100.0) {
            EXPECT_NEAR(c->spectrum[k], expected, 0.02) << k;
            ++compared;
        }
    }
    // Guards against the -100 dB cut-off skipping so many bins that the loop would prove nothing.
    EXPECT_GT(compared, 80);
    // The partials and the DC term show at their own levels.
    EXPECT_NEAR(c->spectrum[0], 20.0 * std::log10(0.1 * 2.0), 0.1);
    // Amplitude 0.5 is -6.02 dB, and lying a third of a bin off centre costs about 0.63 dB more,
    // so bin 85 should read close to -6.65 dB.
    EXPECT_GT(c->spectrum[85], -7.5f);
    EXPECT_LT(c->spectrum[85], -6.0f);
}

TEST_F(BigFilterCardTest, SpectrumFallsTwoDbPerIdleTickAndThreePerNewFrame)
{
    auto* c = open(0);
    ASSERT_NE(c, nullptr);
    push(sine(1000.0));
    c->tick();
    auto last = c->spectrum;
    const float peak = c->spectrum[85];
    // A unit sine at bin 85.3 reads about -0.6 dB in bin 85, again because it is off centre.
    EXPECT_GT(peak, -1.0f);

    // No new audio: everything falls by 2 dB per tick, under the plot's floor
    // in the end.
    for (int tick = 0; tick < 3; ++tick) {
        c->tick();
        for (size_t k = 0; k < last.size(); ++k)
            ASSERT_FLOAT_EQ(c->spectrum[k], last[k] - 2.0f) << k;
        last = c->spectrum;
    }
    // With the three ticks above this makes 33 idle ticks, a fall of 66 dB. The peak ends near
    // -66.6 dB, so even with 6 dB added it is below the plot's -48 dB floor and maps to the bottom
    // edge.
    for (int tick = 0; tick < 30; ++tick)
        c->tick();
    EXPECT_LT(c->spectrum[85] + 6.0f, -48.0f);
    EXPECT_EQ(BigFilterCard::yOf(c->spectrum[85] + 6.0f), 404.0f);

    // Fresh silence falls at most 3 dB per frame; a new peak shows at once.
    push(sine(1000.0));
    c->tick();
    EXPECT_NEAR(c->spectrum[85], peak, 1e-3f);
    last = c->spectrum;
    // A whole frame of zeros pushes the sine out of the analysed window completely, leaving the 3
    // dB limit as the only thing that holds the bins up.
    push(std::vector<float>(size_t(kN), 0.0f));
    c->tick();
    for (size_t k = 0; k < last.size(); ++k)
        ASSERT_NEAR(c->spectrum[k], std::max(last[k] - 3.0f, -140.0f), 1e-4f) << k;
    // 512 samples are less than a frame, yet they change the tap's count, so the card analyses
    // again and falls 3 dB, not the 2 dB of an idle tick. Two such steps make peak - 6.
    push(std::vector<float>(512, 0.0f));
    c->tick();
    EXPECT_NEAR(c->spectrum[85], peak - 6.0f, 1e-3f);
}

TEST_F(BigFilterCardTest, KeepsItsLastRateWhenTheTapHasNoUsableOne)
{
    auto* c = open(0);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->sampleRate, 48000.0);
    struct Case {
        double prepared, kept;
    };
    const double nan = std::numeric_limits<double>::quiet_NaN(), inf = std::numeric_limits<double>::infinity();
    // The order matters, since each row starts from the rate the row before left behind. Zero is
    // expected to keep 48000 at first but 44100 once that has been accepted.
    const std::vector<Case> cases{{0.0, 48000.0},  {nan, 48000.0}, {44100.0, 44100.0}, {0.0, 44100.0}, {nan, 44100.0},
                                  {-1.0, 44100.0}, {inf, 44100.0}, {96000.0, 96000.0}, {-inf, 96000.0}};
    int n = 256;
    for (const auto& k : cases) {
        // Preparing restarts the tap's count, as the lastTapCount check below shows. Equal push
        // sizes would therefore give equal counts and look like no new audio, hence the growing n.
        tap().prepare(k.prepared);
        // A count the card has not seen, so that it analyses.
        push(sine(440.0, 0.5, 48000.0, n += 64));
        c->tick();
        EXPECT_EQ(c->lastTapCount, uint64_t(n));
        EXPECT_EQ(c->sampleRate, k.kept) << k.prepared;
        for (const float level : c->spectrum)
            ASSERT_TRUE(std::isfinite(level));
        // Painting must also cope with whichever rate was kept, as the response curve depends on
        // it.
        EXPECT_FALSE(render(*c).isNull());
    }
    tap().prepare(48000.0);
}

TEST_F(BigFilterCardTest, TypeNoneDrawsAFlatLineAtZeroDb)
{
    auto* c = open(0);
    ASSERT_NE(c, nullptr);
    quietly("f1_type", 0.0f);
    // A cutoff of 20000 Hz moves the handle to x 738, clear of the columns sampled below.
    quietly("f1_cut", 20000.0f);
    EXPECT_EQ(c->typeName(), "None");
    const auto p = c->currentParams();
    for (const float hz : {20.0f, 300.0f, 5000.0f, 20000.0f})
        EXPECT_NEAR(c->responseDb(p, 0, hz), 0.0f, 1e-4f);
    const auto image = render(*c);
    // 0 dB is 24 dB below the top: 54 + 24 * 350 / 72 = 170.67.
    const float y = BigFilterCard::yOf(0.0f);
    EXPECT_NEAR(y, 170.0f, 1.0f);
    for (const int x : {40, 150, 333, 470, 600})
        EXPECT_TRUE(nearRows(image, x, y, strokeColour(), 8)) << x;
    // Nothing of the stroke 10 pixels up.
    EXPECT_FALSE(near(image.getPixelAt(150, int(y) - 10), strokeColour(), 40));

    quietly("f1_type", float(filter::findType("SVF LP")));
    EXPECT_EQ(c->typeName(), juce::String::fromUTF8("SVF LP"));
}

TEST_F(BigFilterCardTest, ResponseFollowsTheFiltersMagnitude)
{
    auto* c = open(0);
    ASSERT_NE(c, nullptr);
    quietly("f1_type", float(filter::findType("SVF LP")));
    quietly("f1_res", 0.6f);
    const auto index = filter::ParamIndex::resolve(params(), 0);
    struct Case {
        float cut;
        double rate;
    };
    // The same card through a cutoff change and a new engine rate.
    for (const auto& k : std::vector<Case>{{1000.0f, 48000.0}, {4000.0f, 48000.0}, {4000.0f, 96000.0}}) {
        quietly("f1_cut", k.cut);
        // The card takes up a new rate only in a tick that finds new audio, so preparing the tap
        // alone would leave the old rate in use.
        if (k.rate != c->sampleRate) {
            tap().prepare(k.rate);
            push(sine(440.0));
            c->tick();
        }
        ASSERT_EQ(c->sampleRate, k.rate);
        const auto values = model().values();
        // Builds the reference parameters straight from the model's values, so the expected curve
        // does not come from the card's own currentParams().
        const auto p = filter::makeParams(index, values.data(), 60.0f, 0.0f, 0.0f);
        const auto image = render(*c);
        int checked = 0;
        for (int x = 40; x < 730; x += 37) {
            const float hz = BigFilterCard::freqAt(float(x));
            // The 1e-6 keeps the logarithm finite where the magnitude is zero, with a floor of
            // -120 dB.
            const float db = 20.0f * std::log10(filter::FilterUnit::magnitudeAt(p, hz, k.rate) + 1e-6f);
            const float y = BigFilterCard::yOf(db);
            // The curve holds a y for each pixel column and starts at the plot's left edge, so
            // column x is entry x - 22.
            EXPECT_NEAR(c->responseCurve()[size_t(x - 22)], y, 1e-3f) << x;
            // Pixels are checked only where the stroke can be seen whole: away from the top and
            // bottom edges, and not under the handle, which is painted over the curve.
            if (y <= 60.0f || y >= 398.0f || std::abs(float(x) - c->handleCentre().x) < 14.0f)
                continue;
            EXPECT_TRUE(nearRows(image, x, y, strokeColour(), 24)) << x << " " << y << " " << k.cut;
            ++checked;
        }
        // The loop visits 19 columns; more than 8 must survive the skips for the pixel check to
        // count.
        EXPECT_GT(checked, 8);
        // The low pass passes its lows at 0 dB and cuts two octaves up.
        EXPECT_NEAR(c->responseDb(p, c->currentType(), 30.0f), 0.0f, 0.5f);
        EXPECT_LT(c->responseDb(p, c->currentType(), 4.0f * k.cut), -20.0f);
    }
}

TEST_F(BigFilterCardTest, HandleStaysInsideThePlot)
{
    auto* c = open(0);
    ASSERT_NE(c, nullptr);
    struct Case {
        const char* type;
        float cut, res;
    };
    // The rows pair extremes: cutoffs at both ends put the handle on the side edges, resonance can
    // lift the curve at the cutoff, and a notch can drop it far below the plot.
    for (const auto& k : std::vector<Case>{{"SVF LP", 1000.0f, 1.0f},
                                           {"Ladder LP · 24", 20.0f, 1.0f},
                                           {"SVF LP", 20000.0f, 1.0f},
                                           {"POLE Notch", 1000.0f, 0.0f},
                                           {"POLE Notch", 1000.0f, 1.0f},
                                           {"SVF HP", 20000.0f, 0.0f},
                                           {"None", 20.0f, 0.0f}}) {
        // A negative lookup result becomes type 0, so the parameter never receives an invalid
        // index.
        quietly("f1_type", float(std::max(filter::findType(k.type), 0)));
        quietly("f1_cut", k.cut);
        quietly("f1_res", k.res);
        const auto h = c->handleCentre();
        // The limits are the plot's edges drawn in by 8 pixels, 54 + 8 and 404 - 8, so the handle
        // is held inside even where the curve leaves the plot.
        EXPECT_GE(h.y, 62.0f) << k.type << " " << k.cut;
        EXPECT_LE(h.y, 396.0f) << k.type << " " << k.cut;
        EXPECT_NEAR(h.x, BigFilterCard::xOf(std::clamp(k.cut, 20.0f, 20000.0f)), 1e-3f);
        const auto image = render(*c);
        EXPECT_TRUE(near(image.getPixelAt(int(h.x), int(h.y)), ui::theme().accentStrong, 6)) << k.type;
    }
}

TEST_F(BigFilterCardTest, TypeArrowsStepAndSkipNone)
{
    auto* c = open(0);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->prevType.getBounds(), juce::Rectangle<int>(24, 8, 30, 30));
    EXPECT_EQ(c->nextType.getBounds(), juce::Rectangle<int>(426, 8, 30, 30));
    EXPECT_EQ(ui::tipOf(c->prevType), "Previous filter type");
    EXPECT_EQ(ui::tipOf(c->nextType), "Next filter type");
    const int last = filter::numTypes() - 1;
    struct Case {
        int from, direction, to;
    };
    // Type 0 is None, which the arrows pass over in both directions: stepping back from 1 wraps to
    // the last type, and stepping on from the last goes to 1. Starting at None is still allowed.
    for (const auto& k :
         std::vector<Case>{{0, +1, 1}, {0, -1, last}, {1, -1, last}, {last, +1, 1}, {5, +1, 6}, {5, -1, 4}}) {
        quietly("f1_type", float(k.from));
        // Cleared so that the undo name and the single undo step checked below can only come from
        // the click.
        model().clearHistory();
        auto& button = k.direction > 0 ? c->nextType : c->prevType;
        ui.click(button, button.getLocalBounds().toFloat().getCentre());
        EXPECT_EQ(c->currentType(), k.to) << k.from << " " << k.direction;
        EXPECT_EQ(model().undoName(), "Filter type");
        model().undo();
        EXPECT_EQ(c->currentType(), k.from);
        EXPECT_FALSE(model().canUndo());
    }
}

TEST_F(BigFilterCardTest, CurveDragSetsCutAndResAsOneStep)
{
    auto* c = open(0);
    ASSERT_NE(c, nullptr);
    const int cut = paramId("f1_cut"), res = paramId("f1_res");
    quietly("f1_cut", 5000.0f);
    quietly("f1_res", 0.25f);
    model().clearHistory();

    // Inside: cut and res follow the pointer.
    press(*c, {380.0f, 229.0f});
    EXPECT_TRUE(c->dragging);
    // The press opens one undo group that stays open until the release, which is how both
    // parameters end up in a single step.
    EXPECT_EQ(model().groupDepth(), 1);
    EXPECT_NEAR(model().value(cut), 20.0f * std::sqrt(1000.0f), 1.0f);
    EXPECT_NEAR(model().value(res), 0.5f, 1e-3f);
    // Beyond the plot's edges: the ends of both ranges.
    dragTo(*c, {5.0f, 20.0f});
    EXPECT_NEAR(model().value(cut), 20.0f, 0.01f);
    EXPECT_NEAR(model().value(res), 1.0f, 1e-4f);
    dragTo(*c, {755.0f, 500.0f});
    EXPECT_NEAR(model().value(cut), 20000.0f, 1.0f);
    EXPECT_NEAR(model().value(res), 0.0f, 1e-4f);
    release(*c, {755.0f, 500.0f});
    EXPECT_FALSE(c->dragging);
    EXPECT_EQ(model().groupDepth(), 0);

    // One step restores both.
    ASSERT_TRUE(model().canUndo());
    model().undo();
    EXPECT_NEAR(model().value(cut), 5000.0f, 1.0f);
    EXPECT_NEAR(model().value(res), 0.25f, 1e-4f);
    EXPECT_FALSE(model().canUndo());
    model().redo();
    EXPECT_NEAR(model().value(cut), 20000.0f, 1.0f);
    model().undo();
    model().clearHistory();

    // A press left of the plot, below it, or a popup click does nothing.
    press(*c, {12.0f, 200.0f});
    dragTo(*c, {400.0f, 100.0f});
    release(*c, {400.0f, 100.0f});
    // y 410 is just below the plot's bottom at 404.
    press(*c, {400.0f, 410.0f});
    dragTo(*c, {400.0f, 100.0f});
    release(*c, {400.0f, 100.0f});
    ui.click(*c, {400.0f, 200.0f}, {}, juce::ModifierKeys::rightButtonModifier);
    ui.gesture(*c, {{400.0f, 200.0f}, {200.0f, 100.0f}}, 20, juce::ModifierKeys::ctrlModifier);
    EXPECT_FALSE(c->dragging);
    EXPECT_NEAR(model().value(cut), 5000.0f, 1.0f);
    EXPECT_NEAR(model().value(res), 0.25f, 1e-4f);
    EXPECT_FALSE(model().canUndo());
    EXPECT_TRUE(menus.empty());
    EXPECT_EQ(model().groupDepth(), 0);
}

TEST_F(BigFilterCardTest, ClosingDuringADragLeavesNothingOpen)
{
    auto* c = open(0);
    ASSERT_NE(c, nullptr);
    const int cut = paramId("f1_cut"), res = paramId("f1_res");
    press(*c, {200.0f, 200.0f});
    ASSERT_TRUE(c->dragging);
    // The card goes away between press and release, so the release is sent to the editor and c is
    // not used again.
    host().close(CardKind::BigFilter, 0, 0);
    release(editor(), {10.0f, 10.0f});
    EXPECT_EQ(model().groupDepth(), 0);
    EXPECT_TRUE(model().canUndo()); // the drag so far
    // No gesture is left open: plain changes record steps again.
    for (const int param : {cut, res}) {
        model().clearHistory();
        // Halving is sure to be a real change, because the press at (200, 200) left neither value
        // at zero: about 111 Hz and a resonance of 0.58.
        model().setValue(param, 0.5f * model().value(param), true, {});
        EXPECT_TRUE(model().canUndo()) << param;
    }
}

TEST_F(BigFilterCardTest, IndexOneIsTheSecondFilter)
{
    struct Case {
        int index;
        const char* title;
        const char* prefix;
    };
    // An index past the last filter, here 7, shows the second filter, while the host still finds
    // the frame under the index that was asked for.
    for (const auto& k : std::vector<Case>{{1, "Filter 2", "f2_"}, {0, "Filter 1", "f1_"}, {7, "Filter 2", "f2_"}}) {
        auto* c = open(k.index);
        ASSERT_NE(c, nullptr) << k.index;
        const std::string prefix = k.prefix;
        EXPECT_EQ(c->title(), k.title);
        EXPECT_EQ(frame(CardKind::BigFilter, k.index)->title, k.title);
        EXPECT_EQ(c->naturalSize().width, 760);
        EXPECT_EQ(c->naturalSize().height, 520);
        EXPECT_EQ(c->cutKnob->paramIndex(), paramId(prefix + "cut"));
        EXPECT_EQ(c->resKnob->paramIndex(), paramId(prefix + "res"));
        EXPECT_EQ(c->driveKnob->paramIndex(), paramId(prefix + "drive"));
        EXPECT_EQ(c->mixKnob->paramIndex(), paramId(prefix + "mix"));
        EXPECT_EQ(c->cutKnob->getBounds(), juce::Rectangle<int>(76, 422, 72, 84));
        EXPECT_EQ(c->mixKnob->getBounds(), juce::Rectangle<int>(612, 422, 72, 84));
        EXPECT_EQ(c->paramIndex.type, paramId(prefix + "type"));

        // The drag and the arrows edit this filter only.
        const int other = paramId(prefix == "f1_" ? "f2_cut" : "f1_cut");
        const float otherBefore = model().value(other);
        // Ends at x 200, which is 20 * 1000^(178 / 716), about 111 Hz.
        ui.drag(*c, {380.0f, 300.0f}, {200.0f, 300.0f});
        EXPECT_NEAR(model().value(paramId(prefix + "cut")), BigFilterCard::freqAt(200.0f), 0.5f);
        EXPECT_EQ(model().value(other), otherBefore);
        EXPECT_TRUE(c->readout().startsWith("Cut "));
        EXPECT_TRUE(c->readout().contains("    Res "));
        // Type 3 is neither None nor the last, so one click gives plainly 4 with no wrap involved.
        quietly(prefix + "type", 3.0f);
        ui.click(c->nextType, c->nextType.getLocalBounds().toFloat().getCentre());
        EXPECT_EQ(model().value(paramId(prefix + "type")), 4.0f);
    }
}

TEST_F(BigFilterCardTest, ShotsOverAOneKilohertzSine)
{
    struct Case {
        int filter;
        const char* type;
        float cut, res;
        const char* name;
    };
    for (const auto& k : std::vector<Case>{{0, "SVF LP", 300.0f, 0.8f, "bigfilter-1-resonant-lp"},
                                           {1, "Two-Pole BP", 3000.0f, 0.3f, "bigfilter-2-band-pass"}}) {
        auto* c = open(k.filter);
        ASSERT_NE(c, nullptr);
        const std::string prefix = k.filter == 0 ? "f1_" : "f2_";
        quietly(prefix + "type", float(std::max(filter::findType(k.type), 0)));
        quietly(prefix + "cut", k.cut);
        quietly(prefix + "res", k.res);
        push(sine(1000.0, 0.9));
        c->tick();

        // The spectrum's peak: the topmost painted pixel above the 0 dB line
        // (the response stays below it around 1 kHz), grid columns left out.
        const auto image = render(*c);
        // Sampled near the top of the plot and between the 200 Hz and 500 Hz grid columns (x 260
        // and 355), so it is bare background.
        const auto background = image.getPixelAt(300, 60);
        std::vector<int> grid;
        for (const int hz : {50, 100, 200, 500, 1000, 2000, 5000, 10000})
            grid.push_back(int(BigFilterCard::xOf(float(hz))));
        int topY = 1000, topX = -1;
        const float x1k = BigFilterCard::xOf(1000.0f);
        // 1 kHz lies at x 427.5, so the scan covers 367 to 487. Of the grid columns only the one
        // at 427 falls inside and is skipped, which the 2 pixel tolerance below absorbs.
        for (int x = int(x1k) - 60; x <= int(x1k) + 60; ++x) {
            if (std::find(grid.begin(), grid.end(), x) != grid.end())
                continue;
            // Scans down from just inside the top edge and stops short of the 0 dB line at y 170.
            // The first pixel unlike the background is that column's highest paint, so the break
            // ends the column.
            for (int y = 56; y < 165; ++y)
                if (!near(image.getPixelAt(x, y), background, 2)) {
                    if (y < topY)
                        topY = y, topX = x;
                    break;
                }
        }
        ASSERT_GE(topX, 0) << k.name;
        EXPECT_LE(std::abs(float(topX) - x1k), 2.0f) << k.name << " " << topX;

        const auto h = c->handleCentre();
        EXPECT_GE(h.y, 62.0f);
        EXPECT_LE(h.y, 396.0f);
        EXPECT_TRUE(near(image.getPixelAt(int(h.x), int(h.y)), ui::theme().accentStrong, 6));
        auto* f = frame(CardKind::BigFilter, k.filter);
        ASSERT_NE(f, nullptr);
        EXPECT_TRUE(saveShot(*f, "module-cards", k.name).existsAsFile());
    }
}

} // namespace
} // namespace vtl::test
