#!/usr/bin/env python3

# SPDX-FileCopyrightText: 2026 the greet authors
#
# SPDX-License-Identifier: MIT

"""Regenerates the start-up ordering files in this directory.

greet spends nearly all of its life starting up, and most of that cost is
page faults on code and data scattered over a 1.5 MB static executable. The
link (cmake/LinkLayout.cmake) hands lld one of these files as
--symbol-ordering-file, so that what start-up touches is packed together at
the start of .text and of each data section, and fewer pages are faulted in.

For each runtime (glibc with libstdc++ and GCC, glibc with libc++ and Clang,
and the musl-amd64 and musl-i386 builds: musl and libc++ with Clang, i386's
traced natively, as an x86-64 machine runs its programs) the script
  1. configures and builds a Release tree, build-order-<runtime>/, with greet
     linked without an ordering file, and the tracer (link/startup_tracer.cpp,
     target greet_startup_tracer);
  2. single-steps one real run of greet under ptrace, with an empty
     environment and no address randomisation, and maps each instruction
     address to its function through the unstripped binary's symbol table;
  3. runs greet once under valgrind's lackey tool and maps every load and
     store to the data object it falls in;
  4. writes startup-order-<runtime>.txt: the functions in first-use order,
     then every CPU variant in libc.a of the string functions whose variant
     the trace chose (glibc's IFUNC resolvers pick another on a different
     processor), then the data objects in first-use order.
Code symbols include the assembly ones that have no type or size (musl's
_start, which comes first, as the entry point): each runs on to the next
symbol. On musl, stdout's buffer goes last of the data: written only when
the greeting is flushed at exit, it is not to share a page with the data
start-up touches first (its name, "buf", is also that of stdin's and
stderr's buffers, which the file cannot tell apart and which go with it).

Rerun it whenever the compiler, glibc, the C++ runtime, main.cpp or the link
options change, and commit the result; never edit the files by hand:

    python3 link/generate_startup_order.py            # every runtime
    python3 link/generate_startup_order.py musl       # one of them

It needs cmake, g++, clang++ with libc++-dev and libc++abi-dev, lld, binutils
(readelf) and valgrind, on the x86-64 machine the build is for. The output
depends only on the toolchain, the sources and the processor's IFUNC choice,
so a rerun on the same machine and toolchain writes the same bytes. CI never
runs it: a stale file only costs speed, since lld is told not to warn about
symbols that no longer exist.
"""

import bisect
import os
import re
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)

# runtime -> (file name part, compiler, extra configure options); the musl
# build takes its compiler from its toolchain file, and its C library has no
# CPU variants to add.
RUNTIMES = {
    "libstdc++": ("libstdc++", "g++", []),
    "libc++": ("libc++", "clang++", ["-DGREET_LIBCXX=ON"]),
    "musl": ("musl", None, ["-DCMAKE_TOOLCHAIN_FILE=" + os.path.join(
        ROOT, "cmake", "toolchains", "linux-musl-cross.cmake"),
        "-DGREET_TARGET_TRIPLE=x86_64-linux-musl"]),
    "musl-i386": ("musl-i386", None, ["-DCMAKE_TOOLCHAIN_FILE=" + os.path.join(
        ROOT, "cmake", "toolchains", "linux-musl-cross.cmake"),
        "-DGREET_TARGET_TRIPLE=i686-linux-musl"]),
}

# The first word after "__<function>_" in the name of one of glibc's CPU
# variants of a string function: __memmove_avx_unaligned_erms, __strlen_evex.
CPU_WORDS = ("sse2", "ssse3", "sse4_1", "sse4_2", "sse42", "avx", "avx2", "avx512",
             "evex", "evex512", "erms")


def run(args, **kwargs):
    return subprocess.run(args, check=True, text=True, **kwargs)


def build(runtime):
    part, compiler, options = RUNTIMES[runtime]
    tree = os.path.join(ROOT, "build-order-" + part.replace("+", "x"))
    # The traced build does not use an ordering file, nor the five segments
    # whose hot sections come from one, so that the trace, and with it the
    # new file, does not depend on the file it replaces.
    run(["cmake", "-S", ROOT, "-B", tree, "-DCMAKE_BUILD_TYPE=Release", "-DBUILD_TESTING=OFF",
         "-DGREET_STARTUP_ORDER=OFF", "-DGREET_MUSL_SEGMENTS=OFF"] + (["-DCMAKE_CXX_COMPILER=" + compiler] if compiler else [])
        + options, stdout=subprocess.DEVNULL)
    greet = os.path.join(tree, "greet")
    if compiler:
        run(["cmake", "--build", tree, "--target", "greet", "greet_startup_tracer"],
            stdout=subprocess.DEVNULL)
        tracer = os.path.join(tree, "bench", "greet_startup_tracer")
    else:
        # A cross toolchain's tree has no bench/: the tracer is a program of
        # this machine, whatever C library greet has.
        run(["cmake", "--build", tree, "--target", "greet"], stdout=subprocess.DEVNULL)
        tracer = os.path.join(tree, "greet_startup_tracer")
        run(["c++", "-std=c++17", "-O2", "-o", tracer, os.path.join(HERE, "startup_tracer.cpp")])
    comment = run(["readelf", "-p", ".comment", greet], stdout=subprocess.PIPE).stdout
    if not re.search(r"Linker:.*\bLLD\b", comment):
        sys.exit(f"{greet} was not linked with lld; the ordering file would not be used")
    return tree, greet, tracer, compiler


