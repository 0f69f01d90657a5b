#!/usr/bin/env python3
"""The dialogs host's windows as a user meets them: the real window program
under Xvfb on the F1 data folder, with xdotool input. A double click on a
message row opens the message in a native window of its own, titled with the
subject and 820 x 720; a second double click keeps that one window; its own
close button closes it, and the message opens again afterwards. With child
windows drawn inside the main window (CORVID_SHOT_EMBED) no native window
appears and the capture shows the reader window over the list. The contacts
window at its default width shows every row's buttons whole.
Usage: dialogs_gui_test.py PATH_TO_CORVIDMAIL PATH_TO_SEED_F1"""
import pathlib
import sqlite3
import sys

HERE = pathlib.Path(__file__).resolve().parent
sys.path.insert(0, str(HERE))
import gui_test as g  # noqa: E402  (its helpers read PROGRAM and SEED_F1 from the same arguments)

# All inboxes of F1: the list's header, the Pinned heading, then the pinned
# "Monthly statement" row.
STATEMENT_ROW = (450, 112 + 30 + 33)
READER_TITLE = 'Monthly statement — Corvid Mail'
# xdotool's patterns are read byte by byte (the dash is three bytes): the
# search finds candidates, their names are compared whole.
READER_PATTERN = '^Monthly statement .+ Corvid Mail$'
READER_SIZE = (820, 720)


def statement_root():
    """F1 with the body of "Monthly statement" in the store, as a synced
    message has it (F1's servers are unreachable, so no body could be fetched)."""
    root = g.seeded_root()
    db = sqlite3.connect(root / 'data' / 'mail.db')
    mid = db.execute("SELECT id FROM messages WHERE subject = 'Monthly statement'").fetchone()[0]
    raw = (b'From: Bank <bank@bank.example>\r\nTo: ivan@work.example\r\nSubject: Monthly statement\r\n'
           b'Date: Sun, 2 Nov 2025 09:00:00 +0000\r\nContent-Type: text/plain; charset=utf-8\r\n\r\n'
           b'Your statement for October is ready.\r\n')
    db.execute('INSERT OR REPLACE INTO bodies(message_id, raw) VALUES(?, ?)', (mid, raw))
    db.execute('UPDATE messages SET have_body = 1 WHERE id = ?', (mid,))
    db.commit()
    db.close()
    return root


def double_click(name, wid, proc, at):
    """Two presses as a hand makes them, once the window has taken the
    pointer's place (without `proc`: a window that never idles; the caller
    sends them again until they took)."""
    g.xdotool(name, 'mousemove', '--window', wid, str(at[0]), str(at[1]))
    if proc:
        g.wait_idle(proc)
    g.xdotool(name, 'mousedown', '1', 'sleep', '0.05', 'mouseup', '1', 'sleep', '0.08',
              'mousedown', '1', 'sleep', '0.05', 'mouseup', '1')


def open_reader_window(name, wid, proc):
    """Double-clicks the row until its reader window shows (a frame that took
    longer than the double-click time on a loaded machine splits the two
    clicks); the window's id or None."""
    for _ in range(4):
        double_click(name, wid, proc, STATEMENT_ROW)
        found = g.poll(lambda: reader_windows(name), 30)
        if found:
            return found[0]
    return None


def reader_windows(name):
    """The windows titled READER_TITLE."""
    found = g.xdotool(name, 'search', '--name', READER_PATTERN)
    return [w for w in (found.split() if found else []) if g.xdotool(name, 'getwindowname', w) == READER_TITLE]


def geometry(name, wid):
    text = g.xdotool(name, 'getwindowgeometry', wid) or ''
    for line in text.splitlines():
        if 'Geometry:' in line:
            w, h = line.split('Geometry:')[1].strip().split('x')
            return int(w), int(h)
    return None


