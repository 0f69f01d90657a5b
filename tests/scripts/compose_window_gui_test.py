#!/usr/bin/env python3
"""A compose window as a native window of its own, as a user meets it: the
real window program under Xvfb and openbox on fixture F1 in Bulgarian.

test_title_bar_moves_and_sizes_it: dragging the compose window's title bar
moves it and a double click on the bar maximizes it; the main window stays
where and as it was. Alt+F4 closes the compose window alone.

test_window_buttons_act_on_it: at the interface zoom 1.2 the compose window
opens at 940 x 720 points zoomed (1128 x 864 pixels) and its title bar's
buttons are drawn and hit where the zoom puts them: its own Maximize,
Restore and Minimize change the compose window's state (_NET_WM_STATE as the
window manager keeps it), never the main window's.

test_dropped_files_stay_in_the_window: the test's XDND source drags two
files, a folder and a missing path onto a compose window: the drop is taken,
no new compose window opens for it, and the autosaved draft holds the two
files. The same file dragged again: while it hovers over the window the
body shows the drop hint's #FF7900 outline, gone once the source tells the
window Leave (the pointer back over the source); dropped, it adds nothing
(the draft stored when the window is closed still holds the two).

test_panels_reach_the_edge_and_the_strip_has_its_rules: the sample compose
window's own picture shows its panels' fills out to the window's left edge
and the formatting strip's two 1-point rules.

test_no_attachment_prompt_dims_black: a body that mentions an attachment and
Ctrl+Enter raise the "No attachment?" prompt, which dims the window black.

Usage: compose_window_gui_test.py PATH_TO_CORVIDMAIL PATH_TO_SEED_F1 PATH_TO_XDND_SOURCE [CASE]"""
import ctypes
import json
import re
import sqlite3
import subprocess
import sys
import threading

import gui_test as g

XDND_SOURCE = sys.argv[3]
NEW_TITLE = '[без тема] - Ново писмо'


def windows_titled(name, wanted):
    found = []
    for wid in (g.xdotool(name, 'search', '--name', '.') or '').split():
        if (g.xdotool(name, 'getwindowname', wid) or '').strip() == wanted:
            found.append(wid)
    return found


def geometry(name, wid):
    """(x, y, width, height) of a window on the screen; None when it can't be read."""
    text = g.xdotool(name, 'getwindowgeometry', wid) or ''
    m = re.search(r'Position: (-?\d+),(-?\d+).*Geometry: (\d+)x(\d+)', text, re.S)
    return tuple(int(v) for v in m.groups()) if m else None


def window_states(name, wid):
    """The atom names of a window's _NET_WM_STATE, as the window manager keeps
    them; None when the property can't be read."""
    lib = g.xlib()
    lib.XGetWindowProperty.restype = ctypes.c_int
    lib.XGetWindowProperty.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_ulong, ctypes.c_long, ctypes.c_long,
                                       ctypes.c_int, ctypes.c_ulong, ctypes.POINTER(ctypes.c_ulong),
                                       ctypes.POINTER(ctypes.c_int), ctypes.POINTER(ctypes.c_ulong),
                                       ctypes.POINTER(ctypes.c_ulong), ctypes.POINTER(ctypes.c_void_p)]
    lib.XGetAtomName.restype = ctypes.c_void_p
    lib.XGetAtomName.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
    lib.XFree.argtypes = [ctypes.c_void_p]
    with g.x_connection(name) as (_, dpy):
        if not dpy or not wid:
            return None
        prop = lib.XInternAtom(dpy, b'_NET_WM_STATE', 0)
        kind, fmt, count, after, data = (ctypes.c_ulong(), ctypes.c_int(), ctypes.c_ulong(), ctypes.c_ulong(),
                                         ctypes.c_void_p())
        if lib.XGetWindowProperty(dpy, int(wid), prop, 0, 64, 0, 4, ctypes.byref(kind), ctypes.byref(fmt),
                                  ctypes.byref(count), ctypes.byref(after), ctypes.byref(data)) != 0:
            return None
        names = set()
        if data.value:
            atoms = ctypes.cast(data, ctypes.POINTER(ctypes.c_ulong))  # format 32 comes as C longs
            for i in range(count.value if fmt.value == 32 else 0):
                text = lib.XGetAtomName(dpy, atoms[i])
                if text:
                    names.add(ctypes.string_at(text).decode())
                    lib.XFree(text)
            lib.XFree(data)
        return names


