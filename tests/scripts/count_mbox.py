#!/usr/bin/env python3
"""Reads an MBOX file with Python's mailbox module and prints the number of
messages on the first line, then each message's Subject on a line of its own."""
import mailbox
import sys

box = mailbox.mbox(sys.argv[1], create=False)
keys = list(box.keys())
print(len(keys))
for key in keys:
    print(box[key].get("Subject", ""))
