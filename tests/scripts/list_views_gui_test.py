#!/usr/bin/env python3
"""The Outbox and Local drafts views and the toolbar as a user meets them:
the real window program under Xvfb on fixture F1, extended with sqlite3 (an
Outbox of three messages, one failed with a long error; a stored draft that
cannot be read). With X input the views are opened from the sidebar, in
Bulgarian and English, at the default and the narrowest list width and at a
zoom of 1.6, and the screen's pixels are read: no text lies on a button, the
red error line ends inside its box, the panel's margins stay clear. The
toolbar in Bulgarian at 1360 x 840 and in English at zoom 1.6 keeps every
button inside the window; a click on its right-most button, Delete, deletes
the chosen message (sqlite3); at zoom 1.6 that button shows its icon alone and
its label under the pointer, and the Move menu opens inside the window.
Each check waits (within a generous bound) for what it looks at.
Usage: list_views_gui_test.py PATH_TO_CORVIDMAIL PATH_TO_SEED_F1 [TEST_NAME ...]
With LIST_VIEWS_SHOTS set to a folder, the pictures read are also written there."""
import os
import pathlib
import sqlite3
import struct
import sys
import zlib

HERE = pathlib.Path(__file__).resolve().parent
sys.path.insert(0, str(HERE))
import gui_test as g  # noqa: E402  (its helpers read PROGRAM and SEED_F1 from the same arguments)

LONG_ERROR = ('550 5.7.1 Message rejected: the receiving server refuses mail from this address until the '
              "sender's domain has been verified")
LIST_FILL = (0x1A, 0x1B, 0x1E)
BUTTON = (0x2B, 0x2D, 0x32)
BUTTON_HOVER = (0x35, 0x37, 0x3D)
BOX_BORDER = (0x33, 0x35, 0x3A)
RED = (0xE8, 0x48, 0x48)
ACCENT = (0xFF, 0x79, 0x00)
GREEN = (0x3D, 0xB8, 0x6B)
SIDEBAR = 250  # the sidebar's width in points


def save_picture(name, picture):
    """Writes a picture read from the screen as a PNG file into LIST_VIEWS_SHOTS, when set."""
    folder = os.environ.get('LIST_VIEWS_SHOTS')
    if not folder or not picture:
        return
    width, height, at = picture
    raw = b''.join(b'\0' + bytes(c for x in range(width) for c in at(x, y) + (255,)) for y in range(height))

    def chunk(kind, data):
        return struct.pack('>I', len(data)) + kind + data + struct.pack('>I', zlib.crc32(kind + data) & 0xFFFFFFFF)
    header = struct.pack('>IIBBBBB', width, height, 8, 6, 0, 0, 0)
    pathlib.Path(folder, name + '.png').write_bytes(b'\x89PNG\r\n\x1a\n' + chunk(b'IHDR', header) +
                                                    chunk(b'IDAT', zlib.compress(raw)) + chunk(b'IEND', b''))


def queue_root(english, list_w, zoom=1.0):
    """F1 with three messages in the Outbox (scheduled, retrying, failed with a
    long error), an unreadable draft beside F1's two, and the settings given."""
    root = g.seeded_root()
    db = sqlite3.connect(root / 'data' / 'mail.db')
    db.execute("DELETE FROM outbox WHERE subject IN ('Re: Holiday plan', 'Lunch on Friday')")
    db.execute("UPDATE outbox SET error = ? WHERE state = 'error'", (LONG_ERROR,))
    db.execute("INSERT INTO drafts(data, updated) VALUES('{\"to\":', strftime('%s', 'now', '-1 day'))")
    db.commit()
    db.close()
    g.update_settings(root, english=english, list_w=list_w, font_scale=zoom)
    return root


