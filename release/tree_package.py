# SPDX-FileCopyrightText: 2027 the greet authors
#
# SPDX-License-Identifier: MIT

"""What the writers of a build tree's packages (release/deb.py,
release/tgz.py) share: their command line, --tree TREE --out DIR; the
tree's greet-build.json; running a command; and the packages' time."""

import argparse
import os
import subprocess
import sys

import build_info


class Writer:
    """A package writer named PROGRAM, which its messages start with."""

    def __init__(self, program):
        self.program = program

    def fail(self, message):
        sys.exit(f"{self.program}: {message}")

    def run(self, command, **kwargs):
        """COMMAND's standard output; its failure ends the program."""
        result = subprocess.run(command, stdin=subprocess.DEVNULL, capture_output=True, text=True,
                                **kwargs)
        if result.returncode != 0:
            self.fail(f"{' '.join(command)} failed:\n{result.stdout}{result.stderr}")
        return result.stdout

    def command_line(self, description):
        """The arguments, the tree's absolute path and its greet-build.json."""
        parser = argparse.ArgumentParser(description=description)
        parser.add_argument("--tree", required=True)
        parser.add_argument("--out", required=True)
        args = parser.parse_args()
        tree = os.path.abspath(args.tree)
        try:
            return args, tree, build_info.load(tree)
        except build_info.Error as e:
            self.fail(str(e))

    def changelog(self, source, field):
        """FIELD of the newest entry of SOURCE's changelog."""
        return self.run(["dpkg-parsechangelog", "-l", os.path.join(source, "changelog"),
                         "-S", field]).strip()

    def epoch(self, source):
        """The packages' time: SOURCE_DATE_EPOCH, else the changelog's."""
        return int(os.environ.get("SOURCE_DATE_EPOCH") or self.changelog(source, "Timestamp"))
