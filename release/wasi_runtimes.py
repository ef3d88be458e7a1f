# SPDX-FileCopyrightText: 2026 the greet authors
#
# SPDX-License-Identifier: MIT

"""What greet.wasm carries: the runtimes of the wasm32-wasi target, for
release/archive.py, release/sbom.py and release/check-target.py.

The module is linked whole (no link map is written for WebAssembly), from
the files the compiler driver puts on its link line: wasi-libc's start file
and libc.a, libc++, libc++abi and compiler-rt's builtins. Each is looked up
in dpkg, so that the names and versions are those of the Debian packages the
release was built with. runtimes(cxx) returns, one entry per Debian source
package, in name order:

  {"source", "version", "license", "title", "copyright": [paths],
   "texts": {name in licenses/SOURCE/: path},
   "files": [{"file", "package", "package_version", "architecture"}]}

"license" is the SPDX expression of what the module takes from it, as its
copyright file states it; "texts" are that file and the licences in
/usr/share/common-licenses (base-files) it points to for their full text.
"""

import os
import re
import subprocess
import sys
import tempfile

# The SPDX licence of each source package's part that a module carries, and
# what it is: wasi-libc is musl's upper half (MIT) over cloudlibc's lower
# half (BSD-2-Clause), with headers and glue under CC0-1.0 and Apache-2.0;
# LLVM's runtimes are all under LLVM's licence.
KNOWN = {
    "wasi-libc": ("MIT AND BSD-2-Clause AND CC0-1.0 AND Apache-2.0",
                  "wasi-libc, the C library of WASI (musl and cloudlibc)"),
    "llvm-toolchain-14": ("Apache-2.0 WITH LLVM-exception",
                          "LLVM 14's libc++, libc++abi and compiler-rt builtins"),
}


def fail(message):
    sys.exit(f"wasi_runtimes.py: {message}")


def linked_files(cxx):
    """The runtime files the driver links every wasm32-wasi program with."""
    # The driver only prints the commands (-###), but wants its input to exist.
    with tempfile.TemporaryDirectory() as directory:
        placeholder = os.path.join(directory, "greet.o")
        open(placeholder, "wb").close()
        line = subprocess.run([cxx, "--target=wasm32-wasi", "-###", "-o", "greet.wasm",
                               placeholder], check=True, capture_output=True,
                              text=True).stderr.splitlines()[-1]
    words = re.findall(r'"((?:[^"\\]|\\.)*)"', line)
    directories = [w[2:] for w in words if w.startswith("-L")]
    files = []
    for word in words[1:]:
        if word.startswith("-l"):
            found = [os.path.join(d, f"lib{word[2:]}.a") for d in directories
                     if os.path.exists(os.path.join(d, f"lib{word[2:]}.a"))]
            if not found:
                fail(f"{word} of the link line is in none of {directories}")
            files.append(found[0])
        elif word.endswith((".o", ".a")) and os.path.isabs(word) and word != placeholder:
            files.append(word)
    if not files:
        fail(f"no runtime on the link line of {cxx}: {line}")
    return files


def dpkg(args):
    return subprocess.run(["dpkg-query", *args], check=True, capture_output=True,
                          text=True).stdout.strip()


def runtimes(cxx="/usr/bin/clang++-14"):
    sources = {}
    for path in linked_files(cxx):
        owner = dpkg(["-S", path]).split(":")[0]
        fields = dpkg(["-W", "-f=${Version}|${Architecture}|${source:Package}|${source:Version}",
                       owner]).split("|")
        version, architecture, source, source_version = fields
        if source not in KNOWN:
            fail(f"{path} is of {owner} (source {source}), which this script does not know")
        entry = sources.setdefault(source, {
            "source": source, "version": source_version,
            "license": KNOWN[source][0], "title": KNOWN[source][1],
            "copyright": [], "texts": {}, "files": []})
        if entry["version"] != source_version:
            fail(f"{source} at two versions: {entry['version']} and {source_version}")
        entry["files"].append({"file": path, "package": owner, "package_version": version,
                               "architecture": architecture})
        copyright_path = f"/usr/share/doc/{owner}/copyright"
        with open(copyright_path, encoding="utf-8") as f:
            text = f.read()
        if text not in [open(p, encoding="utf-8").read() for p in entry["copyright"]]:
            entry["copyright"].append(copyright_path)
            name = "copyright" if len(entry["copyright"]) == 1 else f"copyright.{owner}"
            entry["texts"][name] = copyright_path
            for licence in re.findall(r"/usr/share/common-licenses/([A-Za-z0-9.+-]+[A-Za-z0-9+])",
                                      text):
                entry["texts"].setdefault(licence, f"/usr/share/common-licenses/{licence}")
    return [sources[s] for s in sorted(sources)]


def vendor_and_distro():
    """dpkg's vendor ("Debian") and the release ("debian-12"), as package URLs name them."""
    vendor = subprocess.run(["dpkg-vendor", "--query", "Vendor"], check=True,
                            capture_output=True, text=True).stdout.strip()
    release = {}
    with open("/etc/os-release", encoding="utf-8") as f:
        for line in f:
            key, _, value = line.strip().partition("=")
            release[key] = value.strip('"')
    distro = f"{release.get('ID', '')}-{release.get('VERSION_ID', '')}".strip("-")
    return vendor, distro
