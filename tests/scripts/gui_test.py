#!/usr/bin/env python3
"""Runs the real window program under Xvfb in throw-away HOME, XDG and data
folders and checks what it leaves behind: the screenshot's size and panel
colours in both looks, the icon file, the hand-over to a running instance
through ipc.txt, the renderer fallback's log lines without a display, and on
fixture F1 the window title and maximizing under a window manager; with X
input it checks a squeezed list's width and a title-bar double click; and
the system's capture of the window beside the rendered screenshot. The
window's commands: the main menu opened and closed by clicks, the offline
mark, the notice of F5 without accounts, a mailto command left in ipc.txt
for an idle window (its body's CR LF line ends kept in the draft as line
feeds), the keyboard shortcuts on F1's messages, the sample compose
window as a native window or inside the main one, and a folder where the
sending lock goes: told in red, in the log once and on a queued row.
Input is sent only once the window shows its first frame, and each check
waits (within a generous bound) for what it looks at, never for a fixed time.
Usage: gui_test.py PATH_TO_CORVIDMAIL PATH_TO_SEED_F1 [TEST_NAME ...]
(TEST_NAME: a test function's name without "test_"; none runs them all)."""
import ctypes
import ctypes.util
import fcntl
import json
import os
import pathlib
import sqlite3
import subprocess
import sys
import tempfile
import time
from contextlib import contextmanager

HERE = pathlib.Path(__file__).resolve().parent
sys.path.insert(0, str(HERE))
import png_read  # noqa: E402

PROGRAM = sys.argv[1]
SEED_F1 = sys.argv[2]
FAILURES = []


def run_cases(namespace, first):
    """Runs a check script's test_* functions (those named from argument `first`
    on, else all); 1 when a check failed."""
    cases = {n[len('test_'):]: f for n, f in namespace.items() if n.startswith('test_')}
    for c in sys.argv[first:] or list(cases):
        print(f'== test_{c}')
        cases[c]()
    if FAILURES:
        print(f'{len(FAILURES)} check(s) failed')
        return 1
    return 0


def check(ok, what):
    print(('ok   ' if ok else 'FAIL ') + what)
    if not ok:
        FAILURES.append(what)


def environment(root, **extra):
    env = {k: v for k, v in os.environ.items() if not k.startswith('CORVID_') and k != 'DISPLAY'}
    env.update(HOME=str(root / 'home'), XDG_DATA_HOME=str(root / 'xdg'), XDG_CONFIG_HOME=str(root / 'config'),
               CORVID_MAIL_DATA=str(root / 'data'))
    env['LSAN_OPTIONS'] = 'suppressions=' + str(HERE / 'lsan_gui.supp') + ':print_suppressions=0'
    # SDL unloads the X11 and Mesa libraries it opened before the leak check
    # runs, so their leaks show as "<unknown module>" frames that no
    # suppression can name: the program runs here check memory errors, and
    # the window code's leaks are checked by the headless unit tests.
    env['ASAN_OPTIONS'] = os.environ.get('ASAN_OPTIONS', 'abort_on_error=1') + ':detect_leaks=0'
    # The tests run as root on CI: the program is told that this is meant, so
    # it neither starts itself again as another user nor says it runs as
    # root (desktop_gui_test.py checks both).
    env['CORVID_ALLOW_ADMIN'] = '1'
    env.update(extra)
    return env


def fresh_root():
    root = pathlib.Path(tempfile.mkdtemp(prefix='corvid-gui-'))
    for d in ('home', 'xdg', 'config', 'data'):
        (root / d).mkdir()
    return root


def run_shot(root, **extra):
    shot = root / 'shot.png'
    with display(window_manager=False) as name:
        env = environment(root, CORVID_SHOT=str(shot), DISPLAY=name, **extra)
        proc = subprocess.run([PROGRAM], env=env, timeout=300, capture_output=True, text=True)
    if proc.returncode != 0:
        print(proc.stderr[-4000:])
    return proc.returncode, shot


def panel_colours(shot):
    width, height, pixels, _ = png_read.read_png(shot.read_bytes())

    def at(x, y):
        i = (y * width + x) * 4
        return '#%02X%02X%02X' % tuple(pixels[i:i + 3])
    opaque = all(pixels[i] == 255 for i in range(3, len(pixels), 4))
    return width, height, opaque, [at(300, 10), at(400, 300), at(1100, 300), at(0, 400), at(1359, 400)]


def test_empty_data_folder():
    for dark, expected in ((True, ['#1F2023', '#1A1B1E', '#1E1F22', '#3A3C42', '#3A3C42']),
                           (False, ['#F3F4F5', '#FFFFFF', '#FBFBFC', '#C8C8CC', '#C8C8CC'])):
        root = fresh_root()
        if not dark:
            # The light look comes from the stored settings.
            db = sqlite3.connect(root / 'data' / 'mail.db')
            db.execute('CREATE TABLE IF NOT EXISTS settings(key TEXT PRIMARY KEY, value TEXT)')
            db.execute("INSERT OR REPLACE INTO settings(key, value) VALUES('app', ?)", (json.dumps({'dark': False}),))
            db.commit()
            db.close()
        code, shot = run_shot(root)
        look = 'dark' if dark else 'light'
        check(code == 0, f'{look}: exit status 0 (got {code})')
        if not shot.exists():
            check(False, f'{look}: screenshot written')
            continue
        width, height, opaque, colours = panel_colours(shot)
        check((width, height) == (1360, 840), f'{look}: screenshot 1360x840 (got {width}x{height})')
        check(opaque, f'{look}: screenshot opaque')
        check(colours == expected, f'{look}: top bar, list, reader, outline {expected} (got {colours})')
        icon = root / 'data' / 'icon.png'
        check(icon.exists() and icon.stat().st_size == 16516, f'{look}: icon.png of 16,516 bytes')


def test_second_start_forwards():
    for args, expected in ((['MAILTO:a@b.bg?subject=Hi'], 'MAILTO:a@b.bg?subject=Hi'), ([], 'show')):
        root = fresh_root()
        with open(root / 'data' / 'instance.lock', 'w') as held:
            fcntl.flock(held, fcntl.LOCK_EX)
            proc = subprocess.run([PROGRAM] + args, env=environment(root), timeout=60)
        ipc = root / 'data' / 'ipc.txt'
        text = ipc.read_text() if ipc.exists() else None
        check(proc.returncode == 0 and text == expected,
              f'lock held, {args or "no argument"}: exit 0 and ipc.txt {expected!r} (got {proc.returncode}, {text!r})')


