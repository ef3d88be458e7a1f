#!/usr/bin/python3

# SPDX-FileCopyrightText: 2026 the greet authors
#
# SPDX-License-Identifier: MIT

"""Gather the full licence texts of what one target's greet carries.

    release/licences.py --tree TREE [--cache DIR]

TREE is the target's build tree, with the greet-runtime-record.json the build
wrote. For each runtime greet carries built in (a "component": glibc,
gcc-N, mingw-w64, ...), it writes the texts that go with the program into
TREE/licences/SOURCE/, SOURCE being the Debian source package the
component is built from, taken from the packages the build used, at the
versions linked:

  - "copyright": the Debian copyright files of the binary packages the
    linked files came from, each different one once;
  - the full texts of the licences that file only points to, from
    /usr/share/common-licenses (base-files) where the component's licence
    names one (GPL-3 for GCC's runtime, whose copyright file holds the
    GCC Runtime Library Exception 3.1 in full);
  - the licence files of the upstream source itself where Debian's
    copyright file does not carry them in full (glibc's COPYING.LIB, the
    LGPL-2.1, and LICENSES, its other notices), from the upstream tarball
    of the Debian source package of exactly the version linked.

The upstream tarball is fetched alone, through apt (apt-get source
--print-uris gives its address and SHA-256 from the signed source index,
apt-helper fetches it), and kept in DIR (default GREET_SOURCE_CACHE, else
~/.cache/greet/source-packages) under its own name, checked against that
SHA-256 each time, so it is fetched once. Writes TREE/greet-licence-texts.json:

  {"components": [{"name", "source", "version", "license",
                   "texts": [{"file", "origin"}]}]}

which release/deb.py, release/archive.py and
release/check-target.py read. Needs apt (with deb-src entries: see
.ci/enable-deb-src), dpkg-query and Python's xz support. Never reads
standard input; exits non-zero, naming what failed, on failure.
"""

import argparse
import fcntl
import hashlib
import json
import os
import re
import shutil
import subprocess
import sys
import tarfile


def fail(message):
    sys.exit(f"licences.py: {message}")


# For each component (by its name in greet-runtime-record.json): the texts of
# common-licenses its licence points to, and the files at the top of its
# upstream source that hold its licences.
TEXTS = [
    (r"^glibc$", [], ["COPYING.LIB", "LICENSES"]),
    (r"^gcc-[0-9.]+$", ["GPL-3"], []),
    (r"^llvm-toolchain-[0-9.]+$", ["Apache-2.0"], []),
    (r"^(mingw-w64|winpthreads)$", [], []),
    # musl's Debian copyright file holds its MIT licence in full.
    (r"^musl$", [], []),
    # wasi-libc's licences are those of the objects linked (the record's,
    # from its DEP-5 paragraphs): of them, those its copyright file points
    # to in common-licenses (CC0-1.0) rather than holding in full.
    (r"^wasi-libc$", None, []),
]
COMMON_LICENSES = "/usr/share/common-licenses"

def texts_of(name):
    for pattern, common, upstream in TEXTS:
        if re.match(pattern, name):
            return common, upstream
    fail(f"no licence texts are known for the runtime {name}: add it to TEXTS")


def pointed_to(component):
    """The terms of a component's licence that its copyright files give
    only as a path in /usr/share/common-licenses."""
    named = set()
    for path in component["copyright"]:
        with open(path, encoding="utf-8") as f:
            named.update(re.findall(COMMON_LICENSES + r"/([A-Za-z0-9.+-]*[A-Za-z0-9+])", f.read()))
    terms = re.findall(r"[A-Za-z0-9.+-]+", component["license"])
    return [t for t in dict.fromkeys(terms) if t in named]


def sha256_file(path):
    h = hashlib.sha256()
    with open(path, "rb") as f:
        for block in iter(lambda: f.read(1 << 20), b""):
            h.update(block)
    return h.hexdigest()


