#!/usr/bin/env python3
"""The window's keyboard focus as a user meets it: the real window program
under Xvfb and openbox on fixture F1, driven with keys from xdotool only.
Tab walks to the Work account's Inbox in the sidebar (the focus ring read off
the screen after each key), Enter opens it (the sidebar row turns selected
and the list's title grows to "Inbox — ivan@work.example"); then Tab and
Enter open the Outbox, Tab goes on to the failed item's Retry and Space
queues it again (sqlite3 on its outbox row).
Each key waits for what the screen shows of the one before, within a
generous bound, never for a fixed time.
Usage: keyboard_gui_test.py PATH_TO_CORVIDMAIL PATH_TO_SEED_F1"""
import sqlite3
import sys

import gui_test as g

# The ring in the dark look, and the selected sidebar row's fill.
RING = (0xB3, 0xD7, 0xFF)
SELECTED = (0xB8, 0x56, 0x00)
# The sidebar's rows at 1360 x 840 and zoom 1 (see sidebar_gui_test.py): the
# scroll area's top, header rows 28, folder rows 26. Favorites holds the five
# unified rows; 4 points on, the Work account's row and its Inbox.
SCROLL_TOP = 76 + 8 + 25 + 4
HEADER, ROW = 28, 26
OUTBOX_ROW = SCROLL_TOP + HEADER + 3 * ROW
WORK_INBOX_ROW = SCROLL_TOP + HEADER + 5 * ROW + 4 + HEADER
SIDEBAR = (0, 250)
LIST = (250, 690)


def near(p, q, by=10):
    return all(abs(a - b) <= by for a, b in zip(p, q))


def ring_box(picture):
    """The box the focus ring spans on the screen, or None: its lines are
    found on a coarse grid, its width along its top line."""
    width, height, at = picture
    ys = [y for y in range(36, height) if any(near(at(x, y), RING) for x in range(0, width, 8))]
    if len(ys) < 2:
        return None
    top = min(ys)
    xs = [x for x in range(0, width) for y in (top, top + 1) if near(at(x, y), RING)]
    return (min(xs), top, max(xs), max(ys)) if xs else None


class Window:
    def __init__(self, name, wid, proc):
        self.name, self.wid, self.proc = name, wid, proc

    def key(self, *keys):
        g.xdotool(self.name, 'windowactivate', '--sync', self.wid)
        return g.xdotool(self.name, 'key', *keys) is not None

    def ring(self):
        picture = g.window_picture(self.name, self.wid)
        return ring_box(picture) if picture else None

    def tab_until(self, wanted, what, presses=60):
        """Tab, each time until the ring shows somewhere new, until
        wanted(box) holds; the box, or None."""
        last = self.ring()
        if last is None:
            # With no focus yet, Tab would go to the search box, which takes
            # typing and shows no ring: Ctrl+E puts the focus there, so every
            # Tab after it shows a change.
            self.key('ctrl+e')
        for _ in range(presses):
            if not self.key('Tab'):
                break
            moved = g.poll(lambda: (lambda r: (r,) if r != last else None)(self.ring()), 30)
            last = moved[0] if moved else self.ring()
            if last and wanted(last):
                return last
        g.check(False, f'{what}: the ring reached it within {presses} presses of Tab (last {last})')
        return None


def start_window(root, name):
    proc = g.start(root, name)
    wid = g.find_window(name)
    ok = g.wait_drawn(name, wid) and g.wait_idle(proc)
    g.check(bool(ok), 'keyboard: the window drawn and idle')
    return Window(name, wid, proc) if ok else None


def test_tab_and_enter_open_a_folder():
    root = g.seeded_root()
    with g.display(window_manager=True) as name:
        w = start_window(root, name)
        if not w:
            return
        box = w.tab_until(lambda b: b[2] < SIDEBAR[1] and b[1] <= WORK_INBOX_ROW + 2 and
                          b[3] >= WORK_INBOX_ROW + ROW - 3, 'the Work Inbox row')
        g.check(box is not None and box[0] <= 3 and box[2] >= 230,
                f'Tab: the ring around the whole Work Inbox row (got {box})')
        def title_right():
            """The right end of the list's title (left of the header's buttons)."""
            picture = g.window_picture(name, w.wid)
            if not picture:
                return None
            _, _, at = picture
            inked = [x for x in range(262, 580) for y in range(90, 104) if max(at(x, y)) > 200]
            return max(inked) if inked else None
        # "All inboxes" ends near x 340; "Inbox — ivan@work.example" runs well past 420.
        before = title_right()
        g.check(before is not None and before < 400, f'before Enter the list shows All inboxes (title ends at {before})')
        if box:
            w.key('Return')
            mid = WORK_INBOX_ROW + ROW // 2
            picked = g.wait_pixel(name, w.wid, 200, mid, lambda p: near(p, SELECTED, 6))
            g.check(near(picked, SELECTED, 6), f'Enter: the Work Inbox row is the selected view (got {picked})')
            right = g.poll(lambda: (lambda r: r if r and r > 420 else None)(title_right()), 60)
            g.check(bool(right), f'Enter: the list shows the folder\'s title (its right end {title_right()})')
        g.stop(w.proc, 'Tab and Enter')


def test_tab_and_space_retry_the_failed_outbox_item():
    root = g.seeded_root()
    failed = sqlite3.connect(root / 'data' / 'mail.db').execute("SELECT id FROM outbox WHERE state = 'error'").fetchone()[0]

    def state():
        db = sqlite3.connect(f"file:{root / 'data' / 'mail.db'}?mode=ro", uri=True)
        row = db.execute('SELECT state, error FROM outbox WHERE id = ?', (failed,)).fetchone()
        db.close()
        return row

    with g.display(window_manager=True) as name:
        w = start_window(root, name)
        if not w:
            return
        box = w.tab_until(lambda b: b[2] < SIDEBAR[1] and b[1] <= OUTBOX_ROW + 2 and b[3] >= OUTBOX_ROW + ROW - 3,
                          'the Outbox row')
        if box:
            w.key('Return')

        def failed_item():
            picture = g.window_picture(name, w.wid)
            if not picture:
                return None
            _, height, at = picture
            red = [y for y in range(112, height) for x in range(256, 686, 2) if near(at(x, y), (0xE8, 0x48, 0x48), 24)]
            return (min(red), at) if red else None
        found = box and g.poll(failed_item, 60)
        g.check(bool(found), 'Enter on the Outbox row: the Outbox view with the failed item in red')
        if found:
            red_y, at = found
            retry = g.outbox_retry_button(at, red_y, lambda p, q: near(p, q, 3))
            g.check(retry is not None, 'the failed item shows Delete, Edit and Retry')
            ring = retry and w.tab_until(lambda b: LIST[0] <= b[0] and b[2] < LIST[1] and b[1] <= retry[1] <= b[3],
                                         'the failed item\'s first button')
            g.check(bool(ring) and ring[0] <= retry[0] <= ring[2],
                    f'Tab: the failed item\'s first stop is Retry, its leftmost button (ring {ring}, Retry at {retry})')
            if ring and ring[0] <= retry[0] <= ring[2]:
                g.check(state()[0] == 'error', f'before Space the item is still failed (got {state()})')
                w.key('space')
                g.check(bool(g.poll(lambda: state() == ('queued', ''), 60)),
                        f'Space on Retry: the item queued again with no error (got {state()})')
        g.stop(w.proc, 'Tab and Space')


if __name__ == '__main__':
    sys.exit(g.run_cases(globals(), 3))
