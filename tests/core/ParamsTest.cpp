/*
 * Checks ParamTable on small local tables first, then the registry that vtl::params() returns. A
 * table keeps its specs in registration order with an id-to-index map beside them, so a
 * parameter's index depends on what was added before it; the layout tests pin that order by
 * walking neighbouring entries from a looked-up first id. The registry tests read the shared table
 * without changing it. A repeated or unknown id ends the process, so those cases run as death
 * tests.
 */
#include "core/MacroVoiceParams.h"
#include "patch/ParamRegistry.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <string>
#include <thread>
#include <tuple>
#include <utility>
#include <vector>

using vtl::ParamSpec;
using vtl::ParamTable;

namespace {

// Registration group of a parameter (1 oscillators .. 11 deck), as its
// registration step recorded it; 0 if none did.
int groupOf(const ParamTable& t, int i)
{
    return int(t.groupOf(i).module);
}

} // namespace

TEST(ParamTableTest, AddVariantsFillTheirFields)
{
    ParamTable t;
    // Each add function returns the new entry's index, counting from 0. A float gets step 0, while
    // the int, bool and choice entries below get step 1.
    EXPECT_EQ(t.addFloat("f", "F", -2.0f, 3.0f, 1.0f, "Hz", 0.5f, {.hostVisible = false, .perVoice = true}), 0);
    EXPECT_EQ(t.addInt("i", "I", -4, 9, 2), 1);
    EXPECT_EQ(t.addBool("b", "B", true), 2);
    EXPECT_EQ(t.addChoice("c", "C", {"x", "y", "z"}, 2), 3);
    EXPECT_EQ(t.addChoice("e", "E", {}, 0), 4);

    const ParamSpec& f = t.specs[0];
    EXPECT_EQ(f.name, "F");
    EXPECT_EQ(f.min, -2.0f);
    EXPECT_EQ(f.max, 3.0f);
    EXPECT_EQ(f.def, 1.0f);
    EXPECT_EQ(f.unit, "Hz");
    EXPECT_EQ(f.skew, 0.5f);
    EXPECT_EQ(f.step, 0.0f);
    EXPECT_FALSE(f.hostVisible);
    EXPECT_TRUE(f.perVoice);

    const ParamSpec& i = t.specs[1];
    EXPECT_EQ(i.min, -4.0f);
    EXPECT_EQ(i.max, 9.0f);
    EXPECT_EQ(i.def, 2.0f);
    EXPECT_EQ(i.step, 1.0f);
    EXPECT_EQ(i.skew, 1.0f);
    EXPECT_TRUE(i.unit.empty());
    EXPECT_TRUE(i.hostVisible);
    EXPECT_FALSE(i.perVoice);

    const ParamSpec& b = t.specs[2];
    EXPECT_EQ(b.min, 0.0f);
    EXPECT_EQ(b.max, 1.0f);
    EXPECT_EQ(b.def, 1.0f);
    EXPECT_EQ(b.step, 1.0f);

    const ParamSpec& c = t.specs[3];
    EXPECT_EQ(c.min, 0.0f);
    // Choices are numbered from 0, so three options give a top of 3 - 1 = 2.
    EXPECT_EQ(c.max, 2.0f);
    EXPECT_EQ(c.def, 2.0f);
    EXPECT_EQ(c.step, 1.0f);
    EXPECT_EQ(c.choices, (std::vector<std::string>{"x", "y", "z"}));

    EXPECT_EQ(t.specs[4].min, 0.0f);
    // An empty list keeps the top at 0 instead of letting it go to -1.
    EXPECT_EQ(t.specs[4].max, 0.0f);

    const ParamSpec d;
    EXPECT_EQ(d.min, 0.0f);
    EXPECT_EQ(d.max, 1.0f);
    EXPECT_EQ(d.skew, 1.0f);
    EXPECT_TRUE(d.hostVisible);
    EXPECT_FALSE(d.perVoice);
}

