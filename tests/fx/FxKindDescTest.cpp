/*
 * Checks the tables that describe the effect kinds and the lookups that read them: knob scaling
 * and text, tempo-synced notes, per-type overrides, new-card defaults, and the answers given to
 * the dice and the graph. Expected results are written out or recomputed from the formula, so a
 * changed table entry shows up as a wrong number or string. The lookups take plain numbers, and
 * many cases pass ones out of range on purpose: some lookups clamp, some answer empty and some
 * fall back to the Reverb. The soft clipper shared by the effects is checked last, against the
 * standard tanh.
 */
#include "FxTestKit.h"

#include "fx/Reverb.h"
#include "fx/SoftClip.h"
#include "fx/SyncNotes.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

namespace vtl::fx {
namespace {

// toPlain is min + (max - min) * n^(1/skew); toNorm undoes it.
TEST(FxKindDescTest, KnobValuesMapThroughTheSkew)
{
    // A skew of 0.25 raises the position to the 4th power: 0.5 gives 1 + 7999 * 0.0625 = 500.9375,
    // so the lower half of the travel covers only a sixteenth of the range.
    const KnobDesc k = b::knob("Time", "", "ms", 1.0f, 8000.0f, 100.0f, 0.25f);
    EXPECT_FLOAT_EQ(k.toPlain(0.5f), 500.9375f);
    EXPECT_EQ(k.toPlain(0.0f), 1.0f);
    EXPECT_EQ(k.toPlain(1.0f), 8000.0f);
    // Positions outside 0..1 stop at the ends. NaN needs its own check because comparisons with it
    // are false, so a plain clamp can let it through; it must read as the minimum.
    EXPECT_EQ(k.toPlain(-3.0f), 1.0f);
    EXPECT_EQ(k.toPlain(7.0f), 8000.0f);
    EXPECT_EQ(k.toPlain(std::numeric_limits<float>::quiet_NaN()), 1.0f);
    for (const KnobDesc& d :
         {k, b::knob("Mix", "", "%", 0, 100, 30), b::knob("Low", "", "Hz", 20, 1000, 20, 0.343139f)})
        for (int i = 0; i <= 100; ++i) {
            const float n = float(i) / 100.0f;
            // Near 0 a steep skew leaves few float steps between plain values.
            EXPECT_NEAR(d.toNorm(d.toPlain(n)), n, n < 0.05f ? 5e-4f : 1e-5f) << d.name << " " << n;
            // Independent of the shared skew code: the formula itself.
            EXPECT_NEAR(d.toPlain(n), d.min + (d.max - d.min) * std::pow(double(n), 1.0 / d.skew),
                        1e-5 * (d.max - d.min));
        }
    // With min equal to max the inverse formula would divide 0 by 0, so toNorm has to answer 0
    // instead of NaN.
    EXPECT_EQ(b::knob("Flat", "", "", 5.0f, 5.0f, 5.0f).toNorm(5.0f), 0.0f);
    EXPECT_EQ(k.toNorm(-100.0f), 0.0f);
    EXPECT_EQ(k.toNorm(1e9f), 1.0f);

    // A knob nobody filled in is a linear 0..1 without a name; the empty name is how the checks
    // below recognise a position that a kind does not use.
    const KnobDesc empty;
    EXPECT_TRUE(empty.name.empty() && empty.unit.empty());
    EXPECT_EQ(empty.min, 0.0f);
    EXPECT_EQ(empty.max, 1.0f);
    EXPECT_EQ(empty.def, 0.0f);
    EXPECT_EQ(empty.skew, 1.0f);
    EXPECT_FALSE(empty.flag);
}

TEST(FxKindDescTest, KnobTextFollowsTheUnit)
{
    struct Case {
        const char* unit;
        float min, max, v;
        const char* text;
    };
    // The unit picks the format, and the value or the range picks the decimals. Milliseconds
    // switch to seconds by magnitude, so -1500 becomes "-1.50 s", while -1500 Hz stays in Hz.
    // Without a unit the range decides: 2.5 prints as "2.5" up to a maximum of 10 but as "2" at
    // 10.5. Exact ties round to the even digit, hence 12.25 as "12.2" and 2.5 as "2".
    const Case cases[] = {
        {"ms", 0, 5000, 1500.0f, "1.50 s"},
        {"ms", 0, 5000, 2.5f, "2.5 ms"},
        {"ms", -5000, 5000, -1500.0f, "-1.50 s"},
        {"ms", 0, 5000, 250.0f, "250 ms"},
        {"s", 0, 60, 1.5f, "1.50 s"},
        {"s", 0, 60, 12.25f, "12.2 s"},
        {"Hz", -2000, 2000, -1500.0f, "-1500.00 Hz"},
        {"Hz", 20, 20000, 1500.0f, "1.5 kHz"},
        {"Hz", 0, 20, 0.5f, "0.50 Hz"},
        {"Hz", 20, 20000, 440.0f, "440 Hz"},
        {"dB", -24, 24, 3.0f, "+3.0 dB"},
        {"dB", -24, 24, -6.0f, "-6.0 dB"},
        {"st", -24, 24, 7.0f, "+7.0 st"},
        {"ct", -100, 100, -12.0f, "-12 ct"},
        {"x", 0, 4, 1.5f, "1.50x"},
        {"%", 0, 100, 30.0f, "30%"},
        {"deg", 0, 360, 90.0f, "90\xC2\xB0"},
        {"bpm", 0, 300, 120.0f, "120.0 bpm"},
        {"", 0, 10, 2.5f, "2.5"},
        {"", 0, 100, 42.4f, "42"},
        {"", 0, 10.5f, 2.5f, "2"},
    };
    for (const Case& c : cases) {
        const KnobDesc d = b::knob("k", "", c.unit, c.min, c.max, c.min);
        EXPECT_EQ(d.format(c.v), c.text) << c.unit << " " << c.v;
    }
    // Bounded: even an absurd value stays within 47 characters.
    EXPECT_LE(b::knob("k", "", "Hz", 0, 1, 0).format(-3e38f).size(), 47u);
}

TEST(FxKindDescTest, SyncNotes)
{
    // The index is the note number used throughout: 0 is "Free", 1 to 3 are bars, 4 to 19 are
    // fractions. Reordering would change what a stored menu value means.
    const char* names[] = {"Free", "4 bar", "2 bar", "1 bar", "1/2",   "1/2D",  "1/2T", "1/4",  "1/4D",  "1/4T",
                           "1/8",  "1/8D",  "1/8T",  "1/16",  "1/16D", "1/16T", "1/32", "1/64", "1/128", "1/256"};
    for (int n = 0; n < 20; ++n)
        EXPECT_STREQ(syncNoteName(n), names[n]);
    // Note numbers clamp at both ends of the table.
    EXPECT_STREQ(syncNoteName(-4), "Free");
    EXPECT_STREQ(syncNoteName(99), "1/256");

    // Quarters from the name: a bar of four, dotted 1.5x, triplets 2/3.
    for (int n = 4; n < 20; ++n) {
        const std::string s = names[n];
        // substr(2) drops the "1/" and stod stops at the D or T, so "1/8T" gives 4 / 8 = 0.5
        // quarters, then 0.5 * 2/3 = 0.333. The loop starts at 4 because the bar names do not have
        // this form.
        double q = 4.0 / std::stod(s.substr(2));
        if (s.back() == 'D')
            q *= 1.5;
        if (s.back() == 'T')
            q *= 2.0 / 3.0;
        EXPECT_DOUBLE_EQ(syncNoteQuarters(n, 4), q) << s;
        EXPECT_DOUBLE_EQ(syncNoteQuarters(n, 7), q) << s; // only bars follow the signature
    }
    // Bar notes span numerator quarters a bar.
    for (int num : {1, 3, 4, 7}) {
        // In a meter of 3 the "4 bar" note lasts 12 quarters, "2 bar" 6 and "1 bar" 3.
        EXPECT_DOUBLE_EQ(syncNoteQuarters(1, num), 4.0 * num);
        EXPECT_DOUBLE_EQ(syncNoteQuarters(2, num), 2.0 * num);
        EXPECT_DOUBLE_EQ(syncNoteQuarters(3, num), 1.0 * num);
    }
    // A numerator of 0 counts as 1, so a bar never has zero length.
    EXPECT_DOUBLE_EQ(syncNoteQuarters(3, 0), 1.0);
    // "Free" reads as the 4-bar length, unscaled: bars are judged on the note asked for.
    EXPECT_DOUBLE_EQ(syncNoteQuarters(0, 4), 16.0);
    EXPECT_DOUBLE_EQ(syncNoteQuarters(0, 3), 16.0);

    // By length: positions 0..18 run from the shortest note to the longest.
    for (int p = 1; p < 19; ++p)
        EXPECT_GT(syncNoteQuarters(syncNoteByLength(p), 4), syncNoteQuarters(syncNoteByLength(p - 1), 4)) << p;
    // Note numbers are not in order of length (1/4D is longer than 1/4 but follows it), hence this
    // second numbering. Its 19 positions leave out "Free", whose length would tie with "4 bar".
    // The middle position, 9, is "1/4T".
    EXPECT_EQ(syncNoteByLength(0), 19);
    EXPECT_EQ(syncNoteByLength(9), 9);
    EXPECT_EQ(syncNoteByLength(18), 1);
}

TEST(FxKindDescTest, DescriptorLookups)
{
    test::warmTables();
    // Knob indices clamp; numbers that are no kind read the Reverb's description.
    EXPECT_EQ(&knobDesc(0, 0, -3), &kindDesc(0).knobs[0]);
    EXPECT_EQ(&knobDesc(0, 0, 40), &kindDesc(0).knobs[11]);
    // Comparing addresses proves that the lookup returns the table's own entry and not an equal
    // copy.
    EXPECT_EQ(&kindDesc(kNumKinds), &ReverbDesc());
    EXPECT_EQ(makeEffect(Kind(kNumKinds))->kind(), Kind(kNumKinds));
    EXPECT_STREQ(kindName(kNumKinds), "Effect");
    EXPECT_EQ(variant(kNumKinds, 3), nullptr);
    EXPECT_EQ(variant(-1, 3), nullptr);

    // A variant's entries replace the kind's; the rest stay.
    EXPECT_EQ(knobDesc(0, 3, 0).tip, ReverbVariant(3)->knobs[0]->tip);
    // Spring leaves knob 2 alone, so the reference must lead to the kind's own entry.
    EXPECT_EQ(&knobDesc(0, 3, 2), &ReverbDesc().knobs[2]);
    EXPECT_EQ(pillName(0, 0, 0), "Mod");
    // An empty name means the type has no such pill. Pill and menu indices out of range also
    // answer empty, whereas knob and type indices clamp.
    EXPECT_EQ(pillName(0, 1, 0), "");
    EXPECT_EQ(pillName(0, 1, 1), "Freeze");
    EXPECT_EQ(pillName(0, 1, 2), "Duck");
    EXPECT_EQ(pillName(0, 0, 3), "");
    EXPECT_EQ(pillName(0, 0, -1), "");
    EXPECT_EQ(menuName(0, 4, 0), "Program");
    EXPECT_EQ(menuName(0, 4, 1), "Mod Mode");
    EXPECT_EQ(menuName(0, 3, 1), "Springs");
    EXPECT_EQ(menuName(0, 0, 2), "");
    EXPECT_EQ(menuOptions(0, 3, 1).size(), 6u);
    EXPECT_EQ(menuOptions(0, 0, 1).front(), "Off");
    EXPECT_EQ(menuOptions(0, 2, 0).front(), "Classic"); // Plate's characters
    EXPECT_EQ(menuOptions(0, 99, 0).front(), "Hall");   // type clamped: Convolution's
    EXPECT_EQ(menuOptions(0, -5, 0).front(), "Smooth");
    EXPECT_TRUE(menuOptions(0, 0, 2).empty());
    EXPECT_TRUE(hasBack(0, 0));
    EXPECT_TRUE(hasBack(0, 3)); // -1 keeps the kind's
}

// Readers outside a kind (knob text, card defaults, the dice, the graph) ask
// every kind the same questions; each kind answers all of them, and the
// answers fit its own description.
TEST(FxKindDescTest, EveryKindAnswersWhatOutsideReadersAsk)
{
    test::warmTables();
    for (int kind = 0; kind < kNumKinds; ++kind) {
        const KindDesc& d = kindDesc(kind);
        SCOPED_TRACE(kindName(kind));
        EXPECT_EQ(int(d.kind), kind);
        // These are assertions because the code below dereferences the optionals; an empty one has
        // to end the test here.
        ASSERT_TRUE(d.sync.has_value());
        ASSERT_TRUE(d.knobText.has_value());
        ASSERT_TRUE(d.card.has_value());
        ASSERT_TRUE(d.dice.has_value());
        ASSERT_TRUE(d.graph.has_value());

        // A kind without a list of types is still asked about type 0.
        for (int type = 0; type < std::max<int>(1, int(d.types.size())); ++type) {
            const SyncInfo s = syncInfo(kind, type);
            // A negative pill means the type cannot sync, so no knob may be marked as synced or as
            // an inverted rate.
            if (s.pill < 0) {
                EXPECT_EQ(s.knobMask, 0u) << type;
                EXPECT_FALSE(s.invertedRate) << type;
            } else {
                EXPECT_FALSE(pillName(kind, type, s.pill).empty()) << "sync pill without a name, type " << type;
            }
            // Each mask has one bit per knob. A knob whose note comes from menu 2 must also be a
            // synced knob, so the menu mask may not hold a bit that knobMask lacks.
            EXPECT_EQ(s.menuNoteMask & ~s.knobMask, 0u) << type;
            for (int k = 0; k < kNumKnobs; ++k) {
                // An inverted rate concerns knob 0 and is not part of the mask: Chorus has mask 0
                // and still syncs its rate.
                if (((s.knobMask >> k) & 1u) != 0 || (s.invertedRate && k == 0)) {
                    EXPECT_FALSE(knobDesc(kind, type, k).name.empty()) << "synced knob " << k << " type " << type;
                }
            }
        }
        EXPECT_GE(d.card->type, 0);
        EXPECT_LT(d.card->type, std::max<int>(1, int(d.types.size())));
        // The menu value is an index held as a float; the floor of 1 lets a kind without menu 2
        // options start at 0.
        EXPECT_LT(d.card->menu2, std::max<float>(1.0f, float(d.menu2Options.size())));
        for (int pill = 0; pill < 3; ++pill) {
            if (d.card->pills[size_t(pill)] != 0.0f) {
                EXPECT_FALSE(pillName(kind, d.card->type, pill).empty()) << pill;
            }
        }
        // The dice places a kind, or one that stands for itself.
        const int placed = int(d.dice->placedAs);
        // The range has to be checked first: a number that is no kind is placed as itself, so the
        // comparison below would pass for a wrong value such as 99.
        ASSERT_GE(placed, 0);
        ASSERT_LT(placed, kNumKinds);
        EXPECT_EQ(int(diceHints(placed).placedAs), placed);
    }
    // Numbers that are no kind: nothing special, placed as themselves.
    for (int kind : {-1, kNumKinds, 99}) {
        EXPECT_EQ(syncInfo(kind, 0).pill, -1);
        EXPECT_EQ(knobTextHook(kind), nullptr);
        EXPECT_EQ(cardStart(kind).menu2, 0.0f);
        EXPECT_EQ(int(diceHints(kind).placedAs), kind);
        EXPECT_FALSE(diceHints(kind).longMix);
        EXPECT_FALSE(graphRules(kind).qualityMenu);
        EXPECT_FALSE(graphRules(kind).runsBandSlots);
    }
}

TEST(FxKindDescTest, SyncInfoPerKind)
{
    struct Case {
        Kind kind;
        int type;
        int pill;
        uint32_t mask;
        bool inverted;
    };
    // Bit k of the mask stands for knob k: 0x31 is knobs 0, 4 and 5, 0x20 is knob 5, 0x10 is knob
    // 4 and 0x40 is knob 6. Tape syncs in types 0 and 1 only, and its types -1 and 9 answer "no
    // sync" instead of clamping to a neighbour.
    const Case cases[] = {
        {Kind::Delay, 0, 0, 0x31, false}, {Kind::Granular, 2, 1, 0x20, false}, {Kind::Chorus, 0, 0, 0, true},
        {Kind::Flanger, 5, 0, 0, true},   {Kind::Phaser, 0, 0, 0, true},       {Kind::Tape, 0, 1, 0x10, false},
        {Kind::Tape, 1, 1, 0x10, false},  {Kind::Tape, 2, -1, 0, false},       {Kind::Tape, -1, -1, 0, false},
        {Kind::Tape, 9, -1, 0, false},    {Kind::Bode, 0, 0, 0x40, false},     {Kind::Reverb, 0, -1, 0, false},
        {Kind::Utility, 0, -1, 0, false}, {Kind(99), 0, -1, 0, false},
    };
    for (const Case& c : cases) {
        const SyncInfo s = syncInfo(int(c.kind), c.type);
        EXPECT_EQ(s.pill, c.pill) << int(c.kind);
        EXPECT_EQ(s.knobMask, c.mask) << int(c.kind);
        EXPECT_EQ(s.invertedRate, c.inverted) << int(c.kind);
    }
}

TEST(FxKindDescTest, KnobTextAsTheSlotShowsIt)
{
    test::warmTables();
    Params p;
    struct Case {
        Kind kind;
        int type, knob;
        float x;
        bool pill1, pill2;
        int menu2;
        const char* text;
    };
    // A synced knob clamps x to 0..1 and spreads it over the 19 positions by length: 0.5 is
    // position 9, "1/4T". An inverted rate runs the other way, because a slow rate means a long
    // note. Bode is signed about its centre: 0.6 lies 0.2 of the way up and reads 5000 * 0.2^3 =
    // 40 Hz. Reverb's knob 10 reads "Off" near the top, but under Spring the same knob is a Low
    // Cut and 0.999 reads 997 Hz.
    const Case cases[] = {
        {Kind::Delay, 0, 0, 0.3f, true, false, 7, "1/4"},    // menu 2 names the note
        {Kind::Delay, 0, 4, 0.3f, true, false, 40, "1/256"}, // ... at most 19
        {Kind::Delay, 0, 0, 0.5f, true, false, 0, "1/4T"},
        {Kind::Delay, 0, 0, 0.0f, true, false, 0, "1/256"},
        {Kind::Delay, 0, 0, 1.0f, true, false, 0, "4 bar"},
        {Kind::Delay, 0, 5, -2.0f, true, false, 0, "1/256"},
        {Kind::Delay, 0, 5, 0.5f, true, false, 7, "1/4T"},   // knob 5 ignores menu 2
        {Kind::Chorus, 0, 0, 0.0f, true, false, 0, "4 bar"}, // inverted rate
        {Kind::Chorus, 0, 0, 1.0f, true, false, 0, "1/256"},
        {Kind::Chorus, 0, 0, -1.0f, true, false, 0, "4 bar"},
        {Kind::Granular, 0, 5, 1.0f, false, true, 0, "4 bar"},
        {Kind::Tape, 1, 4, 0.5f, false, true, 0, "1/4T"},
        {Kind::Bode, 0, 0, 0.5f, false, false, 0, "+0.00 Hz"},
        {Kind::Bode, 0, 0, 1.0f, false, false, 0, "+5.00 kHz"},
        {Kind::Bode, 0, -4, 0.0f, false, false, 0, "-5.00 kHz"},
        {Kind::Bode, 0, 0, -3.0f, false, false, 0, "-5.00 kHz"},
        {Kind::Bode, 0, 0, 0.6f, false, false, 0, "+40 Hz"},
        {Kind::Bode, 0, 6, 0.5f, true, false, 0, "1/4T"},
        {Kind::Reverb, 0, 10, 0.999f, false, false, 0, "Off"},
        {Kind::Reverb, 3, 10, 0.999f, false, false, 0, "997 Hz"}, // Spring: its Low Cut
        {Kind::Reverb, 0, 10, 0.0f, false, false, 0, "1.0 kHz"},
        {Kind::Reverb, 0, 3, 0.3f, false, false, 0, "30%"},
        {Kind::Reverb, 0, 3, -1.0f, false, false, 0, "0%"},
        {Kind::Reverb, 0, 3, 5.0f, false, false, 0, "100%"},
    };
    for (const Case& c : cases) {
        p.pill1 = c.pill1;
        p.pill2 = c.pill2;
        p.menu2 = c.menu2;
        EXPECT_EQ(formatKnob(int(c.kind), c.type, c.knob, c.x, p), c.text)
            << kindName(int(c.kind)) << " type " << c.type << " knob " << c.knob << " at " << c.x;
    }
    // Without the sync pill the Delay's knob shows its plain value.
    p = Params{};
    // The menu note stays set to show that it has no effect until the sync pill is on.
    p.menu2 = 7;
    EXPECT_EQ(formatKnob(int(Kind::Delay), 0, 0, 0.3f, p),
              knobDesc(int(Kind::Delay), 0, 0).format(knobDesc(int(Kind::Delay), 0, 0).toPlain(0.3f)));
}

// A new card holds the type's knob defaults, on, menus and pills off, and
// the kind's own starting points.
TEST(FxKindDescTest, CardDefaults)
{
    test::warmTables();
    for (int kind = 0; kind < kNumKinds; ++kind) {
        float v[kCardValues];
        // The filler is a value no card holds, so an entry that applyCardDefaults fails to write
        // is caught below.
        std::fill_n(v, kCardValues, -7.0f);
        applyCardDefaults(kind, -1, v);
        SCOPED_TRACE(kindName(kind));
        // Layout of a card: kind, type, on, two menus, three pills, then the knobs from index 8.
        EXPECT_EQ(v[0], float(kind));
        EXPECT_EQ(v[1], float(defaultType(kind)));
        EXPECT_EQ(v[2], 1.0f);
        const float menu1 = kind == int(Kind::Splitter) ? 2.0f : 0.0f;
        const float menu2 = kind == int(Kind::Reverb) ? 2.0f : kind == int(Kind::Distortion) ? 1.0f : 0.0f;
        EXPECT_EQ(v[3], menu1);
        EXPECT_EQ(v[4], menu2);
        EXPECT_EQ(v[5], kind == int(Kind::Reverb) ? 1.0f : 0.0f);
        EXPECT_EQ(v[6], kind == int(Kind::Bode) ? 1.0f : 0.0f);
        EXPECT_EQ(v[7], 0.0f);
        for (int i = 0; i < kNumKnobs; ++i) {
            const KnobDesc& k = knobDesc(kind, int(v[1]), i);
            // A knob with an empty range can only sit at its minimum, and its tolerance shrinks to
            // 0, so it must match exactly.
            EXPECT_NEAR(k.toPlain(v[8 + i]), k.min < k.max ? k.def : k.min, 1e-4f * (k.max - k.min)) << i;
        }
    }
    // Reverb: Spring's own knob defaults; types clamp to the kind's range.
    float v[kCardValues];
    applyCardDefaults(0, 3, v);
    EXPECT_EQ(v[1], 3.0f);
    // The inverse skew traced by hand: 60 / 980 = 0.0612, and that to the power 0.343139 is about
    // 0.383.
    EXPECT_NEAR(v[8 + 10], std::pow((80.0 - 20.0) / 980.0, 0.343139), 1e-6); // Low Cut 80 Hz
    EXPECT_NEAR(v[8 + 5], 0.5f, 1e-7f);                                      // Transition 50
    EXPECT_NEAR(v[8 + 3], 0.3f, 1e-7f);                                      // the kind's Mix 30%
    applyCardDefaults(0, 0, v);
    EXPECT_EQ(v[8 + 10], 1.0f); // High Cut 20 kHz: off
    EXPECT_EQ(v[8 + 11], 0.0f);
    applyCardDefaults(0, 50, v);
    // Type 50 clamps to 8, the last Reverb type.
    EXPECT_EQ(v[1], 8.0f);
    // Passes by returning: a null array must be left untouched.
    applyCardDefaults(0, 0, nullptr); // nothing to fill
    // Filter starts on its ladder low-pass 24 when it has one.
    const auto& types = kindDesc(int(Kind::Filter)).types;
    int ladder = 0;
    // Counting down leaves the lowest matching index in ladder, or 0 when no name matches. The
    // test before the decrement keeps the unsigned index from being used below 0.
    for (size_t i = types.size(); i-- > 0;)
        if (types[i].name.rfind("Ladder LP", 0) == 0 && types[i].name.size() >= 2
            && types[i].name.compare(types[i].name.size() - 2, 2, "24") == 0)
            ladder = int(i);
    EXPECT_EQ(defaultType(int(Kind::Filter)), ladder);
}

// The shared soft clipper: saturates beyond +-4.97 and stays close to tanh.
TEST(FxKindDescTest, SoftClipper)
{
    EXPECT_EQ(tanhP(5.0f), 1.0f);
    EXPECT_EQ(tanhP(-100.0f), -1.0f);
    EXPECT_EQ(tanhP(0.0f), 0.0f);
    float worst = 0.0f;
    // Covers -5 to 5 in steps of 0.001, so it crosses the points where the clipper jumps to
    // exactly 1. There tanh is still about 9.6e-5 short of 1, which nearly uses up the 1e-4
    // allowed below.
    for (int i = -5000; i <= 5000; ++i) {
        const float x = float(i) * 1e-3f;
        worst = std::max(worst, std::abs(tanhP(x) - std::tanh(x)));
        // Exact equality, not closeness: both halves of a wave must be clipped alike, or the
        // clipper would add an offset.
        EXPECT_EQ(tanhP(-x), -tanhP(x));
    }
    EXPECT_LT(worst, 1e-4f);
}

} // namespace
} // namespace vtl::fx
