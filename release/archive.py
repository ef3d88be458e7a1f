#!/usr/bin/python3

# SPDX-FileCopyrightText: 2026 the greet authors
#
# SPDX-License-Identifier: MIT

"""Write the binary archive of one target of the release.

    release/archive.py --tree TREE --stage STAGE --source SOURCE --triple TRIPLE \\
        --out DIST [--deb NAME] [--rpm NAME]

TREE is the target's build tree (built, with its greet-runtime-record.json),
STAGE where `cmake --install TREE --strip --prefix STAGE` put its files, and
SOURCE the source tree it was built from (for LICENSE, the changelog and the
package description); NAME are the target's packages, already in DIST.
Writes DIST/greet-VERSION-TRIPLE.tar.gz, or .zip for
a Windows target, and prints its name. The archive unpacks into one
directory of the same name, holding:

    greet (greet.exe)    the stripped program (greet.wasm: the WebAssembly
                         module, which the link already left without names)
    greet.1              its manual page (GNU/Linux only)
    LICENSE              greet's licence
    licenses/SOURCE/     for each runtime built into greet, by the Debian
                         source package it comes from: the copyright files
                         of the packages and the full texts of the licences
                         (release/licences.py gathers them); FILE.txt on
                         Windows
    README               what the archive is, what greet needs to run, and
                         how to check the download

A Windows archive's text files end their lines with CR LF, and are named
*.txt. Versions, dates and what greet needs are read from the build, never
typed in: the release's version from the changelog, its date from
SOURCE_DATE_EPOCH (else the changelog's), what greet
carries and needs from greet-runtime-record.json, which the build wrote from the
program and its link map. The same inputs always give the same archive:
entries in name order, owned by root, with fixed modes and the release's
time. Needs no standard input; exits non-zero on failure.
"""

import argparse
import datetime
import gzip
import hashlib
import io
import json
import os
import subprocess
import sys
import textwrap
import zipfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from tarball import tar_gz  # noqa: E402


def fail(message):
    sys.exit(f"archive.py: {message}")


def changelog_release(source):
    """The newest changelog entry's version and time (seconds since 1970)."""
    def field(name):
        return subprocess.run(
            ["dpkg-parsechangelog", "-l", os.path.join(source, "changelog"), "-S", name],
            check=True, capture_output=True, text=True).stdout.strip()
    # The release's time: SOURCE_DATE_EPOCH where the release sets it.
    return field("Version"), int(os.environ.get("SOURCE_DATE_EPOCH") or field("Timestamp"))


def wrap(text, indent=""):
    return textwrap.fill(text, width=76, initial_indent=indent, subsequent_indent=indent,
                         break_on_hyphens=False, break_long_words=False)


def readme(name, version, date, triple, runtimes, program, program_sha256, deb, depends, rpm,
           description, windows, licences):
    linked = [c for c in runtimes["components"] if c["static"]]
    shared = [c for c in runtimes["components"] if c["shared"]]
    lines = [f"greet {version} for {triple}", "=" * len(f"greet {version} for {triple}"), ""]
    lines += [wrap(description), ""]
    musl = any(c["name"] == "musl" for c in linked)
    if windows:
        what = f"the program built for 64-bit Windows ({triple})"
    elif musl:
        what = f"the program built for Linux ({triple}), with the musl C library built in"
    else:
        what = f"the program built for GNU/Linux ({triple})"
    lines += [wrap(f"This archive, {name}, holds {what}, from the source release "
                   f"greet-{version}.tar.gz of {date}."), ""]
    lines += readme_contents(program, windows, licences)
    lines += readme_needs(runtimes, linked, shared, musl, deb, depends, windows)
    lines += readme_installing(deb, rpm, windows)
    lines += readme_checking(name, program, program_sha256, windows)
    return "\n".join(lines)


def readme_contents(program, windows, licences):
    """The README's "What it holds": each file of the archive, with what it is."""
    lines = ["What it holds", "-------------", ""]
    entries = [(program, "the program, stripped")]
    if not windows:
        entries.append(("greet.1", "its manual page: man ./greet.1"))
    entries.append(("LICENSE.txt" if windows else "LICENSE", "greet's licence, the MIT licence"))
    for file, components in licences.items():
        titles = " and ".join(c["title"] for c in components)
        if windows:
            file = file.replace("/", "\\")
        terms = "; ".join(f"{c['license']} ({c['name']})" if len(components) > 1
                          else c["license"] for c in components)
        entries.append((file, f"{titles}, built into greet, from Debian's source package "
                              f"{components[0]['source']} {components[0]['version']}: "
                              f"{terms}; its copyright notices and the full texts of "
                              f"its licences"))
    entries.append(("README.txt" if windows else "README", "this file"))
    width = max(len(e[0]) for e in entries) + 2
    for file, text in entries:
        parts = textwrap.wrap(text, width=76 - 2 - width, break_on_hyphens=False,
                              break_long_words=False)
        lines.append(f"  {file:<{width}}{parts[0]}")
        lines += ["  " + " " * width + part for part in parts[1:]]
    lines.append("")
    return lines


