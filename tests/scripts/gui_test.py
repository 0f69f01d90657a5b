#!/usr/bin/env python3
"""Runs the real window program under Xvfb in throw-away HOME, XDG and data
folders and checks what it leaves behind: the screenshot's size and panel
colours in both looks, the icon file, the hand-over to a running instance
through ipc.txt, the renderer fallback's log lines without a display, and on
fixture F1 the window title and maximizing under a window manager; with X
input it checks a squeezed list's width and a title-bar double click; and
the system's capture of the window beside the rendered screenshot. The
window's commands: the main menu opened and closed by clicks, the offline
mark, the notice of F5 without accounts, a mailto command left in ipc.txt
for an idle window, the keyboard shortcuts on F1's messages, and the sample
compose window as a native window or inside the main one.
Usage: gui_test.py PATH_TO_CORVIDMAIL PATH_TO_SEED_F1"""
import fcntl
import json
import os
import pathlib
import sqlite3
import subprocess
import sys
import tempfile
import time
from contextlib import contextmanager

HERE = pathlib.Path(__file__).resolve().parent
sys.path.insert(0, str(HERE))
import png_read  # noqa: E402

PROGRAM = sys.argv[1]
SEED_F1 = sys.argv[2]
FAILURES = []


def check(ok, what):
    print(('ok   ' if ok else 'FAIL ') + what)
    if not ok:
        FAILURES.append(what)


def environment(root, **extra):
    env = {k: v for k, v in os.environ.items() if not k.startswith('CORVID_') and k != 'DISPLAY'}
    env.update(HOME=str(root / 'home'), XDG_DATA_HOME=str(root / 'xdg'), XDG_CONFIG_HOME=str(root / 'config'),
               CORVID_MAIL_DATA=str(root / 'data'))
    env['LSAN_OPTIONS'] = 'suppressions=' + str(HERE / 'lsan_gui.supp') + ':print_suppressions=0'
    # SDL unloads the X11 and Mesa libraries it opened before the leak check
    # runs, so their leaks show as "<unknown module>" frames that no
    # suppression can name: the program runs here check memory errors, and
    # the window code's leaks are checked by the headless unit tests.
    env['ASAN_OPTIONS'] = os.environ.get('ASAN_OPTIONS', 'abort_on_error=1') + ':detect_leaks=0'
    env.update(extra)
    return env


def fresh_root():
    root = pathlib.Path(tempfile.mkdtemp(prefix='corvid-gui-'))
    for d in ('home', 'xdg', 'config', 'data'):
        (root / d).mkdir()
    return root


def run_shot(root, **extra):
    shot = root / 'shot.png'
    env = environment(root, CORVID_SHOT=str(shot), **extra)
    cmd = ['xvfb-run', '-a', '-s', '-screen 0 1600x1000x24', PROGRAM]
    proc = subprocess.run(cmd, env=env, timeout=120, capture_output=True, text=True)
    if proc.returncode != 0:
        print(proc.stderr[-4000:])
    return proc.returncode, shot


def panel_colours(shot):
    width, height, pixels, _ = png_read.read_png(shot.read_bytes())

    def at(x, y):
        i = (y * width + x) * 4
        return '#%02X%02X%02X' % tuple(pixels[i:i + 3])
    opaque = all(pixels[i] == 255 for i in range(3, len(pixels), 4))
    return width, height, opaque, [at(300, 10), at(400, 300), at(1100, 300), at(0, 400), at(1359, 400)]


