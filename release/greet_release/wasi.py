# SPDX-FileCopyrightText: 2027 the greet authors
#
# SPDX-License-Identifier: MIT

"""The WebAssembly module, on a path of its own: no package; its archive
and SBOM are written from the build's record of what it carries
(greet-runtime-record.json, from the module and its link map). It is built
with the toolchain file alone (the wasm32-wasi preset runs its suite), run
under Node's WASI before it is archived, and its archive's module run
again by release/check-target.py."""

import os
import shutil

from . import plan
from .shell import Failure


def build(sh, rel, target, configure):
    """Builds, archives and checks the wasm32-wasi TARGET into rel.dist;
    CONFIGURE makes its tree (target.configure)."""
    toolchain = os.path.join(rel.source, "cmake", "toolchains", "wasm32-wasi.cmake")
    tree, info = configure(sh, rel, target, f"-DCMAKE_TOOLCHAIN_FILE={toolchain}")
    sh.step("build")
    sh.run("cmake", "--build", tree, "--target", "greet")
    if rel.checked:
        sh.step("run")
        node = shutil.which("node")
        if not node:
            raise Failure("no node on PATH to run greet.wasm (Debian: apt-get install nodejs)")
        sh.run(rel.script("check-behaviour"), os.path.join(tree, "greet.wasm"), node,
               os.path.join(rel.source, "tests", "wasi-run.mjs"))
    sh.step("licence texts")
    sh.run(rel.python, rel.script("licences.py"), "--tree", tree)
    sh.step("archive and SBOM")
    # Not --strip: the link already left names and debugging information
    # out, and the host's strip does not read WebAssembly.
    stage = os.path.join(rel.work, "stage", target.preset)
    sh.run("cmake", "--install", tree, "--prefix", stage, quiet=True)
    files = plan.files(rel.version, [target], {target.preset: info}).targets[target.preset]
    archive = sh.output(rel.python, rel.script("archive.py"), "--tree", tree, "--stage", stage,
                        "--source", rel.source, "--triple", target.triple, "--out", rel.dist)
    if archive != files.archive:
        raise Failure(f"release/archive.py made {archive}, not {files.archive}")
    sh.run(rel.python, rel.script("sbom.py"), "--tree", tree, "--source", rel.source,
           "--dist", rel.dist, "--triple", target.triple, "--archive", archive,
           "--tarball", rel.files.tarball)
    if rel.checked:
        sh.step("check")
        sh.run(rel.python, rel.script("check-target.py"), "--tree", tree, "--source", rel.source,
               "--dist", rel.dist, "--triple", target.triple, "--deb-arch", "-")