TEST(ParamTableTest, LookupsAndDefaults)
{
    ParamTable t;
    // "alpha" is itself a prefix of "alphabet", so the prefix lookups below can tell the first
    // match from a later one: "alph" gives 0, while "alphab" passes over alpha and gives 2.
    t.addFloat("alpha", "A", 0, 1, 0.25f, "", 1);
    t.addInt("beta", "B", 0, 10, 7);
    t.addBool("alphabet", "C", true);

    EXPECT_EQ(t.at("beta"), 1);
    EXPECT_EQ(t.find("beta"), 1);
    EXPECT_EQ(t.find("gamma"), -1);
    // find() must leave the map as it was; a lookup through operator[] would have inserted the id
    // with index 0.
    EXPECT_EQ(t.index.count("gamma"), 0u);
    EXPECT_EQ(t.size(), 3);
    for (size_t i = 0; i < t.specs.size(); ++i)
        EXPECT_EQ(t.index.at(t.specs[i].id), int(i));

    const std::vector<float> d = t.defaults();
    ASSERT_EQ(d.size(), t.specs.size());
    for (size_t i = 0; i < d.size(); ++i)
        EXPECT_EQ(d[i], t.specs[i].def);

    EXPECT_EQ(vtl::firstParamWithPrefix(t, ""), 0);
    EXPECT_EQ(vtl::firstParamWithPrefix(t, "alph"), 0);
    EXPECT_EQ(vtl::firstParamWithPrefix(t, "alphab"), 2);
    EXPECT_EQ(vtl::firstParamWithPrefix(t, "be"), 1);
    EXPECT_EQ(vtl::firstParamWithPrefix(t, "alphabetical"), -1);
    EXPECT_EQ(vtl::firstParamWithPrefix(t, "x"), -1);
    // The empty prefix matches whatever stands first, but an empty table has nothing to match.
    EXPECT_EQ(vtl::firstParamWithPrefix(ParamTable(), ""), -1);
}

TEST(ParamTableTest, NormalisationFollowsSkew)
{
    ParamSpec s;
    s.min = 10.0f;
    s.max = 20.0f;
    s.skew = 2.0f;
    // The straight position is (15 - 10) / 10 = 0.5, and 0.5^2 = 0.25; the way back takes the
    // square root of 0.25 and lands on 15 again.
    EXPECT_FLOAT_EQ(s.toNorm(15.0f), 0.25f);
    EXPECT_FLOAT_EQ(s.fromNorm(0.25f), 15.0f);
    EXPECT_EQ(s.toNorm(5.0f), 0.0f);
    EXPECT_EQ(s.toNorm(25.0f), 1.0f);
    EXPECT_EQ(s.fromNorm(2.0f), 20.0f);
    // With min equal to max the position would be a division by zero, so it is defined as 0.
    s.max = s.min;
    EXPECT_EQ(s.toNorm(15.0f), 0.0f);
}

TEST(ParamTableDeathTest, ProgrammingErrorsStopTheProgram)
{
    // EXPECT_DEATH runs its block in a child process, so the tables built there do not reach the
    // tests that follow.
    EXPECT_DEATH(
        {
            ParamTable t;
            t.addBool("dup", "D", false);
            t.addFloat("dup", "D", 0, 1, 0, "", 1);
        },
        "duplicate param id dup\n");
    EXPECT_DEATH(vtl::params().at("no_such_param"), "unknown param id no_such_param\n");
    // The second call fails at its first id, which is why the message names macro1.
    EXPECT_DEATH(
        {
            ParamTable t;
            vtl::addMacroParams(t);
            vtl::addMacroParams(t);
        },
        "duplicate param id macro1\n");
}

TEST(ParamRegistryTest, BuiltOnceAndSharedAcrossThreads)
{
    // Sized before the threads start, so each writes its own element and none of them moves. The
    // index is captured by value since the loop goes on changing i, and the joins come before the
    // reads.
    std::vector<const ParamTable*> seen(4, nullptr);
    std::vector<std::thread> threads;
    for (int i = 0; i < 4; ++i)
        threads.emplace_back([&seen, i] { seen[size_t(i)] = &vtl::params(); });
    for (auto& th : threads)
        th.join();
    for (const ParamTable* p : seen)
        EXPECT_EQ(p, &vtl::params());
}

TEST(ParamRegistryTest, GroupsAreRegisteredInTheirFixedOrder)
{
    const ParamTable& t = vtl::params();
    ASSERT_GT(t.size(), 0);
    int previous = 0;
    for (int i = 0; i < t.size(); ++i) {
        const std::string& id = t.specs[size_t(i)].id;
        const int g = groupOf(t, i);
        EXPECT_NE(g, 0) << "id outside every registration group: " << id;
        EXPECT_GE(g, previous) << id << " registered after a later group";
        // Holds the highest group so far, so a group may repeat or be skipped but not come back
        // later.
        previous = std::max(previous, g);
    }
    // A repeated id would make find() return one index for two entries, so this also shows that
    // ids are unique.
    for (size_t i = 0; i < t.specs.size(); ++i)
        EXPECT_EQ(t.find(t.specs[i].id), int(i));
}

