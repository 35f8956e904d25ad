/*
 * Checks the records that carry sound content and the index that names it. The record tests rest
 * on one rule: an id comes from a shared counter, so copying or assigning a record draws a new id
 * while the rest of its content carries over. The index test pins names and categories to their
 * positions, since entries are looked up by number. The id test expects consecutive values, so
 * nothing else may draw ids while it runs.
 */
#include "content/NoiseData.h"
#include "content/SampleData.h"
#include "content/WavetableData.h"
#include "factory/ContentIndex.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <thread>
#include <vector>

namespace vtl {
namespace {

TEST(ContentIdTest, IdsAreConsecutiveAndUniqueAcrossThreads)
{
    // Earlier records may have drawn ids already, so the checks are relative to the first value
    // drawn here.
    const uint64_t first = ContentId::next();
    EXPECT_GT(first, 0u);
    EXPECT_EQ(ContentId::next(), first + 1);

    // If first is 1, the second draw is 2 and the two threads share 3 to 20002, which is first + 2
    // up to first + 1 + 2 * 10000.
    constexpr int perThread = 10000;
    std::vector<uint64_t> a(perThread), b(perThread);
    std::thread ta([&] {
        for (auto& id : a)
            id = ContentId::next();
    });
    std::thread tb([&] {
        for (auto& id : b)
            id = ContentId::next();
    });
    ta.join();
    tb.join();
    std::vector<uint64_t> all(a);
    all.insert(all.end(), b.begin(), b.end());
    std::sort(all.begin(), all.end());
    // Sorting puts equal ids side by side. 20000 distinct values whose lowest and highest lie
    // 19999 apart also leave no gap, so no id was lost between the threads.
    EXPECT_EQ(std::adjacent_find(all.begin(), all.end()), all.end());
    EXPECT_EQ(all.front(), first + 2);
    EXPECT_EQ(all.back(), first + 1 + 2 * perThread);
}

TEST(SampleDataTest, DefaultRecord)
{
    const SampleData s;
    EXPECT_EQ(s.sampleRate, 48000.0);
    EXPECT_EQ(s.numChannels, 1);
    EXPECT_EQ(s.numFrames, 0);
    EXPECT_TRUE(s.left.empty());
    EXPECT_TRUE(s.right.empty());
    EXPECT_EQ(s.rootNote, 60.0f);
    // -1 on both ends stands for no loop, because frame 0 is itself a valid loop start.
    EXPECT_EQ(s.loopStart, -1);
    EXPECT_EQ(s.loopEnd, -1);
    EXPECT_FALSE(s.hasLoop());
    EXPECT_EQ(s.peak, 1.0f);
    EXPECT_TRUE(s.name.empty() && s.category.empty() && s.path.empty() && s.markers.empty());
}

TEST(SampleDataTest, CopyTakesFreshIdAndKeepsEverythingElse)
{
    SampleData s;
    s.name = "Kick";
    s.category = "User";
    s.path = "/tmp/kick.wav";
    s.sampleRate = 44100.0;
    s.numChannels = 2;
    s.numFrames = 3;
    s.left = {0.1f, 0.2f, 0.3f};
    s.right = {-0.1f, -0.2f, -0.3f};
    s.rootNote = 61.5f;
    s.loopStart = 1;
    s.loopEnd = 2;
    s.markers = {0, 2};
    s.peak = 0.3f;

    const SampleData copy(s);
    EXPECT_NE(copy.id, s.id);
    EXPECT_GT(copy.id, s.id);
    EXPECT_EQ(copy.name, s.name);
    EXPECT_EQ(copy.category, s.category);
    EXPECT_EQ(copy.path, s.path);
    EXPECT_EQ(copy.sampleRate, s.sampleRate);
    EXPECT_EQ(copy.numChannels, s.numChannels);
    EXPECT_EQ(copy.numFrames, s.numFrames);
    EXPECT_EQ(copy.left, s.left);
    EXPECT_EQ(copy.right, s.right);
    EXPECT_EQ(copy.rootNote, s.rootNote);
    EXPECT_EQ(copy.loopStart, s.loopStart);
    EXPECT_EQ(copy.loopEnd, s.loopEnd);
    EXPECT_EQ(copy.markers, s.markers);
    EXPECT_EQ(copy.peak, s.peak);

    // The target already owns an id when it is assigned to. It must end with neither that id nor
    // the source's, so that a holder of the old id can tell that the content changed.
    SampleData assigned;
    const uint64_t before = assigned.id;
    assigned = s;
    EXPECT_NE(assigned.id, s.id);
    EXPECT_NE(assigned.id, before);
    EXPECT_EQ(assigned.left, s.left);

    // A noise record is told apart by its loop's id.
    NoiseData noise{"Rain", "Weather", std::make_shared<const SampleData>(s)};
    // make_shared copies s into a new record, which therefore draws an id of its own.
    EXPECT_NE(noise.sample->id, s.id);
}

TEST(WavetableDataTest, CopyTakesFreshId)
{
    WavetableData t;
    t.name = "Warm Ladder Saw";
    t.harmonicAmp = {1.0f, 2.0f};
    const WavetableData copy(t);
    EXPECT_NE(copy.id, t.id);
    EXPECT_EQ(copy.name, t.name);
    EXPECT_EQ(copy.harmonicAmp, t.harmonicAmp);
}

TEST(ContentIndexTest, OneIndexWithTheCatalogueNames)
{
    const ContentIndex& index = contentIndex();
    // Equal addresses show that both calls return the same object and not two equal copies.
    EXPECT_EQ(&index, &contentIndex());

    const std::vector<std::string> categories{"Basic Shapes", "Analog",    "Digital",   "Vocal",    "Metallic",
                                              "Spectral",     "Chaos",     "Cinematic", "Harmonic", "Physical",
                                              "Abstract",     "Processed", "Textures"};
    EXPECT_EQ(index.wavetableCategories, categories);
    // An ASSERT, because the cases below index up to entry 499 and would read past a shorter list.
    ASSERT_EQ(index.wavetables.size(), 500u);

    struct Case {
        int n;
        const char* name;
        const char* category;
    };
    // First, category boundaries, word changes and the last entry.
    const Case cases[] = {
        {0, "Sine", "Basic Shapes"},
        {8, "Sine to Triangle", "Basic Shapes"},
        {29, "Shape Morph", "Basic Shapes"},
        {30, "Warm Ladder Saw", "Analog"},
        {35, "Warm Driven Tri", "Analog"},
        {36, "Dusty Ladder Saw", "Analog"},
        {71, "Mellow Driven Tri", "Analog"},
        {72, "Pixel Crush", "Digital"},
        {113, "Cobalt Step Seq", "Digital"},
        {114, "Low Ah Oh", "Vocal"},
        {153, "Nasal Throat", "Vocal"},
        {154, "Iron Bell", "Metallic"},
        {191, "Cold Clang", "Metallic"},
        {192, "Prism Peak", "Spectral"},
        {232, "Feral Logistic", "Chaos"},
        {235, "Feral Scatter", "Chaos"},
        {269, "Riot Walk", "Chaos"},
        {270, "Epic Swell", "Cinematic"},
        {308, "Pure Drawbar", "Harmonic"},
        {348, "Wooden Pluck", "Physical"},
        {349, "Wooden String Decay", "Physical"},
        {386, "Odd Polar", "Abstract"},
        {424, "Burnt Fold", "Processed"},
        {462, "Misty Grain", "Textures"},
        {499, "Ashen Dust", "Textures"},
    };
    // Neighbours such as 29 and 30 catch a list that slipped by one entry. Between 35 and 36 the
    // first word changes from Warm to Dusty while the rest starts again at Ladder Saw.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.n);
        EXPECT_EQ(index.wavetables[size_t(c.n)].name, c.name);
        EXPECT_EQ(index.wavetables[size_t(c.n)].category, c.category);
    }
}

} // namespace
} // namespace vtl
