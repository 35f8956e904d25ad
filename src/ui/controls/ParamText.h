#pragma once

#include "core/Params.h"

#include <juce_core/juce_core.h>

namespace vtl::ui {

// The editor's text of a parameter value: the long form (`withUnit`) for
// tips and typed entry, the short form for values drawn inside controls.
// Empty for an index outside the registry.
juce::String formatParam(int index, float value, bool withUnit);
juce::String formatParam(const ParamSpec& spec, float value, bool withUnit);

// Reads typed text as a value of `spec`: option names of a choice, on/off
// words of a switch, else a number with an optional unit ("2.5 kHz", "1,5s",
// "250" ms for a seconds parameter). The result is clamped and snapped to the
// parameter's steps. False, leaving `out` alone, for text that reads as nothing.
bool parseParam(const ParamSpec& spec, const juce::String& text, float& out);

// A normalised position (clamped below at 0) to a plain value of `spec`,
// snapped to its steps with halves away from zero.
float normToPlain(const ParamSpec& spec, float norm);

// An on/off parameter: 0..1 in whole steps, without option names.
bool isSwitch(const ParamSpec& s);

// The ParamSpec of a registry index, or null outside the registry.
const ParamSpec* specAt(int index);

} // namespace vtl::ui
