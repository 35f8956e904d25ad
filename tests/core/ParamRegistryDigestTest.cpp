// The registry's whole content, in order, against a digest taken when the
// parameter groups moved to their tables (commit 0e2726a): no id, name, range,
// default, unit, skew, option or flag may move without this test noticing.
// A deliberate change to the registry updates kDigest and kCount below. The
// flow cards' 1172 parameters and the chop sampler's 86 were added later;
// without them the digest is still the earlier 0x652580da3f9dc6cf over 2181
// parameters. The tape deck's 15 and "capture_on" came last; before them it
// was 0x28eec5a369e0bb00 over 3439.
#include "patch/ParamRegistry.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <string>

namespace {

constexpr uint64_t kDigest = 0xff7e6ecc57f05e77ull;
constexpr int kCount = 3455;

const char* kindOf(const vtl::ParamSpec& s)
{
    if (!s.choices.empty())
        return "choice";
    if (s.step == 0.0f)
        return "float";
    if (s.min == 0.0f && s.max == 1.0f && s.step == 1.0f)
        return "switch";
    return "int";
}

// Exact text of a float (hexadecimal, so no rounding hides a change).
std::string exact(float v)
{
    char buf[48];
    std::snprintf(buf, sizeof buf, "%a", double(v));
    return buf;
}

// One line per parameter: every field of its registry entry, in order.
std::string describe(const vtl::ParamSpec& s)
{
    std::string line = s.id + "|" + s.name + "|" + kindOf(s) + "|" + exact(s.min) + "|" + exact(s.max) + "|"
        + exact(s.def) + "|" + exact(s.step) + "|" + s.unit + "|" + exact(s.skew) + "|";
    for (const std::string& option : s.choices)
        line += option + ";";
    line += s.hostVisible ? "|host" : "|-";
    line += s.perVoice ? "|voice\n" : "|-\n";
    return line;
}

// 64-bit FNV-1a.
uint64_t fnv1a(const std::string& text)
{
    uint64_t h = 0xcbf29ce484222325ull;
    for (const char c : text) {
        h ^= uint64_t(uint8_t(c));
        h *= 0x100000001b3ull;
    }
    return h;
}

TEST(ParamRegistryDigestTest, EveryEntryIsWhereItWas)
{
    const vtl::ParamTable& t = vtl::params();
    std::string text;
    for (const vtl::ParamSpec& s : t.specs)
        text += describe(s);
    const uint64_t digest = fnv1a(text);
    char hex[24];
    std::snprintf(hex, sizeof hex, "0x%016llxull", static_cast<unsigned long long>(digest));
    EXPECT_EQ(t.size(), kCount);
    EXPECT_EQ(digest, kDigest) << "registry digest is now " << hex << " over " << t.size() << " parameters";
}

} // namespace
