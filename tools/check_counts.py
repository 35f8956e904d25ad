#!/usr/bin/env python3
"""Fails where src/ writes a fixed count as a number instead of by its name.

    tools/check_counts.py SRC_DIR [FILE...]

The counts are those of core/Counts.h and the module sizes in MODULE_SIZES
below, read from their headers. The rule is narrow on purpose, so that an
equal number meaning something else (8 bits, a 32-sample block) passes: a
line of code (comments and strings removed) is a fault when

  1. it writes a count's value N in a count position:
       an array size or subscript      name[N]   std::array<T, N>
       a bound                         < N   <= N   >= N   > N
       a last index                    N - 1
       a clamp's upper end             std::clamp(x, lo, N)   std::clamp(x, 0, N-1 as one number)
       a second definition             constexpr int kName = N;
  2. and one of its identifiers names what that count counts (SUBJECTS:
     "lane" for the Shaper's lanes, "osc" for the oscillators; an identifier
     is split at case changes and underscores, and a part matches a word or
     its plural),
  3. and the line does not name the count itself (a static_assert that
     checks a local constant against it),
  4. and the file is not listed in OWN for that count (a module's own
     voices, chunks or vector lanes that are as many by chance).

The line in each count's own header that defines it is not checked. FILEs
given after SRC_DIR are checked as well (the planted faults of
tools/check_counts_planted.txt). Prints each fault as FILE:LINE: text and
their number (one per line, naming every count it may stand for), and
exits 1 when there is one.
"""
import os
import re
import sys

# Module sizes outside core/Counts.h: (header, record, name).
MODULE_SIZES = [
    ("content/WavetableData.h", "WavetableData", "kFrameSize"),
    ("core/DrawnCurve.h", "DrawnCurve", "kTableSize"),
    ("mod/LfoPattern.h", "LfoPattern", "kMaxPoints"),
]

# What each count counts: identifier parts that name it. A count missing
# here is not checked: kNumRobins (1 counts nothing in particular),
# kNumFilters and kNumNoiseLayers (a 2 beside a filter or noise is a stereo
# pair far more often than these counts), kControlGrid (modules run control
# blocks of their own, some of 32 samples).
SUBJECTS = {
    "kNumVoices": ["voice"],
    "kNumOscillators": ["osc", "oscillator"],
    "kNumEnvelopes": ["env", "envelope"],
    "kNumLfos": ["lfo"],
    "kNumMacros": ["macro"],
    "kNumModSources": ["source", "src"],
    "kNumFxSlots": ["slot", "fx"],
    "kNumFlowCards": ["card"],
    "kNumArps": ["arp"],
    "kNumShapers": ["shaper"],
    "kNumGlitches": ["glitch"],
    "kMaxFlowInstances": ["instance"],
    "kNumGlitchEffects": ["glitch"],
    "kNumShaperLanes": ["lane"],
    "kNumRobinStations": ["station", "robin"],
    "kNumRouteSlots": ["route"],
    "kMaxHeldNotes": ["held"],
    "kNumChopLayers": ["chop"],
    "kMaxChunk": ["chunk"],
    "WavetableData::kFrameSize": ["frame", "wavetable", "wt"],
    "DrawnCurve::kTableSize": ["curve", "drawn"],
    "LfoPattern::kMaxPoints": ["point"],
}

# Modules that own something of their own which happens to be as large as a
# count: (file, count) -> what it is.
OWN = {
    ("fx/Flanger.cpp", "kNumVoices"): "the flanger's delay voices",
    ("sampler/Sampler.h", "kNumVoices"): "the chop sampler's own voices",
    ("osc/SampleEngine.h", "kMaxChunk"): "the sample engine's streaming chunk",
    ("sampler/TapeDeck.h", "kMaxChunk"): "the deck's recording chunk",
    ("fx/ReverbEffect.h", "kNumShaperLanes"): "vector lanes",
    ("core/LaneMax.h", "kNumShaperLanes"): "vector lanes",
}

COUNT_DEF = re.compile(r"^\s*(?:static\s+)?constexpr\s+int\s+(k\w+)\s*=\s*(\d+)\s*;")
IDENT = re.compile(r"[A-Za-z_]\w*")
PART = re.compile(r"[A-Z]?[a-z]+|[A-Z]+(?![a-z])|\d+")