def test_empty_data_folder():
    for dark, expected in ((True, ['#1F2023', '#1A1B1E', '#1E1F22', '#3A3C42', '#3A3C42']),
                           (False, ['#F3F4F5', '#FFFFFF', '#FBFBFC', '#C8C8CC', '#C8C8CC'])):
        root = fresh_root()
        if not dark:
            # The light look comes from the stored settings.
            db = sqlite3.connect(root / 'data' / 'mail.db')
            db.execute('CREATE TABLE IF NOT EXISTS settings(key TEXT PRIMARY KEY, value TEXT)')
            db.execute("INSERT OR REPLACE INTO settings(key, value) VALUES('app', ?)", (json.dumps({'dark': False}),))
            db.commit()
            db.close()
        code, shot = run_shot(root)
        look = 'dark' if dark else 'light'
        check(code == 0, f'{look}: exit status 0 (got {code})')
        if not shot.exists():
            check(False, f'{look}: screenshot written')
            continue
        width, height, opaque, colours = panel_colours(shot)
        check((width, height) == (1360, 840), f'{look}: screenshot 1360x840 (got {width}x{height})')
        check(opaque, f'{look}: screenshot opaque')
        check(colours == expected, f'{look}: top bar, list, reader, outline {expected} (got {colours})')
        icon = root / 'data' / 'icon.png'
        check(icon.exists() and icon.stat().st_size == 16516, f'{look}: icon.png of 16,516 bytes')


def test_second_start_forwards():
    for args, expected in ((['MAILTO:a@b.bg?subject=Hi'], 'MAILTO:a@b.bg?subject=Hi'), ([], 'show')):
        root = fresh_root()
        with open(root / 'data' / 'instance.lock', 'w') as held:
            fcntl.flock(held, fcntl.LOCK_EX)
            proc = subprocess.run([PROGRAM] + args, env=environment(root), timeout=60)
        ipc = root / 'data' / 'ipc.txt'
        text = ipc.read_text() if ipc.exists() else None
        check(proc.returncode == 0 and text == expected,
              f'lock held, {args or "no argument"}: exit 0 and ipc.txt {expected!r} (got {proc.returncode}, {text!r})')


def log_lines(root):
    log = root / 'data' / 'corvidmail.log'
    if not log.exists():
        return []
    return [line.split(' ', 2)[2] for line in log.read_text().splitlines() if line.count(' ') >= 2]


def test_fallback_without_display():
    root = fresh_root()
    proc = subprocess.run([PROGRAM], env=environment(root, CORVID_RENDERER='hwgl'), timeout=60)
    check(proc.returncode == 0, f'no display: the parent exits 0 (got {proc.returncode})')
    deadline = time.time() + 60
    while time.time() < deadline and len(log_lines(root)) < 2:
        time.sleep(0.2)
    lines = log_lines(root)
    check(len(lines) == 2 and lines[0].startswith('renderer OpenGL: ') and lines[1].startswith('renderer DX12: '),
          f'no display: "renderer OpenGL" then "renderer DX12" (got {lines})')
    root = fresh_root()
    proc = subprocess.run([PROGRAM], env=environment(root, CORVID_RENDERER='hwgl', CORVID_CHILD='1'), timeout=60)
    time.sleep(0.5)
    lines = log_lines(root)
    check(proc.returncode == 1 and len(lines) == 1 and lines[0].startswith('renderer OpenGL: '),
          f'no display, a child run: exit 1 and one line (got {proc.returncode}, {lines})')


@contextmanager
def display(window_manager):
    """A private Xvfb screen of 1600x1000x24, with openbox on it when asked; yields its DISPLAY."""
    read_fd, write_fd = os.pipe()
    xvfb = subprocess.Popen(['Xvfb', '-displayfd', str(write_fd), '-screen', '0', '1600x1000x24', '-nolisten', 'tcp'],
                            pass_fds=(write_fd,), stderr=subprocess.DEVNULL)
    os.close(write_fd)
    with os.fdopen(read_fd) as f:
        name = ':' + f.readline().strip()
    wm = None
    try:
        if window_manager:
            wm = subprocess.Popen(['openbox'], env=dict(os.environ, DISPLAY=name), stderr=subprocess.DEVNULL)
            time.sleep(1)
        yield name
    finally:
        for p in (wm, xvfb):
            if p:
                p.terminate()
                p.wait(timeout=10)


def xdotool(name, *args):
    proc = subprocess.run(['xdotool', *args], env=dict(os.environ, DISPLAY=name), capture_output=True, text=True,
                          timeout=20)
    return proc.stdout.strip() if proc.returncode == 0 else None