def log_lines(root):
    log = root / 'data' / 'corvidmail.log'
    if not log.exists():
        return []
    return [line.split(' ', 2)[2] for line in log.read_text().splitlines() if line.count(' ') >= 2]


def test_fallback_without_display():
    root = fresh_root()
    proc = subprocess.run([PROGRAM], env=environment(root, CORVID_RENDERER='hwgl'), timeout=60)
    check(proc.returncode == 0, f'no display: the parent exits 0 (got {proc.returncode})')
    deadline = time.time() + 60
    while time.time() < deadline and len(log_lines(root)) < 2:
        time.sleep(0.2)
    lines = log_lines(root)
    check(len(lines) == 2 and lines[0].startswith('renderer OpenGL: ') and lines[1].startswith('renderer DX12: '),
          f'no display: "renderer OpenGL" then "renderer DX12" (got {lines})')
    root = fresh_root()
    proc = subprocess.run([PROGRAM], env=environment(root, CORVID_RENDERER='hwgl', CORVID_CHILD='1'), timeout=60)
    time.sleep(0.5)
    lines = log_lines(root)
    check(proc.returncode == 1 and len(lines) == 1 and lines[0].startswith('renderer OpenGL: '),
          f'no display, a child run: exit 1 and one line (got {proc.returncode}, {lines})')


@contextmanager
def display(window_manager):
    """A private Xvfb screen of 1600x1000x24, with openbox on it when asked; yields its DISPLAY."""
    read_fd, write_fd = os.pipe()
    # -noreset: a server that resets when its last client leaves refuses whoever connects meanwhile.
    xvfb = subprocess.Popen(['Xvfb', '-displayfd', str(write_fd), '-screen', '0', '1600x1000x24', '-nolisten', 'tcp', '-noreset'],
                            pass_fds=(write_fd,), stderr=subprocess.DEVNULL)
    os.close(write_fd)
    with os.fdopen(read_fd) as f:
        name = ':' + f.readline().strip()
    wm = None
    try:
        if window_manager:
            wm = start_window_manager(name)
        yield name
    finally:
        for p in (wm, xvfb):
            if p:
                p.terminate()
                p.wait(timeout=10)


def start_window_manager(name, timeout=60):
    """Starts openbox on the screen and waits until it manages it. openbox
    gives up at once when its first connection fails (seen on a busy machine
    with many screens coming and going), so it is started again while the
    bound lasts; the screen must accept a connection first."""
    deadline = time.time() + timeout
    screen_open = poll(lambda: display_accepts(name), timeout)
    wm = None
    while screen_open and time.time() < deadline:
        wm = subprocess.Popen(['openbox'], env=dict(os.environ, DISPLAY=name), stderr=subprocess.DEVNULL)
        poll(lambda: window_manager_running(name) or wm.poll() is not None, max(0, deadline - time.time()))
        if wm.poll() is None:
            break  # it runs: it manages the screen, or the bound is over
    check(bool(wm) and wm.poll() is None and window_manager_running(name), 'openbox manages the screen')
    return wm


def display_accepts(name):
    with x_connection(name) as (_, dpy):
        return bool(dpy)


class _XImage(ctypes.Structure):
    _fields_ = [('width', ctypes.c_int), ('height', ctypes.c_int), ('xoffset', ctypes.c_int),
                ('format', ctypes.c_int), ('data', ctypes.c_void_p), ('byte_order', ctypes.c_int),
                ('bitmap_unit', ctypes.c_int), ('bitmap_bit_order', ctypes.c_int), ('bitmap_pad', ctypes.c_int),
                ('depth', ctypes.c_int), ('bytes_per_line', ctypes.c_int), ('bits_per_pixel', ctypes.c_int)]


_XLIB = {}


def xlib():
    """libX11 through ctypes, with an error handler that ignores errors (a
    window that is gone or not yet viewable), so a failed read gives None."""
    if not _XLIB:
        lib = ctypes.CDLL(ctypes.util.find_library('X11') or 'libX11.so.6')
        lib.XOpenDisplay.restype = ctypes.c_void_p
        lib.XOpenDisplay.argtypes = [ctypes.c_char_p]
        lib.XCloseDisplay.argtypes = [ctypes.c_void_p]
        lib.XDefaultRootWindow.restype = ctypes.c_ulong
        lib.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
        lib.XInternAtom.restype = ctypes.c_ulong
        lib.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
        lib.XGetSelectionOwner.restype = ctypes.c_ulong
        lib.XGetSelectionOwner.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
        lib.XGetImage.restype = ctypes.POINTER(_XImage)
        lib.XGetImage.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_int, ctypes.c_uint,
                                  ctypes.c_uint, ctypes.c_ulong, ctypes.c_int]
        lib.XGetPixel.restype = ctypes.c_ulong
        lib.XGetPixel.argtypes = [ctypes.POINTER(_XImage), ctypes.c_int, ctypes.c_int]
        lib.XDestroyImage.argtypes = [ctypes.POINTER(_XImage)]
        lib.XQueryPointer.restype = ctypes.c_int
        lib.XQueryPointer.argtypes = [ctypes.c_void_p, ctypes.c_ulong] + [ctypes.POINTER(ctypes.c_ulong)] * 2 + \
            [ctypes.POINTER(ctypes.c_int)] * 4 + [ctypes.POINTER(ctypes.c_uint)]
        handler_type = ctypes.CFUNCTYPE(ctypes.c_int, ctypes.c_void_p, ctypes.c_void_p)
        _XLIB['handler'] = handler_type(lambda display, event: 0)
        lib.XSetErrorHandler.argtypes = [handler_type]
        lib.XSetErrorHandler(_XLIB['handler'])
        _XLIB['lib'] = lib
    return _XLIB['lib']


@contextmanager
def x_connection(name):
    lib = xlib()
    dpy = lib.XOpenDisplay(name.encode())
    try:
        yield lib, dpy
    finally:
        if dpy:
            lib.XCloseDisplay(dpy)


def window_pixel(name, wid, x, y):
    """The colour the screen shows at (x, y) of window `wid` as an (r, g, b) tuple; None when it can't be read."""
    with x_connection(name) as (lib, dpy):
        if not dpy or not wid:
            return None
        image = lib.XGetImage(dpy, int(wid), x, y, 1, 1, (1 << 64) - 1, 2)  # all planes, ZPixmap
        if not image:
            return None
        value = lib.XGetPixel(image, 0, 0)
        lib.XDestroyImage(image)
    return ((value >> 16) & 255, (value >> 8) & 255, value & 255)


