#!/usr/bin/env python3
"""The contacts and the import and export windows as a user meets them: the
real window program under Xvfb on fixture F1 with a local folder of one
imported message from a saved contact, both windows opened from the main
menu. With X input and sqlite3: New contact shows its editor laid out at
once (no pointer motion after the click); Save without "@" keeps the editor
and stores nothing, an address typed with blanks around it is stored
trimmed; the row's Email opens a compose window; History opens the
correspondence, whose subject opens the reader window. Import and export
with a fake zenity first on PATH (answers the path the test chose, else
cancels; logs its arguments): each button's arguments, an MBOX of three
messages imported into "letters", a cancelled choice importing nothing,
the vCard export written. Each check waits (within a generous bound) for
what it looks at.
Usage: data_windows_gui_test.py PATH_TO_CORVIDMAIL PATH_TO_SEED_F1 PATH_TO_CORVIDMAIL_CLI [TEST_NAME ...]"""
import os
import pathlib
import sqlite3
import subprocess
import sys

HERE = pathlib.Path(__file__).resolve().parent
sys.path.insert(0, str(HERE))
import gui_test as g  # noqa: E402  (its helpers read PROGRAM and SEED_F1 from the same arguments)
from settings_gui_test import calls, fakes  # noqa: E402

CLI = sys.argv[3]
MESSAGE = (b'From: Anna Berg <anna@example.com>\r\nTo: ivan@work.example\r\nSubject: Plans for the hall\r\n'
           b'Date: Tue, 15 Dec 2026 10:00:00 +0000\r\nMessage-ID: <plans-1@example.com>\r\nMIME-Version: 1.0\r\n'
           b'Content-Type: text/plain; charset=utf-8\r\n\r\nThe hall is booked for Friday.\r\n')
# Window coordinates at zoom 1: the main menu's button and rows, and the
# controls of the windows it opens, each at (60, 60) in its default size.
MENU_BUTTON = (23, 18)
MENU_IMPORT_EXPORT = (100, 126)
MENU_CONTACTS = (78, 260)
FIELD = (0x1B, 0x1C, 0x1F)      # a text field's fill in the dark look
SEARCH_FIELD = (200, 105)
NEW_CONTACT = (386, 105)
EMAIL_FIELD_Y = 149             # the editor's first row; its field starts at x 138
SAVE = (93, 343)
FIRST_ROW_EMAIL = (490, 153)    # the first row's buttons once the editor is gone
FIRST_ROW_HISTORY = (570, 152)
ARROW = (185, 115, 15, 12)      # the correspondence's first direction arrow
FIRST_SUBJECT = (260, 121)
IMPORT_BUTTONS = {
    'eml folder': (143, 244), 'vcard import': (298, 244), 'mbox': (220, 316), 'eml files': (427, 316),
    'vcard export': (143, 424),
}


def data_root():
    """F1 with a local folder "hall" holding one message from Anna Berg, a saved contact."""
    root = g.seeded_root()
    hall = root / 'import' / 'hall'
    hall.mkdir(parents=True)
    (hall / 'plans.eml').write_bytes(MESSAGE)
    proc = subprocess.run([CLI, 'import-eml', str(hall)], env=g.environment(root), capture_output=True, text=True,
                          timeout=120)
    g.check(proc.returncode == 0, f'import-eml of "hall" (exit {proc.returncode}: {proc.stderr.strip()})')
    db = sqlite3.connect(root / 'data' / 'mail.db')
    db.execute("INSERT OR REPLACE INTO contacts(email, name, uses, saved) VALUES('anna@example.com', 'Anna Berg', 3, 1)")
    db.commit()
    db.close()
    return root


def rows(root, sql, *args):
    db = sqlite3.connect(f"file:{root / 'data' / 'mail.db'}?mode=ro", uri=True)
    found = db.execute(sql, args).fetchall()
    db.close()
    return found


def click(name, wid, at):
    g.xdotool(name, 'mousemove', '--window', wid, str(at[0]), str(at[1]), 'click', '1')


def open_from_menu(name, wid, row):
    click(name, wid, MENU_BUTTON)
    if g.wait_pixel(name, wid, 200, 60, lambda p: p == g.MENU_BG) != g.MENU_BG:
        return False
    click(name, wid, row)
    return True


