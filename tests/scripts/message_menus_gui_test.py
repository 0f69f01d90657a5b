#!/usr/bin/env python3
"""The message row's menu and the toolbar's Mark menu as a user meets them:
the real window program under Xvfb on fixture F1 (the Work inbox), opened
with X input and read off the screen. Each menu is one column of rows of one
pitch with no button chips, every label starting at one x, the submenu rows
with their arrow and Delete in red; "History with sender" opens the
correspondence window; Escape closes an open menu and does nothing else.
With CORVID_GUI_SHOTS set to a folder, the menus' pictures are written there
as PNG files. Each check waits (within a generous bound) for what it looks at.
Usage: message_menus_gui_test.py PATH_TO_CORVIDMAIL PATH_TO_SEED_F1 [TEST_NAME ...]"""
import os
import pathlib
import struct
import sys
import zlib

HERE = pathlib.Path(__file__).resolve().parent
sys.path.insert(0, str(HERE))
import gui_test as g  # noqa: E402  (its helpers read PROGRAM and SEED_F1 from the same arguments)

# A 1360 x 840 window at zoom 1: the Work inbox's first row, the pointer's
# rest outside every menu.
ROW = (450, 175)
AWAY = (1300, 820)
MENU_BG = g.MENU_BG
BUTTON = (0x2B, 0x2D, 0x32)   # a button's idle fill in the dark look
ERROR_RED = (0xE8, 0x48, 0x48)
MUTED = (0x9A, 0x9B, 0xA1)     # the dark look's muted text, as the arrows are drawn


def near(p, q, by=12):
    return bool(p) and all(abs(a - b) <= by for a, b in zip(p, q))


def save_picture(picture, name):
    """Writes the picture as an RGBA PNG file (as png_read reads them) into
    CORVID_GUI_SHOTS, when that is set."""
    folder = os.environ.get('CORVID_GUI_SHOTS')
    if not (folder and picture):
        return
    width, height, at = picture
    raw = b''.join(b'\0' + bytes(c for x in range(width) for c in (*at(x, y), 255)) for y in range(height))

    def chunk(kind, data):
        return struct.pack('>I', len(data)) + kind + data + struct.pack('>I', zlib.crc32(kind + data))
    png = (b'\x89PNG\r\n\x1a\n' + chunk(b'IHDR', struct.pack('>IIBBBBB', width, height, 8, 6, 0, 0, 0)) +
           chunk(b'IDAT', zlib.compress(raw, 6)) + chunk(b'IEND', b''))
    pathlib.Path(folder).mkdir(parents=True, exist_ok=True)
    (pathlib.Path(folder) / f'{name}.png').write_bytes(png)


def last_ink(picture, band, x0, x1):
    _, _, at = picture
    for x in range(x1 - 1, x0 - 1, -1):
        if any(g.menu_ink(at(x, y)) for y in range(band[0], band[1] + 1)):
            return x
    return None


def has_ink(picture, band, x0, x1):
    return g.first_ink(picture, band, x0, x1) is not None


