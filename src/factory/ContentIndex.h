#pragma once

#include <string>
#include <vector>

namespace vtl {

// One browsable content item.
struct ContentEntry {
    std::string name;
    std::string category; // the category's display name
};

// The browsable factory content by category. The position of an entry in its
// list is the item's factory index. Filled once, then only read.
struct ContentIndex {
    std::vector<std::string> wavetableCategories;
    std::vector<std::string> sampleCategories;
    std::vector<std::string> organicsCategories;
    std::vector<std::string> noiseCategories;
    std::vector<ContentEntry> wavetables;
    std::vector<ContentEntry> samples;
    std::vector<ContentEntry> organics;
    std::vector<ContentEntry> noises;
};

// The process-wide index, built on first call (thread-safe) and read without
// locking afterwards. The engine's prepare calls it before audio starts.
const ContentIndex& contentIndex();

} // namespace vtl
