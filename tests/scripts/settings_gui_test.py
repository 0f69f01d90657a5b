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
Usage: settings_gui_test.py PATH_TO_CORVIDMAIL PATH_TO_SEED_F1"""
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
COPY_INSTRUCTIONS = (189, 448)  # "Копирай инструкция за AI агент"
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


def main():
    test_settings_window()
    if g.FAILURES:
        print(f'{len(g.FAILURES)} check(s) failed')
        return 1
    return 0


if __name__ == '__main__':
    sys.exit(main())
