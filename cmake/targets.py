#!/usr/bin/python3

# SPDX-FileCopyrightText: 2026 the greet authors
#
# SPDX-License-Identifier: MIT

"""The table of targets, cmake/targets.toml: its one reader.

    cmake/targets.py [--check] [--root DIR]
    cmake/targets.py list [--where FIELD=VALUE | --where FIELD!=VALUE]...
                          [--fields F1,F2,...] [--root DIR]
    cmake/targets.py this-release
    cmake/targets.py --check-broken-inputs

Loads the table and checks it (a field missing, unknown or of a value it
cannot take stops it, naming the target and the field), then writes what
the rest of the tree reads of it: CMakePresets.json (each target's
configure, build, test and workflow preset, made by the rule of its
toolchain, TOOLCHAINS below; the presets that are not targets are written
out in full, OTHER PRESETS), cmake/TargetsTable.cmake (the facts as CMake
variables, for the toolchain files and the release), the Targets table of
docs/platforms.md and the README's `uname -m` table (each between its
marker comments). The presets come grouped by toolchain, in the order of
TOOLCHAINS, and in the table's order within a toolchain; the builds of the
host's compiler that are not targets follow the host's target.

--check writes nothing: it exits non-zero, with a diff, naming each written
file that is not what the table gives and the command that writes it anew.
--root DIR reads and writes the files under DIR instead of the repository
(the broken-input checks run it on copies so).

list prints one line per target, in the table's order, of the fields named
(default: preset), separated by spaces: those of the table and
compiler-target (clang-target, else the triple), link-kind (this machine's
release's, as this-release names it), suites (bookworm, trixie, testing:
where its link kind is not "-"), presets (preset and also-presets). A list
field (uname-m, also-presets, suites, presets) prints comma-separated ("-"
when empty), and --where FIELD=VALUE on it means VALUE is one of them.
Every --where must hold. this-release prints this machine's Debian release
as the table's columns name it: "Debian N", or "testing" (also unstable).

--check-broken-inputs runs --check on copies of the files, each broken one
way by a row of cmake/targets-broken-inputs.toml, and fails unless each
fails with the row's message (and the unbroken copy passes).

Python users import this module: load(root) gives the targets, as dicts.
"""

import argparse
import difflib
import json
import os
import re
import shutil
import subprocess
import sys
import tempfile
import tomllib

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
TABLE = "cmake/targets.toml"
BROKEN_INPUTS = "cmake/targets-broken-inputs.toml"
# What is written from the table: a name for each (the broken-input rows
# use them) and its path under the root.
WRITTEN = {
    "presets": "CMakePresets.json",
    "include": "cmake/TargetsTable.cmake",
    "docs": "docs/platforms.md",
    "readme": "README.md",
}
FILES = {"table": TABLE, **WRITTEN}

# The table's fields: each target's facts (one word each), the list fields,
# and the cells of its docs row (text).
FACTS = ["preset", "deb-arch", "rpm-arch", "triple", "processor", "qemu", "toolchain",
         "clang-target", "oci-platform", "link-kind-debian-12", "link-kind-debian-13",
         "link-kind-testing"]
LISTS = ["uname-m", "also-presets"]
TEXTS = ["name", "differs", "tests-run", "uname-m-note"]
OPTIONAL = {"also-presets": [], "tests-run": None, "uname-m-note": None}
# The Debian releases a link kind is given for, with the suite that builds
# there (Debian 12 is the CI machine's).
RELEASES = {"Debian 12": "bookworm", "Debian 13": "trixie", "testing": "testing"}
LINK_KINDS = ["static-pie", "static-cxx-runtime", "static", "wasm-module", "shared", "-"]
# What list computes from the fields.
DERIVED = ["compiler-target", "link-kind", "suites", "presets"]


def fail(message):
    sys.exit(f"targets.py: {message}")


def column(release):
    """The table's field of the link kind on a release: "Debian 12" -> link-kind-debian-12."""
    return "link-kind-" + release.lower().replace(" ", "-")


