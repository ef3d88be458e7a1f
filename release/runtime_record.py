#!/usr/bin/python3

# SPDX-FileCopyrightText: 2026 the greet authors
#
# SPDX-License-Identifier: MIT

"""Write the record of what a linked greet carries and needs.

    release/runtime_record.py --program build/greet --map build/greet.map \\
        --output build/greet-runtime-record.json --format ELF|PE|WASM --binary-dir build \\
        --cxx c++ [--readelf readelf] [--objdump objdump] [--kernel VERSION] \\
        [--cache DIR]

The build runs it after each link of greet (cmake/Packaging.cmake). It reads
the program, its link map and dpkg once, and every other writer of the
release takes its facts from the record: the .deb's Built-Using and (a cross
build's) Depends, the copyright file and licenses/ (release/licences.py,
packaging/DebianLicences.cmake), the SBOM (release/sbom.py) and the
archive's README (release/archive.py). What it reads:

  - the link map: every archive the link took a member from (with the
    members), and every object file it loaded whole (start files), is
    built into greet; greet's own objects, in the build tree, and the
    libgreet_*.a that runtimes/build-musl compiles from runtimes/ are not
    runtimes; the shared libraries it loaded are where the needed ones are;
  - the program (one reader for each kind: ELF, PE, WASM): the shared
    libraries it needs, the symbol versions it needs of each, its program
    interpreter and the kernel ABI its C library was built for; of a
    WebAssembly module, the functions it imports from its runtime;
  - dpkg: the package that holds each file, its version, its source and,
    for Debian's cross toolchains (cross-toolchain-base, gcc-N-cross), the
    upstream source it was built from, which its Built-Using names;
  - a sysroot of runtimes/build-musl (ROOT/runtimes.txt beside
    ROOT/usr/lib): what each file there was built from, the flags it was
    built with, and the patches applied (Debian's, read from the source
    package's debian/ tarball through apt, and greet's own under
    runtimes/), each with its SHA-256.

Runtimes are grouped by upstream source (glibc, gcc-N, llvm-toolchain-N,
musl, mingw-w64, winpthreads, wasi-libc): a "component". A component's
licence is fixed by its family where one licence covers its runtime
libraries; the MinGW-w64 runtime, musl and wasi-libc are under many, so
each is taken only from the paragraphs of its package's DEP-5 copyright file that
apply to the source files of the objects the link took (the orig tarball's
listing tells where each source file is; copyright-format's last matching
paragraph applies).

The record (JSON):
  format, machine, interpreter, os_abi   from the program (os_abi, the
               oldest kernel: its ABI note, else --kernel)
  glibc        the highest GLIBC_x.y needed from a shared C library, or ""
  built_using  "src (= version), ..." of what asks to be kept with it
  static_built_using  "src (= version), ..." of every source built in
  depends      "pkg (>= version), ..." of the shared libraries needed, by
               their packages' shlibs, the C library's at glibc
  license      the SPDX expression of greet as shipped: MIT and every
               licence of what it carries built in, each once
  vendor, distro   dpkg's vendor ("Debian") and the release ("debian-12")
  system       needed libraries that no package holds
  imports      (WASM only) "module.name" of each function the module
               imports, in the module's order
  components [{name, source, version, license, title, distro, static,
               shared, needs_source, copyright [paths],
               files [{file, link, package, package_version, architecture,
                       source, source_version, sha256?, objects?}],
               licensed_objects? [{object, sources, license}],
               built? {record, patches [{name, sha256, origin}],
                       options, missing}}]

Exits non-zero, naming what failed. Never reads standard input.
"""

import argparse
import hashlib
import json
import os
import re
import shutil
import subprocess
import sys
import tarfile

# The build runs this from the source tree, which a build must leave as it
# is: no __pycache__ beside licences.py.
sys.dont_write_bytecode = True
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import licences  # noqa: E402  (the source package cache)


def fail(message):
    sys.exit(f"runtime_record.py: {message}")


def warn(message):
    print(f"runtime_record.py: warning: {message}", file=sys.stderr)


def run(*command):
    result = subprocess.run(command, capture_output=True, text=True, stdin=subprocess.DEVNULL)
    if result.returncode:
        fail(f"{' '.join(command)}: {result.stderr.strip()}")
    return result.stdout


def sha256_file(path):
    return licences.sha256_file(path)


def version_key(version):
    return [int(p) for p in version.split(".") if p.isdigit()]


# --- The families of runtime files -----------------------------------------
# Licence and title of each family. The copyright file of each package,
# shipped beside the program, has every notice in full. MinGW-w64's,
# winpthreads', musl's and wasi-libc's licences are read per object from the
# copyright file (musl's start files are public domain, its arm memcpy.S
# BSD-2-clause, the rest MIT).
FAMILIES = {
    "musl": (None, "musl, the C library"),
    "glibc": ("LGPL-2.1-or-later", "the GNU C Library"),
    "gcc": ("GPL-3.0-or-later WITH GCC-exception-3.1",
            "GCC's runtime libraries (libstdc++, libgcc)"),
    "llvm": ("Apache-2.0 WITH LLVM-exception", "LLVM's C++ runtime (libc++, libc++abi)"),
    "mingw": (None, "the MinGW-w64 runtime (start-up code, libmingwex, import libraries)"),
    "winpthreads": (None, "winpthreads, MinGW-w64's POSIX threads library"),
    "wasi-libc": (None, "wasi-libc, the C library of WASI (musl and cloudlibc)"),
}
# Where in the upstream source each per-object family's files are (all of
# wasi-libc's tree: musl's upper half, cloudlibc's lower half and the glue;
# all of musl's).
SOURCE_PARTS = {"mingw": "mingw-w64-crt/", "winpthreads": "mingw-w64-libraries/winpthreads/",
                "wasi-libc": "", "musl": ""}


