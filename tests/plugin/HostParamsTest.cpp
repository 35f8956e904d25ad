/*
 * Checks how parameter specs turn into the JUCE parameters a host sees. One test feeds hand-made
 * specs to the factory function and inspects each result by itself. The other takes the parameter
 * list of a whole processor and holds it against the registry: ids are collected from both sides
 * first, then compared for order, duplicates, kind and default. Both tell kinds apart by the
 * parameter's runtime class.
 */
#include "ProcessorFixture.h"
#include "patch/ParamRegistry.h"

#include "plugin/HostParams.h"

#include <algorithm>
#include <cctype>
#include <string>
#include <vector>

namespace vtl::test {
namespace {

enum class Kind { Choice, Bool, Int, Float };

// Float is what remains when no cast succeeds, so a parameter of an unforeseen class would also
// count as Float.
Kind kindOf(const juce::RangedAudioParameter& p)
{
    if (dynamic_cast<const juce::AudioParameterChoice*>(&p))
        return Kind::Choice;
    if (dynamic_cast<const juce::AudioParameterBool*>(&p))
        return Kind::Bool;
    if (dynamic_cast<const juce::AudioParameterInt*>(&p))
        return Kind::Int;
    return Kind::Float;
}

// The first rule that fits decides the kind.
TEST(HostParams, KindFollowsOptionsStepAndRange)
{
    struct Case {
        const char* what;
        float min, max, def, step;
        std::vector<std::string> choices;
        Kind kind;
    };
    // Several rows fit more than one rule, to pin the precedence. "choice over a step" has the 0
    // to 1 range and step 1 of a switch, yet its options make it a Choice. "half-integer start"
    // has step 1, but 0.5 is not a whole number, so it stays a Float.
    const Case cases[] = {
        {"switch", 0.0f, 1.0f, 1.0f, 1.0f, {}, Kind::Bool},
        {"choice over a step", 0.0f, 1.0f, 1.0f, 1.0f, {"Off", "On"}, Kind::Choice},
        {"choice without step", 0.0f, 2.0f, 2.0f, 0.0f, {"A", "B", "C"}, Kind::Choice},
        {"integer", -12.0f, 12.0f, 3.0f, 1.0f, {}, Kind::Int},
        {"integer from 0 to 2", 0.0f, 2.0f, 1.0f, 1.0f, {}, Kind::Int},
        {"half-integer start", 0.5f, 1.5f, 0.5f, 1.0f, {}, Kind::Float},
        {"stepped float", 0.0f, 1.0f, 0.5f, 0.25f, {}, Kind::Float},
        {"continuous", -70.0f, 6.0f, 0.0f, 0.0f, {}, Kind::Float},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ParamSpec spec;
        spec.id = "p";
        spec.name = c.what;
        spec.min = c.min;
        spec.max = c.max;
        spec.def = c.def;
        spec.step = c.step;
        // Each kind gets this skew and the unit, but only the Float branch below compares them.
        spec.skew = 0.5f;
        spec.unit = "dB";
        spec.choices = c.choices;
        const auto p = plugin::makeHostParameter(spec);
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(kindOf(*p), c.kind);
        EXPECT_EQ(p->getParameterID(), "p");
        EXPECT_EQ(p->getName(100), c.what);
        if (c.kind == Kind::Choice) {
            EXPECT_EQ(p->getNumSteps(), int(c.choices.size()));
            EXPECT_FLOAT_EQ(p->convertFrom0to1(p->getDefaultValue()), std::trunc(c.def));
        } else {
            // The default goes to the 0 to 1 scale and back, through the skew for a Float, so
            // rounding error is tolerated.
            EXPECT_NEAR(p->convertFrom0to1(p->getDefaultValue()), c.def, 1e-4f);
            EXPECT_FLOAT_EQ(p->getNormalisableRange().start, c.min);
            EXPECT_FLOAT_EQ(p->getNormalisableRange().end, c.max);
        }
        if (c.kind == Kind::Float) {
            EXPECT_FLOAT_EQ(p->getNormalisableRange().interval, c.step);
            EXPECT_FLOAT_EQ(p->getNormalisableRange().skew, 0.5f);
            EXPECT_EQ(p->getLabel(), "dB");
        }
    }
}

class ProcessorParamsTest : public ProcessorFixture {};

// The processor's tree holds one parameter per host-visible registry entry, of
// the kind and range its ParamSpec gives. Hosts list the macros and "Output"
// first (at 0 to 9, where they always were), then every effect-slot parameter,
// then leading controls of Shaper 1 and Glitch 1 up to 512 parameters; every
// other parameter follows in registry order. The processor's own host indices
// stay in registry order.
TEST_F(ProcessorParamsTest, TreeMatchesTheRegistry)
{
    plugin::VantileProcessor& processor = make(true);
    const auto& hostParams = processor.getParameters();
    const ParamTable& table = params();
    constexpr size_t kReach = 512; // what hosts with the smallest automation limit reach

    std::vector<int> registryOrder;
    std::vector<std::string> fxIds;
    for (int i = 0; i < table.size(); ++i) {
        const ParamSpec& spec = table.specs[size_t(i)];
        if (!spec.hostVisible)
            continue;
        registryOrder.push_back(i);
        // The length test comes first so that the reads up to index 4 stay inside the id; it also
        // demands at least one character after the underscore.
        if (spec.id.size() > 5 && spec.id.starts_with("fx") && std::isdigit(spec.id[2]) && std::isdigit(spec.id[3])
            && spec.id[4] == '_')
            fxIds.push_back(spec.id);
    }
    EXPECT_EQ(processor.hostIndices(), std::vector<int32_t>(registryOrder.begin(), registryOrder.end()));
    ASSERT_EQ(hostParams.size(), int(registryOrder.size()));
    // Guards the prefix filter: if it matched no ids, the order check below would pass without
    // covering the effect slots.
    ASSERT_GT(fxIds.size(), 100u);

    std::vector<std::string> listed;
    for (int n = 0; n < hostParams.size(); ++n) {
        const auto* p = dynamic_cast<const juce::RangedAudioParameter*>(hostParams[n]);
        ASSERT_NE(p, nullptr);
        listed.push_back(p->getParameterID().toStdString());
    }
    std::vector<std::string> leading;
    for (int n = 1; n <= 9; ++n)
        leading.push_back("macro" + std::to_string(n));
    leading.push_back("master_gain");
    leading.insert(leading.end(), fxIds.begin(), fxIds.end());
    ASSERT_LT(leading.size(), kReach);
    EXPECT_TRUE(std::equal(leading.begin(), leading.end(), listed.begin())) << "macros, Output, effect slots first";

    // Up to kReach, Shaper 1 and Glitch 1 in registry order; then the rest.
    auto indexOf = [&](const std::string& id) { return table.index.count(id) ? table.index.at(id) : -1; };
    for (size_t n = leading.size(); n < kReach; ++n) {
        SCOPED_TRACE(listed[n]);
        EXPECT_TRUE(listed[n].starts_with("shaper1_") || listed[n].starts_with("glitch1_"));
        // The first entry after the leading block has an effect parameter or "Output" before it,
        // not one of its own group, so it is not compared.
        if (n > leading.size()) {
            EXPECT_LT(indexOf(listed[n - 1]), indexOf(listed[n]));
        }
    }
    // The order starts afresh at index 512, so the first pair compared is 512 with 513; 511 with
    // 512 is left out.
    for (size_t n = kReach + 1; n < listed.size(); ++n)
        EXPECT_LT(indexOf(listed[n - 1]), indexOf(listed[n])) << listed[n];
    std::vector<std::string> sorted = listed;
    std::sort(sorted.begin(), sorted.end());
    // Sorting puts equal ids side by side. Distinct ids, the equal count above and the visibility
    // check below together show that no host-visible entry was left out.
    EXPECT_EQ(std::adjacent_find(sorted.begin(), sorted.end()), sorted.end()) << "an id listed twice";

    for (int n = 0; n < hostParams.size(); ++n) {
        const auto* p = dynamic_cast<const juce::RangedAudioParameter*>(hostParams[n]);
        ASSERT_NE(p, nullptr);
        SCOPED_TRACE(listed[size_t(n)]);
        const ParamSpec& spec = table.specs[size_t(table.at(listed[size_t(n)]))];
        EXPECT_TRUE(spec.hostVisible);
        EXPECT_EQ(p->getName(1000).toStdString(), spec.name);
        // The kind rules are restated here, in order of precedence, instead of asking the factory.
        // A range from -12 to 12 with step 1 fails the switch rule and, as -12 is whole, becomes
        // an Int.
        const Kind kind = !spec.choices.empty()                         ? Kind::Choice
            : spec.step == 1.0f && spec.min == 0.0f && spec.max == 1.0f ? Kind::Bool
            : spec.step == 1.0f && spec.min == std::trunc(spec.min)     ? Kind::Int
                                                                        : Kind::Float;
        EXPECT_EQ(kindOf(*p), kind);
        const float def = p->convertFrom0to1(p->getDefaultValue());
        // The tolerance grows with the default: 0.0001 at 0, about 0.1 at 1000. Outside Float a
        // fractional default is expected to lose its fraction, 2.7 becoming 2.
        EXPECT_NEAR(def, kind == Kind::Float ? spec.def : std::trunc(spec.def), 1e-4f * (1.0f + std::abs(spec.def)));
    }
    EXPECT_GT(hostParams.size(), 100);
}

} // namespace
} // namespace vtl::test
