/*
 * Connects a curve editor to the distortion curve stored for one effect slot. The patch holds a
 * flat list of x, y and bend triples with x and y around zero, while the editor works from 0 to 1,
 * so points converts on the way in and store on the way out. The drawn line comes from valueAt,
 * which reads a table baked from the stored triples. The slot's type decides whether the curve is
 * symmetric, and follow passes that to the editor at construction and after model changes.
 */
#include "ui/cards/CurveCards.h"

#include "fx/DistortionCurves.h"
#include "fx/FxParams.h"
#include "fx/FxRegistry.h"
#include "patch/ParamRegistry.h"
#include "plugin/PatchModel.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace vtl::ui::cards {

namespace {

const fx::KindDesc& distortion()
{
    return fx::kindDesc(int(fx::Kind::Distortion));
}

// Equal lengths and bits: a NaN compares equal to itself, so a damaged
// curve is baked once, not on every call.
bool sameBits(const std::vector<float>& a, const std::vector<float>& b)
{
    // The empty test keeps memcmp away from the null pointers that empty vectors may return.
    return a.size() == b.size() && (a.empty() || std::memcmp(a.data(), b.data(), a.size() * sizeof(float)) == 0);
}

} // namespace

DistortionCurveCard::DistortionCurveCard(UiContext& ctx, int slotIndex)
    : CurveCardBase(ctx, CardKind::DistortionCurve, slotIndex, 0),
      bake(fx::dist::bakeCurve),
      slot(std::clamp(slotIndex, 0, fx::kNumSlots - 1)),
      table_(size_t(fx::dist::kCurveSize), 0.0f)
{
    // Slots count from 0 here but from 1 in parameter names.
    typeParam_ = params().find(fxSlotPrefix(slot + 1) + "type");
    // One flag per type, in type order, so the rounded type parameter can index it directly.
    for (const auto& t : distortion().types)
        asymType_.push_back(juce::String(t.name).containsIgnoreCase("Asym"));
    editor.bendSign = -1.0f;

    editor.points = [this] {
        CurveEditor::Points pts;
        const bool sym = symmetric();
        const auto& c = curve();
        // Stops before an incomplete triple at the end. A stored x of 0.5 becomes 0.75; one of
        // -0.5 would become 0.25, but a symmetric curve leaves it out because the right half
        // defines both.
        for (size_t i = 0; i + 2 < c.size(); i += 3)
            if (!sym || c[i] >= 0.0f)
                pts.push_back({(c[i] + 1.0f) / 2.0f, std::clamp((c[i + 1] + 1.0f) / 2.0f, 0.0f, 1.0f), c[i + 2]});
        return pts;
    };
    editor.valueAt = [this](float x) { return valueAt(x); };
    editor.store = [this](const CurveEditor::Points& pts) {
        std::vector<float> triples;
        // The reverse of the mapping in points: 0.75 goes back to 0.5, and bend passes through
        // unchanged.
        for (const auto& p : pts)
            triples.insert(triples.end(), {2.0f * p.x - 1.0f, 2.0f * p.y - 1.0f, p.bend});
        storeEdit("Distortion curve", [s = size_t(slot), triples](PatchData& d) { d.fx[s].curve = triples; });
    };
    editor.onReset = [this] {
        if (context.model != nullptr)
            context.model->editPatch(
                "Reset distortion curve", [s = size_t(slot)](PatchData& d) { d.fx[s].curve.clear(); }, true);
    };
    editor.tip = [this] {
        return juce::String("The dotted line is clean; the further the curve bends from it, the more it distorts. ")
            + (symmetric() ? "Symmetric: draw the right half, the left mirrors it. " : "")
            + "Double-click empty space resets";
    };
    follow();
}

int DistortionCurveCard::type() const
{
    return context.model != nullptr ? int(std::lround(context.model->value(typeParam_))) : 0;
}

juce::String DistortionCurveCard::typeName() const
{
    const int t = type();
    const auto& types = distortion().types;
    return t >= 0 && size_t(t) < types.size() ? juce::String(types[size_t(t)].name) : juce::String("Distortion");
}

bool DistortionCurveCard::symmetric() const
{
    // A type number outside the list counts as symmetric.
    const int t = type();
    return t < 0 || size_t(t) >= asymType_.size() || !asymType_[size_t(t)];
}

const std::vector<float>& DistortionCurveCard::curve() const
{
    // Gives the returned reference something lasting to refer to when there is no model.
    static const std::vector<float> none;
    return context.model != nullptr ? context.model->patch()->fx[size_t(slot)].curve : none;
}

float DistortionCurveCard::valueAt(float x)
{
    if (context.model == nullptr)
        return x;
    const bool sym = symmetric();
    const auto& c = curve();
    // Symmetry is part of the test because the same triples bake differently with it on or off.
    if (!baked_.has_value() || sym != bakedSymmetric_ || !sameBits(c, *baked_)) {
        baked_ = c;
        bakedSymmetric_ = sym;
        bake(c.data(), int(c.size() / 3), sym, table_.data());
    }
    const float t = (x > 0.0f ? std::min(x, 1.0f) : 0.0f) * float(fx::dist::kCurveSize - 1); // NaN as 0
    // Capped so that i + 1 stays inside the table. At x = 1 this picks the last pair with a
    // fraction of 1, which gives exactly the last entry.
    const int i = std::min(int(t), fx::dist::kCurveSize - 2);
    const float v = table_[size_t(i)] + (table_[size_t(i) + 1] - table_[size_t(i)]) * (t - float(i));
    return std::clamp((v + 1.0f) / 2.0f, 0.0f, 1.0f);
}

juce::String DistortionCurveCard::title() const
{
    const auto dot = juce::String::fromUTF8(" \xc2\xb7 ");
    return "Curve" + dot + typeName() + dot + "FX " + juce::String(slot + 1);
}

void DistortionCurveCard::follow()
{
    const bool sym = symmetric();
    // 0.5 in the editor is an input of 0, so a symmetric curve shows only its right half for
    // editing.
    editor.xMin = sym ? 0.5f : 0.0f;
    editor.mirror = sym;
}

void DistortionCurveCard::modelChanged()
{
    // Runs first so that the editor's range already fits the new type when the base class reacts.
    follow();
    CurveCardBase::modelChanged();
}

std::unique_ptr<CardContent> makeDistortionCurveCard(UiContext& context, int slot)
{
    // Clamped here as well because the constructor hands its index to the base class as given.
    return std::make_unique<DistortionCurveCard>(context, std::clamp(slot, 0, fx::kNumSlots - 1));
}

} // namespace vtl::ui::cards