# ---- OTHER PRESETS: the ones that are not targets ---------------------------
# Every preset's configure: GoogleTest required, never silently left out.
BASE = {
    "name": "base",
    "hidden": True,
    "description": "Every preset: tests are required, never silently left out",
    "cacheVariables": {"GREET_REQUIRE_GTEST": "ON"},
}

# Every test run prints a failing test's output and fails on no tests.
TEST_BASE = {
    "name": "base",
    "hidden": True,
    "output": {"outputOnFailure": True},
    "execution": {"noTestsAction": "error"},
}

# Builds of the host's compiler, after the host's target.
HOST_BUILDS = [
    {
        "name": "asan",
        "inherits": "base",
        "displayName": "asan",
        "description": "GCC Debug build with AddressSanitizer and UndefinedBehaviorSanitizer, "
        "against the shared runtime",
        "binaryDir": "${sourceDir}/build-asan",
        "cacheVariables": {
            "CMAKE_BUILD_TYPE": "Debug",
            "CMAKE_CXX_COMPILER": "g++",
            "GREET_STATIC": "OFF",
            "CMAKE_COMPILE_WARNING_AS_ERROR": "ON",
            "CMAKE_CXX_FLAGS": "-fsanitize=address,undefined -fno-sanitize-recover=all "
            "-fno-omit-frame-pointer",
            "CMAKE_EXE_LINKER_FLAGS": "-fsanitize=address,undefined",
        },
    },
    {
        "name": "clang",
        "inherits": "base",
        "displayName": "clang",
        "description": "Clang build with warnings as errors and compile commands for clang-tidy",
        "binaryDir": "${sourceDir}/build-clang",
        "cacheVariables": {
            "CMAKE_CXX_COMPILER": "clang++",
            "CMAKE_COMPILE_WARNING_AS_ERROR": "ON",
            "CMAKE_EXPORT_COMPILE_COMMANDS": "ON",
        },
    },
    {
        "name": "gtest-sources",
        "inherits": "base",
        "displayName": "gtest-sources",
        "description": "Ignores any installed GoogleTest and builds it from its sources",
        "binaryDir": "${sourceDir}/build-gtest-sources",
        "cacheVariables": {
            "CMAKE_DISABLE_FIND_PACKAGE_GTest": "ON",
            "CMAKE_COMPILE_WARNING_AS_ERROR": "ON",
        },
    },
]

# The release, last: it builds every target itself, and has no tests of its own.
RELEASE = {
    "name": "release",
    "displayName": "release",
    "description": "The release: every target of the targets table built Release, "
    "packaged and checked, into build-release/dist",
    "binaryDir": "${sourceDir}/build-release",
    "cacheVariables": {"GREET_RELEASE": "ON"},
}
RELEASE_BUILD = {"targets": ["release"]}


# ---- TOOLCHAINS: how a line of the table becomes its presets ----------------
# For each toolchain column ("-": the host's compiler): the hidden preset its
# targets inherit (if any), the rest of a target's configure preset, what its
# test preset adds, and whether its line has the clang-target column too.


def cross_base(name, description, toolchain):
    return {
        "name": name,
        "hidden": True,
        "inherits": "base",
        "description": description,
        "binaryDir": "${sourceDir}/build-${presetName}",
        "toolchainFile": f"${{sourceDir}}/cmake/toolchains/{toolchain}.cmake",
        "cacheVariables": {"CMAKE_COMPILE_WARNING_AS_ERROR": "ON"},
    }


def binary_dir(target):
    name = target["preset"]
    return "${sourceDir}/build" + ("" if name == "default" else f"-{name}")


def host(t):
    return {
        "description": "The README's build: Release, a static PIE with the system compiler",
        "binaryDir": binary_dir(t),
    }


