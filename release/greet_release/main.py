# SPDX-FileCopyrightText: 2027 the greet authors
#
# SPDX-License-Identifier: MIT

"""The release's steps, in order (see the package's docstring)."""

import os
import shutil
import subprocess
import sys
import time

import build_info

from . import context, finish, jobs, plan, preflight, target
from .shell import Failure, Shell


def prepare(work, here):
    """The checks and settings before anything is built: the Release, the
    signing key's fingerprint and the time signatures carry."""
    preflight.check_entry(here)
    at_once = preflight.jobs()
    checked = not preflight.set_environment()
    # No earlier release stays behind to be taken for this one's.
    for name in ("dist", "dist.unchecked", "dist.incomplete"):
        shutil.rmtree(os.path.join(work, name), ignore_errors=True)
    fingerprint, created = preflight.signing_key()
    rel = context.Release(work, here, checked)
    rel.jobs = at_once
    if not checked:
        print(f"make-release: GREET_RELEASE_UNCHECKED=1: the files only, unchecked, into {rel.final}")
    for name in ("logs", "source", "targets", "stage"):
        shutil.rmtree(os.path.join(work, name), ignore_errors=True)
    os.makedirs(rel.dist)
    os.makedirs(rel.logs)
    # Every file of the release is dated at the release's time; a signature
    # at it, or at the key's creation where the key is newer.
    epoch = int(subprocess.run([rel.own("source-tarball"), "--epoch"], check=True,
                               stdout=subprocess.PIPE).stdout)
    os.environ["SOURCE_DATE_EPOCH"] = str(epoch)
    os.environ["GREET_SIGNING_TIME"] = str(max(epoch, created))
    return rel, fingerprint


def unpack(sh, rel):
    """The source tarball of HEAD, unpacked into WORK/source: everything
    after it is built from, and run from, that tree."""
    sh.step("source tarball")
    tarball = sh.output(rel.own("source-tarball"), rel.dist)
    rel.version = tarball[len("greet-"):-len(".tar.gz")]
    os.mkdir(os.path.join(rel.work, "source"))
    # Unpacked with the time of unpacking: the release's date may be later.
    sh.run("tar", "-xzf", os.path.join(rel.dist, tarball), "-C", os.path.join(rel.work, "source"),
           "--touch")
    rel.source = os.path.join(rel.work, "source", f"greet-{rel.version}")
    sh.say(f"{tarball}, unpacked into {rel.source}")
    # The public key first: the targets' checks verify their signed packages with it.
    sh.run(rel.own("sign"), "export", os.path.join(rel.dist, "greet-release-key.asc"))
    dated = [time.strftime("%Y-%m-%d %H:%M:%S", time.gmtime(int(os.environ[name])))
             for name in ("SOURCE_DATE_EPOCH", "GREET_SIGNING_TIME")]
    sh.say(f"dated {dated[0]} UTC, signed as of {dated[1]} UTC")


def build_all(rel, start):
    """The distcheck of the tarball and the build of each released target,
    side by side; the distcheck's build may use all the jobs itself."""
    try:
        rel.targets = plan.released(rel.source)
    except subprocess.CalledProcessError:
        raise Failure("cmake/targets.py cannot list the targets (above)") from None
    if not rel.targets:
        raise Failure("the targets table names no target to release")
    rel.files = plan.files(rel.version, rel.targets, {})
    Shell().step(f"distcheck and {len(rel.targets)} targets, {rel.jobs} at a time (logs in {rel.logs})")
    steps = []
    if rel.checked:
        env = dict(os.environ, CMAKE_BUILD_PARALLEL_LEVEL=str(rel.jobs),
                   CTEST_PARALLEL_LEVEL=str(rel.jobs), TMPDIR=os.environ.get("TMPDIR") or "/tmp")
        distcheck = os.path.join(rel.dist, rel.files.tarball)
        steps.append(("distcheck", lambda sh: sh.run(rel.script("distcheck"), distcheck), env))
    env = dict(os.environ, CMAKE_BUILD_PARALLEL_LEVEL="1")
    for t in rel.targets:
        steps.append((t.preset, lambda sh, t=t: target.build(sh, rel, t), env))
    jobs.run_all(steps, rel.jobs, rel.logs, start)
    # The names of the whole release, now that each tree says its .deb's.
    try:
        infos = {t.preset: build_info.load(os.path.join(rel.work, "targets", t.preset))
                 for t in rel.targets}
    except build_info.Error as e:
        raise Failure(str(e)) from None
    rel.files = plan.files(rel.version, rel.targets, infos)


def release(work, here):
    start = time.monotonic()
    rel, fingerprint = prepare(work, here)
    sh = Shell()
    unpack(sh, rel)
    build_all(rel, start)
    finish.finish(sh, rel, os.environ["SOURCE_DATE_EPOCH"], fingerprint,
                  os.environ["GREET_SIGNING_TIME"])
    os.rename(rel.dist, rel.final)
    count = sum(len(found) for _, _, found in os.walk(rel.final))
    sh.step(f"greet {rel.version}: {count} files in {rel.final}, in {int(time.monotonic() - start)} s")
    sh.run("ls", "-l", rel.final)
    grouped = " ".join(fingerprint[i:i + 4] for i in range(0, len(fingerprint), 4))
    sh.say(f"\nThe release is signed by the key with the fingerprint\n  {grouped}")


def main():
    sys.stdout.reconfigure(line_buffering=True)
    if len(sys.argv) != 2:
        sys.exit(f"make-release: usage: {sys.argv[0]} WORK_DIR")
    # Whatever the umask of whoever runs it, the files are readable by all.
    os.umask(0o022)
    os.makedirs(sys.argv[1], exist_ok=True)
    here = os.path.dirname(os.path.dirname(os.path.realpath(__file__)))
    try:
        release(os.path.abspath(sys.argv[1]), here)
    except Failure as e:
        sys.exit(f"make-release: {e}")