class Symbols:
    """Sized symbols of one kind from an executable's .symtab, by address."""

    def __init__(self, entries, unsized_run_on):
        by_start = {}
        for start, size, name in entries:
            by_start.setdefault((start, size), set()).add(name)
        spans = sorted((start, size, sorted(names)) for (start, size), names in by_start.items())
        self.spans = []
        for i, (start, size, names) in enumerate(spans):
            if size == 0 and unsized_run_on:
                # An assembly function without a size (crtbegin's, _init)
                # runs on to the next symbol.
                later = [other for other, _, _ in spans[i + 1:i + 8] if other > start]
                size = later[0] - start if later else 1
            # A data symbol of no size (a section's start or end) holds nothing.
            if size > 0:
                self.spans.append((start, start + size, names))
        self.starts = [span[0] for span in self.spans]

    def find(self, address):
        """The names of the symbol whose extent holds the address (aliases included)."""
        i = bisect.bisect_right(self.starts, address) - 1
        # Symbols can nest (a local label inside a function); take the
        # innermost of those that hold the address.
        for j in range(i, max(i - 16, -1), -1):
            start, end, names = self.spans[j]
            if start <= address < end:
                return tuple(names)
        return None


# One line of `readelf -sW`: number, value, size, type, binding, visibility,
# section index, name. Where the file's OS/ABI is not GNU (lld writes System
# V), readelf spells GNU's own values of type and binding as
# "<OS specific>: 10": an IFUNC's type, and the binding of the C++
# runtime's unique objects (the ids of its locale facets, among them).
SYMBOL_LINE = re.compile(r"^\s*\d+:\s+([0-9a-fA-F]+)\s+(\S+)\s+(<[^>]*>:\s*\d+|\S+)"
                         r"\s+(<[^>]*>:\s*\d+|\S+)\s+(\S+)\s+(\S+)\s+(\S+)")


# Symbols the linker defines at the bounds of sections (no input section
# holds them): where such a section is empty, they can fall on code.
LINKER_DEFINED = re.compile(r"__(preinit|init|fini)_array_(start|end)|__(start|stop)_\w+|"
                            r"_?_?etext|_?_?edata|_?_?end|__ehdr_start|__executable_start|"
                            r"_DYNAMIC|_GLOBAL_OFFSET_TABLE_|__dso_handle")


def code_sections(path):
    """The indexes of the file's executable sections, as readelf -sW prints them."""
    out = run(["readelf", "-SW", path], stdout=subprocess.PIPE).stdout
    indexes = set()
    for line in out.splitlines():
        match = re.match(r"^\s*\[\s*(\d+)\]\s+(\S+)\s+\S+\s+[0-9a-f]+\s+[0-9a-f]+\s+[0-9a-f]+"
                         r"\s+[0-9a-f]+\s+(\S*)", line)
        if match and "X" in match.group(3):
            indexes.add(match.group(1))
    return indexes


def read_symbols(path):
    functions = []
    objects = []
    code = code_sections(path)
    out = run(["readelf", "-sW", path], stdout=subprocess.PIPE).stdout
    in_symtab = False
    for line in out.splitlines():
        if line.startswith("Symbol table"):
            in_symtab = "'.symtab'" in line
            continue
        match = SYMBOL_LINE.match(line)
        if not in_symtab or not match:
            continue
        value, size, kind, _, _, ndx, name = match.groups()
        if re.fullmatch(r"<OS specific>:\s*10", kind):
            kind = "IFUNC"  # STT_GNU_IFUNC
        if ndx in ("UND", "ABS"):
            continue
        size = int(size, 0)
        entry = (int(value, 16), size, name)
        if kind in ("FUNC", "IFUNC") or (kind == "NOTYPE" and ndx in code
                                         and not LINKER_DEFINED.fullmatch(name)):
            # An assembly label in code (musl's _start) is code too.
            functions.append(entry)
        elif kind == "OBJECT":
            objects.append(entry)
    return Symbols(functions, True), Symbols(objects, False)