def windows(t):
    return {
        "description": "Windows x86-64 cross build with MinGW-w64; tests run under Wine",
        "binaryDir": binary_dir(t),
        "cacheVariables": {
            "CMAKE_COMPILE_WARNING_AS_ERROR": "ON",
            "CMAKE_EXPORT_COMPILE_COMMANDS": "ON",
        },
        "toolchainFile": f"${{sourceDir}}/cmake/toolchains/{t['toolchain']}.cmake",
    }


def runs(target):
    """Where the tests of a Linux target run: a qemu "-" is the host's processor."""
    return "natively" if target["qemu"] == "-" else "under qemu"


def gnu_cross(t):
    return {
        "description": f"GNU/Linux {t['deb-arch']} ({t['triple']}) cross build; "
        f"tests run {runs(t)}",
        "cacheVariables": {"GREET_TARGET_TRIPLE": t["triple"]},
    }


def musl_cross(t):
    return {
        "description": f"Linux {t['deb-arch']} ({t['triple']}) static PIE with musl and libc++; "
        f"tests run {runs(t)}",
        "cacheVariables": {"GREET_TARGET_TRIPLE": t["triple"]},
    }


def wasi(t):
    # The preset configures the tests with the host's compiler; cmake/Wasi.cmake
    # builds greet.wasm itself with the toolchain file, in a tree of its own.
    return {
        "description": "WebAssembly module for WASI (wasm32-wasi, preview1) with Clang 14 and "
        "wasi-libc; the suite runs on this machine and starts it under Node's WASI",
        "binaryDir": binary_dir(t),
        "cacheVariables": {"GREET_WASI": "ON", "CMAKE_COMPILE_WARNING_AS_ERROR": "ON"},
    }


# Wine's start-up now and then fails on a loaded machine before the test
# program runs, so a failed suite is run once more.
WINE_TEST = {
    "description": "Under Wine, whose start-up now and then fails on a loaded machine "
    "before the test program runs: a failed suite is run once more",
    "execution": {"noTestsAction": "error", "repeat": {"mode": "until-pass", "count": 2}},
}

TOOLCHAINS = {
    "-": {"base": None, "configure": host, "test": {}, "clang-target": False},
    "x86_64-w64-mingw32": {
        "base": None,
        "configure": windows,
        "test": WINE_TEST,
        "clang-target": False,
    },
    "linux-gnu-cross": {
        "base": cross_base(
            "linux-cross",
            "A GNU/Linux cross build with Debian's cross toolchain; tests run under qemu",
            "linux-gnu-cross",
        ),
        "configure": gnu_cross,
        "test": {},
        "clang-target": False,
    },
    "linux-musl-cross": {
        "base": cross_base(
            "linux-musl",
            "A static PIE with musl and libc++ built from Debian's sources; "
            "tests run natively or under qemu",
            "linux-musl-cross",
        ),
        "configure": musl_cross,
        "test": {},
        "clang-target": True,
    },
    "wasm32-wasi": {"base": None, "configure": wasi, "test": {}, "clang-target": False},
}
# ---- end of the presets ----------------------------------------------------


def presets(targets):
    """The presets file's JSON for the targets."""
    configure, build, test = [BASE], [], [TEST_BASE]

    def add(preset, build_extra=None, test_extra=None):
        name = preset["name"]
        configure.append(preset)
        build.append({"name": name, "configurePreset": name, **(build_extra or {})})
        if test_extra is not None:
            test.append({"name": name, "inherits": "base", "configurePreset": name, **test_extra})

    for toolchain, kind in TOOLCHAINS.items():
        own = [t for t in targets if t["toolchain"] == toolchain]
        if own and kind["base"]:
            configure.append(kind["base"])
        inherits = kind["base"]["name"] if kind["base"] else "base"
        for t in own:
            name = t["preset"]
            add({"name": name, "inherits": inherits, "displayName": name, **kind["configure"](t)},
                test_extra=kind["test"])
        if toolchain == "-":
            for preset in HOST_BUILDS:
                add(preset, test_extra={})
    add(RELEASE, build_extra=RELEASE_BUILD)

    # Each workflow configures, builds and, where there is a test preset, tests.
    tested = {p["name"] for p in test}
    workflow = []
    for p in build:
        steps = ["configure", "build"] + (["test"] if p["name"] in tested else [])
        workflow.append({"name": p["name"], "displayName": p["name"],
                         "steps": [{"type": s, "name": p["name"]} for s in steps]})
    return {
        "version": 6,
        "cmakeMinimumRequired": {"major": 3, "minor": 25, "patch": 0},
        "configurePresets": configure,
        "buildPresets": build,
        "testPresets": test,
        "workflowPresets": workflow,
    }