MAXIMIZED = {'_NET_WM_STATE_MAXIMIZED_VERT', '_NET_WM_STATE_MAXIMIZED_HORZ'}
HIDDEN = '_NET_WM_STATE_HIDDEN'


def button_at(name, wid, index, zoom):
    """Window pixels a little inside the left end of the title bar's button
    `index` (0 Minimize, 1 Maximize/Restore, 2 Close): 46 points wide each at
    the bar's right end, 36 high. Unzoomed the same pixels hit another button
    or the bar itself."""
    _, _, w, _ = geometry(name, wid)
    return round(w - 46 * zoom * (3 - index) + 6 * zoom), round(18 * zoom)


def drafts(root, after=0):
    """The stored drafts whose row id is above `after`, as {id: attachments}."""
    db = sqlite3.connect(f"file:{root / 'data' / 'mail.db'}?mode=ro", uri=True)
    try:
        rows = db.execute('SELECT id, data FROM drafts WHERE id > ? ORDER BY id', (after,)).fetchall()
        return {r[0]: json.loads(r[1]).get('attachments') for r in rows}
    finally:
        db.close()


def last_draft_id(root):
    db = sqlite3.connect(f"file:{root / 'data' / 'mail.db'}?mode=ro", uri=True)
    try:
        return db.execute('SELECT COALESCE(MAX(id), 0) FROM drafts').fetchone()[0]
    finally:
        db.close()


def open_compose(root, name, what):
    """Starts the program, waits for its first frame and opens a compose window with Ctrl+N."""
    proc = g.start(root, name)
    wid = g.find_window(name)
    g.check(wid is not None, f'{what}: the main window appeared')
    if not wid:
        return proc, None, None
    g.wait_drawn(name, wid)
    g.xdotool(name, 'windowactivate', '--sync', wid)
    g.xdotool(name, 'key', 'ctrl+n')
    compose = g.poll(lambda: (windows_titled(name, NEW_TITLE) or [None])[0], 90)
    g.check(compose is not None, f'{what}: Ctrl+N opens a compose window')
    # Drawn: its top-left corner no longer the server's black.
    if compose:
        g.poll(lambda: (lambda p: p and p != (0, 0, 0))(g.window_pixel(name, compose, 200, 100)), 60)
    return proc, wid, compose


def test_title_bar_moves_and_sizes_it():
    root = g.seeded_root()
    g.update_settings(root, english=False)
    with g.display(window_manager=True) as name:
        proc, main, compose = open_compose(root, name, 'title bar')
        if not compose:
            g.stop(proc, 'title bar')
            return
        main_before = geometry(name, main)
        x, y, w, h = geometry(name, compose)
        # Held as a hand holds it. The window manager starts its move only once
        # the program has handled the press (late on a busy machine) and then
        # follows the pointer from the press: the pointer keeps moving until it does.
        g.xdotool(name, 'mousemove', str(x + 300), str(y + 18), 'mousedown', '1')
        to = (x + 450, y + 118)

        def moved_window():
            g.xdotool(name, 'mousemove', str(to[0] + 1), str(to[1]), 'mousemove', str(to[0]), str(to[1]))
            p = geometry(name, compose)
            return p if p and abs(p[0] - x - 150) <= 3 and abs(p[1] - y - 100) <= 3 else None
        moved = g.poll(moved_window, 90)
        g.xdotool(name, 'mouseup', '1')
        g.check(moved is not None, f'title bar: dragging the bar moves the window by (150, 100) '
                f'(from {(x, y)} to {geometry(name, compose)})')
        g.check(geometry(name, main) == main_before, 'title bar: the main window stays where it was')

        def maximized():
            p = geometry(name, compose)
            return p if p and p[2:] == (1600, 1000) else None
        # A press the program handles only after its release leaves the window
        # manager in a move that takes the next press; Escape ends such a move
        # before the double click is sent again.
        full = None
        for _ in range(4):
            x, y, w, h = geometry(name, compose)
            g.xdotool(name, 'mousemove', str(x + 300), str(y + 18))
            g.xdotool(name, 'mousedown', '1', 'sleep', '0.06', 'mouseup', '1', 'sleep', '0.1',
                      'mousedown', '1', 'sleep', '0.06', 'mouseup', '1')
            full = g.poll(maximized, 20)
            if full:
                break
            g.xdotool(name, 'key', 'Escape')
        g.check(full is not None, f'title bar: a double click maximizes the compose window (got {geometry(name, compose)})')
        g.check(geometry(name, main) == main_before, 'title bar: the main window keeps its size')

        g.xdotool(name, 'windowactivate', '--sync', compose)
        g.xdotool(name, 'key', 'alt+F4')
        g.check(g.poll(lambda: not windows_titled(name, NEW_TITLE), 60), 'Alt+F4 closes the compose window')
        g.check(proc.poll() is None and g.window_named(name, '^Corvid Mail Rivorovorori', 5) is not None,
                'Alt+F4 on the compose window leaves the program and its main window')
        g.stop(proc, 'title bar')


