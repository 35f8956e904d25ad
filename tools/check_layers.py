#!/usr/bin/env python3
"""Fails on any #include in src/ that reaches a layer above the including file's.

    tools/check_layers.py SRC_DIR LAYER:FOLDER...

The layers come lowest first (src/CMakeLists.txt passes its VTL_LAYERS); a
file belongs to the layer of the longest folder that contains it. app/ sits
above every layer. Prints each offending line and exits 1.
"""
import os
import re
import sys

INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"')


def main():
    if len(sys.argv) < 3:
        print(__doc__.strip(), file=sys.stderr)
        return 2
    src = os.path.abspath(sys.argv[1])
    layers = []  # (folder, name, rank)
    for rank, entry in enumerate(sys.argv[2:]):
        name, _, folder = entry.partition(":")
        layers.append((folder.strip("/"), name, rank))
    layers.append(("app", "app", len(layers)))
    by_length = sorted(layers, key=lambda l: -len(l[0]))

    def layer_of(rel):
        for folder, name, rank in by_length:
            if rel == folder or rel.startswith(folder + "/"):
                return name, rank
        return None, None

    faults = []
    for root, _, files in os.walk(src):
        for f in sorted(files):
            if not f.endswith((".h", ".cpp")):
                continue
            path = os.path.join(root, f)
            rel = os.path.relpath(path, src)
            name, rank = layer_of(rel)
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
                    other, other_rank = layer_of(target)
                    if other is not None and other_rank > rank:
                        faults.append(f"src/{rel}:{number}: {line.strip()}   ({name} reaches up to {other})")
    for fault in faults:
        print(fault)
    if faults:
        print(f"{len(faults)} include(s) against the layer order", file=sys.stderr)
        return 1
    print("layer order kept")
    return 0


if __name__ == "__main__":
    sys.exit(main())
