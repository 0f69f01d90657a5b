#!/usr/bin/env python3
"""The folder sidebar as a user meets it: the real window program under Xvfb
on fixture F1, extended here with sqlite3 (Work's Trash a favourite, Work's
last sync error, Home switched off, the local account's "Projects" and
"Other"). Checks the pixels of the screenshot the program writes (the warning
glyph at Work's row, the rail's active bar, a long name cut before the "изкл."
marker of a switched-off account) and, with real pointer input from
xdotool, what the drags leave in the store: a message row dropped on a
folder moves there, a folder dropped mid-row on
another moves under it, one dropped on a sibling's top comes first in the
renumbered order, and an account dropped on another's upper half is saved
first in account_order.
Usage: sidebar_gui_test.py PATH_TO_CORVIDMAIL PATH_TO_SEED_F1"""
import sqlite3
import sys
import time

import gui_test as g

# Rows of the pane at 1360 x 840 and zoom 1 (the top bar 36 and the toolbar
# 40 above it; 8 + the heading 25 + 4 before the scroll area; header rows 28,
# folder rows 26).
SCROLL_TOP = 76 + 8 + 25 + 4
HEADER, ROW = 28, 26


def extend_f1(root):
    db = sqlite3.connect(root / 'data' / 'mail.db')
    work = db.execute("SELECT id FROM accounts WHERE email='ivan@work.example'").fetchone()[0]
    local = db.execute("SELECT id FROM accounts WHERE kind='local'").fetchone()[0]
    db.execute("UPDATE folders SET favorite=1 WHERE account_id=? AND path='Trash'", (work,))
    db.execute("UPDATE accounts SET last_error='Login refused' WHERE id=?", (work,))
    db.execute("UPDATE accounts SET enabled=0 WHERE email='ivan@home.example'")
    for path in ('Projects', 'Other'):
        db.execute("INSERT INTO folders(account_id, path, name, delim, role) VALUES(?, ?, ?, '/', '')",
                   (local, path, path))
    db.commit()
    db.close()
    return work, local


def local_folders(root, local):
    db = sqlite3.connect(f"file:{root / 'data' / 'mail.db'}?mode=ro", uri=True)
    rows = db.execute('SELECT path, sort_order FROM folders WHERE account_id=?', (local,)).fetchall()
    db.close()
    return dict(rows)


def statement_state(root, account):
    """How many "Monthly statement" rows the store holds, and how many queued
    operations of the account name Trash."""
    db = sqlite3.connect(f"file:{root / 'data' / 'mail.db'}?mode=ro", uri=True)
    rows = db.execute("SELECT COUNT(*) FROM messages WHERE subject = 'Monthly statement'").fetchone()[0]
    ops = db.execute("SELECT COUNT(*) FROM ops WHERE account_id = ? AND arg LIKE '%Trash%'", (account,)).fetchone()[0]
    db.close()
    return rows, ops


def test_capture_probes():
    root = g.seeded_root()
    extend_f1(root)
    code, shot = g.run_shot(root)
    g.check(code == 0 and shot.exists(), f'sidebar probes: screenshot written (exit {code})')
    if not shot.exists():
        return
    _, _, at = g.pixel_reader(shot)
    g.check(at(30, 838) == (0xFF, 0x79, 0x00), f'the rail\'s active bar is #FF7900 at (30, 838) (got {at(30, 838)})')
    # Favorites open: five unified rows and the favourite Trash, then 4 points, then Work.
    mid = SCROLL_TOP + HEADER + 6 * ROW + 4 + HEADER // 2
    # The glyph's thin strokes are smoothed into the row's fill: the pixels
    # near #E84848 count, and they centre 16 points left of the row's end.
    def near_red(p):
        return abs(p[0] - 0xE8) <= 40 and abs(p[1] - 0x48) <= 30 and abs(p[2] - 0x48) <= 30
    red = sorted({x for x in range(100, 250) for y in range(mid - 8, mid + 9) if near_red(at(x, y))})
    centre = (red[0] + red[-1]) / 2 if red else None
    g.check(centre is not None and abs(centre - (250 - 16)) <= 2,
            f'Work\'s last error: the red #E84848 warning glyph centred 16 left of its row\'s end (got {centre})')


def test_off_marker_after_a_long_account_name():
    """Home, switched off, with a long name: in Bulgarian its label is cut
    before the "изкл." marker, with a gap between them."""
    root = g.seeded_root()
    extend_f1(root)
    db = sqlite3.connect(root / 'data' / 'mail.db')
    db.execute("UPDATE accounts SET name='Home and the long name of a family mailbox' WHERE email='ivan@home.example'")
    db.commit()
    db.close()
    g.update_settings(root, english=False)
    text, muted = (0xE6, 0xE6, 0xE8), (0x9A, 0x9B, 0xA1)

    def marker_row(at):
        """(label's right end, marker's left end) on the row whose right end
        holds a muted word wider than a count; None when none is drawn."""
        for y in range(SCROLL_TOP, 780):
            xs = [x for x in range(150, 248) if g.close_to(at(x, y), muted, 40)]
            if xs and xs[-1] - xs[0] > 18:
                ys = range(y, y + 12)
                marker = min(x for x in range(150, 248) for yy in ys if g.close_to(at(x, yy), muted, 40))
                label = [x for x in range(40, marker) for yy in ys if g.close_to(at(x, yy), text, 60)]
                return (max(label) if label else None), marker
        return None
    found = None
    for wait in (3500, 8000, 16000):
        code, shot = g.run_shot(root, CORVID_SHOT_WAIT=str(wait))
        if code == 0 and shot.exists():
            found = marker_row(g.pixel_reader(shot)[2])
            if found and found[0]:
                break
    g.check(bool(found and found[0]), f'the "изкл." marker and the label beside it drawn (got {found})')
    if found and found[0]:
        label, marker = found
        g.check(marker - label >= 5, f'the label ends before "изкл." with a gap (label to x {label}, marker from {marker})')


