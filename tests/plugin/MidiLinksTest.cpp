/*
 * Checks how controller values move linked parameters through MidiLinkPickup. Rig holds the
 * parameter table, the links and the plain values, and hands drive two callbacks to read and write
 * those values. The pickup keeps state from one value to the next, so the order of sends matters
 * and each scenario starts with a new Rig. The tests cover the pickup modes with the value
 * mapping, the effect of a learned link, and which links of a list a controller reaches.
 */
#include "plugin/MidiLinks.h"

#include "core/Params.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

using vtl::MidiLink;
using vtl::ParamTable;
using vtl::plugin::MidiLinkPickup;
using vtl::plugin::PickupMode;

// Marks "not moved". NaN equals nothing, itself included, so it has to be tested with std::isnan.
constexpr float kNone = std::numeric_limits<float>::quiet_NaN();

// One parameter linked to controller 1; the test plays the processor's part
// of reading and setting the parameter.
struct Rig {
    ParamTable table;
    std::vector<MidiLink> links;
    std::vector<float> values;
    MidiLinkPickup pickup;
    // Counts writes, so a test can tell a skipped link from one that wrote an unchanged value.
    int applied = 0;

    Rig(float min, float max, float skew, float step, float linkMin, float linkMax, float start)
    {
        vtl::ParamSpec spec;
        spec.id = "p";
        spec.min = min;
        spec.max = max;
        spec.skew = skew;
        spec.step = step;
        table.add(spec);
        MidiLink link;
        link.cc = 1;
        link.param = "p";
        link.min = linkMin;
        link.max = linkMax;
        link.index = 0;
        links.push_back(link);
        values = {start};
    }

    void send(int cc, float v, PickupMode mode)
    {
        // Both callbacks work on the live values, so a parameter changed directly between two
        // sends is seen by the pickup as moved elsewhere.
        pickup.drive(
            cc, v, mode, links, table, [&](int i) { return values[size_t(i)]; },
            [&](int i, float plain) {
                values[size_t(i)] = plain;
                ++applied;
            });
    }
};

struct Step {
    // The controller's value from 0 to 1, not its number, which is what cc means in send.
    float cc;
    float expected;
    float movedTo = kNone; // the parameter is moved elsewhere before this value
};

struct Case {
    const char* name;
    // A plain int, converted by pickupMode, so that a number outside the known modes can be tried
    // too.
    int mode;
    float start;
    std::vector<Step> steps;
    float min = 0.0f, max = 1.0f, skew = 1.0f, step = 0.0f, linkMin = 0.0f, linkMax = 1.0f;
};

