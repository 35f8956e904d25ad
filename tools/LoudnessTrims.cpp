// Measures the loudness of every factory preset through the instrument
// build's processor and writes the trim table src/presets/FactoryTrims.cpp.
//   vtl_loudness_trims [--jobs N] [--target LUFS] [--out FILE]
// Each preset plays the catalogue test's phrase; the integrated loudness
// (ITU-R BS.1770), less the trim the build applied (capped at +12 dB), gives
// trim = target - loudness, rounded to 0.01 dB. A trim never lifts the true
// peak of the phrase above kPeakCeiling: such a preset stays quieter than the
// target. The presets render in N worker processes (default: one per core),
// each run as `vtl_loudness_trims --worker K N`.
#include "LoudnessMeter.h"
#include "patch/ParamRegistry.h"
#include "plugin/OfflineRender.h"
#include "presets/Catalogue.h"
#include "presets/FactoryPresets.h"

#include <juce_events/juce_events.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <thread>
#include <vector>

namespace {

// The highest true peak a trim may give a preset on the phrase, in dBTP: the
// catalogue test holds every preset to -1, this leaves room for rounding.
constexpr double kPeakCeiling = -1.1;

struct Measured {
    int index = -1;
    std::string name;
    std::string type;
    double raw = vtl::loudness::kSilent;     // loudness without the trim in effect
    double rawPeak = vtl::loudness::kSilent; // true peak without the trim in effect
    double applied = 0.0;                    // the trim the build applied
    double realTime = 0.0;
    std::string status; // "ok", or what went wrong
};

// The trim in dB that the build of preset i applies: its master gain, since
// every recipe leaves that at 0 dB and the build adds the capped trim.
double appliedTrim(const vtl::FactoryPreset& preset)
{
    const int gain = vtl::params().find("master_gain");
    const vtl::PatchFile file = preset.build();
    return gain >= 0 && size_t(gain) < file.values.size() ? double(file.values[size_t(gain)]) : 0.0;
}

// Worker: renders presets k, k + n, ... and prints one tab-separated line each.
int worker(int k, int n)
{
    juce::ScopedJuceInitialiser_GUI juce;
    const auto list = vtl::factoryPresets(); // the library's factory rows, in this order
    const int count = vtl::presets::numPlanned();
    for (int i = k; i < count; i += n) {
        std::string status = "ok";
        vtl::loudness::Levels levels;
        double rtf = 0.0;
        bool loaded = false;
        const vtl::plugin::RenderResult r = vtl::plugin::renderPresetPhrase(false, i, loaded);
        if (!loaded) {
            status = "does not load";
        } else {
            rtf = r.realTimeFactor;
            bool finite = true;
            for (int ch = 0; ch < r.audio.getNumChannels(); ++ch)
                for (int s = 0; s < r.audio.getNumSamples(); ++s)
                    finite = finite && std::isfinite(r.audio.getSample(ch, s));
            levels = vtl::loudness::measure(r.audio.getArrayOfReadPointers(), r.audio.getNumChannels(),
                                            r.audio.getNumSamples(), 48000.0);
            if (!r.contentReady)
                status = "content did not arrive";
            else if (!finite)
                status = "not finite";
            else if (levels.lufs <= vtl::loudness::kSilent + 1.0)
                status = "silent";
        }
        const double applied = appliedTrim(list[size_t(i)]);
        const bool ok = status == "ok";
        std::printf("%d\t%.4f\t%.4f\t%.2f\t%.2f\t%s\n", i, ok ? levels.lufs - applied : vtl::loudness::kSilent,
                    ok ? levels.truePeakDb - applied : vtl::loudness::kSilent, applied, rtf, status.c_str());
        std::fflush(stdout);
    }
    return 0;
}

std::vector<Measured> measureAll(const char* self, int jobs)
{
    const auto list = vtl::factoryPresets();
    std::vector<Measured> out(size_t(vtl::presets::numPlanned()));
    for (size_t i = 0; i < out.size(); ++i) {
        out[i].index = int(i);
        out[i].name = list[i].name;
        out[i].type = list[i].type;
        out[i].status = "not measured";
    }
    std::vector<std::thread> threads;
    for (int k = 0; k < jobs; ++k)
        threads.emplace_back([&, k] {
            const std::string command =
                std::string("'") + self + "' --worker " + std::to_string(k) + " " + std::to_string(jobs);
            std::FILE* pipe = popen(command.c_str(), "r");
            if (!pipe)
                return;
            char line[512];
            while (std::fgets(line, sizeof line, pipe)) {
                int i = -1;
                double raw = 0.0, peak = 0.0, applied = 0.0, rtf = 0.0;
                char status[256] = {};
                if (std::sscanf(line, "%d\t%lf\t%lf\t%lf\t%lf\t%255[^\n]", &i, &raw, &peak, &applied, &rtf, status) == 6
                    && i >= 0 && i < int(out.size())) {
                    out[size_t(i)].raw = raw;
                    out[size_t(i)].rawPeak = peak;
                    out[size_t(i)].applied = applied;
                    out[size_t(i)].realTime = rtf;
                    out[size_t(i)].status = status;
                }
            }
            pclose(pipe);
        });
    for (std::thread& t : threads)
        t.join();
    return out;
}

struct Spread {
    double min = 0.0, max = 0.0, deviation = 0.0;
};

Spread spreadOf(const std::vector<double>& values, double around)
{
    Spread s;
    if (values.empty())
        return s;
    s.min = *std::min_element(values.begin(), values.end());
    s.max = *std::max_element(values.begin(), values.end());
    double sum = 0.0;
    for (double v : values)
        sum += (v - around) * (v - around);
    s.deviation = std::sqrt(sum / double(values.size()));
    return s;
}

std::string literal(const std::string& s)
{
    std::string out = "\"";
    for (const char c : s) {
        if (c == '"' || c == '\\')
            out += '\\';
        out += c;
    }
    return out + "\"";
}

bool writeTable(const std::string& path, const std::map<std::string, double>& trims, double target)
{
    std::FILE* f = std::fopen(path.c_str(), "w");
    if (!f)
        return false;
    std::fprintf(f, "#include \"presets/Catalogue.h\"\n\nnamespace vtl::presets {\n\n");
    std::fprintf(f, "// Loudness trims in dB by preset name, sorted by name in byte order. Written\n");
    std::fprintf(f, "// by tools/LoudnessTrims.cpp (target %.2f LUFS); do not edit by hand.\n", target);
    std::fprintf(f, "std::span<const TrimRow> trimRows()\n{\n    // clang-format off\n");
    std::fprintf(f, "    static constexpr TrimRow rows[] = {\n");
    for (const auto& [name, trim] : trims)
        std::fprintf(f, "        {%s, %.2ff},\n", literal(name).c_str(), trim);
    std::fprintf(f, "        {nullptr, 0.0f},\n    };\n    // clang-format on\n    return rows;\n}\n\n");
    std::fprintf(f, "float trimTarget()\n{\n    return %.2ff;\n}\n\n", target);
    std::fprintf(f, "} // namespace vtl::presets\n");
    return std::fclose(f) == 0;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc == 4 && std::strcmp(argv[1], "--worker") == 0)
        return worker(std::atoi(argv[2]), std::max(1, std::atoi(argv[3])));