def owner_package(path):
    """The installed package (and its version) that holds a file."""
    result = subprocess.run(["dpkg-query", "-S", path], capture_output=True, text=True)
    if result.returncode:
        fail(f"dpkg knows no package holding {path}")
    package = result.stdout.split(":")[0].split(",")[0].strip()
    version = subprocess.run(["dpkg-query", "-W", "-f=${Version}", package], check=True,
                             capture_output=True, text=True).stdout
    return package, version


def apt_cached(root):
    """apt's own caches of the package lists, kept in ROOT/apt-cache: a
    system that keeps none (Debian's container images) parses every list
    again for each apt-get, about five seconds of processor time each. apt
    rebuilds them itself when the lists change, and replaces them whole."""
    os.makedirs(os.path.join(root, "apt-cache"), exist_ok=True)
    return ["-o", f"Dir::Cache::pkgcache={root}/apt-cache/pkgcache.bin",
            "-o", f"Dir::Cache::srcpkgcache={root}/apt-cache/srcpkgcache.bin"]


class Cache:
    """Files of Debian source packages, DIR/NAME, and texts taken from them."""

    def __init__(self, root):
        self.root = root
        os.makedirs(root, exist_ok=True)
        self.asked = {}  # expected()'s answers: apt's do not change within a run

    def expected(self, package, version):
        """name -> (address, size, sha256) of a source package's files, by apt."""
        if (package, version) not in self.asked:
            self.asked[(package, version)] = self.ask_apt(package, version)
        return dict(self.asked[(package, version)])

    def ask_apt(self, package, version):
        """expected(), asked of apt."""
        result = subprocess.run(
            ["apt-get", *apt_cached(self.root), "source", "--print-uris", "-qq",
             f"{package}={version}"], capture_output=True, text=True, stdin=subprocess.DEVNULL)
        files = {}
        for line in result.stdout.splitlines():
            m = re.match(r"^'([^']+)' (\S+) (\d+) SHA256:([0-9a-f]{64})$", line)
            if m:
                files[m.group(2)] = (m.group(1), int(m.group(3)), m.group(4))
        if result.returncode or not any(n.endswith(".dsc") for n in files):
            fail(f"apt cannot find the source package {package}={version}: "
                 f"{(result.stderr or result.stdout).strip() or 'no .dsc'} (deb-src entries "
                 f"for the archive it comes from are needed: .ci/enable-deb-src adds them)")
        return files

    def fetch_file(self, package, version, name, address, size, digest):
        """DIR/NAME, fetched unless it is there with the SHA-256 apt names."""
        path = os.path.join(self.root, name)
        with open(os.path.join(self.root, f".lock-{name}"), "w") as lock:
            fcntl.flock(lock, fcntl.LOCK_EX)
            if os.path.isfile(path) and os.path.getsize(path) == size \
                    and sha256_file(path) == digest:
                return path
            partial = path + ".part"
            result = subprocess.run(
                ["/usr/lib/apt/apt-helper", "download-file", address, partial,
                 f"SHA256:{digest}"], capture_output=True, text=True, stdin=subprocess.DEVNULL)
            if result.returncode or sha256_file(partial) != digest:
                if os.path.exists(partial):
                    os.remove(partial)
                fail(f"cannot fetch {name} of the source package {package}={version}: "
                     f"{(result.stderr or result.stdout).strip()}")
            os.replace(partial, path)
            return path

    def upstream_file(self, package, version, member):
        """A file of the upstream source (the orig tarball, else the native
        one) at its top, extracted once into DIR/TARBALL.texts/."""
        expected = self.expected(package, version)
        tarballs = [n for n in expected if re.search(r"\.orig\.tar\.[a-z0-9]+$", n)] or [
            n for n in expected if re.search(r"\.tar\.[a-z0-9]+$", n) and ".debian." not in n]
        if len(tarballs) != 1:
            fail(f"the source package {package}={version} has no one upstream tarball")
        name = tarballs[0]
        texts = os.path.join(self.root, f"{name}.texts")
        target = os.path.join(texts, member)
        tarball = self.fetch_file(package, version, name, *expected[name])
        with open(os.path.join(self.root, f".lock-{name}"), "w") as lock:
            fcntl.flock(lock, fcntl.LOCK_EX)
            if not os.path.isdir(texts):
                found = {}
                with tarfile.open(tarball) as t:
                    for m in t:
                        parts = m.name.split("/")
                        if m.isfile() and len(parts) == 2 and parts[1] in TEXT_MEMBERS:
                            found[parts[1]] = t.extractfile(m).read()
                shutil.rmtree(texts + ".tmp", ignore_errors=True)
                os.makedirs(texts + ".tmp")
                for file, data in found.items():
                    with open(os.path.join(texts + ".tmp", file), "wb") as f:
                        f.write(data)
                os.rename(texts + ".tmp", texts)
        if not os.path.isfile(target):
            fail(f"the upstream source of {package}={version} ({name}) has no {member}")
        return target


