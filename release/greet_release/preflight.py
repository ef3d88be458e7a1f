# SPDX-FileCopyrightText: 2027 the greet authors
#
# SPDX-License-Identifier: MIT

"""What the release settles before it builds anything: that HEAD's newest
changelog entry is released, the number of jobs, the environment, whether
it is checked, and the key that signs it."""

import os
import subprocess
import time

from .shell import Failure

# Each build is a build of its own: none joins the make that runs the
# release, and each is built as the project and the table say, whatever
# compilers, flags or toolchain the environment names.
UNSET = ("MAKEFLAGS MFLAGS MAKELEVEL CC CXX CFLAGS CXXFLAGS CPPFLAGS LDFLAGS CMAKE_TOOLCHAIN_FILE "
         "CMAKE_GENERATOR CMAKE_GENERATOR_PLATFORM CMAKE_GENERATOR_TOOLSET CMAKE_BUILD_TYPE "
         "CMAKE_CONFIGURATION_TYPES CMAKE_C_COMPILER_LAUNCHER CMAKE_CXX_COMPILER_LAUNCHER SOURCE_DATE_EPOCH").split()
AGAIN = "(TZ=UTC dch -r), commit, and make the release again"


def entry(repo, field):
    """FIELD of the newest entry of HEAD's changelog."""
    changelog = subprocess.run(["git", "-C", repo, "show", "HEAD:changelog"], check=True,
                               stdout=subprocess.PIPE, stdin=subprocess.DEVNULL).stdout
    return subprocess.run(["dpkg-parsechangelog", "-l", "-", "-S", field], input=changelog,
                          check=True, stdout=subprocess.PIPE).stdout.decode().strip()


def check_entry(repo):
    """A release is of a released changelog entry: refused while the newest
    entry of HEAD is UNRELEASED (Debian's mark of an entry still being
    written), and while it is dated after now, since apt refuses a
    repository whose Release is dated in the future and every date of the
    release is the entry's (docs/releasing.md, Cutting a release)."""
    version = entry(repo, "Version")
    if entry(repo, "Distribution") == "UNRELEASED":
        raise Failure(f"the newest changelog entry, {version}, is UNRELEASED: mark it released {AGAIN}")
    dated = int(entry(repo, "Timestamp"))
    if dated > time.time():
        when = time.strftime("%a, %d %b %Y %H:%M:%S +0000", time.gmtime(dated))
        raise Failure(f"the newest changelog entry, {version}, is dated {when}, after now: apt would "
                      f"refuse its repository until then; date it {AGAIN}")


def jobs():
    """How many steps run at once: CMAKE_BUILD_PARALLEL_LEVEL, else the
    processors this process may use."""
    value = os.environ.get("CMAKE_BUILD_PARALLEL_LEVEL") or str(len(os.sched_getaffinity(0)))
    if not value.isdigit() or int(value) < 1:
        raise Failure("CMAKE_BUILD_PARALLEL_LEVEL must be a number of jobs")
    return int(value)


def set_environment():
    """The environment every step runs in; whether the release is unchecked
    (GREET_RELEASE_UNCHECKED, 1 or unset), which it passes on as 1 or 0."""
    os.environ.update(LC_ALL="C", TZ="UTC")
    for name in UNSET:
        os.environ.pop(name, None)
    unchecked = os.environ.get("GREET_RELEASE_UNCHECKED", "")
    if unchecked not in ("", "0", "1"):
        raise Failure(f"GREET_RELEASE_UNCHECKED is 1 or unset, not '{unchecked}'")
    os.environ["GREET_RELEASE_UNCHECKED"] = "1" if unchecked == "1" else "0"
    return unchecked == "1"


def signing_key():
    """GREET_SIGNING_KEY's fingerprint and creation time, before anything is
    built; GREET_SIGNING_KEY becomes the fingerprint."""
    name = os.environ.get("GREET_SIGNING_KEY", "")
    if not name:
        raise Failure("GREET_SIGNING_KEY is not set: name the gpg key that signs the release")
    listed = subprocess.run(["gpg", "--batch", "--with-colons", "--list-secret-keys", "--", name],
                            stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                            stderr=subprocess.DEVNULL)
    if listed.returncode:
        raise Failure(f"GREET_SIGNING_KEY={name}: gpg has no secret key of that name "
                      f"(GNUPGHOME={os.environ.get('GNUPGHOME') or '~/.gnupg'})")
    lines = [line.split(":") for line in listed.stdout.decode().splitlines()]
    fingerprints = [f[9] for f in lines if f[0] == "fpr" and len(f) > 9]
    secret = [f for f in lines if f[0] == "sec"]
    if len(secret) != 1:
        raise Failure(f"GREET_SIGNING_KEY={name} names more than one key; give its fingerprint")
    created = secret[0][5] if len(secret[0]) > 5 else ""
    if not fingerprints or not fingerprints[0] or not created:
        raise Failure(f"gpg gives no fingerprint of {name}")
    os.environ["GREET_SIGNING_KEY"] = fingerprints[0]
    return fingerprints[0], int(created)