// The group each parameter records: a few ids of every step, then every
// group's members share its id and name prefixes.
TEST(ParamRegistryTest, EachParameterRecordsItsGroup)
{
    using vtl::ParamModule;
    const ParamTable& t = vtl::params();
    // Instances count from 0, so env32 is 31 and oscH is 7; -1 stands for a parameter that belongs
    // to no single instance, such as lfo_globalClock. For Voice the kind holds a VoiceGroup; for
    // Flow it separates arp, shaper, glitch and robin as 0 to 3.
    const struct {
        const char* id;
        ParamModule module;
        int kind;
        int instance;
        const char* idPrefix;
        const char* namePrefix;
    } cases[] = {
        {"oscA_level", ParamModule::Osc, 0, 0, "oscA_", "Osc A "},
        {"oscH_k12", ParamModule::Osc, 0, 7, "oscH_", "Osc H "},
        {"noise2_level", ParamModule::Noise, 0, 1, "noise2_", "Noise 2 "},
        {"f1_cut", ParamModule::Filter, 0, 0, "f1_", "Filter 1 "},
        {"filt_routing", ParamModule::Filter, 0, -1, "", ""},
        {"env32_attack", ParamModule::Env, 0, 31, "env32_", "Env 32 "},
        {"lfo10_rate", ParamModule::Lfo, 0, 9, "lfo10_", "LFO 10 "},
        {"lfo_globalClock", ParamModule::Lfo, 0, -1, "lfo_", "LFO "},
        {"macro3", ParamModule::Macro, 0, 2, "macro3", "Macro 3"},
        {"voice_mode", ParamModule::Voice, int(vtl::VoiceGroup::Voice), -1, "voice_", ""},
        {"master_gain", ParamModule::Voice, int(vtl::VoiceGroup::Output), -1, "master_", ""},
        {"mpe_bendRange", ParamModule::Voice, int(vtl::VoiceGroup::Mpe), -1, "mpe_", ""},
        {"voice_midiChannel", ParamModule::Voice, int(vtl::VoiceGroup::Voice), -1, "voice_", ""},
        {"fx48_p12", ParamModule::Fx, 0, 47, "fx48_", "FX 48 "},
        {"arp2_rate", ParamModule::Flow, 0, 1, "arp2_", "Arp 2 "},
        {"shaper4_mix", ParamModule::Flow, 1, 3, "shaper4_", "Shaper 4 "},
        {"glitch1_mix", ParamModule::Flow, 2, 0, "glitch1_", "Glitch 1 "},
        {"robin1_mode", ParamModule::Flow, 3, 0, "robin1_", "Robin "},
        {"chop_arm", ParamModule::Chop, 0, -1, "chop_", "Sampler "},
        {"chopB_vol", ParamModule::Chop, 0, 1, "chopB_", "Sampler B "},
        {"deck_speed", ParamModule::Deck, 0, 0, "deck_", "Deck "},
        {"capture_on", ParamModule::Deck, 0, -1, "", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.id);
        const vtl::ParamGroupRef& g = t.groupOf(t.at(c.id));
        EXPECT_EQ(g.module, c.module);
        EXPECT_EQ(g.kind, c.kind);
        EXPECT_EQ(g.instance, c.instance);
        // A group reference stores prefix lengths, not text, so "env32_" is compared as 6; the
        // starts_with checks below then confirm the text itself.
        EXPECT_EQ(g.idPrefix, std::string(c.idPrefix).size());
        EXPECT_EQ(g.namePrefix, std::string(c.namePrefix).size());
        const ParamSpec& s = t.specs[size_t(t.at(c.id))];
        EXPECT_TRUE(s.id.starts_with(c.idPrefix));
        EXPECT_TRUE(s.name.starts_with(c.namePrefix));
    }

    // One prefix pair per group, and no two groups share an id prefix.
    std::map<std::tuple<int, int, int>, std::pair<std::string, std::string>> prefixes;
    // The reverse map: the first one catches a group with two prefixes, but two groups sharing an
    // id prefix would pass unnoticed without this.
    std::map<std::string, std::tuple<int, int, int>> owners;
    ASSERT_EQ(t.groups.size(), t.specs.size());
    for (int i = 0; i < t.size(); ++i) {
        const vtl::ParamGroupRef& g = t.groupOf(i);
        const ParamSpec& s = t.specs[size_t(i)];
        // Entries such as filt_routing and capture_on record no prefix. Kept in, their empty
        // string would belong to two groups at once and fail the owner check.
        if (g.idPrefix == 0) {
            EXPECT_EQ(g.namePrefix, 0) << s.id;
            continue;
        }
        // An assertion that stops the test, because substr would cut an overlong length short
        // without complaint and the compare would run on the wrong text.
        ASSERT_LE(g.idPrefix, s.id.size()) << s.id;
        ASSERT_LE(g.namePrefix, s.name.size()) << s.id;
        const auto key = std::make_tuple(int(g.module), int(g.kind), int(g.instance));
        const auto pair = std::make_pair(s.id.substr(0, g.idPrefix), s.name.substr(0, g.namePrefix));
        // emplace leaves an existing entry alone, so it->second is the pair from the group's first
        // member and later members are compared with it.
        const auto [it, fresh] = prefixes.emplace(key, pair);
        EXPECT_EQ(it->second, pair) << s.id;
        const auto [owner, first] = owners.emplace(pair.first, key);
        EXPECT_EQ(owner->second, key) << s.id;
    }
    // One index before the start and one past the end give a default reference rather than an
    // out-of-range read.
    EXPECT_EQ(t.groupOf(-1), vtl::ParamGroupRef{});
    EXPECT_EQ(t.groupOf(t.size()), vtl::ParamGroupRef{});
}

