#include "factory/ContentIndex.h"

#include "factory/FactoryNoises.h"
#include "factory/FactoryOrganics.h"
#include "factory/FactorySamples.h"
#include "factory/FactoryWavetables.h"

namespace vtl {

namespace {

ContentIndex buildContentIndex()
{
    ContentIndex index;
    // Each library appends its categories and entries, in this order.
    addWavetableEntries(index);
    addSampleEntries(index);
    addOrganicsEntries(index);
    addNoiseEntries(index);
    return index;
}

} // namespace

const ContentIndex& contentIndex()
{
    static const ContentIndex index = buildContentIndex();
    return index;
}

} // namespace vtl
