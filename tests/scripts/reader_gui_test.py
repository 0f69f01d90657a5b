#!/usr/bin/env python3
"""The reading pane as a user meets it: the real window program under Xvfb
on a data folder filled by the companion's EML import (tests/data/ui/reader),
each case in a fresh folder, sqlite3 for what the case needs. Screenshots of
the pane's states (nothing selected, an open failure, a full header, the
folder chip's outline in the light look, the image bar over the HTML view);
with X input, the read mark after the delay and not for a message left
within it, and Ctrl+P handing the print page to the desktop's opener.
Usage: reader_gui_test.py PATH_TO_CORVIDMAIL PATH_TO_SEED_F1 PATH_TO_CORVIDMAIL_CLI"""
import os
import pathlib
import sqlite3
import stat
import subprocess
import sys
import time

HERE = pathlib.Path(__file__).resolve().parent
sys.path.insert(0, str(HERE))
import gui_test as g  # noqa: E402  (its helpers read PROGRAM and SEED_F1 from the same arguments)

CLI = sys.argv[3]
FIXTURES = HERE.parent / 'data' / 'ui' / 'reader'
READER_BG = (0x1E, 0x1F, 0x22)
# The reading pane of a 1360 x 840 window: sidebar 250, list 440, toggles 40, margins 18 and 12.
LEFT, RIGHT, TOP = 708, 1302, 88


def imported_root():
    """A fresh data folder with the fixtures imported, their folder an inbox, every message unread."""
    root = g.fresh_root()
    env = g.environment(root)
    proc = subprocess.run([CLI, 'import-eml', str(FIXTURES)], env=env, capture_output=True, text=True, timeout=120)
    g.check(proc.returncode == 0, f'import-eml of the fixtures (exit {proc.returncode}: {proc.stderr.strip()})')
    db = sqlite3.connect(root / 'data' / 'mail.db')
    folder = db.execute("SELECT id FROM folders WHERE name='reader'").fetchone()
    db.execute("UPDATE folders SET role='inbox' WHERE name='reader'")
    db.execute('UPDATE messages SET seen=0')
    db.commit()
    ids = {subject: mid for mid, subject in db.execute('SELECT id, subject FROM messages')}
    db.close()
    return root, (folder[0] if folder else None), ids


def shot(root, folder, open_first, ready):
    """The screenshot's pixel reader. The capture comes at a fixed time after
    the first frame, so on a loaded machine the pane may not have reached the
    state yet: until `ready` holds for it, the shot is taken again later."""
    at = None
    for wait in (3500, 8000, 16000, 30000):
        extra = {'CORVID_SHOT_WAIT': str(wait)}
        if folder is not None:
            extra['CORVID_SHOT_FOLDER'] = str(folder)
        if open_first:
            extra['CORVID_SHOT_OPEN'] = '1'
        code, path = g.run_shot(root, **extra)
        if code != 0 or not path.exists():
            g.check(False, f'screenshot written (exit {code})')
            return None
        at = g.pixel_reader(path)[2]
        if ready(at):
            break
    return at


def near(p, q, by=12):
    return all(abs(a - b) <= by for a, b in zip(p, q))


def count(at, xs, ys, test):
    return sum(1 for y in ys for x in xs if test(at(x, y)))


def bands(at, x, ys, colour, by=4):
    """The runs of rows where the pixel at x is within `by` of `colour`."""
    runs, inside = 0, False
    for y in ys:
        hit = near(at(x, y), colour, by)
        if hit and not inside:
            runs += 1
        inside = hit
    return runs


def test_placeholder_and_open_failure():
    root, folder, ids = imported_root()
    def glyph_inked(at):
        return count(at, range(900, 1110, 2), range(TOP + 70, TOP + 200, 2), lambda p: p != READER_BG)
    at = shot(root, folder, False, lambda at: glyph_inked(at) > 40)
    if at:
        inked = glyph_inked(at)
        g.check(inked > 40, f'nothing selected: the mail glyph and its label in the pane ({inked} inked pixels)')
        red = count(at, range(LEFT, RIGHT, 2), range(TOP, 400, 2), lambda p: near(p, (0xE8, 0x48, 0x48), 40))
        g.check(red == 0, f'nothing selected: no error red ({red})')

    root, folder, ids = imported_root()
    mid = g.keep_only(root, ids, 'Plain note')
    db = sqlite3.connect(root / 'data' / 'mail.db')
    db.execute('DELETE FROM bodies WHERE message_id=?', (mid,))
    db.commit()
    db.close()
    def red_of(at):
        return count(at, range(LEFT, RIGHT), range(TOP + 30, TOP + 90), lambda p: near(p, (0xE8, 0x48, 0x48), 40))
    at = shot(root, folder, True, lambda at: red_of(at) > 20)
    if at:
        red = red_of(at)
        g.check(red > 20, f'a message without a body: its error in #E84848 ({red} red pixels)')