def runtime_family(name, source):
    """(family, the upstream source package's pattern) of a runtime file."""
    if source == "musl":
        return "musl", r"^musl$"
    if source == "wasi-libc":
        return "wasi-libc", r"^wasi-libc$"
    if source == "mingw-w64":
        if re.match(r"^lib(win)?pthread\.(a|dll\.a)$", name):
            return "winpthreads", r"^mingw-w64$"
        return "mingw", r"^mingw-w64$"
    if (re.match(r"^lib(stdc\+\+|supc\+\+|gcc|gcc_eh|gcc_s|ssp|ssp_nonshared|atomic|quadmath)[.]",
                 name)
            # crti.o and crtn.o are the C library's, but GCC's own on some
            # processors (riscv64), where GCC's packages ship them.
            or (re.match(r"^crt[in]\.o$", name) and source.startswith("gcc-"))
            or re.match(r"^lib(gcc_s_seh-1|stdc\+\+-6)\.dll$", name)
            or re.match(r"^crt(begin|end)[ST]?\.o$|^crtfastmath\.o$", name)):
        return "gcc", r"^gcc-[0-9.]+$"
    # compiler-rt's builtins, which Clang links a WebAssembly module with.
    if re.match(r"^lib(c\+\+|c\+\+abi|unwind)[.]|^libclang_rt\.builtins-", name):
        return "llvm", r"^llvm-toolchain-[0-9.]+$"
    if (re.match(r"^(lib(c|c_nonshared|m|mvec|pthread|dl|rt|resolv|util|anl|BrokenLocale)"
                 r"|ld-linux[^.]*|ld64|ld)[.]", name)
            or re.match(r"^([SrgM]|gr)?crt1\.o$|^crt[in]\.o$", name)):
        return "glibc", r"^glibc$"
    return "", ""


def needs_source(family, link, name):
    """Whether the licence of a file asks that its source go with the
    program (Debian Policy 7.8's Built-Using): glibc's libc.a, under the
    LGPL-2.1 (section 6), linked in. glibc's start files and
    libc_nonshared.a carry its exception that allows linking them without
    condition, and GCC's runtime libraries the GCC Runtime Library
    Exception."""
    return link == "static" and family == "glibc" and name == "libc.a"


# --- The program: one reader for each kind ---------------------------------
def read_elf(args):
    if not args.readelf:
        fail("an ELF program needs --readelf")
    elf = run(args.readelf, "-hlndW", args.program)
    versions = run(args.readelf, "-VW", args.program)
    m = re.search(r"\n +Machine: +([^\n]+)", elf)
    machine = m.group(1).strip() if m else ""
    m = re.search(r"\[Requesting program interpreter: ([^]]+)\]", elf)
    interpreter = m.group(1) if m else ""
    m = re.search(r"OS: ([A-Za-z]+), ABI: ([0-9.]+)", elf)
    # No ABI note (musl writes none): the oldest Linux the toolchain states.
    os_abi = f"{m.group(1)} {m.group(2)}" if m else (f"Linux {args.kernel}" if args.kernel else "")
    needed = re.findall(r"\(NEEDED\)[^[\n]*\[([^]\n]+)\]", elf)
    # The version needs: "File: libc.so.6  Cnt: 2", then a "Name: GLIBC_2.34"
    # line for each version it needs of that file.
    needs = {}
    at = versions.find("Version needs section")
    current = ""
    for kind, word in re.findall(r"(File|Name): ([^ \n]+)", versions[at:] if at >= 0 else ""):
        if kind == "File":
            current = word
        elif current:
            needs.setdefault(current, []).append(word)
    return {"machine": machine, "interpreter": interpreter, "os_abi": os_abi,
            "needed": list(dict.fromkeys(needed)), "version_needs": needs}


def read_pe(args):
    if not args.objdump:
        fail("a PE program needs --objdump")
    pe = run(args.objdump, "-p", args.program)
    m = re.search(r"file format ([^\n]+)", pe)
    needed = [n.strip() for n in re.findall(r"DLL Name: ([^\n]+)", pe)]
    return {"machine": m.group(1).strip() if m else "", "interpreter": "", "os_abi": "",
            "needed": list(dict.fromkeys(needed)), "version_needs": {}}


def wasm_leb(data, at):
    """An unsigned LEB128 number at AT: (value, the offset after it)."""
    value = shift = 0
    while True:
        if at >= len(data):
            fail("a WebAssembly number runs past the end of the module")
        byte = data[at]
        at += 1
        value |= (byte & 0x7F) << shift
        shift += 7
        if not byte & 0x80:
            return value, at


