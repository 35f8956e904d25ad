#pragma once

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "common/BuildPaths.h"

namespace vtl::test {

// The words of the first line of a generated fixture in tests/flow/data whose
// first two words are `kind` and `key`; empty when there is none.
inline std::vector<std::string> fixtureLine(const std::string& file, const std::string& kind, const std::string& key)
{
    std::ifstream in(std::string(paths::testDataDir()) + "/" + file);
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream s(line);
        std::vector<std::string> f;
        std::string w;
        while (s >> w)
            f.push_back(w);
        if (f.size() >= 2 && f[0] == kind && f[1] == key)
            return f;
    }
    return {};
}

} // namespace vtl::test
