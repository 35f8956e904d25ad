/*
 * Lets the user draw the response curve of one modulation route, which the card knows only by its
 * index in the patch's route list. The editor's hooks look the route up afresh on each call, and
 * edits go back to the model as functions on the patch data. As the list can shift under the card,
 * it also remembers the route's source, aux and destination; each model change first uses these to
 * find the route again and only then refreshes the base class.
 */
#include "core/BendCurve.h"
#include "ui/cards/CurveCards.h"

#include "engine/LiveState.h"
#include "engine/SynthEngine.h"
#include "patch/ParamRegistry.h"
#include "plugin/PatchModel.h"
#include "plugin/VantileProcessor.h"
#include "ui/ModNames.h"
#include "ui/controls/ModItems.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace vtl::ui::cards {

namespace {

bool inRange(int code, ModSrc first, int count)
{
    // Half open, and it relies on the sources of one family having consecutive codes.
    return code >= int(first) && code < int(first) + count;
}

} // namespace

RouteCurveCard::RouteCurveCard(UiContext& ctx, int routeIndex) : CurveCardBase(ctx, CardKind::RouteCurve, routeIndex, 0)
{
    // Gives refind an identity to compare with at the first model change.
    remember();
    editor.points = [this] {
        const auto* r = route();
        return r != nullptr ? r->drawn.points : CurveEditor::Points{};
    };
    editor.valueAt = [this](float x) { return valueAt(x); };
    editor.store = [this](const CurveEditor::Points& pts) {
        if (route() == nullptr)
            return;
        DrawnCurve curve;
        curve.points = pts;
        // The index is copied into the edit and checked again there, against the patch being
        // edited rather than the one looked at above.
        storeEdit("Route curve", [at = index, curve](PatchData& d) {
            if (at >= 0 && size_t(at) < d.routes.size())
                d.routes[size_t(at)].drawn = curve;
        });
    };
    editor.onReset = [this] {
        if (route() == nullptr || context.model == nullptr)
            return;
        // Both have to go: with the points cleared, valueAt falls back to the bend amount, so a
        // bend left behind would still show as a curve.
        context.model->editPatch(
            "Straighten route curve",
            [at = index](PatchData& d) {
                if (at >= 0 && size_t(at) < d.routes.size()) {
                    d.routes[size_t(at)].drawn.points.clear();
                    d.routes[size_t(at)].curve = 0.0f;
                }
            },
            true);
    };
    editor.liveX = [this] { return liveX(); };
    editor.tip = [] {
        return juce::String("Left to right is what the source puts out, bottom to top what reaches the knob. Draw "
                            "any shape; double-click resets it to straight");
    };
}

const ModRoute* RouteCurveCard::route() const
{
    if (context.model == nullptr || index < 0)
        return nullptr;
    const auto& routes = context.model->patch()->routes;
    return size_t(index) < routes.size() ? &routes[size_t(index)] : nullptr;
}

void RouteCurveCard::remember()
{
    const auto* r = route();
    // A lost route leaves the remembered identity as it was, so a later refind can pick the route
    // up if it comes back.
    if (r == nullptr)
        return;
    rememberedSrc = int(r->src);
    rememberedAux = int(r->aux);
    rememberedDst = r->dst;
    rememberedCount = context.model->patch()->routes.size();
}

void RouteCurveCard::refind()
{
    if (context.model == nullptr)
        return;
    const auto& routes = context.model->patch()->routes;
    const auto same = [this](const ModRoute& r) {
        return int(r.src) == rememberedSrc && int(r.aux) == rememberedAux && r.dst == rememberedDst;
    };
    if (const auto* r = route(); r != nullptr && same(*r)) {
        rememberedCount = routes.size();
        return;
    }
    // Of several equal routes the nearest to the old index wins, the lower one on a tie: from
    // index 3, matches at 1 and 5 give 1.
    int best = -1;
    for (int i = 0; i < int(routes.size()); ++i)
        if (same(routes[size_t(i)]) && (best < 0 || std::abs(i - index) < std::abs(best - index)))
            best = i;
    // No match but the same count and a route still at this index is taken as that route having
    // been edited in place, so the index stays and remember takes its new identity. If the count
    // changed or the slot is gone, the card lets go with -1.
    if (best >= 0)
        index = best;
    else if (route() == nullptr || routes.size() != rememberedCount)
        index = -1;
    remember();
}

