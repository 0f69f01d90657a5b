#!/usr/bin/env python3
"""Writes a CTest file with one test per GoogleTest suite of a test program, so
that a suite's tests run in one process (sharing what its set-up starts, such
as the mail servers) while suites run side by side.
Usage: suite_tests.py PROGRAM OUT_FILE PREFIX LABEL TIMEOUT WORKING_DIR"""
import subprocess
import sys


def bracket(text):
    return '[==[' + text + ']==]'


def main():
    program, out_file, prefix, label, timeout, workdir = sys.argv[1:7]
    listing = subprocess.run([program, '--gtest_list_tests'], capture_output=True, text=True, timeout=300)
    if listing.returncode != 0:
        sys.stderr.write(listing.stdout + listing.stderr)
        return 1
    suites = []
    for line in listing.stdout.splitlines():
        # Suite lines start at the margin and end in '.'; a typed or
        # parameterized suite adds a comment after it.
        if line and not line.startswith(' '):
            suite = line.split('#', 1)[0].strip()
            if suite.endswith('.') and suite[:-1] not in suites:
                suites.append(suite[:-1])
    lines = []
    for suite in suites:
        name = bracket(f'{prefix}:{suite}')
        lines.append(f'add_test({name} {bracket(program)} {bracket("--gtest_filter=" + suite + ".*")})')
        # Suites against real servers take long: without an earlier run's
        # timings they start before the unit tests (after the window checks).
        lines.append(f'set_tests_properties({name} PROPERTIES LABELS {label} TIMEOUT {timeout} COST 500 '
                     f'WORKING_DIRECTORY {bracket(workdir)})')
    with open(out_file, 'w') as f:
        f.write('\n'.join(lines) + '\n')
    return 0


if __name__ == '__main__':
    sys.exit(main())