def check_menu_layout(what, picture, box, submenu_rows, plain_rows, min_rows):
    """One column of rows: no button chips, one pitch, labels at one x, the
    submenu rows (indices into the rows) with their arrow at the right end
    and `plain_rows` without one. The rows read, or []."""
    _, _, at = picture
    left, top, right, bottom = box
    chips = sum(1 for y in range(top, bottom, 2) for x in range(left, right, 2) if at(x, y) == BUTTON)
    g.check(chips < 20, f'{what}: no entry drawn as a button chip ({chips} chip pixels)')
    bands = g.menu_text_rows(picture, box)
    g.check(len(bands) >= min_rows, f'{what}: at least {min_rows} rows (got {len(bands)}: {bands})')
    if len(bands) < min_rows:
        return []
    centres = [(b[0] + b[1]) / 2 for b in bands]
    pitches = [round(b - a) for a, b in zip(centres, centres[1:])]
    pitch = max(set(pitches), key=pitches.count)
    g.check(pitch >= 30 and min(pitches) >= pitch - 2,
            f'{what}: every row {pitch} pixels from the next, none squeezed (got {pitches})')
    # The label starts right of the icon column in every row, icon or none.
    starts = [g.first_ink(picture, b, left + 40, left + 90) for b in bands]
    known = sorted(s for s in starts if s is not None)
    column = known[len(known) // 2] if known else None
    g.check(column is not None and all(s is not None and abs(s - column) <= 3 for s in starts),
            f'{what}: every label starts at one x (got {starts})')
    arrows = [has_ink(picture, bands[i], right - 30, right - 14) for i in submenu_rows if i < len(bands)]
    g.check(len(arrows) == len(submenu_rows) and all(arrows), f'{what}: each submenu row ends in its arrow ({arrows})')
    others = [i for i in plain_rows if i < len(bands) and has_ink(picture, bands[i], right - 30, right - 14)]
    g.check(not others, f'{what}: the plain rows have no arrow (rows {others} have)')
    return bands


def start_on_inbox(root, name):
    """The program on the Work inbox: (proc, wid), wid None when it did not show."""
    proc = g.start(root, name, CORVID_SHOT=str(root / 'shot.png'), CORVID_SHOT_WAIT='3600000',
                   CORVID_SHOT_FOLDER=str(g.work_inbox(root)))
    wid = g.find_window(name)
    if not (wid and g.wait_drawn(name, wid)):
        return proc, None
    # The list shows its rows: the first one's text left of the reader.
    at = g.poll(lambda: (lambda a: a if a and any(g.menu_ink(a(x, y)) for x in range(300, 430, 2) for y in range(160, 190))
                         else None)(g.window_area(name, wid, 300, 160, 130, 30)), 90)
    g.check(bool(at), 'the Work inbox shows its rows')
    return proc, (wid if at else None)


def open_menu(name, wid, before, opener):
    """Runs `opener` and waits until a menu shows: (picture, box) or (None, None)."""
    opener()
    g.xdotool(name, 'mousemove', '--window', wid, *map(str, AWAY))

    def shown():
        picture = g.window_picture(name, wid)
        box = picture and g.menu_box(before, picture)
        return (picture, box) if box else None
    got = g.poll(shown, 60)
    return got if got else (None, None)


def menu_closed(name, wid, before):
    picture = g.window_picture(name, wid)
    return bool(picture) and g.menu_box(before, picture) is None


def row_menu(name, wid, before):
    return open_menu(name, wid, before,
                     lambda: g.xdotool(name, 'mousemove', '--window', wid, *map(str, ROW), 'click', '3'))


def in_language(english):
    root = g.seeded_root()
    g.update_settings(root, english=english)
    return root, 'en' if english else 'bg'


def test_row_menu_rows_and_history():
    for english in (True, False):
        root, lang = in_language(english)
        with g.display(window_manager=False) as name:
            proc, wid = start_on_inbox(root, name)
            if not wid:
                g.stop(proc, 'row menu')
                continue
            g.xdotool(name, 'mousemove', '--window', wid, *map(str, AWAY))
            before = g.window_picture(name, wid)
            picture, box = row_menu(name, wid, before)
            g.check(box is not None, f'row menu ({lang}): opens on a right-click')
            if not box:
                g.stop(proc, 'row menu')
                continue
            save_picture(picture, f'row-menu-{lang}')
            # Reply … Pin, Category, Priority, Snooze, Move to, Archive, Save as EML, History, …, Delete.
            bands = check_menu_layout(f'row menu ({lang})', picture, box, [6, 7, 8, 9], [0, 1, 2, 3, 4, 5, 10, 11, 12],
                                      18)
            if not bands:
                g.stop(proc, 'row menu')
                continue
            _, _, at = picture
            left, _, right, _ = box
            red = sum(1 for y in range(bands[-1][0], bands[-1][1] + 1) for x in range(left, right)
                      if near(at(x, y), ERROR_RED, 40))
            g.check(red > 20, f'row menu ({lang}): Delete, the last row, in red ({red} red pixels)')
            # "Move to", the tenth row: its picker shows every account's
            # heading whole, no line running into its right edge (or its
            # scroll bar there).
            y = (bands[9][0] + bands[9][1]) // 2
            g.xdotool(name, 'mousemove', '--window', wid, str(left + 80), str(y))
            picker = g.settled_menu(name, wid, picture)
            g.check(bool(picker), f'row menu ({lang}): Move to opens its picker')
            if picker:
                save_picture(picker[0], f'row-menu-move-to-{lang}')
                p_left, _, p_right, _ = picker[1]
                # A line cut by the picker's edge has ink up to it; a whole one ends a padding before.
                ends = [last_ink(picker[0], b, p_left + 10, p_right - 4) for b in picker[2]]
                g.check(len(ends) >= 8 and all(e is not None and e < p_right - 12 for e in ends),
                        f'row menu ({lang}): every line of the picker ends inside it (right edge {p_right}, '
                        f'lines end at {ends})')
            if english:
                # "History with sender", the thirteenth row: the correspondence window opens.
                y = (bands[12][0] + bands[12][1]) // 2
                g.xdotool(name, 'mousemove', '--window', wid, str(left + 80), str(y))
                # The picker closes once the pointer rests on another row.
                g.check(bool(g.poll(lambda: (lambda now: now and g.menu_box(picture, now) is None)(
                    g.window_picture(name, wid)), 60)), 'row menu: the picker closes off its row')
                g.click(name)
                g.check(bool(g.poll(lambda: menu_closed(name, wid, before), 60)), 'row menu: closes on a click')

                def correspondence_shown():
                    # The window's title bar, focused, where no window was.
                    at = g.window_area(name, wid, 60, 60, 560, 24)
                    return bool(at) and sum(1 for x in range(70, 610, 4) for y in range(62, 80, 3)
                                            if near(at(x, y), TITLE_ACTIVE, 10)) > 100
                shown = g.poll(correspondence_shown, 60)
                g.check(bool(shown), 'History with sender: the correspondence window opens')
                if shown:
                    save_picture(g.window_picture(name, wid), 'row-menu-history')
            g.stop(proc, 'row menu')


# The toolkit's title bar of a focused window in the dark look.
TITLE_ACTIVE = (41, 74, 122)


def test_mark_menu_rows():
    for english in (True, False):
        root, lang = in_language(english)
        with g.display(window_manager=False) as name:
            proc, wid = start_on_inbox(root, name)
            if not wid:
                g.stop(proc, 'mark menu')
                continue
            # A row chosen, so that the toolbar's Mark is enabled.
            g.xdotool(name, 'mousemove', '--window', wid, *map(str, ROW), 'click', '1')
            g.xdotool(name, 'mousemove', '--window', wid, *map(str, AWAY))
            state = {'arrow': None}

            # Enabled, and where it was in the read before (the toolbar laid
            # out again after the message opened).
            def mark_enabled():
                state['before'] = g.window_picture(name, wid)
                arrow = state['before'] and mark_arrow(state['before'])
                was, state['arrow'] = state['arrow'], arrow
                return arrow if arrow and arrow == was else None
            arrow = g.poll(mark_enabled, 60)
            before = state['before']
            g.check(bool(arrow), f'mark menu ({lang}): the Mark button\'s arrow enabled in the toolbar '
                                 f'(arrows at {before and toolbar_arrows(before)})')
            if not arrow:
                g.stop(proc, 'mark menu')
                continue
            picture, box = open_menu(name, wid, before, lambda: g.xdotool(
                name, 'mousemove', '--window', wid, *map(str, arrow), 'click', '1'))
            g.check(box is not None, f'mark menu ({lang}): opens from the toolbar')
            if box:
                save_picture(picture, f'mark-menu-{lang}')
                # As read, As unread, Flag, Clear flag, Pin, Category, Priority, then the sender actions.
                check_menu_layout(f'mark menu ({lang})', picture, box, [5, 6], [3, 4, 7, 8], 10)
            g.stop(proc, 'mark menu')


def toolbar_arrows(picture):
    """The toolbar's enabled dropdown arrows from left to right: small flat
    marks along its row in the muted colour (words and icons are taller,
    disabled arrows dimmer, the New button's arrow lies on its fill)."""
    width, _, at = picture
    bg = at(700, 45)
    top, bottom = 44, 67

    def inked(x, y):
        return sum(abs(a - b) for a, b in zip(at(x, y), bg)) > 60
    groups = []
    for x in range(width):
        if any(inked(x, y) for y in range(top, bottom)):
            if groups and groups[-1][1] >= x - 2:
                groups[-1][1] = x
            else:
                groups.append([x, x])
    found = []
    for x0, x1 in groups:
        ys = [y for y in range(top, bottom) if any(inked(x, y) for x in range(x0, x1 + 1))]
        brightest = max((at(x, y) for x in range(x0, x1 + 1) for y in ys), key=sum)
        if x1 - x0 <= 6 and max(ys) - min(ys) <= 4 and near(brightest, MUTED, 24):
            found.append(((x0 + x1) // 2, (min(ys) + max(ys)) // 2))
    return found


def mark_arrow(picture):
    """The Mark button's arrow: the toolbar's last enabled arrow (the buttons
    right of Mark have none), once a chosen message has enabled it."""
    arrows = toolbar_arrows(picture)
    return arrows[-1] if len(arrows) >= 2 and arrows[-1][0] > picture[0] // 2 else None


def test_escape_closes_the_row_menu():
    root = g.seeded_root()
    with g.display(window_manager=False) as name:
        proc, wid = start_on_inbox(root, name)
        if wid:
            g.xdotool(name, 'mousemove', '--window', wid, *map(str, AWAY))
            before = g.window_picture(name, wid)
            _, box = row_menu(name, wid, before)
            g.check(box is not None, 'escape: the row menu opens')
            if box:
                g.xdotool(name, 'key', '--window', wid, 'Escape')
                g.check(bool(g.poll(lambda: menu_closed(name, wid, before), 60)), 'escape: the row menu closes')
        g.stop(proc, 'escape')


def main():
    return g.run_cases(globals(), 3)


if __name__ == '__main__':
    sys.exit(main())
