// libFuzzer target for the patch-file reader. Any text is read for both
// builds. An accepted file must give a graph that keeps its invariants,
// compiles without a cycle and survives rack regeneration; written and read
// again it must write the same text.
#include "patch/GraphCompiler.h"
#include "patch/ParamRegistry.h"
#include "patch/PatchFile.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <unordered_set>

namespace {

using namespace vtl::graph;

// Calls abort directly, so the checks also hold in builds that define NDEBUG, and libFuzzer
// reports a failed one as a crash.
void require(bool condition)
{
    if (!condition)
        std::abort();
}

// Ids are nonzero because find() answers 0 for a missing node, and they stay below nextId. The id
// set must be complete before the cables are checked against it.
void checkInvariants(const Graph& g)
{
    std::unordered_set<uint32_t> ids;
    for (const Node& n : g.nodes) {
        require(n.id != 0 && n.id < g.nextId);
        require(ids.insert(n.id).second);
    }
    for (size_t i = 0; i < g.cables.size(); ++i) {
        const Cable& c = g.cables[i];
        require(c.from != c.to && ids.count(c.from) && ids.count(c.to));
        // Compares a cable only with those after it, so each pair is met once: of three cables,
        // the first is held against two and the last against none.
        require(std::find(g.cables.begin() + std::ptrdiff_t(i) + 1, g.cables.end(), c) == g.cables.end());
    }
    std::unordered_set<uint32_t> cards;
    for (const RackCard& card : g.rack) {
        const Node* n = g.node(card.node);
        // The order matters: the null test guards the read of kind, and the insert fails if two
        // cards name one node.
        require(n && n->kind == NodeKind::Effect && cards.insert(card.node).second);
    }
}

// Numbers in free JSON (the editor state) may settle on a second write.
vtl::Json settled(const vtl::Json& j)
{
    bool ok = false;
    vtl::Json once = vtl::Json::parse(j.toString(), &ok);
    require(ok);
    vtl::Json twice = vtl::Json::parse(once.toString(), &ok);
    require(ok);
    return twice;
}

void readBack(const vtl::Json& j, bool effectBuild)
{
    const vtl::ParamTable& table = vtl::params();
    vtl::PatchFile file;
    // Refusing the text is a valid outcome; the checks below apply only to an accepted file.
    if (!vtl::PatchFile::fromJson(j, table, effectBuild, file))
        return;
    require(file.values.size() == size_t(table.size()));
    Graph& g = file.patch.graph;
    checkInvariants(g);
    require(g.find(NodeKind::Out, 0) != 0);
    require(g.find(effectBuild ? NodeKind::Source : NodeKind::MidiIn, effectBuild ? int(AudioIn) : 0) != 0);

    const CompiledGraph cg = compile(g);
    require(cg.valid && cg.busCount <= kMaxBuses);

    // Must come before the first write, or a number that changes its form on rereading would fail
    // the text comparison below.
    file.patch.ui = settled(file.patch.ui);
    const std::string text = file.toJson(table).toString();
    bool ok = false;
    const vtl::Json again = vtl::Json::parse(text, &ok);
    require(ok);
    vtl::PatchFile second;
    require(vtl::PatchFile::fromJson(again, table, effectBuild, second));
    require(second.toJson(table).toString() == text);

    static const int kOwners[][2] = {{-1, -1}, {0, 5}, {2, -1}};
    for (const auto& owners : kOwners) {
        // A fresh copy for each owner pair, so that every regeneration starts from the graph as
        // read.
        Graph rack = g;
        rack.regenerateRack(owners);
        checkInvariants(rack);
        const std::vector<Cable> cables = rack.cables;
        rack.regenerateRack(owners);
        // Regenerating with the same owners must change nothing; the vector comparison also
        // catches cables that merely changed order.
        require(rack.cables == cables);
        require(compile(rack).valid);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    bool ok = false;
    const vtl::Json j = vtl::Json::parse(std::string(reinterpret_cast<const char*>(data), size), &ok);
    if (!ok)
        return 0;
    // Both builds read the same parsed value, which readBack takes as const.
    readBack(j, false);
    readBack(j, true);
    return 0;
}
