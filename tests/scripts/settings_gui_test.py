#!/usr/bin/env python3
"""The settings window as a user meets it: the real window program under Xvfb
and openbox on a fresh data folder, opened by the screenshot mode on the
Signatures & template page, with a fake zenity (answers the path the test
chose) and a fake xdg-open first on PATH, both logging their arguments.
Pointer and keys come from xdotool; the checks read what the program left:
the template preview page (private modes, a planted link replaced, xdg-open
once), the backup zenity was asked for (its arguments, the proposed name in
a time zone whose date differs from UTC's, row counts equal to mail.db's),
the clipboard after "Copy AI agent instructions" (xclip), a typed address in
the blocked table (sqlite3), and the stored language and template after Save.
On fixture F1 the rows of three pages are read off the screen for texts on
one baseline, and the signature editors for their greyed hint.
Usage: settings_gui_test.py PATH_TO_CORVIDMAIL PATH_TO_SEED_F1"""
import collections
import datetime
import json
import os
import pathlib
import sqlite3
import stat
import subprocess
import sys

import gui_test as g

# Where the controls are drawn at zoom 1 in the Bulgarian interface (window
# coordinates): the settings window opens at (60, 60) with its default size.
TABS = {'Общи': (97, 105), 'Данни': (186, 136), 'CLI / AI': (258, 136), 'Спам и блокирани': (428, 105)}
PREVIEW = (147, 507)            # "Преглед в браузъра" (no signature editors: only the local account)
BACKUP = (170, 225)             # "Направи резервно копие…"
COPY_INSTRUCTIONS = (189, 433)  # "Копирай инструкция за AI агент"
BLOCK_FIELD = (188, 428)        # the 240-point field left of "Блокирай"
BLOCK = (358, 428)
ENGLISH = (233, 173)            # the radio button left of "English"
SAVE = (97, 553)                # "Запази", its label in the accent colour
SAVE_LABEL = (70, 544, 60, 20)


def save_shown(name, wid):
    """Whether the accent-coloured "Запази" label is on the screen."""
    at = g.window_area(name, wid, *SAVE_LABEL)
    x, y, w, h = SAVE_LABEL
    return bool(at) and any(g.is_accent(at(i, j)) for i in range(x, x + w) for j in range(y, y + h))


FAKE = '''#!/usr/bin/python3
import json, os, pathlib, sys
here = pathlib.Path(__file__).resolve().parent
with open(here / 'calls.log', 'a') as log:
    log.write(json.dumps([os.path.basename(sys.argv[0])] + sys.argv[1:]) + '\\n')
if os.path.basename(sys.argv[0]) == 'zenity':
    answer = here / 'zenity.answer'
    if not answer.exists():
        sys.exit(1)
    print(answer.read_text())
'''


def fakes(root):
    bin_dir = root / 'bin'
    bin_dir.mkdir()
    for name in ('zenity', 'xdg-open'):
        (bin_dir / name).write_text(FAKE)
        (bin_dir / name).chmod(0o755)
    return bin_dir


def calls(bin_dir, program):
    log = bin_dir / 'calls.log'
    if not log.exists():
        return []
    return [c for c in (json.loads(line) for line in log.read_text().splitlines()) if c[0] == program]


def row_counts(path):
    db = sqlite3.connect(f'file:{path}?mode=ro', uri=True)
    tables = [r[0] for r in db.execute("SELECT name FROM sqlite_master WHERE type='table' "
                                       "AND name NOT LIKE 'sqlite_%' AND name NOT LIKE '%fts%'")]
    counts = {t: db.execute(f'SELECT COUNT(*) FROM "{t}"').fetchone()[0] for t in tables}
    db.close()
    return counts


def blocked(root):
    db = sqlite3.connect(f"file:{root / 'data' / 'mail.db'}?mode=ro", uri=True)
    rows = [r[0] for r in db.execute('SELECT addr FROM blocked')]
    db.close()
    return rows


def clipboard(name):
    proc = subprocess.run(['xclip', '-o', '-selection', 'clipboard'], env=dict(os.environ, DISPLAY=name),
                          capture_output=True, text=True, timeout=20)
    return proc.stdout if proc.returncode == 0 else None