# ---- the table -------------------------------------------------------------


def check_target(number, target, shown, root):
    """Stops, naming the target and the field, where a target cannot be read."""
    where = f"{shown}: target {number} ({target.get('preset', 'no preset')})"
    for field in target:
        if field not in FACTS + LISTS + TEXTS:
            fail(f"{where}: unknown field {field}; a target has "
                 f"{', '.join(FACTS + LISTS + TEXTS)}")
    for field in FACTS + LISTS + TEXTS:
        if field not in target:
            if field not in OPTIONAL:
                fail(f"{where}: no {field}")
            target[field] = OPTIONAL[field]
        value = target[field]
        if field in LISTS:
            if not isinstance(value, list) or not all(
                    isinstance(v, str) and re.fullmatch(r"[^\s,]+", v) for v in value):
                fail(f"{where}: {field}: {value!r} is not a list of words")
        elif value is not None and (not isinstance(value, str) or not value
                                    or (field in FACTS and not re.fullmatch(r"\S+", value))):
            fail(f"{where}: {field}: {value!r} is not " + ("one word" if field in FACTS else "a text"))
    toolchain = target["toolchain"]
    if toolchain not in TOOLCHAINS:
        fail(f"{where}: toolchain: unknown toolchain '{toolchain}'; "
             f"cmake/targets.py knows {', '.join(TOOLCHAINS)}")
    if toolchain != "-" and not os.path.isfile(
            os.path.join(root, "cmake", "toolchains", toolchain + ".cmake")):
        fail(f"{where}: toolchain: there is no cmake/toolchains/{toolchain}.cmake")
    if not TOOLCHAINS[toolchain]["clang-target"] and target["clang-target"] != "-":
        fail(f"{where}: clang-target: a {toolchain} target has none (\"-\")")
    for release in RELEASES:
        kind = target[column(release)]
        if kind not in LINK_KINDS:
            fail(f"{where}: {column(release)}: unknown link kind '{kind}'; "
                 f"one of {', '.join(LINK_KINDS)}")
    if target[column("Debian 12")] == "-":
        fail(f"{where}: {column('Debian 12')}: every target is built on Debian 12, not \"-\"")
    # The released Linux programs (musl's) have an image platform, `uname -m`
    # values and maybe an RPM architecture; no other target has any.
    released = toolchain == "linux-musl-cross"
    for field, given in [("oci-platform", target["oci-platform"] != "-"),
                         ("uname-m", bool(target["uname-m"])),
                         ("rpm-arch", target["rpm-arch"] != "-")]:
        if given and not released:
            fail(f"{where}: {field}: only a released Linux (musl) target has one")
        if released and not given and field != "rpm-arch":
            fail(f"{where}: {field}: a released Linux (musl) target needs one")
    if target["oci-platform"] != "-" and not re.fullmatch(r"[a-z0-9]+(/[a-z0-9]+)?",
                                                          target["oci-platform"]):
        fail(f"{where}: oci-platform: '{target['oci-platform']}' is not ARCHITECTURE[/VARIANT]")