def test_reader_window_native():
    root = statement_root()
    with g.display(window_manager=False) as name:
        proc = g.start(root, name)
        wid = g.find_window(name)
        ready = g.wait_drawn(name, wid) and g.wait_idle(proc)
        g.check(ready, 'reader window: the main window drawn and idle')
        if not ready:
            g.stop(proc, 'reader window')
            return
        reader = open_reader_window(name, wid, proc)
        g.check(reader is not None, 'a double click on "Monthly statement" opens a window titled with its subject')
        if reader:
            size = g.poll(lambda: (lambda s: s if s == READER_SIZE else None)(geometry(name, reader)), 30)
            g.check(size == READER_SIZE, f'the reader window is 820 x 720 (got {geometry(name, reader)})')
            g.wait_idle(proc)
            double_click(name, wid, proc, STATEMENT_ROW)
            g.wait_idle(proc)
            g.check(reader_windows(name) == [reader],
                    f'a second double click keeps the one window (got {reader_windows(name)})')
            # Its own close button at the right end of its head row.
            g.xdotool(name, 'mousemove', '--window', reader, str(READER_SIZE[0] - 30), '20')
            g.wait_idle(proc)
            g.click(name)
            g.check(g.poll(lambda: not reader_windows(name), 60), 'the reader window closes by its close button')
            g.wait_idle(proc)
            g.check(not reader_windows(name), 'closed, it stays closed')
            g.check(open_reader_window(name, wid, proc) is not None, 'the same message opens again after the close')
        g.stop(proc, 'reader window')


def test_reader_window_embedded():
    root = statement_root()
    shot = root / 'shot.png'
    with g.display(window_manager=False) as name:
        proc = g.start(root, name, CORVID_SHOT=str(shot), CORVID_SHOT_EMBED='1', CORVID_SHOT_WAIT='60000')
        wid = g.find_window(name)
        ready = g.wait_drawn(name, wid)
        g.check(ready, 'embedded reader window: the main window drawn')
        if ready:
            # The screenshot script repaints all the time: the row is clicked
            # once its list has been drawn, and the double click is sent again
            # until the reader window covers the middle of the list.
            covered = None
            for _ in range(4):
                g.poll(lambda: g.window_pixel(name, wid, *STATEMENT_ROW) is not None, 30)
                double_click(name, wid, None, STATEMENT_ROW)
                covered = g.poll(lambda: reader_windows(name) or reader_inside(name, wid), 20)
                if covered:
                    break
            g.check(not reader_windows(name), 'embedded: no native reader window')
            g.check(bool(covered), 'embedded: the reader window is drawn inside the main window')
        g.finish(proc, 'embedded reader window')
    if shot.exists():
        g.check(reader_inside_picture(g.pixel_reader(shot)[2]), 'embedded: the capture shows the reader window')
    else:
        g.check(False, 'embedded: the capture was written')


# A window drawn inside the main one has the toolkit's title bar across its
# top, in its colour for an inactive or an active window.
TITLE_COLOURS = ((0x0A, 0x0A, 0x0A), (0x29, 0x4A, 0x7A))


def title_strip(at):
    """Whether some row of the picture holds a title bar at least 600 points wide."""
    for y in range(0, 840, 2):
        hits = sum(1 for x in range(0, 1360, 4) if any(g.close_to(at(x, y), c, 9) for c in TITLE_COLOURS))
        if hits * 4 >= 600:
            return True
    return False


def reader_inside(name, wid):
    picture = g.window_picture(name, wid)
    return bool(picture) and title_strip(picture[2])


def reader_inside_picture(at):
    return title_strip(at)


# Contacts as a user collects them: long names, addresses and companies
# beside short ones, more than the window shows at once.
CONTACTS = [('ivan.georgiev.ivanov@a-very-long-company-domain.example', 'Иван Георгиев Иванов-Петров',
             'Дълго име на една фирма АД', 1),
            ('maria.petrova@example.bg', 'Мария Петрова', 'Корвид ООД', 1),
            ('bare@x.example', '', '', 0),
            ('x@y.example', 'Име, което е толкова дълго, че само то би запълнило целия ред', '', 0)] + \
    [(f'user{i}@example.org', f'Потребител Номер {i}', 'Фирма', 0) for i in range(30)]