def test_settings_window():
    root = g.fresh_root()
    bin_dir = fakes(root)
    cache = root / 'cache'
    preview_dir = cache / 'corvidmail' / 'preview'
    preview_dir.mkdir(parents=True)
    for d in (cache / 'corvidmail', preview_dir):
        d.chmod(0o700)
    target = root / 'target.txt'
    target.write_text('keep')
    page = preview_dir / 'template-preview.html'
    page.symlink_to(target)
    # A zone whose date differs from UTC's now: twelve hours behind before noon UTC, ahead after.
    utc = datetime.datetime.now(datetime.timezone.utc)
    behind = utc.hour < 12
    zone = 'XYZ+12' if behind else 'XYZ-12'
    out = root / 'out'
    out.mkdir()
    with g.display(window_manager=True) as name:
        proc = g.start(root, name, PATH=f"{bin_dir}:{os.environ['PATH']}", XDG_CACHE_HOME=str(cache), TZ=zone,
                       CORVID_SHOT=str(root / 'shot.png'), CORVID_SHOT_WAIT='3600000', CORVID_SHOT_DLG='settings',
                       CORVID_SHOT_TAB='6')
        wid = g.find_window(name)
        if not (wid and g.wait_drawn(name, wid)):
            g.stop(proc, 'settings window')
            return
        # The window opens after 1.5 s: its Save label is drawn in the accent colour.
        shown = g.poll(lambda: save_shown(name, wid), 60)
        g.check(bool(shown), 'the settings window opened on Signatures & template')

        def click(at):
            """A click once the window has taken the pointer's place (idle, within a bound)."""
            g.xdotool(name, 'mousemove', '--window', wid, str(at[0]), str(at[1]))
            g.wait_idle(proc, 20)
            g.click(name)
            g.wait_idle(proc, 20)

        click(PREVIEW)
        opened = g.poll(lambda: calls(bin_dir, 'xdg-open'), 60)
        g.check(opened == [['xdg-open', str(page)]], f'Preview: xdg-open once with the page (got {opened})')
        g.check(page.is_file() and not page.is_symlink(), 'Preview: the planted link is replaced by the page')
        g.check(target.read_text() == 'keep', 'Preview: the link\'s target is unchanged')
        g.check(page.exists() and stat.S_IMODE(page.stat().st_mode) == 0o600 and
                stat.S_IMODE(preview_dir.stat().st_mode) == 0o700, 'Preview: page 0600 in a 0700 folder')
        g.check(page.exists() and 'Това е пример' in page.read_text(), 'Preview: the sample letter is in the page')

        click(TABS['Данни'])
        backup = out / 'copy.corvidbak'
        (bin_dir / 'zenity.answer').write_text(str(backup))
        click(BACKUP)
        asked = g.poll(lambda: calls(bin_dir, 'zenity'), 30)
        local = (utc - datetime.timedelta(hours=12)) if behind else (utc + datetime.timedelta(hours=12))
        want = f"--filename=Corvid Mail {local.strftime('%Y-%m-%d')}.corvidbak"
        g.check(bool(asked) and asked[0][1:] == ['--file-selection', '--save', '--confirm-overwrite', want],
                f'Backup: zenity asked to save under the local date, confirming an overwrite (got {asked})')
        made = g.poll(lambda: backup.exists() and row_counts(backup), 60)
        g.check(bool(made) and made == row_counts(root / 'data' / 'mail.db'),
                f'Backup: the copy\'s row counts equal mail.db\'s (got {made})')

        click(TABS['CLI / AI'])
        click(COPY_INSTRUCTIONS)
        cli = pathlib.Path(g.PROGRAM).resolve().parent / 'corvidmail-cli'
        want = (f'You can use my email through Corvid Mail CLI: "{cli}". Run it with --help to see commands. '
                'Always pass --json. Read-only: accounts, folders, list, search, read, attachments, history, '
                'contacts, stats. Actions: sync, mark, move, delete, send. Ask me before send, delete or move.')
        got = g.poll(lambda: (lambda c: c if c == want else None)(clipboard(name)), 30) or clipboard(name)
        g.check(got == want, f'Copy AI agent instructions: the English text with the quoted path (got {got!r})')

        click(TABS['Спам и блокирани'])
        click(BLOCK_FIELD)
        g.xdotool(name, 'windowactivate', '--sync', wid)
        g.xdotool(name, 'type', '--delay', '50', ' Foo@Bar.COM ')
        g.wait_idle(proc, 20)
        click(BLOCK)
        found = g.poll(lambda: blocked(root), 30)
        g.check(found == ['foo@bar.com'], f'Block: the typed address stored trimmed and lower-case (got {found})')

        click(TABS['Общи'])
        click(ENGLISH)
        click(SAVE)
        saved = g.poll(lambda: (lambda s: s if s.get('english') else None)(g.stored_settings(root)), 30) or {}
        g.check(saved.get('english') is True, 'Save: english stored')
        template = saved.get('html_template', '')
        g.check(len(template.encode()) == 226 and template.startswith('<!DOCTYPE html>'),
                f'Save: the default template (226 bytes) stored after the page showed it ({len(template.encode())})')
        g.stop(proc, 'settings window')