def load(root=ROOT, shown=None):
    """The targets of the table, as dicts of their fields, in its order."""
    shown = shown or TABLE
    try:
        with open(os.path.join(root, TABLE), "rb") as f:
            table = tomllib.load(f)
    except OSError as e:
        fail(f"{shown}: {e.strerror}")
    except tomllib.TOMLDecodeError as e:
        fail(f"{shown}: not TOML: {e}")
    if set(table) != {"target"} or not isinstance(table["target"], list):
        fail(f"{shown}: the table is [[target]] entries, nothing else "
             f"(it has {', '.join(sorted(table)) or 'nothing'})")
    targets = table["target"]
    if not targets:
        fail(f"{shown} names no target")
    taken = {p["name"] for p in [BASE, RELEASE, *HOST_BUILDS]}
    taken |= {k["base"]["name"] for k in TOOLCHAINS.values() if k["base"]}
    triples = set()
    for number, target in enumerate(targets, 1):
        check_target(number, target, shown, root)
        where = f"{shown}: target {number} ({target['preset']})"
        host_builds = [p["name"] for p in HOST_BUILDS]
        for preset in target["also-presets"]:
            if preset not in host_builds or target["toolchain"] != "-":
                fail(f"{where}: also-presets: {preset} is not a build of the host's compiler "
                     f"({', '.join(host_builds)}) beside a target of the host's")
        if target["preset"] in taken:
            fail(f"{where}: preset: there is a preset {target['preset']} already")
        taken.add(target["preset"])
        if target["triple"] in triples:
            fail(f"{where}: triple: another target has the triple {target['triple']}")
        triples.add(target["triple"])
    return targets


def this_release():
    """This machine's Debian release as the table names it: "Debian N", or testing."""
    try:
        with open("/etc/debian_version", encoding="utf-8") as f:
            version = f.read().strip()
    except OSError:
        fail("not a Debian system (no /etc/debian_version)")
    if re.match(r"[0-9]", version):
        return "Debian " + version.split(".")[0]
    if version.endswith("/sid"):
        return "testing"
    fail(f"/etc/debian_version says '{version}': neither a release nor testing")


def field_of(target, field):
    """A field of a target, the derived ones too: a word, or a list of words."""
    if field == "compiler-target":
        return target["triple"] if target["clang-target"] == "-" else target["clang-target"]
    if field == "link-kind":
        release = this_release()
        if column(release) not in FACTS:
            fail(f"the table gives no link kind for {release}")
        return target[column(release)]
    if field == "suites":
        return [s for r, s in RELEASES.items() if target[column(r)] != "-"]
    if field == "presets":
        return [target["preset"], *target["also-presets"]]
    if field in FACTS + LISTS:
        return target[field]
    fail(f"unknown field {field}; one of {', '.join(FACTS + LISTS + DERIVED)}")


def listing(targets, wheres, fields):
    """The lines list prints."""
    conditions = []
    for where in wheres:
        match = re.fullmatch(r"([a-z0-9-]+)(!?=)(.*)", where)
        if not match:
            fail(f"--where {where}: not FIELD=VALUE or FIELD!=VALUE")
        conditions.append(match.groups())
    lines = []
    for target in targets:
        held = True
        for field, operator, value in conditions:
            have = field_of(target, field)
            equal = value in have if isinstance(have, list) else value == have
            held = held and equal == (operator == "=")
        if not held:
            continue
        values = [field_of(target, f) for f in fields]
        lines.append(" ".join(",".join(v) or "-" if isinstance(v, list) else v for v in values))
    # An unknown field fails even where no target matches.
    for field in fields + [c[0] for c in conditions]:
        field_of(targets[0], field)
    return lines


# ---- what is written from it -----------------------------------------------
GENERATED = "written by cmake/targets.py from the table of targets"