TEST(ParamRegistryTest, MacroLayout)
{
    const ParamTable& t = vtl::params();
    const int first = t.at("macro1");
    EXPECT_EQ(first, vtl::firstParamWithPrefix(t, "macro"));
    if (first > 0) {
        EXPECT_LE(groupOf(t, first - 1), 5); // directly after the LFO group
    }
    for (int n = 1; n <= 9; ++n) {
        // Macros are reached by offset from macro1, which pins them as nine neighbours: macro9 is
        // at first + 8 and voice_mode follows at first + 9.
        const ParamSpec& s = t.specs[size_t(first + n - 1)];
        EXPECT_EQ(s.id, "macro" + std::to_string(n));
        EXPECT_EQ(s.name, "Macro " + std::to_string(n));
        EXPECT_EQ(s.min, 0.0f);
        EXPECT_EQ(s.max, 1.0f);
        EXPECT_EQ(s.def, 0.0f);
        EXPECT_EQ(s.unit, "%");
        EXPECT_EQ(s.skew, 1.0f);
        EXPECT_EQ(s.step, 0.0f);
        EXPECT_TRUE(s.hostVisible);
        EXPECT_FALSE(s.perVoice);
    }
    EXPECT_EQ(t.at("voice_mode"), first + 9);
}

TEST(ParamRegistryTest, VoiceLayout)
{
    struct Row {
        const char* id;
        const char* name;
        float min, max, def;
        const char* unit;
        float skew, step;
        size_t options;
        bool hostVisible;
    };
    // Row k is compared with the entry at first + k, so the rows must stay in registration order,
    // and a parameter added in between shifts the rest. The options column holds the number of
    // choices, 0 for a parameter that is not a choice.
    const Row rows[] = {
        {"voice_mode", "Voice Mode", 0, 2, 0, "", 1, 1, 3, true},
        {"voice_count", "Voices", 1, 32, 8, "", 1, 1, 0, true},
        {"voice_porta", "Portamento", 0, 1, 0, "%", 1, 0, 0, true},
        {"voice_glide", "Glide", 0, 1, 0.5f, "%", 1, 0, 0, true},
        {"voice_always", "Porta Always", 0, 1, 1, "", 1, 1, 0, true},
        {"voice_scaled", "Porta Scaled", 0, 1, 0, "", 1, 1, 0, true},
        {"voice_velCurve", "Velocity Curve", 0, 1, 0.5f, "%", 1, 0, 0, true},
        {"voice_globalVel", "Global Velocity", 0, 1, 0, "", 1, 1, 0, true},
        {"master_gain", "Output", -70, 12, 0, "dB", 2.0017173f, 0, 0, true},
        {"voice_bendRange", "Pitch Bend Range", 0, 24, 2, "", 1, 1, 0, true},
        {"mpe_on", "MPE", 0, 1, 0, "", 1, 1, 0, true},
        {"mpe_bendRange", "MPE Bend Range", 1, 96, 48, "", 1, 1, 0, true},
        {"voice_tuning", "Tuning A4", 415, 466, 440, "Hz", 1, 0, 0, true},
        {"voice_velResponse", "Velocity Response", 0, 3, 1, "", 1, 1, 4, false},
        {"voice_ceiling", "Voice Ceiling", 8, 1024, 96, "", 1, 1, 0, false},
        {"voice_midiChannel", "MIDI Channel", 0, 16, 0, "", 1, 1, 17, false},
    };
    const ParamTable& t = vtl::params();
    const int first = t.at("voice_mode");
    for (size_t k = 0; k < std::size(rows); ++k) {
        const Row& r = rows[k];
        const ParamSpec& s = t.specs[size_t(first) + k];
        SCOPED_TRACE(r.id);
        EXPECT_EQ(s.id, r.id);
        EXPECT_EQ(s.name, r.name);
        EXPECT_EQ(s.min, r.min);
        EXPECT_EQ(s.max, r.max);
        EXPECT_EQ(s.def, r.def);
        EXPECT_EQ(s.unit, r.unit);
        EXPECT_EQ(s.skew, r.skew);
        EXPECT_EQ(s.step, r.step);
        EXPECT_EQ(s.choices.size(), r.options);
        EXPECT_EQ(s.hostVisible, r.hostVisible);
        EXPECT_FALSE(s.perVoice);
    }
    const int last = t.at("voice_midiChannel");
    EXPECT_EQ(last, first + int(std::size(rows)) - 1);
    if (last + 1 < t.size()) {
        EXPECT_GE(groupOf(t, last + 1), 8); // effect slots follow
    }

    const ParamSpec& ch = t.specs[size_t(last)];
    // Option 0 is Omni, so option k is channel k, and 16 channels make 17 options.
    EXPECT_EQ(ch.choices[0], "Omni");
    for (int k = 1; k <= 16; ++k)
        EXPECT_EQ(ch.choices[size_t(k)], "Channel " + std::to_string(k));
    EXPECT_EQ(t.specs[size_t(first)].choices, (std::vector<std::string>{"Poly", "Mono", "Legato"}));
    EXPECT_EQ(t.specs[size_t(t.at("voice_velResponse"))].choices,
              (std::vector<std::string>{"Soft", "Linear", "Hard", "Fixed"}));
}

