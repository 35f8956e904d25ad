/*
 * Turns a SoundFont 2 file held in memory into a list of presets or into one sampled instrument.
 * The parser copies the record tables out of the RIFF chunks but leaves the audio words where they
 * are, so the byte vector must outlive the import that reads them. A shared resolver then joins
 * preset zones with instrument zones and hands each overlapping pair to a visitor, which counts it
 * for a listing or stores it for an import. Each call has its own work budget and scratch memory,
 * and once the budget is spent the whole result is dropped.
 */
#include "content/SoundFont.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>

namespace vtl::sf2 {

namespace {

// Real instruments resolve to hundreds of zones; this bounds a hostile file.
constexpr size_t kMaxResolvedZones = 16384;

// Steps (bags walked, generators applied, zone pairs tried; a zone kept
// costs more, it copies its generators) one listing or import may take: the
// 16-bit indices of a small file can make zones overlap and multiply into
// hours of work, while a real file needs about one step per few bytes.
constexpr uint64_t kWorkPerByte = 4;
// Small files get this much on top: 1000 bytes allow 4 * 1000 + 524288 = 528288 steps.
constexpr uint64_t kWorkFloor = 1u << 19;
// Charged on top of the single step for trying the pair, so a zone that is kept costs 17.
constexpr uint64_t kWorkPerZone = 16;
constexpr const char* kTooComplex = "the SoundFont's zones are too many for its size";

// A countdown of steps shared by all loops of one listing or import, so that nested loops cannot
// each spend a full allowance.
class Work {
public:
    explicit Work(size_t bytes) : left_(kWorkPerByte * uint64_t(bytes) + kWorkFloor) {}