def cmake_include(targets):
    """cmake/TargetsTable.cmake."""
    def ident(name):
        return re.sub(r"[^A-Za-z0-9_]", "_", name)
    fields = ["preset", "deb-arch", "rpm-arch", "triple", "processor", "qemu", "toolchain",
              "compiler-target"]
    lines = [
        "# SPDX-FileCopyrightText: 2026 the greet authors",
        "#",
        "# SPDX-License-Identifier: MIT",
        "",
        f"# The targets, {GENERATED}: do not edit.",
        "# Run cmake/targets.py to write it anew (cmake/targets.py --check fails",
        "# where it is stale).",
        "#",
        "# GREET_TARGETS: each target's id (its preset as a C identifier), in the",
        "# table's order. GREET_TARGET_<id>_<FIELD>: its " + ", ".join(
            ident(f).upper() for f in fields[:4]) + ",",
        "# " + ", ".join(ident(f).upper() for f in fields[4:]) + " (clang-target, else the triple).",
        "# GREET_TARGET_OF_TRIPLE_<triple as a C identifier>: the id of the triple's target.",
        "",
        f"set(GREET_TARGETS {' '.join(ident(t['preset']) for t in targets)})",
    ]
    for t in targets:
        lines.append("")
        for f in fields:
            lines.append(f"set(GREET_TARGET_{ident(t['preset'])}_{ident(f).upper()} "
                         f"\"{field_of(t, f)}\")")
        lines.append(f"set(GREET_TARGET_OF_TRIPLE_{ident(t['triple'])} {ident(t['preset'])})")
    return "\n".join(lines) + "\n"


def docs_rows(targets):
    """The Targets table of docs/platforms.md."""
    def cell(kind):
        return "–" if kind == "-" else kind
    rows = ["| target | preset | " + " | ".join(f"link kind, {r}" for r in RELEASES)
            + " | how the tests run | what differs |",
            "|---" * (len(RELEASES) + 4) + "|"]
    for t in targets:
        runs = t["tests-run"] or ("natively" if t["qemu"] == "-" else f"`qemu-{t['qemu']}-static`")
        rows.append(" | ".join(
            ["| " + t["name"], ", ".join(f"`{p}`" for p in field_of(t, "presets"))]
            + [cell(t[column(r)]) for r in RELEASES] + [runs, t["differs"]]) + " |")
    return rows


def readme_rows(targets):
    """The README's `uname -m` table: the released Linux targets."""
    rows = ["| `uname -m` | archive | `.deb` | `.rpm` |", "|---|---|---|---|"]
    for t in targets:
        if not t["uname-m"]:
            continue
        names = ", ".join(f"`{u}`" for u in t["uname-m"])
        if t["uname-m-note"]:
            names += f" ({t['uname-m-note']})"
        rpm = "—" if t["rpm-arch"] == "-" else f"`{t['rpm-arch']}`"
        rows.append(f"| {names} | `{t['triple']}` | `{t['deb-arch']}` | {rpm} |")
    return rows


def between_markers(current, rows, what, shown):
    """The file's text with the lines between its two marker comments replaced."""
    start, end = f"<!-- {what}: {GENERATED} -->", f"<!-- end of the {what} -->"
    lines = current.split("\n")
    if lines.count(start) != 1 or lines.count(end) != 1 or lines.index(start) > lines.index(end):
        fail(f"{shown}: no '{start}' line, then a '{end}' line, to write the {what} between")
    return "\n".join(lines[:lines.index(start) + 1] + rows + lines[lines.index(end):])


def written(targets, root, shown):
    """Each written file's name, path as shown, current text and text the table gives."""
    texts = {}
    for name, path in WRITTEN.items():
        try:
            with open(os.path.join(root, path), encoding="utf-8") as f:
                texts[name] = f.read()
        except FileNotFoundError:
            texts[name] = None
        except OSError as e:
            fail(f"{shown(path)}: {e.strerror}")
    wanted = {
        "presets": json.dumps(presets(targets), indent=2) + "\n",
        "include": cmake_include(targets),
    }
    for name, what, rows in [("docs", "targets table", docs_rows(targets)),
                             ("readme", "uname -m table", readme_rows(targets))]:
        if texts[name] is None:
            fail(f"{shown(WRITTEN[name])}: no such file")
        wanted[name] = between_markers(texts[name], rows, what, shown(WRITTEN[name]))
    return [(n, shown(WRITTEN[n]), texts[n], wanted[n]) for n in WRITTEN]