def readme_needs(runtimes, linked, shared, musl, deb, depends, windows):
    """The README's "What it needs": the shared libraries greet needs, or that
    it needs none, and the oldest kernel it runs on."""
    lines = ["What it needs", "-------------", ""]
    if windows:
        system = ", ".join(runtimes["system"])
        lines += [wrap(f"greet.exe is linked statically: it needs no DLL but those of Windows "
                       f"itself ({system}), and runs on 64-bit Windows on x86-64.")]
    elif not shared and musl:
        kernel = runtimes["os_abi"]
        if not kernel:
            fail("the build names no oldest Linux for a musl greet")
        lines += [wrap(f"greet is a static executable: it needs no shared library and "
                       f"nothing installed at all, only the kernel: {kernel} or later, the "
                       f"oldest that musl fully supports. It runs on any Linux system of its "
                       f"architecture with such a kernel, whichever C library the system has, "
                       f"or none: also from an otherwise empty root. The release checked that "
                       f"greet makes no system call that {kernel} lacks.")]
    elif not shared:
        kernel = runtimes["os_abi"] or "Linux"
        lines += [wrap(f"greet is a static executable: it needs no shared library at all, "
                       f"only the kernel: {kernel} or later, which its C library was built "
                       f"for.")]
    else:
        parts = []
        for component in shared:
            if component["name"] == "glibc" and runtimes["glibc"]:
                parts.append(f"the GNU C Library (glibc) {runtimes['glibc']} or later")
            else:
                parts.append(component["title"])
        text = (f"greet needs {', and '.join(parts)}, as shared libraries"
                f" (the program interpreter is {runtimes['interpreter']})")
        if linked:
            text += ("; the rest of its runtime it carries built in, as listed above")
        text += (f". On Debian and its derivatives, {deb} depends on them: {depends}."
                 if deb and depends else ".")
        lines += [wrap(text)]
    lines.append("")
    return lines


def readme_installing(deb, rpm, windows):
    """The README's "Installing it": where to copy the program, and the
    release's packages of it."""
    lines = ["Installing it", "-------------", ""]
    if windows:
        lines += [wrap("Copy greet.exe to a folder on PATH; it needs no installer.")]
    else:
        # -D: a fresh Debian system has no /usr/local/share/man/man1.
        lines += [wrap("As root (install -D makes the directories that are missing):"), "",
                  "  install -D -m 755 greet /usr/local/bin/greet",
                  "  install -D -m 644 greet.1 /usr/local/share/man/man1/greet.1", "",
                  wrap("man greet then shows the manual page (mandb adds it to what "
                       "whatis and apropos search)."), ""]
        packages = []
        if deb:
            packages.append(f"{deb} (apt install ./{deb})")
        if rpm:
            packages.append(f"{rpm} (dnf install ./{rpm})")
        if packages:
            lines += [wrap("The release also has the same program as a package: "
                           + " and ".join(packages) + ".")]
    lines.append("")
    return lines


def readme_checking(name, program, program_sha256, windows):
    """The README's "Checking the download": the signed SHA256SUMS, the SBOM
    and the program's own SHA-256."""
    lines = ["Checking the download", "---------------------", ""]
    lines += [wrap("The release's SHA256SUMS file holds the SHA-256 of each of its files, and "
                   "SHA256SUMS.asc its OpenPGP signature, by the key in greet-release-key.asc. "
                   "Import the key, check that the fingerprint gpg shows is the one the "
                   "project publishes, then, with the release's files in one directory:"), ""]
    lines += ["  gpg --import greet-release-key.asc",
              "  gpg --fingerprint",
              "  gpg --verify SHA256SUMS.asc SHA256SUMS",
              "  sha256sum --check --ignore-missing SHA256SUMS", ""]
    if windows:
        lines += [wrap("In PowerShell, Get-FileHash -Algorithm SHA256 " + name + " prints the "
                       "SHA-256 to compare with the one in SHA256SUMS."), ""]
    spdx = name.rsplit(".", 2)[0] if name.endswith(".tar.gz") else name.rsplit(".", 1)[0]
    lines += [wrap(f"{spdx}.spdx.json is the archive's software bill of materials (SPDX "
                   f"2.3): greet, the packages made from it, and each runtime it carries or "
                   f"needs, with its version and licence."), ""]
    lines += [wrap(f"The SHA-256 of {program} itself is:"), "", f"  {program_sha256}", ""]
    return lines


