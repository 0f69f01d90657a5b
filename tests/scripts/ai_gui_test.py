#!/usr/bin/env python3
"""The AI panel as a user meets it: the real window program under Xvfb on
fixture F1 with a stand-in agent (fake_agent.py installed as `claude` on
PATH). Ctrl+I opens the pane, xdotool types a request and Enter sends it; the
checks wait for what the window draws (the request bubble, the answer's text,
the grey tool line, the red error line) and then read the agent's log (its
argument table, working folder, PATH, standard input, the companion calls it
made) and the store (the message it pinned through the companion). A second
run sends a prompt through CORVID_SHOT_AI; a third closes the window during a
run and looks for what is left of the agent's process group.
Usage: ai_gui_test.py PATH_TO_CORVIDMAIL PATH_TO_SEED_F1 PATH_TO_CORVIDMAIL_CLI"""
import json
import os
import pathlib
import shutil
import sqlite3
import sys
import time

import gui_test as g

HERE = pathlib.Path(__file__).resolve().parent
PROGRAM_DIR = pathlib.Path(sys.argv[1]).resolve().parent
CLI = pathlib.Path(sys.argv[3]).resolve()

# The AI pane at 1360 x 840: 380 wide left of the 40-point strip, margins 12
# and 8; the toolbar's bottom at 76.
PANE_LEFT, PANE_RIGHT, PANE_TOP, PANE_BOTTOM = 1360 - 40 - 380, 1360 - 40, 76, 840
FILL = (30, 31, 34)
BUBBLE = (115, 61, 15)   # (101, 47, 0, 140) premultiplied over the dark fill
RED = (232, 72, 72)
GREY = (154, 155, 161)


def install_agent(root, steps):
    """fake_agent.py as `claude` in a folder of its own, with its scenario."""
    bin_dir = root / 'agent'
    bin_dir.mkdir(exist_ok=True)
    exe = bin_dir / 'claude'
    shutil.copy(HERE / 'fake_agent.py', exe)
    exe.chmod(0o755)
    (bin_dir / 'scenario.json').write_text(json.dumps(steps), encoding='utf-8')
    log = bin_dir / 'log.json'
    if log.exists():
        log.unlink()
    return bin_dir


def agent_log(bin_dir, done=True):
    try:
        record = json.loads((bin_dir / 'log.json').read_text(encoding='utf-8'))
    except (OSError, ValueError):
        return None
    return record if record.get('done') or not done else None


def agent_env(root, bin_dir):
    # The companion in the program's folder is what the agent must reach; a
    # build tree keeps it in another folder, so a copy goes beside the program
    # only when it is not there already.
    return dict(PATH=f'{bin_dir}:/usr/bin:/bin')


def pane_pixels(name, wid):
    return g.window_area(name, wid, PANE_LEFT, PANE_TOP, PANE_RIGHT - PANE_LEFT, PANE_BOTTOM - PANE_TOP)


# The conversation's rows: under the header, above the input box and its row.
CHAT_TOP, CHAT_BOTTOM = PANE_TOP + 50, PANE_BOTTOM - 110


def rows_with(at, want, x0=PANE_LEFT + 12, x1=PANE_RIGHT - 12):
    """The window rows of the conversation holding a pixel for which want(colour) holds."""
    return [y for y in range(CHAT_TOP, CHAT_BOTTOM) if any(want(at(x, y)) for x in range(x0, x1, 1))]


def message_pinned(root, message_id):
    db = sqlite3.connect(f"file:{root / 'data' / 'mail.db'}?mode=ro", uri=True)
    row = db.execute('SELECT pinned FROM messages WHERE id=?', (message_id,)).fetchone()
    db.close()
    return row and row[0] == 1


def unpinned_message(root):
    db = sqlite3.connect(f"file:{root / 'data' / 'mail.db'}?mode=ro", uri=True)
    row = db.execute('SELECT id FROM messages WHERE pinned=0 ORDER BY id LIMIT 1').fetchone()
    db.close()
    return row[0]


def group_alive(pgid):
    for entry in pathlib.Path('/proc').iterdir():
        if not entry.name.isdigit():
            continue
        try:
            stat = (entry / 'stat').read_text()
        except OSError:
            continue
        fields = stat.rsplit(')', 1)[1].split()
        if int(fields[2]) == pgid and fields[0] not in ('Z', 'X'):
            return True
    return False


