/*
 * Builds parameter specs and keeps the registry that numbers them. The spec functions fill in
 * range, step and flags; the typed add functions attach id and name, then all go through
 * ParamTable::add, which gives the entry the same position in specs, groups and the id map. Each
 * entry is stamped with the current group context, so beginModule and beginInstance must run
 * before the adds they cover. Lookups by id go through find, which at turns into an abort when the
 * id is absent.
 */
#include "core/Params.h"

#include "core/Numeric.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

namespace vtl {

float ParamSpec::toNorm(float v) const
{
    return skewToNorm(v, min, max, skew);
}

float ParamSpec::fromNorm(float p) const
{
    return skewFromNorm(p, min, max, skew);
}

int ParamTable::add(ParamSpec spec)
{
    if (index.count(spec.id) != 0) {
        std::fprintf(stderr, "duplicate param id %s\n", spec.id.c_str());
        std::abort();
    }
    const int i = int(specs.size());
    // The map copies the id here, before the move on the next line empties the spec.
    index.emplace(spec.id, i);
    specs.push_back(std::move(spec));
    groups.push_back(current_);
    return i;
}

void ParamTable::beginModule(ParamModule module)
{
    // Replaces the whole context, so no instance or prefix length carries over from the previous
    // step.
    current_ = ParamGroupRef{.module = module};
}

void ParamTable::beginInstance(int instance, const std::string& idPrefix, const std::string& namePrefix, int kind)
{
    current_.kind = int8_t(kind);
    current_.instance = int16_t(instance);
    // Capped because the field is a uint8_t: a length of 256 would otherwise wrap to 0.
    current_.idPrefix = uint8_t(std::min<size_t>(idPrefix.size(), 255));
    current_.namePrefix = uint8_t(std::min<size_t>(namePrefix.size(), 255));
}

void ParamTable::endInstance()
{
    current_ = ParamGroupRef{.module = current_.module};
}

const ParamGroupRef& ParamTable::groupOf(int i) const
{
    // Static, so the returned reference stays valid. A reference into groups lasts only until a
    // later add reallocates the vector.
    static const ParamGroupRef none;
    return i >= 0 && size_t(i) < groups.size() ? groups[size_t(i)] : none;
}

ParamSpec floatSpec(float min, float max, float def, const std::string& unit, float skew, ParamFlags flags)
{
    ParamSpec s;
    s.min = min;
    s.max = max;
    s.def = def;
    s.unit = unit;
    s.skew = skew;
    s.hostVisible = flags.hostVisible;
    s.perVoice = flags.perVoice;
    return s;
}

ParamSpec intSpec(int min, int max, int def, ParamFlags flags)
{
    ParamSpec s;
    s.min = float(min);
    s.max = float(max);
    s.def = float(def);
    s.step = 1.0f;
    s.hostVisible = flags.hostVisible;
    s.perVoice = flags.perVoice;
    return s;
}

ParamSpec boolSpec(bool def, ParamFlags flags)
{
    return intSpec(0, 1, def ? 1 : 0, flags);
}

ParamSpec choiceSpec(std::vector<std::string> options, int def, ParamFlags flags)
{
    // Three options give the range 0..2. An empty list counts as one option, giving 0..0, since
    // subtracting 1 from an unsigned size of 0 would wrap.
    ParamSpec s = intSpec(0, int(std::max<size_t>(options.size(), 1) - 1), def, flags);
    s.choices = std::move(options);
    return s;
}

namespace {

ParamSpec named(ParamSpec s, const std::string& id, const std::string& name)
{
    s.id = id;
    s.name = name;
    return s;
}

} // namespace

int ParamTable::addFloat(const std::string& id, const std::string& name, float min, float max, float def,
                         const std::string& unit, float skew, ParamFlags flags)
{
    return add(named(floatSpec(min, max, def, unit, skew, flags), id, name));
}

int ParamTable::addInt(const std::string& id, const std::string& name, int min, int max, int def, ParamFlags flags)
{
    return add(named(intSpec(min, max, def, flags), id, name));
}

int ParamTable::addBool(const std::string& id, const std::string& name, bool def, ParamFlags flags)
{
    return add(named(boolSpec(def, flags), id, name));
}

int ParamTable::addChoice(const std::string& id, const std::string& name, std::vector<std::string> options, int def,
                          ParamFlags flags)
{
    return add(named(choiceSpec(std::move(options), def, flags), id, name));
}

int ParamTable::at(const std::string& id) const
{
    const int i = find(id);
    if (i < 0) {
        std::fprintf(stderr, "unknown param id %s\n", id.c_str());
        std::abort();
    }
    return i;
}

int ParamTable::find(const std::string& id) const
{
    auto it = index.find(id);
    return (it == index.end() || it->second < 0) ? -1 : it->second;
}

std::vector<float> ParamTable::defaults() const
{
    std::vector<float> values;
    values.reserve(specs.size());
    for (const ParamSpec& s : specs)
        values.push_back(s.def);
    return values;
}

int firstParamWithPrefix(const ParamTable& table, const std::string& prefix)
{
    // Scans specs rather than the unordered map, because only the vector has index order. An empty
    // prefix matches the first entry.
    for (size_t i = 0; i < table.specs.size(); ++i)
        if (table.specs[i].id.starts_with(prefix))
            return int(i);
    return -1;
}

} // namespace vtl
