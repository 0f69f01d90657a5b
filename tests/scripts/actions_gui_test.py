#!/usr/bin/env python3
"""The reader's attachment strip as a user meets it: the real window program
under Xvfb on a data folder filled by the companion's EML import
(tests/data/ui/actions: one message with "../../x.sh", report.pdf and
setup.exe), on the session bus of the dbus-run-session the test runs in.
With X input: hovering a chip prepares its drag file only inside its own
folder; a click on report.pdf reaches the desktop's opener (a stub first on
PATH) and a click on setup.exe never does; "Save to Downloads" beside
report.pdf and report (1).pdf writes report (2).pdf, which the stub file
manager is asked to show; a chip dragged onto the test's XDND target
delivers its file and logs "drag out result: true", a refusing target
false; an attachment named with a right-to-left override is saved to
Downloads without it (tests/data/ui/actions_bidi). Each check waits
(within a generous bound) for what it looks at.
Usage: actions_gui_test.py PATH_TO_CORVIDMAIL PATH_TO_SEED_F1 PATH_TO_CORVIDMAIL_CLI
       PATH_TO_XDND_TARGET PATH_TO_FILE_MANAGER_STUB"""
import os
import pathlib
import select
import sqlite3
import subprocess
import sys
import time

HERE = pathlib.Path(__file__).resolve().parent
sys.path.insert(0, str(HERE))
import gui_test as g  # noqa: E402  (its helpers read PROGRAM and SEED_F1 from the same arguments)

CLI, XDND_TARGET, FILE_MANAGER = sys.argv[3], sys.argv[4], sys.argv[5]
FIXTURES = HERE.parent / 'data' / 'ui' / 'actions'
# One message whose attachment is named "report.pdf", U+202E, "gpj.exe".
BIDI_FIXTURES = HERE.parent / 'data' / 'ui' / 'actions_bidi'
# The reading pane of a 1360 x 840 window (see reader_gui_test.py).
LEFT, RIGHT, TOP = 708, 1302, 88
CHIP = (0x2B, 0x2D, 0x32)  # the dark look's button fill
CHIP_HOVER = (0x35, 0x37, 0x3D)


def imported_root(fixtures=FIXTURES):
    """A fresh data folder with the fixture imported into an inbox, and an
    opener stub first on PATH that writes each path it is handed."""
    root = g.fresh_root()
    proc = subprocess.run([CLI, 'import-eml', str(fixtures)], env=g.environment(root), capture_output=True,
                          text=True, timeout=120)
    g.check(proc.returncode == 0, f'import-eml of the fixture (exit {proc.returncode}: {proc.stderr.strip()})')
    db = sqlite3.connect(root / 'data' / 'mail.db')
    db.execute("UPDATE folders SET role='inbox' WHERE name=?", (fixtures.name,))
    db.execute('UPDATE messages SET seen=0')
    db.commit()
    db.close()
    bin_dir = root / 'bin'
    bin_dir.mkdir()
    stub = bin_dir / 'xdg-open'
    stub.write_text(f'#!/bin/sh\nprintf "%s\\n" "$1" >> "{root / "opened.txt"}"\n')
    stub.chmod(0o755)
    return root, f"{bin_dir}:{os.environ.get('PATH', '')}"


def opened(root):
    f = root / 'opened.txt'
    return f.read_text().splitlines() if f.exists() else []


def chips(name, wid):
    """The chips' rectangles (x0, x1, y0, y1) in window coordinates, found by
    their fill below the header; empty when none shows."""
    picture = g.window_picture(name, wid)
    if not picture:
        return []
    _, _, at = picture
    for y in range(TOP + 60, TOP + 300):
        row = [x for x in range(LEFT, RIGHT) if g.close_to(at(x, y), CHIP, 3) or g.close_to(at(x, y), CHIP_HOVER, 3)]
        if len(row) < 30:
            continue
        # The chips' top rows, with their rounded ends, split at the gaps between them.
        y0 = y + 2
        runs, start, last = [], None, None
        for x in range(LEFT, RIGHT):
            inside = g.close_to(at(x, y0), CHIP, 3) or g.close_to(at(x, y0), CHIP_HOVER, 3)
            if inside and start is None:
                start = x
            if not inside and start is not None:
                runs.append((start, x - 1))
                start = None
        if start is not None:
            runs.append((start, RIGHT - 1))
        # Their height, read down the left edge of the first, left of its text.
        fill = lambda px, py: g.close_to(at(px, py), CHIP, 3) or g.close_to(at(px, py), CHIP_HOVER, 3)  # noqa: E731
        y1 = y0
        while y1 < y + 60 and fill(runs[0][0] + 3, y1 + 1):
            y1 += 1
        return [(a - 2, b + 2, y, y1) for a, b in runs if b - a > 20]
    return []