// The three pickup modes and the range, skew and step mapping, value by value.
TEST(MidiLinks, PickupModes)
{
    // In scale mode the first value only sets the reference; later ones cover the same share of
    // the way left. From 0.5 with the controller going 0.2 to 0.4, that is 0.2 of 0.8, a quarter
    // of the remaining 0.5, giving 0.625. With skew 2 and range 0.2 to 0.8, a full controller
    // lands at 0.8, whose square root times 100 is about 89.4. With step 0.25 from 3, the value
    // 0.375 gives 3.375, halfway between steps, and goes up to 3.5.
    const Case cases[] = {
        {"jump: at once", 0, 0.2f, {{0.9f, 0.9f}}},
        {"pick up: waits for the crossing, then follows",
         1,
         0.5f,
         {{0.1f, 0.5f}, {0.3f, 0.5f}, {0.6f, 0.6f}, {0.7f, 0.7f}, {0.65f, 0.65f}}},
        {"pick up: first value within 0.02", 1, 0.5f, {{0.51f, 0.51f}}},
        {"pick up: first value farther", 1, 0.5f, {{0.6f, 0.5f}, {0.55f, 0.5f}, {0.45f, 0.45f}}},
        {"pick up: moved elsewhere lets go until crossed again",
         1,
         0.5f,
         {{0.5f, 0.5f}, {0.6f, 0.6f}, {0.65f, 0.2f, 0.2f}, {0.7f, 0.2f}, {0.1f, 0.1f}}},
        {"pick up: a move within 0.01 keeps hold", 1, 0.5f, {{0.5f, 0.5f}, {0.6f, 0.6f}, {0.8f, 0.8f, 0.605f}}},
        {"scale: moves proportionally, then catches up",
         2,
         0.5f,
         {{0.2f, 0.5f}, {0.4f, 0.625f}, {0.5f, 0.6875f}, {1.0f, 1.0f}, {0.9f, 0.9f}}},
        {"scale: down towards 0", 2, 0.5f, {{0.8f, 0.5f}, {0.4f, 0.25f}}},
        {"unknown mode acts as scale", 7, 0.5f, {{0.2f, 0.5f}, {0.4f, 0.625f}}},
        {"range 0.2..0.8 and skew 2",
         0,
         0.0f,
         {{1.0f, 100.0f * std::sqrt(0.8f)}, {0.0f, 100.0f * std::sqrt(0.2f)}},
         0.0f,
         100.0f,
         2.0f,
         0.0f,
         0.2f,
         0.8f},
        {"step 0.25 rounds halves away from zero", 0, 3.0f, {{0.375f, 3.5f}, {0.3f, 3.25f}}, 3.0f, 4.0f, 1.0f, 0.25f},
        {"inverted range", 0, 0.0f, {{1.0f, 0.0f}, {0.0f, 1.0f}, {0.25f, 0.75f}}, 0.0f, 1.0f, 1.0f, 0.0f, 1.0f, 0.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Rig rig(c.min, c.max, c.skew, c.step, c.linkMin, c.linkMax, c.start);
        for (const Step& s : c.steps) {
            // The outside move has to come before the send, since the pickup can notice it only
            // when the next value arrives.
            if (!std::isnan(s.movedTo))
                rig.values[0] = s.movedTo;
            rig.send(1, s.cc, vtl::plugin::pickupMode(c.mode));
            EXPECT_NEAR(rig.values[0], s.expected, 1e-5f) << "controller " << s.cc;
        }
    }
}

// A learned link is engaged: the first controller value moves the parameter
// even far from it; a learn out of range adds nothing.
TEST(MidiLinks, LearnedLinkDrivesAtOnce)
{
    Rig rig(0.0f, 1.0f, 1.0f, 0.0f, 0.0f, 1.0f, 0.1f);
    // Controller numbers end at 127, and the table has one parameter, so index 1 is just past its
    // end.
    EXPECT_FALSE(rig.pickup.completeLearn(128, 0, rig.table.size()));
    EXPECT_FALSE(rig.pickup.completeLearn(1, 1, rig.table.size()));
    EXPECT_EQ(rig.pickup.size(), 0u);

    rig.send(1, 0.9f, PickupMode::PickUp);
    EXPECT_EQ(rig.values[0], 0.1f) << "not learned yet: pick-up mode waits";
    ASSERT_TRUE(rig.pickup.completeLearn(1, 0, rig.table.size()));
    // Both 0.9 and 0.95 lie above the parameter's 0.1, so no crossing can explain the move; only
    // the completed learn can.
    rig.send(1, 0.95f, PickupMode::PickUp);
    EXPECT_FLOAT_EQ(rig.values[0], 0.95f);
}

// Every link of the controller moves, in list order; other controllers and
// unresolved links do not.
TEST(MidiLinks, DrivesEveryLinkOfTheController)
{
    Rig rig(0.0f, 1.0f, 1.0f, 0.0f, 0.0f, 1.0f, 0.0f);
    rig.table.addFloat("q", "Q", 0.0f, 10.0f, 0.0f, "", 1.0f);
    rig.table.addFloat("r", "R", 0.0f, 1.0f, 0.0f, "", 1.0f);
    // The callbacks index values by parameter, so it must grow along with the table.
    rig.values = {0.0f, 0.0f, 0.0f};
    auto link = [](const std::string& param, int index, int cc) {
        MidiLink l;
        l.cc = cc;
        l.param = param;
        l.index = index;
        return l;
    };
    // Of the four added links only the first may act: the second belongs to controller 2, and the
    // indices -1 and 99 lie outside the three-row table and would make the callbacks reach outside
    // values.
    rig.links.insert(rig.links.end(), {link("q", 1, 1), link("r", 2, 2), link("q", -1, 1), link("q", 99, 1)});

    rig.send(1, 0.5f, PickupMode::Jump);
    EXPECT_FLOAT_EQ(rig.values[0], 0.5f);
    // Half of q's range from 0 to 10, which shows that each link maps through its own parameter's
    // range.
    EXPECT_FLOAT_EQ(rig.values[1], 5.0f);
    EXPECT_EQ(rig.values[2], 0.0f);
    // One write each for p and q.
    EXPECT_EQ(rig.applied, 2);
}

} // namespace
