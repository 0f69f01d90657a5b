#!/usr/bin/env python3
"""Checks the #include "folder/..." lines of src/ against the layer table in
src/layers.cmake: prints every include whose arrow runs the wrong way (or to a
folder the table does not know) as file:line and fails when there is one.
Inside the window's layer (src/ui) the same holds for its areas: a file of
src/ui/AREA may include "ui/OTHER/..." only where the area table lets AREA use
OTHER, and every file of src/ui sits in an area folder."""
import pathlib
import re
import sys

SET_LINE = re.compile(
    r'^\s*set\(\s*(CORVID_LAYERS|CORVID_LAYER_USES_(\w+)|CORVID_PROGRAM_DIRS|CORVID_UI_AREAS|CORVID_UI_AREA_USES_(\w+))\b([^)]*)\)',
    re.M)
INCLUDE_LINE = re.compile(r'^\s*#\s*include\s*"([^"]+)"')
UI = 'ui'


def read_table(path):
    layers, programs, areas, uses, area_uses = [], [], [], {}, {}
    for m in SET_LINE.finditer(path.read_text(encoding='utf-8')):
        words = m.group(4).split()
        if m.group(1) == 'CORVID_LAYERS':
            layers = words
        elif m.group(1) == 'CORVID_PROGRAM_DIRS':
            programs = words
        elif m.group(1) == 'CORVID_UI_AREAS':
            areas = words
        elif m.group(2):
            uses[m.group(2)] = set(words)
        else:
            area_uses[m.group(3)] = set(words)
    if not layers:
        sys.exit(f'{path}: no CORVID_LAYERS line')
    allowed = {layer: uses.get(layer, set()) | {layer} for layer in layers}
    for program in programs:
        allowed[program] = set(layers) | {program} | uses.get(program, set())
    allowed_areas = {area: area_uses.get(area, set()) | {area} for area in areas}
    return allowed, allowed_areas


def check_file(path, rel, allowed, allowed_areas):
    """The faults of one file of src/ (`rel` is its path below src/)."""
    faults = []
    folder = rel.parts[0]
    area = rel.parts[1] if folder == UI and len(rel.parts) > 2 else None
    if folder == UI and area not in allowed_areas:
        where = f'area "{area}"' if area else 'the top of src/ui'
        return [f'src/{rel}:1: {where} is not in the area table']
    for number, line in enumerate(path.read_text(encoding='utf-8', errors='replace').splitlines(), 1):
        m = INCLUDE_LINE.match(line)
        if not m or '/' not in m.group(1):
            continue
        parts = m.group(1).split('/')
        target = parts[0]
        if folder not in allowed:
            faults.append(f'src/{rel}:{number}: folder "{folder}" is not in the layer table')
        elif target not in allowed[folder]:
            faults.append(f'src/{rel}:{number}: {folder} may not include {target}: {line.strip()}')
        elif target == UI:
            target_area = parts[1] if len(parts) > 2 else None
            if target_area not in allowed_areas:
                faults.append(f'src/{rel}:{number}: "{m.group(1)}" is in no area of the area table')
            elif area is not None and target_area not in allowed_areas[area]:
                faults.append(f'src/{rel}:{number}: ui/{area} may not include ui/{target_area}: {line.strip()}')
    return faults


def main():
    src = pathlib.Path(sys.argv[1] if len(sys.argv) > 1 else pathlib.Path(__file__).resolve().parents[2] / 'src')
    allowed, allowed_areas = read_table(src / 'layers.cmake')
    faults = []
    for path in sorted(src.rglob('*')):
        if path.suffix not in ('.h', '.hpp', '.cpp', '.cc') or not path.is_file():
            continue
        rel = path.relative_to(src)
        if len(rel.parts) < 2:
            continue
        faults += check_file(path, rel, allowed, allowed_areas)
    for fault in faults:
        print(fault)
    if faults:
        print(f'{len(faults)} include(s) against the layer table in {src / "layers.cmake"}')
        return 1
    return 0


if __name__ == '__main__':
    sys.exit(main())
