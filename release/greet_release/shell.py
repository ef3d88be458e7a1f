# SPDX-FileCopyrightText: 2027 the greet authors
#
# SPDX-License-Identifier: MIT

"""Running the release's commands: on the terminal, or into a step's log."""

import os
import subprocess
import sys


class Failure(Exception):
    """A step of the release failed; the message says what and why."""


class Shell:
    """Runs commands with standard input closed. LOG, an open file, takes
    their output and the step lines; without it they go to the terminal.
    ENV is the environment (else this process's), NAME what a step line
    names ("release" on the terminal, a target's preset in its log)."""

    def __init__(self, name="release", log=None, env=None):
        self.name = name
        self.log = log
        self.env = env
        self.current = ""  # the step being run, which a failure names

    def say(self, text):
        print(text, file=self.log or sys.stdout, flush=True)

    def step(self, text):
        self.current = text
        self.say(f"\n--> {self.name}: {text}" if self.log else f"\n==> {self.name}: {text}")

    def where(self):
        """The step being run, as a failure's message begins."""
        return f"{self.current}: " if self.current else ""

    def _run(self, cmd, cwd, stdout):
        if self.log:
            self.log.flush()
        try:
            done = subprocess.run([str(arg) for arg in cmd], stdin=subprocess.DEVNULL,
                                  stdout=stdout, stderr=self.log, env=self.env, cwd=cwd)
        except OSError as e:
            raise Failure(f"{self.where()}cannot run {cmd[0]}: {e.strerror}") from None
        if done.returncode:
            shown = "above" if not self.log else "in the log"
            # A Python script is named, not the Python that runs it.
            named = cmd[1] if os.path.basename(str(cmd[0])).startswith("python") else cmd[0]
            raise Failure(f"{self.where()}{os.path.basename(str(named))} failed "
                          f"(status {done.returncode}; its output is {shown})")
        return done.stdout

    def run(self, *cmd, cwd=None, quiet=False):
        """Runs CMD; QUIET drops its standard output."""
        self._run(cmd, cwd, subprocess.DEVNULL if quiet else self.log)

    def output(self, *cmd, cwd=None):
        """Runs CMD and gives its standard output, without the last line end."""
        return self._run(cmd, cwd, subprocess.PIPE).decode().rstrip("\n")
