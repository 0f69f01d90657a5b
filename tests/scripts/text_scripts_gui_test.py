#!/usr/bin/env python3
"""Subjects in scripts the window's fonts were not built with, as a user
meets them: the real window program under Xvfb on a data folder filled by
the companion's EML import (tests/data/ui/scripts: a Japanese, a Chinese, a
Greek subject, and one of characters no font has). The screenshots' pixels
show each subject in the list, and each of the three in the reader's
heading, as glyphs of their own: the text line is cut into its glyphs (runs
of inked columns) and the distinct shapes are counted, where a line of "?"
or of boxes has one. The subject no font can draw shows one box per
character, all alike.
Usage: text_scripts_gui_test.py PATH_TO_CORVIDMAIL PATH_TO_SEED_F1 PATH_TO_CORVIDMAIL_CLI"""
import os
import pathlib
import shutil
import sqlite3
import subprocess
import sys

HERE = pathlib.Path(__file__).resolve().parent
sys.path.insert(0, str(HERE))
import gui_test as g  # noqa: E402  (its helpers read PROGRAM and SEED_F1 from the same arguments)

CLI = sys.argv[3]
FIXTURES = HERE.parent / 'data' / 'ui' / 'scripts'
JAPANESE, CHINESE, GREEK, NONE = '日本語の件名', '中文主题', 'Ελληνικό θέμα', '\ufdd0\ufdd1\ufdd2'
# The list's text column and rows, and the reader's heading, in a 1360 x 840 window.
LIST_TEXT = (304, 640)
LIST_ROWS = (142, 142 + 4 * 66)
HEADING = (706, 1270, 86, 116)
# Where a copy of each screenshot goes, when the variable names a folder.
KEEP = os.environ.get('CORVID_TEST_SHOTS')


def imported_root():
    """A fresh data folder with the fixtures imported, their folder an inbox, every message unread."""
    root = g.fresh_root()
    proc = subprocess.run([CLI, 'import-eml', str(FIXTURES)], env=g.environment(root), capture_output=True,
                          text=True, timeout=120)
    g.check(proc.returncode == 0, f'import-eml of the fixtures (exit {proc.returncode}: {proc.stderr.strip()})')
    db = sqlite3.connect(root / 'data' / 'mail.db')
    folder = db.execute("SELECT id FROM folders WHERE name='scripts'").fetchone()
    db.execute("UPDATE folders SET role='inbox' WHERE name='scripts'")
    db.execute('UPDATE messages SET seen=0')
    db.commit()
    ids = {subject: mid for mid, subject in db.execute('SELECT id, subject FROM messages')}
    db.close()
    g.check(sorted(ids) == sorted([JAPANESE, CHINESE, GREEK, NONE]), f'the four subjects stored as sent ({sorted(ids)})')
    return root, (folder[0] if folder else None), ids


# How far a pixel's colour is from the background's (the sum over red, green
# and blue) to count as ink: the glyphs' faint edges, where neighbours touch,
# stay out; the box's one-pixel outline, drawn a little smaller than baked, needs the faint.
GLYPH_INK, OUTLINE_INK = 200, 120


def ink_mask(at, x0, x1, y0, y1, background, ink=GLYPH_INK):
    """Which pixels of the rectangle differ from its background, row by row."""
    return [[g.differs(at(x, y), background(y), ink) for x in range(x0, x1)] for y in range(y0, y1)]


def text_lines(mask):
    """The runs of rows that hold ink, as (first, end) pairs."""
    lines, start = [], None
    for y, row in enumerate(mask + [[]]):
        if any(row) and start is None:
            start = y
        elif not any(row) and start is not None:
            lines.append((start, y))
            start = None
    return lines


def glyph_shapes(mask, first, end):
    """The line's glyphs: runs of inked columns, each as its tight shape."""
    width = len(mask[0])
    columns = [any(mask[y][x] for y in range(first, end)) for x in range(width)]
    shapes, start = [], None
    for x, inked in enumerate(columns + [False]):
        if inked and start is None:
            start = x
        elif not inked and start is not None:
            rows = [tuple(mask[y][start:x]) for y in range(first, end)]
            while rows and not any(rows[0]):
                rows.pop(0)
            while rows and not any(rows[-1]):
                rows.pop()
            shapes.append(tuple(rows))
            start = None
    return shapes