    // False once the budget is spent.
    bool step(uint64_t n = 1)
    {
        // A request that does not fit also spends what is left, so a smaller one cannot succeed
        // afterwards and every loop winds down.
        if (left_ < n) {
            left_ = 0;
            over_ = true;
            return false;
        }
        left_ -= n;
        return true;
    }
    bool over() const { return over_; }

private:
    uint64_t left_;
    bool over_ = false;
};

// One generator record. The amount and the lo/hi pair are the same two bytes, read as a word or as
// a range.
struct Gen {
    uint32_t number = 0;
    uint16_t amount = 0;
    uint8_t lo = 0;
    uint8_t hi = 0;
};

// A preset's bags run from its own bag index to that of the next header, so the last header only
// marks the end.
struct Phdr {
    std::string name;
    int preset = 0;
    int bank = 0;
    uint32_t bag = 0;
};

struct Inst {
    std::string name;
    uint32_t bag = 0;
};

struct Shdr {
    std::string name;
    uint32_t start = 0, end = 0, loopStart = 0, loopEnd = 0, rate = 0;
    uint8_t pitch = 60;
    int8_t correction = 0;
    uint16_t link = 0;
    uint16_t type = 0;
};

// The tables as read, with indices still unchecked: whoever follows one must test it against the
// size of its target. The smpl offset and size are in bytes.
struct Parsed {
    uint64_t smplOffset = 0;
    uint64_t smplSize = 0;
    bool smplFound = false;
    std::vector<Phdr> phdr;
    std::vector<uint32_t> pbag;
    std::vector<Gen> pgen;
    std::vector<uint32_t> ibag;
    std::vector<Gen> igen;
    std::vector<Inst> inst;
    std::vector<Shdr> shdr;
};

// Generator values of one zone, indexed by generator number 0 to 60. The presence flags tell an
// explicit zero from a default.
struct ZoneGens {
    std::array<int32_t, 61> value{};
    std::array<bool, 61> present{};
    ZoneGens()
    {
        // Low byte 0 and high byte 127: a zone that sets no key or velocity range covers
        // everything.
        value[43] = 0x7F00;
        value[44] = 0x7F00;
    }
};

// A preset zone joined with an instrument zone: the ranges both cover.
struct Pair {
    size_t shdr = 0;
    int keyLo = 0, keyHi = 127, velLo = 0, velHi = 127;
    int coarse = 0;
    int fine = 0;
};

// A pair with its instrument zone's generators, as an import keeps it.
struct Resolved : Pair {
    ZoneGens gens;
};

// Built from single bytes, so neither alignment nor the host's byte order matters.
uint16_t u16(const uint8_t* p)
{
    return uint16_t(p[0] | (p[1] << 8));
}

uint32_t u32(const uint8_t* p)
{
    return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}

// Names fill at most 20 bytes and need no closing zero. Padding spaces at the end are dropped.
std::string fixedName(const uint8_t* p)
{
    size_t n = 0;
    while (n < 20 && p[n] != 0)
        ++n;
    std::string s(reinterpret_cast<const char*>(p), n);
    while (!s.empty() && s.back() == ' ')
        s.pop_back();
    return s;
}

// Returns false so that the parser can report and leave in one statement.
bool fail(std::string* error, const char* text)
{
    if (error)
        *error = text;
    return false;
}

struct Span {
    uint64_t offset = 0;
    uint64_t size = 0;
    bool found = false;
};

bool parse(const std::vector<uint8_t>& data, Parsed& out, std::string* error)
{
    const uint8_t* d = data.data();
    const uint64_t size = data.size();
    if (size < 12 || std::memcmp(d, "RIFF", 4) != 0 || std::memcmp(d + 8, "sfbk", 4) != 0)
        return fail(error, "not a SoundFont 2 file (no RIFF sfbk header)");
    // The RIFF size leaves out the first 8 bytes. The sum is made in 64 bits so it cannot wrap,
    // and is capped at the bytes really present.
    const uint64_t end = std::min<uint64_t>(uint64_t(u32(d + 4)) + 8, size);
    if (size < 20 || end < 13)
        return fail(error, "no sample data (sdta/smpl) in the SoundFont");

    const char* names[9] = {"phdr", "pbag", "pmod", "pgen", "inst", "ibag", "imod", "igen", "shdr"};
    std::array<Span, 9> pdta{};
    uint64_t pos = 12;
    // Since pos < end <= size, the unsigned subtraction cannot wrap, and 8 bytes are there for the
    // chunk's tag and length.
    while (pos < end && size - pos >= 8) {
        const uint64_t chunkSize = u32(d + pos + 4);
        const uint64_t body = pos + 8;
        // Checked by subtraction against the real size, so everything inside an accepted chunk can
        // be read without further tests.
        if (chunkSize > size - body)
            return fail(error, "truncated SoundFont chunk");
        if (std::memcmp(d + pos, "LIST", 4) == 0 && chunkSize >= 4) {
            const bool sdta = std::memcmp(d + body, "sdta", 4) == 0;
            const bool isPdta = std::memcmp(d + body, "pdta", 4) == 0;
            const uint64_t listEnd = body + chunkSize;
            uint64_t sub = body + 4;
            // The list's end is already known to lie within the data, so sub-chunks need checking
            // only against it.
            while (sub + 8 <= listEnd) {
                const uint64_t subSize = u32(d + sub + 4);
                const uint64_t subBody = sub + 8;
                if (subSize > listEnd - subBody)
                    return fail(error, "truncated SoundFont sub-chunk");
                if (sdta && std::memcmp(d + sub, "smpl", 4) == 0) {
                    out.smplOffset = subBody;
                    out.smplSize = subSize;
                    out.smplFound = true;
                }
                // When a table occurs twice, the later one replaces the earlier.
                if (isPdta)
                    for (size_t k = 0; k < 9; ++k)
                        if (std::memcmp(d + sub, names[k], 4) == 0)
                            pdta[k] = {subBody, subSize, true};
                // Chunks are padded to an even length: a size of 5 moves on by 6.
                sub = subBody + subSize + (subSize & 1);
            }
        }
        pos = body + chunkSize + (chunkSize & 1);
    }
    if (!out.smplFound)
        return fail(error, "no sample data (sdta/smpl) in the SoundFont");
    // All nine tables must be present, even pmod and imod, whose contents are not read.
    for (const Span& s : pdta)
        if (!s.found)
            return fail(error, "incomplete preset data (pdta) in the SoundFont");

    // Visits whole records only: a phdr table of 80 bytes yields two of 38 and ignores the last 4.
    auto records = [&](const Span& s, uint64_t recSize, auto&& read) {
        for (uint64_t r = 0; r + recSize <= s.size; r += recSize)
            read(d + s.offset + r);
    };
    records(pdta[0], 38, [&](const uint8_t* p) {
        out.phdr.push_back({fixedName(p), u16(p + 20), u16(p + 22), u16(p + 24)});
    });
    // Only the first word of a bag is kept, the index of its first generator.
    auto bags = [](std::vector<uint32_t>& v) { return [&v](const uint8_t* p) { v.push_back(u16(p)); }; };
    auto gens = [](std::vector<Gen>& v) {
        return [&v](const uint8_t* p) { v.push_back({u16(p), u16(p + 2), p[2], p[3]}); };
    };
    records(pdta[1], 4, bags(out.pbag));
    records(pdta[3], 4, gens(out.pgen));
    records(pdta[4], 22, [&](const uint8_t* p) { out.inst.push_back({fixedName(p), u16(p + 20)}); });
    records(pdta[5], 4, bags(out.ibag));
    records(pdta[7], 4, gens(out.igen));
    records(pdta[8], 46, [&](const uint8_t* p) {
        Shdr h;
        h.name = fixedName(p);
        h.start = u32(p + 20);
        h.end = u32(p + 24);
        h.loopStart = u32(p + 28);
        h.loopEnd = u32(p + 32);
        h.rate = u32(p + 36);
        h.pitch = p[40];
        h.correction = int8_t(p[41]);
        h.link = u16(p + 42);
        h.type = u16(p + 44);
        out.shdr.push_back(std::move(h));
    });
    // The last preset and instrument headers are end markers, so one usable entry takes two
    // records.
    if (out.phdr.size() < 2 || out.inst.size() < 2 || out.shdr.empty())
        return fail(error, "the SoundFont has no presets");
    return true;
}

// Stores one generator over any earlier value, so the last one in a zone wins. Numbers above 60
// have no slot and are ignored.
void applyGen(ZoneGens& z, const Gen& g)
{
    if (g.number > 60)
        return;
    int32_t v;
    // Indices and flags stay unsigned: instrument 40000 would otherwise become -25536. Ranges are
    // packed as low + 256 * high, so keys 36 to 60 give 15396. The rest are signed, so 0xFFFF
    // means -1.
    if (g.number == 41 || g.number == 53 || g.number == 54)
        v = g.amount;
    else if (g.number == 43 || g.number == 44)
        v = int32_t(g.lo) + 256 * int32_t(g.hi);
    else
        v = int16_t(g.amount);
    z.value[g.number] = v;
    z.present[g.number] = true;
}

// Replaces `zones` with the zones of bags firstBag..lastBag-1 (the vector's
// memory is reused).
void zonesOf(uint32_t firstBag, uint32_t lastBag, const std::vector<uint32_t>& bagList, const std::vector<Gen>& genList,
             uint32_t terminal, Work& work, std::vector<ZoneGens>& zones)
{
    zones.clear();
    ZoneGens global;
    // A bag's generators end where the next bag's begin, so the last bag in the list can only
    // serve as an end.
    for (uint64_t b = firstBag; b < lastBag && b + 1 < bagList.size(); ++b) {
        if (!work.step())
            return;
        // Each zone starts from the global zone's values and overrides them with its own.
        ZoneGens z = global;
        bool terminated = false;
        // Capped at the generator list. If the indices run backwards, the loop below simply does
        // nothing.
        const uint64_t g1 = std::min<uint64_t>(bagList[size_t(b + 1)], genList.size());
        for (uint64_t g = bagList[size_t(b)]; g < g1; ++g) {
            if (!work.step())
                return;
            applyGen(z, genList[size_t(g)]);
            terminated = terminated || genList[size_t(g)].number == terminal;
        }
        // A zone counts only if it names its instrument or sample. Without that, the first bag
        // supplies the defaults for those after it, and a later bag is dropped.
        if (terminated)
            zones.push_back(z);
        else if (b == firstBag)
            global = z;
    }
}

// Memory one listing or import reuses from preset to preset: allocating and
// releasing it for each preset cost more than the work itself (fresh pages
// for every large vector). The zones of the instrument resolved last are
// kept: presets and their zones often name the same instrument again.
struct Scratch {
    std::vector<ZoneGens> presetZones;
    int64_t instrument = -1; // whose zones instrumentZones holds
    std::vector<ZoneGens> instrumentZones;
};

// Calls visit(pair, instrument zone) for each zone of preset p, at most
// kMaxResolvedZones; stops early (with `work` over) when the budget runs out.
template <typename Visit>
void resolvePreset(const Parsed& f, size_t p, Work& work, Scratch& scratch, Visit&& visit)
{
    size_t visited = 0;
    // If the budget ends here the list is cut short, but nothing more is visited, because the
    // steps below fail too.
    zonesOf(f.phdr[p].bag, f.phdr[p + 1].bag, f.pbag, f.pgen, 41, work, scratch.presetZones);
    for (const ZoneGens& pzone : scratch.presetZones) {
        const int64_t i = pzone.value[41];
        // The last instrument is the end marker, and the next one's bag index is needed below.
        if (i < 0 || uint64_t(i) + 1 >= f.inst.size())
            continue;
        if (scratch.instrument != i) {
            // Cleared before the refill, so a list cut short by the budget is never taken for this
            // instrument's full set.
            scratch.instrument = -1;
            zonesOf(f.inst[size_t(i)].bag, f.inst[size_t(i + 1)].bag, f.ibag, f.igen, 53, work,
                    scratch.instrumentZones);
            if (work.over())
                return;
            scratch.instrument = i;
        }
        for (const ZoneGens& izone : scratch.instrumentZones) {
            // Paid before the tests, so pairs that are rejected use up the budget too.
            if (!work.step())
                return;
            const int64_t s = izone.value[53];
            if (s < 0 || uint64_t(s) >= f.shdr.size())
                continue;
            Pair r;
            r.shdr = size_t(s);
            // Keeps the overlap of both ranges: preset keys 0 to 60 with instrument keys 48 to 127
            // give 48 to 60.
            r.keyLo = std::max(pzone.value[43] & 0xFF, izone.value[43] & 0xFF);
            r.keyHi = std::min((pzone.value[43] >> 8) & 0xFF, (izone.value[43] >> 8) & 0xFF);
            r.velLo = std::max(pzone.value[44] & 0xFF, izone.value[44] & 0xFF);
            r.velHi = std::min((pzone.value[44] >> 8) & 0xFF, (izone.value[44] >> 8) & 0xFF);
            if (r.keyHi < r.keyLo || r.velHi < r.velLo)
                continue;
            // Preset tuning adds to the instrument's instead of replacing it.
            r.coarse = pzone.value[51] + izone.value[51];
            r.fine = pzone.value[52] + izone.value[52];
            if (!work.step(kWorkPerZone))
                return;
            visit(r, izone);
            // Reaching this cap is not an error: the preset keeps the zones visited so far and
            // work is not over.
            if (++visited >= kMaxResolvedZones)
                return;
        }
    }
}

// A stretch of the smpl chunk in 16-bit words, with the end exclusive.
struct Bounds {
    int64_t start = 0;
    int64_t end = 0;
    bool playable = false;
};

Bounds boundsOf(const Parsed& f, size_t shdr, const ZoneGens& gens)
{
    const Shdr& h = f.shdr[shdr];
    const int64_t W = int64_t(f.smplSize / 2);
    const auto& g = gens.value;
    Bounds b;
    // The coarse offset counts in blocks of 32768 words: start 1000 with fine 24 and coarse 1
    // gives 33792. Clamping to the chunk is what lets the word reader go without a check.
    b.start = std::clamp<int64_t>(int64_t(h.start) + g[0] + 32768 * int64_t(g[4]), 0, W);
    b.end = std::clamp<int64_t>(int64_t(h.end) + g[1] + 32768 * int64_t(g[12]), 0, W);
    // Fewer than 2 words cannot be played, nor can samples with type bit 0x10 (compressed) or
    // 0x8000.
    b.playable = b.end - b.start >= 2 && (h.type & 0x10) == 0 && (h.type & 0x8000) == 0;
    return b;
}

// Scales to -1 up to just below 1. The index k must lie within bounds that were clamped to the
// chunk.
float word(const std::vector<uint8_t>& data, const Parsed& f, int64_t k)
{
    return float(int16_t(u16(data.data() + f.smplOffset + uint64_t(k) * 2))) / 32768.0f;
}

} // namespace

std::vector<uint8_t> readFile(const std::string& path)
{
    std::vector<uint8_t> bytes;
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (!file)
        return bytes;
    // Stays -1 when seeking fails, which then gives an empty result, as an empty file does.
    long size = -1;
    if (std::fseek(file, 0, SEEK_END) == 0)
        size = std::ftell(file);
    if (size > 0 && std::fseek(file, 0, SEEK_SET) == 0) {
        bytes.resize(size_t(size));
        // A short read discards everything, so callers never parse part of a file.
        if (std::fread(bytes.data(), 1, bytes.size(), file) != bytes.size())
            bytes.clear();
    }
    std::fclose(file);
    return bytes;
}

std::vector<PresetInfo> listPresets(const std::vector<uint8_t>& data, std::string* error)
{
    Parsed f;
    if (!parse(data, f, error))
        return {};
    std::vector<PresetInfo> out;
    Work work(data.size());
    Scratch scratch;
    for (size_t p = 0; p + 1 < f.phdr.size(); ++p) {
        // Each preset costs a step even without zones, so a long list of empty presets is bounded
        // too.
        if (!work.step()) {
            fail(error, kTooComplex);
            return {};
        }
        PresetInfo info;
        info.name = f.phdr[p].name;
        info.bank = f.phdr[p].bank;
        info.program = f.phdr[p].preset;
        resolvePreset(f, p, work, scratch, [&](const Pair& r, const ZoneGens& gens) {
            // Both halves of a stereo pair are counted here, while an import joins them into one
            // sample.
            info.zoneCount += boundsOf(f, r.shdr, gens).playable ? 1 : 0;
        });
        if (work.over()) {
            fail(error, kTooComplex);
            return {};
        }
        out.push_back(std::move(info));
    }
    return out;
}

std::shared_ptr<OrganicsData> importPreset(const std::vector<uint8_t>& data, int presetIndex, std::string* error)
{
    Parsed f;
    if (!parse(data, f, error))
        return nullptr;
    // The index is the position in the preset list, which has one entry for each header but the
    // end marker.
    if (presetIndex < 0 || size_t(presetIndex) + 1 >= f.phdr.size()) {
        fail(error, "no such preset in the SoundFont");
        return nullptr;
    }
    auto inst = std::make_shared<OrganicsData>();
    inst->name = f.phdr[size_t(presetIndex)].name.empty() ? "SoundFont preset" : f.phdr[size_t(presetIndex)].name;
    inst->category = "User";
    inst->model = 14;

    Work work(data.size());
    Scratch scratch;
    std::vector<Resolved> zones;
    resolvePreset(f, size_t(presetIndex), work, scratch, [&](const Pair& r, const ZoneGens& gens) {
        // The generators are copied because the scratch list they sit in is overwritten when
        // another instrument is resolved.
        zones.push_back({r, gens});
    });
    if (work.over()) {
        fail(error, kTooComplex);
        return nullptr;
    }
    // Memory grows with the file: at most 4 W + 2^20 frames in all.
    const uint64_t budget = 4 * (f.smplSize / 2) + (1u << 20);
    // Counts frames per channel. With 2000000 bytes of audio the limit is 4 * 1000000 + 1048576 =
    // 5048576.
    uint64_t copied = 0;
    // Marks zones already taken as the second channel of an earlier one, so they do not become
    // samples of their own.
    std::vector<bool> used(zones.size(), false);
    bool compressed = false;
    for (size_t z = 0; z < zones.size(); ++z) {
        if (used[z])
            continue;
        const Resolved& r = zones[z];
        const Shdr& h = f.shdr[r.shdr];
        const Bounds b = boundsOf(f, r.shdr, r.gens);
        if (!b.playable) {
            // Remembered only to choose the error text if no zone at all can be used.
            compressed = compressed || (h.type & 0x10) != 0;
            continue;
        }
        const Resolved* partner = nullptr;
        // One side of a stereo pair looks for the other among later zones: it must use the linked
        // sample and have exactly the same key and velocity ranges.
        if (h.type & (2 | 4)) {
            for (size_t k = z + 1; k < zones.size(); ++k) {
                const Resolved& o = zones[k];
                if (!used[k] && o.shdr == h.link && o.keyLo == r.keyLo && o.keyHi == r.keyHi && o.velLo == r.velLo
                    && o.velHi == r.velHi) {
                    used[k] = true;
                    partner = &o;
                    break;
                }
            }
        }
        // Without a playable partner the sample stays mono.
        const Bounds pb = partner ? boundsOf(f, partner->shdr, partner->gens) : Bounds{};
        const uint64_t frames = uint64_t(b.end - b.start);
        // Frame counts and loop points are stored as 32-bit integers.
        if (frames > uint64_t(INT32_MAX))
            continue;
        const uint64_t cost = frames * (pb.playable ? 2 : 1);
        // Only this zone is skipped; a smaller one further on may still fit.
        if (copied + cost > budget)
            continue;
        copied += cost;

        auto s = std::make_shared<SampleData>();
        s->name = h.name;
        s->category = "User";
        // A rate outside 400 to 384000 is replaced, so later code never meets zero.
        s->sampleRate = h.rate >= 400 && h.rate <= 384000 ? double(h.rate) : 44100.0;
        s->numFrames = int32_t(frames);
        s->left.resize(size_t(frames));
        for (uint64_t i = 0; i < frames; ++i)
            s->left[size_t(i)] = word(data, f, b.start + int64_t(i));
        if (pb.playable) {
            s->numChannels = 2;
            // The right channel takes the left's length: a shorter partner ends in silence and a
            // longer one is cut.
            s->right.assign(size_t(frames), 0.0f);
            for (uint64_t i = 0; i < frames && pb.start + int64_t(i) < pb.end; ++i)
                s->right[size_t(i)] = word(data, f, pb.start + int64_t(i));
            // The zone's own audio was read into left. If it is the right side, the channels trade
            // places, while rate, tuning and loop still come from this zone.
            if (h.type & 2)
                std::swap(s->left, s->right);
        }
        int root = 60;
        // The zone's root key comes first, then the sample header's pitch, then 60. The presence
        // flag matters because an unset value reads as 0, itself a valid key.
        if (r.gens.present[58] && r.gens.value[58] >= 0 && r.gens.value[58] <= 127)
            root = r.gens.value[58];
        else if (h.pitch < 128)
            root = h.pitch;
        // Tuning up lowers the root note, so every key plays higher: root 60 with coarse 1 and
        // fine 50 gives 58.5.
        s->rootNote = float(root - r.coarse) - float(r.fine + h.correction) / 100.0f;
        if (r.gens.value[54] & 1) {
            const auto& g = r.gens.value;
            const int64_t ls = int64_t(h.loopStart) + g[2] + 32768 * int64_t(g[45]);
            const int64_t le = int64_t(h.loopEnd) + g[3] + 32768 * int64_t(g[50]);
            // A loop must lie inside the trimmed sample and span more than 2 frames; otherwise the
            // defaults of -1 stay and there is none. With a start of 1000, loop points 1500 and
            // 2500 become 500 and 1500.
            if (ls >= b.start && le > ls + 2 && le <= b.end) {
                s->loopStart = int32_t(ls - b.start);
                s->loopEnd = int32_t(le - b.start);
            }
        }
        // One peak covers both channels. The right one is empty for mono and adds nothing, and
        // silence gives 0.
        float peak = 0.0f;
        for (float x : s->left)
            peak = std::max(peak, std::fabs(x));
        for (float x : s->right)
            peak = std::max(peak, std::fabs(x));
        s->peak = peak;

        inst->zoneSamples.push_back(std::move(s));
        // The key is stored without tuning, which is held only in the sample's root note. These
        // lists grow in step, one entry per sample, with four range values in params.
        inst->zoneRootKeys.push_back(root);
        for (int v : {r.keyLo, r.keyHi, r.velLo, r.velHi})
            inst->params.push_back(float(v));
        inst->zoneTopVelocities.push_back(r.velHi);
    }
    if (inst->zoneSamples.empty()) {
        fail(error,
             compressed ? "compressed (SF3) samples are not supported yet" : "the preset has no playable samples");
        return nullptr;
    }
    return inst;
}

} // namespace vtl::sf2