def test_request_answer_and_companion():
    root = g.seeded_root()
    message = unpinned_message(root)
    companion = str(PROGRAM_DIR / 'corvidmail-cli')
    tool = {'type': 'tool_use', 'input': {'command': f'{companion} pin {message} --on --json'}}
    steps = [
        ['run', ['corvidmail-cli', 'stats', '--json']],
        ['run', ['corvidmail-cli', 'pin', str(message), '--on', '--json']],
        ['out', json.dumps({'type': 'system', 'subtype': 'init', 'session_id': 'S1'})],
        ['out', json.dumps({'type': 'assistant', 'message': {'content': [
            {'type': 'text', 'text': 'Pinned the **oldest** message for you. ' * 3}, tool]}})],
        ['out', json.dumps({'type': 'result', 'is_error': True, 'result': 'Quota reached'})],
        ['exit', 0],
    ]
    bin_dir = install_agent(root, steps)
    with g.display(window_manager=False) as name:
        proc = g.start(root, name, **agent_env(root, bin_dir))
        wid = g.find_window(name)
        if not g.wait_drawn(name, wid):
            g.stop(proc, 'AI panel')
            return
        g.xdotool(name, 'key', 'ctrl+i')
        opened = g.wait_pixel(name, wid, PANE_LEFT + 200, PANE_TOP + 300, lambda p: p == FILL, 30)
        g.check(opened == FILL, f'Ctrl+I opens the AI pane on its dark fill {FILL} (got {opened})')
        # The box has the focus: typing fills it and Enter sends.
        g.xdotool(name, 'mousemove', '--window', wid, str(PANE_LEFT + 100), str(PANE_TOP + 200))
        time.sleep(0.5)
        g.xdotool(name, 'type', '--delay', '40', 'pin the oldest message')
        time.sleep(0.3)
        g.xdotool(name, 'key', 'Return')

        log = g.poll(lambda: agent_log(bin_dir), 90)
        g.check(log is not None, 'the agent ran to its end')

        def drawn_all():
            at = pane_pixels(name, wid)
            if not at:
                return None
            bubble = rows_with(at, lambda p: g.close_to(p, BUBBLE, 12))
            red = rows_with(at, lambda p: g.close_to(p, RED, 30))
            grey = rows_with(at, lambda p: g.close_to(p, GREY, 12))
            return (bubble, red, grey) if bubble and red and grey else None
        found = g.poll(drawn_all, 60)
        g.check(found is not None, 'the request bubble, a grey tool line and a red error line are drawn')
        if found:
            bubble, red, _ = found
            at = pane_pixels(name, wid)
            # The answer: rows of the text colour between the request and the error.
            answer = [y for y in rows_with(at, lambda p: min(p) >= 200) if max(bubble) < y < min(red)]
            g.check(len(answer) >= 20, f'the answer is drawn under the request, wrapped onto lines ({len(answer)} rows)')
            # The tool line: grey rows without the answer's colour, after the answer.
            tool_rows = [y for y in rows_with(at, lambda p: g.close_to(p, GREY, 24))
                         if answer and max(answer) < y < min(red)
                         and not any(min(at(x, y)) >= 200 for x in range(PANE_LEFT + 12, PANE_RIGHT - 12))]
            g.check(len(tool_rows) >= 2, f'a grey tool line between the answer and the error ({len(tool_rows)} rows)')
            middle = (min(bubble) + max(bubble)) // 2
            bubble_x = [x for x in range(PANE_LEFT, PANE_RIGHT) if g.close_to(at(x, middle), BUBBLE, 12)]
            g.check(bool(bubble_x) and max(bubble_x) >= PANE_RIGHT - 14 and min(bubble_x) > PANE_LEFT + 100,
                    f'the bubble stands on the right edge (from {min(bubble_x) if bubble_x else None} '
                    f'to {max(bubble_x) if bubble_x else None})')

        if log:
            argv, env = log['argv'], log['env']
            g.check(len(argv) == 21 and argv[0] == '-p' and argv[2:5] == ['--output-format', 'stream-json', '--verbose'],
                    f'Claude gets its 21 arguments (got {len(argv)})')
            g.check(argv[1].endswith(']\n\npin the oldest message'), 'the request ends the prompt argument')
            g.check(log['cwd'] == str(root / 'data' / 'ai'), f'the agent works in <data>/ai (got {log["cwd"]})')
            g.check(env.get('PATH', '').split(':')[0] == str(PROGRAM_DIR),
                    f'the program folder is first on PATH (got {env.get("PATH")})')
            g.check(log['stdin'] == '', 'standard input is at its end at once')
            runs = log['runs']
            stats_ok = len(runs) >= 1 and runs[0].get('code') == 0
            g.check(stats_ok, f'corvidmail-cli stats --json works from the agent (got {runs[:1]})')
            g.check(g.poll(lambda: message_pinned(root, message), 30),
                    f'the message pinned through the companion is pinned in mail.db')
        g.stop(proc, 'AI panel')


