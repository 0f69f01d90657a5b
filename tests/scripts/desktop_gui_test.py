#!/usr/bin/env python3
"""Single instance and the tray as the desktop meets them: the real window
program under Xvfb and openbox on the session bus this script runs in
(dbus-run-session), with the test's tray watcher or without one. A window
closed while its tray icon is shown is unmapped; a second start with a
mailto URL exits 0 and the first window shows the compose window, mapped and
active; a bare second start maps the first window; "--tray" starts unmapped;
without a watcher a close exits and "--tray" shows the window; after the
first instance is killed with SIGKILL the next start is the first again.
Started as root by sudo the program starts again as the user behind it;
started as root with nobody behind it, it runs and says so in red.
Every check waits (within a generous bound) for what it looks at.
Usage: desktop_gui_test.py PATH_TO_CORVIDMAIL PATH_TO_SEED_F1 PATH_TO_TRAY_WATCHER [TEST_NAME ...]"""
import ctypes
import os
import pathlib
import pwd
import shutil
import signal
import subprocess
import sys
from contextlib import contextmanager

import gui_test as g

WATCHER = sys.argv[3]
TITLE = '^Corvid Mail Rivorovorori'
COMPOSE = '^Hi - (Ново писмо|New message)$'


class _ClientMessage(ctypes.Structure):
    _fields_ = [('type', ctypes.c_int), ('serial', ctypes.c_ulong), ('send_event', ctypes.c_int),
                ('display', ctypes.c_void_p), ('window', ctypes.c_ulong), ('message_type', ctypes.c_ulong),
                ('format', ctypes.c_int), ('data', ctypes.c_long * 5)]


class _XEvent(ctypes.Union):
    _fields_ = [('xclient', _ClientMessage), ('pad', ctypes.c_long * 24)]


def close_window(name, wid):
    """Asks the window to close as a window manager's close button does
    (WM_DELETE_WINDOW)."""
    with g.x_connection(name) as (lib, dpy):
        if not dpy:
            return False
        lib.XSendEvent.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_long,
                                   ctypes.POINTER(_XEvent)]
        lib.XFlush.argtypes = [ctypes.c_void_p]
        ev = _XEvent()
        ev.xclient.type = 33  # ClientMessage
        ev.xclient.window = int(wid)
        ev.xclient.message_type = lib.XInternAtom(dpy, b'WM_PROTOCOLS', 0)
        ev.xclient.format = 32
        ev.xclient.data[0] = lib.XInternAtom(dpy, b'WM_DELETE_WINDOW', 0)
        ev.xclient.data[1] = 0  # CurrentTime
        sent = lib.XSendEvent(dpy, int(wid), 0, 0, ctypes.byref(ev))
        lib.XFlush(dpy)
        return bool(sent)


def visible(name, pattern=TITLE):
    found = g.xdotool(name, 'search', '--onlyvisible', '--name', pattern)
    return found.split()[0] if found else None


def active(name):
    return g.xdotool(name, 'getactivewindow')


