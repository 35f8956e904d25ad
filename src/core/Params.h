#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

namespace vtl {

// How the rest of the system treats a parameter, by name rather than by
// position: `{.perVoice = true}`, `{.hostVisible = false}`.
struct ParamFlags {
    bool hostVisible = true; // published as a host parameter
    bool perVoice = false;   // routes to it are evaluated inside each voice
};

// One registered parameter. There is no kind field: continuous, integer,
// switch and choice parameters differ by step, range and option names, and
// every value is a float (a choice stores its option index).
struct ParamSpec {
    std::string id;
    std::string name;
    float min = 0.0f;
    float max = 1.0f;
    float def = 0.0f;
    float skew = 1.0f; // normalised position = ((v - min) / (max - min))^skew
    float step = 0.0f; // 0: continuous; else legal values are min + k * step
    std::vector<std::string> choices;
    std::string unit;
    bool hostVisible = true; // published as a host parameter
    bool perVoice = false;   // routes to it are evaluated inside each voice

    // Plain value to normalised 0..1 (0 when min >= max).
    float toNorm(float v) const;
    // Normalised position (clamped to 0..1) to plain value.
    float fromNorm(float p) const;
};

// Specs without id and name, as the add functions fill them; a parameter
// group's table holds these (core/ParamGroup.h).
ParamSpec floatSpec(float min, float max, float def, const std::string& unit, float skew, ParamFlags flags = {});
ParamSpec intSpec(int min, int max, int def, ParamFlags flags = {});
ParamSpec boolSpec(bool def, ParamFlags flags = {});
ParamSpec choiceSpec(std::vector<std::string> options, int def, ParamFlags flags = {});

// The registration step a parameter belongs to, numbered in registration
// order (patch/ParamRegistry.cpp); None for one added outside the steps.
enum class ParamModule : uint8_t {
    None = 0,
    Osc = 1,
    Noise = 2,
    Filter = 3,
    Env = 4,
    Lfo = 5,
    Macro = 6,
    Voice = 7,
    Fx = 8,
    Flow = 9,
    Chop = 10,
    Deck = 11,
};

// The group a parameter was registered in, recorded at registration: its
// step, the module's own kind inside the step (flow::Card for Flow, the voice
// settings' VoiceGroup for Voice, else 0), the 0-based instance and the
// lengths of the group's id and display-name prefixes ("oscB_" 5, "Osc B "
// 6), so that id.substr(idPrefix) is the id's suffix. A group all instances
// share ("lfo_", "chop_") and the voice settings have instance -1; so does
// a group of one row without prefixes ("filt_routing", "capture_on").
struct ParamGroupRef {
    ParamModule module = ParamModule::None;
    int8_t kind = 0;
    int16_t instance = -1;
    uint8_t idPrefix = 0;
    uint8_t namePrefix = 0;

    bool operator==(const ParamGroupRef&) const = default;
};

// The process-wide parameter registry. A parameter's index is its
// registration position; every value vector is indexed by it. Only the
// registration functions called by the registry (patch/ParamRegistry.h) add to it; afterwards it is
// read-only and may be read from any thread.
class ParamTable {
public:
    std::vector<ParamSpec> specs;
    std::vector<ParamGroupRef> groups; // parallel to specs: the group of each parameter
    std::unordered_map<std::string, int> index;

    ParamTable() = default;
    ParamTable(ParamTable&&) = default;
    ParamTable& operator=(ParamTable&&) = default;
    ParamTable(const ParamTable&) = delete;
    ParamTable& operator=(const ParamTable&) = delete;

    // Each returns the new index. A duplicate id prints
    // "duplicate param id <id>" on stderr and aborts.
    int add(ParamSpec spec);
    int addFloat(const std::string& id, const std::string& name, float min, float max, float def,
                 const std::string& unit, float skew, ParamFlags flags = {});
    int addInt(const std::string& id, const std::string& name, int min, int max, int def, ParamFlags flags = {});
    int addBool(const std::string& id, const std::string& name, bool def, ParamFlags flags = {});
    int addChoice(const std::string& id, const std::string& name, std::vector<std::string> options, int def,
                  ParamFlags flags = {});

    // Index of an id the code itself registers; an unknown id prints
    // "unknown param id <id>" on stderr and aborts.
    int at(const std::string& id) const;
    // Tolerant lookup for ids from files, routes and presets: -1 when absent.
    int find(const std::string& id) const;

    // The registration context, stamped on every parameter added after it:
    // the registry opens each step with beginModule; a group's add function
    // opens each instance with beginInstance and closes it with endInstance
    // (back to the step with no instance and no prefixes).
    void beginModule(ParamModule module);
    void beginInstance(int instance, const std::string& idPrefix, const std::string& namePrefix, int kind = 0);
    void endInstance();
    // The group of parameter i; a None group outside the table.
    const ParamGroupRef& groupOf(int i) const;

    int size() const { return int(specs.size()); }
    // `def` of every parameter in index order: the values of a fresh patch.
    std::vector<float> defaults() const;

private:
    ParamGroupRef current_;
};

// Lowest index whose id starts with `prefix`; -1 when none does.
int firstParamWithPrefix(const ParamTable& table, const std::string& prefix);

} // namespace vtl
