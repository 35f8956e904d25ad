/*
 * Checks the fixed descriptions of the effect lanes: tags, names, menus, default depths and type
 * lists. A lane kind is looked up with laneDesc, and its type names come from laneTypeNames as a
 * separate list. A description stores its default type as an index into that list, so the order of
 * the names matters as much as their spelling. The filter lane is the special case: its names
 * follow the filter catalogue, and the description's own list stays empty.
 */
#include "flow/LaneDesc.h"

#include "mod/FilterTypes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

using namespace vtl::flow;

TEST(LaneDescTest, KindsAreClampedAndDescribeThemselves)
{
    // Comparing addresses shows that an out-of-range kind yields the very entry of the nearest
    // valid kind, not a lookalike: -1 gives the first, 40 the last.
    EXPECT_EQ(&laneDesc(LaneKind(-1)), &laneDesc(LaneKind::Vol));
    EXPECT_EQ(&laneDesc(LaneKind(40)), &laneDesc(LaneKind::Flange));
    EXPECT_STREQ(laneDesc(LaneKind(-1)).tag, "VOL");
    EXPECT_STREQ(laneDesc(LaneKind(40)).tag, "FLANGE");
    for (int k = 0; k < kNumLaneKinds; ++k) {
        const LaneDesc& d = laneDesc(LaneKind(k));
        // The entry found for k must carry kind k, which catches a row added or moved out of enum
        // order.
        EXPECT_EQ(int(d.kind), k);
        for (const LaneKnob& knob : d.knobs) {
            EXPECT_STRNE(knob.name, "") << d.tag;
            EXPECT_STRNE(knob.tip, "") << d.tag;
            EXPECT_GE(knob.defaultValue, 0.0f);
            EXPECT_LE(knob.defaultValue, 100.0f);
        }
        // A menu has a title exactly when it has options.
        EXPECT_EQ(d.mode1Name != nullptr, !d.mode1.empty()) << d.tag;
        EXPECT_EQ(d.mode2Name != nullptr, !d.mode2.empty()) << d.tag;
        // The default type is one of the kind's types.
        EXPECT_LT(d.defaultType, std::max<int>(1, int(laneTypeNames(LaneKind(k)).size()))) << d.tag;
    }
}

// Per kind: tag, name, first and second menu titles, number of types, the
// default type's name, default depth.
TEST(LaneDescTest, MenusDepthsAndTypes)
{
    // One expected row. A negative number of types skips the count check, and a null default type
    // means the index must be 0.
    struct Case {
        LaneKind kind;
        const char* tag;
        const char* name;
        const char* mode1;
        int mode1Options;
        const char* mode2;
        int types;
        const char* defaultType;
        float depth;
    };
    const Case cases[] = {
        {LaneKind::Vol, "VOL", "Volume", "Mode", 2, nullptr, 0, nullptr, 100},
        {LaneKind::Time, "TIME", "Time", nullptr, 0, nullptr, 0, nullptr, 50},
        {LaneKind::Filt, "FILT", "Filter", "Poles", 4, "Char", -1, "Default (Ladder LP 24)", 100},
        {LaneKind::Pan, "PAN", "Pan", "Law", 3, nullptr, 0, nullptr, 100},
        {LaneKind::Rep, "REP", "Repeat", "Mode", 2, nullptr, 0, nullptr, 100},
        {LaneKind::Drive, "DRIVE", "Drive", "Char", 8, nullptr, 23, "Tube", 100},
        {LaneKind::Phase, "PHASE", "Phaser", nullptr, 0, nullptr, 6, "Phaser 4", 100},
        {LaneKind::Crush, "CRUSH", "Crush", nullptr, 0, nullptr, 10, "Bits + Rate", 100},
        {LaneKind::Verb, "VERB", "Reverb", nullptr, 0, nullptr, 4, "Hall", 100},
        {LaneKind::Delay, "DELAY", "Delay", nullptr, 0, nullptr, 4, "Digital", 100},
        {LaneKind::Chorus, "CHORUS", "Chorus", nullptr, 0, nullptr, 8, "Classic", 100},
        {LaneKind::Width, "WIDTH", "Width", nullptr, 0, nullptr, 6, "Spread", 100},
        {LaneKind::Multi, "MULTI", "Multiband", nullptr, 0, nullptr, 4, "Even", 100},
        {LaneKind::Tape, "TAPE", "Tape", nullptr, 0, nullptr, 5, "Cassette", 100},
        {LaneKind::Grain, "GRAIN", "Granular", nullptr, 0, nullptr, 8, "Cloud", 100},
        {LaneKind::Shift, "SHIFT", "Shift", nullptr, 0, nullptr, 8, "Shift", 100},
        {LaneKind::Noise, "NOISE", "Noise", nullptr, 0, nullptr, 13, "Pink", 100},
        {LaneKind::Flange, "FLANGE", "Flanger", nullptr, 0, nullptr, 16, "Jet \xc2\xb7 Silver", 100},
    };
    // A new lane kind fails here until it gets a row of its own, so a kind can't slip in
    // unchecked.
    ASSERT_EQ(int(std::size(cases)), kNumLaneKinds);
    for (const Case& c : cases) {
        const LaneDesc& d = laneDesc(c.kind);
        SCOPED_TRACE(c.tag);
        EXPECT_STREQ(d.tag, c.tag);
        EXPECT_STREQ(d.name, c.name);
        // A missing title is compared as an empty text, because EXPECT_STREQ treats null and "" as
        // different.
        EXPECT_STREQ(d.mode1Name ? d.mode1Name : "", c.mode1 ? c.mode1 : "");
        EXPECT_EQ(int(d.mode1.size()), c.mode1Options);
        EXPECT_STREQ(d.mode2Name ? d.mode2Name : "", c.mode2 ? c.mode2 : "");
        EXPECT_EQ(d.defaultDepth, c.depth);
        const std::vector<std::string> types = laneTypeNames(c.kind);
        if (c.types >= 0) {
            EXPECT_EQ(int(types.size()), c.types);
        }
        if (c.defaultType != nullptr) {
            // Stops the test before the indexing below. The cast turns a negative index into a
            // huge one, so that is caught as well.
            ASSERT_LT(size_t(d.defaultType), types.size());
            EXPECT_EQ(types[size_t(d.defaultType)], c.defaultType);
        } else {
            EXPECT_EQ(d.defaultType, 0);
        }
    }
    // The table has no column for the size of the second menu, so the filter's six options are
    // checked here.
    EXPECT_EQ(laneDesc(LaneKind::Filt).mode2.size(), 6u);
    // Fixes the place of "Pink" in the list; the row above checks it by name through the default
    // index.
    EXPECT_EQ(laneDesc(LaneKind::Noise).types[1], "Pink");
}

