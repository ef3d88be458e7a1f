#!/usr/bin/python3

# SPDX-FileCopyrightText: 2026 the greet authors
#
# SPDX-License-Identifier: MIT

"""Check that a program makes only system calls an old Linux already has.

    release/check-syscalls.py --minimum VERSION [--table FILE] -- [RUNNER...] PROGRAM

Runs PROGRAM twice, as a user would and with its output on /dev/full (its
error path), and records every system call it makes: natively under
strace, or, where RUNNER is a qemu user-mode emulator, with qemu's own
-strace log. Each call must be one that Linux VERSION has: the table of
syscalls(2) (FILE, by default manpages-dev's) gives the version that
brought each call in. A call the table does not know, or one newer than
VERSION, fails the check, named with its version. The program's own
output is not checked here (release/check-behaviour does that).

Prints the calls and their versions; exits non-zero on failure. Needs
strace for a native program and manpages-dev. Never reads standard input.
"""

import argparse
import gzip
import os
import re
import subprocess
import sys
import tempfile

TABLE = "/usr/share/man/man2/syscalls.2.gz"
TIMEOUT = 60


def fail(message):
    sys.exit(f"check-syscalls.py: {message}")


def version_key(text):
    return [int(part) for part in text.split(".")]


def read_table(path):
    """syscalls(2)'s table: call -> the Linux version that brought it in."""
    if not os.path.isfile(path):
        fail(f"no {path}: install manpages-dev (apt-get install manpages-dev)")
    with (gzip.open if path.endswith(".gz") else open)(path, "rt", encoding="utf-8") as f:
        text = f.read()
    table = {}
    # Rows: "\fBname\fP(2)<TAB>version<TAB>notes"; where the version is
    # left empty, the notes (a T{ ... T} block) tell it, as for pread64:
    # "Added as "pread" in 2.2; renamed "pread64" in 2.6". The latest
    # version the notes name is taken, which may be later than need be,
    # never earlier.
    row = re.compile(r"^\\fB([a-z0-9_]+)\\fP\(2\)\t([0-9]+(?:\.[0-9]+)*)?(\tT\{\n(.*?)\nT\})?",
                     re.M | re.S)
    for m in row.finditer(text):
        version = m.group(2)
        if not version and m.group(4):
            named = re.findall(r"\b([0-9]+\.[0-9]+(?:\.[0-9]+)*)\b", m.group(4))
            version = max(named, key=version_key) if named else None
        if version:
            table.setdefault(m.group(1), version)
    if len(table) < 300:
        fail(f"{path} gives only {len(table)} system calls: not the table this reads")
    return table


def calls_of(runner, program, stdout):
    """The names of the system calls one run makes."""
    with tempfile.TemporaryDirectory() as scratch:
        log = os.path.join(scratch, "calls")
        emulated = bool(runner) and os.path.basename(runner[0]).startswith("qemu-")
        if emulated:
            # qemu's log: "PID name(arguments) = result", one call a line.
            command = [runner[0], "-d", "strace", "-D", log, *runner[1:], program]
        else:
            # strace's: "name(arguments) = result"; the runner (env) is left
            # out, so that only the program's own calls are counted.
            command = ["strace", "-qq", "-f", "-o", log, program]
        with open(stdout, "wb") as out:
            try:
                subprocess.run(command, stdin=subprocess.DEVNULL, stdout=out,
                               stderr=subprocess.DEVNULL, timeout=TIMEOUT)
            except FileNotFoundError:
                fail(f"cannot run {command[0]}: install strace (apt-get install strace)")
            except subprocess.TimeoutExpired:
                fail(f"{program} did not end within {TIMEOUT} s under {command[0]}")
        with open(log, encoding="utf-8", errors="replace") as f:
            lines = f.read().splitlines()
    pattern = r"^\d+ ([a-z0-9_]+)\(" if emulated else r"^(?:\d+ +)?([a-z0-9_]+)\("
    calls = []
    for line in lines:
        m = re.match(pattern, line)
        if m:
            calls.append(m.group(1))
        elif line.strip() and not re.match(r"^(?:\d+ +)?(?:\+\+\+ |--- | = )", line):
            # Exits, signals and a result on a line of its own are not calls;
            # anything else (an unknown call) is not to be passed over.
            fail(f"cannot read this line of {command[0]}'s record of {program}: {line}")
    if not calls:
        fail(f"no system call of {program} was recorded by {command[0]}")
    return calls


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--minimum", required=True)
    parser.add_argument("--table", default=TABLE)
    parser.add_argument("command", nargs="+")
    args = parser.parse_args()
    if not re.fullmatch(r"[0-9]+(\.[0-9]+)*", args.minimum):
        fail(f"--minimum {args.minimum} is not a Linux version")
    *runner, program = args.command
    if runner == ["env"]:
        runner = []
    table = read_table(args.table)

    seen = {}
    with tempfile.TemporaryDirectory() as scratch:
        for case, stdout in (("greets", os.path.join(scratch, "out")),
                             ("fails to write", "/dev/full")):
            for call in calls_of(runner, program, stdout):
                seen.setdefault(call, case)
    newer, unknown = [], []
    for call in sorted(seen):
        version = table.get(call)
        if version is None:
            unknown.append(call)
        elif version_key(version) > version_key(args.minimum):
            newer.append(f"{call} (Linux {version})")
    if unknown:
        fail(f"{program} makes system calls syscalls(2) does not list: {', '.join(unknown)}")
    if newer:
        fail(f"{program} makes system calls that Linux {args.minimum} lacks: {', '.join(newer)}")
    print(f"{os.path.basename(program)}: {len(seen)} system calls, all in Linux {args.minimum}: "
          + ", ".join(f"{c} ({table[c]})" for c in sorted(seen)))


if __name__ == "__main__":
    main()
