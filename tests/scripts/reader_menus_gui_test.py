#!/usr/bin/env python3
"""The message menus as a user meets them: the real window program under Xvfb
on fixture F1, extended with a local folder "Other" filled by the companion's
EML import (one message, its source stored) and an empty local "Projects".
With X input: the row menu's Move to → "Projects" takes the message out of
the list at once and the store has it in Projects; the Forward dropdown's
"Forward as attachment" writes the stored source byte for byte into its own
folder and opens a compose window titled after it; with the source no
longer stored the same command shows the red notice and writes no file and
opens no window; Ctrl+Shift+R on a message from and to names with commas
and quotes, sent with Ctrl+Enter, is queued for exactly its addresses. What
the compose window hands on as a draft is otherwise checked by the headless
menu tests. Each check waits (within a generous bound) for what
it looks at.
Usage: reader_menus_gui_test.py PATH_TO_CORVIDMAIL PATH_TO_SEED_F1 PATH_TO_CORVIDMAIL_CLI [TEST_NAME ...]"""
import pathlib
import sqlite3
import subprocess
import sys

HERE = pathlib.Path(__file__).resolve().parent
sys.path.insert(0, str(HERE))
import gui_test as g  # noqa: E402  (its helpers read PROGRAM and SEED_F1 from the same arguments)

CLI = sys.argv[3]
SUBJECT = 'Plans for the hall'
# CRLF line ends throughout: the forwarded file must keep them as stored.
MESSAGE = (b'From: Anna Berg <anna@example.com>\r\nTo: ivan@work.example\r\nSubject: Plans for the hall\r\n'
           b'Date: Tue, 15 Dec 2026 10:00:00 +0000\r\nMessage-ID: <plans-1@example.com>\r\nMIME-Version: 1.0\r\n'
           b'Content-Type: text/plain; charset=utf-8\r\n\r\nThe hall is booked for Friday.\r\n')
# The same message from and to people whose names need quoting: a comma, a
# quote, and an encoded name ("Петров, Иван") with a comma.
NAMES_MESSAGE = (b'From: "Doe, Jane" <jane@x.example>\r\n'
                 b'To: ivan@work.example, "Ana \\"Annie\\" Dimitrova" <ana@y.example>\r\n'
                 b'Cc: "Roe, Rick" <rick@y.example>, =?utf-8?B?0J/QtdGC0YDQvtCyLCDQmNCy0LDQvQ==?= <petrov@z.example>\r\n'
                 + MESSAGE[MESSAGE.index(b'Subject:'):].replace(b'plans-1', b'plans-2'))
# A 1360 x 840 window at zoom 1: the list's columns right of the avatars, its
# first row under the date heading, the reading pane's first body line.
LIST_X = range(300, 680, 4)
ROW = (450, 175)
LIST_BG = (0x1A, 0x1B, 0x1E)
READER_BG = (0x1E, 0x1F, 0x22)
SELECTED = (0xB8, 0x56, 0x00)
AWAY = (1300, 820)            # the pointer's rest outside every menu
ERROR_RED = (0xE8, 0x48, 0x48)
# The toolbar's Forward dropdown: in English the reply group moves 11 points
# left of the reader's edge, so that Delete ends inside the window.
FORWARD_ARROW = (843, 55)
FORWARD_AS_ATTACHMENT = (960, 128)


def menus_root(message=MESSAGE):
    """F1 with the local folders "Other" (the imported message) and
    "Projects" (empty); the ids of both folders and of the message."""
    root = g.seeded_root()
    other = root / 'import' / 'Other'
    other.mkdir(parents=True)
    (other / 'plans.eml').write_bytes(message)
    proc = subprocess.run([CLI, 'import-eml', str(other)], env=g.environment(root), capture_output=True, text=True,
                          timeout=120)
    g.check(proc.returncode == 0, f'import-eml of "Other" (exit {proc.returncode}: {proc.stderr.strip()})')
    db = sqlite3.connect(root / 'data' / 'mail.db')
    local = db.execute("SELECT id FROM accounts WHERE kind='local'").fetchone()[0]
    db.execute("INSERT INTO folders(account_id, path, name, delim, role) VALUES(?, 'Projects', 'Projects', '/', '')",
               (local,))
    db.commit()
    folder = dict(db.execute('SELECT path, id FROM folders WHERE account_id=?', (local,)).fetchall())
    message = db.execute('SELECT id FROM messages WHERE folder_id=?', (folder.get('Other'),)).fetchone()
    db.close()
    return root, folder.get('Other'), folder.get('Projects'), message[0] if message else None


def stored(root, sql, *args):
    db = sqlite3.connect(f"file:{root / 'data' / 'mail.db'}?mode=ro", uri=True)
    row = db.execute(sql, args).fetchone()
    db.close()
    return row


def near(p, q, by=12):
    return bool(p) and all(abs(a - b) <= by for a, b in zip(p, q))


