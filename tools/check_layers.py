#!/usr/bin/env python3
"""Fails on any #include in src/ that reaches a layer its own does not build on.

    tools/check_layers.py SRC_DIR LAYER:FOLDER[:BELOW,...]...

The layers come lowest first (src/CMakeLists.txt passes its VTL_LAYERS); BELOW
names the layers a layer builds on directly, each listed before it. A file may
include its own layer and every layer reached through BELOW, directly or
through others. A file belongs to the layer of the longest folder that
contains it; app/ sits above every layer. Prints each offending line and
exits 1.
"""
import os
import re
import sys

INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"')


def read_layers(entries):
    """(folder, name) pairs in the given order and each layer's reachable set, or an error text."""
    layers = []
    reach = {}
    for entry in entries:
        name, _, rest = entry.partition(":")
        folder, _, below = rest.partition(":")
        below = [b for b in below.split(",") if b]
        for b in below:
            if b not in reach:
                return None, None, f"layer {name}: '{b}' is not a layer listed before it"
        reach[name] = {name}.union(*(reach[b] for b in below))
        layers.append((folder.strip("/"), name))
    layers.append(("app", "app"))
    reach["app"] = set(reach).union({"app"})
    return layers, reach, None


def main():
    if len(sys.argv) < 3:
        print(__doc__.strip(), file=sys.stderr)
        return 2
    src = os.path.abspath(sys.argv[1])
    layers, reach, error = read_layers(sys.argv[2:])
    if error:
        print(error, file=sys.stderr)
        return 2
    by_length = sorted(layers, key=lambda l: -len(l[0]))

    def layer_of(rel):
        for folder, name in by_length:
            if rel == folder or rel.startswith(folder + "/"):
                return name
        return None

    faults = []
    for root, _, files in os.walk(src):
        for f in sorted(files):
            if not f.endswith((".h", ".cpp")):
                continue
            path = os.path.join(root, f)
            rel = os.path.relpath(path, src)
            name = layer_of(rel)
            if name is None:
                faults.append(f"src/{rel}: not in any layer; add its folder to VTL_LAYERS")
                continue
            with open(path, encoding="utf-8", errors="replace") as fh:
                for number, line in enumerate(fh, 1):
                    m = INCLUDE.match(line)
                    if not m:
                        continue
                    target = m.group(1)
                    if os.path.exists(os.path.join(root, target)):
                        target = os.path.relpath(os.path.join(root, target), src)
                    elif not os.path.exists(os.path.join(src, target)):
                        continue  # a system or framework header
                    other = layer_of(target)
                    if other is not None and other not in reach[name]:
                        faults.append(f"src/{rel}:{number}: {line.strip()}   ({name} does not build on {other})")
    for fault in faults:
        print(fault)
    if faults:
        print(f"{len(faults)} include(s) against the layers", file=sys.stderr)
        return 1
    print("layers kept")
    return 0


if __name__ == "__main__":
    sys.exit(main())