BUTTON = (0x2B, 0x2D, 0x32)


def button_runs(at, y, x0, x1):
    """The runs of the buttons' idle fill along row y (left, right)."""
    runs, start = [], None
    for x in range(x0, x1):
        if at(x, y) == BUTTON:
            start = x if start is None else start
        elif start is not None:
            runs.append((start, x - 1))
            start = None
    if start is not None:
        runs.append((start, x1 - 1))
    return runs


def contact_rows(at):
    """Each row of the contacts list (the window at its first place, 60, 60,
    640 wide) as the runs of its framed buttons, read 2 points below the top
    edge of their fills (past the rounded corners, above the labels)."""
    rows, y = [], 135
    while y < 570:
        if button_runs(at, y, 64, 700):
            rows.append((y + 2, button_runs(at, y + 2, 64, 700)))
            y += 30  # past this row's buttons (25 high, rows 34 apart)
        else:
            y += 1
    return rows


def test_contacts_rows_at_the_default_width():
    """F1 in Bulgarian with 34 contacts (long names, addresses and companies
    among them), "Контакти…" from the main menu: at the window's default 640
    width every row shows its three framed buttons "История", "Редактирай"
    and "✕" whole, the last one just left of the list's scroll bar."""
    root = g.seeded_root()
    g.update_settings(root, english=False)
    db = sqlite3.connect(root / 'data' / 'mail.db')
    for email, name, company, saved in CONTACTS:
        db.execute('INSERT OR REPLACE INTO contacts(email, name, company, saved, uses) VALUES(?, ?, ?, ?, 1)',
                   (email, name, company, saved))
    db.commit()
    db.close()
    with g.display(window_manager=False) as name:
        proc = g.start(root, name)
        wid = g.find_window(name)
        if not (g.wait_drawn(name, wid) and g.wait_idle(proc)):
            g.stop(proc, 'contacts')
            return
        g.xdotool(name, 'mousemove', '--window', wid, '23', '18')
        g.click(name)
        opened = g.wait_pixel(name, wid, 200, 60, lambda p: p == g.MENU_BG, 30) == g.MENU_BG
        picture = g.window_picture(name, wid) if opened else None
        entries = g.menu_rows(picture)[1] if picture else []
        g.check(len(entries) == 13, f'contacts: the main menu shows its 13 entries (got {len(entries)})')
        if len(entries) == 13:
            g.xdotool(name, 'mousemove', '--window', wid, '100', str(sum(entries[6]) // 2))
            g.wait_idle(proc, 20)
            g.click(name)
            # Away from the rows, so that no button shows its hover fill.
            g.xdotool(name, 'mousemove', '--window', wid, '900', '700')

            def rows_now():
                p = g.window_picture(name, wid)
                rows = contact_rows(p[2]) if p else []
                return rows if len(rows) >= 10 and all(len(r) == 3 for _, r in rows) else None
            g.poll(rows_now, 30)
            p = g.window_picture(name, wid)
            rows = contact_rows(p[2]) if p else []
            g.check(len(rows) >= 10, f'contacts: the list shows at least ten rows (got {len(rows)})')
            for y, runs in rows:
                widths = [b - a + 1 for a, b in runs]
                g.check(len(runs) == 3 and widths[2] >= 20 and 665 <= runs[2][1] <= 680,
                        f'contacts, row at y {y}: История, Редактирай and ✕ whole, ✕ left of the scroll bar '
                        f'(got {runs})')
        g.stop(proc, 'contacts')


def main():
    return g.run_cases(globals(), 3)


if __name__ == '__main__':
    sys.exit(main())