def write_or_check(root, check):
    def shown(path):
        return path if root == ROOT else os.path.join(root, path)
    files = written(load(root, shown(TABLE)), root, shown)
    again = "cmake/targets.py" + ("" if root == ROOT else f" --root {root}")
    stale = []
    for name, path, current, text in files:
        if current == text:
            continue
        if not check:
            with open(os.path.join(root, WRITTEN[name]), "w", encoding="utf-8") as f:
                f.write(text)
            continue
        sys.stderr.writelines(difflib.unified_diff(
            (current or "").splitlines(keepends=True), text.splitlines(keepends=True),
            path, f"{path}, as written from {shown(TABLE)}"))
        stale.append(f"{path} is stale: it is not what {shown(TABLE)} gives")
    if stale:
        fail("; ".join(stale) + f"; run {again} to write it anew")


# ---- the broken inputs -----------------------------------------------------


def broken_inputs():
    """--check on copies broken one way each: each must fail with its row's message."""
    with open(os.path.join(ROOT, BROKEN_INPUTS), "rb") as f:
        rows = tomllib.load(f)["row"]
    failures = []
    for row in [{"broken": "nothing: the files as they are"}] + rows:
        with tempfile.TemporaryDirectory() as copy:
            for path in FILES.values():
                os.makedirs(os.path.dirname(os.path.join(copy, path)), exist_ok=True)
                shutil.copy(os.path.join(ROOT, path), os.path.join(copy, path))
            shutil.copytree(os.path.join(ROOT, "cmake", "toolchains"),
                            os.path.join(copy, "cmake", "toolchains"))
            if "file" in row:
                path = os.path.join(copy, FILES[row["file"]])
                with open(path, encoding="utf-8") as f:
                    text = f.read()
                if "append" in row:
                    text += row["append"]
                elif text.count(row["replace"][0]) == 1:
                    text = text.replace(*row["replace"])
                else:
                    failures.append(f"{row['broken']}: {row['replace'][0]!r} is not once in "
                                    f"{FILES[row['file']]}: the row breaks nothing")
                    continue
                with open(path, "w", encoding="utf-8") as f:
                    f.write(text)
            run = subprocess.run([sys.executable, os.path.abspath(__file__), "--check",
                                  "--root", copy], capture_output=True, text=True,
                                 stdin=subprocess.DEVNULL, check=False)
            last = (run.stderr.strip().splitlines() or [""])[-1]
            if "message" not in row:
                if run.returncode:
                    failures.append(f"{row['broken']}: --check failed: {last}")
                continue
            message = row["message"].replace("{table}", os.path.join(copy, TABLE))
            message = message.replace("{root}", copy)
            if run.returncode == 0:
                failures.append(f"{row['broken']}: --check passed it")
            elif message not in run.stderr:
                failures.append(f"{row['broken']}: --check did not say '{message}': {last}")
            else:
                print(f"ok: {row['broken']}: {last.replace(copy, 'COPY')}", flush=True)
    if failures:
        fail("the check of the table missed:\n  " + "\n  ".join(failures))


def main():
    parser = argparse.ArgumentParser(description="The table of targets: check it, write "
                                     "what is made of it, or list its targets.")
    parser.add_argument("command", nargs="?", choices=["list", "this-release"])
    parser.add_argument("--check", action="store_true", help="write nothing; fail if stale")
    parser.add_argument("--check-broken-inputs", action="store_true",
                        help=f"--check on the broken copies of {BROKEN_INPUTS}")
    parser.add_argument("--root", help="the tree to read and write (default: this one)")
    parser.add_argument("--where", action="append", default=[],
                        help="list: FIELD=VALUE or FIELD!=VALUE")
    parser.add_argument("--fields", default="preset", help="list: F1,F2,...")
    args = parser.parse_args()
    root = os.path.abspath(args.root) if args.root else ROOT
    if args.command == "list":
        for line in listing(load(root), args.where, args.fields.split(",")):
            print(line)
    elif args.command == "this-release":
        print(this_release())
    elif args.check_broken_inputs:
        broken_inputs()
    else:
        write_or_check(root, args.check)


if __name__ == "__main__":
    main()