# ---- wasm32-wasi: the WebAssembly module's README ---------------------------
# The module needs no installation and no package, and is run by a WASI
# runtime rather than started: its README says how, in place of the other
# targets' "What it needs" and "Installing it".

# The command that runs greet.wasm with Node's WASI, as the README gives it,
# a line each (release/check-target.py runs it as it stands there).
WASM_NODE_COMMAND = [
    'node --no-warnings --input-type=module -e "',
    "  import { WASI } from 'node:wasi';",
    "  import { readFileSync } from 'node:fs';",
    "  const wasi = new WASI({ version: 'preview1', args: ['greet'], returnOnExit: true });",
    "  const { instance } = await WebAssembly.instantiate(readFileSync('greet.wasm'),",
    "    { wasi_snapshot_preview1: wasi.wasiImport });",
    '  process.exitCode = wasi.start(instance);"',
]


def wasm_readme(name, version, date, module_sha256, description, runtimes):
    carried = [f"  {c['source']} {c['version']}: {c['title']} ({c['license']})"
               for c in runtimes["components"] if c["static"]]
    return "\n".join([
        f"greet {version} ({date}) for wasm32-wasi: a WebAssembly module",
        "",
        wrap(description),
        "",
        wrap("greet.wasm is a WebAssembly module for the WebAssembly System Interface, "
             "preview 1 (wasi_snapshot_preview1). It runs on any machine under a WASI "
             "runtime, which it asks for nothing but its standard streams: no file, "
             "directory, environment variable or network is given to it. It writes "
             "\"Hello\" to standard output and exits 0; a failed write gives one line "
             "\"greet: write error: REASON\" on standard error and status 1."),
        "",
        "Run it, from this directory, with:",
        "",
        "  wasmtime:  wasmtime run greet.wasm",
        "  wasmer:    wasmer run greet.wasm",
        "  Node.js 18 or later (its WASI is experimental, so --no-warnings keeps",
        "  its warning off standard error):",
        "",
        *[f"    {line}" for line in WASM_NODE_COMMAND],
        "",
        wrap("The release runs the Node command, as it stands here, with the Node.js of "
             "the machine that makes it; wasmtime and wasmer are not in Debian, and are not "
             "run by it."),
        "",
        "greet.wasm carries, linked in, what these Debian source packages gave it:",
        "",
        *carried,
        "",
        wrap("licenses/ holds their copyright files, by Debian source package, and the "
             "full texts of the licences they point to; LICENSE is greet's own."),
        "",
        "Check the download against the release's SHA256SUMS:",
        "",
        f"  sha256sum --check --ignore-missing SHA256SUMS   ({name})",
        "",
        f"and the module itself: its SHA-256 is {module_sha256}.",
        "",
    ])


# ---- end of wasm32-wasi -----------------------------------------------------


def parse_args():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--tree", required=True)
    parser.add_argument("--stage", required=True)
    parser.add_argument("--source", required=True)
    parser.add_argument("--triple", required=True)
    parser.add_argument("--out", required=True)
    parser.add_argument("--deb", default="")
    parser.add_argument("--rpm", default="")
    return parser.parse_args()


def program_files(stage, program, windows, wasm):
    """The program and, on GNU/Linux, its manual page, as installed in STAGE:
    name in the archive -> (bytes, executable)."""
    files = {}
    program_path = os.path.join(stage, "bin", program)
    with open(program_path, "rb") as f:
        program_bytes = f.read()
    # A module is run by its runtime, not executed: no execute bit.
    files[program] = (program_bytes, not wasm)
    if not windows and not wasm:
        with gzip.open(os.path.join(stage, "share", "man", "man1", "greet.1.gz")) as f:
            files["greet.1"] = (f.read(), False)
    return files


