#!/usr/bin/python3

# SPDX-FileCopyrightText: 2027 the greet authors
#
# SPDX-License-Identifier: MIT

"""Write the .tar.gz of a built tree.

    release/tgz.py --tree TREE --out DIR

Writes DIR/greet-VERSION-SYSTEM.tar.gz, the name TREE's greet-build.json
gives, with its SHA-256 in DIR/greet-VERSION-SYSTEM.tar.gz.sha256, and
prints the archive's path. The archive holds what `cmake --install TREE
--strip` installs, under one directory named as the archive: directories
rwxr-xr-x, files rw-r--r-- (rwxr-xr-x where installed executable), in name
order, owned by 0/0 (numbers only) and of the time SOURCE_DATE_EPOCH (else
the changelog's), so that the same tree always gives the same archive,
whatever the umask. Needs cmake, gzip and dpkg-parsechangelog. Never reads
standard input; exits non-zero on failure.
"""

import hashlib
import os
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import tarball  # noqa: E402
import tree_package  # noqa: E402


WRITER = tree_package.Writer("tgz.py")
fail, run = WRITER.fail, WRITER.run


def entries(stage, top):
    """TOP and everything under it in STAGE, as tarball.tar takes them: each
    directory before what it holds, the entries of each in name order."""
    found = []
    for directory, subdirectories, names in os.walk(os.path.join(stage, top)):
        relative = os.path.relpath(directory, stage)
        found.append((relative, None))
        for name in names:
            path = os.path.join(directory, name)
            with open(path, "rb") as f:
                found.append((os.path.join(relative, name),
                              (f.read(), bool(os.stat(path).st_mode & 0o111))))
    return sorted(found, key=lambda entry: entry[0].split("/"))


def main():
    args, tree, info = WRITER.command_line(__doc__.split("\n")[0])
    name = info["package"]["archive_file"]
    if not name:
        fail(f"{tree}'s greet-build.json names no .tar.gz")
    top = name.removesuffix(".tar.gz")
    epoch = WRITER.epoch(info["source_dir"])
    # Installed where the archive's top directory is, whatever DESTDIR says;
    # strip writes the time into a PE program's header: the archive's.
    env = {k: v for k, v in os.environ.items() if k != "DESTDIR"}
    env["SOURCE_DATE_EPOCH"] = str(epoch)
    with tempfile.TemporaryDirectory(prefix="tgz-stage.", dir=tree) as stage:
        run(["cmake", "--install", tree, "--strip", "--prefix", os.path.join(stage, top)],
            env=env)
        # Names as GNU tar --numeric-owner leaves them: empty, read as 0/0.
        data = tarball.tar(entries(stage, top), epoch, owner="")
    # gzip -9n, as the manual page inside: the bytes the tree's archive has
    # always had (Python's gzip compresses them otherwise).
    gzipped = subprocess.run(["gzip", "-9n"], input=data, capture_output=True)
    if gzipped.returncode != 0:
        fail(f"gzip -9n failed: {gzipped.stderr.decode(errors='replace')}")
    archive = gzipped.stdout
    os.makedirs(args.out, exist_ok=True)
    path = os.path.join(os.path.abspath(args.out), name)
    with open(path + ".tmp", "wb") as f:
        f.write(archive)
    os.replace(path + ".tmp", path)
    with open(path + ".sha256", "w", encoding="utf-8") as f:
        f.write(f"{hashlib.sha256(archive).hexdigest()}  {name}\n")
    print(path)


if __name__ == "__main__":
    main()
