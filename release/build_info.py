#!/usr/bin/python3

# SPDX-FileCopyrightText: 2026 the greet authors
#
# SPDX-License-Identifier: MIT

"""What a build tree made and how, from the greet-build.json CMake writes at
its top (cmake/BuildManifest.cmake lists the fields):

    release/build_info.py TREE FIELD

prints one field; FIELD names a field of an object with a dot
(compiler.path, layout.rodynamic, package.deb_file). A string prints as it
is, true and false as ON and OFF, a list one item a line. Exits non-zero,
saying why, where the tree has no such file or the file no such field.
The release's Python scripts import it: load(TREE) is the whole file, with
its paths inside the tree made absolute.
"""

import json
import os
import sys

FILE = "greet-build.json"
FORMAT = 1
# The fields that name a file inside the tree, relative to it.
IN_TREE = ("program", "link_map", "runtimes_record")


class Error(Exception):
    pass


def load(tree):
    """The tree's record, with its paths in the tree joined to TREE."""
    path = os.path.join(tree, FILE)
    try:
        with open(path, encoding="utf-8") as f:
            info = json.load(f)
    except FileNotFoundError:
        raise Error(f"{tree} has no {FILE}: it is no build tree, or was configured by a "
                    "version of greet that writes none (configure it again)") from None
    except ValueError as e:
        raise Error(f"{path} is no JSON: {e}") from None
    if info.get("format") != FORMAT:
        raise Error(f"{path} is of format {info.get('format')!r}, not {FORMAT}")
    for name in IN_TREE:
        if info.get(name):
            info[name] = os.path.join(tree, info[name])
    return info


def field(info, name):
    """The value of NAME (dotted into objects), or Error."""
    value = info
    for part in name.split("."):
        if not isinstance(value, dict) or part not in value:
            raise Error(f"{FILE} has no field {name}")
        value = value[part]
    return value


def text(value):
    """VALUE as the command line prints it."""
    if isinstance(value, bool):
        return "ON\n" if value else "OFF\n"
    if isinstance(value, list):
        return "".join(f"{item}\n" for item in value)
    if isinstance(value, dict):
        return json.dumps(value) + "\n"
    return f"{value}\n"


def main():
    if len(sys.argv) != 3:
        sys.exit(f"usage: {sys.argv[0]} TREE FIELD")
    try:
        sys.stdout.write(text(field(load(sys.argv[1]), sys.argv[2])))
    except Error as e:
        sys.exit(f"build_info.py: {e}")


if __name__ == "__main__":
    main()