def runs_of(at, x0, x1, y0, y1, want):
    """The connected areas of pixels for which want(colour) holds, as bounding
    boxes (x0, y0, x1, y1), found on a 2-pixel grid."""
    seen, boxes = set(), []
    for y in range(y0, y1, 2):
        for x in range(x0, x1, 2):
            if (x, y) in seen or not want(at(x, y)):
                continue
            stack, box = [(x, y)], [x, y, x, y]
            seen.add((x, y))
            while stack:
                px, py = stack.pop()
                box = [min(box[0], px), min(box[1], py), max(box[2], px), max(box[3], py)]
                for nx, ny in ((px + 2, py), (px - 2, py), (px, py + 2), (px, py - 2)):
                    if x0 <= nx < x1 and y0 <= ny < y1 and (nx, ny) not in seen and want(at(nx, ny)):
                        seen.add((nx, ny))
                        stack.append((nx, ny))
            boxes.append(tuple(box))
    return boxes


def view_faults(picture, left, right, zoom):
    """What is wrong with a queue view on the screen: coloured text on a
    button, red beyond its box's border, anything in the panel's margins."""
    _, height, at = picture
    faults = []
    top = int(112 * zoom)
    margin = int(12 * zoom)
    buttons = [b for b in runs_of(at, left, right, top, height, lambda p: g.close_to(p, BUTTON, 4) or
                                  g.close_to(p, BUTTON_HOVER, 4)) if b[2] - b[0] > 20 * zoom and b[3] - b[1] > 14 * zoom]
    if not buttons:
        faults.append('no buttons found')
    # A button painted over a line cuts it off at its left edge; a line drawn
    # over a button shows its colour inside it (the state's colours stand
    # apart from the grey of the labels).
    coloured = (RED, ACCENT, GREEN)
    for x0, y0, x1, y1 in buttons:
        hits = [(x, y) for y in range(y0 + 2, y1 - 1) for x in range(x0 + 2, x1 - 1)
                if any(g.close_to(at(x, y), c, 30) for c in coloured)]
        if hits:
            faults.append(f'coloured text on the button at {(x0, y0, x1, y1)}: {hits[:3]}')
        cut = [(x, y) for y in range(y0 + 3, y1 - 2) for x in range(x0 - 7, x0 - 2)
               if not g.close_to(at(x, y), LIST_FILL, 6)]
        if cut:
            faults.append(f'something runs into the button at {(x0, y0, x1, y1)}: {cut[:3]}')
    for b in buttons:
        for c in buttons:
            if b < c and b[0] < c[2] and c[0] < b[2] and b[1] < c[3] and c[1] < b[3]:
                faults.append(f'buttons {b} and {c} overlap')
    red = [(x, y) for y in range(top, height) for x in range(left, right) if g.close_to(at(x, y), RED, 30)]
    if not red:
        faults.append('no red error line')
    else:
        y = red[0][1]
        border = next((x for x in range(right - 1, left, -1) if g.close_to(at(x, y), BOX_BORDER, 6)), None)
        last = max(x for x, _ in red)
        if border is None or last >= border:
            faults.append(f'the red line reaches x {last}, its box ends at {border}')
    for x in list(range(left + 1, left + margin - 1)) + list(range(right - margin + 1, right - 1)):
        stray = [y for y in range(top, height - 2, 2) if not g.close_to(at(x, y), LIST_FILL, 6)]
        if stray:
            faults.append(f'something drawn in the margin at x {x}, y {stray[0]}')
            break
    return faults


def open_view(name, wid, proc, row, zoom, shown):
    """Clicks the sidebar's row `row` (0 All inboxes … 4 Local drafts) until
    shown() gives what the view shows (a click that reaches the window before
    it takes input is clicked again); that, or None."""
    x, y = int(100 * zoom), int((113 + 28 + row * 26 + 13) * zoom)
    for _ in range(3):
        g.xdotool(name, 'mousemove', '--window', wid, str(x), str(y))
        g.wait_idle(proc)
        g.click(name)
        g.xdotool(name, 'mousemove', '--window', wid, '1100', '600')  # the reader, out of the way
        found = g.poll(shown, 30)
        if found:
            g.wait_idle(proc)
            return shown() or found
    return None


