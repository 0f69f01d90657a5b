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
A plain-text page of wrapped lines has no horizontal scroll bar (a page
with a line that may not wrap has one); a picture the page names "cid:./image.jpg" is
drawn; SIGTERM while a large table is laid out ends the program without
waiting for that layout, with the open compose window's draft stored; a
large table's rows shown from its leading part stay in place when the
whole page replaces it.
Usage: html_gui_test.py PATH_TO_CORVIDMAIL PATH_TO_SEED_F1 PATH_TO_CORVIDMAIL_CLI"""
import base64
import json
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


def import_messages(messages):
    """A fresh data folder with these (file name, text) messages imported into an inbox."""
    root = g.fresh_root()
    env = g.environment(root)
    pages = root / 'mails'
    pages.mkdir()
    for file_name, text in messages:
        (pages / file_name).write_bytes(text if isinstance(text, bytes) else text.encode())
    proc = subprocess.run([CLI, 'import-eml', str(pages)], env=env, capture_output=True, text=True, timeout=300)
    g.check(proc.returncode == 0, f'import-eml (exit {proc.returncode}: {proc.stderr.strip()})')
    db = sqlite3.connect(root / 'data' / 'mail.db')
    db.execute("UPDATE folders SET role='inbox' WHERE name='mails'")
    db.commit()
    db.close()
    return root


def open_first(name):
    """Starts on the data folder and shows its newest message; the window, or None."""
    wid = g.find_window(name)
    if not g.wait_drawn(name, wid):
        return None
    g.xdotool(name, 'windowactivate', '--sync', wid)
    g.xdotool(name, 'key', 'Down')
    return wid


def longest_run(name, wid, colour, horizontal):
    """The longest straight run of `colour` where the page's horizontal
    (along its bottom edge) or vertical (along its right edge) scroll bar
    thumb is drawn; None without a picture."""
    x0, y0 = (LEFT, BOTTOM - 14) if horizontal else (RIGHT - 12, TOP)
    x1, y1 = (RIGHT - 12, BOTTOM + 4) if horizontal else (RIGHT + 2, BOTTOM)
    at = g.window_area(name, wid, x0, y0, x1 - x0, y1 - y0)
    if not at:
        return None
    lines = ([[(x, y) for x in range(x0, x1)] for y in range(y0, y1)] if horizontal
             else [[(x, y) for y in range(y0, y1)] for x in range(x0, x1)])
    best = 0
    for line in lines:
        run = 0
        for x, y in line:
            run = run + 1 if near(at(x, y), colour, 3) else 0
            best = max(best, run)
    return best


def test_plain_text_page_scrolls_sideways_only_when_wider():
    """A plain-text message whose lines wrap at blanks: no horizontal scroll
    bar under the page; a page with a line that may not wrap: a bar."""
    words = ' '.join(('x' * (1 + (i * 7) % 11)) for i in range(400))
    head = 'From: Ann <ann@x.example>\nTo: me@y.example\nMessage-ID: <{0}@p.example>\nSubject: {0}\nDate: {1}\n' \
           'Content-Type: text/plain; charset=utf-8\n\n'
    root = import_messages([
        ('wrapped.eml', head.format('Wrapped', 'Wed, 10 Jun 2026 09:00:00 +0000') + (words + '\n\n') * 6),
        ('wide.eml', head.format('Wide', 'Tue, 09 Jun 2026 09:00:00 +0000').replace('text/plain', 'text/html') +
         '<p style="white-space:nowrap">' + words + '</p>\n'),
    ])
    thumb = (0x55, 0x57, 0x5C)  # the view's scroll bar thumbs in the dark theme
    with g.display(window_manager=True) as name:
        proc = g.start(root, name)
        wid = open_first(name)
        if not wid:
            g.stop(proc, 'plain text page')
            return
        # The page is drawn: its vertical bar's thumb on the right.
        drawn = g.poll(lambda: (longest_run(name, wid, thumb, False) or 0) >= 20, 60)
        g.check(bool(drawn), 'the wrapped plain-text page is drawn with its vertical scroll bar')
        if drawn:
            g.check(g.wait_idle(proc), 'the window goes idle with the page shown')
            run = longest_run(name, wid, thumb, True)
            g.check(run is not None and run < 12, f'no horizontal scroll bar under wrapped plain text (longest run {run})')
        click(name, wid, 470, 241)  # the list's second row: the page with a line that may not wrap
        # Its thumb is at least 20 points long.
        wide = g.poll(lambda: (longest_run(name, wid, thumb, True) or 0) >= 12, 60)
        g.check(bool(wide), f'a line wider than the view gets its horizontal scroll bar '
                            f'(longest run {longest_run(name, wid, thumb, True)})')
        g.stop(proc, 'plain text page')


def related(boundary, ref, picture_headers, picture):
    body = base64.b64encode(picture).decode()
    return (f'From: Ann <ann@x.example>\nTo: me@y.example\nSubject: Inline {ref}\n'
            f'Date: Wed, 10 Jun 2026 09:00:00 +0000\nMessage-ID: <inline@p.example>\nMIME-Version: 1.0\n'
            f'Content-Type: multipart/related; boundary="{boundary}"\n\n--{boundary}\n'
            f'Content-Type: text/html; charset=utf-8\n\n<html><body><p>Above the picture</p>'
            f'<img src="cid:{ref}"></body></html>\n--{boundary}\n{picture_headers}'
            f'Content-Transfer-Encoding: base64\n\n{body}\n--{boundary}--\n')


def test_inline_picture_referenced_by_its_file_name():
    """A picture that the page calls "cid:./image.jpg" while its part is
    known by Content-Location ./image.jpg (and a Content-ID of another
    form) is drawn in the page at its size."""
    picture = png(80, 50, (0, 255, 255))
    root = import_messages([('inline.eml', related(
        'rel', './image.jpg', 'Content-Type: image/png; name="image.jpg"\nContent-ID: <part1.0a0b@x.example>\n'
        'Content-Location: ./image.jpg\nContent-Disposition: inline; filename="image.jpg"\n', picture))])
    with g.display(window_manager=True) as name:
        proc = g.start(root, name)
        wid = open_first(name)
        if not wid:
            g.stop(proc, 'inline picture')
            return
        cyan = g.poll(lambda: find_colour(name, wid, (0, 255, 255)), 60)
        g.check(cyan is not None and 70 <= cyan[3] - cyan[2] <= 86,
                f'the picture is drawn in the page at its width of 80 (got {cyan})')
        g.stop(proc, 'inline picture')


def large_table(min_bytes):
    rows, size, i = [], 0, 0
    while size < min_bytes:
        row = (f'<tr><td>{i}</td><td>Row number {i} with a little text</td>'
               f'<td><a href="https://example.com/r{i}">link</a></td><td style="color:#884400">2026-06-09</td></tr>')
        rows.append(row)
        size += len(row)
        i += 1
    return '<table border="1" cellpadding="2">' + ''.join(rows) + '</table>'


def test_closes_promptly_while_a_large_page_is_laid_out():
    """SIGTERM while a 2.5 MB table is being laid out: the program ends
    without waiting for that layout, with exit status 0, the open compose
    window's draft stored and the store whole."""
    root = import_messages([('large.eml', 'From: Ann <ann@x.example>\nTo: me@y.example\nSubject: Large table\n'
                             'Date: Wed, 10 Jun 2026 09:00:00 +0000\nMessage-ID: <large@p.example>\n'
                             'MIME-Version: 1.0\nContent-Type: text/html; charset=utf-8\n\n<html><body>' +
                             large_table(2_500_000) + '</body></html>\n')])
    with g.display(window_manager=True) as name:
        proc = g.start(root, name)
        wid = g.find_window(name)
        if not g.wait_drawn(name, wid) or not g.wait_idle(proc):
            g.stop(proc, 'close while laid out')
            return
        # A compose window with a subject, from the command file as a mailto: link.
        tmp = root / 'data' / 'ipc.tmp'
        tmp.write_text('MAILTO:x@example.test?subject=Kept%20draft&body=typed')
        os.rename(tmp, root / 'data' / 'ipc.txt')
        compose = g.window_named(name, '^Kept draft - ', 60)
        g.check(compose is not None, 'a compose window opens')
        if compose:
            g.xdotool(name, 'windowactivate', '--sync', compose)
            g.xdotool(name, 'type', '--delay', '50', 'typed')
        g.xdotool(name, 'windowactivate', '--sync', wid)
        g.xdotool(name, 'key', 'Down')
        # The table's first rows are drawn (the message's page on white)
        # while the whole page is still being laid out.
        def page_shown():
            at = g.window_area(name, wid, LEFT, TOP, RIGHT - LEFT, BOTTOM - TOP)
            return at and sum(1 for y in range(TOP + 150, BOTTOM, 6) for x in range(LEFT, RIGHT, 6)
                              if near(at(x, y), (255, 255, 255), 2)) > 1000
        g.check(bool(g.poll(page_shown, 300)), 'the large page shows its first rows')
        proc.terminate()
        try:
            proc.wait(timeout=20)  # a bound for a busy machine, well under the layout's own time here
        except subprocess.TimeoutExpired:
            pass
        g.check(proc.returncode is not None, 'the program ends without waiting for the layout')
        g.finish(proc, 'close while laid out')
    db = sqlite3.connect(f"file:{root / 'data' / 'mail.db'}?mode=ro", uri=True)
    try:
        subjects = [json.loads(r[0]).get('subject') for r in db.execute('SELECT data FROM drafts')]
        whole = db.execute('PRAGMA integrity_check').fetchone()[0]
    finally:
        db.close()
    g.check(any((s or '').startswith('Kept draft') for s in subjects),
            f'the compose window\'s draft is stored (got {subjects})')
    g.check(whole == 'ok', f'the store is whole (got {whole})')