def read_wasm(args):
    """A WebAssembly module: what it imports. It needs no library: the link
    put every runtime into it, and the runtime (Node's WASI, wasmtime)
    gives it only the functions of its import section."""
    with open(args.program, "rb") as f:
        data = f.read()
    if data[:8] != b"\0asm\1\0\0\0":
        fail(f"{args.program} is not a WebAssembly module of version 1")
    at, imports = 8, []
    while at < len(data):
        section, at = data[at], at + 1
        size, at = wasm_leb(data, at)
        end = at + size
        if section == 2:  # the import section: module name, field name, kind, type
            count, at = wasm_leb(data, at)
            for _ in range(count):
                names = []
                for _ in range(2):
                    length, at = wasm_leb(data, at)
                    names.append(data[at:at + length].decode("utf-8"))
                    at += length
                kind, at = data[at], at + 1
                if kind != 0:
                    fail(f"{args.program} imports {'.'.join(names)} of kind {kind}, "
                         "not a function")
                _, at = wasm_leb(data, at)  # its type's index
                imports.append(".".join(names))
        at = end
    return {"machine": "WebAssembly (wasm32)", "interpreter": "", "os_abi": "", "needed": [],
            "version_needs": {}, "imports": imports}


# A new kind of program is one more reader here.
READERS = {"ELF": read_elf, "PE": read_pe, "WASM": read_wasm}


def highest_glibc(program):
    """The highest GLIBC_x.y the program needs: GLIBC_2.34 and GLIBC_2.4 give 2.34."""
    found = [m.group(1) for library in program["needed"]
             for v in program["version_needs"].get(library, [])
             for m in [re.match(r"^GLIBC_([0-9]+(?:\.[0-9]+)*)$", v)] if m]
    return max(found, key=version_key) if found else ""


# --- The link map ----------------------------------------------------------
def read_link_map(path, binary_dir):
    """{file: [members]} of what greet carries built in (an object loaded
    whole has no members), and the shared libraries the link loaded."""
    if not os.path.isfile(path):
        warn(f"no link map {path}; the archives greet carries are unknown")
        return {}, []
    with open(path, encoding="utf-8", errors="replace") as f:
        text = f.read()
    taken = {}
    # GNU ld and lld both name an archive member as ARCHIVE(MEMBER).
    for archive, member in re.findall(r"([A-Za-z0-9_./+@-]+\.a)\(([^)\n]*)\)", text):
        taken.setdefault(archive, set()).add(member)
    # GNU ld names a loaded object "LOAD /path/crti.o", lld "/path/crti.o:(.init)".
    for obj in re.findall(r"[ \t](/[A-Za-z0-9_./+@-]+\.o)(?::\(|\n)", text):
        taken.setdefault(obj, set())
    binary_dir = os.path.normpath(os.path.abspath(binary_dir))
    files = {}
    for name, members in taken.items():
        path_ = os.path.normpath(os.path.join(binary_dir, name))
        # greet's own code is not a runtime: its objects in the build tree,
        # and the libgreet_*.a runtimes/build-musl compiles from runtimes/.
        if path_.startswith(binary_dir + os.sep) or re.match(r"^libgreet_.*\.a$",
                                                             os.path.basename(path_)):
            continue
        files.setdefault(path_, set()).update(members)
    shared = re.findall(r"^LOAD (/[^\n]+\.so(?:\.[0-9]+)*)$", text, re.M)
    # In the order the link map names them, as the licences are listed.
    return {f: sorted(m) for f, m in files.items()}, shared


def locate_needed(needed, loaded, cxx):
    """{library: path} where the link found each needed library, else where
    the compiler finds it; the libraries found by neither (Windows DLLs)."""
    found, system = {}, []
    for library in needed:
        path = next((p for p in loaded if os.path.basename(p) == library and os.path.exists(p)),
                    "")
        if not path:
            result = subprocess.run([cxx, f"-print-file-name={library}"], capture_output=True,
                                    text=True, stdin=subprocess.DEVNULL)
            path = result.stdout.strip()
        if os.path.isabs(path) and os.path.exists(path):
            found[library] = os.path.normpath(path)
        else:
            system.append(library)
    return found, system


# --- dpkg ------------------------------------------------------------------
def dpkg_candidates(path):
    """dpkg knows a file by the path its package ships: the path with ".."
    taken out, the one with its links resolved, or (on a merged /usr) the
    one under /lib rather than /usr/lib."""
    paths = [path, os.path.realpath(path)]
    paths += [p[4:] for p in list(paths) if re.match(r"^/usr/lib", p)]
    return list(dict.fromkeys(paths))


# A build on a system without dpkg (an RPM build of the source package, say)
# still links: the record then names no package, as it says once.
HAVE_DPKG = shutil.which("dpkg-query") is not None


def dpkg_owners(files):
    candidates = sorted({c for f in files for c in dpkg_candidates(f)})
    owners = {}
    if candidates and not HAVE_DPKG:
        warn("no dpkg-query here: the record names no package of what greet carries")
    elif candidates:
        # One query for all: "package[:arch][, other]: path" for each it knows.
        result = subprocess.run(["dpkg-query", "-S", *candidates], capture_output=True,
                                text=True, stdin=subprocess.DEVNULL)
        for line in result.stdout.splitlines():
            m = re.match(r"^([^ ,]+)(?:, [^:]+)?: (/.*)$", line)
            if m:
                owners[m.group(2)] = m.group(1)
    return {f: next((owners[c] for c in dpkg_candidates(f) if c in owners), "") for f in files}


def dpkg_packages(packages):
    """{package: {version, arch, source, source_version, built_using}}, both
    by the name given and without ":arch"."""
    info = {}
    if not packages or not HAVE_DPKG:
        return info
    text = run("dpkg-query", "-W",
               "-f=${binary:Package}\t${Version}\t${Architecture}\t${source:Package}\t"
               "${source:Version}\t${Built-Using}\n", *sorted(packages))
    for line in text.splitlines():
        fields = line.split("\t")
        if len(fields) < 5:
            continue
        entry = dict(zip(("version", "arch", "source", "source_version", "built_using"),
                         fields[1:] + [""] * (6 - len(fields))))
        info[fields[0]] = entry
        info.setdefault(re.sub(r":[a-z0-9-]+$", "", fields[0]), entry)
    return info


