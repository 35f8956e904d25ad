#pragma once

#include "core/Json.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <vector>

// JSON pieces shared by the card data records: slot indices, slot chains and
// float lists. Readers never fail; anything unusable reads as 0.
namespace vtl::flow {

constexpr int kCardSlots = 12; // slots of every card's data
constexpr int kMaxChain = 8;   // entries of a slot chain

// A number or bool rounded half away from zero and clamped to 0..11; anything
// else (NaN included) gives 0.
int32_t readSlotIndex(const Json& j);

// The entries of an array, while fewer than kMaxChain are taken, each read as
// readSlotIndex; an empty result becomes {current}.
std::vector<int32_t> readChain(const Json& j, int32_t current);

// An array of the values as numbers.
Json intsJson(const std::vector<int32_t>& values);

// One float per array element, at most maxCount: a finite number or bool in
// float range as its value, anything else 0. Empty when j is no array.
std::vector<float> readFloats(const Json& j, size_t maxCount = std::numeric_limits<size_t>::max());

inline Json floatsJson(const std::vector<float>& values)
{
    return Json::fromFloats(values.data(), values.size());
}

// Element i of an array replaces records[i] through Record::fromJson; further
// elements are ignored and records beyond the array stay as they are.
template <typename Record, size_t N>
void readRecords(const Json& j, std::array<Record, N>& records)
{
    if (j.isArray())
        for (size_t i = 0; i < N && i < j.size(); ++i)
            records[i] = Record::fromJson(j[i]);
}

// "slots", "current" and "chain" of a card's data record.
template <typename Data>
void writeCardSlots(Json& o, const Data& d)
{
    o["slots"] = Json::fromRecords(d.slots);
    o["current"] = d.current;
    o["chain"] = intsJson(d.chain);
}

template <typename Data>
void readCardSlots(const Json& j, Data& d)
{
    readRecords(j.get("slots"), d.slots);
    d.current = readSlotIndex(j.get("current"));
    d.chain = readChain(j.get("chain"), d.current);
}

} // namespace vtl::flow
