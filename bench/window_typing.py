#!/usr/bin/env python3
"""Typing and idle fields in the real window program, measured from outside:
each run starts the program on fixture F1 under its own Xvfb screen with
openbox, on Mesa's software renderer, and

- idle search box: Ctrl+E puts the caret in the main window's search box;
  the program's CPU time (/proc/PID/stat) and its presented frames over 10 s
  with nothing happening;
- typing: Ctrl+N opens a compose window, a click puts the caret in its body,
  xdotool types 40 characters at 30 ms intervals; the time from the last key
  until the screen stops changing in the body's first line (read with
  XGetImage every few milliseconds), and whether the draft the next autosave
  stores holds all 40 characters (sqlite3);
- idle body: then the program's CPU time and frames over 10 s idle with the
  caret still in the body.

The frames are counted from the list the program writes at its end when
CORVID_FRAME_LOG names a file. Given several programs (NAME=PATH, e.g. the
build before and after a change), their runs take turns; the output gives
each program's medians and the ratio of each to the first.

Usage: window_typing.py --seed PATH_TO_SEED_F1 [--runs 9] NAME=PATH_TO_CORVIDMAIL ..."""
import argparse
import ctypes
import json
import os
import pathlib
import shutil
import sqlite3
import statistics
import subprocess
import sys
import time

HERE = pathlib.Path(__file__).resolve().parent
sys.path.insert(0, str(HERE.parent / 'tests' / 'scripts'))

TEXT = 'the quick brown fox jumps over a lazy dog'[:40]
IDLE_SECONDS = 10
# In a 940 x 720 compose window: a point inside the body, and the body's first line.
BODY = (470, 520)
FIRST_LINE = (10, 195, 760, 50)


def line_grabber(g, name, wid):
    """A function giving the raw pixels of the body's first line as bytes (None when unreadable)."""
    lib = g.xlib()
    dpy = lib.XOpenDisplay(name.encode())
    x, y, w, h = FIRST_LINE

    def grab():
        image = lib.XGetImage(dpy, int(wid), x, y, w, h, (1 << 64) - 1, 2)
        if not image:
            return None
        data = ctypes.string_at(image.contents.data, image.contents.bytes_per_line * h)
        lib.XDestroyImage(image)
        return data
    return grab, lambda: lib.XCloseDisplay(dpy)


def compose_bodies(root):
    db = sqlite3.connect(f"file:{root / 'data' / 'mail.db'}?mode=ro", uri=True)
    try:
        rows = db.execute('SELECT data FROM drafts ORDER BY id').fetchall()
    finally:
        db.close()
    return [json.loads(r[0]).get('body', '') for r in rows if json.loads(r[0]).get('body') != 'To be finished.']


def idle_window(g, proc):
    """CPU share of one processor over IDLE_SECONDS, and the monotonic span measured."""
    g.wait_idle(proc)
    t0, c0 = time.monotonic(), g.cpu_ticks(proc.pid)
    time.sleep(IDLE_SECONDS)  # the span measured: nothing happens in it
    t1, c1 = time.monotonic(), g.cpu_ticks(proc.pid)
    return (c1 - c0) / os.sysconf('SC_CLK_TCK') / (t1 - t0), (t0, t1)


def frames_in(log, span):
    t0, t1 = span
    n = sum(1 for ns, _ in log if t0 <= ns / 1e9 <= t1)
    return n / (t1 - t0)