def vendor_and_distro():
    # dpkg-vendor is dpkg-dev's, which a build needs not have.
    vendor = subprocess.run(["dpkg-vendor", "--query", "Vendor"], capture_output=True, text=True,
                            stdin=subprocess.DEVNULL).stdout.strip() \
        if shutil.which("dpkg-vendor") else ""
    fields = {}
    if os.path.isfile("/etc/os-release"):
        with open("/etc/os-release", encoding="utf-8") as f:
            fields = dict(re.findall(r'^([A-Z_]+)="?([^"\n]*)"?$', f.read(), re.M))
    distro = (f"{fields['ID']}-{fields['VERSION_ID']}"
              if fields.get("ID") and fields.get("VERSION_ID") else "")
    return vendor, distro


# --- The sysroots of runtimes/build-musl -----------------------------------
def sysroot_part(name):
    if re.match(r"^libgcc(_eh)?\.a$|^crt(begin|end)[ST]?\.o$", name):
        return "libgcc"  # libgcc, and GCC's own start files where GNU ld links
    if re.search(r"^lib(c|m|pthread|dl|rt|resolv|util|xnet)\.a$|crt[1in]?\.o$", name):
        return "musl"
    if re.match(r"^lib(c\+\+|c\+\+abi|unwind)\.a$", name):
        return name[:-2]
    return ""


def sysroot_line(root, part):
    """runtimes.txt's "COMPONENT VERSION PACKAGE PACKAGE-VERSION (KIND package...)"."""
    with open(os.path.join(root, "runtimes.txt"), encoding="utf-8") as f:
        for line in f:
            m = re.match(r"^(\S+) (\S+) (\S+) (\S+) \(((binary|source) package[^)]*)\)$",
                         line.rstrip("\n"))
            if m and m.group(1) == part:
                return m
    fail(f"{root}/runtimes.txt has no line for {part}")


def sysroot_flags(root, name):
    path = os.path.join(root, name)
    if os.path.isfile(path):
        with open(path, encoding="utf-8") as f:
            return " ".join(f.read().split())
    return None


# What runtimes.txt and the sysroot do not say of how a part was built: the
# release reads the rest from the source package itself.
LLVM_DIRECTORIES = ("libcxx", "libcxxabi", "libunwind", "runtimes", "cmake", "llvm/cmake")


def apt_files(cache, source, version):
    """The files of a source package as apt names them, or {} (said) where
    apt cannot name them (no deb-src entries: .ci/enable-deb-src adds them)."""
    try:
        return cache.expected(source, version)
    except (SystemExit, OSError) as error:
        warn(f"{error}; the record lacks what the source package {source} {version} tells")
        return {}


def fetched(cache, source, version, name, expected):
    """A file of a source package, fetched through apt into the cache, or
    None (said) where it cannot be fetched (no network, say): the record
    then says what it lacks."""
    try:
        return cache.fetch_file(source, version, name, *expected[name])
    except (SystemExit, OSError) as error:
        warn(f"{error}; the record lacks what {name} tells")
        return None


# debian_patches' answers, by tarball and directories: libc++, libc++abi and
# libunwind ask the same of llvm-toolchain-14's.
PATCHES_READ = {}


def debian_patches(cache, source, version, directories=None):
    """The patches of a Debian source package's series, by name and SHA-256
    (read from its debian/ tarball, fetched through apt); with directories,
    only those that touch one of them (as runtimes/build-musl applies the
    parts of LLVM's that do)."""
    expected = apt_files(cache, source, version)
    names = [n for n in expected if n.endswith(".debian.tar.xz")]
    if len(names) != 1:
        return None
    tarball = fetched(cache, source, version, names[0], expected)
    if tarball is None:
        return None
    key = (tarball, None if directories is None else tuple(directories))
    if key not in PATCHES_READ:
        PATCHES_READ[key] = series_patches(tarball, source, version, directories)
    return [dict(patch) for patch in PATCHES_READ[key]]


def series_patches(tarball, source, version, directories):
    """debian_patches() of the debian/ tarball read."""
    patches = []
    with tarfile.open(tarball) as t:
        members = {m.name: m for m in t.getmembers() if m.isfile()}
        series = members.get("debian/patches/series")
        if not series:
            return []
        for line in t.extractfile(series).read().decode("utf-8").splitlines():
            name = line.split("#")[0].strip().split(" ")[0]
            if not name or f"debian/patches/{name}" not in members:
                continue
            data = t.extractfile(members[f"debian/patches/{name}"]).read()
            if directories is not None:
                touched = re.findall(rb"^\+\+\+ [^/\s]+/(\S+)", data, re.M)
                # As filterdiff -i DIR/* -x '*/test/*' ... keeps them.
                paths = [p.decode("utf-8", "replace") for p in touched]
                if not any(p.startswith(d + "/") and not re.search(r"/(test|benchmarks|docs)/", p)
                           for p in paths for d in directories):
                    continue
            patches.append({"name": f"debian/patches/{name}",
                            "sha256": hashlib.sha256(data).hexdigest(),
                            "origin": f"Debian's source package {source} {version}"
                            + ("" if directories is None else
                               ", its part for " + ", ".join(directories))})
    return patches


