#pragma once

#include "patch/PatchFile.h"
#include "plugin/PresetLibrary.h"

#include <juce_core/juce_core.h>

#include <cstdint>
#include <string>
#include <vector>

namespace juce {
class ValueTree;
}

namespace vtl {
class ParamTable;
}

namespace vtl::plugin {


// The saved plug-in state block that hosts keep in their projects:
//   "VC2!", n as unsigned 32-bit little endian, n bytes of UTF-8 XML text on
//   one line, a zero byte.
// The XML root "VantileState" (attributes version, fx, preset, presetKey)
// holds "PARAMS" with one "PARAM" {id, value} per host-visible parameter in
// registry order (the parameter tree's own layout) and "Patch", whose text is
// the patch-file JSON of the whole patch, in base64 when "Patch" has
// encoding="base64" (written so when that is shorter than character data).
//
// Pure functions; any thread.

constexpr int kStateVersion = 1;

// Limits of what the reader accepts, well above the blocks of real patches
// (about 0.1 MB for "Init", 2 MB with every LFO slot and route drawn in
// full), so that a hostile block can neither exhaust memory nor the stack of
// the XML parser, and a block at the limit reads in about a second at most.
constexpr uint32_t kMaxStateXmlBytes = 6u << 20;
constexpr int kMaxStateXmlDepth = 64;
constexpr int kMaxStateXmlElements = 1 << 16;
constexpr int kMaxStateXmlAttributes = 1 << 18;

enum class StateStatus {
    Ok,
    TooShort,      // fewer than 9 bytes (or a negative size)
    WrongMagic,    // not "VC2!"
    LengthPastEnd, // the stated text length runs past the block
    NoZeroByte,    // the byte after the text is not 0
    TooLarge,      // text longer than kMaxStateXmlBytes
    NotText,       // a NUL byte or invalid UTF-8 inside the text
    Doctype,       // a document type declaration: entity expansion is refused
    TooComplex,    // nesting, element or attribute count above the limits
    NotXml,        // no element could be read (an empty text included)
    WrongRoot,     // the root is not "VantileState" (compared ignoring case)
    NewerVersion,  // "version" above kStateVersion
    // "Patch" holds text that is no patch file: base64 that does not decode
    // to text as above, JSON that does not parse, or no patch file of this
    // or an earlier version
    PatchUnreadable,
};

// A short English description, for logs and test output.
const char* stateStatusText(StateStatus status);

// What a readable block holds.
struct SavedState {
    int version = kStateVersion; // a missing "version" counts as 1
    bool fx = false;             // written by the effect build
    bool hasPreset = false;      // "preset" present
    int preset = -1;
    juce::String presetKey; // empty when absent
    bool hasParams = false; // a "PARAMS" child was present
    bool patchRead = false; // "Patch" held a patch file (not: no "Patch", or one without text)
    // The patch: from "Patch", or, without patch text, registry defaults with
    // the build's default patch data and an empty name. When "PARAMS" is
    // present, every host-visible value is its "PARAM" value (first one of
    // that id; a missing, unreadable or non-finite one gives the parameter's
    // default), clamped to the parameter's range: the "PARAMS" values win
    // over the JSON values.
    PatchFile file;
};

// Replaces `dest` with the block for these values (registry order; a missing
// or non-finite value is written as the parameter's default), patch data,
// name and preset identity ("presetKey" is left out when empty). The same
// input gives the same bytes.
void writeState(const std::vector<float>& values, const PatchData& patch, const std::string& name, int presetIndex,
                const juce::String& presetKey, bool effectBuild, const ParamTable& table, juce::MemoryBlock& dest);

// Room kept in the text for the "preset" and "presetKey" attributes (a key
// names a user preset by its pack, folder and file names, each bounded by
// the file system, escaped at most six bytes a character).
constexpr uint32_t kStateKeyRoom = 32u << 10;

// The room stateFits keeps below kMaxStateXmlBytes: the preset identity, and
// for every parameter the longest its value can be written in the two places
// it appears.
uint32_t stateRoom(const ParamTable& table);

// Whether the block for this patch data and name, with any parameter values
// and preset identity, stays within kMaxStateXmlBytes: it is measured with
// the default values and stateRoom to spare (values change with every host
// automation, and a value the host parameter snaps is written longer). A
// patch that does not fit is not taken in, so that every patch held can be
// saved and restored.
bool stateFits(const PatchData& patch, const std::string& name, bool effectBuild, const ParamTable& table);

// Reads a block. Anything but Ok leaves `out` untouched: the caller keeps its
// current patch. The patch is read for `effectBuild`, whichever build wrote it.
StateStatus readState(const void* data, int size, const ParamTable& table, bool effectBuild, SavedState& out);

// The parameter tree's state for the values: "PARAMS" with one "PARAM"
// {id, value} per host-visible parameter in registry order. Installing this
// rather than the block's own "PARAMS" gives every host parameter a finite
// value, and its default where the block had none.
juce::ValueTree paramsTree(const std::vector<float>& values, const ParamTable& table);

// The library row a restored state stands for: the row of "presetKey" when
// that is present (-1 when no row has it); else -1 when "preset" is present
// and below 0 (the patch came from no row); else the "preset" row when its
// name equals the patch's name; else the row of the patch's name; -1 for an
// empty name. Message thread (reads the library's rows).
int stateRow(const SavedState& state, const PresetLibrary& library);
// The same among published rows, from any thread; a name shared by several
// rows gives the first of them (the library prefers the one written last).
int stateRow(const SavedState& state, const PresetLibrary::Index& rows);

} // namespace vtl::plugin
