#!/usr/bin/env python3
"""Checks the #include "folder/..." lines of src/ against the layer table in
src/layers.cmake: prints every include whose arrow runs the wrong way (or to a
folder the table does not know) as file:line and fails when there is one."""
import pathlib
import re
import sys

SET_LINE = re.compile(r'^\s*set\(\s*(CORVID_LAYERS|CORVID_LAYER_USES_(\w+)|CORVID_PROGRAM_DIRS)\b([^)]*)\)', re.M)
INCLUDE_LINE = re.compile(r'^\s*#\s*include\s*"([^"/]+)/')


def read_table(path):
    layers, programs, uses = [], [], {}
    for m in SET_LINE.finditer(path.read_text(encoding='utf-8')):
        words = m.group(3).split()
        if m.group(1) == 'CORVID_LAYERS':
            layers = words
        elif m.group(1) == 'CORVID_PROGRAM_DIRS':
            programs = words
        else:
            uses[m.group(2)] = set(words)
    if not layers:
        sys.exit(f'{path}: no CORVID_LAYERS line')
    allowed = {layer: uses.get(layer, set()) | {layer} for layer in layers}
    for program in programs:
        allowed[program] = set(layers) | {program} | uses.get(program, set())
    return allowed


def main():
    src = pathlib.Path(sys.argv[1] if len(sys.argv) > 1 else pathlib.Path(__file__).resolve().parents[2] / 'src')
    allowed = read_table(src / 'layers.cmake')
    faults = []
    for path in sorted(src.rglob('*')):
        if path.suffix not in ('.h', '.hpp', '.cpp', '.cc') or not path.is_file():
            continue
        rel = path.relative_to(src)
        if len(rel.parts) < 2:
            continue
        folder = rel.parts[0]
        for number, line in enumerate(path.read_text(encoding='utf-8', errors='replace').splitlines(), 1):
            m = INCLUDE_LINE.match(line)
            if not m:
                continue
            target = m.group(1)
            if folder not in allowed:
                faults.append(f'src/{rel}:{number}: folder "{folder}" is not in the layer table')
            elif target not in allowed[folder]:
                faults.append(f'src/{rel}:{number}: {folder} may not include {target}: {line.strip()}')
    for fault in faults:
        print(fault)
    if faults:
        print(f'{len(faults)} include(s) against the layer table in {src / "layers.cmake"}')
        return 1
    return 0


if __name__ == '__main__':
    sys.exit(main())