def centre(chip):
    return (chip[0] + chip[1]) // 2, (chip[2] + chip[3]) // 2


def open_message(name, wid, count=3):
    """Opens the one message with the keyboard; its `count` chips, once drawn."""
    g.xdotool(name, 'windowactivate', '--sync', wid)
    g.xdotool(name, 'key', 'Down')
    found = g.poll(lambda: (lambda c: c if len(c) == count else None)(chips(name, wid)), 60)
    g.check(bool(found), f'the message shows {count} chip(s) (got {chips(name, wid)})')
    return found or []


def move(name, wid, x, y, *then):
    g.xdotool(name, 'mousemove', '--window', wid, str(x), str(y), *then)


def test_chips_prepare_open_and_save():
    root, path = imported_root()
    downloads = root / 'home' / 'Downloads'
    downloads.mkdir()
    for n in ('report.pdf', 'report (1).pdf'):
        (downloads / n).write_text('old')
    manager = subprocess.Popen([FILE_MANAGER], stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
    g.check(read_line(manager, 60) == 'ready', 'the stub file manager owns its name')
    with g.display(window_manager=False) as name:
        proc = g.start(root, name, PATH=path)
        wid = g.find_window(name)
        if not (wid and g.wait_drawn(name, wid)):
            g.stop(proc, 'chips')
            return
        found = open_message(name, wid)
        if len(found) != 3:
            g.stop(proc, 'chips')
            return
        shell, pdf, exe = found

        # Hovering "../../x.sh" prepares it inside its own drag folder, nowhere else.
        move(name, wid, *centre(shell))
        cache = root / 'home' / '.cache' / 'corvidmail'
        prepared = g.poll(lambda: list(cache.glob('drag-*-*/*')), 60)
        names = sorted(str(p.relative_to(cache)) for p in prepared or [])
        g.check(len(names) == 1 and names[0].endswith('/.._.._x.sh'),
                f'the hovered chip is prepared in its drag folder (got {names})')
        stray = [p for p in root.rglob('x.sh')]
        g.check(not stray, f'no x.sh outside the drag folder (got {stray})')

        # "Save to Downloads" from the chip's menu: the first entry under the pointer.
        x, y = centre(pdf)
        move(name, wid, x, y, 'click', '3')
        g.check(g.wait_idle(proc), 'the window settles with the chip menu open')
        move(name, wid, x + 40, y + 18, 'click', '1')
        target = downloads / 'report (2).pdf'
        g.check(bool(g.poll(lambda: target.exists() and target.read_bytes().startswith(b'%PDF'), 60)),
                f'Save to Downloads writes report (2).pdf (got {sorted(p.name for p in downloads.iterdir())})')
        g.check((downloads / 'report.pdf').read_text() == 'old' and (downloads / 'report (1).pdf').read_text() == 'old',
                'the files already there are kept')
        shown = read_line(manager, 60)
        g.check(shown == 'show ' + target.as_uri(), f'the file manager is asked to show it (got {shown!r})')
        # report.pdf opens through the desktop's opener; setup.exe does not.
        move(name, wid, *centre(pdf), 'click', '1')
        g.check(bool(g.poll(lambda: any(p.endswith('/report.pdf') for p in opened(root)), 60)),
                f'a click on report.pdf reaches the opener (got {opened(root)})')
        move(name, wid, *centre(exe), 'click', '1')
        g.check(g.wait_idle(proc), 'the window settles after the click on setup.exe')
        g.check(not any('setup' in p for p in opened(root)), f'setup.exe never reaches the opener (got {opened(root)})')

        g.stop(proc, 'chips')
    manager.stdin.close()
    manager.wait(timeout=10)


def test_bidi_name_saved_as_shown():
    """An attachment named with a right-to-left override ("report.pdf",
    U+202E, "gpj.exe", which a file manager shows as "report.pdfexe.jpg"):
    "Save to Downloads" writes report.pdfgpj.exe, the name its chip shows."""
    root, path = imported_root(BIDI_FIXTURES)
    downloads = root / 'home' / 'Downloads'
    downloads.mkdir()
    with g.display(window_manager=False) as name:
        proc = g.start(root, name, PATH=path)
        wid = g.find_window(name)
        if not (wid and g.wait_drawn(name, wid)):
            g.stop(proc, 'bidi name')
            return
        found = open_message(name, wid, 1)
        if found:
            x, y = centre(found[0])
            move(name, wid, x, y, 'click', '3')
            g.check(g.wait_idle(proc), 'the window settles with the chip menu open')
            move(name, wid, x + 40, y + 18, 'click', '1')
            saved = g.poll(lambda: sorted(p.name for p in downloads.iterdir()) or None, 60)
            g.check(saved == ['report.pdfgpj.exe'], f'Save to Downloads writes report.pdfgpj.exe (got {saved})')
        g.stop(proc, 'bidi name')


def read_line(proc, timeout):
    """The next line the helper prints, or None when none comes within `timeout` seconds."""
    ready, _, _ = select.select([proc.stdout], [], [], timeout)
    return proc.stdout.readline().strip() if ready else None


def selection_owned(name):
    with g.x_connection(name) as (lib, dpy):
        return bool(dpy) and lib.XGetSelectionOwner(dpy, lib.XInternAtom(dpy, b'XdndSelection', 0)) != 0


def prepared_lines(root, file_name):
    """The log's lines saying the hovered chip's file `file_name` was prepared."""
    return [line for line in g.log_lines(root)
            if line.startswith('attachment ready in ') and line.endswith('/' + file_name + '")')]


def drag_to(root, name, wid, chip, file_name, target_x, target_y):
    """Hovers the chip until the window logs its file prepared, presses on
    it, moves until the window's drag owns the drop selection, then on to the
    target and lets go there."""
    x, y = centre(chip)
    move(name, wid, x, y)
    g.check(bool(g.poll(lambda: prepared_lines(root, file_name), 60)), f'hovering prepares {file_name}')
    g.xdotool(name, 'mousedown', '1')
    for step in range(1, 40):
        move(name, wid, x + step * 3, y + step * 2)
        if g.poll(lambda: selection_owned(name), 0.3):
            break
    owned = selection_owned(name)
    for step in range(1, 11):
        g.xdotool(name, 'mousemove', str(x + (target_x - x) * step // 10), str(y + (target_y - y) * step // 10))
        time.sleep(0.05)
    g.xdotool(name, 'mouseup', '1')
    return owned


def drag_results(root):
    return [line for line in g.log_lines(root) if line.startswith('drag out result: ')]


def test_chip_dragged_onto_a_drop_target():
    root, path = imported_root()
    with g.display(window_manager=False) as name:
        proc = g.start(root, name, PATH=path)
        wid = g.find_window(name)
        if not (wid and g.wait_drawn(name, wid)):
            g.stop(proc, 'drag out')
            return
        found = open_message(name, wid)
        if len(found) != 3:
            g.stop(proc, 'drag out')
            return
        # The second drag also shows that the window took the first one's
        # release: a window still holding the button would never start it.
        for accept, want in (('accept', 'true'), ('refuse', 'false')):
            target = subprocess.Popen([XDND_TARGET, accept, '1400', '100', '180', '300'], stdin=subprocess.PIPE,
                                      stdout=subprocess.PIPE, text=True, env=dict(os.environ, DISPLAY=name))
            g.check(read_line(target, 60) == 'ready', f'the {accept} target is on the screen')
            before = len(drag_results(root))
            owned = drag_to(root, name, wid, found[1], 'report.pdf', 1490, 250)
            g.check(owned, f'{accept}: the drag takes the drop selection')
            g.check(bool(g.poll(lambda: len(drag_results(root)) > before, 60)),
                    f'{accept}: the drag ends with its log line')
            got = drag_results(root)[before:]
            g.check(got == [f'drag out result: {want}'], f'{accept}: logged "drag out result: {want}" (got {got})')
            if accept == 'accept':
                line = read_line(target, 30)
                g.check(line.startswith('drop file://') and line.endswith('/report.pdf'),
                        f'the target received the prepared file (got {line!r})')
            target.stdin.close()
            target.wait(timeout=10)
        g.stop(proc, 'drag out')


def main():
    return g.run_cases(globals(), 6)


if __name__ == '__main__':
    sys.exit(main())
