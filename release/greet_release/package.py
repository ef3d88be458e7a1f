# SPDX-FileCopyrightText: 2027 the greet authors
#
# SPDX-License-Identifier: MIT

"""A built musl or Windows target's licence texts, .deb, archive and SBOM,
and their check. The packages carry the musl program of their
architecture, the one its archive and the container image hold: a static
PIE that needs nothing of the system it is installed on."""

import os
import shutil

import build_info

from .shell import Failure


def make_deb(sh, rel, tree, deb):
    """The .deb DEB of the configured TREE, made by release/deb.py (with
    dpkg-deb); its path."""
    directory = os.path.join(tree, build_info.load(tree)["package"]["directory"])
    sh.run(rel.python, rel.script("deb.py"), "--tree", tree, "--out", directory)
    if not os.path.isfile(os.path.join(directory, deb)):
        raise Failure(f"release/deb.py made no {deb}: {' '.join(sorted(os.listdir(directory)))}")
    return os.path.join(directory, deb)


def package(sh, rel, target, tree, files):
    """Licence texts, the .deb FILES names (if any), archive and SBOM of
    TARGET's TREE into rel.dist, and, checked, lintian and
    release/check-target.py on them."""
    sh.step("licence texts")
    # The full texts of the licences of what greet carries, for the archive
    # and the packages (from the packages the build used).
    sh.run(rel.python, rel.script("licences.py"), "--tree", tree)
    if target.deb_arch != "-" and target.toolchain == "linux-musl-cross":
        sh.step("Debian package")
        if not files.deb:
            raise Failure(f"{tree}/greet-build.json names no .deb")
        deb = make_deb(sh, rel, tree, files.deb)
        # No lintian error or warning, and no override that applies to nothing.
        if rel.checked:
            sh.run(rel.script("lintian-deb"), deb, os.path.join(tree, "lintian.log"))
        shutil.copyfile(deb, os.path.join(rel.dist, files.deb))
    sh.step("archive and SBOM")
    stage = os.path.join(rel.work, "stage", target.preset)
    sh.run("cmake", "--install", tree, "--strip", "--prefix", stage, quiet=True)
    common = ["--tree", tree, "--source", rel.source, "--triple", target.triple]
    archive = sh.output(rel.python, rel.script("archive.py"), *common, "--stage", stage,
                        "--out", rel.dist, "--deb", files.deb, "--rpm", "")
    if archive != files.archive:
        raise Failure(f"release/archive.py made {archive}, not {files.archive}")
    sh.run(rel.python, rel.script("sbom.py"), *common, "--dist", rel.dist, "--archive", archive,
           "--deb", files.deb, "--rpm", "", "--tarball", rel.files.tarball)
    if rel.checked:
        sh.step("check")
        sh.run(rel.python, rel.script("check-target.py"), *common, "--dist", rel.dist,
               "--deb-arch", target.deb_arch)