def find_window(name, timeout=30):
    deadline = time.time() + timeout
    while time.time() < deadline:
        found = xdotool(name, 'search', '--name', '^Corvid Mail Rivorovorori')
        if found:
            return found.split()[0]
        time.sleep(0.1)
    return None


def start(root, name, **extra):
    env = environment(root, DISPLAY=name, **extra)
    return subprocess.Popen([PROGRAM], env=env, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)


def finish(proc, what):
    try:
        _, err = proc.communicate(timeout=120)
    except subprocess.TimeoutExpired:
        proc.kill()
        _, err = proc.communicate()
    if proc.returncode != 0:
        print(err[-4000:])
    check(proc.returncode == 0, f'{what}: exit status 0 (got {proc.returncode})')


def seeded_root():
    root = fresh_root()
    seed = subprocess.run([SEED_F1, str(root / 'data')], capture_output=True, text=True, timeout=60)
    check(seed.returncode == 0, f'F1 seeded ({seed.stderr.strip()})')
    return root


def stored_settings(root):
    db = sqlite3.connect(root / 'data' / 'mail.db')
    row = db.execute("SELECT value FROM settings WHERE key='app'").fetchone()
    db.close()
    return json.loads(row[0]) if row else {}


def store_settings(root, **values):
    db = sqlite3.connect(root / 'data' / 'mail.db')
    db.execute('CREATE TABLE IF NOT EXISTS settings(key TEXT PRIMARY KEY, value TEXT)')
    db.execute("INSERT OR REPLACE INTO settings(key, value) VALUES('app', ?)", (json.dumps(values),))
    db.commit()
    db.close()


def test_f1_title_and_maximize():
    root = seeded_root()
    with display(window_manager=True) as name:
        proc = start(root, name, CORVID_SHOT=str(root / 'shot.png'), CORVID_SHOT_MAX='1')
        wid = find_window(name)
        title = None
        deadline = time.time() + 20
        while wid and time.time() < deadline and title != 'Corvid Mail Rivorovorori (3)':
            title = xdotool(name, 'getwindowname', wid)
            time.sleep(0.1)
        check(title == 'Corvid Mail Rivorovorori (3)', f'F1: window title with three unread (got {title!r})')
        finish(proc, 'F1 maximized')
    lines = [line for line in log_lines(root) if line.startswith('max-test window/work: ')]
    check(len(lines) == 1, f'F1 under openbox: one "max-test window/work" line (got {log_lines(root)})')
    if lines:
        window, work = lines[0][len('max-test window/work: '):].split(' / ')
        check(window == work, f'F1 under openbox: the maximized window covers the work area ({lines[0]})')


def test_squeezed_list_keeps_its_stored_width():
    root = fresh_root()
    store_settings(root, left_w=250, list_w=440)
    with display(window_manager=False) as name:
        proc = start(root, name, CORVID_SHOT=str(root / 'shot.png'))
        wid = find_window(name)
        check(wid is not None and xdotool(name, 'windowsize', wid, '1000', '840') is not None,
              'window resized to 1000 wide')
        finish(proc, 'resized window')
    shot = root / 'shot.png'
    if not shot.exists():
        check(False, 'resized window: screenshot written')
        return
    width, _, pixels, _ = png_read.read_png(shot.read_bytes())

    def at(x, y):
        i = (y * width + x) * 4
        return '#%02X%02X%02X' % tuple(pixels[i:i + 3])
    # Sidebar 250, then the list up to 250 + 370 = 620, then the reader.
    edges = (at(616, 400), at(624, 400))
    check(width == 1000 and edges == ('#1A1B1E', '#1E1F22'),
          f'1000 wide: the list shows 370 points (got width {width}, colours {edges})')
    stored = stored_settings(root).get('list_w')
    check(stored == 440, f'1000 wide: list_w stays 440 (got {stored})')


