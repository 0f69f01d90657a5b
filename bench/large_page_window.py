#!/usr/bin/env python3
"""A large HTML message in the real window program under Xvfb (Mesa's
software renderer): the memory the window holds while it shows the message
and after another message replaced it, and how long the program takes to
end after SIGTERM while the page is laid out, once it is shown, and with a
small message. Each program given is run in turn, `--runs` times over
(interleaved), on the same imported messages; the medians are printed with
the ratio of each program's to the first's.

Usage: large_page_window.py --cli build/release/src/corvidmail-cli \\
           --program before=/path/to/old/corvidmail --program after=build/release/src/corvidmail [--runs 9]
"""
import argparse
import os
import pathlib
import shutil
import signal
import sqlite3
import statistics
import subprocess
import sys
import tempfile
import time

CLK_TCK = os.sysconf('SC_CLK_TCK')


def table_page(min_bytes):
    """A bordered table of short rows, each with a link (as bench/html_view.cpp's)."""
    rows, size, i = [], 0, 0
    while size < min_bytes:
        row = (f'<tr><td>{i}</td><td>Ред номер {i} с малко текст</td><td><a href="https://example.com/r{i}">'
               f'връзка</a></td><td style="color:#884400">2026-06-09</td></tr>')
        rows.append(row)
        size += len(row.encode())
        i += 1
    return '<table border="1" cellpadding="2">' + ''.join(rows) + '</table>'


def message(subject, date, html):
    return (f'From: Ann <ann@x.example>\nTo: me@y.example\nSubject: {subject}\nDate: {date}\n'
            f'Message-ID: <{subject.replace(" ", "-")}@bench.example>\nMIME-Version: 1.0\n'
            f'Content-Type: text/html; charset=utf-8\n\n<html><body>{html}</body></html>\n')


def prepare(cli, megabytes):
    """A data folder with the large message (the newest) and a small one."""
    root = pathlib.Path(tempfile.mkdtemp(prefix='corvid-bench-page-'))
    mails = root / 'mails'
    mails.mkdir()
    (mails / 'large.eml').write_text(message('Large table', 'Wed, 10 Jun 2026 09:00:00 +0000',
                                             table_page(int(megabytes * 1_000_000))))
    (mails / 'small.eml').write_text(message('Small page', 'Tue, 09 Jun 2026 09:00:00 +0000',
                                             '<p>A small page.</p>'))
    env = environment(root / 'template')
    proc = subprocess.run([cli, 'import-eml', str(mails)], env=env, capture_output=True, text=True, timeout=600)
    if proc.returncode != 0:
        sys.exit(f'import-eml failed: {proc.stderr}')
    db = sqlite3.connect(root / 'template' / 'data' / 'mail.db')
    db.execute("UPDATE folders SET role='inbox' WHERE name='mails'")
    db.commit()
    db.close()
    return root


def environment(root, **extra):
    for d in ('home', 'xdg', 'config', 'data'):
        (root / d).mkdir(parents=True, exist_ok=True)
    env = {k: v for k, v in os.environ.items() if not k.startswith('CORVID_') and k != 'DISPLAY'}
    env.update(HOME=str(root / 'home'), XDG_DATA_HOME=str(root / 'xdg'), XDG_CONFIG_HOME=str(root / 'config'),
               CORVID_MAIL_DATA=str(root / 'data'), CORVID_ALLOW_ADMIN='1', LIBGL_ALWAYS_SOFTWARE='1')
    env.update(extra)
    return env


class Display:
    def __enter__(self):
        read, write = os.pipe()
        self.proc = subprocess.Popen(['Xvfb', '-displayfd', str(write), '-screen', '0', '1600x1000x24',
                                      '-nolisten', 'tcp'], pass_fds=(write,), stderr=subprocess.DEVNULL)
        os.close(write)
        with os.fdopen(read) as f:
            self.name = ':' + f.readline().strip()
        return self.name

    def __exit__(self, *_):
        self.proc.terminate()
        self.proc.wait(timeout=30)


def status(pid, field):
    """A /proc/PID/status figure in MB; None once the process is gone."""
    try:
        for line in pathlib.Path(f'/proc/{pid}/status').read_text().splitlines():
            if line.startswith(field + ':'):
                return int(line.split()[1]) / 1024
    except OSError:
        pass
    return None


def cpu_ticks(pid):
    try:
        fields = pathlib.Path(f'/proc/{pid}/stat').read_text().rsplit(')', 1)[1].split()
    except OSError:
        return None
    return int(fields[11]) + int(fields[12])


def poll(condition, timeout):
    deadline = time.time() + timeout
    while time.time() < deadline:
        value = condition()
        if value:
            return value
        time.sleep(0.05)
    return condition()


def wait_idle(pid, timeout=300):
    """Until the program uses under a twentieth of a processor over half a second."""
    deadline = time.time() + timeout
    last = cpu_ticks(pid)
    while time.time() < deadline and last is not None:
        time.sleep(0.5)
        now = cpu_ticks(pid)
        if now is not None and now - last <= CLK_TCK // 40:
            return True
        last = now
    return False


def wait_busy(pid, seconds, timeout=120):
    """Until the program has used `seconds` of processor time more than now."""
    start = cpu_ticks(pid)
    return poll(lambda: (cpu_ticks(pid) or 0) - start >= seconds * CLK_TCK, timeout)


def xdotool(display, *args):
    subprocess.run(['xdotool', *args], env=dict(os.environ, DISPLAY=display), capture_output=True, timeout=30)