def built_runtime(path, root, cache, source_tree):
    """What runtimes/build-musl's record says of one file it built."""
    name = os.path.basename(path)
    part = sysroot_part(name)
    if not part:
        fail(f"{root}/runtimes.txt says nothing of {name}")
    m = sysroot_line(root, part)
    version, package, package_version, kind, how = m.group(2, 3, 4, 6, 5)
    if kind == "binary":
        if part == "libgcc":
            return {"binary": package}  # copied from an installed package: dpkg knows the rest
        # runtimes/build-musl builds musl and LLVM's runtimes from their source
        # packages; only libgcc is copied from a binary package.
        fail(f"{root}/runtimes.txt says {part} is from the binary package {package}: "
             "runtimes/build-musl builds it from its source package")
    d = re.search(r"source package of ([a-z]+-[0-9]+)", how)
    copyright_files = sorted(
        os.path.join(root, "share", "licenses", n)
        for n in os.listdir(os.path.join(root, "share", "licenses"))
        if (part == "musl" and n.startswith("musl."))
        or (part != "musl" and re.match(r"^lib(cxx|unwind)", n)))
    # The patches: Debian's, then greet's own that runtimes.txt names.
    directories = None if part == "musl" else LLVM_DIRECTORIES
    patches = debian_patches(cache, package, package_version, directories)
    missing = []
    if patches is None:
        missing.append("the patches Debian applies")
        patches = []
    for own in re.findall(r"runtimes/[A-Za-z0-9_.-]+\.patch", how):
        own_path = os.path.join(source_tree, own)
        if not os.path.isfile(own_path):
            fail(f"{root}/runtimes.txt names {own}, which the source has not")
        patches.append({"name": own, "sha256": sha256_file(own_path), "origin": "greet's own"})
    options = []
    if part == "musl":
        configured = sysroot_flags(root, "musl-configure.txt")
        if configured is not None:
            options.append(f"configure {configured}")
        else:
            missing.append("musl's configure options")
        flags = sysroot_flags(root, "musl-flags.txt")
        if flags is not None:
            options.append(f"CFLAGS={flags}")
        else:
            missing.append("musl's compiler flags")
    else:
        # llvm-options.txt: a line "BUILD: OPTIONS" for each build of LLVM's
        # runtimes; the narrow libc++ (narrow/lib/) is the "narrow" build's,
        # every other file the first, whole one's ("llvm").
        build = "narrow" if os.path.basename(os.path.dirname(os.path.dirname(path))) == "narrow" \
            else "llvm"
        recorded = {}
        if os.path.isfile(os.path.join(root, "llvm-options.txt")):
            with open(os.path.join(root, "llvm-options.txt"), encoding="utf-8") as f:
                recorded = dict(line.rstrip("\n").split(": ", 1) for line in f if ": " in line)
        if build in recorded:
            options.append(f"CMake {recorded[build]}")
        else:
            missing.append("the CMake options and compiler flags LLVM's runtimes were built with")
    target = sysroot_flags(root, "target-flags.txt")
    if target:
        options.append(f"target flags {target}")
    m_arch = re.search(r"built for ([a-z0-9]+)", how)
    if m_arch:
        options.append(f"built for {m_arch.group(1)}")
    return {"source": package, "version": version, "distro": d.group(1) if d else "",
            "copyright": copyright_files, "sha256": sha256_file(path),
            "built": {"record": os.path.join(root, "runtimes.txt"), "part": part,
                      "patches": patches, "options": "; ".join(options), "missing": missing}}


# --- Licences from DEP-5 copyright files -----------------------------------
def dep5_paragraphs(text):
    """The Files paragraphs of a DEP-5 copyright file: [(patterns, [licence names])]."""
    paragraphs = []
    for block in re.split(r"\n[ \t]*\n", text):
        fields, key = {}, None
        for line in block.split("\n"):
            m = re.match(r"^([A-Za-z-]+):[ \t]*(.*)$", line)
            if m:
                key = m.group(1).lower()
                fields[key] = m.group(2)
            elif key and line[:1] in (" ", "\t"):
                fields[key] += "\n" + line
        if "files" in fields and "license" in fields:
            first = fields["license"].split("\n")[0].strip()
            paragraphs.append((fields["files"].split(), first.split(" and ")))
    return paragraphs


def dep5_matches(pattern, path):
    """copyright-format's patterns: * matches any characters, "/" too."""
    regex = "".join(".*" if c == "*" else "." if c == "?" else re.escape(c) for c in pattern)
    return re.fullmatch(regex, path) is not None


def spdx_licence(name):
    """A Debian short name as SPDX gives it, else LicenseRef-NAME."""
    lower = name.lower()
    if lower == "expat":
        return "MIT"
    if re.match(r"^(zpl-2\.1|isc|mit)$", lower):
        return name.upper()
    if lower in ("apache-2.0", "cc0-1.0"):
        return {"apache-2.0": "Apache-2.0", "cc0-1.0": "CC0-1.0"}[lower]
    m = re.match(r"^bsd-([23])-clause$", lower)
    if m:
        return f"BSD-{m.group(1)}-Clause"
    m = re.match(r"^(l?gpl)-([0-9.]+)\+$", lower)
    if m:
        return f"{m.group(1).upper()}-{m.group(2)}-or-later"
    return "LicenseRef-" + re.sub(r"[^A-Za-z0-9.-]", "-", name)