def field_width(name, wid, y):
    """How many pixels of the editor's field on row `y` show its fill (the
    text typed into it covers a few)."""
    at = g.window_area(name, wid, 138, y, 560, 1)
    return sum(1 for x in range(138, 698) if g.close_to(at(x, y), FIELD, 3)) if at else 0


def test_contacts():
    root = data_root()
    with g.display(window_manager=True) as name:
        proc = g.start(root, name)
        wid = g.find_window(name)
        ok = bool(wid) and g.wait_drawn(name, wid) and open_from_menu(name, wid, MENU_CONTACTS)
        ok = ok and bool(g.poll(lambda: g.close_to(g.window_pixel(name, wid, *SEARCH_FIELD) or (0, 0, 0), FIELD, 3),
                                60))
        g.check(ok, 'Contacts… from the main menu opens the contacts window')
        if not ok:
            g.stop(proc, 'contacts')
            return

        # The editor's fields are laid out by the frames after the click: they
        # show at their width with no further input.
        click(name, wid, NEW_CONTACT)
        width = g.poll(lambda: (lambda w: w if w > 200 else None)(field_width(name, wid, EMAIL_FIELD_Y)), 60)
        g.check(bool(width), f'New contact: the Email field drawn wide without moving the pointer '
                             f'(got {field_width(name, wid, EMAIL_FIELD_Y)} px)')

        def type_into_email(text):
            g.xdotool(name, 'windowactivate', '--sync', wid)
            click(name, wid, (300, EMAIL_FIELD_Y))
            g.xdotool(name, 'key', 'ctrl+a')
            g.xdotool(name, 'type', '--delay', '50', text)
            g.wait_idle(proc, 20)

        type_into_email('nobody')
        click(name, wid, SAVE)
        g.check(g.wait_idle(proc), 'the window settles after Save')
        g.check(field_width(name, wid, EMAIL_FIELD_Y) > 200, 'Save without "@": the editor stays')
        g.check(rows(root, "SELECT email FROM contacts WHERE email LIKE '%nobody%'") == [],
                'Save without "@": nothing stored')
        type_into_email(' new@example.com ')
        click(name, wid, SAVE)
        stored = g.poll(lambda: rows(root, "SELECT email, saved FROM contacts WHERE email LIKE '%new@%'"), 60)
        g.check(stored == [('new@example.com', 1)], f'Save: the address stored trimmed as a saved card (got {stored})')
        gone = g.poll(lambda: field_width(name, wid, EMAIL_FIELD_Y) == 0, 60)
        g.check(bool(gone), 'Save: the editor closes')
        g.wait_idle(proc, 30)

        # Anna Berg's row, first of the saved cards: Email, then History.
        click(name, wid, FIRST_ROW_EMAIL)
        compose = g.window_named(name, r'^\[no subject\] - New message$', 60)
        g.check(compose is not None, 'Email: a compose window opens')
        if compose:
            g.xdotool(name, 'mousemove', '--window', compose, '923', '15', 'click', '1')
            g.check(g.wait_gone(name, 'New message$', 60), 'the compose window closes by its close button')
        g.xdotool(name, 'windowactivate', '--sync', wid)
        click(name, wid, FIRST_ROW_HISTORY)

        def arrow_shown():
            at = g.window_area(name, wid, *ARROW)
            x, y, w, h = ARROW
            return bool(at) and any(g.is_accent(at(i, j)) for i in range(x, x + w) for j in range(y, y + h))
        shown = g.poll(arrow_shown, 60)
        g.check(bool(shown), 'History: the correspondence window lists the message with its arrow')
        if shown:
            click(name, wid, FIRST_SUBJECT)
            # The title's dash is outside what xdotool's pattern matching reads in every locale.
            reader = g.window_named(name, '^Plans for the hall .+ Corvid Mail$', 60)
            g.check(reader is not None, 'a click on the subject opens the reader window')

            def body_shown():
                # The message's one line of text, light on the dark page, under its head.
                at = g.window_area(name, reader, 8, 165, 200, 20)
                return bool(at) and any(sum(at(x, y)) > 450 for x in range(8, 208) for y in range(165, 185))
            g.check(bool(reader) and bool(g.poll(body_shown, 60)), 'the reader window shows the message\'s text')
        g.stop(proc, 'contacts')


