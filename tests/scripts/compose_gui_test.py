#!/usr/bin/env python3
"""The compose window as a user meets it: the real window program under Xvfb
and openbox on fixture F1 in Bulgarian, checked by its window titles and by
what sqlite3 finds in mail.db.

test_close_keeps_a_draft: Ctrl+N opens a compose window; a subject typed in
Cyrillic retitles it; Alt+F4 closes it and leaves one new draft row.

test_send_queues_with_the_undo_delay: a recipient and a subject typed,
Ctrl+Enter sends: an outbox row in state "queued" due now + undo_secs, no
new draft row, and the window is gone.

Cyrillic is typed through keysyms bound to free key codes (xmodmap):
xdotool's own remapping while typing loses characters under Xvfb.

Usage: compose_gui_test.py PATH_TO_CORVIDMAIL PATH_TO_SEED_F1 [CASE]"""
import json
import sqlite3
import subprocess
import os
import sys
import time

import gui_test as g

NEW_TITLE = '[без тема] - Ново писмо'
SUBJECT = 'Оферта'
# Each letter's keysym; a key code is bound to it before typing.
KEYSYMS = {'О': 'Cyrillic_O', 'ф': 'Cyrillic_ef', 'е': 'Cyrillic_ie', 'р': 'Cyrillic_er', 'т': 'Cyrillic_te',
           'а': 'Cyrillic_a'}
# A point in the To row, the first row of the fields block below the 36-high
# title bar and the 44-high action bar of a 940-wide window.
TO_ROW = (470, 36 + 44 + 8 + 10)


def db_rows(root, sql, *args):
    db = sqlite3.connect(f"file:{root / 'data' / 'mail.db'}?mode=ro", uri=True)
    try:
        return db.execute(sql, args).fetchall()
    finally:
        db.close()


def draft_subjects(root):
    return [json.loads(r[0]).get('subject') for r in db_rows(root, 'SELECT data FROM drafts ORDER BY id')]


def bind_keysyms(name):
    """Binds each letter's keysym to a key code that has none, once per display."""
    env = dict(os.environ, DISPLAY=name)
    table = subprocess.run(['xmodmap', '-pke'], env=env, capture_output=True, text=True, timeout=30).stdout
    free = [int(line.split()[1]) for line in table.splitlines()
            if line.startswith('keycode') and line.split('=', 1)[1].strip() == '']
    free = [k for k in free if k >= 100]
    wanted = sorted(set(KEYSYMS.values()))
    g.check(len(free) >= len(wanted), f'free key codes for the Cyrillic letters ({len(free)})')
    for code, sym in zip(free, wanted):
        subprocess.run(['xmodmap', '-e', f'keycode {code} = {sym} {sym}'], env=env, timeout=30)


def type_cyrillic(name, text):
    for ch in text:
        g.xdotool(name, 'key', '--delay', '80', KEYSYMS[ch])


def window_titled(name, wanted, timeout):
    def look():
        for wid in (g.xdotool(name, 'search', '--name', '.') or '').split():
            if (g.xdotool(name, 'getwindowname', wid) or '').strip() == wanted:
                return wid
        return None
    return g.poll(look, timeout)


def open_compose(name, what):
    wid = g.find_window(name)
    g.check(wid is not None, f'{what}: the main window appeared')
    if not wid:
        return None
    g.wait_drawn(name, wid)
    g.xdotool(name, 'windowactivate', '--sync', wid)
    g.xdotool(name, 'key', 'ctrl+n')
    compose = window_titled(name, NEW_TITLE, 90)
    g.check(compose is not None, f'{what}: Ctrl+N opens a compose window titled "{NEW_TITLE}"')
    if compose:
        g.poll(lambda: g.window_pixel(name, compose, 470, 60) not in (None, (0, 0, 0)), 60)
        g.xdotool(name, 'windowactivate', '--sync', compose)
    return compose


def test_close_keeps_a_draft():
    root = g.seeded_root()
    g.update_settings(root, english=False)
    before = draft_subjects(root)
    with g.display(window_manager=True) as name:
        bind_keysyms(name)
        proc = g.start(root, name)
        compose = open_compose(name, 'close')
        if compose:
            # The To row, then Tab to the subject.
            g.xdotool(name, 'mousemove', '--window', compose, str(TO_ROW[0]), str(TO_ROW[1]))
            g.check(g.click(name), 'the click on the To row reaches the window')
            g.xdotool(name, 'key', 'Tab')
            # The subject takes the focus over the frames after Tab: typing waits for them.
            g.wait_idle(proc)
            type_cyrillic(name, SUBJECT)
            retitled = window_titled(name, f'{SUBJECT} - Ново писмо', 60)
            g.check(retitled is not None, f'close: the title follows the subject ("{SUBJECT} - Ново писмо")')
            if retitled and retitled != compose:
                # On a starved machine a slow frame can make the toolkit repeat
                # Ctrl+N, and the second window takes the typing: close that one.
                print(f'note: the subject went to compose window {retitled}, not {compose}')
            g.xdotool(name, 'windowactivate', '--sync', retitled or compose)
            g.xdotool(name, 'key', 'alt+F4')
            g.check(g.poll(lambda: window_titled(name, f'{SUBJECT} - Ново писмо', 0) is None, 60),
                    'close: Alt+F4 closes the window')
            after = g.poll(lambda: (lambda s: s if len(s) > len(before) else None)(draft_subjects(root)), 30)
            g.check(after is not None and len(after) == len(before) + 1 and after[-1] == SUBJECT,
                    f'close: one new draft row with the subject (got {after})')
        g.stop(proc, 'close')


def test_send_queues_with_the_undo_delay():
    root = g.seeded_root()
    g.update_settings(root, english=False)
    undo = int(g.stored_settings(root).get('undo_secs', 10))
    drafts_before = len(draft_subjects(root))
    with g.display(window_manager=True) as name:
        bind_keysyms(name)
        proc = g.start(root, name)
        compose = open_compose(name, 'send')
        if compose:
            g.xdotool(name, 'mousemove', '--window', compose, str(TO_ROW[0]), str(TO_ROW[1]))
            g.check(g.click(name), 'the click on the To row reaches the window')
            g.xdotool(name, 'type', '--delay', '60', 'maria@example.com')
            g.xdotool(name, 'key', 'Tab')
            g.wait_idle(proc)
            type_cyrillic(name, SUBJECT)
            g.check(window_titled(name, f'{SUBJECT} - Ново писмо', 60) == compose, 'send: the title follows the subject')
            sent_at = int(time.time())
            g.xdotool(name, 'key', 'ctrl+Return')

            def queued():
                rows = db_rows(root, 'SELECT state, send_at FROM outbox WHERE subject=?', SUBJECT)
                return rows or None
            rows = g.poll(queued, 60)
            seen_at = int(time.time())
            g.check(rows is not None and len(rows) == 1, f'send: one outbox row (got {rows})')
            if rows:
                state, send_at = rows[0]
                g.check(state == 'queued', f'send: the row is "queued" (got {state})')
                g.check(sent_at + undo - 1 <= send_at <= seen_at + undo + 1,
                        f'send: due after the undo delay ({sent_at + undo}..{seen_at + undo}, got {send_at})')
            g.check(len(draft_subjects(root)) == drafts_before, 'send: no draft row is left')
            g.check(g.poll(lambda: window_titled(name, f'{SUBJECT} - Ново писмо', 0) is None, 60),
                    'send: the window is gone')
        g.stop(proc, 'send')


def main():
    return g.run_cases(globals(), 3)


if __name__ == '__main__':
    sys.exit(main())
