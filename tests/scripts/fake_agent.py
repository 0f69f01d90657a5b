#!/usr/bin/python3
"""A stand-in for an outside AI agent, installed by tests as `claude` or
`codex` (a copy or a link). It writes what it was started with to log.json in
its own folder (the link's folder, not the target's): argv, working folder,
environment, what standard input held, its open descriptors and its process
group. Then it plays scenario.json from that folder, a list of steps:

  ["out", TEXT]            a line on standard output
  ["out_hex", HEX]         raw bytes on standard output (no line end added)
  ["err", TEXT]            a line on standard error
  ["err_lines", N, LEN]    N lines of LEN bytes on standard error
  ["big_out", BYTES, TEXT] one JSON text event padded to about BYTES bytes
  ["sleep", SECONDS]
  ["bg", SECONDS]          a background child that sleeps, holding stdout and stderr
  ["close_out"]            closes standard output (and standard error)
  ["run", [ARGS...]]       runs a program found on PATH; its exit code and
                           output go to the log under "runs"
  ["exit", CODE]
  ["signal", NAME]         kills itself with that signal

The log is rewritten whole after each "run" and at the end ("done": true)."""
import json
import os
import shutil
import signal
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(sys.argv[0]))
LOG = os.path.join(HERE, 'log.json')
record = {
    'argv': sys.argv[1:],
    'cwd': os.getcwd(),
    'env': dict(os.environ),
    'stdin': sys.stdin.read(),
    'fds': sorted(int(f) for f in os.listdir('/proc/self/fd')),
    'pid': os.getpid(),
    'pgid': os.getpgrp(),
    'runs': [],
    'bg': [],
}


def save():
    tmp = LOG + '.tmp'
    with open(tmp, 'w', encoding='utf-8') as f:
        json.dump(record, f, ensure_ascii=False)
    os.replace(tmp, LOG)


def out_bytes(data, fd=1):
    while data:
        n = os.write(fd, data)
        data = data[n:]


save()
steps = []
scenario = os.path.join(HERE, 'scenario.json')
if os.path.exists(scenario):
    with open(scenario, encoding='utf-8') as f:
        steps = json.load(f)

for step in steps:
    kind = step[0]
    if kind == 'out':
        out_bytes((step[1] + '\n').encode())
    elif kind == 'out_hex':
        out_bytes(bytes.fromhex(step[1]))
    elif kind == 'err':
        out_bytes((step[1] + '\n').encode(), 2)
    elif kind == 'err_lines':
        for i in range(step[1]):
            out_bytes((('%03d' % i) + 'x' * (step[2] - 3) + '\n').encode(), 2)
    elif kind == 'big_out':
        text = 'x' * step[1]
        line = json.dumps({'type': 'assistant', 'message': {'content': [{'type': 'text', 'text': step[2] + text}]}})
        out_bytes((line + '\n').encode())
    elif kind == 'sleep':
        time.sleep(step[1])
    elif kind == 'bg':
        child = subprocess.Popen(['sleep', str(step[1])], stdin=subprocess.DEVNULL)
        record['bg'].append(child.pid)
        save()
    elif kind == 'close_out':
        os.close(1)
        os.close(2)
        record['closed'] = True
        save()
    elif kind == 'run':
        args = list(step[1])
        found = shutil.which(args[0])
        entry = {'args': args, 'found': found}
        if found:
            done = subprocess.run([found] + args[1:], capture_output=True, stdin=subprocess.DEVNULL)
            entry.update(code=done.returncode, out=done.stdout.decode('utf-8', 'replace'),
                         err=done.stderr.decode('utf-8', 'replace'))
        record['runs'].append(entry)
        save()
    elif kind == 'exit':
        record['done'] = True
        save()
        os._exit(step[1])
    elif kind == 'signal':
        record['done'] = True
        save()
        os.kill(os.getpid(), getattr(signal, 'SIG' + step[1]))
        time.sleep(10)

record['done'] = True
save()
