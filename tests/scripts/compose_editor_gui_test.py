#!/usr/bin/env python3
"""The compose body editor as a user meets it: the real window program under
Xvfb and openbox on fixture F1 in Bulgarian.

test_type_bold_and_clipboard: Ctrl+N opens a compose window; "Здравей свят"
typed into the body, Ctrl+Shift+Left and Ctrl+B store a draft whose
body holds U+E000 around "свят" once the window's autosave ran; an emoji typed with xdotool is stored as
U+1F389; Ctrl+A, Ctrl+C put the text without markers on the clipboard
(xclip -o); pasting a text that holds U+E000 inserts none; Ctrl+Z takes the
paste back.

Cyrillic and the emoji are typed through keysyms bound to free key codes
(xmodmap): xdotool's own remapping while typing loses characters under Xvfb
(the program may read a key after xdotool has bound its code to the next
character). Typing starts once the click on the body has reached the window
(openbox holds a click for its own focus handling, and keys typed meanwhile
overtake it) and the settled window shows the caret that click added.

test_idle_caret_blinks_and_fast_typing_is_kept: with nothing typed after the
click on the body, the caret there goes and comes back (the window draws the
blink's edges without input) while the main window beside it presents no
frame (at most one, for a change of its own; CORVID_FRAME_LOG); while it is
hidden, 40 characters typed at 30 ms intervals all reach the stored draft.

test_company_template_editor: with the company template stored before the
start (corvidmail-cli template corvid) the compose window shows the template
editor: #13131E pixels of its header band.

Usage: compose_editor_gui_test.py PATH_TO_CORVIDMAIL PATH_TO_SEED_F1 [CASE]"""
import json
import os
import sqlite3
import subprocess
import sys
import time
from pathlib import Path

import gui_test as g

BOLD = '\ue000'
# Each character typed and the keysym a key code is bound to for it.
KEYSYMS = {'З': 'Cyrillic_ZE', 'д': 'Cyrillic_de', 'р': 'Cyrillic_er', 'а': 'Cyrillic_a', 'в': 'Cyrillic_ve',
           'е': 'Cyrillic_ie', 'й': 'Cyrillic_shorti', 'с': 'Cyrillic_es', 'я': 'Cyrillic_ya', 'т': 'Cyrillic_te',
           '\U0001F389': 'U1F389', ' ': 'space'}
# A point inside the body area of a 940 x 720 compose window: below the
# title bar, action bar, fields and toolbar.
BODY = (470, 520)
NEW_TITLE = '[без тема] - Ново писмо'


def drafts(root):
    db = sqlite3.connect(f"file:{root / 'data' / 'mail.db'}?mode=ro", uri=True)
    try:
        return [json.loads(r[0]) for r in db.execute("SELECT data FROM drafts ORDER BY id")]
    finally:
        db.close()


def stored_body(root, want):
    """Polls the stored drafts until one's body satisfies `want` (an autosave
    may store a state before the last keys took effect): that body, else the
    window's stored body as it stands (None when there is none)."""
    def look():
        for d in drafts(root):
            if want(d.get('body', '')):
                return d['body']
        return None
    found = g.poll(look, 60)
    if found is not None:
        return found
    ours = [d.get('body') for d in drafts(root) if d.get('body') != 'To be finished.']
    return ours[-1] if ours else None


def window_titled(name, wanted, timeout):
    def look():
        for wid in (g.xdotool(name, 'search', '--name', '.') or '').split():
            if (g.xdotool(name, 'getwindowname', wid) or '').strip() == wanted:
                return wid
        return None
    return g.poll(look, timeout)


def bind_keysyms(name):
    """Binds each keysym the screen's map lacks to a key code that has none."""
    env = dict(os.environ, DISPLAY=name)
    table = subprocess.run(['xmodmap', '-pke'], env=env, capture_output=True, text=True, timeout=30).stdout
    free = [int(line.split()[1]) for line in table.splitlines()
            if line.startswith('keycode') and line.split('=', 1)[1].strip() == '']
    wanted = sorted(set(KEYSYMS.values()) - {'space'})
    free = [k for k in free if k >= 100]
    g.check(len(free) >= len(wanted), f'free key codes for the typed characters ({len(free)})')
    for code, sym in zip(free, wanted):
        subprocess.run(['xmodmap', '-e', f'keycode {code} = {sym} {sym}'], env=env, timeout=30)


def type_keys(name, text):
    for ch in text:
        g.xdotool(name, 'key', '--delay', '60', KEYSYMS[ch])


