#pragma once

// Heap a host sees per plug-in instance: one warm-up instance (process-wide
// tables and caches), then one instance and N instances side by side, each
// rendering a few blocks with its message thread left to settle, then all of
// them freed. Heap is glibc's count of bytes in use (every arena and mmap),
// so it covers a plug-in loaded into this process, plus the pages the
// plug-in maps for itself where the program can see them (in process).
// Resident memory is read too: per instance with N side by side, and after
// the free twice, as a host leaves it (hosts do not trim the heap) and after
// malloc_trim. Shared by the in-process and the LV2 program.
#include "../tests/host/SoakPlan.h"

#include <malloc.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

namespace vtl::memory {

inline double residentMb()
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmRSS:", 0) == 0)
            return std::atof(line.c_str() + 6) / 1024.0;
    return 0.0;
}

// Makes and frees instances of one kind; idle() lets their message threads work.
struct Maker {
    std::function<void*()> make;
    std::function<void(void*)> release;
    std::function<void(double)> idle;
    std::function<double()> pagesMb; // the plug-in's own pages outside the heap; may be empty
};

struct Figures {
    double one = 0.0, each = 0.0, left = 0.0;
    double eachResident = 0.0;
    double residentKept = 0.0; // resident after the free, heap untrimmed
    double residentLeft = 0.0; // the same after malloc_trim
};

inline Figures measure(const Maker& maker, int count)
{
    const auto heapMb = [&maker] { return soak::heapMb() + (maker.pagesMb ? maker.pagesMb() : 0.0); };
    maker.release(maker.make()); // process-wide tables and caches
    maker.idle(1.0);
    malloc_trim(0);
    const double base = heapMb(), baseResident = residentMb();

    Figures f;
    void* single = maker.make();
    maker.idle(0.5);
    f.one = heapMb() - base;
    maker.release(single);
    maker.idle(1.0);

    std::vector<void*> all;
    for (int i = 0; i < count; ++i)
        all.push_back(maker.make());
    maker.idle(0.5);
    f.each = (heapMb() - base) / double(count);
    f.eachResident = (residentMb() - baseResident) / double(count);
    for (void* p : all)
        maker.release(p);
    maker.idle(1.5);
    f.residentKept = residentMb() - baseResident;
    malloc_trim(0);
    f.left = heapMb() - base;
    f.residentLeft = residentMb() - baseResident;
    return f;
}

inline void print(const char* what, double rate, int count, const Figures& f)
{
    std::printf("%-22s %6.0f Hz  1 instance %7.1f MB  %d instances %7.1f MB each (resident %5.1f MB)  after free "
                "%+6.1f MB (resident %+6.1f MB untrimmed, %+6.1f MB trimmed)\n",
                what, rate, f.one, count, f.each, f.eachResident, f.left, f.residentKept, f.residentLeft);
}

struct Args {
    double rate = 48000.0;
    int count = 8;

    // "--rate R" and "--count N" from argv[first...]; false on anything else.
    bool parse(int argc, char** argv, int first)
    {
        for (int i = first; i < argc; ++i) {
            const bool more = i + 1 < argc;
            if (std::strcmp(argv[i], "--rate") == 0 && more)
                rate = std::atof(argv[++i]);
            else if (std::strcmp(argv[i], "--count") == 0 && more)
                count = std::atoi(argv[++i]);
            else
                return false;
        }
        return rate > 0.0 && count >= 1;
    }
};

} // namespace vtl::memory
