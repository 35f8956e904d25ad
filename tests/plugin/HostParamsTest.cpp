#include "ProcessorFixture.h"
#include "core/patch/ParamRegistry.h"

#include "plugin/HostParams.h"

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

// The processor's tree holds one parameter per host-visible registry entry, in
// registry order, of the kind and range its ParamSpec gives.
TEST_F(ProcessorParamsTest, TreeMatchesTheRegistry)
{
    plugin::VantileProcessor& processor = make(true);
    const auto& hostParams = processor.getParameters();
    const ParamTable& table = params();
    int n = 0;
    for (const ParamSpec& spec : table.specs) {
        if (!spec.hostVisible)
            continue;
        ASSERT_LT(n, hostParams.size());
        const auto* p = dynamic_cast<const juce::RangedAudioParameter*>(hostParams[n]);
        ASSERT_NE(p, nullptr);
        SCOPED_TRACE(spec.id);
        EXPECT_EQ(p->getParameterID().toStdString(), spec.id);
        EXPECT_EQ(p->getName(1000).toStdString(), spec.name);
        const Kind kind = !spec.choices.empty()                         ? Kind::Choice
            : spec.step == 1.0f && spec.min == 0.0f && spec.max == 1.0f ? Kind::Bool
            : spec.step == 1.0f && spec.min == std::trunc(spec.min)     ? Kind::Int
                                                                        : Kind::Float;
        EXPECT_EQ(kindOf(*p), kind);
        const float def = p->convertFrom0to1(p->getDefaultValue());
        EXPECT_NEAR(def, kind == Kind::Float ? spec.def : std::trunc(spec.def), 1e-4f * (1.0f + std::abs(spec.def)));
        EXPECT_EQ(processor.hostIndices()[size_t(n)], table.find(spec.id));
        ++n;
    }
    EXPECT_EQ(n, hostParams.size());
    EXPECT_GT(n, 100);
}

} // namespace
} // namespace vtl::test
