#pragma once

#include "content/OrganicsData.h"
#include "factory/ContentIndex.h"

#include <memory>

namespace vtl {

// Number of factory instruments.
int factoryOrganicsCount();

// Builds factory instrument n: a modelled instrument whose params are the 27
// recipe values of its model and row. Null for n outside
// 0..factoryOrganicsCount()-1. The rate is accepted for the cache's sake and
// changes nothing. Each call makes a new object (new content id); calls may
// run in parallel.
std::shared_ptr<const OrganicsData> makeFactoryOrganics(int n, double sampleRate);

// Appends the instrument categories and the entries, in index order.
void addOrganicsEntries(ContentIndex& index);

} // namespace vtl