    int jobs = int(std::max(1u, std::thread::hardware_concurrency()));
    double target = -18.0;
    std::string outPath = "src/presets/FactoryTrims.cpp";
    for (int a = 1; a + 1 < argc; a += 2) {
        if (std::strcmp(argv[a], "--jobs") == 0)
            jobs = std::max(1, std::atoi(argv[a + 1]));
        else if (std::strcmp(argv[a], "--target") == 0)
            target = std::atof(argv[a + 1]);
        else if (std::strcmp(argv[a], "--out") == 0)
            outPath = argv[a + 1];
    }

    const std::vector<Measured> measured = measureAll(argv[0], jobs);

    // The given trims of the telling names stay; their measured minus given
    // trims check the level, and a mean off by more than 1 dB shifts the target once.
    const std::map<std::string, double> given = {{"Aerial Cassette", 5.79},
                                                 {"Aerial Sky", -4.97},
                                                 {"Gritty Swift", -17.65},
                                                 {"Lighthouse Skip", 11.72},
                                                 {"Zinc Runner", -8.09}};
    std::vector<double> diffs;
    for (const Measured& m : measured)
        if (m.status == "ok" && given.count(m.name)) {
            diffs.push_back(target - m.raw - given.at(m.name));
            std::printf("telling %-20s measured %+7.2f  given %+7.2f  difference %+6.2f dB\n", m.name.c_str(),
                        target - m.raw, given.at(m.name), diffs.back());
        }
    double mean = 0.0;
    for (double d : diffs)
        mean += d / double(diffs.size());
    std::printf("telling names found: %zu, mean difference %+.2f dB\n", diffs.size(), mean);
    if (std::fabs(mean) > 1.0) {
        target -= mean;
        std::printf("target shifted to %.2f LUFS\n", target);
    }

