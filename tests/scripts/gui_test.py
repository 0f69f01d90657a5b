#!/usr/bin/env python3
"""Runs the real window program under Xvfb in throw-away HOME, XDG and data
folders and checks what it leaves behind: the screenshot's size and panel
colours in both looks, the icon file, the hand-over to a running instance
through ipc.txt, and the renderer fallback's log lines without a display.
Usage: gui_test.py PATH_TO_CORVIDMAIL"""
import fcntl
import json
import os
import pathlib
import sqlite3
import subprocess
import sys
import tempfile
import time

HERE = pathlib.Path(__file__).resolve().parent
sys.path.insert(0, str(HERE))
import png_read  # noqa: E402

PROGRAM = sys.argv[1]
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
    return width, height, opaque, [at(600, 10), at(400, 300), at(1100, 300), at(0, 400), at(1359, 400)]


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


def main():
    test_empty_data_folder()
    test_second_start_forwards()
    test_fallback_without_display()
    if FAILURES:
        print(f'{len(FAILURES)} check(s) failed')
        return 1
    return 0


if __name__ == '__main__':
    sys.exit(main())