def list_state(name, wid):
    """'one row' while the list shows a single row (the folder "Other"),
    'empty' while it shows none; None otherwise (All inboxes, or not read)."""
    at = g.window_area(name, wid, 256, 140, 430, 560)
    if not at:
        return None
    # The row's sender, subject and snippet lie left of where the empty
    # list's envelope glyph is drawn.
    row = any(not near(at(x, y), LIST_BG, 6) for x in range(300, 430, 3) for y in range(145, 205, 3))
    below = any(not near(at(x, y), LIST_BG, 6) for x in LIST_X for y in range(300, 700, 5))
    if row and not below:
        return 'one row'
    if not row and not any(near(at(x, y), SELECTED, 20) for x in LIST_X for y in range(140, 700, 5)):
        return 'empty'
    return None


def reader_shows_body(name, wid):
    at = g.window_area(name, wid, 708, 185, 220, 20)
    return bool(at) and any(not near(at(x, y), READER_BG, 20) for x in range(708, 928, 2) for y in range(185, 205))


def click(name, wid, x, y, button='1'):
    g.xdotool(name, 'mousemove', '--window', wid, str(x), str(y), 'click', button)


def start_on_other(root, name, other):
    """The program on the folder "Other" with its message opened by a click;
    (proc, wid), wid None when that did not come about."""
    proc = g.start(root, name, XDG_CACHE_HOME=str(root / 'cache'), CORVID_SHOT=str(root / 'shot.png'),
                   CORVID_SHOT_WAIT='3600000', CORVID_SHOT_FOLDER=str(other))
    wid = g.find_window(name)
    if not (wid and g.wait_drawn(name, wid)):
        return proc, None
    shown = g.poll(lambda: list_state(name, wid) == 'one row', 90)
    g.check(bool(shown), 'the folder "Other" shows its one message')
    if not shown:
        return proc, None
    click(name, wid, *ROW)
    opened = g.poll(lambda: reader_shows_body(name, wid), 60)
    g.check(bool(opened), 'a click on the row opens the message in the reader')
    return proc, (wid if opened else None)


def menu_open(name, wid, x, y):
    return g.window_pixel(name, wid, x, y) == g.MENU_BG