def window_area(name, wid, x, y, width, height):
    """The colours the screen shows in a rectangle of window `wid`, as a function
    of window coordinates giving (r, g, b); None when they can't be read."""
    with x_connection(name) as (lib, dpy):
        if not dpy or not wid:
            return None
        image = lib.XGetImage(dpy, int(wid), x, y, width, height, (1 << 64) - 1, 2)  # all planes, ZPixmap
        if not image:
            return None
        values = [[lib.XGetPixel(image, i, j) for i in range(width)] for j in range(height)]
        lib.XDestroyImage(image)

    def at(px, py):
        v = values[py - y][px - x]
        return ((v >> 16) & 255, (v >> 8) & 255, v & 255)
    return at


def window_picture(name, wid):
    """What the screen shows of window `wid` now, as (width, height, at) like
    pixel_reader's; None when it can't be read."""
    with x_connection(name) as (lib, dpy):
        if not dpy or not wid:
            return None
        geometry = xdotool(name, 'getwindowgeometry', str(wid)) or ''
        if 'Geometry: ' not in geometry:
            return None
        width, height = (int(v) for v in geometry.split('Geometry: ')[1].split()[0].split('x'))
        image = lib.XGetImage(dpy, int(wid), 0, 0, width, height, (1 << 64) - 1, 2)  # all planes, ZPixmap
        if not image:
            return None
        img = image.contents
        if img.bits_per_pixel != 32 or img.byte_order != 0:  # Xvfb's 24-bit screen: BGRX bytes
            lib.XDestroyImage(image)
            return None
        stride = img.bytes_per_line
        data = ctypes.string_at(img.data, stride * height)
        lib.XDestroyImage(image)

    def at(x, y):
        i = y * stride + x * 4
        return (data[i + 2], data[i + 1], data[i])
    return width, height, at


def buttons_held(name):
    """The pointer buttons the X server holds down now, as the state mask's
    button bits (0: none); None when the screen can't be asked."""
    with x_connection(name) as (lib, dpy):
        if not dpy:
            return None
        root, child = ctypes.c_ulong(), ctypes.c_ulong()
        xs = [ctypes.c_int() for _ in range(4)]
        mask = ctypes.c_uint()
        if not lib.XQueryPointer(dpy, lib.XDefaultRootWindow(dpy), ctypes.byref(root), ctypes.byref(child),
                                 *[ctypes.byref(v) for v in xs], ctypes.byref(mask)):
            return None
        return mask.value & 0x1F00  # Button1Mask .. Button5Mask


def click(name, timeout=60):
    """A left click where the pointer is, returned from once it has reached the
    window under the pointer; False when it did not within `timeout` seconds.
    A window manager that focuses windows on a click (openbox) grabs the
    button and freezes the pointer until it hands the click on: on a busy
    machine that takes seconds, while keys typed meanwhile go straight to the
    focused window, ahead of the click. The server holds the button down
    until the frozen press and release have gone on, so a click no longer
    held has reached the window before any key sent after it."""
    xdotool(name, 'click', '1')
    return bool(poll(lambda: buttons_held(name) == 0, timeout))


def window_manager_running(name):
    with x_connection(name) as (lib, dpy):
        return bool(dpy) and lib.XGetSelectionOwner(dpy, lib.XInternAtom(dpy, b'WM_S0', 0)) != 0


# The top bar's colour in the dark and the light look.
TOP_BAR = ((0x1F, 0x20, 0x23), (0xF3, 0xF4, 0xF5))


def wait_drawn(name, wid, timeout=90):
    """Waits until the window shows a drawn frame (its top bar at (300, 10)),
    so that input sent next meets a window that has laid out what it hits."""
    drawn = bool(wid) and bool(poll(lambda: window_pixel(name, wid, 300, 10) in TOP_BAR, timeout))
    check(drawn, 'the window shows its first frame')
    return drawn


def wait_pixel(name, wid, x, y, want, timeout=60):
    """Waits until want(colour at (x, y)) holds; the last colour read."""
    found = poll(lambda: (lambda p: p if p and want(p) else None)(window_pixel(name, wid, x, y)), timeout)
    return found or window_pixel(name, wid, x, y)


def xdotool(name, *args):
    proc = subprocess.run(['xdotool', *args], env=dict(os.environ, DISPLAY=name), capture_output=True, text=True,
                          timeout=20)
    return proc.stdout.strip() if proc.returncode == 0 else None


def find_window(name, timeout=90):
    deadline = time.time() + timeout
    while time.time() < deadline:
        found = xdotool(name, 'search', '--name', '^Corvid Mail Rivorovorori')
        if found:
            return found.split()[0]
        time.sleep(0.1)
    return None


def start(root, name, **extra):
    env = environment(root, DISPLAY=name, **extra)
    return subprocess.Popen([PROGRAM], env=env, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)


def finish(proc, what):
    try:
        _, err = proc.communicate(timeout=120)
    except subprocess.TimeoutExpired:
        proc.kill()
        _, err = proc.communicate()
    if proc.returncode != 0:
        print(err[-4000:])
    check(proc.returncode == 0, f'{what}: exit status 0 (got {proc.returncode})')


def seeded_root():
    root = fresh_root()
    seed = subprocess.run([SEED_F1, str(root / 'data')], capture_output=True, text=True, timeout=60)
    check(seed.returncode == 0, f'F1 seeded ({seed.stderr.strip()})')
    return root


def keep_only(root, ids, subject):
    """Deletes every message but the one with `subject` (ids: subject to id); the id kept."""
    db = sqlite3.connect(root / 'data' / 'mail.db')
    for s, mid in ids.items():
        if s != subject:
            db.execute('DELETE FROM messages WHERE id=?', (mid,))
    db.commit()
    db.close()
    return ids.get(subject)


def store_settings(root, **values):
    db = sqlite3.connect(root / 'data' / 'mail.db')
    db.execute('CREATE TABLE IF NOT EXISTS settings(key TEXT PRIMARY KEY, value TEXT)')
    db.execute("INSERT OR REPLACE INTO settings(key, value) VALUES('app', ?)", (json.dumps(values),))
    db.commit()
    db.close()