def test_shot_prompt_runs():
    root = g.seeded_root()
    bin_dir = install_agent(root, [['out', json.dumps({'type': 'assistant', 'message': {'content': [
        {'type': 'text', 'text': 'Hello'}]}})]])
    code, shot = g.run_shot(root, CORVID_SHOT_AI='count my mail', CORVID_SHOT_WAIT='8000', **agent_env(root, bin_dir))
    log = agent_log(bin_dir)
    g.check(code == 0 and log is not None and log['argv'][1].endswith('\n\ncount my mail'),
            f'CORVID_SHOT_AI with a prompt runs it (exit {code}, log {bool(log)})')


def test_closing_the_window_ends_the_agent():
    root = g.seeded_root()
    bin_dir = install_agent(root, [['bg', 120], ['sleep', 120]])
    with g.display(window_manager=False) as name:
        proc = g.start(root, name, CORVID_SHOT=str(root / 'shot.png'), CORVID_SHOT_WAIT='600000',
                       CORVID_SHOT_AI='wait for ever', **agent_env(root, bin_dir))
        wid = g.find_window(name)
        g.wait_drawn(name, wid)
        started = g.poll(lambda: agent_log(bin_dir, done=False) and (bin_dir / 'log.json').exists()
                         and agent_log(bin_dir, done=False), 90)
        g.check(bool(started), 'the agent started from the screenshot prompt')
        # Its background child has started too.
        started = g.poll(lambda: (lambda r: r if r and r.get('bg') else None)(agent_log(bin_dir, done=False)), 30)
        # The window's own close button (no tray here: closing ends the program).
        g.xdotool(name, 'mousemove', '--window', wid, '1337', '18')
        # The click once the button shows that the pointer is over it.
        hover = g.wait_pixel(name, wid, 1352, 6, lambda p: p != g.TOP_BAR[0], 30)
        g.check(hover is not None and hover != g.TOP_BAR[0], f'the close button lights up under the pointer (got {hover})')
        g.click(name)
        g.finish(proc, 'closing during a run')
        if started:
            pgid = started['pgid']
            g.check(g.poll(lambda: not group_alive(pgid), 30), 'no process of the agent\'s group is left')


RULE = (0x2E, 0x30, 0x35)
LIST_FILL = (0x1A, 0x1B, 0x1E)
BUTTON = (0x2B, 0x2D, 0x32)
WINDOW_W, STRIP = 1360, 40


def is_grey_text(p):
    """A pixel of grey text over the pane's fill (grey blends stay grey)."""
    return abs(p[0] - p[1]) < 12 and abs(p[1] - p[2]) < 12 and p[0] > 60 and p != RULE


def is_orange(p):
    return p[0] > 100 and p[0] - p[2] > 70 and p[1] < p[0] - 30


def pane_layout(at, width):
    """What the pane at `width` shows of its layout: the rule on its left edge,
    the reader's width, the suggestions' frames (top, bottom) down a column
    inside their rounded corners, and the key hint's and Send's extents in
    the bottom row."""
    left, right = WINDOW_W - STRIP - width, WINDOW_W - STRIP
    rule = all(at(left, y) == RULE for y in (150, 400, 700, 830)) and at(left + 1, 400) == FILL
    x = left
    while x > 200 and at(x - 1, 835) != LIST_FILL:
        x -= 1
    reader = left - x
    frames, top = [], None
    for y in range(PANE_TOP + 40, 640):
        inside = at(left + 12 + 7, y) == BUTTON
        if inside and top is None:
            top = y
        elif not inside and top is not None:
            frames.append((top, y - 1))
            top = None
    # The row under the prompt box: the lowest rows holding Send's orange.
    send_rows = [y for y in range(PANE_BOTTOM - 80, PANE_BOTTOM) if any(is_orange(at(x, y)) for x in range(right - 80, right))]
    send_left = None
    if send_rows:
        middle = (send_rows[0] + send_rows[-1]) // 2
        send_left = min(x for x in range(left, right) if is_orange(at(x, middle)))
    band = range(send_rows[0], send_rows[-1] + 1) if send_rows else range(0)
    # The hint's last column left of the button (a hint running under the
    # button would show up to its edge, cut there).
    hint_right = max((x for y in band for x in range(left + 12, send_left or right) if is_grey_text(at(x, y))),
                     default=None)
    return dict(rule=rule, reader=reader, frames=frames, send_left=send_left, hint_right=hint_right)