@contextmanager
def watcher():
    """The tray watcher on this session bus; yields a function that waits for
    the next icon to register."""
    proc = subprocess.Popen([WATCHER], stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
    ready = proc.stdout.readline().strip() == 'ready'
    g.check(ready, 'the tray watcher holds its name')

    def registered():
        line = proc.stdout.readline()  # blocks until the icon registers or the watcher ends
        return line.strip()
    try:
        yield registered
    finally:
        proc.stdin.close()
        proc.wait(timeout=30)


def wait_tray(registered, proc):
    """Waits for the window's tray icon (the watcher prints it as it registers)."""
    result = {}

    def read():
        result['service'] = registered()
    import threading
    reader = threading.Thread(target=read, daemon=True)
    reader.start()
    reader.join(120)
    service = result.get('service', '')
    g.check(bool(service) and proc.poll() is None, f'the tray icon registers (got {service!r})')
    return service


def end(proc):
    """Ends a program whose window hides to the tray."""
    proc.kill()
    proc.communicate(timeout=60)


def second_start(root, name, *args):
    proc = subprocess.run([g.PROGRAM, *args], env=g.environment(root, DISPLAY=name), timeout=120,
                          capture_output=True, text=True)
    return proc.returncode


def test_tray_and_second_starts():
    root = g.seeded_root()
    with g.display(window_manager=True) as name, watcher() as registered:
        a = g.start(root, name)
        wid = g.find_window(name)
        g.wait_drawn(name, wid)
        wait_tray(registered, a)
        close_window(name, wid)
        g.check(g.poll(lambda: visible(name) is None, 60) and a.poll() is None,
                'closed with the tray shown: the window is unmapped and the program runs')
        code = second_start(root, name, 'MAILTO:x@y.test?subject=Hi')
        g.check(code == 0, f'a second start with a mailto URL exits 0 (got {code})')
        compose = g.poll(lambda: visible(name, COMPOSE), 90)
        g.check(compose is not None, 'the first window shows the compose window "Hi - New message"')
        g.check(g.poll(lambda: visible(name) is not None, 60), 'the first window is mapped again')
        g.check(g.poll(lambda: active(name) in (compose, visible(name)), 60),
                f'the first program\'s window is active (got {active(name)})')
        close_window(name, wid)
        g.check(g.poll(lambda: visible(name) is None, 60), 'closed again: unmapped')
        code = second_start(root, name)
        g.check(code == 0, f'a bare second start exits 0 (got {code})')
        g.check(g.poll(lambda: visible(name) == wid, 90), 'a bare second start maps the first window')
        g.check(g.poll(lambda: active(name) == wid, 60), f'and activates it (got {active(name)}, want {wid})')
        # A terminate signal (a session ending) is no close to the tray: the program
        # ends the way Exit does, open drafts saved first.
        a.terminate()
        try:
            a.communicate(timeout=120)
            code = a.returncode
        except subprocess.TimeoutExpired:
            end(a)
            code = None
        g.check(code == 0, f'with the tray shown, a terminate signal ends the program with 0 (got {code})')


def test_tray_start_is_unmapped():
    root = g.seeded_root()
    with g.display(window_manager=True) as name, watcher() as registered:
        env = g.environment(root, DISPLAY=name)
        a = subprocess.Popen([g.PROGRAM, '--tray'], env=env, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
        wait_tray(registered, a)
        made = g.poll(lambda: g.xdotool(name, 'search', '--name', TITLE), 90)
        g.check(bool(made), '--tray: the window exists')
        g.check(g.wait_idle(a), '--tray: the program goes idle')
        g.check(visible(name) is None, '--tray with a watcher: the window stays unmapped')
        code = second_start(root, name)
        g.check(code == 0 and g.poll(lambda: visible(name) is not None, 90),
                '--tray: a bare second start shows the window')
        end(a)


def test_without_watcher():
    root = g.seeded_root()
    with g.display(window_manager=True) as name:
        a = g.start(root, name)
        wid = g.find_window(name)
        g.wait_drawn(name, wid)
        close_window(name, wid)
        try:
            code = a.wait(timeout=120)
        except subprocess.TimeoutExpired:
            a.kill()
            code = a.wait()
        g.check(code == 0, f'no watcher: a close exits the program with 0 (got {code})')
        b = subprocess.Popen([g.PROGRAM, '--tray'], env=g.environment(root, DISPLAY=name), stdout=subprocess.PIPE,
                             stderr=subprocess.PIPE, text=True)
        g.check(g.poll(lambda: visible(name) is not None, 90), 'no watcher: --tray shows the window')
        g.stop(b, '--tray without a watcher')


def test_killed_instance_leaves_no_claim():
    root = g.seeded_root()
    with g.display(window_manager=True) as name:
        a = g.start(root, name)
        wid = g.find_window(name)
        g.wait_drawn(name, wid)
        a.send_signal(signal.SIGKILL)
        a.wait(timeout=60)
        g.check(g.poll(lambda: visible(name) is None, 60), 'killed: its window is gone')
        b = g.start(root, name)
        g.check(g.poll(lambda: visible(name) is not None, 90) and b.poll() is None,
                'after kill -9 the next start is the first: it shows its window and runs')
        g.check(not (root / 'data' / 'ipc.txt').exists(), 'and it handed nothing over through ipc.txt')
        g.stop(b, 'the start after kill -9')


def as_root(root, name, **extra):
    """The environment of a start as root that nobody allowed, as sudo or
    pkexec leave it when `extra` names the user behind it."""
    env = g.environment(root, DISPLAY=name)
    env.pop('CORVID_ALLOW_ADMIN', None)
    for key in ('SUDO_UID', 'SUDO_GID', 'SUDO_USER', 'SUDO_COMMAND', 'PKEXEC_UID'):
        env.pop(key, None)
    env.update(extra)
    return env


def runnable_by_all(path):
    """Whether every user can run the program at `path` (each folder above it searchable)."""
    p = pathlib.Path(path).resolve()
    return all(os.stat(d).st_mode & 0o001 for d in p.parents) and os.stat(p).st_mode & 0o001


def uid_of(pid):
    try:
        for line in pathlib.Path(f'/proc/{pid}/status').read_text().splitlines():
            if line.startswith('Uid:'):
                return int(line.split()[1])
    except OSError:
        pass
    return None


def test_sudo_start_runs_as_the_user():
    """Started as root by sudo (SUDO_UID naming "nobody") with a screen the
    user can reach: the start ends with 0 and the window that opens belongs
    to a program running as that user, whose store is that user's."""
    if os.geteuid() != 0:
        print('note: not root, so no start as root to check')
        return
    user = pwd.getpwnam('nobody')
    root = g.fresh_root()
    os.chmod(root, 0o755)
    for d in ('home', 'xdg', 'config', 'data'):
        os.chown(root / d, user.pw_uid, user.pw_gid)
    program = g.PROGRAM
    if not runnable_by_all(program):
        program = str(root / 'corvidmail')
        shutil.copy2(g.PROGRAM, program)
        os.chmod(program, 0o755)
    with g.display(window_manager=True) as name:
        env = as_root(root, name, SUDO_UID=str(user.pw_uid), SUDO_GID=str(user.pw_gid), SUDO_USER='nobody')
        # The program it starts keeps standard error: a file, not a pipe to wait on.
        with open(root / 'stderr.txt', 'w') as err:
            started = subprocess.run([program], env=env, timeout=120, stdout=subprocess.DEVNULL, stderr=err)
        g.check(started.returncode == 0, f'the start as root ends with 0 (got {started.returncode}: '
                                         f'{(root / "stderr.txt").read_text()[-2000:]})')
        wid = g.find_window(name)
        pid = g.xdotool(name, 'getwindowpid', wid) if wid else None
        g.check(pid is not None and uid_of(pid) == user.pw_uid,
                f'the window belongs to a program running as nobody (pid {pid}, uid {uid_of(pid) if pid else None})')
        g.wait_drawn(name, wid)
        store = root / 'data' / 'mail.db'
        g.check(bool(g.poll(lambda: store.exists(), 60)) and store.stat().st_uid == user.pw_uid,
                'its store is the user\'s')
        said = g.log_lines(root)
        g.check('стартирана като администратор — рестарт като обикновен потребител' in said,
                f'the log says it restarted as the normal user (got {said})')
        if pid:
            os.kill(int(pid), signal.SIGKILL)
            g.poll(lambda: uid_of(pid) is None, 60)


def test_root_start_without_a_user_says_so():
    """Started as root with no user behind it: the window runs, says in red
    that it runs as root, and the log says why it stayed."""
    if os.geteuid() != 0:
        print('note: not root, so no start as root to check')
        return
    root = g.fresh_root()
    g.store_settings(root, english=True)
    with g.display(window_manager=False) as name:
        proc = subprocess.Popen([g.PROGRAM], env=as_root(root, name), stdout=subprocess.PIPE,
                                stderr=subprocess.PIPE, text=True)
        wid = g.find_window(name)
        g.wait_drawn(name, wid)
        g.check(bool(g.poll(lambda: g.red_notice(name, wid), 60)), 'a red notice says it runs as root')
        said = g.log_lines(root)
        g.check(said[:1] == ['стартирана като администратор — остава администратор: не се знае кой потребител я '
                             'стартира (няма SUDO_UID или PKEXEC_UID)'], f'the log says why (got {said})')
        g.stop(proc, 'root start')


def main():
    return g.run_cases(globals(), 4)


if __name__ == '__main__':
    sys.exit(main())