def one_run(g, program):
    g.PROGRAM = program
    root = g.seeded_root()
    frame_file = root / 'frames.txt'
    out = {}
    try:
        with g.display(window_manager=True) as name:
            proc = g.start(root, name, CORVID_FRAME_LOG=str(frame_file), LIBGL_ALWAYS_SOFTWARE='1')
            wid = g.find_window(name)
            g.wait_drawn(name, wid)
            g.xdotool(name, 'windowactivate', '--sync', wid)
            g.xdotool(name, 'key', 'ctrl+e')
            out['search_cpu'], search_span = idle_window(g, proc)

            # The shortcuts wait while the search box has the keyboard.
            g.xdotool(name, 'key', 'Escape')
            g.wait_idle(proc)
            g.xdotool(name, 'key', 'ctrl+n')
            compose = g.window_named(name, 'New message$', 90)
            g.wait_drawn(name, compose)
            g.xdotool(name, 'windowactivate', '--sync', compose)
            g.xdotool(name, 'mousemove', '--window', compose, str(BODY[0]), str(BODY[1]))
            g.wait_idle(proc)
            g.click(name)
            g.wait_idle(proc)
            grab, close = line_grabber(g, name, compose)
            before = compose_bodies(root)
            subprocess.run(['xdotool', 'type', '--delay', '30', TEXT], env=dict(os.environ, DISPLAY=name), timeout=60)
            last_key = time.monotonic()
            stored_at_last_key = compose_bodies(root)
            # The screen's last change in the body's first line: polled until it
            # has not changed for 0.8 s (the caret shows for 1.1 s after an edit).
            last, last_change = grab(), time.monotonic()
            while time.monotonic() - last_change < 0.8 and time.monotonic() - last_key < 60:
                now = grab()
                if now != last:
                    last, last_change = now, time.monotonic()
                time.sleep(0.003)
            close()
            out['on_screen_ms'] = max(0.0, (last_change - last_key) * 1000)

            def next_save():
                bodies = compose_bodies(root)
                return bodies if bodies != stored_at_last_key and bodies != before else None
            saved = g.poll(next_save, 30) or compose_bodies(root)
            out['draft_whole'] = bool(saved) and saved[-1] == TEXT
            if stored_at_last_key and stored_at_last_key[-1] == TEXT and stored_at_last_key != before:
                out['draft_whole'] = True
            out['body_cpu'], body_span = idle_window(g, proc)
            g.stop(proc, 'bench run')
        log = []
        if frame_file.exists():
            for line in frame_file.read_text().split('\n'):
                if line:
                    ns, window = line.split()
                    log.append((int(ns), int(window)))
        out['search_fps'] = frames_in(log, search_span)
        out['body_fps'] = frames_in(log, body_span)
    finally:
        shutil.rmtree(root, ignore_errors=True)
    return out


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument('--seed', required=True)
    ap.add_argument('--runs', type=int, default=9)
    ap.add_argument('programs', nargs='+', help='NAME=PATH_TO_CORVIDMAIL')
    args = ap.parse_args()
    programs = [p.split('=', 1) for p in args.programs]
    sys.argv = [sys.argv[0], programs[0][1], args.seed]
    import gui_test as g
    results = {n: [] for n, _ in programs}
    for run in range(args.runs):
        for n, path in programs:
            r = one_run(g, path)
            results[n].append(r)
            print(f'run {run + 1} {n}: ' + ', '.join(f'{k} {v:.3f}' if isinstance(v, float) else f'{k} {v}'
                                                     for k, v in r.items()), flush=True)
    rows = [('on_screen_ms', 'ms from the last key until all 40 characters are on screen'),
            ('search_cpu', 'share of a core, idle with the caret in the search box'),
            ('search_fps', 'frames a second, idle with the caret in the search box'),
            ('body_cpu', 'share of a core, idle with the caret in the compose body'),
            ('body_fps', 'frames a second, idle with the caret in the compose body')]
    print(f'\nmedians of {args.runs} interleaved runs')
    first = programs[0][0]
    for key, what in rows:
        medians = {n: statistics.median(r[key] for r in results[n]) for n, _ in programs}
        line = '  '.join(f'{n} {m:.3f}' for n, m in medians.items())
        ratios = '  '.join(f'{n}/{first} {medians[n] / medians[first]:.3f}' if medians[first] else f'{n}/{first} -'
                           for n, _ in programs[1:])
        print(f'{what}: {line}  {ratios}')
    for n, _ in programs:
        whole = sum(1 for r in results[n] if r['draft_whole'])
        within = sum(1 for r in results[n] if r['on_screen_ms'] <= 150)
        print(f'{n}: all on screen within 150 ms in {within} of {args.runs} runs; '
              f'the next autosave held all 40 characters in {whole} of {args.runs} runs')
    return 0


if __name__ == '__main__':
    sys.exit(main())