def test_window_buttons_act_on_it():
    root = g.seeded_root()
    zoom = 1.2
    g.update_settings(root, english=False, font_scale=zoom)
    with g.display(window_manager=True) as name:
        proc, main, compose = open_compose(root, name, 'buttons')
        if not compose:
            g.stop(proc, 'buttons')
            return
        g.check(geometry(name, compose)[2:] == (1128, 864),
                f'zoom: the compose window opens at 940 x 720 points zoomed 1.2 ({geometry(name, compose)})')
        main_before = window_states(name, main)
        main_geometry = geometry(name, main)
        g.check(main_before is not None and not (main_before & MAXIMIZED) and HIDDEN not in main_before,
                f'buttons: the main window starts neither maximized nor hidden ({main_before})')

        def click(index):
            # Clicked once the button lights up under the pointer (the
            # selection's colour, where the bar and the idle buttons are
            # grey): after a resize the program may still have its buttons
            # where the window's old size put them, and a click there would
            # hit the bar.
            x, y = button_at(name, compose, index, zoom)
            g.xdotool(name, 'mousemove', '--window', compose, str(x), str(y))
            lit = g.poll(lambda: (lambda p: p and max(p) - min(p) > 30)(g.window_pixel(name, compose, x, y)), 60)
            g.check(bool(lit), f'buttons: button {index} lights up under the pointer ({g.window_pixel(name, compose, x, y)})')
            g.xdotool(name, 'click', '1')

        click(1)
        states = g.poll(lambda: (lambda s: s if s and MAXIMIZED <= s else None)(window_states(name, compose)), 60)
        g.check(states is not None, f'buttons: Maximize maximizes the compose window ({window_states(name, compose)})')
        g.check(g.poll(lambda: geometry(name, compose)[2:] == (1600, 1000), 30),
                f'buttons: the maximized compose window fills the screen ({geometry(name, compose)})')
        g.check(window_states(name, main) == main_before and geometry(name, main) == main_geometry,
                f'buttons: Maximize leaves the main window as it was ({window_states(name, main)})')

        # The button's glyph is Restore now, at the new right end of the bar.
        click(1)
        restored = g.poll(lambda: (lambda s: s is not None and not (s & MAXIMIZED))(window_states(name, compose)), 60)
        g.check(restored, f'buttons: Restore takes the maximized state back ({window_states(name, compose)})')
        g.check(g.poll(lambda: geometry(name, compose)[2:] == (1128, 864), 30),
                f'buttons: the restored compose window has its size again ({geometry(name, compose)})')

        click(0)
        hidden = g.poll(lambda: (lambda s: s is not None and HIDDEN in s)(window_states(name, compose)), 60)
        g.check(hidden, f'buttons: Minimize hides the compose window ({window_states(name, compose)})')
        main_after = window_states(name, main)
        g.check(main_after == main_before and geometry(name, main) == main_geometry,
                f'buttons: Minimize leaves the main window shown ({main_after})')
        visible = (g.xdotool(name, 'search', '--onlyvisible', '--name', '^Corvid Mail Rivorovorori') or '').split()
        g.check(main in visible, 'buttons: the main window stays mapped')
        g.check(proc.poll() is None and len(windows_titled(name, NEW_TITLE)) == 1,
                'buttons: the compose window still exists, minimized')
        g.stop(proc, 'buttons')


class Source:
    """The test's XDND drag source, its report lines gathered as they come."""

    def __init__(self, name, place, paths):
        self.lines = []
        self.proc = subprocess.Popen([XDND_SOURCE, *(str(v) for v in place), *(str(p) for p in paths)],
                                     env=g.environment(g.fresh_root(), DISPLAY=name), stdout=subprocess.PIPE,
                                     text=True)
        threading.Thread(target=self._read, daemon=True).start()

    def _read(self):
        for line in self.proc.stdout:
            self.lines.append(line.strip())

    def said(self, word, timeout=60):
        return g.poll(lambda: word in self.lines, timeout)

    def end(self):
        self.proc.kill()
        self.proc.wait(timeout=30)