def test_title_double_click_maximizes():
    root = fresh_root()
    with display(window_manager=True) as name:
        proc = start(root, name, CORVID_SHOT=str(root / 'shot.png'), CORVID_SHOT_WAIT='5000')
        wid = find_window(name)
        time.sleep(1.5)
        # Held as a hand holds it: a press released within the same instant reaches
        # the window manager after the release, and its move then waits for the next press.
        clicked = wid and xdotool(name, 'mousemove', '--window', wid, '300', '15') is not None and \
            xdotool(name, 'mousedown', '1', 'sleep', '0.06', 'mouseup', '1', 'sleep', '0.1',
                    'mousedown', '1', 'sleep', '0.06', 'mouseup', '1') is not None
        check(bool(clicked), 'double click sent to the title area')
        finish(proc, 'double click')
    shot = root / 'shot.png'
    size = png_read.read_png(shot.read_bytes())[:2] if shot.exists() else None
    check(size == (1600, 1000), f'a title double click maximizes: screenshot 1600x1000 (got {size})')


def test_window_capture():
    root = fresh_root()
    win = root / 'win.png'
    code, shot = run_shot(root, CORVID_SHOT_WIN=str(win))
    check(code == 0, f'window capture: exit status 0 (got {code})')
    if not win.exists():
        check(False, 'window capture: CORVID_SHOT_WIN written')
        return
    width, height, opaque, colours = panel_colours(win)
    check((width, height, opaque) == (1360, 840, True), f'window capture: opaque 1360x840 (got {width}x{height})')
    expected = ['#1F2023', '#1A1B1E', '#1E1F22', '#3A3C42', '#3A3C42']
    check(colours == expected, f'window capture: the panels as the screen shows them {expected} (got {colours})')


def pixel_reader(shot):
    width, height, pixels, _ = png_read.read_png(shot.read_bytes())

    def at(x, y):
        i = (y * width + x) * 4
        return tuple(pixels[i:i + 3])
    return width, height, at


def differs(a, b, by=60):
    return sum(abs(x - y) for x, y in zip(a, b)) > by


def is_accent(p):
    return p[0] > 220 and 90 < p[1] < 150 and p[2] < 70


def menu_shot(root, clicks, hover_close=False):
    with display(window_manager=False) as name:
        proc = start(root, name, CORVID_SHOT=str(root / 'shot.png'), CORVID_SHOT_WAIT='4000')
        wid = find_window(name)
        time.sleep(1.5)
        ok = wid is not None
        for _ in range(clicks):
            ok = ok and xdotool(name, 'mousemove', '--window', wid, '23', '18', 'click', '1') is not None
            time.sleep(0.4)
        if hover_close:
            # The pointer moved by XTEST, as over VNC: the window still follows it.
            ok = ok and xdotool(name, 'mousemove', '--window', wid, '1336', '18') is not None
            time.sleep(0.4)
        check(ok, f'{clicks} click(s) at (23, 18)')
        finish(proc, f'menu, {clicks} click(s)')
    shot = root / 'shot.png'
    return shot if shot.exists() else None


