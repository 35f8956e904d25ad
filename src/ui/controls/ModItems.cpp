/*
 * Builds the popup menu entries that add, list, copy, paste and remove the modulation routes of a
 * parameter. Item callbacks run after the builders have returned, so they carry their own copy of
 * the context and look the routes up again when chosen. Sources picked in the browser go through
 * dropModSource, which refuses duplicates before the model gets a route; pasted routes go to the
 * model directly. Copied routes wait in one static list that outlives the menus.
 */
#include "ui/controls/ModItems.h"

#include "core/Counts.h"
#include "core/ModSrc.h"
#include "patch/ParamRegistry.h"
#include "plugin/PatchModel.h"
#include "ui/controls/ParamText.h"
#include "ui/controls/RouteRows.h"

#include <array>
#include <memory>

namespace vtl::ui {
namespace {

constexpr int kShownEnvelopes = 5;
constexpr float kDropAmount = 0.25f;

// Browser categories by source code: the first code of each, in menu order.
constexpr std::array<const char*, 6> kCategories = {"Envelopes", "LFOs", "Macros", "Note", "Followers", "Controllers"};

// The result indexes kCategories, so the ranges and that array must change together: code 50 gives
// 2, "Macros".
int categoryOf(ModSrc source)
{
    const int c = int(source);
    return c < 32 ? 0 : c < 48 ? 1 : c < 64 ? 2 : c < 80 ? 3 : c < 96 ? 4 : 5;
}

// Returns positions in patch.routes in ascending order; they are good only until the route list
// changes.
std::vector<int> routesTo(const PatchData& patch, int param)
{
    std::vector<int> out;
    for (size_t i = 0; i < patch.routes.size(); ++i)
        if (patch.routes[i].dstIndex == param)
            out.push_back(int(i));
    return out;
}

} // namespace

std::vector<ModRoute>& modulatorClipboard()
{
    static std::vector<ModRoute> clipboard;
    return clipboard;
}

juce::String modSourceLabel(const plugin::PatchModel& model, ModSrc source)
{
    const int c = int(source);
    // Codes 48 to 56 become macros 0 to 8; other codes take the fixed source name.
    const auto text = c >= 48 && c <= 56 ? macroDisplayName(*model.patch(), c - 48) : modSrcName(source);
    return juce::CharPointer_UTF8(text.c_str());
}

void dropModSource(UiContext& context, ModSrc source, int param, float amount)
{
    const auto* spec = specAt(param);
    if (source == ModSrc::None || spec == nullptr || context.model == nullptr)
        return;
    // A bypassed route counts too, so it also blocks a second one from the same source.
    for (const auto& r : context.model->patch()->routes)
        if (r.src == source && r.dstIndex == param)
            return;
    ModRoute route;
    route.src = source;
    // dstIndex and dst must name the same parameter, so they are set together; fields not set here
    // keep the defaults of ModRoute.
    route.dstIndex = param;
    route.dst = spec->id;
    route.amount = amount;
    route.bipolar = modSrcDefaultBipolar(source);
    context.model->addRoute(route);
}

juce::PopupMenu sourceBrowserMenu(UiContext& context, std::function<void(ModSrc)> pick)
{
    // The items share one callback object, which lives until the last item holding it is gone.
    const auto shared = std::make_shared<std::function<void(ModSrc)>>(std::move(pick));
    std::array<juce::PopupMenu, kCategories.size()> groups;
    for (const ModSrc source : allModSources()) {
        // Leaves out codes from kShownEnvelopes to the end of the envelope block; later codes
        // pass.
        if (int(source) < int(ModSrc::Env1) + kNumEnvelopes && int(source) >= kShownEnvelopes)
            continue;
        const auto label =
            context.model != nullptr ? modSourceLabel(*context.model, source) : juce::String(modSrcName(source));
        groups[size_t(categoryOf(source))].addItem(label, [shared, source] {
            if (*shared)
                (*shared)(source);
        });
    }
    juce::PopupMenu menu;
    menu.addSectionHeader("Modulate with");
    for (size_t i = 0; i < kCategories.size(); ++i)
        menu.addSubMenu(kCategories[i], groups[i], true);
    return menu;
}

void addModulationItems(UiContext& context, juce::PopupMenu& menu, int param)
{
    if (context.model == nullptr)
        return;
    UiContext ctx = context;
    menu.addSubMenu("Modulate", sourceBrowserMenu(context, [ctx, param](ModSrc source) mutable {
                        dropModSource(ctx, source, param, kDropAmount);
                    }));
    const auto rows = routesTo(*context.model->patch(), param);
    if (!rows.empty()) {
        menu.addSectionHeader("Modulators");
        for (const int i : rows) {
            const auto label = modSourceLabel(*context.model, context.model->patch()->routes[size_t(i)].src);
            // The id carries the position in the patch, not in the menu: routes 2 and 5 get
            // kItemId + 2 and kItemId + 5.
            menu.addCustomItem(RouteRow::kItemId + i, std::make_unique<RouteRow>(context, i), nullptr, label);
        }
        menu.addItem("Remove all modulators", [ctx, param] {
            if (ctx.model != nullptr)
                ctx.model->removeRoutesTo(param);
        });
        menu.addItem("Copy modulators", [ctx, param] {
            if (ctx.model == nullptr)
                return;
            auto& clipboard = modulatorClipboard();
            clipboard.clear();
            const auto& routes = ctx.model->patch()->routes;
            // The search is repeated on choosing, since positions found while building the menu
            // may be stale by then.
            for (const int i : routesTo(*ctx.model->patch(), param))
                clipboard.push_back(routes[size_t(i)]);
        });
    }
    if (!modulatorClipboard().empty()) {
        menu.addItem("Paste modulators", [ctx, param] {
            const auto* spec = specAt(param);
            if (ctx.model == nullptr || spec == nullptr)
                return;
            ctx.model->beginGroup("Paste modulators");
            // Each route is taken by value, so retargeting it leaves the clipboard intact for the
            // next paste.
            for (auto route : modulatorClipboard()) {
                route.dstIndex = param;
                route.dst = spec->id;
                route.cable = false;
                ctx.model->addRoute(route);
            }
            ctx.model->endGroup();
        });
    }
}

} // namespace vtl::ui
