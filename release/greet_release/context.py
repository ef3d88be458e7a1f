# SPDX-FileCopyrightText: 2027 the greet authors
#
# SPDX-License-Identifier: MIT

"""What every step of a release is given."""

import os


class Release:
    """One release: WORK is its work directory, HERE the release/ of the
    git checkout it is made of; the rest is set as the steps learn it."""

    def __init__(self, work, here, checked):
        self.work = work
        self.here = here
        self.checked = checked
        self.dist = os.path.join(work, "dist.incomplete")  # dist/ once every step has passed
        self.final = os.path.join(work, "dist" if checked else "dist.unchecked")
        self.jobs = 1  # how many steps run at once
        self.logs = os.path.join(work, "logs")
        self.python = os.environ.get("GREET_PYTHON") or "/usr/bin/python3"
        self.source = None  # the unpacked source release, which the builds are of
        self.version = None
        self.targets = []  # plan.Target, each
        self.files = None  # plan.Files

    def script(self, name):
        """release/NAME of the unpacked source release."""
        return os.path.join(self.source, "release", name)

    def own(self, name):
        """release/NAME of the git checkout."""
        return os.path.join(self.here, name)
