#include "ProcessorFixture.h"
#include "patch/ParamRegistry.h"

#include "plugin/HostParams.h"

#include <algorithm>
#include <string>
#include <vector>

namespace vtl::test {
namespace {

enum class Kind { Choice, Bool, Int, Float };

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

// The processor's tree holds one parameter per host-visible registry entry, of the kind
// and range its ParamSpec gives. Hosts list the macros, "Output", the voice
// settings and oscillator A first, then the rest in registry order; the
// processor's own host indices stay in registry order.
TEST_F(ProcessorParamsTest, TreeMatchesTheRegistry)
{
    plugin::VantileProcessor& processor = make(true);
    const auto& hostParams = processor.getParameters();
    const ParamTable& table = params();

    std::vector<std::string> leading;
    for (int n = 1; n <= 9; ++n)
        leading.push_back("macro" + std::to_string(n));
    leading.push_back("master_gain");
    for (const char* id :
         {"voice_mode", "voice_count", "voice_porta", "voice_glide", "voice_always", "voice_scaled", "voice_velCurve",
          "voice_globalVel", "voice_bendRange", "mpe_on", "mpe_bendRange", "voice_tuning"})
        leading.push_back(id);
    for (const ParamSpec& spec : table.specs)
        if (spec.id.starts_with("oscA_") && spec.hostVisible)
            leading.push_back(spec.id);
    ASSERT_GT(leading.size(), 60u);
    std::vector<std::string> expected = leading;
    std::vector<int> registryOrder;
    for (int i = 0; i < table.size(); ++i) {
        const ParamSpec& spec = table.specs[size_t(i)];
        if (!spec.hostVisible)
            continue;
        registryOrder.push_back(i);
        if (std::find(leading.begin(), leading.end(), spec.id) == leading.end())
            expected.push_back(spec.id);
    }
    EXPECT_EQ(processor.hostIndices(), std::vector<int32_t>(registryOrder.begin(), registryOrder.end()));
    ASSERT_EQ(hostParams.size(), int(expected.size()));
    EXPECT_EQ(expected.size(), registryOrder.size());

    for (int n = 0; n < hostParams.size(); ++n) {
        const auto* p = dynamic_cast<const juce::RangedAudioParameter*>(hostParams[n]);
        ASSERT_NE(p, nullptr);
        SCOPED_TRACE(expected[size_t(n)]);
        ASSERT_EQ(p->getParameterID().toStdString(), expected[size_t(n)]);
        const ParamSpec& spec = table.specs[size_t(table.at(expected[size_t(n)]))];
        EXPECT_TRUE(spec.hostVisible);
        EXPECT_EQ(p->getName(1000).toStdString(), spec.name);
        const Kind kind = !spec.choices.empty()                         ? Kind::Choice
            : spec.step == 1.0f && spec.min == 0.0f && spec.max == 1.0f ? Kind::Bool
            : spec.step == 1.0f && spec.min == std::trunc(spec.min)     ? Kind::Int
                                                                        : Kind::Float;
        EXPECT_EQ(kindOf(*p), kind);
        const float def = p->convertFrom0to1(p->getDefaultValue());
        EXPECT_NEAR(def, kind == Kind::Float ? spec.def : std::trunc(spec.def), 1e-4f * (1.0f + std::abs(spec.def)));
    }
    EXPECT_GT(hostParams.size(), 100);
}

} // namespace
} // namespace vtl::test
