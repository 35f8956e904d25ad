#pragma once

#include "core/Params.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

namespace vtl {

// A parameter group (one oscillator, one filter, one envelope, ...) is one
// table of rows. Each row names its id suffix, its display name, the registry entry it
// registers and the field of the group's index record that receives its
// registry index. The group's add function registers the rows in order and
// its resolver fills the record from the same rows, so an id is written once.
//
//     struct ThingIndex { int32_t level = -1; int32_t steps[2] = {-1, -1}; };
//     ParamGroup<ThingIndex> g{"thing1_", "Thing 1 ", {
//         {"level", "Level", paramSlot<&ThingIndex::level>(), floatSpec(0, 1, 0.5f, "%", 1, {.perVoice = true})},
//         {"step1", "Step 1", paramSlot<&ThingIndex::steps>(0), boolSpec(false)},
//     }};
//     g.add(table);                          // "thing1_level", "thing1_step1"
//     ThingIndex x = g.resolve(params());    // x.level, x.steps[0]
//
// A parameter outside every instance ("filt_routing") is a group of one row
// with empty prefixes and instance -1.

// Where a row's index goes in the record: a named int32_t member, or element
// `element` of an int32_t array member (a C array or std::array, addressed by
// an enum slot or a number).
template <class Index>
struct ParamSlot {
    int32_t& (*field)(Index&, int) = nullptr;
    int element = 0;

    int32_t& in(Index& record) const { return field(record, element); }
};

namespace detail {

template <class Member>
struct MemberOf;

template <class Class, class Type>
struct MemberOf<Type Class::*> {
    using Record = Class;
    using Field = Type;
};

template <auto Member>
int32_t& slotField(typename MemberOf<decltype(Member)>::Record& record, int element)
{
    if constexpr (std::is_same_v<typename MemberOf<decltype(Member)>::Field, int32_t>)
        return record.*Member;
    else
        return (record.*Member)[size_t(element)];
}

} // namespace detail

// paramSlot<&Record::member>() for a named member; paramSlot<&Record::array>(k)
// for element k of an array member.
template <auto Member>
ParamSlot<typename detail::MemberOf<decltype(Member)>::Record> paramSlot(int element = 0)
{
    return {&detail::slotField<Member>, element};
}

// One parameter of a group: id = group prefix + suffix, name = group name +
// name; `spec` gives everything else (its id and name are ignored).
template <class Index>
struct ParamRow {
    std::string suffix;
    std::string name;
    ParamSlot<Index> slot;
    ParamSpec spec;
};

// One instance of a group with its id and name prefixes ("f1_", "Filter 1 ")
// and its 0-based instance (-1 for a group all instances share; paramGroupOf
// numbers the groups it builds). Tables are built once, on first use, and
// are read-only afterwards.
template <class Index>
struct ParamGroup {
    std::string idPrefix;
    std::string namePrefix;
    std::vector<ParamRow<Index>> rows;
    int instance = -1;
    int kind = 0; // the module's own kind, recorded with the rows (ParamGroupRef::kind)

    std::string id(const ParamRow<Index>& row) const { return idPrefix + row.suffix; }

    // Registers every row in table order, each recorded as this group's
    // (ParamTable::groupOf); returns the last index (-1 for no rows).
    int add(ParamTable& table) const
    {
        int last = -1;
        table.beginInstance(instance, idPrefix, namePrefix, kind);
        for (const ParamRow<Index>& row : rows) {
            ParamSpec spec = row.spec;
            spec.id = id(row);
            spec.name = namePrefix + row.name;
            last = table.add(std::move(spec));
        }
        table.endInstance();
        return last;
    }

    // Writes each row's index into `record`. A row the table lacks is a
    // programming error: ParamTable::at prints "unknown param id <id>" and
    // aborts, so no record ever carries -1 for a registered group.
    void resolveInto(const ParamTable& table, Index& record) const
    {
        for (const ParamRow<Index>& row : rows)
            row.slot.in(record) = int32_t(table.at(id(row)));
    }

    Index resolve(const ParamTable& table) const
    {
        Index record;
        resolveInto(table, record);
        return record;
    }

    // The same for a table that may lack the group (one registered in part,
    // as some tests build): a row the table lacks keeps the record's -1.
    Index find(const ParamTable& table) const
    {
        Index record;
        for (const ParamRow<Index>& row : rows)
            if (const int i = table.find(id(row)); i >= 0)
                row.slot.in(record) = int32_t(i);
        return record;
    }
};

// The groups of instances 0 .. Count - 1, each built once by Make(instance)
// on first use (thread-safe) and numbered by its instance; `instance` is
// clamped to that range.
template <int Count, auto Make>
const auto& paramGroupOf(int instance)
{
    using Group = decltype(Make(0));
    static const std::array<Group, size_t(Count)> groups = [] {
        std::array<Group, size_t(Count)> g;
        for (int i = 0; i < Count; ++i) {
            g[size_t(i)] = Make(i);
            g[size_t(i)].instance = i;
        }
        return g;
    }();
    return groups[size_t(std::clamp(instance, 0, Count - 1))];
}

} // namespace vtl
