#!/usr/bin/env python3
"""The HTML view as a user meets it: the real window program under Xvfb on a
message the companion imported (tests/data/ui/html), with a stub xdg-open
first on PATH that writes down what it was handed. The page is drawn in the
dark theme on white; nothing opens before a click (a meta refresh, a script);
a click on an https link reaches the opener once, one written in capitals
too, with its scheme in lower case; a "javascript:" link does nothing; a
mailto link opens one compose window with its subject; a drag over text and
Ctrl+C put the text on the clipboard (read with xclip); an inline data:
picture is drawn at its size; a :hover rule is drawn under the pointer and
undone when it leaves. Remote content, from a loopback HTTP server
whose request log is read back, loads only for a trusted sender's page.
Usage: html_gui_test.py PATH_TO_CORVIDMAIL PATH_TO_SEED_F1 PATH_TO_CORVIDMAIL_CLI"""
import os
import pathlib
import re
import shutil
import socket
import sqlite3
import struct
import subprocess
import sys
import tempfile
import time
import zlib

HERE = pathlib.Path(__file__).resolve().parent
sys.path.insert(0, str(HERE))
import gui_test as g  # noqa: E402  (its helpers read PROGRAM and SEED_F1 from the same arguments)

CLI = sys.argv[3]
FIXTURES = HERE.parent / 'data' / 'ui' / 'html'
# The reading pane of a 1360 x 840 window.
LEFT, RIGHT, TOP, BOTTOM = 708, 1302, 88, 828


def imported_root():
    root = g.fresh_root()
    env = g.environment(root)
    # The sample page, with a block that a :hover rule turns from olive to orange under the pointer.
    pages = root / 'html'
    pages.mkdir()
    text = (FIXTURES / 'page.eml').read_text()
    text = text.replace('</head>', '<style>a.h{background:#808000} a.h:hover{background:#FF8000}</style></head>', 1)
    text = text.replace('<p style="background:#FFFF00', '<a href="https://example.com/hover" class="h" '
                        'style="display:block;height:40px">hover</a>\n<p style="background:#FFFF00', 1)
    (pages / 'page.eml').write_text(text)
    proc = subprocess.run([CLI, 'import-eml', str(pages)], env=env, capture_output=True, text=True, timeout=120)
    g.check(proc.returncode == 0, f'import-eml of the page (exit {proc.returncode}: {proc.stderr.strip()})')
    db = sqlite3.connect(root / 'data' / 'mail.db')
    db.execute("UPDATE folders SET role='inbox' WHERE name='html'")
    db.commit()
    db.close()
    return root


def near(p, q, by=24):
    return p is not None and all(abs(a - b) <= by for a, b in zip(p, q))


