#!/usr/bin/env python3
"""The account editor as a user meets it against real servers: the real
window program under Xvfb and openbox on an empty data folder (Bulgarian),
a private Dovecot and Postfix on loopback from mail_bed (their test CA not
trusted by the program), one message delivered to the user's INBOX through
Postfix beforehand, and xdotool input.

"Добави акаунт…" from the main menu; the address and a wrong password;
"Ръчни настройки"; both hosts 127.0.0.1, IMAP on its TLS port, SMTP with
STARTTLS on submission; "Провери и запази" shows the certificate box and
stores nothing; "Приеми този сертификат" tests again and the server refuses
the login (its words in red, its log shows the refused login over TLS); the
right password and "Провери и запази" store the account with the server's
SHA-256 as its pin and no password in the clear anywhere in the data folder,
the SMTP side logged in after STARTTLS, the folders and the message are
synced and the title counts one unread. Then from the account's menu:
"Нова папка…" with a Cyrillic name and Enter creates it on the server, and
"Премахни акаунта…" ignores Escape and removes the account on "Премахни".
Usage: account_gui_test.py PATH_TO_CORVIDMAIL PATH_TO_SEED_F1 PATH_TO_MAIL_BED"""
import json
import os
import pathlib
import re
import select
import sqlite3
import subprocess
import sys
from contextlib import contextmanager

HERE = pathlib.Path(__file__).resolve().parent
sys.path.insert(0, str(HERE))
import gui_test as g  # noqa: E402  (its helpers read PROGRAM and SEED_F1 from the same arguments)

MAIL_BED = sys.argv[3]

LOGIN = 'ana'
ADDRESS = 'ana@corvid.test'
PASSWORD = 'Zt7-pQ2x-Lm9w'
WRONG_PASSWORD = 'wrong-pass-1'
SUBJECT = 'Welcome aboard'
MESSAGE = ('From: Ivan Petrov <ivan@corvid.test>\r\nTo: ana@corvid.test\r\nSubject: Welcome aboard\r\n'
           'Date: Wed, 16 Dec 2026 10:00:00 +0000\r\nMessage-ID: <welcome-1@corvid.test>\r\n\r\n'
           'The first letter.\r\n')
FOLDER = 'Отчети'

# Where the controls are drawn at zoom 1 in the Bulgarian interface (window
# coordinates). The editor opens at (60, 60); its label column widens once
# the account-name row shows, which moves the first fields to the right.
MENU_BUTTON = (23, 18)
EMAIL = (330, 107)
PASSWORD_FIELD = (290, 137)      # also inside the field after the column widened
MANUAL = (378, 207)              # "Ръчни настройки"
IN_HOST, IN_PORT = (190, 288), (390, 288)
OUT_HOST, OUT_PORT, OUT_SECURITY = (190, 340), (390, 340), (540, 340)
STARTTLS_ENTRY = (465, 386)      # the second entry of the open security list
ACCOUNT_ROW = (92, 288)          # the account's row in the sidebar, below the local one's
NEW_FOLDER_ENTRY = (88, 47)      # entries of the account's menu, from where it was opened
REMOVE_ENTRY = (88, 98)
EDITOR_TITLE = (0x29, 0x4A, 0x7A)
RED = (0xE8, 0x48, 0x48)


