#include "content/factory/ContentIndex.h"

#include "content/factory/FactoryNoises.h"
#include "content/factory/FactoryOrganics.h"
#include "content/factory/FactorySamples.h"
#include "content/factory/FactoryWavetables.h"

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
