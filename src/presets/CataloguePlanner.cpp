/*
 * Turns the type and pack tables into a fixed list of presets, then names, describes and builds
 * them. makePlan shuffles the (type, variant) pairs, deals them out to the packs and dry-runs each
 * recipe for its metadata; plannedPresets keeps the result for the whole process. The patch itself
 * is made later, when a preset's build function runs the same recipe on a live Designer. The
 * generators here start from fixed seeds, so the tables and recipes decide the plan.
 */
#include "patch/ParamRegistry.h"
#include "presets/Catalogue.h"
#include "presets/FactoryPresets.h"

#include <algorithm>
#include <cctype>
#include <mutex>
#include <unordered_set>
#include <utility>

namespace vtl::presets {
namespace {

// Lead (seed 7853), variant 2 gives 7853 * 1000003 + 15838 + 17 = 7853039414. The largest variant
// offset, 87 * 7919 = 688953, is below 1000003, so two types with different seeds never share a
// preset seed.
uint64_t presetSeed(const TypeRow& type, int variant)
{
    return type.seed * 1000003ull + uint64_t(variant) * 7919ull + 17ull;
}

// Runs the preset's recipe on `d` with the preset's own generator.
void runRecipe(Designer& d, const Planned& p, Meta& meta)
{
    const TypeRow& type = typeRows()[size_t(p.type)];
    // A fresh generator per run lets the dry run and the live run start from the same state.
    Rng rng(presetSeed(type, p.variant));
    RecipeArgs args{p.variant, type.count, rng, packRows()[size_t(p.pack)].style, &meta};
    meta.type = type.name;
    type.recipe(d, args);
}

// A sentence: first letter upper-cased, closed with a full stop.
std::string sentence(std::string s)
{
    if (s.empty())
        return s;
    s[0] = char(std::toupper(static_cast<unsigned char>(s[0])));
    if (s.back() != '.')
        s += '.';
    return s;
}

// Adds one note to the description: the first with neither " Tone " nor " Space " in it, or the
// first note if there is none.
std::string finishDescription(const Meta& meta, const std::vector<std::string>& notes)
{
    std::string text = sentence(meta.description);
    if (notes.empty())
        return text;
    auto picked = std::find_if(notes.begin(), notes.end(), [](const std::string& n) {
        return n.find(" Tone ") == std::string::npos && n.find(" Space ") == std::string::npos;
    });
    if (picked == notes.end())
        picked = notes.begin();
    return text + " " + sentence(*picked);
}

// Tries up to 400 names until one is unused and allowed. Attempts 0 to 120 mostly draw from the
// preset's style pools, later ones take a common word first, and from 251 on a third word widens
// the choice. meta.nouns must not be empty.
std::string makeName(const Meta& meta, uint64_t seed, std::unordered_set<uint64_t>& given)
{
    Rng rng(seed ^ 0x9e3779b97f4a7c15ull);
    std::vector<const char*> candidates;
    for (const std::string& style : meta.styles)
        for (const WordPool& pool : wordPools())
            if (style == pool.style)
                candidates.insert(candidates.end(), pool.words.begin(), pool.words.end());
    if (candidates.empty())
        for (const WordPool& pool : wordPools())
            candidates.insert(candidates.end(), pool.words.begin(), pool.words.end());
    const std::span<const char* const> common = commonWords();
    for (int a = 0; a < 400; ++a) {
        const bool useCommon = a > 120 || rng.uniform() < 0.12f;
        const std::string first =
            useCommon ? common[rng.below(common.size())] : candidates[rng.below(candidates.size())];
        const std::string& noun = meta.nouns[rng.below(meta.nouns.size())];
        std::string name = first + " " + noun;
        if (a >= 251)
            name += std::string(" ") + candidates[rng.below(candidates.size())];
        const uint64_t hash = nameHash(name);
        // The last test keeps "Glass" and "Glass Bell" from making "Glass Glass Bell".
        if (given.count(hash) || isAvoidedName(name) || noun.find(first) != std::string::npos)
            continue;
        given.insert(hash);
        return name;
    }
    return "Unnamed";
}

std::vector<Planned> makePlan()
{
    const std::span<const TypeRow> types = typeRows();
    std::vector<std::pair<int32_t, int32_t>> pairs;
    for (size_t t = 0; t < types.size(); ++t)
        for (int32_t v = 0; v < std::max(types[t].count, 1); ++v)
            pairs.emplace_back(int32_t(t), v);

    Rng shuffle(0x56616E74696C65ull);
    for (size_t i = pairs.size() - 1; i >= 1; --i)
        std::swap(pairs[i], pairs[shuffle.below(i + 1)]);

    std::vector<Planned> plan;
    size_t next = 0;
    const std::span<const PackRow> packs = packRows();
    for (size_t k = 0; k < packs.size(); ++k) {
        // Packs take consecutive slices of the shuffled list: 317 pairs for row 0, the next 161
        // for row 1. The min stops at the end of the list.
        const size_t take = std::min(size_t(std::max(packs[k].count, 0)), pairs.size() - next);
        for (size_t j = 0; j < take; ++j, ++next)
            plan.push_back({pairs[next].first, pairs[next].second, int32_t(k), {}});
    }
    std::stable_sort(plan.begin(), plan.end(), [](const Planned& a, const Planned& b) {
        return std::tie(a.pack, a.type, a.variant) < std::tie(b.pack, b.type, b.variant);
    });

    // Shared by the whole loop, so names depend on plan order: a changed noun can rename later
    // presets, whose trims are looked up by name.
    std::unordered_set<uint64_t> given;
    for (Planned& p : plan) {
        Designer dry(true);
        runRecipe(dry, p, p.meta);
        if (p.meta.nouns.empty())
            p.meta.nouns = {"Sound"};
        p.meta.name = makeName(p.meta, presetSeed(types[size_t(p.type)], p.variant), given);
        p.meta.description = finishDescription(p.meta, dry.notes);
        // Must follow makeName, where a repeated style adds its pool twice and so weighs more.
        std::vector<std::string> styles;
        for (const std::string& s : p.meta.styles)
            if (std::find(styles.begin(), styles.end(), s) == styles.end())
                styles.push_back(s);
        p.meta.styles = std::move(styles);
    }
    return plan;
}

} // namespace

const std::vector<Planned>& plannedPresets()
{
    static std::once_flag once;
    static std::vector<Planned> planned;
    // If makePlan throws, the flag stays unset and the next call tries again.
    std::call_once(once, [] { planned = makePlan(); });
    return planned;
}

namespace {

PatchFile buildPlanned(size_t index)
{
    const Planned& p = plannedPresets()[index];
    Designer live(false);
    // The plan is shared and const, so the recipe writes to a local Meta, which then gets the
    // planned name and description.
    Meta meta;
    runRecipe(live, p, meta);
    meta.name = p.meta.name;
    meta.description = p.meta.description;
    PatchFile file = live.finish(meta);
    file.author = packRows()[size_t(p.pack)].author;
    applyTrim(file, factoryTrim(p.meta.name));
    return file;
}

} // namespace

int numPlanned()
{
    return int(plannedPresets().size());
}

} // namespace vtl::presets

namespace vtl {

std::vector<FactoryPreset> factoryPresets()
{
    const auto& planned = presets::plannedPresets();
    std::vector<FactoryPreset> list;
    list.reserve(planned.size() + 8);
    for (size_t i = 0; i < planned.size(); ++i) {
        const presets::Planned& p = planned[i];
        const presets::PackRow& pack = presets::packRows()[size_t(p.pack)];
        FactoryPreset preset;
        preset.name = p.meta.name;
        preset.pack = pack.name;
        preset.author = pack.author;
        preset.type = p.meta.type;
        preset.description = p.meta.description;
        // Captures only the index, so this loop builds no patch.
        preset.build = [i] { return presets::buildPlanned(i); };
        preset.category = p.meta.type;
        preset.styles = p.meta.styles;
        preset.comment = p.meta.description;
        preset.packIndex = p.pack;
        list.push_back(std::move(preset));
    }
    presets::addFxPresets(list);
    return list;
}

} // namespace vtl