def licence_of_path(paragraphs, path):
    """The licence names of the last paragraph whose patterns match PATH."""
    found = None
    for patterns, names in paragraphs:
        if any(dep5_matches(p, path) for p in patterns):
            found = names
    return found or []


def object_sources(member, archive, part, listing):
    """The source files of the MinGW-w64 source (by the orig tarball's
    listing) that an object of its archives is built from: automake's
    lib64_libNAME_a-STEM.o is STEM.c (or .S, ...); dlltool's members of an
    import library (libNAMEh.o, libNAMEt.o, libNAMEsNNNNN.o) are made from
    NAME.def (or NAME.def.in); the start files from crt/crtexe.c and
    crt/crtdll.c, as mingw-w64-crt/Makefile.am builds them."""
    if not member:
        # (wasi-libc's start files, crt1-command.o and the like, are each
        # built from the C file of their name.)
        start = {"crt1.o": "crtexe", "crt2.o": "crtexe", "crt1u.o": "crtexe",
                 "crt2u.o": "crtexe", "dllcrt1.o": "crtdll", "dllcrt2.o": "crtdll"}
        stem = start.get(os.path.basename(archive), os.path.basename(archive)[:-2])
        exts = (".c",)
    else:
        m = re.match(r"^lib([A-Za-z0-9_]+?)(?:h|t|s\d{5})\.o$", member)
        lib = re.sub(r"^lib|\.a$", "", os.path.basename(archive))
        if m and m.group(1) in (lib, lib + "_def"):
            stem, exts = lib, (".def", ".def.in")
        else:
            m = re.match(r"^(?:lib(?:32|64)_)?lib[A-Za-z0-9_]+?_l?a-(.+)\.o$", member)
            stem = m.group(1) if m else member[:-2]
            exts = (".c", ".S", ".s", ".cpp", ".cc")
    names = {stem + e for e in exts}
    return [p for p in listing if p.startswith(part) and os.path.basename(p) in names]


# A musl source file, as musl's Makefile sees it: DIR/NAME.c (generic), or
# DIR/ARCH/NAME.[csS] (the target processor's own), DIR one of its source
# directories.
MUSL_GENERIC = re.compile(r"(src/[^/]+|src/malloc/mallocng|crt|ldso)/([^/]+)\.c")
MUSL_OWN = re.compile(r"(src/[^/]+|src/malloc/mallocng|crt|ldso)/([^/]+)/([^/]+)\.[csS]")


def musl_source_index(listing):
    """musl's sources by the object they build, read once from the listing:
    (generic, own), generic[NAME] and own[(ARCH, NAME)] each a list of
    (DIR, path), in the listing's order."""
    generic, own = {}, {}
    for path in listing:
        m = MUSL_GENERIC.fullmatch(path)
        if m:
            generic.setdefault(m.group(2), []).append((m.group(1), path))
        m = MUSL_OWN.fullmatch(path)
        if m:
            own.setdefault((m.group(2), m.group(3)), []).append((m.group(1), path))
    return generic, own


def musl_object_sources(member, archive, arch, index):
    """The musl source files an object of its libc.a (NAME.lo), or a start
    file loaded whole (rcrt1.o), is built from, as musl's Makefile picks
    them: in each source directory (src/*, src/malloc/mallocng, crt, ldso),
    DIR/ARCH/NAME.[csS] where the target's ARCH has one, else DIR/NAME.c.
    Two directories may each give one (src/malloc/free.c and
    src/malloc/mallocng/free.c are both libc.a's free.lo): all of them.
    INDEX is musl_source_index() of the source's listing."""
    stem = re.sub(r"\.l?o$", "", member or os.path.basename(archive))
    generic, own = {}, {}
    for directory, path in index[0].get(stem, []):
        generic.setdefault(directory, []).append(path)
    for directory, path in index[1].get((arch, stem), []):
        own.setdefault(directory, []).append(path)
    return sorted(p for d in set(generic) | set(own) for p in own.get(d, generic.get(d, [])))


def musl_arch(component):
    """musl's name of the target's processor (arm, i386, mips64, ...), as
    runtimes/build-musl recorded it beside its runtimes.txt."""
    records = {os.path.dirname(f["built"]["record"]) for f in component["files"] if f.get("built")}
    for root in records:
        path = os.path.join(root, "musl-arch.txt")
        if os.path.isfile(path):
            with open(path, encoding="utf-8") as f:
                return f.read().strip()
    fail(f"no musl-arch.txt beside the runtimes.txt of {component['name']}: which of musl's "
         "sources are built for the target is not known")


def per_object_licence(component, copyright_path, listing):
    """The licence of a MinGW-w64, musl or wasi-libc component from the
    paragraphs of its copyright file that apply to the sources of the
    objects linked."""
    with open(copyright_path, encoding="utf-8") as f:
        paragraphs = dep5_paragraphs(f.read())
    part = SOURCE_PARTS[component["family"]]
    arch = musl_arch(component) if component["family"] == "musl" else ""
    index = musl_source_index(listing) if component["family"] == "musl" else None
    terms, objects = [], []
    for f_ in (f for f in component["files"] if f["link"] == "static"):
        for member in f_.get("objects") or [""]:
            if component["family"] == "musl":
                sources = musl_object_sources(member, f_["file"], arch, index)
            else:
                sources = object_sources(member, f_["file"], part, listing)
            if not sources:
                fail(f"no source file of {component['source']} {component['version']} is known "
                     f"for {os.path.basename(f_['file'])}({member}), which greet carries")
            names = []
            for source in sources:
                # Several files of that name (math/ and math/x86/, say):
                # the licences of each, as the object may be built from any.
                names += [n for n in licence_of_path(paragraphs, source) if n not in names]
            ids = [spdx_licence(n) for n in names]
            objects.append({"object": f"{os.path.basename(f_['file'])}({member})" if member
                            else os.path.basename(f_["file"]),
                            "sources": sources, "license": " AND ".join(ids)})
            terms += [i for i in ids if i not in terms]
    # In the copyright file's order, as its paragraphs give them.
    order = [spdx_licence(n) for _, names in paragraphs for n in names]
    terms.sort(key=lambda t: order.index(t) if t in order else len(order))
    return " AND ".join(terms), objects


