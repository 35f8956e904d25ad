#pragma once

#include <cstdio>

namespace vtl::bench {

// This process's resident set in bytes (0 where the system does not tell).
inline double residentBytes()
{
    long pages = 0, resident = 0;
    if (FILE* f = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2)
            resident = 0;
        std::fclose(f);
    }
    return double(resident) * 4096.0;
}

} // namespace vtl::bench