TEST(LaneDescTest, FilterMenuIsTheCatalogueAfterTheLaneDefault)
{
    const std::vector<std::string> names = laneTypeNames(LaneKind::Filt);
    // Must hold before the loop, which indexes both lists with the same t. A lane's type number is
    // thus also the catalogue's number from 1 upwards.
    ASSERT_EQ(int(names.size()), vtl::filter::numTypes());
    EXPECT_EQ(names[0], "Default (Ladder LP 24)");
    for (int t = 1; t < vtl::filter::numTypes(); ++t)
        EXPECT_EQ(names[size_t(t)], vtl::filter::typeInfo(t).name);
    EXPECT_TRUE(laneDesc(LaneKind::Filt).types.empty());
    // The default entry is no catalogue name.
    EXPECT_EQ(vtl::filter::findType(names[0]), -1);
    // The bytes C2 B7 are the UTF-8 middle dot. The plain ladder filter is found at 1 or later, so
    // it can still be chosen by its own name besides the lane default at 0.
    EXPECT_GE(vtl::filter::findType("Ladder LP \xc2\xb7 24"), 1);
}

TEST(LaneDescTest, TextsAreUtf8AsWritten)
{
    const std::vector<std::string>& flange = laneDesc(LaneKind::Flange).types;
    ASSERT_EQ(flange.size(), 16u);
    // Entries 0 to 7 carry the first prefix and 8 to 15 the second. The space after \xb7 also ends
    // the hex escape, which would otherwise swallow a following letter such as B.
    for (size_t i = 0; i < flange.size(); ++i)
        EXPECT_TRUE(flange[i].starts_with(i < 8 ? "Jet \xc2\xb7 " : "BBD \xc2\xb7 ")) << flange[i];
    EXPECT_EQ(flange[7], "Jet \xc2\xb7 Twin");
    EXPECT_EQ(flange[8], "BBD \xc2\xb7 Classic");
    EXPECT_EQ(flange[15], "BBD \xc2\xb7 Grind");

    // The crush lane's "Samp-Hold -" ends with an ASCII hyphen, the filter
    // catalogue's with a minus sign: they never compare equal.
    const std::vector<std::string>& crush = laneDesc(LaneKind::Crush).types;
    EXPECT_EQ(crush[5], "Samp-Hold -");
    const int catalogue = vtl::filter::findType("Samp-Hold \xe2\x88\x92");
    // findType gives -1 for an unknown name, which must not reach typeInfo below.
    ASSERT_GE(catalogue, 0);
    EXPECT_NE(crush[5], vtl::filter::typeInfo(catalogue).name);
    EXPECT_EQ(vtl::filter::findType(crush[5]), -1);
}