def whole_licence(component):
    with open(component["copyright"][0], encoding="utf-8") as f:
        paragraphs = dep5_paragraphs(f.read())
    part = SOURCE_PARTS[component["family"]]
    terms = []
    for patterns, names in paragraphs:
        if any(p == "*" or p.startswith(part) for p in patterns):
            terms += [spdx_licence(n) for n in names if spdx_licence(n) not in terms]
    return " AND ".join(terms)


def source_listing(cache, source, version):
    """Every path of a source package's upstream tarball, without its top
    directory, listed once into DIR/TARBALL.list."""
    expected = apt_files(cache, source, version)
    tarballs = [n for n in expected if re.search(r"\.orig\.tar\.[a-z0-9]+$", n)]
    if len(tarballs) != 1:
        return None
    listed = os.path.join(cache.root, tarballs[0] + ".list")
    if not os.path.isfile(listed):
        tarball = fetched(cache, source, version, tarballs[0], expected)
        if tarball is None:
            return None
        with tarfile.open(tarball) as t:
            names = sorted(m.name.split("/", 1)[1] for m in t if m.isfile() and "/" in m.name)
        with open(listed + ".tmp", "w", encoding="utf-8") as f:
            f.write("\n".join(names) + "\n")
        os.replace(listed + ".tmp", listed)
    with open(listed, encoding="utf-8") as f:
        return f.read().split()


# --- The record ------------------------------------------------------------
def components_of(files, owners, info, distro, built, shared_libraries):
    """The components, by upstream source, with their files."""
    components = {}
    for path, link, objects in files:
        name = os.path.basename(path)
        package = owners.get(path, "")
        b = built.get(path, {})
        if b.get("binary"):
            package = b["binary"]
        p = info.get(package, {})
        source, source_version = p.get("source", ""), p.get("source_version", "")
        entry_package = package
        if "source" in b:
            source, source_version = b["source"], b["version"]
            entry_package = ""
            p = {"source": source, "source_version": source_version}
        family, upstream = runtime_family(name, source)
        # The upstream source: the package's own, or for a cross toolchain the
        # one of its Built-Using entries this family comes from.
        component, component_version = source, source_version
        if upstream and not re.match(upstream, source):
            for from_source, from_version in re.findall(r"([^ ,]+) \(= ([^)]+)\)",
                                                        p.get("built_using", "")):
                if re.match(upstream, from_source):
                    component, component_version = from_source, from_version
                    break
        component_source = component
        if family == "winpthreads":
            component = "winpthreads"
        if not component:
            component = name  # no package: named after the file, nothing known of it
        c = components.get(component)
        if c is None:
            licence, title = FAMILIES.get(family, (None, name))
            if not family:
                warn(f"greet carries or needs {path}, of no runtime this script knows; "
                     "add it to runtime_family()")
                licence = "NOASSERTION"
            c = components[component] = {
                "name": component, "source": component_source, "version": component_version,
                "license": licence, "title": title,
                "distro": b.get("distro") or distro, "static": False, "shared": False,
                "needs_source": False, "copyright": [], "files": [], "family": family}
        c[link] = True
        c["needs_source"] = c["needs_source"] or needs_source(family, link, name)
        bare = re.sub(r":[a-z0-9-]+$", "", package)
        copyrights = b.get("copyright") or (
            [f"/usr/share/doc/{bare}/copyright"]
            if bare and os.path.isfile(f"/usr/share/doc/{bare}/copyright") else [])
        c["copyright"] += [x for x in copyrights if x not in c["copyright"]]
        entry = {"file": path, "link": link, "package": entry_package,
                 "package_version": info.get(entry_package, {}).get("version", ""),
                 "architecture": info.get(entry_package, {}).get("arch", ""),
                 "source": p.get("source", ""), "source_version": p.get("source_version", "")}
        if "sha256" in b:
            entry["sha256"] = b["sha256"]
            entry["built"] = b["built"]
        if family in SOURCE_PARTS and link == "static":
            entry["objects"] = objects
        c["files"].append(entry)
        if link == "shared":
            shared_libraries.append((path, package, family))
    return components