def suggestion_texts(at, width, frames):
    """For each suggestion frame: the columns of its text (first, last) and the
    number of text lines in it."""
    left, right = WINDOW_W - STRIP - width + 12, WINDOW_W - STRIP - 12
    out = []
    for top, bottom in frames:
        xs = [x for y in range(top + 2, bottom - 1) for x in range(left + 2, right - 2) if min(at(x, y)) > 120]
        rows = [y for y in range(top + 2, bottom - 1) if any(min(at(x, y)) > 120 for x in range(left + 2, right - 2))]
        lines = sum(1 for i, y in enumerate(rows) if i == 0 or y != rows[i - 1] + 1)
        out.append((min(xs, default=None), max(xs, default=None), lines))
    return out


def test_pane_widths_in_bulgarian():
    """F1 in Bulgarian, the pane opened on its introduction: at 380 and, after
    dragging its edge, at its largest and at 300 the suggestions wrap inside
    it from the left, the key hint ends before "Изпрати", a 1-point rule
    parts it from the reader, and the reader keeps at least 340 points."""
    root = g.seeded_root()
    g.update_settings(root, english=False)
    with g.display(window_manager=False) as name:
        proc = g.start(root, name, PATH='/usr/bin:/bin')
        wid = g.find_window(name)
        if not (g.wait_drawn(name, wid) and g.wait_idle(proc)):
            g.stop(proc, 'AI pane widths')
            return
        g.xdotool(name, 'key', 'ctrl+i')
        g.wait_idle(proc, 20)
        edge = WINDOW_W - STRIP - 380

        def layout_at(width):
            def ready():
                at = g.window_area(name, wid, 0, 0, WINDOW_W, 840)
                shown = at and pane_layout(at, width)
                return (at, shown) if shown and shown['rule'] and len(shown['frames']) == 4 else None
            return g.poll(ready, 60)

        for width, drag_to in ((380, None), (430, 200), (300, WINDOW_W - STRIP - 300)):
            if drag_to is not None:
                g.xdotool(name, 'mousemove', '--window', wid, str(edge), '500')
                g.wait_idle(proc, 20)
                # Each step drawn before the next: the press must land on the edge.
                g.xdotool(name, 'mousedown', '1')
                g.wait_idle(proc, 20)
                g.xdotool(name, 'mousemove', '--window', wid, str(drag_to), '500')
                g.wait_idle(proc, 20)
                g.xdotool(name, 'mouseup', '1')
                # Away from the pane, so that no suggestion shows its hover fill.
                g.xdotool(name, 'mousemove', '--window', wid, '400', '820')
            found = layout_at(width)
            g.check(found is not None, f'{width}: the pane shows its rule at its left edge and four suggestions')
            if not found:
                break
            edge = WINDOW_W - STRIP - width
            at, shown = found
            g.check(shown['reader'] >= 340, f'{width}: the reader keeps 340 points (got {shown["reader"]})')
            texts = suggestion_texts(at, width, shown['frames'])
            left, right = edge + 12, WINDOW_W - STRIP - 12
            for i, (first, last, lines) in enumerate(texts):
                g.check(first is not None and first <= left + 14 and last <= right - 8,
                        f'{width}: suggestion {i + 1} starts at the left and ends inside its frame (got {first}..{last})')
            g.check(texts[2][2] >= 2 and texts[1][2] == 1,
                    f'{width}: the third suggestion wraps onto more lines, the second is one (got {texts})')
            g.check(shown['send_left'] is not None and shown['hint_right'] is not None
                    and shown['hint_right'] < shown['send_left'] - 3,
                    f'{width}: the key hint ends before Изпрати (hint to {shown["hint_right"]}, '
                    f'button from {shown["send_left"]})')
        g.stop(proc, 'AI pane widths')


def main():
    test_request_answer_and_companion()
    test_shot_prompt_runs()
    test_closing_the_window_ends_the_agent()
    test_pane_widths_in_bulgarian()
    if g.FAILURES:
        print(f'{len(g.FAILURES)} check(s) failed')
        return 1
    return 0


if __name__ == '__main__':
    sys.exit(main())
