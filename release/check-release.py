#!/usr/bin/python3

# SPDX-FileCopyrightText: 2026 the greet authors
#
# SPDX-License-Identifier: MIT

"""Check the release as a whole: its key, signatures and SHA256SUMS.

    release/check-release.py --dist DIST --fingerprint FPR

DIST is the release's directory (release/make-release checks it before it
becomes dist/), FPR the fingerprint of the key that must have signed it.
Every check works from the files alone, as a user would, with a keyring of
its own that holds only greet-release-key.asc:

  - greet-release-key.asc is one public key, of fingerprint FPR;
  - greet-VERSION.tar.gz.asc and SHA256SUMS.asc are good signatures, by
    that key, of the tarball and of SHA256SUMS;
  - the source RPM greet-VERSION-1.src.rpm is signed by that key and holds
    the release's tarball and greet.spec;
  - SHA256SUMS lists every file of DIST but the key and the signatures,
    each once, with its SHA-256.

Prints what it checked; exits non-zero on the first failure. Needs gpg,
rpmkeys, rpm2cpio and cpio.
"""

import argparse
import hashlib
import os
import re
import shutil
import subprocess
import sys
import tempfile


def fail(message):
    sys.exit(f"check-release.py: {message}")


def ok(message):
    print(f"ok: {message}")


# The files that check the others, and are not listed in SHA256SUMS.
KEY = "greet-release-key.asc"


def is_signature(name):
    return name == KEY or name.endswith(".asc")


class Keyring:
    """A gpg home of its own, holding only the release's public key."""

    def __init__(self, key_file):
        self.home = tempfile.mkdtemp(prefix="greet-check-release.")
        self.gpg = ["gpg", "--batch", "--no-tty", "--homedir", self.home]
        result = subprocess.run(self.gpg + ["--import", key_file], capture_output=True,
                                text=True, stdin=subprocess.DEVNULL)
        if result.returncode:
            fail(f"{os.path.basename(key_file)} cannot be imported: {result.stderr.strip()}")
        listing = subprocess.run(self.gpg + ["--with-colons", "--list-keys"], check=True,
                                 capture_output=True, text=True).stdout
        self.keys = [line.split(":") for line in listing.splitlines() if line.startswith("pub:")]
        self.fingerprints = []
        lines = listing.splitlines()
        for i, line in enumerate(lines):
            if line.startswith("pub:") and i + 1 < len(lines) and lines[i + 1].startswith("fpr:"):
                self.fingerprints.append(lines[i + 1].split(":")[9])

    def verify(self, signature, data=None):
        """The fingerprint of the key that made a good signature, and its time."""
        command = self.gpg + ["--status-fd", "1", "--verify", signature] + ([data] if data else [])
        result = subprocess.run(command, capture_output=True, text=True,
                                stdin=subprocess.DEVNULL)
        good = re.search(r"^\[GNUPG:\] VALIDSIG (\S+) \S+ (\d+) ", result.stdout, re.M)
        if result.returncode or not good or "[GNUPG:] GOODSIG" not in result.stdout:
            return None, None
        return good.group(1), int(good.group(2))

    def close(self):
        subprocess.run(["gpgconf", "--homedir", self.home, "--kill", "all"],
                       capture_output=True, check=False)
        shutil.rmtree(self.home, ignore_errors=True)