void RouteCurveCard::modelChanged()
{
    // Has to come first, so that the hooks already answer for the right route when the base class
    // handles the change.
    refind();
    CurveCardBase::modelChanged();
}

float RouteCurveCard::valueAt(float x) const
{
    const auto* r = route();
    if (r == nullptr)
        return x;
    // Drawn points take precedence over the bend amount, which is used only while there are none.
    if (!r->drawn.points.empty())
        return r->drawn.eval(x);
    if (r->curve == 0.0f)
        return x;
    // Keeps zero and negative x away from the power function.
    if (x <= 0.0f)
        return 0.0f;
    return std::pow(x, bendExponentRecip(r->curve));
}

float RouteCurveCard::liveX() const
{
    const auto* r = route();
    if (r == nullptr || context.processor == nullptr)
        return -1.0f;
    const auto& live = context.processor->engine().live();
    const int code = int(r->src);
    const auto unit = [](float v) { return std::clamp(v, 0.0f, 1.0f); };
    if (inRange(code, ModSrc::Lfo1, LiveState::kLfos))
        return unit(peek(live.lfoValue[size_t(code - int(ModSrc::Lfo1))]));
    if (inRange(code, ModSrc::Env1, LiveState::kEnvelopes)) {
        const size_t env = size_t(code - int(ModSrc::Env1));
        // An idle envelope has no position to show, which -1 stands for; the velocity case below
        // does the same while no note is in focus.
        return peek(live.focusEnvStage[env]) >= 1 ? unit(peek(live.focusEnvLevel[env])) : -1.0f;
    }
    if (inRange(code, ModSrc::Macro1, LiveState::kMacros))
        return unit(peek(live.macro[size_t(code - int(ModSrc::Macro1))]));
    switch (r->src) {
    case ModSrc::Velocity: return peek(live.focusNote) >= 0 ? peek(live.focusVelocity) : -1.0f;
    case ModSrc::ModWheel: return peek(live.modWheel);
    case ModSrc::Aftertouch: return peek(live.pressure);
    case ModSrc::PitchBend: return peek(live.pitchBend);
    default: return -1.0f;
    }
}

juce::String RouteCurveCard::titleFor(const plugin::PatchModel& model, const ModRoute* r)
{
    if (r == nullptr)
        return "Route curve";
    const auto& table = params();
    juce::String dest;
    // A negative index shows the destination's stored text as it is, and one past the table shows
    // "None".
    if (r->dstIndex < 0) {
        dest = juce::String(r->dst);
    } else if (size_t(r->dstIndex) >= table.specs.size()) {
        dest = "None";
    } else {
        const auto& spec = table.specs[size_t(r->dstIndex)];
        const auto& patch = *model.patch();
        const auto values = model.values();
        const auto parsed = modnames::parse(table, r->dstIndex);
        const auto shortName = modnames::destShortName(patch, values, r->dstIndex);
        if (parsed.module == ParamModule::Macro || parsed.module == ParamModule::Voice) {
            dest = shortName;
        } else {
            const auto module = modnames::moduleName(patch, values, parsed);
            // The spec's full name stands in where the module has no name to put in front.
            dest = module.isEmpty() ? juce::String(spec.name) : module + " " + shortName;
        }
    }
    return modSourceLabel(model, r->src) + juce::String::fromUTF8(" \xe2\x86\x92 ") + dest;
}

juce::String RouteCurveCard::readout() const
{
    const auto* r = route();
    if (r == nullptr)
        return {};
    // Rounds to whole percent and keeps the sign: 0.256 reads 26%, -0.5 reads -50%.
    return "amount " + juce::String(std::lround(r->amount * 100.0f)) + "%";
}

std::unique_ptr<CardContent> makeRouteCurveCard(UiContext& context, int route)
{
    return std::make_unique<RouteCurveCard>(context, route);
}

} // namespace vtl::ui::cards