def find_colour(name, wid, colour):
    """The centre of the pixels of `colour` in the reading pane, or None."""
    at = g.window_area(name, wid, LEFT, TOP, RIGHT - LEFT, BOTTOM - TOP)
    if not at:
        return None
    xs, ys = [], []
    for y in range(TOP, BOTTOM, 3):
        for x in range(LEFT, RIGHT, 6):
            if near(at(x, y), colour, 8):
                xs.append(x)
                ys.append(y)
    if len(xs) < 10:
        return None
    return (sum(xs) // len(xs), sum(ys) // len(ys), min(xs), max(xs))


def handed(root):
    f = root / 'handed.txt'
    return f.read_text().splitlines() if f.exists() else []


def click(name, wid, x, y):
    g.xdotool(name, 'mousemove', '--window', wid, str(x), str(y))
    g.xdotool(name, 'click', '1')


def test_page_links_and_copy():
    root = imported_root()
    bin_dir = root / 'bin'
    bin_dir.mkdir()
    stub = bin_dir / 'xdg-open'
    stub.write_text(f'#!/bin/sh\nprintf "%s\\n" "$@" >> "{root / "handed.txt"}"\n')
    stub.chmod(0o755)
    with g.display(window_manager=True) as name:
        proc = g.start(root, name, PATH=f"{bin_dir}:{os.environ.get('PATH', '')}")
        wid = g.find_window(name)
        if not g.wait_drawn(name, wid):
            g.stop(proc, 'html view')
            return
        g.poll(lambda: g.xdotool(name, 'getwindowname', wid) == 'Corvid Mail Rivorovorori (1)', 60)
        g.xdotool(name, 'windowactivate', '--sync', wid)
        g.xdotool(name, 'key', 'Down')
        red = g.poll(lambda: find_colour(name, wid, (255, 0, 0)), 60)
        g.check(red is not None, 'the page is drawn: its red link block')
        if not red:
            g.stop(proc, 'html view')
            return
        at = g.window_area(name, wid, LEFT, TOP, RIGHT - LEFT, BOTTOM - TOP)
        white = sum(1 for y in range(TOP, BOTTOM, 4) for x in range(LEFT, RIGHT, 4) if near(at(x, y), (255, 255, 255), 2))
        g.check(white > 2000, f'dark theme: the message HTML on white ({white} white samples)')
        cyan = g.poll(lambda: find_colour(name, wid, (0, 255, 255)), 20)
        g.check(cyan is not None and 48 <= cyan[3] - cyan[2] <= 60,
                f'the inline picture (60 px wide, cyan) is drawn at its size (got {cyan})')
        # A :hover rule is drawn under the pointer (olive to orange) and undone when it leaves.
        olive = find_colour(name, wid, (128, 128, 0))
        g.check(olive is not None, 'the block with a :hover rule is drawn (olive)')
        if olive:
            g.xdotool(name, 'mousemove', '--window', wid, str(olive[0]), str(olive[1]))
            seen = g.wait_pixel(name, wid, olive[0], olive[1], lambda p: near(p, (255, 128, 0), 8), 30)
            g.check(near(seen, (255, 128, 0), 8), f'under the pointer the block takes its :hover colour (got {seen})')
            g.xdotool(name, 'mousemove', '--window', wid, str(LEFT - 200), str(olive[1]))
            seen = g.wait_pixel(name, wid, olive[0], olive[1], lambda p: near(p, (128, 128, 0), 8), 30)
            g.check(near(seen, (128, 128, 0), 8), f'off the page the block is olive again (got {seen})')
        time.sleep(1.5)  # a meta refresh of 0 or 1 s would have acted by now
        g.check(handed(root) == [], f'nothing opened before a click (got {handed(root)})')
        g.check(g.window_named(name, ' - (New message|Ново писмо)$', 0) is None, 'no compose window before a click')

        click(name, wid, red[0], red[1])
        g.check(g.poll(lambda: handed(root), 20) == ['https://example.com/web'],
                f'an https link (target=_blank) reaches the opener once (got {handed(root)})')
        green = find_colour(name, wid, (0, 255, 0))
        if green:
            click(name, wid, green[0], green[1])
        g.check(g.poll(lambda: len(handed(root)) >= 2, 20) and handed(root)[1:] == ['https://EXAMPLE.COM/Caps'],
                f'an HTTPS:// link opens with its scheme in lower case (got {handed(root)})')
        magenta = find_colour(name, wid, (255, 0, 255))
        if magenta:
            click(name, wid, magenta[0], magenta[1])
        blue = find_colour(name, wid, (0, 0, 255))
        if blue:
            click(name, wid, blue[0], blue[1])
        compose = g.window_named(name, '^x - ', 60)
        g.check(compose is not None, 'a mailto link opens a compose window with its subject')
        time.sleep(0.5)
        g.check(handed(root)[2:] == [], f'the javascript: link opened nothing (got {handed(root)})')
        g.check(len((g.xdotool(name, 'search', '--name', '^x - ') or '').split()) == 1,
                'one compose window')
        if compose:
            g.xdotool(name, 'mousemove', '--window', compose, '925', '14', 'click', '1')
            g.check(g.wait_gone(name, '^x - ', 60), 'the compose window closes')

        # The paragraph spans the page: until the main window has drawn again
        # where the compose window stood, part of it still shows the old picture.
        yellow = g.poll(lambda: (lambda c: c if c and c[2] <= LEFT + 40 else None)(find_colour(name, wid, (255, 255, 0))), 30)
        g.check(yellow is not None, f'the yellow paragraph is drawn across the page (got {find_colour(name, wid, (255, 255, 0))})')
        if yellow:
            y = yellow[1]
            g.xdotool(name, 'windowactivate', '--sync', wid)
            # The press, each move and the release come in frames of their
            # own: the toolkit reads the pointer once per frame.
            g.xdotool(name, 'mousemove', '--window', wid, str(yellow[2] - 4), str(y))  # left of the first letter
            time.sleep(0.2)
            g.xdotool(name, 'mousedown', '1')
            time.sleep(0.2)
            end = yellow[2] + 1
            for end in range(yellow[2] + 40, min(yellow[3], yellow[2] + 400), 60):
                g.xdotool(name, 'mousemove', '--window', wid, str(end), str(y))
                time.sleep(0.1)
            # The selection is drawn (blue over the yellow) behind the words
            # the pointer went over: some of the first 200 px of the line.
            def selection_shown():
                at = g.window_area(name, wid, yellow[2], y - 10, 200, 20)
                return at and any(near(at(x, yy), (165, 206, 112), 30)
                                  for x in range(yellow[2], yellow[2] + 200, 5) for yy in range(y - 10, y + 10, 4))
            g.check(bool(g.poll(selection_shown, 20)), 'the dragged-over text is shown selected')
            g.xdotool(name, 'mouseup', '1')
            g.xdotool(name, 'key', 'ctrl+c')

            def clipboard():
                out = subprocess.run(['xclip', '-o', '-selection', 'clipboard'], env=dict(os.environ, DISPLAY=name),
                                     capture_output=True, text=True, timeout=10)
                return out.stdout if out.returncode == 0 and 'Select these' in out.stdout else None
            copied = g.poll(clipboard, 20)
            g.check(bool(copied), f'drag and Ctrl+C put the text on the clipboard (got {copied!r})')
        g.stop(proc, 'html view')


def png(width, height, rgb):
    """A PNG of one colour."""
    raw = b''.join(b'\x00' + bytes(rgb) * width for _ in range(height))

    def chunk(kind, data):
        return struct.pack('>I', len(data)) + kind + data + struct.pack('>I', zlib.crc32(kind + data) & 0xFFFFFFFF)
    return (b'\x89PNG\r\n\x1a\n' + chunk(b'IHDR', struct.pack('>IIBBBBB', width, height, 8, 2, 0, 0, 0)) +
            chunk(b'IDAT', zlib.compress(raw)) + chunk(b'IEND', b''))


def free_port():
    with socket.socket() as s:
        s.bind(('127.0.0.1', 0))
        return s.getsockname()[1]


REMOTE_PAGE = """From: {sender}
To: me@y.org
Subject: {subject}
Date: {date}
Message-ID: <{subject_id}@remote.example>
MIME-Version: 1.0
Content-Type: text/html; charset=utf-8

<html><head><link rel="stylesheet" href="{base}/sheet.css">
<style>@import url({base}/imported.css);
@font-face {{ font-family: Far; src: url({base}/font.woff) }}
.tile {{ background: url({base}/tile.png); height: 40px; width: 200px }}
.own {{ background: #FFFF00; height: 30px }}</style></head>
<body><div class="own">{subject}</div>
<div class="sheet">&nbsp;</div><div class="imported">&nbsp;</div><div class="tile">&nbsp;</div>
<p><img src="{base}/picture.png" width="120" height="40"></p>
<p><img srcset="{base}/srcset.png 2x" src="none.png"></p>
<form action="{base}/form"><input name="q" value="x"></form>
<p><img src="broken.png" onerror="this.src='{base}/onerror.png'"></p>
<p style="font-family: Far">font</p>
</body></html>
"""


def test_remote_content_after_consent():
    """A stranger's page asks the server nothing; a trusted sender's page
    asks its sheet, the sheet it imports, its background picture and its
    picture once each, draws them, and never asks for a font, a srcset
    candidate, a form's action or an onerror handler's address."""
    serve = pathlib.Path(tempfile.mkdtemp(prefix='corvid-serve-'))
    (serve / 'sheet.css').write_text('.sheet { background: #00FF00; height: 30px }')
    (serve / 'imported.css').write_text('.imported { background: #0000FF; height: 30px }')
    (serve / 'tile.png').write_bytes(png(8, 8, (255, 0, 255)))
    (serve / 'picture.png').write_bytes(png(120, 40, (255, 0, 0)))
    port = free_port()
    log = serve / 'requests.log'
    with open(log, 'w') as log_file:
        server = subprocess.Popen([sys.executable, '-m', 'http.server', str(port), '--bind', '127.0.0.1',
                                   '--directory', str(serve)], stdout=log_file, stderr=subprocess.STDOUT)
    try:
        def listening():
            with socket.socket() as s:
                return s.connect_ex(('127.0.0.1', port)) == 0
        g.check(bool(g.poll(listening, 30)), 'the page server listens')
        base = f'http://127.0.0.1:{port}'
        pages = pathlib.Path(tempfile.mkdtemp(prefix='corvid-pages-'))
        (pages / 'stranger.eml').write_text(REMOTE_PAGE.format(
            sender='Far <far@stranger.example>', subject='Stranger', subject_id='stranger',
            date='Wed, 10 Jun 2026 09:00:00 +0000', base=base))
        (pages / 'trusted.eml').write_text(REMOTE_PAGE.format(
            sender='Near <near@friend.example>', subject='Trusted', subject_id='trusted',
            date='Tue, 09 Jun 2026 09:00:00 +0000', base=base))
        root = g.fresh_root()
        env = g.environment(root)
        proc = subprocess.run([CLI, 'import-eml', str(pages)], env=env, capture_output=True, text=True, timeout=120)
        g.check(proc.returncode == 0, f'import-eml of the pages (exit {proc.returncode}: {proc.stderr.strip()})')
        db = sqlite3.connect(root / 'data' / 'mail.db')
        db.execute("UPDATE folders SET role='inbox' WHERE id=(SELECT folder_id FROM messages LIMIT 1)")
        db.execute("INSERT INTO trusted(email) VALUES('near@friend.example')")
        db.commit()
        db.close()

        def asked():
            return re.findall(r'"GET (\S+) HTTP', log.read_text())

        with g.display(window_manager=True) as name:
            proc = g.start(root, name)
            wid = g.find_window(name)
            if not g.wait_drawn(name, wid):
                g.stop(proc, 'remote content')
                return
            g.xdotool(name, 'windowactivate', '--sync', wid)
            g.xdotool(name, 'key', 'Down')  # the newest: the stranger's page
            g.check(g.poll(lambda: find_colour(name, wid, (255, 255, 0)), 60) is not None, "the stranger's page is drawn")
            time.sleep(1.5)  # a fetch would have reached the server by now
            g.check(asked() == [], f"a stranger's page asks nothing (got {asked()})")
            g.check(find_colour(name, wid, (255, 0, 0)) is None, "no remote picture on the stranger's page")

            g.xdotool(name, 'key', 'Down')  # the trusted sender's page
            drawn = {c: g.poll(lambda c=c: find_colour(name, wid, c), 60)
                     for c in ((255, 0, 0), (0, 255, 0), (0, 0, 255), (255, 0, 255))}
            g.check(drawn[(255, 0, 0)] is not None and 100 <= drawn[(255, 0, 0)][3] - drawn[(255, 0, 0)][2] <= 125,
                    f'the remote picture is drawn at its size (got {drawn[(255, 0, 0)]})')
            g.check(drawn[(0, 255, 0)] is not None, 'the linked sheet applies')
            g.check(drawn[(0, 0, 255)] is not None, 'the imported sheet applies')
            g.check(drawn[(255, 0, 255)] is not None, 'the background picture is drawn')
            time.sleep(1.5)
            got = sorted(asked())
            g.check(got == ['/imported.css', '/picture.png', '/sheet.css', '/tile.png'],
                    f'each remote address asked once, nothing else (got {got})')
            g.stop(proc, 'remote content')
        shutil.rmtree(pages, ignore_errors=True)
    finally:
        server.terminate()
        server.wait(timeout=30)
        shutil.rmtree(serve, ignore_errors=True)


def main():
    test_page_links_and_copy()
    test_remote_content_after_consent()
    if g.FAILURES:
        print(f'{len(g.FAILURES)} check(s) failed')
        return 1
    return 0


if __name__ == '__main__':
    sys.exit(main())