def positions(n):
    """The count positions of the number n."""
    v = rf"(?<![\w.]){n}(?![\w.'])"
    return [
        re.compile(rf"\w\s*\[\s*{v}\s*\]"),
        re.compile(rf"std::array\s*<[^;]*,\s*{v}\s*>"),
        re.compile(rf"(?<![<>])(?:<|<=|>=|>)\s*{v}(?!\s*[-+*/])"),
        re.compile(rf"{v}\s*-\s*1(?![\w.'])"),
        re.compile(rf"clamp\s*\([^;]*,\s*{v}\s*\)"),
        re.compile(rf"clamp\s*\([^;]*,\s*0\s*,\s*{n - 1}\s*\)"),
        re.compile(rf"constexpr\s+(?:int|size_t|int32_t)\s+\w+\s*=\s*{v}\s*;"),
    ]


def strip(text):
    """The code with comments, string and character literals blanked (lines kept)."""
    out = []
    i = 0
    n = len(text)
    while i < n:
        c = text[i]
        if text.startswith("//", i):
            j = text.find("\n", i)
            i = n if j < 0 else j
        elif text.startswith("/*", i):
            j = text.find("*/", i + 2)
            j = n if j < 0 else j + 2
            out.append("\n" * text.count("\n", i, j))
            i = j
        elif c == '"' or c == "'":
            j = i + 1
            while j < n and text[j] != c and text[j] != "\n":
                j += 2 if text[j] == "\\" else 1
            out.append(c + c)
            i = j + 1
        else:
            out.append(c)
            i += 1
    return "".join(out)


def parts(line):
    """Lower-case parts of every identifier on the line."""
    found = set()
    for ident in IDENT.findall(line):
        for p in PART.findall(ident):
            found.add(p.lower())
    return found


def names(word, found):
    return word in found or word + "s" in found or word + "es" in found


def read_counts(src):
    """{name: (value, defining file, line)} for Counts.h and MODULE_SIZES."""
    counts = {}
    path = os.path.join(src, "core/Counts.h")
    with open(path, encoding="utf-8") as f:
        for k, line in enumerate(f, 1):
            m = COUNT_DEF.match(line)
            if m:
                counts[m.group(1)] = (int(m.group(2)), "core/Counts.h", k)
    for header, record, name in MODULE_SIZES:
        with open(os.path.join(src, header), encoding="utf-8") as f:
            for k, line in enumerate(f, 1):
                m = COUNT_DEF.match(line)
                if m and m.group(1) == name:
                    counts[f"{record}::{name}"] = (int(m.group(2)), header, k)
    return counts


def main():
    if len(sys.argv) < 2:
        print(__doc__.strip(), file=sys.stderr)
        return 2
    src = os.path.abspath(sys.argv[1])
    counts = read_counts(src)
    missing = [n for n in SUBJECTS if n not in counts]
    if missing:
        print("counts not found where they are defined: " + ", ".join(missing), file=sys.stderr)
        return 2
    rules = []
    for name, words in SUBJECTS.items():
        value, header, line = counts[name]
        rules.append((name, words, positions(value), (header, line)))

    paths = []
    for root, _, files in os.walk(src):
        for f in sorted(files):
            if f.endswith((".h", ".cpp")):
                path = os.path.join(root, f)
                paths.append((path, os.path.relpath(path, src)))
    paths += [(os.path.abspath(f), os.path.basename(f)) for f in sys.argv[2:]]

    faults = []
    for path, rel in paths:
        with open(path, encoding="utf-8") as fh:
            text = fh.read()
        raw = text.split("\n")
        for k, line in enumerate(strip(text).split("\n"), 1):
            if not any(ch.isdigit() for ch in line):
                continue
            found = None
            hits = []
            for name, words, pats, home in rules:
                if (rel, k) == home or name.split("::")[-1] in line or (rel, name) in OWN:
                    continue
                if not any(p.search(line) for p in pats):
                    continue
                if found is None:
                    found = parts(line)
                if any(names(w, found) for w in words):
                    hits.append(f"{name} = {counts[name][0]}")
            if hits:
                faults.append(f"{rel}:{k}: {' or '.join(hits)}: {raw[k - 1].strip()}")
    for fault in faults:
        print(fault)
    if faults:
        print(f"{len(faults)} count(s) written as numbers; use the named count (tools/check_counts.py)")
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