def test_outbox_and_drafts_rows():
    cases = [('bg', False, 440, 1.0), ('bg', False, 280, 1.0), ('en', True, 440, 1.0), ('en', True, 280, 1.0),
             ('bg', False, 280, 1.6)]
    for language, english, list_w, zoom in cases:
        what = f'{language}, list {list_w}' + (f', zoom {zoom}' if zoom != 1.0 else '')
        root = queue_root(english, list_w, zoom)
        left = int(SIDEBAR * zoom)
        right = left + int(list_w * zoom)
        with g.display(window_manager=False) as name:
            proc = g.start(root, name)
            wid = g.find_window(name)
            if not (wid and g.wait_drawn(name, wid)):
                g.stop(proc, what)
                continue
            g.wait_idle(proc)

            def outbox_shown():
                picture = g.window_picture(name, wid)
                if not picture:
                    return None
                _, height, at = picture
                red = any(g.close_to(at(x, y), RED, 30) for y in range(int(112 * zoom), height, 2)
                          for x in range(left, right, 2))
                return picture if red else None
            picture = open_view(name, wid, proc, 3, zoom, outbox_shown)
            g.check(bool(picture), f'Outbox, {what}: the view shows the failed message')
            if picture:
                faults = view_faults(picture, left, right, zoom)
                g.check(not faults, f'Outbox, {what}: nothing drawn over anything ({faults})')
                save_picture(f'outbox-{language}-{list_w}' + ('-zoom' if zoom != 1.0 else ''), picture)

            def drafts_shown():
                picture = g.window_picture(name, wid)
                if not picture:
                    return None
                _, height, at = picture
                buttons = runs_of(at, left, right, int(112 * zoom), height,
                                  lambda p: g.close_to(p, BUTTON, 4) or g.close_to(p, BUTTON_HOVER, 4))
                red = any(g.close_to(at(x, y), RED, 30) for y in range(int(112 * zoom), height, 3)
                          for x in range(left, right, 3))
                # The Outbox's red line gone, the drafts' Open and Delete buttons shown.
                return picture if len([b for b in buttons if b[2] - b[0] > 20 * zoom]) >= 4 and not red else None
            picture = open_view(name, wid, proc, 4, zoom, drafts_shown)
            g.check(bool(picture), f'Local drafts, {what}: the drafts with Open and Delete')
            if picture:
                faults = [f for f in view_faults(picture, left, right, zoom) if f != 'no red error line']
                g.check(not faults, f'Local drafts, {what}: nothing drawn over anything ({faults})')
                save_picture(f'drafts-{language}-{list_w}' + ('-zoom' if zoom != 1.0 else ''), picture)
            g.stop(proc, what)


def toolbar_clusters(picture, zoom):
    """The toolbar's groups of bright pixels (enabled icons, labels and
    chevrons; not New's orange) left to right, as (x0, x1); an icon and its
    label form one."""
    width, _, at = picture
    y0, y1 = int(40 * zoom), int(72 * zoom)

    def inked(p):
        return max(p) >= 110 and p[0] - p[2] < 60
    xs = [x for x in range(width - 2) if any(inked(at(x, y)) for y in range(y0, y1))]
    clusters = []
    for x in xs:
        if clusters and x - clusters[-1][1] <= 16 * zoom:
            clusters[-1][1] = x
        else:
            clusters.append([x, x])
    return [tuple(c) for c in clusters]


def inbox_count(root, subject):
    db = sqlite3.connect(f"file:{root / 'data' / 'mail.db'}?mode=ro", uri=True)
    count = db.execute("SELECT COUNT(*) FROM messages m JOIN folders f ON f.id = m.folder_id "
                       "WHERE m.subject = ? AND f.role = 'inbox'", (subject,)).fetchone()[0]
    db.close()
    return count


