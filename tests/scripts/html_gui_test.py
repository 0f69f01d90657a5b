#!/usr/bin/env python3
"""The HTML view as a user meets it: the real window program under Xvfb on a
message the companion imported (tests/data/ui/html), with a stub xdg-open
first on PATH that writes down what it was handed. The page is drawn in the
dark theme on white; nothing opens before a click (a meta refresh, a script);
a click on an https link reaches the opener once, one written in capitals
too, with its scheme in lower case; a "javascript:" link does nothing; a
mailto link opens one compose window with its subject; a drag over text and
Ctrl+C put the text on the clipboard (read with xclip); an inline data:
picture is drawn at its size.
Usage: html_gui_test.py PATH_TO_CORVIDMAIL PATH_TO_SEED_F1 PATH_TO_CORVIDMAIL_CLI"""
import os
import pathlib
import sqlite3
import subprocess
import sys
import time

HERE = pathlib.Path(__file__).resolve().parent
sys.path.insert(0, str(HERE))
import gui_test as g  # noqa: E402  (its helpers read PROGRAM and SEED_F1 from the same arguments)

CLI = sys.argv[3]
FIXTURES = HERE.parent / 'data' / 'ui' / 'html'
# The reading pane of a 1360 x 840 window.
LEFT, RIGHT, TOP, BOTTOM = 708, 1302, 88, 828


def imported_root():
    root = g.fresh_root()
    env = g.environment(root)
    proc = subprocess.run([CLI, 'import-eml', str(FIXTURES)], env=env, capture_output=True, text=True, timeout=120)
    g.check(proc.returncode == 0, f'import-eml of the page (exit {proc.returncode}: {proc.stderr.strip()})')
    db = sqlite3.connect(root / 'data' / 'mail.db')
    db.execute("UPDATE folders SET role='inbox' WHERE name='html'")
    db.commit()
    db.close()
    return root


def near(p, q, by=24):
    return p is not None and all(abs(a - b) <= by for a, b in zip(p, q))