def entry_point(path):
    out = run(["readelf", "-hW", path], stdout=subprocess.PIPE).stdout
    return int(re.search(r"Entry point address:\s+(0x[0-9a-f]+)", out).group(1), 16)


def first_uses(symbols, offsets):
    """The symbols the offsets fall in, each once, in order of first use."""
    seen = set()
    names = []
    for offset in offsets:
        found = symbols.find(offset)
        if found and found not in seen:
            seen.add(found)
            names.extend(found)
    return names


def trace_code(tracer, greet, work):
    out = os.path.join(work, "code.txt")
    run(["env", "-i", tracer, out, greet])
    with open(out) as f:
        return [int(line, 16) for line in f]


def trace_data(greet, work):
    """Offsets from the load address of every load and store, in program order."""
    log = os.path.join(work, "lackey.txt")
    # valgrind 3.19 gives up on the DWARF 5 of Clang 14 that the musl
    # runtimes carry: it runs a copy without debugging information, whose
    # code, data and symbols are at the same addresses.
    copy = os.path.join(work, "greet")
    run(["objcopy", "--strip-debug", greet, copy])
    run(["env", "-i", "valgrind", "--tool=lackey", "--trace-mem=yes", "--log-file=" + log, copy],
        stdout=subprocess.DEVNULL)
    base = None
    offsets = []
    entry = entry_point(greet)
    with open(log) as f:
        for line in f:
            if base is None and line.startswith("I "):
                # The first instruction valgrind runs is the entry point.
                base = int(line.split()[1].split(",")[0], 16) - entry
            elif line[:3] in (" L ", " S ", " M ") and base is not None:
                offsets.append(int(line[3:].split(",")[0], 16) - base)
    return offsets


def cpu_variants(compiler):
    """Each IFUNC'd libc string function's CPU variants, by function name."""
    if compiler is None:
        return {}
    libc = run([compiler, "-print-file-name=libc.a"], stdout=subprocess.PIPE).stdout.strip()
    out = run(["nm", "--defined-only", libc], stdout=subprocess.PIPE,
              stderr=subprocess.DEVNULL).stdout
    ifuncs = set()
    text = set()
    for line in out.splitlines():
        fields = line.split()
        if len(fields) != 3:
            continue
        if fields[1] == "i":
            ifuncs.add(fields[2].lstrip("_"))
        elif fields[1] in ("T", "t"):
            text.add(fields[2])
    pattern = re.compile(r"__(\w+?)_(" + "|".join(CPU_WORDS) + r")(_\w+)?$")
    families = {}
    for name in sorted(text):
        match = pattern.match(name)
        if match and match.group(1) in ifuncs:
            families.setdefault(match.group(1), []).append(name)
    return families


def generate(runtime):
    tree, greet, tracer, compiler = build(runtime)
    functions, objects = read_symbols(greet)
    with tempfile.TemporaryDirectory() as work:
        code = first_uses(functions, trace_code(tracer, greet, work))
        data = first_uses(objects, trace_data(greet, work))

    # The other processors' variants of each string function the trace ran.
    families = cpu_variants(compiler)
    family_of = {name: family for family, names in families.items() for name in names}
    listed = set(code)
    variants = []
    for name in code:
        for other in families.get(family_of.get(name), []):
            if other not in listed:
                listed.add(other)
                variants.append(other)

    if runtime.startswith("musl") and "buf" in data:
        # stdout's buffer (and the other two "buf"s) last: see the header.
        data = [name for name in data if name != "buf"] + ["buf"]

    part = RUNTIMES[runtime][0]
    path = os.path.join(HERE, f"startup-order-{part}.txt")
    with open(path, "w") as f:
        f.write(f"# Start-up order of greet with {runtime}: written by generate_startup_order.py\n"
                "# from a trace of a real run; rerun that script, do not edit (see its header).\n"
                "# Functions in first-use order, the other CPU variants of the string\n"
                "# functions used, then data objects in first-use order.\n")
        for name in code + variants + data:
            f.write(name + "\n")
    print(f"{os.path.relpath(path, ROOT)}: {len(code)} functions, {len(variants)} CPU variants, "
          f"{len(data)} data objects (traced {os.path.relpath(greet, ROOT)})")


def main():
    runtimes = sys.argv[1:] or list(RUNTIMES)
    for runtime in runtimes:
        if runtime not in RUNTIMES:
            sys.exit(f"usage: {sys.argv[0]} [{'|'.join(RUNTIMES)}]...")
    for runtime in runtimes:
        generate(runtime)


if __name__ == "__main__":
    main()
