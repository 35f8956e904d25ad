#pragma once

#include <juce_core/juce_core.h>

// Element and attribute names of the saved state block, shared by its writer
// and reader.
namespace vtl::plugin::state_names {

inline const juce::Identifier kRoot("VantileState");
inline const juce::Identifier kParams("PARAMS");
inline const juce::Identifier kParam("PARAM");
inline const juce::Identifier kPatch("Patch");
inline const juce::Identifier kId("id");
inline const juce::Identifier kValue("value");
// "Patch" holds its text in base64 when it has encoding="base64".
inline const juce::Identifier kEncoding("encoding");
inline constexpr const char* kBase64 = "base64";

// The block: the magic, the text length (32-bit little endian), the text, a zero byte.
inline constexpr char kStateMagic[4] = {'V', 'C', '2', '!'};
inline constexpr size_t kStateHeaderBytes = 8;

} // namespace vtl::plugin::state_names