def list_subjects(at, ink=GLYPH_INK):
    """The shapes of each list row's subject (its second line of text), top row first."""
    x0, x1 = LIST_TEXT
    out = []
    for top in range(LIST_ROWS[0], LIST_ROWS[1], 66):
        background = (lambda y, top=top: at(x0 - 2, top + 4))
        mask = ink_mask(at, x0, x1, top, top + 66, background, ink)
        lines = text_lines(mask)
        out.append(glyph_shapes(mask, *lines[1]) if len(lines) >= 2 else [])
    return out


def heading(at):
    x0, x1, y0, y1 = HEADING
    mask = ink_mask(at, x0, x1, y0, y1, lambda y: at(x0 - 4, y0))
    lines = text_lines(mask)
    return glyph_shapes(mask, *lines[0]) if lines else []


def distinct(shapes):
    return len(set(shapes))


def shot(root, folder, ready, name):
    """The screenshot's pixel reader, the first message opened; taken again
    later while `ready` does not hold (a loaded machine may not be there yet)."""
    at = None
    for wait in (3500, 8000, 16000, 30000):
        code, path = g.run_shot(root, CORVID_SHOT_WAIT=str(wait), CORVID_SHOT_FOLDER=str(folder), CORVID_SHOT_OPEN='1')
        if code != 0 or not path.exists():
            g.check(False, f'{name}: screenshot written (exit {code})')
            return None
        at = g.pixel_reader(path)[2]
        if ready(at):
            break
    if KEEP:
        shutil.copy(path, pathlib.Path(KEEP) / f'{name}.png')
    return at


# The fewest distinct glyph shapes each subject shows (some glyphs fall into
# two inked runs, so at times more): all of its letters but repeats.
LEAST = {JAPANESE: 6, CHINESE: 4, GREEK: 8}


def test_subjects_in_the_list_and_the_reader():
    root, folder, ids = imported_root()

    def ready(at):
        rows = list_subjects(at)
        return distinct(rows[0]) >= LEAST[JAPANESE] and distinct(heading(at)) >= LEAST[JAPANESE]
    at = shot(root, folder, ready, 'list-japanese-in-reader')
    if not at:
        return
    rows = list_subjects(at)
    for subject, shapes in zip((JAPANESE, CHINESE, GREEK), rows):
        g.check(distinct(shapes) >= LEAST[subject],
                f'list: {subject} drawn as glyphs of their own ({distinct(shapes)} shapes in {len(shapes)} runs)')
    faint = list_subjects(at, OUTLINE_INK)
    boxes = faint[3]
    g.check(len(boxes) == 3 and distinct(boxes) == 1,
            f'list: three characters no font has are three boxes alike ({len(boxes)} runs, {distinct(boxes)} shapes)')
    if boxes:
        box = boxes[0]
        height, width = len(box), len(box[0]) if box else 0
        hollow = height > 4 and width > 2 and not any(box[height // 2][1:-1])
        g.check(hollow, f'list: the box is an outline ({width} x {height} pixels)')
        others = [s for shapes in faint[:3] for s in shapes]
        g.check(box not in others, 'list: no glyph of the three subjects is the box')
    shapes = heading(at)
    g.check(distinct(shapes) >= LEAST[JAPANESE], f'reader: {JAPANESE} in the heading ({distinct(shapes)} shapes)')
    japanese = set(shapes)

    for subject in (CHINESE, GREEK):
        root, folder, ids = imported_root()
        g.keep_only(root, ids, subject)
        at = shot(root, folder, lambda at: distinct(heading(at)) >= LEAST[subject],
                  'reader-' + ('chinese' if subject == CHINESE else 'greek'))
        if not at:
            continue
        shapes = heading(at)
        g.check(distinct(shapes) >= LEAST[subject] and not set(shapes) & japanese,
                f'reader: {subject} in the heading ({distinct(shapes)} shapes, none of the Japanese)')


if __name__ == '__main__':
    sys.exit(g.run_cases(globals(), 4))
