#!/usr/bin/python3

# SPDX-FileCopyrightText: 2027 the greet authors
#
# SPDX-License-Identifier: MIT

"""Make the whole release of the committed sources, for every target:

    release/make_release.py WORK_DIR    (what `cmake --workflow --preset release` runs)

The files, the steps and the settings are described in greet_release/
(its __init__.py)."""

import sys

# Nothing is written into the checkout the release is made of.
sys.dont_write_bytecode = True

from greet_release.main import main

main()