def find_colour(name, wid, colour):
    """The centre of the pixels of `colour` in the reading pane, or None."""
    at = g.window_area(name, wid, LEFT, TOP, RIGHT - LEFT, BOTTOM - TOP)
    if not at:
        return None
    xs, ys = [], []
    for y in range(TOP, BOTTOM, 3):
        for x in range(LEFT, RIGHT, 6):
            if near(at(x, y), colour, 8):
                xs.append(x)
                ys.append(y)
    if len(xs) < 10:
        return None
    return (sum(xs) // len(xs), sum(ys) // len(ys), min(xs), max(xs))


def handed(root):
    f = root / 'handed.txt'
    return f.read_text().splitlines() if f.exists() else []


def click(name, wid, x, y):
    g.xdotool(name, 'mousemove', '--window', wid, str(x), str(y))
    g.xdotool(name, 'click', '1')


def test_page_links_and_copy():
    root = imported_root()
    bin_dir = root / 'bin'
    bin_dir.mkdir()
    stub = bin_dir / 'xdg-open'
    stub.write_text(f'#!/bin/sh\nprintf "%s\\n" "$@" >> "{root / "handed.txt"}"\n')
    stub.chmod(0o755)
    with g.display(window_manager=True) as name:
        proc = g.start(root, name, PATH=f"{bin_dir}:{os.environ.get('PATH', '')}")
        wid = g.find_window(name)
        if not g.wait_drawn(name, wid):
            g.stop(proc, 'html view')
            return
        g.poll(lambda: g.xdotool(name, 'getwindowname', wid) == 'Corvid Mail Rivorovorori (1)', 60)
        g.xdotool(name, 'windowactivate', '--sync', wid)
        g.xdotool(name, 'key', 'Down')
        red = g.poll(lambda: find_colour(name, wid, (255, 0, 0)), 60)
        g.check(red is not None, 'the page is drawn: its red link block')
        if not red:
            g.stop(proc, 'html view')
            return
        at = g.window_area(name, wid, LEFT, TOP, RIGHT - LEFT, BOTTOM - TOP)
        white = sum(1 for y in range(TOP, BOTTOM, 4) for x in range(LEFT, RIGHT, 4) if near(at(x, y), (255, 255, 255), 2))
        g.check(white > 2000, f'dark theme: the message HTML on white ({white} white samples)')
        cyan = g.poll(lambda: find_colour(name, wid, (0, 255, 255)), 20)
        g.check(cyan is not None and 48 <= cyan[3] - cyan[2] <= 60,
                f'the inline picture (60 px wide, cyan) is drawn at its size (got {cyan})')
        time.sleep(1.5)  # a meta refresh of 0 or 1 s would have acted by now
        g.check(handed(root) == [], f'nothing opened before a click (got {handed(root)})')
        g.check(g.window_named(name, ' - (New message|Ново писмо)$', 0) is None, 'no compose window before a click')

        click(name, wid, red[0], red[1])
        g.check(g.poll(lambda: handed(root), 20) == ['https://example.com/web'],
                f'an https link (target=_blank) reaches the opener once (got {handed(root)})')
        green = find_colour(name, wid, (0, 255, 0))
        if green:
            click(name, wid, green[0], green[1])
        g.check(g.poll(lambda: len(handed(root)) >= 2, 20) and handed(root)[1:] == ['https://EXAMPLE.COM/Caps'],
                f'an HTTPS:// link opens with its scheme in lower case (got {handed(root)})')
        magenta = find_colour(name, wid, (255, 0, 255))
        if magenta:
            click(name, wid, magenta[0], magenta[1])
        blue = find_colour(name, wid, (0, 0, 255))
        if blue:
            click(name, wid, blue[0], blue[1])
        compose = g.window_named(name, '^x - ', 60)
        g.check(compose is not None, 'a mailto link opens a compose window with its subject')
        time.sleep(0.5)
        g.check(handed(root)[2:] == [], f'the javascript: link opened nothing (got {handed(root)})')
        g.check(len((g.xdotool(name, 'search', '--name', '^x - ') or '').split()) == 1,
                'one compose window')
        if compose:
            g.xdotool(name, 'mousemove', '--window', compose, '925', '14', 'click', '1')
            g.check(g.wait_gone(name, '^x - ', 60), 'the compose window closes')

        yellow = find_colour(name, wid, (255, 255, 0))
        g.check(yellow is not None, 'the yellow paragraph is drawn')
        if yellow:
            y = yellow[1]
            g.xdotool(name, 'windowactivate', '--sync', wid)
            # The press, each move and the release come in frames of their
            # own: the toolkit reads the pointer once per frame.
            g.xdotool(name, 'mousemove', '--window', wid, str(yellow[2] - 4), str(y))  # left of the first letter
            time.sleep(0.2)
            g.xdotool(name, 'mousedown', '1')
            time.sleep(0.2)
            end = yellow[2] + 1
            for end in range(yellow[2] + 40, min(yellow[3], yellow[2] + 400), 60):
                g.xdotool(name, 'mousemove', '--window', wid, str(end), str(y))
                time.sleep(0.1)
            # The selection is drawn (blue over the yellow) up to where the pointer went.
            g.check(bool(g.wait_pixel(name, wid, end - 10, y - 12, lambda p: near(p, (165, 206, 112), 30), 20)),
                    'the dragged-over text is shown selected')
            g.xdotool(name, 'mouseup', '1')
            g.xdotool(name, 'key', 'ctrl+c')

            def clipboard():
                out = subprocess.run(['xclip', '-o', '-selection', 'clipboard'], env=dict(os.environ, DISPLAY=name),
                                     capture_output=True, text=True, timeout=10)
                return out.stdout if out.returncode == 0 and 'Select these' in out.stdout else None
            copied = g.poll(clipboard, 20)
            g.check(bool(copied), f'drag and Ctrl+C put the text on the clipboard (got {copied!r})')
        g.stop(proc, 'html view')


def main():
    test_page_links_and_copy()
    if g.FAILURES:
        print(f'{len(g.FAILURES)} check(s) failed')
        return 1
    return 0


if __name__ == '__main__':
    sys.exit(main())