def test_f1_title_and_maximize():
    root = seeded_root()
    with display(window_manager=True) as name:
        proc = start(root, name, CORVID_SHOT=str(root / 'shot.png'), CORVID_SHOT_MAX='1')
        wid = find_window(name)
        title = None
        deadline = time.time() + 60
        while wid and time.time() < deadline and title != 'Corvid Mail Rivorovorori (3)':
            title = xdotool(name, 'getwindowname', wid)
            time.sleep(0.1)
        check(title == 'Corvid Mail Rivorovorori (3)', f'F1: window title with three unread (got {title!r})')
        # The window manager maximizes the window when it gets to it: on a
        # busy machine that can be after the program has logged its position.
        size = wid and poll(lambda: (lambda g: g if g and 'Geometry: 1600x1000' in g else None)(
            xdotool(name, 'getwindowgeometry', wid)), 60)
        check(bool(size), 'F1 under openbox: the maximized window covers the screen')
        finish(proc, 'F1 maximized')
    lines = [line for line in log_lines(root) if line.startswith('max-test window/work: ')]
    check(len(lines) == 1, f'F1 under openbox: one "max-test window/work" line (got {log_lines(root)})')
    if lines:
        window, work = lines[0][len('max-test window/work: '):].split(' / ')
        check(work == '(0, 0, 1600x1000)', f'F1 under openbox: the line gives the work area ({lines[0]})')


def test_squeezed_list_keeps_its_stored_width():
    root = fresh_root()
    store_settings(root, left_w=250, list_w=440)
    with display(window_manager=False) as name:
        proc = start(root, name, CORVID_SHOT=str(root / 'shot.png'))
        wid = find_window(name)
        check(wid is not None and xdotool(name, 'windowsize', wid, '1000', '840') is not None,
              'window resized to 1000 wide')
        finish(proc, 'resized window')
    shot = root / 'shot.png'
    if not shot.exists():
        check(False, 'resized window: screenshot written')
        return
    width, _, pixels, _ = png_read.read_png(shot.read_bytes())

    def at(x, y):
        i = (y * width + x) * 4
        return '#%02X%02X%02X' % tuple(pixels[i:i + 3])
    # Sidebar 250, then the list up to 250 + 370 = 620, then the reader.
    edges = (at(616, 400), at(624, 400))
    check(width == 1000 and edges == ('#1A1B1E', '#1E1F22'),
          f'1000 wide: the list shows 370 points (got width {width}, colours {edges})')
    stored = stored_settings(root).get('list_w')
    check(stored == 440, f'1000 wide: list_w stays 440 (got {stored})')


def test_title_double_click_maximizes():
    root = fresh_root()
    with display(window_manager=True) as name:
        proc = start(root, name)
        wid = find_window(name)
        wait_drawn(name, wid)
        # Held as a hand holds it: a press released within the same instant reaches
        # the window manager after the release, and its move then waits for the next press.
        clicked = wid and xdotool(name, 'mousemove', '--window', wid, '300', '15') is not None and \
            xdotool(name, 'mousedown', '1', 'sleep', '0.06', 'mouseup', '1', 'sleep', '0.1',
                    'mousedown', '1', 'sleep', '0.06', 'mouseup', '1') is not None
        check(bool(clicked), 'double click sent to the title area')
        size = poll(lambda: (lambda g: g if g and 'Geometry: 1600x1000' in g else None)(
            xdotool(name, 'getwindowgeometry', wid)), 60)
        check(bool(size), 'the window is maximized on the screen')
        # Drawn at its new size: the right strip's fill (no outline on a
        # maximized window) at the right edge of the screen.
        edge = wait_pixel(name, wid, 1599, 400, lambda p: p == TOP_BAR[0]) if size else None
        check(edge == TOP_BAR[0], f'a title double click maximizes: the right strip drawn at x 1599 (got {edge})')
        stop(proc, 'double click')


def test_window_capture():
    root = fresh_root()
    win = root / 'win.png'
    code, shot = run_shot(root, CORVID_SHOT_WIN=str(win))
    check(code == 0, f'window capture: exit status 0 (got {code})')
    if not win.exists():
        check(False, 'window capture: CORVID_SHOT_WIN written')
        return
    width, height, opaque, colours = panel_colours(win)
    check((width, height, opaque) == (1360, 840, True), f'window capture: opaque 1360x840 (got {width}x{height})')
    expected = ['#1F2023', '#1A1B1E', '#1E1F22', '#3A3C42', '#3A3C42']
    check(colours == expected, f'window capture: the panels as the screen shows them {expected} (got {colours})')


def pixel_reader(shot):
    width, height, pixels, _ = png_read.read_png(shot.read_bytes())

    def at(x, y):
        i = (y * width + x) * 4
        return tuple(pixels[i:i + 3])
    return width, height, at


def differs(a, b, by=60):
    return sum(abs(x - y) for x, y in zip(a, b)) > by


def is_accent(p):
    return p[0] > 220 and 90 < p[1] < 150 and p[2] < 70


MENU_BG = (0x26, 0x27, 0x2B)
CLOSE_HOVER = (0xC4, 0x2B, 0x1C)


def menu_shot(root, clicks, hover_close=False):
    """The window as it shows after `clicks` clicks on the main menu's button
    (and the pointer over the close button when asked), read from the screen
    once each click's effect shows: (width, height, at), or None."""
    picture = None
    with display(window_manager=False) as name:
        proc = start(root, name)
        wid = find_window(name)
        ok = wait_drawn(name, wid)
        for n in range(clicks):
            ok = ok and xdotool(name, 'mousemove', '--window', wid, '23', '18', 'click', '1') is not None
            # Each click shows its effect before the next: the popup open, then closed.
            opened = n % 2 == 0
            seen = wait_pixel(name, wid, 200, 60, lambda p: (p == MENU_BG) == opened)
            check(seen is not None and (seen == MENU_BG) == opened,
                  f'menu: click {n + 1} {"opens" if opened else "closes"} the popup (got {seen})')
        if hover_close:
            # The pointer moved by XTEST, as over VNC: the window still follows it.
            ok = ok and xdotool(name, 'mousemove', '--window', wid, '1336', '18') is not None
            seen = wait_pixel(name, wid, 1320, 5, lambda p: p == CLOSE_HOVER)
            check(seen == CLOSE_HOVER, f'the close button turns red on the screen (got {seen})')
        check(ok, f'{clicks} click(s) at (23, 18)')
        if ok:
            # The frame that showed the effect shows all of it: it is read whole now.
            picture = window_picture(name, wid)
        stop(proc, f'menu, {clicks} click(s)')
    return picture