MBOX = ''.join(f'From letters@example.com Mon Dec 14 10:0{i}:00 2026\n'
               f'From: Letters <letters@example.com>\nTo: ivan@work.example\nSubject: Letter {i}\n'
               f'Date: Mon, 14 Dec 2026 10:0{i}:00 +0000\nMessage-ID: <letter-{i}@example.com>\n\nLetter number {i}.\n\n'
               for i in range(1, 4))


def test_import_and_export():
    root = data_root()
    bin_dir = fakes(root)
    mbox = root / 'letters.mbox'
    mbox.write_text(MBOX)
    vcards = root / 'out' / 'contacts.vcf'
    vcards.parent.mkdir()
    answer = bin_dir / 'zenity.answer'
    folders_before = rows(root, 'SELECT COUNT(*) FROM folders')
    with g.display(window_manager=False) as name:
        proc = g.start(root, name, PATH=f"{bin_dir}:{os.environ['PATH']}")
        wid = g.find_window(name)
        ok = bool(wid) and g.wait_drawn(name, wid) and open_from_menu(name, wid, MENU_IMPORT_EXPORT)
        # The export button's fill, in the window's last row of buttons.
        ok = ok and bool(g.poll(lambda: g.close_to(g.window_pixel(name, wid, 70, 424) or (0, 0, 0),
                                                   (0x2B, 0x2D, 0x32), 6), 60))
        g.check(ok, 'Import & export… from the main menu opens its window')
        if not ok:
            g.stop(proc, 'import and export')
            return

        def press(button, answer_with):
            """Clicks a button with zenity answering `answer_with` (None: the user cancels); its arguments."""
            if answer_with is None:
                answer.unlink(missing_ok=True)
            else:
                answer.write_text(str(answer_with))
            before = len(calls(bin_dir, 'zenity'))
            click(name, wid, IMPORT_BUTTONS[button])
            asked = g.poll(lambda: calls(bin_dir, 'zenity')[before:], 30) or []
            return [c[1:] for c in asked]

        expected = {
            'eml folder': ['--file-selection', '--directory'],
            'vcard import': ['--file-selection', '--file-filter=vCard | *.vcf *.vcard'],
            'mbox': ['--file-selection'],
            'eml files': ['--file-selection', '--multiple', '--separator=\x1f', '--file-filter=EML | *.eml'],
            'vcard export': ['--file-selection', '--save', '--confirm-overwrite', '--filename=contacts.vcf'],
        }
        for button in ('eml folder', 'vcard import', 'eml files'):
            got = press(button, None)
            g.check(got == [expected[button]], f'{button}: zenity asked once with {expected[button]} (got {got})')
        g.check(g.wait_idle(proc), 'the window settles after the cancelled choices')
        g.check(rows(root, 'SELECT COUNT(*) FROM folders') == folders_before, 'a cancelled choice imports nothing')

        got = press('mbox', mbox)
        g.check(got == [expected['mbox']], f'mbox: zenity asked once with {expected["mbox"]} (got {got})')

        def letters():
            found = rows(root, "SELECT f.name, COUNT(m.id) FROM folders f JOIN accounts a ON a.id = f.account_id "
                               "LEFT JOIN messages m ON m.folder_id = f.id WHERE a.kind = 'local' AND f.name = 'letters' "
                               "GROUP BY f.id")
            return found if found and found[0][1] == 3 else None
        g.check(bool(g.poll(letters, 120)), f'the MBOX of three lands in "letters" (got {letters()})')

        got = press('vcard export', vcards)
        g.check(got == [expected['vcard export']],
                f'vcard export: zenity asked once with {expected["vcard export"]} (got {got})')
        contacts = rows(root, 'SELECT COUNT(*) FROM contacts')[0][0]
        written = g.poll(lambda: vcards.exists() and vcards.read_text().count('END:VCARD') == contacts, 60)
        g.check(bool(written) and 'anna@example.com' in vcards.read_text(),
                f'the vCard file holds every contact ({contacts})')
        g.stop(proc, 'import and export')


def main():
    return g.run_cases(globals(), 4)


if __name__ == '__main__':
    sys.exit(main())