# Where the caret of the empty body stands: the start of its first line,
# about 18 points in now that the body reaches the window's left edge.
CARET_AREA = (10, 200, 30, 40)


def caret_area(name, wid):
    """The pixels about the start of the body's first line, as rows of (r, g, b)."""
    x0, y0, w, h = CARET_AREA
    at = g.window_area(name, wid, x0, y0, w, h)
    return [[at(x, y) for x in range(x0, x0 + w)] for y in range(y0, y0 + h)] if at else None


def caret_added(before, now):
    """Whether `now` shows a caret `before` lacked: one to three neighbouring
    columns of pixels, most of a line tall, changed, and nothing else (the
    hint stays). A wider change is the layout moving, not a caret."""
    if not before or not now:
        return False
    changed = [sum(1 for y in range(len(before)) if sum(abs(a - b) for a, b in zip(before[y][x], now[y][x])) > 60)
               for x in range(len(before[0]))]
    tall = [x for x, n in enumerate(changed) if n >= 8]
    others = sum(n for x, n in enumerate(changed) if x not in tall)
    return 1 <= len(tall) <= 3 and tall[-1] - tall[0] == len(tall) - 1 and others <= 4


def settled_caret_area(name, wid, proc):
    """The caret area once the window has drawn its settled layout: the
    first frame of a compose window sizes its fields block from a default
    and the next frame moves the toolbar and the body to their places, which
    on a busy machine can come a second or more later."""
    g.wait_idle(proc)
    last = {}

    def steady():
        now = caret_area(name, wid)
        same = now is not None and now == last.get('area')
        last['area'] = now
        return now if same else None
    return g.poll(steady, 30) or last.get('area')


def open_compose(root, name, proc, what):
    wid = g.find_window(name)
    g.check(wid is not None, f'{what}: the main window appeared')
    if not wid:
        return None
    g.wait_drawn(name, wid)
    g.xdotool(name, 'windowactivate', '--sync', wid)
    g.xdotool(name, 'key', 'ctrl+n')
    compose = window_titled(name, NEW_TITLE, 90)
    g.check(compose is not None, f'{what}: Ctrl+N opens a compose window')
    if compose:
        g.wait_drawn(name, compose)
        g.xdotool(name, 'windowactivate', '--sync', compose)
    return compose


def clipboard(name):
    env = dict(os.environ, DISPLAY=name)
    out = subprocess.run(['xclip', '-o', '-selection', 'clipboard'], env=env, capture_output=True, timeout=30)
    return out.stdout.decode('utf-8', 'replace') if out.returncode == 0 else None