def test_full_header():
    root, folder, ids = imported_root()
    g.keep_only(root, ids, 'Full header')

    def accent_of(at):
        return count(at, range(LEFT + 50, LEFT + 300), range(TOP + 30, TOP + 60), g.is_accent)
    at = shot(root, folder, True, lambda at: accent_of(at) > 20)
    if not at:
        return
    accent = accent_of(at)
    g.check(accent > 20, f'full header: the sender name in the accent colour ({accent} pixels)')
    outline = count(at, range(LEFT + 300, RIGHT), range(TOP + 30, TOP + 56), lambda p: near(p, (0x4A, 0x4D, 0x55), 3))
    g.check(outline > 20, f'full header: the folder chip outlined #4A4D55 ({outline} pixels)')
    green = count(at, range(LEFT + 50, RIGHT), range(TOP + 70, 400), lambda p: near(p, (0x3D, 0xB8, 0x6B), 30))
    g.check(green > 20, f'full header: a green authentication line ({green} pixels)')
    # The boxes' fills blended over the pane, read at their left edge where no text is.
    warnings = bands(at, LEFT + 3, range(TOP + 60, 600), (54, 36, 38))
    g.check(warnings == 2, f'full header: two warning boxes ({warnings})')
    report = bands(at, LEFT + 3, range(TOP + 60, 600), (32, 50, 38))
    g.check(report == 1, f'full header: one green report box ({report})')


def test_folder_chip_in_the_light_look():
    root, folder, ids = imported_root()
    g.keep_only(root, ids, 'Full header')
    g.update_settings(root, dark=False)

    def outline_of(at):
        return count(at, range(LEFT + 300, RIGHT), range(TOP + 30, TOP + 56), lambda p: near(p, (0xBE, 0xBE, 0xBE), 3))
    at = shot(root, folder, True, lambda at: outline_of(at) > 20)
    if not at:
        return
    outline = outline_of(at)
    g.check(outline > 20, f'light look: the folder chip outlined in the border colour #BEBEBE ({outline} pixels)')


def test_image_bar_over_the_html_view():
    root, folder, ids = imported_root()
    g.keep_only(root, ids, 'Newsletter')

    # The message's HTML is drawn by the HTML view: on white in the dark theme.
    def page_of(at):
        return count(at, range(LEFT, RIGHT, 4), range(TOP + 140, 700, 4), lambda p: near(p, (0xFF, 0xFF, 0xFF), 2))
    at = shot(root, folder, True, lambda at: page_of(at) > 2000)
    if not at:
        return
    muted = count(at, range(LEFT, RIGHT), range(TOP + 75, TOP + 110), lambda p: near(p, (0x9A, 0x9B, 0xA1), 30))
    g.check(muted > 20, f'image bar: the muted note of blocked images ({muted} pixels)')
    white = page_of(at)
    g.check(white > 2000, f'the HTML view: the page on white ({white} samples)')
    ink = count(at, range(LEFT, RIGHT), range(TOP + 120, 400), lambda p: near(p, (0x20, 0x21, 0x24), 40))
    g.check(ink > 20, f'the HTML view: its text in #202124 ({ink} pixels)')


def seen_of(root, mid):
    db = sqlite3.connect(f"file:{root / 'data' / 'mail.db'}?mode=ro", uri=True)
    row = db.execute('SELECT seen FROM messages WHERE id=?', (mid,)).fetchone()
    db.close()
    return row[0] if row else None


def wait_ready(name, wid):
    """Until the window's title counts the three unread messages: the lists have arrived."""
    return g.poll(lambda: g.xdotool(name, 'getwindowname', wid) == 'Corvid Mail Rivorovorori (3)', 60)


def test_read_mark_by_keys():
    root, _, ids = imported_root()
    # The list shows newest first: Full header, Newsletter, Plain note.
    first, second, third = ids['Full header'], ids['Newsletter'], ids['Plain note']
    with g.display(window_manager=True) as name:
        proc = g.start(root, name)
        wid = g.find_window(name)
        g.check(bool(wid and wait_ready(name, wid)), 'read mark: the window counts three unread')

        def key(*keys):
            g.xdotool(name, 'windowactivate', '--sync', wid)
            g.xdotool(name, 'key', *keys)
        key('Down')
        g.check(g.poll(lambda: seen_of(root, first) == 1, 20), 'the first message, left open, is marked read')
        key('Down')
        time.sleep(0.2)
        key('Down')
        g.check(g.poll(lambda: seen_of(root, third) == 1, 20), 'the third message, left open, is marked read')
        g.check(seen_of(root, second) == 0, 'the second message, left within the delay, stays unread')
        g.stop(proc, 'read mark')