def depends_of(shared, library_of, info, glibc):
    """Depends: each package's shlibs line for each library, "libc 6 libc6
    (>= 2.36)"; the C library's at the version the program's symbols need."""
    wanted = {}
    for path, package, family in shared:
        library = library_of[path]
        dependency = ""
        m = re.match(r"^(.+)\.so\.([0-9.]+)$", library)
        if m and package:
            shlibs = subprocess.run(["dpkg-query", "--control-path", package, "shlibs"],
                                    capture_output=True, text=True).stdout.strip()
            if shlibs and os.path.isfile(shlibs):
                with open(shlibs, encoding="utf-8") as f:
                    for line in f:
                        if line.startswith(f"{m.group(1)} {m.group(2)} "):
                            dependency = line.rstrip("\n")[len(m.group(1)) + len(m.group(2)) + 2:]
                            break
        if not dependency:
            warn(f"{package} says no dependency for {library}")
            continue
        dependency = re.sub(r":[a-z0-9-]+", "", dependency)
        if family == "glibc" and glibc:
            dependency = f"{dependency.split()[0]} (>= {glibc})"
        m = re.match(r"^([^ ]+)(?: \(>= ([^)]+)\))?$", dependency)
        if not m:
            fail(f"cannot read the dependency '{dependency}'")
        name, version = m.groups()
        old = wanted.get(name)
        if name not in wanted or (version and (not old or version_key(version) > version_key(old))):
            wanted[name] = version or old
    return ", ".join(sorted(f"{n} (>= {v})" if v else n for n, v in wanted.items()))


def record(args):
    program = READERS[args.format](args)
    glibc = highest_glibc(program)
    static, loaded = read_link_map(args.map, args.binary_dir)
    library_paths, system = locate_needed(program["needed"], loaded, args.cxx)
    files = [(p, "static", m) for p, m in static.items()]
    files += [(p, "shared", []) for p in library_paths.values()]
    library_of = {p: lib for lib, p in library_paths.items()}
    cache = licences.Cache(args.cache)
    owners = dpkg_owners([f for f, _, _ in files])
    built = {}
    for path, _, _ in files:
        root = os.path.dirname(os.path.dirname(os.path.dirname(path)))
        if not owners[path] and os.path.isfile(os.path.join(root, "runtimes.txt")):
            built[path] = built_runtime(path, root, cache, args.source_tree)
        elif not owners[path]:
            warn(f"dpkg knows no package holding {path}")
    packages = {o for o in owners.values() if o} | {b["binary"] for b in built.values()
                                                    if b.get("binary")}
    info = dpkg_packages(packages)
    vendor, distro = vendor_and_distro()
    shared = []
    components = components_of(files, owners, info, distro, built, shared)
    for c in components.values():
        if c["license"] is None and not c["copyright"]:
            warn(f"no copyright file of {c['name']} is known: its licence is not asserted")
            c["license"] = "NOASSERTION"
        elif c["license"] is None:
            listing = source_listing(cache, c["source"], c["version"])
            if listing is None:
                # Without the source's listing, every licence the copyright
                # file states for the part of the source the family is in.
                warn(f"the source of {c['name']} cannot be listed: its licence is every one "
                     f"its copyright file states, not only those of the objects linked")
                c["license"] = whole_licence(c)
            else:
                c["license"], objects = per_object_licence(c, c["copyright"][0], listing)
                if objects:
                    c["licensed_objects"] = objects
        c["files"].sort(key=lambda f: json.dumps(f, sort_keys=True))
        # Clang links a WebAssembly module with compiler-rt's builtins too,
        # which LLVM's source package gives beside libc++.
        if c["family"] == "llvm" and any(re.match(r"^libclang_rt\.builtins-",
                                                  os.path.basename(f["file"]))
                                         for f in c["files"] if f["link"] == "static"):
            c["title"] = "LLVM's C++ runtime (libc++, libc++abi) and compiler-rt's builtins"
    built_using = sorted({f"{f['source']} (= {f['source_version']})"
                          for c in components.values() if c["needs_source"]
                          for f in c["files"] if f["source"] and f["link"] == "static"
                          and needs_source(c["family"], "static", os.path.basename(f["file"]))})
    # Every source built into greet, for Static-Built-Using (deb-control(5)):
    # what a rebuild of greet would take again when one of them changes.
    static_built_using = sorted({f"{c['source']} (= {c['version']})"
                                 for c in components.values() if c["static"]})
    # What greet as shipped is under: MIT and every licence of what it
    # carries built in, each term once.
    terms = ["MIT"]
    for name in components:  # in the order the link took them
        if components[name]["static"]:
            terms += [t for t in components[name]["license"].split(" AND ") if t not in terms]
    return {
        "format": args.format, "machine": program["machine"],
        "interpreter": program["interpreter"], "os_abi": program["os_abi"], "glibc": glibc,
        "built_using": ", ".join(built_using),
        "static_built_using": ", ".join(static_built_using),
        "depends": depends_of(shared, library_of, info, glibc),
        "license": " AND ".join(terms), "vendor": vendor, "distro": distro,
        "components": [{k: v for k, v in components[n].items() if k != "family"}
                       for n in sorted(components)],
        "system": system,
        **({"imports": program["imports"]} if "imports" in program else {}),
    }


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--program", required=True)
    parser.add_argument("--map", required=True)
    parser.add_argument("--output", required=True)
    parser.add_argument("--format", required=True, choices=sorted(READERS))
    parser.add_argument("--binary-dir", required=True)
    parser.add_argument("--source-tree", default=os.path.dirname(os.path.dirname(
        os.path.abspath(__file__))))
    parser.add_argument("--cxx", required=True)
    parser.add_argument("--readelf", default="")
    parser.add_argument("--objdump", default="")
    parser.add_argument("--kernel", default="")
    parser.add_argument("--cache", default=licences.default_cache())
    args = parser.parse_args()
    result = record(args)
    with open(args.output + ".tmp", "w", encoding="utf-8") as f:
        json.dump(result, f, indent=2)
        f.write("\n")
    os.replace(args.output + ".tmp", args.output)


if __name__ == "__main__":
    main()
