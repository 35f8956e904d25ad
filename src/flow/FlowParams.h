#pragma once

#include "core/Counts.h"
#include "core/HostTime.h"
#include "core/ParamGroup.h"
#include "flow/FlowCard.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace vtl {

// Registers the parameters of every flow card instance (registration group
// 9): Arp 1 .. 4, Shaper 1 .. 4, Glitch 1 .. 4 and the Robin, each instance
// one contiguous block in the order of its card's spec list. Instance 1 of
// each card and the Robin are host-visible.
void addFlowParams(ParamTable& table);

} // namespace vtl

// The flow card registry: the four card kinds, how their parameters sit in
// the parameter registry, the timing tables the modules share and the global
// clock switch. The lists returned by reference are built once on first use
// (registration builds them before audio starts) and are read-only after.
// Only the three quarter lookups are meant for the audio thread.
namespace vtl::flow {

// Every function taking a card treats a value outside Arp..Glitch as the Robin.
const char* cardName(Card card);
int cardInstances(Card card);
int flowParamCount(Card card);
// Id prefix of an instance (0-based): "arp1_", "shaper4_", "robin1_".
std::string flowPrefix(Card card, int instance);
// Registry index of the instance's "on", its first parameter; -1 when the
// registry lacks it or the card has no such instance. Parameter k of the
// instance sits at the base + k.
int flowParamBase(const ParamTable& table, Card card, int instance);

// The longest card block (the Shaper's).
inline constexpr int kMaxCardParams = 162;

// Registry index of each parameter of one card instance, in block order;
// entries past the card's block stay -1.
struct FlowCardIndex {
    std::array<int32_t, kMaxCardParams> param;
    FlowCardIndex() { param.fill(-1); }
};

// The group of one card instance (0-based, clamped to the card's instances):
// "arp2_", "Arp 2 ", instance 1, kind cardIndex(card); the card's spec list
// as its rows, host-visible in instance 0 only.
const ParamGroup<FlowCardIndex>& flowParamGroup(Card card, int instance);

// Id suffixes of each card's parameters, in block order.
const std::vector<std::string>& arpParamIds();
const std::vector<std::string>& shaperParamIds();
const std::vector<std::string>& glitchParamIds();
const std::vector<std::string>& robinParamIds();
// Position of `suffix` in the card's block; -1 when it has none.
int flowParamIndex(Card card, const std::string& suffix);
// Defaults of each card's parameters, in block order.
const std::vector<float>& flowDefaults(Card card);

// Note rates "1/1" .. "1/256" and their lengths in quarter notes.
const std::vector<std::string>& noteRateNames();
double noteRateQuarters(int index); // index clamped to 0..18
// Shaper lane rates "1/16" .. "8 bars"; the bar follows the time signature.
const std::vector<std::string>& shaperRateNames();
double shaperRateQuarters(int index, const HostTime& time); // index clamped to 0..7
// Shaper grid steps "1/2" .. "1/32".
const std::vector<std::string>& shaperGridNames();
double shaperGridQuarters(int index); // index clamped to 0..8

// Short ("Rep") and long ("Repeat") names of glitch effect 0..7; "-" otherwise.
const char* glitchFxName(int effect);
const char* glitchFxLongName(int effect);

// The Shaper lane triggers and Glitch clocks are found by the card their
// parameter was registered by (ParamTable::groupOf).
// How every Shaper lane trigger and every Glitch clock in `values` stands:
// 1 all host-synced, 0 all free running, 2 mixed (or a lane on Audio or
// MIDI). Reads up to the shorter of the registry and the values.
int globalClockState(const ParamTable& table, const std::vector<float>& values);
// Sets every Shaper lane trigger to Sync (on) or Free (off) and every Glitch
// clock to Sync or Free, in place.
void setGlobalClock(const ParamTable& table, std::vector<float>& values, bool on);

// Station names of the Robin: station s plays through oscillator s.
inline constexpr std::array<const char*, kNumRobinStations> kStationLetters = {"A", "B", "C", "D", "E", "F", "G", "H"};

enum class SpecKind : int { Continuous = 0, Integer = 1, Switch = 2, Choice = 3 };

// One parameter of a card kind; registration prefixes its suffix and name
// with the instance's.
struct Spec {
    std::string suffix;
    std::string name;
    SpecKind kind = SpecKind::Continuous;
    float minValue = 0.0f;     // Continuous and Integer
    float maxValue = 1.0f;     // Continuous and Integer
    float defaultValue = 0.0f; // the value; 0 or 1 for a switch; the option index for a choice
    std::string unit;          // Continuous only
    std::vector<std::string> choices;
};

// The card's spec list: 39, 162, 83 or 36 records, "on" and "mix" first.
const std::vector<Spec>& specs(Card card);

// The registry entry of one spec (id and name left empty): Integer bounds
// and defaults and Choice defaults truncated toward zero, a Switch on unless
// its default is 0; none for an unknown kind.
std::optional<ParamSpec> paramSpecOf(const Spec& spec, ParamFlags flags);

// Registers one spec under `id` and `name` (paramSpecOf). Returns the new
// index; -1, registering nothing, for an unknown kind.
int registerSpec(ParamTable& table, const Spec& spec, const std::string& id, const std::string& name, bool hostVisible);

// Registers every instance of one card kind from its groups, in instance
// order; only instance 1 is host-visible.
void registerCard(ParamTable& table, Card card);

} // namespace vtl::flow