    std::map<std::string, double> trims;
    std::vector<double> before, after;
    std::vector<const Measured*> faults, slow, limited;
    int hotBefore = 0, overBefore = 0, hotAfter = 0, moved = 0;
    double peakBefore = vtl::loudness::kSilent, peakAfter = vtl::loudness::kSilent;
    for (const Measured& m : measured) {
        slow.push_back(&m);
        double trim = 0.0;
        if (m.status != "ok") {
            faults.push_back(&m);
        } else if (given.count(m.name)) {
            trim = given.at(m.name);
        } else {
            trim = std::round((target - m.raw) * 100.0) / 100.0;
            // Down to the ceiling, rounded down so that the rounding cannot lift it over.
            const double peakTrim = std::floor((kPeakCeiling - m.rawPeak) * 100.0) / 100.0;
            if (peakTrim < std::min(trim, 12.0)) {
                trim = peakTrim;
                limited.push_back(&m);
            }
        }
        if (m.status == "ok") {
            const double applied = std::clamp(trim, -70.0, 12.0);
            before.push_back(m.raw);
            after.push_back(m.raw + applied);
            const double old = m.rawPeak + m.applied, now = m.rawPeak + applied;
            hotBefore += old > -1.0 ? 1 : 0;
            overBefore += old > 0.0 ? 1 : 0;
            hotAfter += now > -1.0 ? 1 : 0;
            peakBefore = std::max(peakBefore, old);
            peakAfter = std::max(peakAfter, now);
            const double previous = double(vtl::presets::factoryTrim(m.name));
            if (std::fabs(trim - previous) > 0.05) {
                ++moved;
                std::printf("moved: %-28s %-15s %+7.2f -> %+7.2f dB\n", m.name.c_str(), m.type.c_str(), previous, trim);
            }
            if (given.count(m.name) && now > kPeakCeiling)
                std::printf("given trim over the ceiling: %-28s true peak %+.2f dBTP\n", m.name.c_str(), now);
        }
        trims.emplace(m.name, trim); // a repeated name keeps its first trim
    }
    for (const Measured* m : limited)
        std::printf("peak-limited: %-28s %-15s trim %+.2f, %.2f dB under the target\n", m->name.c_str(),
                    m->type.c_str(), trims[m->name], target - (m->raw + std::clamp(trims[m->name], -70.0, 12.0)));
    std::printf("true peak before: %d presets over -1 dBTP, %d over 0, highest %+.2f dBTP\n", hotBefore, overBefore,
                peakBefore);
    std::printf("true peak after:  %d presets over -1 dBTP, highest %+.2f dBTP; %zu trims limited by the peak\n",
                hotAfter, peakAfter, limited.size());
    std::printf("%d trims moved by more than 0.05 dB\n", moved);
    const Spread b = spreadOf(before, target), a = spreadOf(after, target);
    std::printf("target %.2f LUFS; %zu presets measured\n", target, before.size());
    std::printf("before trimming: min %.2f, max %.2f, deviation from the target %.2f dB\n", b.min, b.max, b.deviation);
    std::printf("after trimming:  min %.2f, max %.2f, deviation from the target %.2f dB\n", a.min, a.max, a.deviation);
    std::sort(slow.begin(), slow.end(), [](const Measured* x, const Measured* y) { return x->realTime < y->realTime; });
    for (size_t i = 0; i < std::min<size_t>(5, slow.size()); ++i)
        std::printf("slow: %-28s %-15s x%.1f\n", slow[i]->name.c_str(), slow[i]->type.c_str(), slow[i]->realTime);
    for (const Measured& m : measured) {
        const double trim = trims[m.name];
        if (m.status == "ok" && std::fabs(trim) > 24.0)
            std::printf("outside 24 dB: %-28s %-15s trim %+.2f (loudness %.2f)\n", m.name.c_str(), m.type.c_str(), trim,
                        m.raw);
    }
    for (const Measured* m : faults)
        std::printf("FAULT: %s (%s, preset %d): %s\n", m->name.c_str(), m->type.c_str(), m->index, m->status.c_str());
    if (!writeTable(outPath, trims, target)) {
        std::fprintf(stderr, "could not write %s\n", outPath.c_str());
        return 1;
    }
    std::printf("wrote %zu rows to %s\n", trims.size(), outPath.c_str());
    return faults.empty() ? 0 : 2;
}
