// Measures the loudness and peaks of every factory preset through the
// processor of its build and writes the trim table src/presets/FactoryTrims.cpp.
//   vtl_loudness_trims [--jobs N] [--target LUFS] [--out FILE]
// Each instrument preset plays the catalogue test's phrase and a big chord
// (eight notes over its type's range); the phrase's integrated loudness
// (ITU-R BS.1770), less the trim the build applied (capped at +12 dB), gives
// trim = target - loudness, rounded to 0.01 dB. A trim never lifts the true
// peak of the phrase above kPhraseCeiling nor that of the chord above
// kChordCeiling: such a preset stays quieter than the target. An effect
// preset keeps its level unless its phrase peaks over kPhraseCeiling, and
// then is trimmed down to it. The presets render in N worker processes
// (default: one per core), each run as `vtl_loudness_trims --worker K N`.
#include "LoudnessMeter.h"
#include "OutputFile.h"
#include "patch/ParamRegistry.h"
#include "plugin/OfflineRender.h"
#include "presets/Catalogue.h"
#include "presets/FactoryPresets.h"

#include <juce_events/juce_events.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <thread>
#include <vector>

namespace {

using vtl::loudness::kSilent;

// The highest true peaks a trim may give a preset, in dBTP: the catalogue
// test holds the phrase to -1 and the chord to 0; this leaves room for
// rounding and for another meter.
constexpr double kPhraseCeiling = -1.1;
constexpr double kChordCeiling = -0.1;

struct Measured {
    int index = -1; // into factoryPresets(): the planned presets, then the effect build's
    bool fx = false;
    std::string name;
    std::string type;
    double raw = kSilent;            // phrase loudness without the trim in effect
    double rawPeak = kSilent;        // phrase true peak without the trim in effect
    double rawChord = kSilent;       // chord true peak without the trim in effect
    double rawChordSample = kSilent; // chord sample peak without the trim in effect
    double applied = 0.0;            // the trim the build applied
    double realTime = 0.0;
    std::string status; // "ok", or what went wrong
};

// The trim in dB that the build of a preset applies: its master gain, since
// every recipe and effect chain leaves that at 0 dB and the build adds the
// capped trim.
double appliedTrim(const vtl::FactoryPreset& preset)
{
    const int gain = vtl::params().find("master_gain");
    const vtl::PatchFile file = preset.build();
    return gain >= 0 && size_t(gain) < file.values.size() ? double(file.values[size_t(gain)]) : 0.0;
}

bool allFinite(const juce::AudioBuffer<float>& audio)
{
    for (int ch = 0; ch < audio.getNumChannels(); ++ch)
        for (int s = 0; s < audio.getNumSamples(); ++s)
            if (!std::isfinite(audio.getSample(ch, s)))
                return false;
    return true;
}

// The phrase's true peak: the larger of the loudness meter's and the finer
// oversampled reading.
double phrasePeak(const juce::AudioBuffer<float>& audio, const vtl::loudness::Levels& levels)
{
    return std::max(levels.truePeakDb,
                    vtl::loudness::oversampledPeakDb(audio.getArrayOfReadPointers(), audio.getNumChannels(),
                                                     audio.getNumSamples()));
}

// Worker: measures presets k, k + n, ... of factoryPresets() (the planned
// presets, then the effect build's) and prints one tab-separated line each.
int worker(int k, int n)
{
    juce::ScopedJuceInitialiser_GUI juce;
    const auto list = vtl::factoryPresets();
    const int planned = vtl::presets::numPlanned();
    for (int i = k; i < int(list.size()); i += n) {
        const bool fx = i >= planned;
        const int row = fx ? i - planned : i; // the row in its build's library
        std::string status = "ok";
        vtl::loudness::Levels levels;
        double peak = kSilent, chord = kSilent, chordSample = kSilent;
        double rtf = 0.0;
        bool loaded = false;
        const vtl::plugin::RenderResult r = vtl::plugin::renderPresetPhrase(fx, row, loaded);
        if (!loaded) {
            status = "does not load";
        } else {
            rtf = r.realTimeFactor;
            levels = vtl::loudness::measure(r.audio.getArrayOfReadPointers(), r.audio.getNumChannels(),
                                            r.audio.getNumSamples(), 48000.0);
            peak = phrasePeak(r.audio, levels);
            if (!r.contentReady)
                status = "content did not arrive";
            else if (!allFinite(r.audio))
                status = "not finite";
            else if (levels.lufs <= kSilent + 1.0)
                status = "silent";
        }
        if (status == "ok" && !fx) {
            const vtl::plugin::RenderResult c = vtl::plugin::renderPresetChord(row, loaded);
            const float* const* audio = c.audio.getArrayOfReadPointers();
            chord = vtl::loudness::oversampledPeakDb(audio, c.audio.getNumChannels(), c.audio.getNumSamples());
            chordSample =
                vtl::loudness::measure(audio, c.audio.getNumChannels(), c.audio.getNumSamples(), 48000.0).samplePeakDb;
            if (!loaded || !c.contentReady)
                status = "chord: content did not arrive";
            else if (!allFinite(c.audio))
                status = "chord: not finite";
        }
        const double applied = appliedTrim(list[size_t(i)]);
        const bool ok = status == "ok";
        auto less = [&](double level) { return ok && level > kSilent ? level - applied : kSilent; };
        std::printf("%d\t%.4f\t%.4f\t%.4f\t%.4f\t%.2f\t%.2f\t%s\n", i, less(levels.lufs), less(peak), less(chord),
                    less(chordSample), applied, rtf, status.c_str());
        std::fflush(stdout);
    }
    return 0;
}

std::vector<Measured> measureAll(const char* self, int jobs)
{
    const auto list = vtl::factoryPresets();
    const int planned = vtl::presets::numPlanned();
    std::vector<Measured> out(list.size());
    for (size_t i = 0; i < out.size(); ++i) {
        out[i].index = int(i);
        out[i].fx = int(i) >= planned;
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
                double raw = 0.0, peak = 0.0, chord = 0.0, chordSample = 0.0, applied = 0.0, rtf = 0.0;
                char status[256] = {};
                if (std::sscanf(line, "%d\t%lf\t%lf\t%lf\t%lf\t%lf\t%lf\t%255[^\n]", &i, &raw, &peak, &chord,
                                &chordSample, &applied, &rtf, status)
                        == 8
                    && i >= 0 && i < int(out.size())) {
                    Measured& m = out[size_t(i)];
                    m.raw = raw;
                    m.rawPeak = peak;
                    m.rawChord = chord;
                    m.rawChordSample = chordSample;
                    m.applied = applied;
                    m.realTime = rtf;
                    m.status = status;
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

void writeRows(std::FILE* f, const char* function, const std::map<std::string, double>& trims)
{
    std::fprintf(f, "std::span<const TrimRow> %s()\n{\n    // clang-format off\n", function);
    std::fprintf(f, "    static constexpr TrimRow rows[] = {\n");
    for (const auto& [name, trim] : trims)
        std::fprintf(f, "        {%s, %.2ff},\n", literal(name).c_str(), trim);
    std::fprintf(f, "        {nullptr, 0.0f},\n    };\n    // clang-format on\n    return rows;\n}\n\n");
}

// The table's source text, formatted through a stream in memory; empty when
// that fails.
std::string tableText(const std::map<std::string, double>& trims, const std::map<std::string, double>& fxTrims,
                      double target)
{
    char* data = nullptr;
    size_t size = 0;
    std::FILE* f = open_memstream(&data, &size);
    if (!f)
        return {};
    std::fprintf(f, "#include \"presets/Catalogue.h\"\n\nnamespace vtl::presets {\n\n");
    std::fprintf(f, "// Loudness trims in dB by preset name, sorted by name in byte order. Written\n");
    std::fprintf(f, "// by tools/LoudnessTrims.cpp (target %.2f LUFS); do not edit by hand.\n", target);
    writeRows(f, "trimRows", trims);
    std::fprintf(f, "// The effect build's presets: trims down to the peak ceiling only.\n");
    writeRows(f, "fxTrimRows", fxTrims);
    std::fprintf(f, "float trimTarget()\n{\n    return %.2ff;\n}\n\n", target);
    std::fprintf(f, "} // namespace vtl::presets\n");
    const bool closed = std::fclose(f) == 0;
    std::string text = closed ? std::string(data, size) : std::string();
    std::free(data);
    return text;
}

// A trim rounded down to 0.01 dB, so that rounding never lifts a peak over its ceiling.
double downTo(double ceiling, double peak)
{
    return std::floor((ceiling - peak) * 100.0) / 100.0;
}

double capped(double trim)
{
    return std::clamp(trim, -70.0, 12.0);
}

// Presets whose level passes a threshold, counted as a before/after pair.
struct Count {
    int before = 0, after = 0;
    void add(bool was, bool is)
    {
        before += was ? 1 : 0;
        after += is ? 1 : 0;
    }
};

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
        if (!m.fx && m.status == "ok" && given.count(m.name)) {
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

    std::map<std::string, double> trims, fxTrims;
    std::vector<double> before, after;
    std::vector<const Measured*> faults, slow, byPhrase, byChord;
    Count phraseHot, phraseOver, chordHot, chordOver, chordFull, fxHot, level, plain;
    int moved = 0, measuredPlanned = 0, heldBefore = 0;
    double phraseTop[2] = {kSilent, kSilent}, chordTop[2] = {kSilent, kSilent};
    const Measured* worstChord = nullptr;
    for (const Measured& m : measured) {
        const bool ok = m.status == "ok";
        if (!ok)
            faults.push_back(&m);
        if (m.fx) {
            // Effect presets: only ever down, to the phrase's ceiling.
            const double trim = ok ? std::min(0.0, downTo(kPhraseCeiling, m.rawPeak)) : 0.0;
            fxTrims.emplace(m.name, trim);
            if (ok) {
                fxHot.add(m.rawPeak + m.applied > -1.0, m.rawPeak + trim > -1.0);
                std::printf("effect preset: %-20s phrase true peak %+6.2f -> %+6.2f dBTP, trim %+.2f\n", m.name.c_str(),
                            m.rawPeak + m.applied, m.rawPeak + trim, trim);
            }
            continue;
        }
        slow.push_back(&m);
        double trim = 0.0;
        if (ok && given.count(m.name)) {
            trim = given.at(m.name);
        } else if (ok) {
            trim = std::round((target - m.raw) * 100.0) / 100.0;
            const double phraseBound = downTo(kPhraseCeiling, m.rawPeak);
            const double chordBound = downTo(kChordCeiling, m.rawChord);
            const double bound = std::min(phraseBound, chordBound);
            if (bound < std::min(trim, 12.0)) {
                trim = bound;
                (chordBound < phraseBound ? byChord : byPhrase).push_back(&m);
            }
        }
        if (ok) {
            ++measuredPlanned;
            const double old = m.applied, now = capped(trim);
            before.push_back(m.raw);
            after.push_back(m.raw + now);
            phraseHot.add(m.rawPeak + old > -1.0, m.rawPeak + now > -1.0);
            phraseOver.add(m.rawPeak + old > 0.0, m.rawPeak + now > 0.0);
            chordHot.add(m.rawChord + old > -1.0, m.rawChord + now > -1.0);
            chordOver.add(m.rawChord + old > 0.0, m.rawChord + now > 0.0);
            chordFull.add(m.rawChordSample + old >= 0.0, m.rawChordSample + now >= 0.0);
            // Within 0.5 dB of the target, as far as the +12 dB cap lets a trim reach.
            const double reach = target - std::max(0.0, (target - m.raw) - 12.0);
            level.add(std::fabs(m.raw + old - reach) <= 0.5, std::fabs(m.raw + now - reach) <= 0.5);
            plain.add(std::fabs(m.raw + old - target) <= 0.5, std::fabs(m.raw + now - target) <= 0.5);
            heldBefore += !given.count(m.name) && old < std::min(target - m.raw, 12.0) - 0.05 ? 1 : 0;
            phraseTop[0] = std::max(phraseTop[0], m.rawPeak + old);
            phraseTop[1] = std::max(phraseTop[1], m.rawPeak + now);
            chordTop[0] = std::max(chordTop[0], m.rawChord + old);
            chordTop[1] = std::max(chordTop[1], m.rawChord + now);
            if (worstChord == nullptr || m.rawChord + old > worstChord->rawChord + worstChord->applied)
                worstChord = &m;
            const double previous = double(vtl::presets::factoryTrim(m.name));
            if (std::fabs(trim - previous) > 0.05) {
                ++moved;
                std::printf("moved: %-28s %-15s %+7.2f -> %+7.2f dB\n", m.name.c_str(), m.type.c_str(), previous, trim);
            }
            if (given.count(m.name) && (m.rawPeak + now > kPhraseCeiling || m.rawChord + now > kChordCeiling))
                std::printf("given trim over a ceiling: %-28s phrase %+.2f dBTP, chord %+.2f dBTP\n", m.name.c_str(),
                            m.rawPeak + now, m.rawChord + now);
        }
        trims.emplace(m.name, trim); // a repeated name keeps its first trim
    }
    for (const auto* list : {&byPhrase, &byChord})
        for (const Measured* m : *list)
            std::printf("peak-limited (%s): %-28s %-15s trim %+.2f, %.2f dB under the target\n",
                        list == &byPhrase ? "phrase" : "chord", m->name.c_str(), m->type.c_str(), trims[m->name],
                        target - (m->raw + capped(trims[m->name])));
    std::printf("%d instrument presets measured, target %.2f LUFS\n", measuredPlanned, target);
    std::printf("phrase, before: %d over -1 dBTP, %d over 0, highest %+.2f dBTP\n", phraseHot.before, phraseOver.before,
                phraseTop[0]);
    std::printf("phrase, after:  %d over -1 dBTP, %d over 0, highest %+.2f dBTP\n", phraseHot.after, phraseOver.after,
                phraseTop[1]);
    std::printf("chord, before: %d with samples at or over full scale, %d over -1 dBTP, %d over 0, highest %+.2f "
                "dBTP%s%s\n",
                chordFull.before, chordHot.before, chordOver.before, chordTop[0], worstChord ? " in " : "",
                worstChord ? worstChord->name.c_str() : "");
    std::printf("chord, after:  %d with samples at or over full scale, %d over -1 dBTP, %d over 0, highest %+.2f "
                "dBTP\n",
                chordFull.after, chordHot.after, chordOver.after, chordTop[1]);
    std::printf("effect presets over -1 dBTP on their phrase: %d before, %d after\n", fxHot.before, fxHot.after);
    std::printf("loudness within 0.5 dB of the target: %d before, %d after; of what the +12 dB cap lets a trim "
                "reach: %d before, %d after\n",
                plain.before, plain.after, level.before, level.after);
    std::printf("held down by a peak ceiling: %d before; %zu after (phrase %zu, chord %zu)\n", heldBefore,
                byPhrase.size() + byChord.size(), byPhrase.size(), byChord.size());
    std::printf("%d trims moved by more than 0.05 dB\n", moved);
    const Spread b = spreadOf(before, target), a = spreadOf(after, target);
    std::printf("before trimming: min %.2f, max %.2f, deviation from the target %.2f dB\n", b.min, b.max, b.deviation);
    std::printf("after trimming:  min %.2f, max %.2f, deviation from the target %.2f dB\n", a.min, a.max, a.deviation);
    std::sort(slow.begin(), slow.end(), [](const Measured* x, const Measured* y) { return x->realTime < y->realTime; });
    for (size_t i = 0; i < std::min<size_t>(5, slow.size()); ++i)
        std::printf("slow: %-28s %-15s x%.1f\n", slow[i]->name.c_str(), slow[i]->type.c_str(), slow[i]->realTime);
    for (const Measured& m : measured) {
        const double trim = m.fx ? fxTrims[m.name] : trims[m.name];
        if (m.status == "ok" && std::fabs(trim) > 24.0)
            std::printf("outside 24 dB: %-28s %-15s trim %+.2f (loudness %.2f)\n", m.name.c_str(), m.type.c_str(), trim,
                        m.raw);
    }
    for (const Measured* m : faults)
        std::printf("FAULT: %s (%s, preset %d): %s\n", m->name.c_str(), m->type.c_str(), m->index, m->status.c_str());
    const std::string table = tableText(trims, fxTrims, target);
    juce::String error = "cannot format the trim table";
    if (table.empty()
        || !vtl::tools::writeOutputFile(juce::File::getCurrentWorkingDirectory().getChildFile(outPath), table.data(),
                                        table.size(), error)) {
        std::fprintf(stderr, "vtl_loudness_trims: %s\n", error.toRawUTF8());
        return 1;
    }
    std::printf("wrote %zu rows and %zu effect rows to %s\n", trims.size(), fxTrims.size(), outPath.c_str());
    return faults.empty() ? 0 : 2;
}