# The list's first two rows in the 1360 x 840 window: the large table, then the small page.
FIRST_ROW, SECOND_ROW = (470, 175), (470, 241)


def click(display, wid, at):
    xdotool(display, 'mousemove', '--window', wid, str(at[0]), str(at[1]))
    xdotool(display, 'click', '1')


def window(display):
    def found():
        out = subprocess.run(['xdotool', 'search', '--name', '^Corvid Mail'], env=dict(os.environ, DISPLAY=display),
                             capture_output=True, text=True, timeout=30)
        return out.stdout.split()[0] if out.returncode == 0 and out.stdout.split() else None
    return poll(found, 120)


def end_time(proc):
    """Seconds from SIGTERM to the end of the process, and its exit status."""
    start = time.monotonic()
    proc.send_signal(signal.SIGTERM)
    try:
        code = proc.wait(timeout=300)
    except subprocess.TimeoutExpired:
        proc.kill()
        code = proc.wait()
    return time.monotonic() - start, code


def one_run(program, template, state):
    """One start of the program on a copy of the data. `state` "memory":
    the figures of opening the large message and leaving it; "laying-out",
    "shown", "small": the time to end in that state."""
    root = pathlib.Path(tempfile.mkdtemp(prefix='corvid-bench-run-'))
    shutil.copytree(template, root, dirs_exist_ok=True)
    out = {}
    try:
        with Display() as display:
            proc = subprocess.Popen([program], env=environment(root, DISPLAY=display),
                                    stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            wid = window(display)
            if not wid or not wait_idle(proc.pid):
                proc.kill()
                proc.wait()
                raise RuntimeError('the window did not come up')
            if state == 'memory':
                out['before_mb'] = status(proc.pid, 'VmRSS')
                click(display, wid, FIRST_ROW)  # the newest: the large table
                wait_busy(proc.pid, 0.5)
                wait_idle(proc.pid)
                out['peak_mb'] = status(proc.pid, 'VmHWM')
                out['shown_mb'] = status(proc.pid, 'VmRSS')
                click(display, wid, SECOND_ROW)  # the small page
                wait_idle(proc.pid)
                out['left_mb'] = status(proc.pid, 'VmRSS')
                out['left_over_mb'] = out['left_mb'] - out['before_mb']
                out['end_s'], out['code'] = end_time(proc)
            else:
                if state == 'small':
                    click(display, wid, SECOND_ROW)
                    wait_idle(proc.pid)
                else:
                    click(display, wid, FIRST_ROW)
                    wait_busy(proc.pid, 1.0)  # the layout is under way
                    if state == 'shown':
                        wait_idle(proc.pid)
                out['end_s'], out['code'] = end_time(proc)
    finally:
        shutil.rmtree(root, ignore_errors=True)
    return out


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument('--cli', required=True)
    ap.add_argument('--program', action='append', required=True, help='NAME=PATH of a corvidmail build')
    ap.add_argument('--runs', type=int, default=9)
    ap.add_argument('--megabytes', type=float, default=2.5)
    args = ap.parse_args()
    programs = [tuple(p.split('=', 1)) for p in args.program]
    work = prepare(args.cli, args.megabytes)
    template = work / 'template'
    states = ['memory', 'laying-out', 'shown', 'small']
    results = {(name, s): [] for name, _ in programs for s in states}
    try:
        for run in range(args.runs):
            for state in states:
                for name, path in programs:  # interleaved: each program once per round
                    r = one_run(path, template, state)
                    results[(name, state)].append(r)
                    print(f'run {run + 1} {name} {state}: ' + ', '.join(
                        f'{k} {v:.2f}' if isinstance(v, float) else f'{k} {v}' for k, v in r.items()), flush=True)
    finally:
        shutil.rmtree(work, ignore_errors=True)

    def median(name, state, key):
        values = [r[key] for r in results[(name, state)] if r.get(key) is not None]
        return statistics.median(values) if values else float('nan')

    rows = [('memory', 'before_mb', 'resident before opening, MB'),
            ('memory', 'peak_mb', 'peak resident (VmHWM), MB'),
            ('memory', 'shown_mb', 'resident while shown, MB'),
            ('memory', 'left_mb', 'resident after another message, MB'),
            ('memory', 'left_over_mb', 'that minus before opening, MB'),
            ('laying-out', 'end_s', 'SIGTERM to exit while laid out, s'),
            ('shown', 'end_s', 'SIGTERM to exit with the page shown, s'),
            ('small', 'end_s', 'SIGTERM to exit with a small message, s')]
    print(f'\n{args.megabytes} MB table, medians of {args.runs} interleaved runs each')
    first = programs[0][0]
    print(f'{"":42}' + ''.join(f'{name:>12}' for name, _ in programs) +
          ''.join(f'{name + "/" + first:>14}' for name, _ in programs[1:]))
    for state, key, label in rows:
        values = [median(name, state, key) for name, _ in programs]
        ratios = [v / values[0] if values[0] else float('nan') for v in values[1:]]
        print(f'{label:42}' + ''.join(f'{v:12.2f}' for v in values) + ''.join(f'{r:14.2f}' for r in ratios))
    bad = [(n, s) for (n, s), rs in results.items() for r in rs if r.get('code') not in (0, None)]
    if bad:
        print(f'non-zero exit statuses: {bad}')


if __name__ == '__main__':
    main()