def test_menu_and_offline_mark():
    root = seeded_root()  # F1: English, offline
    shot = menu_shot(root, 1)
    if not shot:
        check(False, 'menu: screenshot written')
        return
    width, height, at = pixel_reader(shot)
    bg = (0x26, 0x27, 0x2B)
    # The popup's width along a row above its first entry.
    x = 3
    while x < width and at(x, 45) == bg:
        x += 1
    right = x
    check(right - 2 >= 250, f'menu: popup at least 250 wide (got {right - 2})')
    y = 45
    while y < height - 4 and not all(differs(at(right - 5, y + k), bg, 20) for k in range(3)):
        y += 1
    bottom = y
    rows = []
    for y in range(40, bottom):
        inked = any(differs(at(x, y), bg) for x in range(4, 34))
        # One icon may be drawn in pieces a pixel or two apart.
        if inked and rows and rows[-1][1] >= y - 3:
            rows[-1][1] = y
        elif inked:
            rows.append([y, y])
    entries = [r for r in rows if r[1] - r[0] >= 2]
    check(len(entries) == 13, f'menu: 13 entries (got {len(entries)}: {entries})')
    if len(entries) >= 2:
        def brightest(rows_, x0, x1):
            return max(sum(at(x, y)) for y in range(rows_[0] - 2, rows_[1] + 3) for x in range(x0, x1))
        dim, normal = brightest(entries[0], 40, 100), brightest(entries[1], 40, 100)
        check(dim + 60 < normal, f'menu: "Print…" dimmed (brightness {dim} against {normal})')
        hint = any(differs(at(x, y), bg) for y in range(entries[0][0] - 3, entries[0][1] + 4)
                   for x in range(right - 70, right - 12))
        check(hint, 'menu: "Ctrl+P" at the right of "Print…"')
    accent = any(is_accent(at(x, y)) for x in range(126, 260) for y in range(12, 24))
    check(accent, 'offline: accent pixels after the product name')

    shot = menu_shot(seeded_root(), 2, hover_close=True)
    if shot:
        _, _, at = pixel_reader(shot)
        check(at(100, 200) == (0x1F, 0x20, 0x23) and at(200, 60) != bg,
              f'menu: a second click closes it (got {at(100, 200)}, {at(200, 60)})')
        check(at(1320, 5) == (0xC4, 0x2B, 0x1C), f'the hovered close button turns red (got {at(1320, 5)})')