def rows_shot(name, wid):
    """The reading pane's rows (its scroll bars left out) as a list of pixel rows; None without a picture."""
    picture = g.window_picture(name, wid)
    if not picture:
        return None
    _, _, at = picture
    return [[at(x, y) for x in range(LEFT, RIGHT - 14)] for y in range(TOP, BOTTOM - 14)]


def sideways_shift(before, after):
    """How far `after`'s pixels sit to the right of `before`'s: the shift
    in -60..60 under which most of the two shots' non-white pixels meet."""
    def ink(shot):
        return {(x, y) for y, row in enumerate(shot) for x, p in enumerate(row) if not near(p, (255, 255, 255), 40)}
    a, b = ink(before), ink(after)
    return max(range(-60, 61), key=lambda dx: sum(1 for x, y in a if (x + dx, y) in b))


def test_large_table_keeps_its_shown_rows_in_place():
    """A 1 MB table whose later rows hold longer numbers: its leading part
    is shown first (a long scroll bar thumb), then the whole page in its
    place (the shortest thumb); the rows shown do not move, not by a pixel."""
    root = import_messages([('large.eml', 'From: Ann <ann@x.example>\nTo: me@y.example\nSubject: Large table\n'
                             'Date: Wed, 10 Jun 2026 09:00:00 +0000\nMessage-ID: <large@p.example>\n'
                             'MIME-Version: 1.0\nContent-Type: text/html; charset=utf-8\n\n<html><body>' +
                             large_table(1_000_000) + '</body></html>\n')])
    thumbs = ((0x55, 0x57, 0x5C), (0xB0, 0xB2, 0xB8))  # the view's scroll bar thumbs, dark and light

    def thumb(wid):
        return max((longest_run(name, wid, colour, False) or 0) for colour in thumbs)

    def settled(wid):
        """Two shots in a row alike: the frame shown is whole."""
        first = rows_shot(name, wid)
        time.sleep(0.2)
        second = rows_shot(name, wid)
        return second if first and first == second else None

    with g.display(window_manager=True) as name:
        proc = g.start(root, name)
        wid = open_first(name)
        if not wid:
            g.stop(proc, 'large table in place')
            return
        # The leading part: the page's rows drawn, its thumb longer than the
        # shortest (20 points) before and after they were taken.
        def leading_part():
            shot = thumb(wid) >= 30 and settled(wid)
            return shot if shot and thumb(wid) >= 30 else None
        lead = g.poll(leading_part, 300)
        g.check(bool(lead), f'the large table shows its leading part first (thumb {thumb(wid)})')
        # The whole page: the shortest thumb.
        swapped = lead and g.poll(lambda: thumb(wid) <= 24, 300)
        g.check(bool(swapped), f'the whole page replaces its leading part (thumb {thumb(wid)})')
        whole = swapped and g.poll(lambda: settled(wid), 60)
        if lead and whole:
            moved = sum(1 for a, b in zip(lead, whole) for p, q in zip(a, b) if p != q)
            shift = sideways_shift(lead, whole)
            print(f'large table: {moved} pixels of the shown rows changed at the swap, shift {shift} px')
            g.check(moved == 0, f'the shown rows stay in place when the whole page arrives '
                                f'({moved} pixels changed, shifted {shift} px)')
        g.stop(proc, 'large table in place')


def main():
    test_page_links_and_copy()
    test_remote_content_after_consent()
    test_plain_text_page_scrolls_sideways_only_when_wider()
    test_inline_picture_referenced_by_its_file_name()
    test_closes_promptly_while_a_large_page_is_laid_out()
    test_large_table_keeps_its_shown_rows_in_place()
    if g.FAILURES:
        print(f'{len(g.FAILURES)} check(s) failed')
        return 1
    return 0


if __name__ == '__main__':
    sys.exit(main())