TEST(ParamRegistryTest, FreshPatchDefaultsAndOutputTravel)
{
    const ParamTable& t = vtl::params();
    const std::vector<float> d = t.defaults();
    ASSERT_EQ(int(d.size()), t.size());
    // Finds a default by id through its index in the table; a mistyped id ends the program in
    // at().
    auto def = [&](const char* id) { return d[size_t(t.at(id))]; };
    EXPECT_EQ(def("voice_count"), 8);
    EXPECT_EQ(def("voice_mode"), 0);
    EXPECT_EQ(def("voice_porta"), 0);
    EXPECT_EQ(def("voice_glide"), 0.5f);
    EXPECT_EQ(def("voice_always"), 1);
    EXPECT_EQ(def("voice_scaled"), 0);
    EXPECT_EQ(def("voice_velCurve"), 0.5f);
    EXPECT_EQ(def("voice_bendRange"), 2);
    EXPECT_EQ(def("mpe_on"), 0);
    EXPECT_EQ(def("mpe_bendRange"), 48);
    EXPECT_EQ(def("voice_tuning"), 440);
    EXPECT_EQ(def("voice_velResponse"), 1);
    EXPECT_EQ(def("voice_ceiling"), 96);
    EXPECT_EQ(def("voice_midiChannel"), 0);
    EXPECT_EQ(def("master_gain"), 0);
    for (int n = 1; n <= 9; ++n)
        EXPECT_EQ(def(("macro" + std::to_string(n)).c_str()), 0);

    // -12 dB sits at the middle of the travel: ((v + 70) / 82)^(ln 0.5 / ln(58/82)).
    const ParamSpec& gain = t.specs[size_t(t.at("master_gain"))];
    // (-12 + 70) / 82 = 58/82, about 0.707, and raising that to the skew of about 2.0017 gives
    // 0.5. 0 dB then sits at (70/82)^2.0017, about 0.729.
    const double skew = std::log(0.5) / std::log(58.0 / 82.0);
    EXPECT_NEAR(gain.skew, skew, 1e-6);
    EXPECT_NEAR(gain.toNorm(-12.0f), 0.5, 1e-6);
    EXPECT_EQ(gain.toNorm(-70.0f), 0.0f);
    EXPECT_EQ(gain.toNorm(12.0f), 1.0f);
    EXPECT_NEAR(gain.toNorm(0.0f), std::pow(70.0 / 82.0, skew), 1e-6);
    EXPECT_NEAR(gain.fromNorm(0.5f), -12.0f, 1e-4);
}