def set_clipboard(name, text):
    """xclip keeps serving the selection in the background until another owner takes it."""
    env = dict(os.environ, DISPLAY=name)
    p = subprocess.Popen(['xclip', '-i', '-selection', 'clipboard', '-loops', '1'], env=env,
                         stdin=subprocess.PIPE, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    p.stdin.write(text.encode('utf-8'))
    p.stdin.close()
    return p


def test_type_bold_and_clipboard():
    root = g.seeded_root()
    g.update_settings(root, english=False)
    with g.display(window_manager=True) as name:
        proc = g.start(root, name)
        compose = open_compose(root, name, proc, 'editor')
        if not compose:
            g.stop(proc, 'editor')
            return
        bind_keysyms(name)
        g.xdotool(name, 'mousemove', '--window', compose, str(BODY[0]), str(BODY[1]))
        before = settled_caret_area(name, compose, proc)
        # Keys typed before the window manager hands the click on would reach
        # a body without the focus.
        g.check(g.click(name), 'editor: the click on the body reaches the window')
        g.check(g.poll(lambda: caret_added(before, caret_area(name, compose)), 60),
                'editor: a click gives the body the caret')
        type_keys(name, 'Здравей свят')
        g.xdotool(name, 'key', 'ctrl+shift+Left')
        g.xdotool(name, 'key', 'ctrl+b')
        body = stored_body(root, lambda b: b == f'Здравей {BOLD}свят{BOLD}')
        g.check(body == f'Здравей {BOLD}свят{BOLD}', f'editor: the stored body has U+E000 around "свят" (got {body!r})')

        g.xdotool(name, 'key', 'ctrl+End')
        type_keys(name, '\U0001F389')
        body = stored_body(root, lambda b: b.endswith('\U0001F389'))
        g.check(body is not None and body.endswith('\U0001F389'), f'editor: the emoji is stored whole (got {body!r})')

        g.xdotool(name, 'key', 'ctrl+a')
        g.xdotool(name, 'key', 'ctrl+c')
        copied = g.poll(lambda: clipboard(name), 30)
        g.check(copied == 'Здравей свят\U0001F389', f'editor: the copied text holds no marker (got {copied!r})')

        owner = set_clipboard(name, f'x{BOLD}y')
        g.xdotool(name, 'key', 'ctrl+End')
        g.xdotool(name, 'key', 'ctrl+v')
        body = stored_body(root, lambda b: b.endswith('\U0001F389xy'))
        g.check(body is not None and body.endswith('\U0001F389xy'), f'editor: the paste inserts no marker (got {body!r})')
        owner.wait(timeout=30)

        g.xdotool(name, 'key', 'ctrl+z')
        body = stored_body(root, lambda b: b == f'Здравей {BOLD}свят{BOLD}\U0001F389')
        g.check(body == f'Здравей {BOLD}свят{BOLD}\U0001F389', f'editor: Ctrl+Z takes the paste back (got {body!r})')
        g.stop(proc, 'editor')


# Forty characters of the keyboard's own map, typed faster than frames come on a busy machine.
FAST = 'the quick brown fox jumps over a lazy do'


def test_idle_caret_blinks_and_fast_typing_is_kept():
    root = g.seeded_root()
    g.update_settings(root, english=False)
    frame_file = root / 'frames.txt'
    with g.display(window_manager=True) as name:
        proc = g.start(root, name, CORVID_FRAME_LOG=str(frame_file))
        compose = open_compose(root, name, proc, 'blink')
        if not compose:
            g.stop(proc, 'blink')
            return
        g.xdotool(name, 'mousemove', '--window', compose, str(BODY[0]), str(BODY[1]))
        before = settled_caret_area(name, compose, proc)
        g.check(g.click(name), 'blink: the click on the body reaches the window')

        def caret(want_shown):
            def look():
                area = caret_area(name, compose)
                if not area:
                    return None
                if want_shown:
                    return area if caret_added(before, area) else None
                return area if area != shown and not caret_added(before, area) else None
            return look
        shown = g.poll(caret(True), 60)
        g.check(shown is not None, 'blink: a click gives the body the caret')
        # With nothing typed the window still draws the caret's blink.
        idle_from = time.monotonic()
        g.check(g.poll(caret(False), 30) is not None, 'blink: the idle caret goes')
        g.check(g.poll(caret(True), 30) is not None, 'blink: and comes back')
        # Typed while the caret is hidden, every character is taken.
        g.check(g.poll(caret(False), 30) is not None, 'blink: the idle caret goes again')
        idle_to = time.monotonic()
        g.xdotool(name, 'type', '--delay', '30', FAST)
        body = stored_body(root, lambda b: b == FAST)
        g.check(body == FAST, f'blink: 40 characters typed at 30 ms intervals are all stored (got {body!r})')
        g.stop(proc, 'blink')
    # The frames each window presented while the caret blinked (the main window's id is its first frame's).
    frames = [tuple(int(v) for v in line.split()) for line in
              (frame_file.read_text().split('\n') if frame_file.exists() else []) if line]
    main_id = frames[0][1] if frames else None
    idle = [w for ns, w in frames if idle_from <= ns / 1e9 <= idle_to]
    mains, composes = sum(1 for w in idle if w == main_id), sum(1 for w in idle if w != main_id)
    g.check(composes >= 2 and mains <= 1,
            f'blink: the compose window presents the blink and the main window nothing '
            f'({composes} and {mains} frames)')


def test_company_template_editor():
    root = g.seeded_root()
    g.update_settings(root, english=False)
    cli = Path(g.PROGRAM).parent / 'corvidmail-cli'
    done = subprocess.run([str(cli), 'template', 'corvid'], env=g.environment(root), capture_output=True,
                          text=True, timeout=60)
    g.check(done.returncode == 0, f'template: the company template is stored ({done.stderr.strip()})')
    with g.display(window_manager=True) as name:
        proc = g.start(root, name)
        compose = open_compose(root, name, proc, 'template')
        if compose:
            def header_band():
                picture = g.window_picture(name, compose)
                if not picture:
                    return None
                width, height, at = picture
                hits = sum(1 for y in range(0, height, 4) for x in range(0, width, 8) if at(x, y) == (0x13, 0x13, 0x1E))
                return hits if hits > 100 else None
            g.check(g.poll(header_band, 60) is not None, 'template: the header band (#13131E) is drawn')
        g.stop(proc, 'template')


def main():
    return g.run_cases(globals(), 3)


if __name__ == '__main__':
    sys.exit(main())
