#!/usr/bin/python3

# SPDX-FileCopyrightText: 2026 the greet authors
#
# SPDX-License-Identifier: MIT

"""Write CMakePresets.json from cmake/targets.txt.

    cmake/presets.py [--check] [--table FILE] [--presets FILE]

Each line of the table becomes a configure, a build, a test and a workflow
preset, made by the rule of its toolchain (TOOLCHAINS below); the presets
that are not targets are written out in full below (OTHER PRESETS). The
presets come grouped by toolchain, in the order of TOOLCHAINS, and in the
table's order within a toolchain; the builds of the host's compiler that are
not targets follow the host's target.

--check writes nothing: it exits non-zero, with a diff, when the presets
file is not what the table gives. --table and --presets name other files
than the repository's (CI checks spoilt copies with them). A line of the
table that cannot be read stops it, naming the line.
"""

import argparse
import difflib
import json
import os
import sys

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
FIELDS = ["preset", "deb-arch", "triple", "processor", "qemu", "toolchain"]


def fail(message):
    sys.exit(f"presets.py: {message}")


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
    "description": "The release: every target of cmake/targets.txt built Release, "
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


def read_table(path, shown):
    """The targets of the table, as dicts of its columns, in its order."""
    taken = {p["name"] for p in [BASE, RELEASE, *HOST_BUILDS]}
    taken |= {k["base"]["name"] for k in TOOLCHAINS.values() if k["base"]}
    try:
        with open(path, encoding="utf-8") as f:
            lines = f.read().splitlines()
    except OSError as e:
        fail(f"{shown}: {e.strerror}")
    targets = []
    for number, line in enumerate(lines, 1):
        fields = line.split()
        if not fields or fields[0].startswith("#"):
            continue
        where = f"{shown}:{number}: '{' '.join(fields)}'"
        if len(fields) < len(FIELDS):
            fail(f"{where}: {len(fields)} fields, not the {len(FIELDS)} of a line "
                 f"({' '.join(FIELDS)}, and clang-target on a musl line)")
        target = dict(zip(FIELDS, fields))
        toolchain = target["toolchain"]
        if toolchain not in TOOLCHAINS:
            fail(f"{where}: unknown toolchain {toolchain}; "
                 f"cmake/presets.py knows {', '.join(TOOLCHAINS)}")
        columns = FIELDS + (["clang-target"] if TOOLCHAINS[toolchain]["clang-target"] else [])
        if len(fields) != len(columns):
            fail(f"{where}: {len(fields)} fields, not the {len(columns)} of a {toolchain} line "
                 f"({' '.join(columns)})")
        toolchain_file = os.path.join(ROOT, "cmake", "toolchains", toolchain + ".cmake")
        if toolchain != "-" and not os.path.isfile(toolchain_file):
            fail(f"{where}: there is no cmake/toolchains/{toolchain}.cmake")
        if target["preset"] in taken:
            fail(f"{where}: there is a preset {target['preset']} already")
        taken.add(target["preset"])
        targets.append(target)
    if not targets:
        fail(f"{shown} names no target")
    return targets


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


def main():
    parser = argparse.ArgumentParser(description="Write CMakePresets.json from cmake/targets.txt.")
    parser.add_argument("--check", action="store_true", help="write nothing; fail if it is stale")
    parser.add_argument("--table", help="the table to read (default: cmake/targets.txt)")
    parser.add_argument("--presets", help="the file to write or check (default: CMakePresets.json)")
    args = parser.parse_args()
    shown_table = args.table or "cmake/targets.txt"
    shown_presets = args.presets or "CMakePresets.json"
    table = args.table or os.path.join(ROOT, shown_table)
    output = args.presets or os.path.join(ROOT, shown_presets)

    text = json.dumps(presets(read_table(table, shown_table)), indent=2) + "\n"
    if not args.check:
        with open(output, "w", encoding="utf-8") as f:
            f.write(text)
        return
    try:
        with open(output, encoding="utf-8") as f:
            current = f.read()
    except OSError as e:
        fail(f"{shown_presets}: {e.strerror}")
    if current != text:
        sys.stderr.writelines(difflib.unified_diff(
            current.splitlines(keepends=True), text.splitlines(keepends=True),
            shown_presets, f"{shown_presets}, as written from {shown_table}"))
        given = {"--table": args.table, "--presets": args.presets}
        again = " ".join(["cmake/presets.py"] + [f"{o} {v}" for o, v in given.items() if v])
        fail(f"{shown_presets} is stale: it is not what {shown_table} gives; "
             f"run {again} to write it anew")


if __name__ == "__main__":
    main()