def drag(name, wid, proc, start, end):
    """Press at start, move there in small steps with pauses so that frames see
    the drag, release. The press waits until the window has taken the pointer's
    place, and the release until it has taken the last step."""
    g.xdotool(name, 'mousemove', '--window', wid, str(start[0]), str(start[1]))
    g.wait_idle(proc)
    g.xdotool(name, 'mousedown', '1')
    g.wait_idle(proc)
    steps = 8
    for i in range(1, steps + 1):
        x = start[0] + (end[0] - start[0]) * i // steps
        y = start[1] + (end[1] - start[1]) * i // steps
        g.xdotool(name, 'mousemove', '--window', wid, str(x), str(y))
        time.sleep(0.15)
    g.wait_idle(proc)
    g.xdotool(name, 'mouseup', '1')


def click(name, wid, proc, x, y):
    """A click once the window has taken the pointer's place; returns when the
    window has drawn what the click did."""
    g.xdotool(name, 'mousemove', '--window', wid, str(x), str(y))
    g.wait_idle(proc)
    g.click(name)
    g.wait_idle(proc)


def test_drags_on_f1():
    root = g.seeded_root()
    work, local = extend_f1(root)
    with g.display(window_manager=False) as name:
        proc = g.start(root, name)
        wid = g.find_window(name)
        g.check(wid is not None, 'sidebar drags: the window appeared')
        if not wid:
            g.stop(proc, 'sidebar drags')
            return
        # The first frame, then the first sidebar load drawn.
        g.check(g.wait_drawn(name, wid) and g.wait_idle(proc), 'sidebar drags: the window drawn and idle')
        # The list shows All inboxes: its header, the Pinned heading (30), then the pinned
        # "Monthly statement" (66). Dragged onto the favourite Trash (Favorites' sixth row),
        # it leaves the inbox at once and its move waits, queued, for the offline account.
        trash = SCROLL_TOP + HEADER + 5 * ROW + ROW // 2
        drag(name, wid, proc, (450, 112 + 30 + 33), (110, trash))
        moved = g.poll(lambda: statement_state(root, work) == (0, 1), 60)
        g.check(moved, f'a message row dropped on the favourite Trash leaves the inbox, its move queued '
                       f'(in inbox, queued moves to Trash: {statement_state(root, work)})')

        # Collapse Favorites and Work so that the local rows are in view.
        click(name, wid, proc, 100, SCROLL_TOP + HEADER // 2)
        work_row = SCROLL_TOP + HEADER + 4
        click(name, wid, proc, 100, work_row + HEADER // 2)
        home_row = work_row + HEADER
        local_row = home_row + HEADER + ROW + 4
        # The local tree: Archive, Old, Other, Projects.
        archive = local_row + HEADER
        other = archive + 2 * ROW
        projects = archive + 3 * ROW

        # Projects dropped mid-row on Other: moved under it.
        drag(name, wid, proc, (100, projects + ROW // 2), (110, other + ROW // 2))
        moved = g.poll(lambda: 'Other/Projects' in local_folders(root, local), 60)
        g.check(moved, f'Projects dropped on Other becomes Other/Projects (got {sorted(local_folders(root, local))})')

        # Now Archive, Old, Other, Other/Projects: Other dropped on Archive's top 30 % comes first.
        drag(name, wid, proc, (100, other + ROW // 2), (110, archive + 4))
        orders = g.poll(lambda: local_folders(root, local).get('Other', 0) > 0 and local_folders(root, local), 60)
        orders = orders or local_folders(root, local)
        g.check(orders.get('Other') == 1 and orders.get('Archive') == 2,
                f'Other dropped on Archive\'s top: sort_order Other 1, Archive 2 (got {orders})')

        # Home dropped on Work's upper half: Home, Work, local, saved at once.
        drag(name, wid, proc, (100, home_row + HEADER // 2), (110, work_row + 5))
        order = g.poll(lambda: g.stored_settings(root).get('account_order'), 60)
        db = sqlite3.connect(f"file:{root / 'data' / 'mail.db'}?mode=ro", uri=True)
        home = db.execute("SELECT id FROM accounts WHERE email='ivan@home.example'").fetchone()[0]
        db.close()
        g.check(order == [home, work, local], f'Home dropped on Work\'s upper half: account_order {[home, work, local]} '
                                              f'(got {order})')
        g.stop(proc, 'sidebar drags')


def main():
    test_capture_probes()
    test_off_marker_after_a_long_account_name()
    test_drags_on_f1()
    if g.FAILURES:
        print(f'{len(g.FAILURES)} check(s) failed')
        return 1
    return 0


if __name__ == '__main__':
    sys.exit(main())