def test_move_to_projects_from_the_row_menu():
    root, other, projects, message = menus_root()
    with g.display(window_manager=False) as name:
        proc, wid = start_on_other(root, name, other)
        if not wid:
            g.stop(proc, 'move to')
            return
        # The row menu opens at the pointer (moved up where it would run off
        # the window); "Move to" is its tenth row.
        g.xdotool(name, 'mousemove', '--window', wid, *map(str, AWAY))
        before = g.window_picture(name, wid)
        click(name, wid, *ROW, button='3')
        g.xdotool(name, 'mousemove', '--window', wid, *map(str, AWAY))
        menu = g.settled_menu(name, wid, before)
        g.check(bool(menu), 'the row menu opens')
        rows = menu[2] if menu else []
        g.check(len(rows) >= 10, f'the row menu shows its rows (got {len(rows)})')
        if len(rows) < 10:
            g.stop(proc, 'move to')
            return
        left, _, right, _ = menu[1]
        move_to_y = (rows[9][0] + rows[9][1]) // 2
        g.xdotool(name, 'mousemove', '--window', wid, str(left + 70), str(move_to_y))

        # The picker opens right of the menu: every account's folders, the
        # local account's last, "Projects" the last of all, shown once the
        # picker is scrolled to its end.
        picker = g.settled_menu(name, wid, menu[0])
        g.check(bool(picker), 'Move to opens the folder list')
        last = None
        if picker:
            # Along the "Move to" row into the picker, then its wheel to the end.
            p_left, p_top, p_right, p_bottom = picker[1]
            inside = (p_left + p_right) // 2
            g.xdotool(name, 'mousemove', '--window', wid, str(inside), str(move_to_y))
            g.xdotool(name, 'mousemove', '--window', wid, str(inside), str((p_top + p_bottom) // 2))
            for _ in range(12):
                g.xdotool(name, 'click', '5')
            scrolled = g.settled_menu(name, wid, menu[0], unlike=picker[2])
            last = scrolled[2][-1] if scrolled and scrolled[2] else None
            g.check(bool(last), 'the picker scrolls to its last folder')
        if picker and last:
            g.xdotool(name, 'mousemove', '--window', wid, str(inside), str((last[0] + last[1]) // 2))
            g.click(name)
            gone = g.poll(lambda: list_state(name, wid) == 'empty', 60)
            g.check(bool(gone), 'the moved message leaves the list')
            moved = g.poll(lambda: stored(root, 'SELECT folder_id FROM messages WHERE id=?', message) == (projects,), 60)
            g.check(bool(moved), f'the store has the message in the local "Projects" '
                                 f'(got {stored(root, "SELECT folder_id FROM messages WHERE id=?", message)}, '
                                 f'want {projects})')
        g.stop(proc, 'move to')


def forward_as_attachment(name, wid):
    click(name, wid, *FORWARD_ARROW)
    shown = g.poll(lambda: menu_open(name, wid, 1000, 110), 60)
    g.check(bool(shown), 'the Forward dropdown opens')
    if shown:
        click(name, wid, *FORWARD_AS_ATTACHMENT)
    return shown


def test_forward_as_attachment():
    root, other, _, message = menus_root()
    folder = root / 'cache' / 'corvidmail' / f'fwa-{message}'
    with g.display(window_manager=False) as name:
        proc, wid = start_on_other(root, name, other)
        if not (wid and forward_as_attachment(name, wid)):
            g.stop(proc, 'forward as attachment')
            return
        compose = g.window_named(name, f'^Fw: {SUBJECT} - New message$', 60)
        g.check(compose is not None, f'a compose window "Fw: {SUBJECT} - New message" opens')
        files = sorted(p.name for p in folder.iterdir()) if folder.is_dir() else []
        g.check(files == [f'{SUBJECT}.eml'], f'one file named after the subject in fwa-{message} (got {files})')
        raw = stored(root, 'SELECT raw FROM bodies WHERE message_id=?', message)
        written = (folder / f'{SUBJECT}.eml').read_bytes() if files else None
        g.check(raw is not None and written == raw[0] == MESSAGE, 'the file holds the stored source byte for byte')
        if compose:
            # Its own close button, at the right end of its title row.
            g.xdotool(name, 'mousemove', '--window', compose, '923', '15', 'click', '1')
            g.check(g.wait_gone(name, 'New message$', 60), 'the compose window closes by its close button')
        g.stop(proc, 'forward as attachment')


def test_forward_as_attachment_without_the_source():
    root, other, _, message = menus_root()
    cache = root / 'cache' / 'corvidmail'
    with g.display(window_manager=False) as name:
        proc, wid = start_on_other(root, name, other)
        if not wid:
            g.stop(proc, 'forward without the source')
            return
        # The reader shows the message; its source goes now, as when only the header is kept.
        db = sqlite3.connect(root / 'data' / 'mail.db')
        db.execute('DELETE FROM bodies WHERE message_id=?', (message,))
        db.commit()
        db.close()
        if not forward_as_attachment(name, wid):
            g.stop(proc, 'forward without the source')
            return

        def red_notice():
            at = g.window_area(name, wid, 16, 740, 424, 50)
            return bool(at) and sum(1 for x in range(16, 440, 2) for y in range(740, 790, 2)
                                    if near(at(x, y), ERROR_RED, 40)) > 20
        g.check(bool(g.poll(red_notice, 60)), 'the red notice shows at the bottom left')
        # Its time over, many frames have passed since the click.
        g.check(bool(g.poll(lambda: not red_notice(), 60)), 'the notice goes in its time')
        g.check(g.window_named(name, 'New message$', 0) is None, 'no compose window opens')
        written = sorted(str(p.relative_to(cache)) for p in cache.glob('fwa-*/*')) if cache.is_dir() else []
        g.check(not written, f'no file is written (got {written})')
        g.stop(proc, 'forward without the source')


def test_reply_all_to_names_with_commas_and_quotes():
    """Ctrl+Shift+R on a message whose sender and recipients have names
    with commas and quotes, then Ctrl+Enter: the message is queued (the send
    check passed) for exactly the sender and the other recipients."""
    root, other, _, _ = menus_root(NAMES_MESSAGE)
    with g.display(window_manager=True) as name:
        proc, wid = start_on_other(root, name, other)
        if not wid:
            g.stop(proc, 'reply all')
            return
        g.xdotool(name, 'windowactivate', '--sync', wid)
        g.xdotool(name, 'key', 'ctrl+shift+r')
        compose = g.window_named(name, f'^Re: {SUBJECT} - New message$', 60)
        g.check(compose is not None, f'Ctrl+Shift+R opens "Re: {SUBJECT} - New message"')
        if compose:
            g.poll(lambda: g.window_pixel(name, compose, 470, 60) not in (None, (0, 0, 0)), 60)
            g.xdotool(name, 'windowactivate', '--sync', compose)
            g.xdotool(name, 'key', 'ctrl+Return')
            row = g.poll(lambda: stored(root, 'SELECT state, env_to FROM outbox WHERE subject=?', f'Re: {SUBJECT}'), 60)
            g.check(row == ('queued', 'jane@x.example,ana@y.example,rick@y.example,petrov@z.example'),
                    f'queued for the sender and the other three, each once (got {row})')
            g.check(g.wait_gone(name, 'New message$', 60), 'the compose window closes')
        g.stop(proc, 'reply all')


def main():
    return g.run_cases(globals(), 4)


if __name__ == '__main__':
    sys.exit(main())