def test_ctrl_p_hands_the_print_page_over():
    root, _, ids = imported_root()
    bin_dir = root / 'bin'
    bin_dir.mkdir()
    handed = root / 'handed.txt'
    stub = bin_dir / 'xdg-open'
    stub.write_text(f'#!/bin/sh\nprintf "%s\\n" "$@" >> "{handed}"\n')
    stub.chmod(0o755)
    first = ids['Full header']
    with g.display(window_manager=True) as name:
        env_path = f"{bin_dir}:{os.environ.get('PATH', '')}"
        proc = g.start(root, name, PATH=env_path)
        wid = g.find_window(name)
        g.check(bool(wid and wait_ready(name, wid)), 'ctrl+p: the window counts three unread')
        g.xdotool(name, 'windowactivate', '--sync', wid)
        g.xdotool(name, 'key', 'Down')
        g.poll(lambda: seen_of(root, first) == 1, 20)  # the body is shown by then
        g.xdotool(name, 'windowactivate', '--sync', wid)
        g.xdotool(name, 'key', 'ctrl+p')
        g.poll(lambda: handed.exists() and handed.read_text().splitlines(), 20)
        time.sleep(0.5)  # a second hand-over would have come by now
        lines = handed.read_text().splitlines() if handed.exists() else []
        g.stop(proc, 'ctrl+p')
    page = root / 'home' / '.cache' / 'corvidmail' / 'print' / f'{first}.html'
    g.check(lines == [str(page)], f'ctrl+p: the opener got exactly the print page once (got {lines})')
    if page.exists():
        g.check(stat.S_IMODE(page.stat().st_mode) == 0o600, 'the print page is 0600')
        g.check(stat.S_IMODE(page.parent.stat().st_mode) == 0o700, 'its folder is 0700')
        g.check(page.read_text().startswith('<!DOCTYPE html><html><head><meta http-equiv="Content-Security-Policy"'),
                'the page starts with its content policy')


def opener_stub(root):
    """A stand-in for the desktop's opener first on PATH: it writes each
    argument it is handed as a line of the returned file."""
    bin_dir = root / 'bin'
    bin_dir.mkdir()
    handed = root / 'handed.txt'
    stub = bin_dir / 'xdg-open'
    stub.write_text(f'#!/bin/sh\nprintf "%s\\n" "$@" >> "{handed}"\n')
    stub.chmod(0o755)
    return f"{bin_dir}:{os.environ.get('PATH', '')}", handed


def test_text_view_link_opens_in_the_browser():
    root, _, ids = imported_root()
    g.keep_only(root, ids, 'Plain note')
    path, handed = opener_stub(root)
    with g.display(window_manager=True) as name:
        proc = g.start(root, name, PATH=path)
        wid = g.find_window(name)
        g.check(bool(wid and g.poll(lambda: g.xdotool(name, 'getwindowname', wid) == 'Corvid Mail Rivorovorori (1)',
                                    60)), 'link: the window counts one unread')
        g.xdotool(name, 'windowactivate', '--sync', wid)
        g.xdotool(name, 'key', 'Down')

        def link_pixels():
            # Below the header, whose avatar may be blue as well.
            at = g.window_area(name, wid, LEFT, TOP + 100, RIGHT - LEFT, 200)
            if not at:
                return None
            return [(x, y) for y in range(TOP + 100, TOP + 300) for x in range(LEFT, RIGHT, 2)
                    if near(at(x, y), (0x4D, 0xA3, 0xFF), 40)]
        link = g.poll(link_pixels, 60)
        g.check(bool(link), 'link: the text view draws www.x.org in #4DA3FF')
        if link:
            x = sum(p[0] for p in link) // len(link)
            y = sum(p[1] for p in link) // len(link)
            g.xdotool(name, 'mousemove', '--window', wid, str(x), str(y), 'click', '1')
            g.poll(lambda: handed.exists() and handed.read_text().splitlines(), 20)
        g.stop(proc, 'link')
    lines = handed.read_text().splitlines() if handed.exists() else []
    g.check(lines == ['https://www.x.org'], f'link: the opener got https://www.x.org once (got {lines})')


def main():
    test_placeholder_and_open_failure()
    test_full_header()
    test_folder_chip_in_the_light_look()
    test_image_bar_over_the_html_view()
    test_read_mark_by_keys()
    test_ctrl_p_hands_the_print_page_over()
    test_text_view_link_opens_in_the_browser()
    if g.FAILURES:
        print(f'{len(g.FAILURES)} check(s) failed')
        return 1
    return 0


if __name__ == '__main__':
    sys.exit(main())
