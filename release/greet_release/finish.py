# SPDX-FileCopyrightText: 2027 the greet authors
#
# SPDX-License-Identifier: MIT

"""The release's steps after the targets: the RPMs, the image, the
repositories, SHA256SUMS and the signatures, each file checked against the
plan."""

import hashlib
import os
import sys

from . import plan
from .shell import Failure


def rpms(sh, rel):
    """One source RPM that holds the musl archives, and each binary RPM
    rebuilt from it (release/rpm-packages): made, signed and linted."""
    sh.step("the RPM packages, from the musl archives")
    sh.say(sh.output(rel.own("rpm-packages"), rel.source, rel.work, rel.dist))


def image(sh, rel, epoch):
    """The container image of the musl programs, from their archives and
    SBOMs, tagged greet:VERSION and with the commit it is made of
    (release/check-release.py checks it with the rest)."""
    if not rel.files.image:
        return
    musl = sum(t.toolchain == plan.MUSL for t in rel.targets)
    sh.step(f"the container image of the {musl} musl programs")
    revision = sh.output("git", "-C", rel.here, "rev-parse", "--verify", "HEAD")
    sh.run(rel.python, rel.script("oci_image.py"), "--dist", rel.dist,
           "--targets", os.path.join(rel.source, "cmake", "targets.py"), "--version", rel.version,
           "--epoch", epoch, "--revision", revision,
           "--output", os.path.join(rel.dist, rel.files.image),
           "--source-url", os.environ.get("GREET_SOURCE_URL", ""))


def holds_exactly(dist, names):
    """DIST holds exactly NAMES at its top, or Failure, showing the
    difference (< expected, > there)."""
    there = set(os.listdir(dist))
    if there == set(names):
        return
    for name in sorted(set(names) - there):
        print(f"< {name}", file=sys.stderr)
    for name in sorted(there - set(names)):
        print(f"> {name}", file=sys.stderr)
    raise Failure("dist/ does not hold exactly the release's files (< expected, > there)")


def checksums(sh, rel):
    """SHA256SUMS of every file but the key and the signatures (*.asc, and
    the clear-signed InRelease): what they check. Checked with sha256sum."""
    sh.step("SHA256SUMS")
    names = []
    for top, _, found in os.walk(rel.dist):
        names += [os.path.relpath(os.path.join(top, name), rel.dist) for name in found
                  if not name.endswith(".asc") and name != "InRelease"]
    lines = []
    for name in sorted(names, key=os.fsencode):
        with open(os.path.join(rel.dist, name), "rb") as f:
            lines.append(f"{hashlib.sha256(f.read()).hexdigest()}  {name}\n")
    with open(os.path.join(rel.dist, rel.files.sums), "w", encoding="utf-8") as f:
        f.writelines(lines)
    sh.run("sha256sum", "--check", "--strict", "--quiet", rel.files.sums, cwd=rel.dist)
    sh.say("".join(lines).rstrip("\n"))


def publishable(dist):
    """Every file 0644 and every directory 0755, whatever the umask of
    whoever made them: a web server publishing dist/ must read it all."""
    os.chmod(dist, 0o755)
    for top, dirs, found in os.walk(dist):
        for name in dirs:
            os.chmod(os.path.join(top, name), 0o755)
        for name in found:
            os.chmod(os.path.join(top, name), 0o644)


def finish(sh, rel, epoch, fingerprint, signed):
    """Everything after the targets' builds, into rel.dist."""
    rpms(sh, rel)
    image(sh, rel, epoch)
    sh.step("dist/ is complete")
    holds_exactly(rel.dist, rel.files.made() + [rel.files.key])
    sh.step("the APT and DNF repositories")
    sh.run(rel.own("repositories"), rel.dist)
    checksums(sh, rel)
    sh.step(f"the signatures, by {fingerprint}")
    for name in (rel.files.tarball, rel.files.sums):
        sh.run(rel.own("sign"), "detach", os.path.join(rel.dist, name))
    publishable(rel.dist)
    holds_exactly(rel.dist, rel.files.whole())
    if rel.checked:
        sh.step("the release as a whole")
        sh.run(rel.python, rel.script("check-release.py"), "--dist", rel.dist,
               "--fingerprint", fingerprint, "--epoch", epoch, "--signed", signed,
               "--source-url", os.environ.get("GREET_SOURCE_URL", ""))