def licence_files(tree, source, runtimes, windows):
    """greet's LICENSE and the licence texts of what is built into it, by name
    in the archive; and the licence directories, each with the components
    whose texts it holds."""
    text_files = {}
    with open(os.path.join(source, "LICENSE"), encoding="utf-8") as f:
        text_files["LICENSE.txt" if windows else "LICENSE"] = f.read()
    # One licence directory for each Debian source package that something
    # built into greet comes from, with the full texts release/licences.py
    # gathered: its packages' copyright files and the licences they name.
    with open(os.path.join(tree, "greet-licence-texts.json"), encoding="utf-8") as f:
        gathered = {c["name"]: c for c in json.load(f)["components"]}
    licences = {}
    for component in runtimes["components"]:
        if not component["static"]:
            continue
        if component["license"] == "NOASSERTION" or component["name"] not in gathered:
            fail(f"greet carries {component['name']}, whose licence texts the build does "
                 "not have")
        directory = f"licenses/{component['source']}/"
        licences.setdefault(directory, []).append(component)
        for text in gathered[component["name"]]["texts"]:
            path = os.path.join(tree, "licences", component["source"], text["file"])
            with open(path, encoding="utf-8") as f:
                text_files[directory + text["file"] + (".txt" if windows else "")] = f.read()
    return text_files, licences


def archive_entries(top, files):
    """Every directory, then every file, in name order under the top directory."""
    directories = {top}
    for file in files:
        parts = file.split("/")[:-1]
        for i in range(len(parts)):
            directories.add("/".join([top] + parts[:i + 1]))
    return sorted([(d, None) for d in directories]
                  + [(f"{top}/{f}", files[f]) for f in files])


def zip_archive(entries, epoch):
    """A zip of ENTRIES as tar_gz takes them, with Unix modes and the release's time."""
    # Zip times are local times without a zone: the release's time in UTC.
    stamp = datetime.datetime.fromtimestamp(epoch, datetime.timezone.utc).timetuple()[:6]
    buffer = io.BytesIO()
    with zipfile.ZipFile(buffer, "w") as z:
        for path, content in entries:
            info = zipfile.ZipInfo(path + ("/" if content is None else ""), stamp)
            info.create_system = 3  # Unix, so that the modes below are read
            if content is None:
                info.external_attr = (0o40755 << 16) | 0x10
                z.writestr(info, b"")
            else:
                data, executable = content
                info.external_attr = (0o100755 if executable else 0o100644) << 16
                info.compress_type = zipfile.ZIP_DEFLATED
                z.writestr(info, data, compresslevel=9)
    return buffer.getvalue()


def main():
    args = parse_args()
    version, epoch = changelog_release(args.source)
    date = datetime.datetime.fromtimestamp(epoch, datetime.timezone.utc).strftime("%Y-%m-%d")
    with open(os.path.join(args.tree, "greet-runtime-record.json"), encoding="utf-8") as f:
        runtimes = json.load(f)
    windows = runtimes["format"] == "PE"
    wasm = runtimes["format"] == "WASM"
    program = "greet.exe" if windows else "greet.wasm" if wasm else "greet"
    top = f"greet-{version}-{args.triple}"
    name = top + (".zip" if windows else ".tar.gz")

    with open(os.path.join(args.source, "packaging", "description.txt"), encoding="utf-8") as f:
        description = " ".join(f.read().split())

    # The Debian package's Depends, as its README names them.
    depends = ""
    if args.deb:
        depends = subprocess.run(["dpkg-deb", "-f", os.path.join(args.out, args.deb), "Depends"],
                                 check=True, capture_output=True, text=True).stdout.strip()

    files = program_files(args.stage, program, windows, wasm)
    program_bytes = files[program][0]
    text_files, licences = licence_files(args.tree, args.source, runtimes, windows)
    if wasm:
        text_files["README"] = wasm_readme(name, version, date,
                                           hashlib.sha256(program_bytes).hexdigest(),
                                           description, runtimes)
    else:
        text_files["README.txt" if windows else "README"] = readme(
            name, version, date, args.triple, runtimes, program,
            hashlib.sha256(program_bytes).hexdigest(), args.deb, depends, args.rpm,
            description, windows, licences)
    for file, text in text_files.items():
        if windows:
            text = text.replace("\r\n", "\n").replace("\n", "\r\n")
        files[file] = (text.encode("utf-8"), False)

    entries = archive_entries(top, files)
    os.makedirs(args.out, exist_ok=True)
    output = os.path.join(args.out, name)
    archive = zip_archive(entries, epoch) if windows else tar_gz(entries, epoch)
    with open(output + ".tmp", "wb") as f:
        f.write(archive)
    os.replace(output + ".tmp", output)
    print(name)


if __name__ == "__main__":
    main()