def menu_rows(picture):
    """The main menu's right edge and the rows of its entries ([top, bottom] of
    each icon's ink), read from a picture of the open menu."""
    width, height, at = picture
    bg = (0x26, 0x27, 0x2B)
    # The popup's width along a row above its first entry.
    x = 3
    while x < width and at(x, 45) == bg:
        x += 1
    right = x
    y = 45
    while y < height - 4 and not all(differs(at(right - 5, y + k), bg, 20) for k in range(3)):
        y += 1
    bottom = y
    rows = []
    for y in range(40, bottom):
        inked = any(differs(at(x, y), bg) for x in range(4, 34))
        # One icon may be drawn in pieces a pixel or two apart.
        if inked and rows and rows[-1][1] >= y - 3:
            rows[-1][1] = y
        elif inked:
            rows.append([y, y])
    return right, [r for r in rows if r[1] - r[0] >= 2]


def menu_box(before, after):
    """The rectangle (left, top, right, bottom) of the menu that `after` shows
    and `before` did not: the menu's fill where it was not; None without one."""
    width, height, at = after
    _, _, was = before
    xs, ys = [], []
    for y in range(0, height, 2):
        for x in range(0, width, 2):
            if at(x, y) == MENU_BG and was(x, y) != MENU_BG:
                xs.append(x)
                ys.append(y)
    if len(xs) < 400:
        return None
    xs.sort()
    ys.sort()
    # The menu's fill, not a stray pixel of the same colour beside it.
    cut = len(xs) // 200
    return xs[cut], ys[cut], xs[-1 - cut], ys[-1 - cut]


def menu_ink(p):
    return sum(abs(a - b) for a, b in zip(p, MENU_BG)) > 60


def menu_text_rows(picture, box):
    """The rows of text a menu shows, as [top, bottom] pixel rows of their ink
    (separators and hover fills are fainter than text and are left out, and
    so is the right end, where a scrolling menu has its bar)."""
    _, _, at = picture
    left, top, right, bottom = box
    rows = []
    for y in range(top + 2, bottom - 1):
        if any(menu_ink(at(x, y)) for x in range(left + 10, right - 26)):
            if rows and rows[-1][1] >= y - 4:
                rows[-1][1] = y
            else:
                rows.append([y, y])
    return [r for r in rows if r[1] - r[0] >= 5]


def first_ink(picture, band, x0, x1):
    """The first x in [x0, x1) where a text row of a menu has ink, or None."""
    _, _, at = picture
    for x in range(x0, x1):
        if any(menu_ink(at(x, y)) for y in range(band[0], band[1] + 1)):
            return x
    return None


def settled_menu(name, wid, before, timeout=60, unlike=None):
    """(picture, box, rows) of the menu window `wid` shows beyond what
    `before` showed, once two reads in a row agree on its box and rows (a
    menu appearing or scrolling is not read half drawn) and the rows are not
    `unlike` (those read before an input that moves them); None without one."""
    state = {'last': None}

    def read():
        picture = window_picture(name, wid)
        box = picture and menu_box(before, picture)
        seen = (box, menu_text_rows(picture, box)) if box else None
        last, state['last'] = state['last'], seen
        return (picture, *seen) if seen and seen == last and seen[1] != unlike else None
    return poll(read, timeout)


def test_menu_and_offline_mark():
    root = seeded_root()  # F1: English, offline
    picture = menu_shot(root, 1)
    if not picture:
        check(False, 'menu: the window read from the screen')
        return
    width, height, at = picture
    bg = (0x26, 0x27, 0x2B)
    right, entries = menu_rows(picture)
    check(right - 2 >= 250, f'menu: popup at least 250 wide (got {right - 2})')
    check(len(entries) == 13, f'menu: 13 entries (got {len(entries)}: {entries})')
    if len(entries) >= 2:
        def brightest(rows_, x0, x1):
            return max(sum(at(x, y)) for y in range(rows_[0] - 2, rows_[1] + 3) for x in range(x0, x1))
        dim, normal = brightest(entries[0], 40, 100), brightest(entries[1], 40, 100)
        check(dim + 60 < normal, f'menu: "Print…" dimmed (brightness {dim} against {normal})')
        hint = any(differs(at(x, y), bg) for y in range(entries[0][0] - 3, entries[0][1] + 4)
                   for x in range(right - 70, right - 12))
        check(hint, 'menu: "Ctrl+P" at the right of "Print…"')
    accent = any(is_accent(at(x, y)) for x in range(126, 260) for y in range(12, 24))
    check(accent, 'offline: accent pixels after the product name')

    picture = menu_shot(seeded_root(), 2, hover_close=True)
    if picture:
        _, _, at = picture
        check(at(100, 200) == (0x1F, 0x20, 0x23) and at(200, 60) != bg,
              f'menu: a second click closes it (got {at(100, 200)}, {at(200, 60)})')
        check(at(1320, 5) == (0xC4, 0x2B, 0x1C), f'the hovered close button turns red (got {at(1320, 5)})')