def release_files(dist):
    """Every file under DIST, as a path relative to it."""
    found = []
    for root, _, files in os.walk(dist):
        for name in files:
            found.append(os.path.relpath(os.path.join(root, name), dist))
    return sorted(found)


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--dist", required=True)
    parser.add_argument("--fingerprint", required=True)
    args = parser.parse_args()
    dist = args.dist
    tarballs = [n for n in os.listdir(dist) if re.fullmatch(r"greet-[0-9][^-]*\.tar\.gz", n)]
    if len(tarballs) != 1:
        fail(f"{dist} holds no one source tarball greet-VERSION.tar.gz")
    tarball = tarballs[0]

    key_file = os.path.join(dist, KEY)
    if not os.path.isfile(key_file):
        fail(f"no {KEY}")
    keyring = Keyring(key_file)
    try:
        if keyring.fingerprints != [args.fingerprint]:
            fail(f"{KEY} holds the keys {keyring.fingerprints}, not the one key "
                 f"{args.fingerprint}")
        ok(f"{KEY} is the key {args.fingerprint}")
        for signature, data in ((f"{tarball}.asc", tarball), ("SHA256SUMS.asc", "SHA256SUMS")):
            path = os.path.join(dist, signature)
            if not os.path.isfile(path):
                fail(f"no {signature}")
            signer, _ = keyring.verify(path, os.path.join(dist, data))
            if signer != args.fingerprint:
                fail(f"{signature} is not a good signature of {data} by {KEY}")
            ok(f"{signature}: a good signature of {data} by {KEY}")

        # The source RPM: signed, and made of the tarball and greet's spec.
        version = tarball[len("greet-"):-len(".tar.gz")]
        srpm = os.path.join(dist, f"greet-{version}-1.src.rpm")
        if not os.path.isfile(srpm):
            fail(f"no greet-{version}-1.src.rpm")
        with tempfile.TemporaryDirectory() as db:
            subprocess.run(["rpmkeys", "--dbpath", db, "--import", key_file], check=True,
                           capture_output=True, stdin=subprocess.DEVNULL)
            checked = subprocess.run(["rpmkeys", "--dbpath", db, "-K", srpm],
                                     capture_output=True, text=True, stdin=subprocess.DEVNULL)
        if checked.stdout.strip() != f"{srpm}: digests signatures OK":
            fail(f"greet-{version}-1.src.rpm is not signed by {KEY}: {checked.stdout.strip()}")
        with tempfile.TemporaryDirectory() as unpacked:
            cpio = subprocess.run(["rpm2cpio", srpm], check=True, capture_output=True).stdout
            subprocess.run(["cpio", "-i", "--quiet", "-D", unpacked], input=cpio, check=True,
                           capture_output=True)
            if sorted(os.listdir(unpacked)) != sorted([tarball, "greet.spec"]):
                fail(f"the source RPM holds {sorted(os.listdir(unpacked))}, not {tarball} "
                     "and greet.spec")
            with open(os.path.join(unpacked, tarball), "rb") as a, \
                    open(os.path.join(dist, tarball), "rb") as b:
                if a.read() != b.read():
                    fail(f"the source RPM's {tarball} is not the release's")
        ok(f"greet-{version}-1.src.rpm: signed, the release's {tarball} and greet.spec")

        # SHA256SUMS: every file but the key and the signatures, once.
        listed = {}
        with open(os.path.join(dist, "SHA256SUMS"), encoding="utf-8") as f:
            for line in f:
                m = re.fullmatch(r"([0-9a-f]{64})  (\S+)\n", line)
                if not m:
                    fail(f"SHA256SUMS: malformed line {line!r}")
                if m.group(2) in listed:
                    fail(f"SHA256SUMS lists {m.group(2)} twice")
                listed[m.group(2)] = m.group(1)
        files = [f for f in release_files(dist) if f != "SHA256SUMS"]
        want = sorted(f for f in files if not is_signature(os.path.basename(f)))
        if sorted(listed) != want:
            missing = sorted(set(want) - set(listed))
            extra = sorted(set(listed) - set(want))
            fail(f"SHA256SUMS does not list exactly the release's files: missing {missing}, "
                 f"not in the release or not to be summed {extra}")
        for name, value in listed.items():
            with open(os.path.join(dist, name), "rb") as f:
                if hashlib.sha256(f.read()).hexdigest() != value:
                    fail(f"SHA256SUMS: {name} has another SHA-256")
        ok(f"SHA256SUMS lists each of the {len(listed)} files but the key and signatures")
    finally:
        keyring.close()
    print("the release is whole")


if __name__ == "__main__":
    main()