def test_f5_notice_without_accounts():
    root = fresh_root()
    store_settings(root, english=True)
    with display(window_manager=False) as name:
        proc = start(root, name, CORVID_SHOT=str(root / 'shot.png'), CORVID_SHOT_WAIT='3500')
        wid = find_window(name)
        ok = wid is not None
        # Twice, in case the first press came before the window took keys; a second notice
        # stacks above the first and leaves the column's bottom where it was.
        for wait in (1.2, 0.8):
            time.sleep(wait)
            ok = ok and xdotool(name, 'mousemove', '--window', wid, '700', '400') is not None and \
                xdotool(name, 'windowfocus', '--sync', wid) is not None and xdotool(name, 'key', 'F5') is not None
        check(bool(ok), 'F5 sent')
        finish(proc, 'F5 notice')
    shot = root / 'shot.png'
    if not shot.exists():
        check(False, 'F5 notice: screenshot written')
        return
    width, height, at = pixel_reader(shot)
    # The frame's straight edges: its bottom line and, above the rounded corner, its left line.
    bottom_rows = [y for y in range(height // 2, height) if is_accent(at(200, y))]
    bottom = max(bottom_rows) if bottom_rows else None
    left_cols = [x for x in range(0, 100) if bottom and is_accent(at(x, bottom - 15))]
    left = min(left_cols) if left_cols else None
    check((left, bottom) == (16, height - 57),
          f'F5: an orange-framed notice 16 px from the left, 56 px above the bottom (got {left}, {bottom})')


def window_named(name, pattern, timeout):
    deadline = time.time() + timeout
    while time.time() < deadline:
        found = xdotool(name, 'search', '--name', pattern)
        if found:
            return found.split()[0]
        time.sleep(0.1)
    return None


def wait_gone(name, pattern, timeout):
    deadline = time.time() + timeout
    while time.time() < deadline:
        if not xdotool(name, 'search', '--name', pattern):
            return True
        time.sleep(0.1)
    return False


def stop(proc, what):
    proc.terminate()
    finish(proc, what)


def test_ipc_mailto_wakes_an_idle_window():
    root = seeded_root()
    with display(window_manager=False) as name:
        proc = start(root, name)
        wid = find_window(name)
        time.sleep(2.5)  # every reload served: the window waits for input
        tmp = root / 'data' / 'ipc.tmp'
        tmp.write_text('MAILTO:x@example.test?subject=Hi')
        os.rename(tmp, root / 'data' / 'ipc.txt')
        compose = window_named(name, '^Hi - New message$', 5)
        check(wid is not None and compose is not None, 'ipc.txt mailto: a window titled "Hi - New message"')
        check(not (root / 'data' / 'ipc.txt').exists(), 'ipc.txt mailto: the file is gone')
        if compose:
            # Its own close button, at the right end of its title row.
            xdotool(name, 'mousemove', '--window', compose, '925', '14', 'click', '1')
            check(wait_gone(name, '^Hi - New message$', 3), 'the compose window closes by its close button')
        stop(proc, 'ipc mailto')


def message_states(root):
    db = sqlite3.connect(f"file:{root / 'data' / 'mail.db'}?mode=ro", uri=True)
    rows = db.execute('SELECT id, seen, flagged FROM messages').fetchall()
    db.close()
    return {r[0]: (r[1], r[2]) for r in rows}


def poll(condition, timeout):
    deadline = time.time() + timeout
    while time.time() < deadline:
        value = condition()
        if value:
            return value
        time.sleep(0.1)
    return condition()


def test_shortcuts_on_f1():
    root = seeded_root()
    with display(window_manager=True) as name:
        proc = start(root, name)
        wid = find_window(name)
        time.sleep(2)

        def key(*keys):
            xdotool(name, 'windowactivate', '--sync', wid)
            xdotool(name, 'key', *keys)
            time.sleep(0.3)
        before = message_states(root)
        key('Down')
        key('ctrl+q')
        # Unchanged when the first message was read already.
        after_read = poll(lambda: (lambda now: now if now != before else None)(message_states(root)), 1.5) or before
        key('ctrl+u')
        after_unread = poll(lambda: (lambda now: now if now != after_read else None)(message_states(root)), 5) \
            or after_read
        changed = [i for i in after_read if after_unread.get(i) != after_read[i]]
        check(len(changed) == 1 and after_read[changed[0]][0] == 1 and after_unread[changed[0]][0] == 0,
              f'Down, ctrl+q, ctrl+u: the first message read then unread (changed {changed})')
        if changed:
            mid = changed[0]
            key('Insert')
            check(poll(lambda: message_states(root)[mid][1] == 1 - after_unread[mid][1], 5), 'Insert toggles the flag')
            key('shift+Delete')
            check(poll(lambda: mid not in message_states(root), 5), 'shift+Delete: the row is gone')
        key('ctrl+e')
        key('ctrl+n')
        check(window_named(name, 'New message$', 1) is None, 'ctrl+n in the search box opens nothing')
        key('Escape')
        key('ctrl+n')
        check(window_named(name, 'New message$', 5) is not None, 'ctrl+n outside it opens a compose window')
        stop(proc, 'shortcuts')


def test_compose_window_native_and_embedded():
    for embed in (False, True):
        root = seeded_root()
        extra = {'CORVID_SHOT': str(root / 'shot.png'), 'CORVID_SHOT_DLG': 'compose', 'CORVID_SHOT_WAIT': '3500'}
        if embed:
            extra['CORVID_SHOT_EMBED'] = '1'
        with display(window_manager=False) as name:
            proc = start(root, name, **extra)
            native = window_named(name, 'New message$', 4)
            finish(proc, f'compose, embed {embed}')
        check((native is not None) != embed, f'compose: a native window {"not " if embed else ""}found')
        shot = root / 'shot.png'
        if shot.exists():
            _, _, at = pixel_reader(shot)
            inside = at(400, 300) != (0x1A, 0x1B, 0x1E)
            check(inside == embed, f'compose: drawn inside the capture only when embedded (got {at(400, 300)})')


def main():
    test_empty_data_folder()
    test_second_start_forwards()
    test_fallback_without_display()
    test_f1_title_and_maximize()
    test_squeezed_list_keeps_its_stored_width()
    test_title_double_click_maximizes()
    test_window_capture()
    test_menu_and_offline_mark()
    test_f5_notice_without_accounts()
    test_ipc_mailto_wakes_an_idle_window()
    test_shortcuts_on_f1()
    test_compose_window_native_and_embedded()
    if FAILURES:
        print(f'{len(FAILURES)} check(s) failed')
        return 1
    return 0


if __name__ == '__main__':
    sys.exit(main())
