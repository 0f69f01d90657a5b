#!/usr/bin/env python3
"""The drawn icon gives the same bytes from every build: g++ at -O0 and -O2
(with FMA instructions allowed) and clang 14, each with the build's flag
against floating-point contraction. Usage: icon_builds.py SRC_DIR"""
import hashlib
import os
import shutil
import subprocess
import sys
import tempfile

src = sys.argv[1]
builds = [("g++", ["-O0"]), ("g++", ["-O2", "-mfma"]), ("clang++-14", ["-O2", "-mfma"])]
digests = {}
with tempfile.TemporaryDirectory() as tmp:
    for compiler, opts in builds:
        if shutil.which(compiler) is None:
            print(f"{compiler} is missing", file=sys.stderr)
            sys.exit(1)
        exe = os.path.join(tmp, f"dump-{compiler}-{'-'.join(o.strip('-') for o in opts)}")
        subprocess.run([compiler, "-std=c++20", *opts, "-ffp-contract=off", "-I", os.path.join(src, "src"),
                        os.path.join(src, "tests/scripts/icon_dump.cpp"), os.path.join(src, "src/platform/app_icon.cpp"),
                        "-o", exe], check=True)
        out = subprocess.run([exe], check=True, capture_output=True).stdout
        digests[f"{compiler} {' '.join(opts)}"] = hashlib.sha256(out).hexdigest()
for name, d in digests.items():
    print(name, d)
if len(set(digests.values())) != 1:
    print("the builds disagree", file=sys.stderr)
    sys.exit(1)