def test_f5_notice_without_accounts():
    root = fresh_root()
    store_settings(root, english=True)
    with display(window_manager=False) as name:
        proc = start(root, name)
        wid = find_window(name)
        ok = wait_drawn(name, wid)
        # Twice, in case the first press came before the window took keys; a second notice
        # stacks above the first and leaves the column's bottom where it was.
        for _ in range(2):
            ok = ok and xdotool(name, 'mousemove', '--window', wid, '700', '400') is not None and \
                xdotool(name, 'windowfocus', '--sync', wid) is not None and xdotool(name, 'key', 'F5') is not None
        check(bool(ok), 'F5 sent')
        # Read from the screen as soon as the notice shows: it goes after a few seconds.
        geometry = xdotool(name, 'getwindowgeometry', wid) or ''
        height = int(geometry.split('Geometry: ')[1].split('x')[1].split()[0]) if 'Geometry: ' in geometry else 840

        def notice_column():
            at = window_area(name, wid, 200, height // 2, 1, height - height // 2)
            rows = [y for y in range(height // 2, height) if at and is_accent(at(200, y))]
            return rows or None
        bottom_rows = poll(notice_column, 60)
        bottom = max(bottom_rows) if bottom_rows else None
        at = window_area(name, wid, 0, bottom - 15, 100, 1) if bottom else None
        left_cols = [x for x in range(0, 100) if at and is_accent(at(x, bottom - 15))]
        left = min(left_cols) if left_cols else None
        stop(proc, 'F5 notice')
    check((left, bottom) == (16, height - 57),
          f'F5: an orange-framed notice 16 px from the left, 56 px above the bottom (got {left}, {bottom})')


ERROR_RED = (0xE8, 0x48, 0x48)


def red_notice(name, wid):
    """Whether the window shows a red notice (an error's frame or text) in the
    notices' column at its bottom left."""
    geometry = xdotool(name, 'getwindowgeometry', wid) or ''
    height = int(geometry.split('Geometry: ')[1].split('x')[1].split()[0]) if 'Geometry: ' in geometry else 840
    at = window_area(name, wid, 20, height // 2, 400, height - height // 2)
    return bool(at) and any(close_to(at(x, y), ERROR_RED, 30) for y in range(height // 2, height, 1)
                            for x in range(20, 420, 4))


def test_unusable_sending_lock_is_told():
    """A folder where the sending lock goes: the window says so in red, the
    log says it once, and a queued message carries the reason."""
    root = fresh_root()
    store_settings(root, english=True)
    lock = root / 'data' / 'sending.lock'
    lock.mkdir()
    reason = f'The sending lock cannot be taken: {lock}: Is a directory'
    with display(window_manager=False) as name:
        proc = start(root, name)
        wid = find_window(name)
        wait_drawn(name, wid)
        check(bool(poll(lambda: red_notice(name, wid), 60)), 'a red notice shows')
        db = sqlite3.connect(root / 'data' / 'mail.db', timeout=30)
        db.execute("INSERT INTO outbox(account_id, raw, env_from, env_to, subject, send_at) "
                   "VALUES(1, 'Subject: held', 'a@x.test', 'b@x.test', 'held', 0)")
        db.commit()
        db.close()

        def row_error():
            ro = sqlite3.connect(f"file:{root / 'data' / 'mail.db'}?mode=ro", uri=True, timeout=30)
            try:
                return ro.execute("SELECT state, error FROM outbox WHERE subject='held'").fetchone()
            finally:
                ro.close()
        got = poll(lambda: (lambda r: r if r and r[1] else None)(row_error()), 60)
        check(got == ('queued', reason), f'the queued row waits with the reason (got {got})')
        said = [line for line in log_lines(root) if line.startswith('sending lock: ')]
        check(said == [f'sending lock: {lock}: Is a directory'], f'the log says it once (got {said})')
        stop(proc, 'sending lock')


def window_named(name, pattern, timeout):
    deadline = time.time() + timeout
    while True:
        found = xdotool(name, 'search', '--name', pattern)
        if found:
            return found.split()[0]
        if time.time() >= deadline:
            return None
        time.sleep(0.1)


def wait_gone(name, pattern, timeout):
    deadline = time.time() + timeout
    while time.time() < deadline:
        if not xdotool(name, 'search', '--name', pattern):
            return True
        time.sleep(0.1)
    return False


def stop(proc, what):
    proc.terminate()
    finish(proc, what)


def test_ipc_mailto_wakes_an_idle_window():
    root = seeded_root()
    with display(window_manager=False) as name:
        proc = start(root, name)
        wid = find_window(name)
        wait_drawn(name, wid)
        # Every reload served: the window waits for input.
        check(wait_idle(proc), 'the window goes idle')
        tmp = root / 'data' / 'ipc.tmp'
        # Three lines of body with the CR LF line ends links write.
        tmp.write_text('MAILTO:x@example.test?subject=Hi&body=one%0D%0Atwo%0D%0Athree')
        os.rename(tmp, root / 'data' / 'ipc.txt')
        compose = window_named(name, '^Hi - New message$', 60)
        check(wid is not None and compose is not None, 'ipc.txt mailto: a window titled "Hi - New message"')
        check(not (root / 'data' / 'ipc.txt').exists(), 'ipc.txt mailto: the file is gone')
        if compose:
            # Its own close button, at the right end of its title row, clicked
            # once it lights up under the pointer: the window is found by its
            # title before it has drawn its first frame, and a click meanwhile
            # meets no button (seen on a busy machine).
            def close_lit():
                xdotool(name, 'mousemove', '--window', compose, '925', '14')
                p = window_pixel(name, compose, 925, 14)
                return p if p and max(p) - min(p) > 30 else None
            lit = poll(close_lit, 60)
            check(lit is not None, f'the close button lights up under the pointer (got {window_pixel(name, compose, 925, 14)})')
            click(name)
            check(wait_gone(name, '^Hi - New message$', 60), 'the compose window closes by its close button')

            def kept_bodies():
                db = sqlite3.connect(f"file:{root / 'data' / 'mail.db'}?mode=ro", uri=True)
                try:
                    rows = db.execute('SELECT data FROM drafts').fetchall()
                finally:
                    db.close()
                return [json.loads(r[0]).get('body') for r in rows if json.loads(r[0]).get('subject') == 'Hi'] or None
            bodies = poll(kept_bodies, 30)
            check(bodies == ['one\ntwo\nthree'],
                  f'the kept draft holds the three lines with line feeds only (got {bodies!r})')
        stop(proc, 'ipc mailto')


def message_states(root):
    db = sqlite3.connect(f"file:{root / 'data' / 'mail.db'}?mode=ro", uri=True)
    rows = db.execute('SELECT id, seen, flagged FROM messages').fetchall()
    db.close()
    return {r[0]: (r[1], r[2]) for r in rows}


def poll(condition, timeout):
    deadline = time.time() + timeout
    while time.time() < deadline:
        value = condition()
        if value:
            return value
        time.sleep(0.1)
    return condition()


def cpu_ticks(pid):
    try:
        fields = pathlib.Path(f'/proc/{pid}/stat').read_text().rsplit(')', 1)[1].split()
    except OSError:
        return None
    return int(fields[11]) + int(fields[12])  # utime + stime of every thread


def wait_idle(proc, timeout=90):
    """Waits until the program uses under a twentieth of a processor over a
    second: it waits for input."""
    deadline = time.time() + timeout
    last = cpu_ticks(proc.pid)
    while time.time() < deadline and last is not None:
        time.sleep(1)
        now = cpu_ticks(proc.pid)
        if now is not None and now - last <= os.sysconf('SC_CLK_TCK') // 20:
            return True
        last = now
    return False


def test_shortcuts_on_f1():
    root = seeded_root()
    with display(window_manager=True) as name:
        proc = start(root, name)
        wid = find_window(name)
        wait_drawn(name, wid)

        def key(*keys):
            xdotool(name, 'windowactivate', '--sync', wid)
            xdotool(name, 'key', *keys)
            time.sleep(0.3)
        before = message_states(root)
        key('Down')
        key('ctrl+q')
        # Unchanged when the first message was read already (F1's newest is unread).
        after_read = poll(lambda: (lambda now: now if now != before else None)(message_states(root)), 30) or before
        key('ctrl+u')
        after_unread = poll(lambda: (lambda now: now if now != after_read else None)(message_states(root)), 30) \
            or after_read
        changed = [i for i in after_read if after_unread.get(i) != after_read[i]]
        check(len(changed) == 1 and after_read[changed[0]][0] == 1 and after_unread[changed[0]][0] == 0,
              f'Down, ctrl+q, ctrl+u: the first message read then unread (changed {changed})')
        if changed:
            mid = changed[0]
            key('Insert')
            check(poll(lambda: message_states(root)[mid][1] == 1 - after_unread[mid][1], 30), 'Insert toggles the flag')
            key('shift+Delete')
            check(poll(lambda: mid not in message_states(root), 30), 'shift+Delete: the row is gone')
        key('ctrl+e')
        key('ctrl+n')
        check(window_named(name, 'New message$', 1) is None, 'ctrl+n in the search box opens nothing')
        key('Escape')
        key('ctrl+n')
        check(window_named(name, 'New message$', 60) is not None, 'ctrl+n outside it opens a compose window')
        stop(proc, 'shortcuts')


def test_compose_window_native_and_embedded():
    reader = (0x1E, 0x1F, 0x22)
    # A native window shows before the program's shot, and the shot (the
    # renderer's own frame) holds no part of it.
    root = seeded_root()
    with display(window_manager=False) as name:
        proc = start(root, name, CORVID_SHOT=str(root / 'shot.png'), CORVID_SHOT_DLG='compose', CORVID_SHOT_WAIT='3500')
        poll(lambda: window_named(name, 'New message$', 0) or proc.poll() is not None, 120)
        native = window_named(name, 'New message$', 0)
        finish(proc, 'compose, embed False')
    check(native is not None, 'compose: a native window found')
    shot = root / 'shot.png'
    if shot.exists():
        _, _, at = pixel_reader(shot)
        # A point of the reader, right of the list's rows.
        check(at(900, 300) == reader, f'compose: not drawn inside the capture when native (got {at(900, 300)})')
    # An embedded one is drawn inside the main window and never shows a window
    # of its own; read in the live window, since the shot's fixed time can come
    # on a busy machine before the frame that first draws what the script opened.
    root = seeded_root()
    with display(window_manager=False) as name:
        proc = start(root, name, CORVID_SHOT=str(root / 'shot.png'), CORVID_SHOT_DLG='compose',
                     CORVID_SHOT_WAIT='600000', CORVID_SHOT_EMBED='1')
        wid = find_window(name)
        wait_drawn(name, wid)
        inside = poll(lambda: (lambda p: p if p and p not in (reader, (0, 0, 0)) else None)(
            window_pixel(name, wid, 900, 300)), 120)
        check(inside is not None, f'compose: drawn inside the main window when embedded (got {inside})')
        check(window_named(name, 'New message$', 0) is None, 'compose: a native window not found when embedded')
        stop(proc, 'compose, embed True')


def update_settings(root, **values):
    """Changes fields of the stored settings document, keeping the others."""
    db = sqlite3.connect(root / 'data' / 'mail.db')
    row = db.execute("SELECT value FROM settings WHERE key='app'").fetchone()
    doc = json.loads(row[0]) if row else {}
    doc.update(values)
    db.execute("INSERT OR REPLACE INTO settings(key, value) VALUES('app', ?)", (json.dumps(doc),))
    db.commit()
    db.close()


def stored_settings(root):
    db = sqlite3.connect(f"file:{root / 'data' / 'mail.db'}?mode=ro", uri=True)
    row = db.execute("SELECT value FROM settings WHERE key='app'").fetchone()
    db.close()
    return json.loads(row[0]) if row else {}


def work_inbox(root):
    db = sqlite3.connect(f"file:{root / 'data' / 'mail.db'}?mode=ro", uri=True)
    row = db.execute("SELECT f.id FROM folders f JOIN accounts a ON a.id = f.account_id "
                     "WHERE a.email = 'ivan@work.example' AND f.role = 'inbox'").fetchone()
    db.close()
    return row[0]


def close_to(p, q, by=40):
    return sum(abs(a - b) for a, b in zip(p, q)) <= by


def outbox_retry_button(at, state_y, near):
    """The middle of a failed Outbox item's Retry, the third of its buttons
    from the right (Delete, Edit, Retry), which sit on the box's middle about
    a line above its red state line at `state_y`; None when no row of the
    list panel shows three. `near(pixel, colour)` tells a button's fill."""
    button = (0x2B, 0x2D, 0x32)
    for y in range(state_y - 40, state_y + 4):
        runs, inside = [], False
        for x in range(686, 256, -1):
            hit = near(at(x, y), button)
            if hit and not inside:
                runs.append([x, x])
            if hit:
                runs[-1][0] = x
            inside = hit
        if len(runs) >= 3:
            return (runs[2][0] + runs[2][1]) // 2, y
    return None


def test_list_rows_under_zoom():
    """The Work inbox at text size 1.6: the opened (selected) row's fill, its
    height, and the unread dot of the first unread row, read off the screen
    once the window has opened the folder and its first message."""
    for dark, selected in ((True, (0xB8, 0x56, 0x00)), (False, (0xFF, 0x86, 0x1A))):
        look = 'dark' if dark else 'light'
        root = seeded_root()
        update_settings(root, font_scale=1.6, dark=dark)
        z = 1.6
        # A column through the rows' text, right of the avatars.
        x = round((250 + 120) * z)
        # Pinned heading (30), the selected statement (66), Today's heading (30): the
        # first unread row's dot is at (L + 8, T + 17) with L = 250 and T = 112 + 126.
        dot = (round((250 + 8) * z), round((112 + 126 + 17) * z))

        def rows_shown(name, wid):
            picture = window_picture(name, wid)
            if not picture:
                return None
            _, height, at = picture
            run = [y for y in range(height) if close_to(at(x, y), selected, 6)]
            near = [at(dot[0] + dx, dot[1] + dy) for dx in (-1, 0, 1) for dy in (-1, 0, 1)]
            return run, near

        def as_expected(shown):
            run, near = shown or ([], [])
            return bool(run) and run[-1] - run[0] + 1 in (105, 106, 107) and \
                any(close_to(p, (0xFF, 0x79, 0x00), 30) for p in near)
        with display(window_manager=False) as name:
            # The screenshot script opens the folder and its first message; its
            # final picture is not waited for.
            proc = start(root, name, CORVID_SHOT=str(root / 'shot.png'), CORVID_SHOT_FOLDER=str(work_inbox(root)),
                         CORVID_SHOT_OPEN='1', CORVID_SHOT_WAIT='600000')
            wid = find_window(name)
            if wid:
                poll(lambda: as_expected(rows_shown(name, wid)), 90)
            shown = rows_shown(name, wid) if wid else None
            stop(proc, f'rows at 1.6 ({look})')
        run, near = shown or ([], [None] * 9)
        check(run and run[-1] - run[0] + 1 in (105, 106, 107),
              f'rows at 1.6 ({look}): the selected row is 66 x 1.6 px high (got {run[-1] - run[0] + 1 if run else 0})')
        check(any(p and close_to(p, (0xFF, 0x79, 0x00), 30) for p in near),
              f'rows at 1.6 ({look}): the unread dot at {dot} (got {near[4]})')
        check(stored_settings(root).get('font_scale') == 1.6, f'rows at 1.6 ({look}): the setting kept')


def test_list_by_hand():
    """Real input: the Pinned heading hides its selected row; Sort, Sender stores
    the order; Mail, Outbox from the main menu and Retry on the failed item.
    Each step waits for what the screen or the store shows of the one before."""
    selected = (0xB8, 0x56, 0x00)

    def list_shows(name, wid, colour, by):
        picture = window_picture(name, wid)
        if not picture:
            return None
        _, height, at = picture
        return any(close_to(at(x, y), colour, by) for x in range(256, 680, 6) for y in range(112, height, 3))

    root = seeded_root()
    with display(window_manager=False) as name:
        # The screenshot mode opens the folder and its first message; its capture never comes here.
        proc = start(root, name, CORVID_SHOT=str(root / 'shot.png'), CORVID_SHOT_WAIT='3600000',
                     CORVID_SHOT_FOLDER=str(work_inbox(root)), CORVID_SHOT_OPEN='1')
        wid = find_window(name)
        shown = wait_drawn(name, wid) and poll(lambda: list_shows(name, wid, selected, 6), 60)
        check(bool(shown), 'list by hand: the first message opened, its row selected')
        ok = shown and xdotool(name, 'mousemove', '--window', wid, '350', '127', 'click', '1') is not None
        check(bool(ok), 'list by hand: click on the Pinned heading sent')
        hidden = ok and poll(lambda: list_shows(name, wid, selected, 6) is False, 60)
        check(bool(hidden), 'the Pinned heading clicked: no selected row left in the list')
        stop(proc, 'list by hand')

    # The main menu's rows, read from a picture of it; then Mail, Outbox and Retry by hand.
    menu = menu_shot(seeded_root(), 1)
    if not menu:
        check(False, 'outbox by hand: the menu read from the screen')
        return
    menu_right, entries = menu_rows(menu)
    if len(entries) != 13:
        check(False, f'outbox by hand: 13 menu rows found (got {len(entries)})')
        return
    mail_y = (entries[10][0] + entries[10][1]) // 2
    outbox_y = mail_y - 13 + 3 * 32 + 13
    root = seeded_root()
    failed_id = sqlite3.connect(root / 'data' / 'mail.db').execute(
        "SELECT id FROM outbox WHERE state = 'error'").fetchone()[0]

    def outbox_state():
        db = sqlite3.connect(f"file:{root / 'data' / 'mail.db'}?mode=ro", uri=True)
        row = db.execute('SELECT state, error FROM outbox WHERE id = ?', (failed_id,)).fetchone()
        db.close()
        return row

    def move(name, wid, x, y, *click):
        return xdotool(name, 'mousemove', '--window', wid, str(x), str(y), *click) is not None

    def sort_menu_open(name, wid):
        at = window_area(name, wid, 590, 180, 21, 36)
        return bool(at) and any(at(x, y) == MENU_BG for x in range(590, 611, 2) for y in range(180, 216, 2))

    with display(window_manager=False) as name:
        proc = start(root, name)
        wid = find_window(name)
        ok = wait_drawn(name, wid)
        # The Sort button at the header's right end, then "Sender", third in its menu.
        ok = ok and move(name, wid, 667, 97, 'click', '1')
        ok = ok and bool(poll(lambda: sort_menu_open(name, wid), 60))
        ok = ok and move(name, wid, 600, 197, 'click', '1')
        check(poll(lambda: stored_settings(root).get('sort') == 'From', 60),
              f'Sort, Sender: the order "From" stored (got {stored_settings(root).get("sort")})')
        ok = ok and move(name, wid, 1000, 600, 'click', '1')
        ok = ok and bool(poll(lambda: not sort_menu_open(name, wid), 60))
        # The main menu, along the Mail row into its submenu, then down to its fourth entry, "Outbox".
        ok = ok and move(name, wid, 23, 18, 'click', '1')
        ok = ok and wait_pixel(name, wid, 200, 60, lambda p: p == MENU_BG) == MENU_BG
        ok = ok and move(name, wid, 60, mail_y)
        # The submenu's fill above its first row (its labels lie across the row itself).
        ok = ok and bool(poll(lambda: window_pixel(name, wid, menu_right + 60, mail_y - 17) == MENU_BG, 60))
        ok = ok and move(name, wid, menu_right + 60, mail_y)
        ok = ok and move(name, wid, menu_right + 60, outbox_y, 'click', '1')
        check(bool(ok), 'outbox by hand: input sent, each step seen on the screen')

        def failed_item():
            picture = window_picture(name, wid)
            if not picture:
                return None
            _, height, at = picture
            red = [(x, y) for y in range(112, height) for x in range(256, 686, 2)
                   if close_to(at(x, y), (0xE8, 0x48, 0x48), 30)]
            return (red, at) if red else None
        found = ok and poll(failed_item, 60)
        check(bool(found), 'Outbox view from the Mail menu: the failed item in red')
        retry = None
        if found:
            red, at = found
            retry = outbox_retry_button(at, red[0][1], lambda p, q: close_to(p, q, 6))
            check(retry is not None, 'Outbox view: three buttons (Delete, Edit, Retry) on the failed item')
        if retry:
            move(name, wid, retry[0], retry[1], 'click', '1')
            check(poll(lambda: outbox_state() == ('queued', ''), 60),
                  f'Retry: the failed item queued again with no error (got {outbox_state()})')
        stop(proc, 'outbox by hand')


def all_tests():
    return {n[len('test_'):]: f for n, f in globals().items() if n.startswith('test_') and callable(f)}


def main():
    tests = all_tests()
    names = sys.argv[3:]
    unknown = [n for n in names if n not in tests]
    if unknown:
        print(f'no such test: {", ".join(unknown)}')
        return 2
    for n in names or tests:
        tests[n]()
    if FAILURES:
        print(f'{len(FAILURES)} check(s) failed')
        return 1
    return 0


if __name__ == '__main__':
    sys.exit(main())