def hint_outline(name, wid):
    """The drop hint's outline pixels (#FF7900) met by a row and a column
    through the body, below the toolbar; None when the window can't be read."""
    picture = g.window_picture(name, wid)
    if not picture:
        return None
    width, height, at = picture
    accent = (0xFF, 0x79, 0x00)
    row = [(x, height * 5 // 8) for x in range(width)]
    column = [(width // 2, y) for y in range(200, height)]
    return sum(1 for x, y in row + column if g.close_to(at(x, y), accent, 30))


def drag(name, source_at, target_at):
    """Presses on the source, moves over the target in steps and holds there."""
    g.xdotool(name, 'mousemove', str(source_at[0]), str(source_at[1]), 'mousedown', '1')
    glide(name, source_at, target_at)


def glide(name, start, end):
    """Moves the pointer from `start` to `end` in steps, buttons as they are."""
    for step in range(1, 9):
        g.xdotool(name, 'mousemove', str(start[0] + (end[0] - start[0]) * step // 8),
                  str(start[1] + (end[1] - start[1]) * step // 8))


def test_dropped_files_stay_in_the_window():
    root = g.seeded_root()
    g.update_settings(root, english=False)
    files = root / 'files'
    (files / 'папка').mkdir(parents=True)
    (files / 'оферта.txt').write_text('оферта\n')
    (files / 'b c.pdf').write_bytes(b'%PDF-1.4\n' * 200)
    paths = [files / 'оферта.txt', files / 'b c.pdf', files / 'папка', files / 'няма.txt']
    # F1's own drafts stay out of the count.
    before = last_draft_id(root)
    with g.display(window_manager=True) as name:
        proc, main, compose = open_compose(root, name, 'drop')
        if not compose:
            g.stop(proc, 'drop')
            return
        x, y, w, h = geometry(name, compose)
        source = Source(name, (1540, 940, 50, 50), paths)
        g.check(bool(source.said('ready')), 'drop: the XDND source is on the screen')
        drag(name, (1565, 965), (x + w // 2, y + h // 2))
        g.check(bool(source.said('accept')), f'drop: the compose window takes the drag (source said {source.lines})')
        g.xdotool(name, 'mouseup', '1')
        g.check(bool(source.said('finished')), f'drop: the drop is fetched and finished (source said {source.lines})')
        source.end()
        # Give a wrongly routed drop time to open its window before counting.
        # The two files make the window's draft one with content: the autosave
        # stores it with exactly those two, in the order they came.
        wanted = [str(paths[0]), str(paths[1])]
        stored = g.poll(lambda: list(drafts(root, before).values()) or None, 60)
        g.check(stored == [wanted], f'drop: the autosaved draft holds the two files (got {stored})')
        g.check(len(windows_titled(name, NEW_TITLE)) == 1,
                f'drop: no new compose window opens (got {len(windows_titled(name, NEW_TITLE))})')

        again = Source(name, (1540, 940, 50, 50), paths[:1])
        g.check(bool(again.said('ready')), 'drop again: the XDND source is on the screen')
        g.check(hint_outline(name, compose) == 0, 'drop hint: no outline before a drag')
        drag(name, (1565, 965), (x + w // 2, y + h // 2))
        g.check(bool(again.said('accept')), f'drop again: the compose window takes the drag (source said {again.lines})')
        shown = g.poll(lambda: (lambda n: n if n and n >= 4 else None)(hint_outline(name, compose)), 30)
        g.check(shown is not None, f'drop hint: the outline is drawn while the file hovers ({hint_outline(name, compose)})')
        # Back over the source, the button still held: the window is told
        # Leave, and the hint goes.
        glide(name, (x + w // 2, y + h // 2), (1565, 965))
        gone = g.poll(lambda: hint_outline(name, compose) == 0, 30)
        g.check(gone, f'drop hint: gone after Leave ({hint_outline(name, compose)} outline pixels)')
        glide(name, (1565, 965), (x + w // 2, y + h // 2))
        g.poll(lambda: (hint_outline(name, compose) or 0) >= 4, 30)
        g.xdotool(name, 'mouseup', '1')
        g.check(bool(again.said('finished')), f'drop again: the drop is finished (source said {again.lines})')
        again.end()
        # Closed by the close rules: a window with content is stored once more.
        g.xdotool(name, 'windowactivate', '--sync', compose)
        g.xdotool(name, 'key', 'alt+F4')
        g.check(g.poll(lambda: not windows_titled(name, NEW_TITLE), 60), 'drop again: Alt+F4 closes the window')
        stored = list(drafts(root, before).values())
        g.check(stored == [wanted], f'drop again: the same file adds nothing; the closed draft holds two (got {stored})')
        g.check(not windows_titled(name, NEW_TITLE), 'drop again: no compose window opened for the second drop')
        g.stop(proc, 'drop')


BAR, FIELDS, RULE = (0x1F, 0x20, 0x23), (0x1E, 0x1F, 0x22), (0x2E, 0x30, 0x35)


def test_panels_reach_the_edge_and_the_strip_has_its_rules():
    """The sample compose window's own picture (CORVID_SHOT_COMPOSE): just
    inside the 1-point outline, the action bar and the fields block show their
    fills down to the window's left edge (no strip of another colour), and the
    formatting strip has a 1-point rule along its top and bottom edges across
    the window."""
    root = g.seeded_root()
    g.update_settings(root, english=False)
    picture = root / 'compose.png'
    code, _ = g.run_shot(root, CORVID_SHOT_DLG='compose', CORVID_SHOT_COMPOSE=str(picture), CORVID_SHOT_WAIT='8000')
    g.check(code == 0 and picture.exists(), f'compose picture: written (exit {code})')
    if not picture.exists():
        return
    width, height, at = g.pixel_reader(picture)
    g.check((width, height) == (940, 720), f'compose picture: 940 x 720 (got {width} x {height})')
    # The action bar is 36 to 80; the fields block starts there.
    for x in (1, 4, 7):
        bar = {at(x, y) for y in range(38, 79)}
        g.check(bar == {BAR}, f'action bar: its fill at x {x} (got {sorted(bar)})')
        fields = {at(x, y) for y in range(82, 120)}
        g.check(fields == {FIELDS}, f'fields block: its fill at x {x} (got {sorted(fields)})')
    # The strip's rules: the only rows of the rule colour at its left end, in
    # the middle and at its right end, 35 rows apart.
    for x in (1, 470, width - 2):
        rows = [y for y in range(height) if at(x, y) == RULE]
        g.check(len(rows) == 2 and rows[1] - rows[0] == 35,
                f'formatting strip: a rule along its top and bottom at x {x} (rows {rows})')


def test_no_attachment_prompt_dims_black():
    """Ctrl+N, an address, a body that mentions an attached file and
    Ctrl+Enter: the "No attachment?" prompt dims the rest of the compose
    window black at alpha 100 (the body field's #1B1C1F becomes about #111113
    and the title bar darker too), never lighter."""
    root = g.seeded_root()
    g.update_settings(root, english=False)
    with g.display(window_manager=True) as name:
        proc, _, compose = open_compose(root, name, 'prompt')
        if not compose:
            g.stop(proc, 'prompt')
            return
        # The body field's fill (#1B1C1F) and the title bar's, once the
        # window has drawn its body.
        def undimmed():
            p = g.window_pixel(name, compose, 40, 650), g.window_pixel(name, compose, 300, 10)
            return p if p == ((0x1B, 0x1C, 0x1F), BAR) else None
        before = g.poll(undimmed, 60) or (g.window_pixel(name, compose, 40, 650), g.window_pixel(name, compose, 300, 10))
        g.check(before == ((0x1B, 0x1C, 0x1F), BAR), f'prompt: the body and title bar before (got {before})')
        # The To field, then the body; the window has the keyboard once it is active.
        g.xdotool(name, 'windowactivate', '--sync', compose)
        for at, text in (((400, 100), 'maria@example.com'), ((400, 450), 'Please see the attached offer.')):
            g.xdotool(name, 'mousemove', '--window', compose, str(at[0]), str(at[1]))
            g.click(name)
            g.wait_idle(proc, 20)
            g.xdotool(name, 'type', '--delay', '40', text)
            g.wait_idle(proc, 20)
        g.xdotool(name, 'key', 'ctrl+Return')

        def dimmed():
            p = g.window_pixel(name, compose, 40, 650), g.window_pixel(name, compose, 300, 10)
            return p if all(q and g.close_to(q, tuple(round(c * 155 / 255) for c in base), 6)
                            for q, base in zip(p, before)) else None
        shown = g.poll(dimmed, 60)
        after = g.window_pixel(name, compose, 40, 650), g.window_pixel(name, compose, 300, 10)
        g.check(shown is not None, f'prompt: the body and the title bar dimmed black at alpha 100 (got {after})')
        g.stop(proc, 'prompt')


def main():
    return g.run_cases(globals(), 4)


if __name__ == '__main__':
    sys.exit(main())