def test_toolbar_fits_and_delete_can_be_clicked():
    for language, english, zoom in (('bg', False, 1.0), ('en', True, 1.6)):
        what = f'toolbar, {language}' + (f', zoom {zoom}' if zoom != 1.0 else ', 1360 x 840')
        root = g.seeded_root()
        g.update_settings(root, english=english, font_scale=zoom)
        with g.display(window_manager=False) as name:
            proc = g.start(root, name)
            wid = g.find_window(name)
            if not (wid and g.wait_drawn(name, wid)):
                g.stop(proc, what)
                continue
            g.wait_idle(proc)
            # The pinned "Monthly statement", first in All inboxes, chosen by a click.
            g.xdotool(name, 'mousemove', '--window', wid, str(int(450 * zoom)), str(int(175 * zoom)))
            g.wait_idle(proc)
            g.click(name)
            g.xdotool(name, 'mousemove', '--window', wid, str(int(300 * zoom)), str(int(700 * zoom) % 830))
            # The chosen message enables Mark … Delete, at the right of the toolbar.
            clusters = g.poll(lambda: (lambda p: (p, toolbar_clusters(p, zoom)) if p and
                                       toolbar_clusters(p, zoom)[-1][0] > 700 else None)(g.window_picture(name, wid)), 60)
            g.check(bool(clusters), f'{what}: the chosen message enables Delete')
            if not clusters:
                g.stop(proc, what)
                continue
            picture, groups = clusters
            save_picture(f'toolbar-{language}' + ('-zoom' if zoom != 1.0 else ''), picture)
            delete = groups[-1]
            g.check(delete[1] < 1360 - 4 * zoom, f'{what}: the right-most button ends inside the window ({delete})')
            labelled = delete[1] - delete[0] > 30 * zoom
            g.check(labelled == (zoom == 1.0),
                    f'{what}: Delete ' + ('with its label' if zoom == 1.0 else 'as its icon alone') + f' ({delete})')
            centre = ((delete[0] + delete[1]) // 2, int(56 * zoom))
            if zoom != 1.0:
                # Its label under the pointer, in a hover text below the button.
                g.xdotool(name, 'mousemove', '--window', wid, str(centre[0]), str(centre[1]))
                tip = g.poll(lambda: (lambda p: p and any(p[2](x, y) == g.MENU_BG for x in range(
                    centre[0] - 120, min(centre[0] + 120, 1359), 2) for y in range(centre[1] + 10, centre[1] + 90, 2)))(
                        g.window_picture(name, wid)), 60)
                g.check(bool(tip), f'{what}: the icon alone shows a hover text under the pointer')
                # The Move menu, left of Delete, opens inside the window.
                move = groups[-2]
                g.xdotool(name, 'mousemove', '--window', wid, str((move[0] + move[1]) // 2), str(centre[1]))
                g.wait_idle(proc)
                g.click(name)

                def menu_columns():
                    picture = g.window_picture(name, wid)
                    if not picture:
                        return None
                    at = picture[2]
                    xs = [x for x in range(700, 1360) if any(at(x, y) == g.MENU_BG for y in range(140, 400, 4))]
                    return xs if len(xs) > 150 else None
                columns = g.poll(menu_columns, 60)
                g.check(bool(columns) and max(columns) < 1356,
                        f'{what}: the Move menu opens inside the window (right edge {max(columns) if columns else None})')
                save_picture(f'toolbar-{language}-move-menu', g.window_picture(name, wid))
                g.xdotool(name, 'mousemove', '--window', wid, '910', '600')  # the reader, left of the menu
                g.wait_idle(proc)
                g.click(name)
                g.check(bool(g.poll(lambda: not menu_columns(), 60)), f'{what}: a click elsewhere closes the Move menu')
            g.xdotool(name, 'mousemove', '--window', wid, str(centre[0]), str(centre[1]))
            g.wait_idle(proc)
            g.click(name)
            gone = g.poll(lambda: inbox_count(root, 'Monthly statement') == 0, 60)
            if not gone:
                save_picture(f'toolbar-{language}-after-delete', g.window_picture(name, wid))
            g.check(bool(gone), f'{what}: a click on Delete deletes the open message '
                                f'(left in the inbox: {inbox_count(root, "Monthly statement")})')
            g.stop(proc, what)


def main():
    return g.run_cases(globals(), 3)


if __name__ == '__main__':
    sys.exit(main())