def baselines(at, x0, x1, y0, y1, gap=8, least=20):
    """The texts of one row between x0 and x1 (inked columns, gaps under
    `gap` columns joined; runs at least `least` wide and twice as wide as
    high, which leaves out a radio button's round mark) as (left, right,
    baseline): the lowest inked row most columns of the run share, which
    letters with descenders do not move."""
    runs, current, blank = [], None, gap
    for x in range(x0, x1):
        ys = [y for y in range(y0, y1) if min(at(x, y)) >= 150]
        if ys:
            if current is None or blank >= gap:
                current = [x, x, [], []]
                runs.append(current)
            current[1] = x
            current[2].append(max(ys))
            current[3].append(min(ys))
            blank = 0
        else:
            blank += 1
    return [(left, right, collections.Counter(b).most_common(1)[0][0]) for left, right, b, t in runs
            if right - left + 1 >= max(least, 2 * (max(b) - min(t) + 1))]


# The settings window's first two rows of a page and the texts each shows
# on the F1 data folder: General's language and theme rows (a label and two
# radio buttons with theirs), Mail's first-sync and mark-as-read rows (label,
# number field, label; a one-digit number is too narrow to count) and the
# two accounts (address, kind and interval, "Редактирай").
ROWS = ((160, 192), (192, 227))
PAGES = (('Общи', (3, 3)), ('Поща', (3, 2)), ('Акаунти', (3, 3)))
TAB_AT = {'Общи': (97, 105), 'Поща': (163, 105), 'Акаунти': (108, 136), 'Подписи и шаблон': (273, 105)}
FIELD, GREY = (0x1B, 0x1C, 0x1F), (154, 155, 161)


def hinted_editors(at):
    """The signature editors down x 72 of the page, left of their texts (runs of
    the field's fill at least 40 rows high), each with the height of the grey
    text inside it."""
    boxes, start = [], None
    for y in range(160, 540):
        if at(72, y) == FIELD:
            start = y if start is None else start
        elif start is not None:
            if y - start >= 40:
                boxes.append((start, y))
            start = None
    inked = []
    for top, bottom in boxes:
        rows = [y for y in range(top, bottom) if any(g.close_to(at(x, y), GREY, 60) for x in range(76, 240))]
        inked.append(rows[-1] - rows[0] if rows else 0)
    return inked


def test_rows_share_a_baseline_and_signatures_show_their_hint():
    """F1 in Bulgarian (two accounts, neither with a signature), the settings
    window opened by the screenshot mode on General, then by clicks on its
    tabs: on General, Mail and Accounts the texts of each of the first two
    rows stand on one baseline with the controls' texts beside them (no
    staircase); on Signatures & template both signature editors show their
    three-line hint in grey."""
    root = g.seeded_root()
    g.update_settings(root, english=False)
    with g.display(window_manager=False) as name:
        proc = g.start(root, name, CORVID_SHOT=str(root / 'shot.png'), CORVID_SHOT_WAIT='3600000',
                       CORVID_SHOT_DLG='settings', CORVID_SHOT_TAB='0')
        wid = g.find_window(name)
        if not (wid and g.wait_drawn(name, wid)):
            g.stop(proc, 'settings rows')
            return
        g.check(bool(g.poll(lambda: save_shown(name, wid), 60)), 'settings rows: the window opened')

        def rows_now():
            picture = g.window_picture(name, wid)
            return [baselines(picture[2], 62, 700, *band) for band in ROWS] if picture else None

        for page, texts in PAGES:
            g.xdotool(name, 'mousemove', '--window', wid, *(str(v) for v in TAB_AT[page]))
            g.wait_idle(proc, 20)
            g.click(name)
            # Drawn: each row shows its texts.
            shown = g.poll(lambda: (lambda r: r if r and tuple(len(row) for row in r) == texts else None)(rows_now()),
                           30) or rows_now()
            for n, row in enumerate(shown or []):
                lines = sorted({b for _, _, b in row})
                g.check(len(row) == texts[n] and len(lines) == 1,
                        f'{page}, row {n + 1}: {texts[n]} texts on one baseline (got {row})')
        g.xdotool(name, 'mousemove', '--window', wid, *(str(v) for v in TAB_AT['Подписи и шаблон']))
        g.wait_idle(proc, 20)
        g.click(name)
        editors = g.poll(lambda: (lambda p: (lambda e: e if len(e) == 2 and min(e) >= 30 else None)(
            hinted_editors(p[2])) if p else None)(g.window_picture(name, wid)), 30)
        picture = g.window_picture(name, wid)
        g.check(editors is not None,
                f'Signatures: both editors show the three-line hint in grey '
                f'(grey text heights {hinted_editors(picture[2]) if picture else None})')
        g.stop(proc, 'settings rows')


def main():
    test_rows_share_a_baseline_and_signatures_show_their_hint()
    test_settings_window()
    if g.FAILURES:
        print(f'{len(g.FAILURES)} check(s) failed')
        return 1
    return 0


if __name__ == '__main__':
    sys.exit(main())