@contextmanager
def mail_bed(root):
    """Runs mail_bed with the user and the message; yields what it printed
    (None when it failed) and stops it by closing its input."""
    message = root / 'message.eml'
    message.write_bytes(MESSAGE.encode())
    proc = subprocess.Popen([MAIL_BED, LOGIN, PASSWORD, str(message)], stdin=subprocess.PIPE,
                            stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
    info = None
    try:
        ready, _, _ = select.select([proc.stdout], [], [], 300)
        line = proc.stdout.readline() if ready else ''
        if line:
            info = json.loads(line)
        else:
            proc.kill()
            print(proc.stderr.read()[-4000:])
        g.check(info is not None, 'mail_bed: Dovecot and Postfix started, the message delivered')
        yield info
    finally:
        if proc.poll() is None:
            proc.stdin.close()
            try:
                proc.wait(timeout=60)
            except subprocess.TimeoutExpired:
                proc.kill()
                proc.wait()


def start_window(root, name):
    env = g.environment(root, DISPLAY=name)
    # The program must meet the test CA as any untrusted issuer.
    for key in ('SSL_CERT_FILE', 'SSL_CERT_DIR'):
        env.pop(key, None)
    return subprocess.Popen([g.PROGRAM], env=env, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)


class Window:
    """Pointer and keys for one window, each step once the window has taken
    the last one (idle, within a bound)."""

    def __init__(self, name, wid, proc):
        self.name, self.wid, self.proc = name, wid, proc

    def move(self, at):
        g.xdotool(self.name, 'mousemove', '--window', self.wid, str(at[0]), str(at[1]))
        g.wait_idle(self.proc, 20)

    def click(self, at, button='1'):
        self.move(at)
        if button == '1':
            g.click(self.name)
        else:
            g.xdotool(self.name, 'click', button)
        g.wait_idle(self.proc, 20)
        # A window that grows to its contents does so in the frame after: a
        # small move draws that frame.
        self.move((at[0] + 1, at[1] + 1))

    def key(self, *keys):
        g.xdotool(self.name, 'key', '--delay', '80', *keys)
        g.wait_idle(self.proc, 20)

    def fill(self, at, text):
        """Replaces a field's text."""
        self.click(at)
        self.key('ctrl+a')
        g.xdotool(self.name, 'type', '--delay', '50', text)
        g.wait_idle(self.proc, 20)

    def area(self, x, y, width, height):
        return g.window_area(self.name, self.wid, x, y, width, height)

    def accent_rows(self, x, top, bottom):
        """The y of the middle of each accent-coloured run down column x."""
        at = self.area(x, top, 1, bottom - top)
        if not at:
            return []
        runs, start = [], None
        for y in range(top, bottom):
            if g.is_accent(at(x, y)):
                start = y if start is None else start
            elif start is not None:
                runs.append((start + y - 1) // 2)
                start = None
        if start is not None:
            runs.append((start + bottom - 1) // 2)
        return runs

    def red_points(self, x, y, width, height):
        at = self.area(x, y, width, height)
        if not at:
            return []
        return [(i, j) for j in range(y, y + height) for i in range(x, x + width) if g.close_to(at(i, j), RED, 30)]


def test_save_button(w):
    """The row of "Провери и запази": the lowest accent button down x 292."""
    rows = w.accent_rows(292, 380, 840)
    return rows[-1] if rows else None


def certificate_box_buttons(w):
    """The row of the certificate box's buttons ("Използвай …" in the accent
    colour at its left), or None while the box is not shown."""
    rows = w.accent_rows(100, 540, 840)
    return rows[0] if rows else None


def db_rows(root, query, args=()):
    path = root / 'data' / 'mail.db'
    if not path.exists():
        return []
    db = sqlite3.connect(f'file:{path}?mode=ro', uri=True)
    try:
        return db.execute(query, args).fetchall()
    except sqlite3.OperationalError:
        return []  # no tables yet
    finally:
        db.close()


def accounts(root):
    return db_rows(root, 'SELECT id, email, cert_pin, secret FROM accounts WHERE email = ?', (ADDRESS,))


def openssl_fingerprint(cert):
    out = subprocess.run(['openssl', 'x509', '-in', cert, '-noout', '-fingerprint', '-sha256'], capture_output=True,
                         text=True, timeout=60).stdout
    return out.strip().split('=', 1)[1].replace(':', '').upper() if '=' in out else None


def files_holding(folder, needle):
    found = []
    for path in folder.rglob('*'):
        try:
            if path.is_file() and needle in path.read_bytes():
                found.append(str(path))
        except OSError:
            pass
    return found


def doveadm(info, *args):
    proc = subprocess.run(['doveadm', '-c', info['doveadm_config'], *args], capture_output=True, text=True,
                          timeout=60)
    return proc.stdout if proc.returncode == 0 else None


def bind_keysyms(name, keysyms):
    """Binds each keysym to a keycode the screen's map leaves empty, so that
    xdotool presses a key of the map and never remaps one while it types."""
    listing = subprocess.run(['xmodmap', '-pke'], env=dict(os.environ, DISPLAY=name), capture_output=True, text=True,
                             timeout=20).stdout
    free = [int(m.group(1)) for m in re.finditer(r'^keycode\s+(\d+) =\s*$', listing, re.M)]
    if len(free) < len(keysyms):
        return False
    args = []
    for code, sym in zip(reversed(free), keysyms):
        args += ['-e', f'keycode {code} = {sym}']
    return subprocess.run(['xmodmap', *args], env=dict(os.environ, DISPLAY=name), timeout=20).returncode == 0


def open_editor(w):
    """The main menu, then its sixth entry "Добави акаунт…"; whether the editor's title bar shows."""
    w.click(MENU_BUTTON)
    opened = g.wait_pixel(w.name, w.wid, 200, 60, lambda p: p == g.MENU_BG, 30) == g.MENU_BG
    picture = g.window_picture(w.name, w.wid) if opened else None
    entries = g.menu_rows(picture)[1] if picture else []
    g.check(len(entries) == 13, f'the main menu shows its 13 entries (got {len(entries)})')
    if len(entries) != 13:
        return False
    w.click((100, sum(entries[5]) // 2))
    shown = g.wait_pixel(w.name, w.wid, 300, 72, lambda p: p == EDITOR_TITLE, 30)
    g.check(shown == EDITOR_TITLE, f'"Добави акаунт…" opens the editor "Нов акаунт" (got {shown})')
    return shown == EDITOR_TITLE


def enter_manual_settings(w, info):
    w.fill(EMAIL, ADDRESS)
    w.fill(PASSWORD_FIELD, WRONG_PASSWORD)
    w.click(MANUAL)
    # The servers' part shows with its buttons at the bottom.
    shown = g.poll(lambda: test_save_button(w), 30)
    g.check(bool(shown), '"Ръчни настройки" shows the servers and "Провери и запази"')
    if not shown:
        return False
    w.fill(IN_HOST, '127.0.0.1')
    w.fill(IN_PORT, str(info['imaps_port']))
    w.fill(OUT_HOST, '127.0.0.1')
    w.click(OUT_SECURITY)
    w.click(STARTTLS_ENTRY)
    # Choosing STARTTLS set the usual port; the submission port replaces it.
    w.fill(OUT_PORT, str(info['submission_port']))
    return True


def dovecot_log(info):
    log = pathlib.Path(info['root']) / 'dovecot.log'
    return log.read_text(errors='replace') if log.exists() else ''


def postfix_log(info):
    log = pathlib.Path(info['root']) / 'postfix.log'
    return log.read_text(errors='replace') if log.exists() else ''


def certificate_then_login(w, root, info):
    """The first test meets the untrusted certificate; accepting it tests
    again and the wrong password is refused. Whether the steps showed."""
    w.click((292, test_save_button(w)))
    box = g.poll(lambda: certificate_box_buttons(w), 60)
    g.check(bool(box), '"Провери и запази" with the untrusted certificate shows the certificate box')
    g.check(not accounts(root), 'the refused certificate stores no account')
    if not box:
        return False
    refused_before = dovecot_log(info).count('auth failed')
    w.click((380, box))  # "Приеми този сертификат", right of "Използвай …"
    refused = g.poll(lambda: dovecot_log(info).count('auth failed') > refused_before, 60)
    g.check(refused, 'accepting the certificate tests again: Dovecot refuses the wrong password over TLS')
    # The box gone and the status line in red above the accepted-certificate note.
    red = g.poll(lambda: (not certificate_box_buttons(w)) and w.red_points(68, 540, 540, 120), 30)
    g.check(bool(red), 'the server\'s refusal is shown in red and the certificate box is gone')
    g.check(not accounts(root), 'the refused login stores no account')
    return True


def test_and_save(w, root, info):
    w.fill(PASSWORD_FIELD, PASSWORD)
    connections_before = postfix_log(info).count('starttls=1 auth=1')
    w.click((292, test_save_button(w)))
    stored = g.poll(lambda: accounts(root), 60)
    g.check(len(stored) == 1, f'the right password and "Провери и запази" store one account (got {len(stored)})')
    if not stored:
        return None
    account_id, _, pin, secret = stored[0]
    fingerprint = openssl_fingerprint(info['cert_file'])
    g.check(bool(fingerprint) and pin == fingerprint,
            f'the account\'s cert_pin is the server\'s SHA-256 (got {pin!r}, openssl {fingerprint!r})')
    g.check(secret is not None and PASSWORD.encode() not in bytes(secret), 'the stored secret is not the password')
    g.check(g.poll(lambda: postfix_log(info).count('starttls=1 auth=1') > connections_before, 30),
            'the test logged in to Postfix after STARTTLS on submission')
    g.check(not files_holding(root / 'data', PASSWORD.encode()),
            f'no file of the data folder holds the password (got {files_holding(root / "data", PASSWORD.encode())})')
    return account_id


def synced(w, root, account_id):
    want = {'INBOX', 'Sent', 'Drafts', 'Trash', 'Junk'}

    def folders():
        paths = {r[0] for r in db_rows(root, 'SELECT path FROM folders WHERE account_id = ?', (account_id,))}
        return paths if want <= paths else None
    found = g.poll(folders, 120)
    g.check(bool(found), f'INBOX, Sent, Drafts, Trash and Junk synced (got {found or folders()})')
    query = ('SELECT m.subject FROM messages m JOIN folders f ON f.id = m.folder_id '
             "WHERE f.account_id = ? AND f.path = 'INBOX'")
    message = g.poll(lambda: db_rows(root, query, (account_id,)), 120)
    g.check(message == [(SUBJECT,)], f'the delivered message is in the INBOX (got {message})')
    title = g.poll(lambda: (lambda t: t if t == 'Corvid Mail Rivorovorori (1)' else None)(
        g.xdotool(w.name, 'getwindowname', w.wid)), 60) or g.xdotool(w.name, 'getwindowname', w.wid)
    g.check(title == 'Corvid Mail Rivorovorori (1)', f'the title counts one unread (got {title!r})')


def account_menu(w, entry):
    w.click(ACCOUNT_ROW, '3')
    w.click((ACCOUNT_ROW[0] + entry[0], ACCOUNT_ROW[1] + entry[1]))


def new_folder(w, info, account_id, root):
    keysyms = ['Cyrillic_O', 'Cyrillic_te', 'Cyrillic_che', 'Cyrillic_ie', 'Cyrillic_i']
    g.check(bind_keysyms(w.name, keysyms), 'the Cyrillic keysyms bound to free keycodes')
    g.wait_idle(w.proc, 20)
    account_menu(w, NEW_FOLDER_ENTRY)
    # The name field has the keyboard from the dialog's first frame.
    w.key('Cyrillic_O', 'Cyrillic_te', 'Cyrillic_che', 'Cyrillic_ie', 'Cyrillic_te', 'Cyrillic_i')
    w.key('Return')
    def mailboxes():
        return (doveadm(info, 'mailbox', 'list', '-u', LOGIN) or '').split('\n')
    listed = g.poll(lambda: FOLDER in mailboxes(), 60)
    g.check(listed, f'"Нова папка…", "{FOLDER}", Enter: doveadm lists it (got {mailboxes()})')
    shown = g.poll(lambda: db_rows(root, 'SELECT name FROM folders WHERE account_id = ? AND name = ?',
                                   (account_id, FOLDER)), 60)
    g.check(bool(shown), f'the new folder is in the store as "{FOLDER}"')


def remove_account(w, root, account_id):
    account_menu(w, REMOVE_ENTRY)
    # The confirmation's "Премахни" in red, centred over the window.
    label = g.poll(lambda: w.red_points(430, 300, 500, 240), 30)
    g.check(bool(label), '"Премахни акаунта…" shows the confirmation with "Премахни" in red')
    if not label:
        return
    w.key('Escape')
    kept = w.red_points(430, 300, 500, 240)
    g.check(bool(kept) and bool(accounts(root)), 'Escape keeps the confirmation and the account')
    xs = [p[0] for p in kept or label]
    ys = [p[1] for p in kept or label]
    w.click(((min(xs) + max(xs)) // 2, (min(ys) + max(ys)) // 2))
    gone = g.poll(lambda: not accounts(root) and not db_rows(
        root, 'SELECT id FROM folders WHERE account_id = ?', (account_id,)), 60)
    g.check(gone, '"Премахни" removes the account and its folders from the store')


def test_account_editor_live():
    root = g.fresh_root()
    with mail_bed(root) as info:
        if not info:
            return
        with g.display(window_manager=True) as name:
            proc = start_window(root, name)
            wid = g.find_window(name)
            ready = g.wait_drawn(name, wid) and g.wait_idle(proc)
            g.check(ready, 'the window drawn and idle')
            w = Window(name, wid, proc)
            if ready and open_editor(w) and enter_manual_settings(w, info) and certificate_then_login(w, root, info):
                account_id = test_and_save(w, root, info)
                if account_id is not None:
                    synced(w, root, account_id)
                    new_folder(w, info, account_id, root)
                    remove_account(w, root, account_id)
            g.stop(proc, 'account editor')


def main():
    test_account_editor_live()
    if g.FAILURES:
        print(f'{len(g.FAILURES)} check(s) failed')
        return 1
    return 0


if __name__ == '__main__':
    sys.exit(main())
