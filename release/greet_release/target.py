# SPDX-FileCopyrightText: 2027 the greet authors
#
# SPDX-License-Identifier: MIT

"""Build, package and check one target of the release, in
WORK/targets/PRESET, made anew: Release, without the tests, warnings as
errors, with the target's toolchain file. Then:
  - the compiler must build for the target's triple;
  - the program must greet, and report a write to /dev/full (natively or
    under qemu; a Windows program is not run);
  - a musl target's program must make only system calls that the oldest
    Linux its archive's README names has (release/check-syscalls.py);
  - release/licences.py gathers the full licence texts of what greet
    carries, which the archive and the packages hold;
  - musl: the .deb (package.make_deb), checked with lintian (no error or
    warning); the RPMs are made after every target, from the musl
    archives (release/rpm-packages);
  - release/archive.py makes the archive from a stripped install,
    release/sbom.py its SBOM, and release/check-target.py checks them all.
wasm32-wasi takes a path of its own (wasi.py). Unchecked
(GREET_RELEASE_UNCHECKED=1), the same files are made and every check is
left out: the run, the system calls, lintian and check-target.py."""

import json
import os
import shutil

import build_info

from . import package, plan, wasi
from .shell import Failure


def configure(sh, rel, target, *options):
    """TARGET's tree, configured anew, and its greet-build.json."""
    tree = os.path.join(rel.work, "targets", target.preset)
    shutil.rmtree(tree, ignore_errors=True)
    shutil.rmtree(os.path.join(rel.work, "stage", target.preset), ignore_errors=True)
    sh.step(f"configure ({target.triple})")
    sh.run("cmake", "-S", rel.source, "-B", tree, "--no-warn-unused-cli",
           "-DCMAKE_BUILD_TYPE=Release", "-DBUILD_TESTING=OFF", "-DCMAKE_COMPILE_WARNING_AS_ERROR=ON",
           *options)
    try:
        return tree, build_info.load(tree)
    except build_info.Error as e:
        raise Failure(str(e)) from None


def check_compiler(sh, target, info):
    """The compiler configure settled on builds for TARGET: for musl, Clang
    given the table's compiler-target on greet's link line."""
    cxx = info["compiler"]["path"]
    if not cxx:
        raise Failure("cannot tell which compiler the tree uses")
    if target.toolchain == plan.MUSL:
        machine, want = info["compiler"]["target"], target.compiler_target
        if machine != want:
            raise Failure(f"{cxx} links greet for '{machine}', not {want}")
    else:
        machine = sh.output(cxx, "-dumpmachine")
        if machine != target.triple:
            raise Failure(f"{cxx} builds for {machine}, not {target.triple}")


def runner(target, info):
    """What runs the program here: the emulator configure found, env for a
    native musl target, None for Windows' (its preset's suite runs it under
    Wine)."""
    if target.toolchain == plan.MUSL:
        return info["emulator"] or ["env"]
    if target.toolchain == "x86_64-w64-mingw32":
        return None
    raise Failure(f"the release has no program of the toolchain {target.toolchain}")


def check_program(sh, rel, tree, command):
    """The program as built greets, exactly, and reports a failed write
    (the presets' suites test each target through and through; this is
    the release's own program, built in its own way)."""
    sh.step("run")
    if command is None:
        sh.say("not run here: a Windows program (the windows preset's suite runs it under Wine)")
        return
    program = os.path.join(tree, "greet")
    sh.run(rel.script("check-behaviour"), program, *command)
    # Only the system calls the oldest Linux the archive's README promises
    # has: the build's record of what greet needs.
    sh.step("system calls")
    with open(os.path.join(tree, "greet-runtime-record.json"), encoding="utf-8") as f:
        kernel = json.load(f)["os_abi"]
    if not kernel.startswith("Linux "):
        raise Failure(f"{tree}/greet-runtime-record.json names no oldest Linux for greet")
    sh.run(rel.python, rel.script("check-syscalls.py"), "--minimum", kernel[len("Linux "):], "--",
           *command, program)


def build(sh, rel, target):
    """Builds, packages and checks TARGET into rel.dist."""
    if target.toolchain == plan.WASI:
        return wasi.build(sh, rel, target, configure)
    toolchain = os.path.join(rel.source, "cmake", "toolchains", f"{target.toolchain}.cmake")
    tree, info = configure(sh, rel, target, f"-DCMAKE_TOOLCHAIN_FILE={toolchain}",
                           f"-DGREET_TARGET_TRIPLE={target.triple}")
    check_compiler(sh, target, info)
    sh.step("build")
    sh.run("cmake", "--build", tree, "--target", "greet")
    command = runner(target, info)
    if rel.checked:
        check_program(sh, rel, tree, command)
    files = plan.files(rel.version, [target], {target.preset: info}).targets[target.preset]
    package.package(sh, rel, target, tree, files)