TEXT_MEMBERS = {m for _, _, upstream in TEXTS for m in upstream}


def default_cache():
    return os.environ.get("GREET_SOURCE_CACHE") or os.path.join(
        os.environ.get("XDG_CACHE_HOME") or os.path.expanduser("~/.cache"), "greet",
        "source-packages")


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--tree", required=True)
    parser.add_argument("--cache", default=default_cache())
    args = parser.parse_args()

    with open(os.path.join(args.tree, "greet-runtime-record.json"), encoding="utf-8") as f:
        runtimes = json.load(f)
    cache = Cache(args.cache)
    out = os.path.join(args.tree, "licences")
    shutil.rmtree(out, ignore_errors=True)
    components = []
    for component in runtimes["components"]:
        if not component["static"]:
            continue
        name, source, version = component["name"], component["source"], component["version"]
        common, upstream = texts_of(name)
        if common is None:
            common = pointed_to(component)
        directory = os.path.join(out, source)
        os.makedirs(directory, exist_ok=True)
        texts = []

        def add(file, data, origin):
            path = os.path.join(directory, file)
            if os.path.exists(path):
                with open(path, "rb") as f:
                    if f.read() != data:
                        fail(f"two texts of {source} would be {file}")
            with open(path, "wb") as f:
                f.write(data)
            if file not in [t["file"] for t in texts]:
                texts.append({"file": file, "origin": origin})

        # The copyright files of the packages, each different one once.
        seen = []
        origins = []
        for path in component["copyright"]:
            with open(path, "rb") as f:
                data = f.read()
            if data not in seen:
                seen.append(data)
                origins.append(path)
        if not seen:
            fail(f"greet carries {name}, but no copyright file of it is known")
        add("copyright", b"\n".join(seen), "the Debian copyright file of "
            + ", ".join(sorted({os.path.basename(os.path.dirname(p)) for p in origins})))
        for licence in common:
            path = os.path.join(COMMON_LICENSES, licence)
            package, package_version = owner_package(path)
            with open(path, "rb") as f:
                add(licence, f.read(), f"{path} of {package} {package_version}")
        for member in upstream:
            path = cache.upstream_file(source, version, member)
            with open(path, "rb") as f:
                add(member, f.read(), f"{member} of Debian's source package {source} {version}")
        components.append({"name": name, "source": source, "version": version,
                           "license": component["license"], "texts": texts})

    with open(os.path.join(args.tree, "greet-licence-texts.json.tmp"), "w", encoding="utf-8") as f:
        json.dump({"components": components}, f, indent=2)
        f.write("\n")
    os.replace(os.path.join(args.tree, "greet-licence-texts.json.tmp"),
               os.path.join(args.tree, "greet-licence-texts.json"))
    for component in components:
        print(f"{component['name']}: {', '.join(t['file'] for t in component['texts'])}")

if __name__ == "__main__":
    main()
