#!/usr/bin/env python3

# SPDX-FileCopyrightText: 2026 the greet authors
#
# SPDX-License-Identifier: MIT

"""Writes greet's linker script of five loadable segments (lld).

cmake/LinkLayout.cmake runs it at build time on the link map of a first
link of greet (the same objects and options, without this script, its map
written with --no-demangle), and links greet with what it writes:

    write_segments_script.py MAP ORDER-FILE SCRIPT

The hot sections are the input sections that, in that map, define a symbol
the start-up order file names; they are listed in the order of the file.
The segments, each starting on a page of its own:
  1. (R)  the ELF and program headers, .dynamic (where the link makes it
          read-only), the relocations, and the hot read-only data:
          start-up reads them all first;
  2. (RX) the hot code, in start-up order, the entry point first;
  3. (RX) after a gap of one page in the addresses (else the kernel merges
          the two code mappings into one, and fault-around on the hot code
          maps cold code too), the cold code;
  4. (R)  the cold read-only data, the exception tables and the unwind
          information;
  5. (RW) the RELRO range and then the data in one PT_LOAD (start-up's
          RELRO mprotect splits its mapping), with .bss stored in the file
          within .data (no anonymous mapping for it) and stdin's buffer,
          which greet never uses, last.
Page sizes are the linker's own for the target (CONSTANT(MAXPAGESIZE)), so
the script is the same for every processor.
"""

import os
import re
import sys

# One line of lld's map: address, load address, size, alignment, then the
# output section (1 space of indent), an input section (9) or a symbol (17).
LINE = re.compile(r"^\s*[0-9a-f]+\s+[0-9a-f]+\s+[0-9a-f]+\s+\d+ (\s*)(\S.*)$")
# An input section: FILE:(SECTION), FILE being ARCHIVE(MEMBER) for a member.
INPUT = re.compile(r"^(.*):\((\S+)\)$")
MEMBER = re.compile(r"^(.*)\(([^()]+)\)$")
# What a linker script's pattern cannot name literally.
GLOB = re.compile(r"[*?\[\]\\\s(){}]")


def read_map(path):
    """For each symbol name, the (file pattern, section, output section) defining
    it; every input section so named; and the names of the output sections."""
    defined = {}
    sections = set()
    outputs = set()
    output = section = None
    with open(path) as f:
        for line in f:
            match = LINE.match(line)
            if not match:
                continue
            indent, rest = len(match.group(1)), match.group(2)
            if indent == 0:
                output, section = rest, None
                outputs.add(output)
            elif indent == 8:
                section = None
                found = INPUT.match(rest)
                if found and not found.group(1).startswith("<"):
                    section = (file_pattern(found.group(1)), found.group(2), output)
                    sections.add(section)
            elif indent == 16 and section:
                defined.setdefault(rest, []).append(section)
    return defined, sections, outputs


def file_pattern(name):
    """The pattern lld matches the file by: */ARCHIVE:MEMBER, or */OBJECT."""
    member = MEMBER.match(name)
    if member:
        return "*/" + os.path.basename(member.group(1)) + ":" + member.group(2)
    return "*/" + os.path.basename(name)


def order_names(path):
    with open(path) as f:
        return [line.split("#")[0].strip() for line in f if line.split("#")[0].strip()]


def hot_sections(defined, names, output):
    """The (file pattern, section) in `output` that define one of the names, in their order."""
    hot = []
    for name in names:
        for pattern, section, out in defined.get(name, []):
            if out == output and not GLOB.search(pattern[1:] + section) and (pattern, section) not in hot:
                hot.append((pattern, section))
    return hot


def companions(code, sections):
    """The read-only data of each hot function's own (its jump tables and
    constants: .rodata.NAME beside .text.NAME, .rodata beside .text), which
    no symbol names, in the order of the code."""
    found = []
    for pattern, section in code:
        rodata = ".rodata" + section[len(".text"):]
        if (pattern, rodata, ".rodata") in sections and (pattern, rodata) not in found:
            found.append((pattern, rodata))
    return found


SCRIPT = """\
/* greet's five loadable segments: written by link/write_segments_script.py
   from the link map of a first link and {order}; do not edit. */
PHDRS
{{
  phdr PT_PHDR PHDRS FLAGS(4);
  headers PT_LOAD FILEHDR PHDRS FLAGS(4);
  hot_code PT_LOAD FLAGS(5);
  cold_code PT_LOAD FLAGS(5);
  cold_rodata PT_LOAD FLAGS(4);
  data PT_LOAD FLAGS(6);
  dynamic PT_DYNAMIC FLAGS(4);
{tls_phdr}  relro PT_GNU_RELRO FLAGS(4);
{eh_frame_phdr}  stack PT_GNU_STACK FLAGS(6);
  note PT_NOTE FLAGS(4);
}}
SECTIONS
{{
  /* 1: the headers, .dynamic, the relocations, the hot read-only data. */
  . = SIZEOF_HEADERS;
  .note.gnu.build-id : {{ *(.note.gnu.build-id) }} :headers :note
  .dynsym : {{ *(.dynsym) }} :headers
  .gnu.hash : {{ *(.gnu.hash) }}
  .hash : {{ *(.hash) }}
{dynamic_first}  .dynstr : {{ *(.dynstr) }} :headers
  .relr.dyn : {{ *(.relr.dyn) }}
  .rela.dyn : {{ *(.rela.dyn) }}
  .rel.dyn : {{ *(.rel.dyn) }}
  .rela.plt : {{ *(.rela.plt) *(.rela.iplt) }}
  .rel.plt : {{ *(.rel.plt) *(.rel.iplt) }}
  .rodata.hot :
  {{
{hot_rodata}
    /* Strings and constants, merged by the linker (so no map can say
       whose they are): greet's greeting, the C library's and the C++
       runtime's, some of them start-up's; a few pages. */
    *(.rodata.str* .rodata.cst*)
  }}

  /* 2: the hot code, the entry point first. */
  . = ALIGN(CONSTANT(MAXPAGESIZE));
  .text.hot :
  {{
{hot_code}
  }} :hot_code
  .init : {{ KEEP(*(SORT_NONE(.init))) }}
  .fini : {{ KEEP(*(SORT_NONE(.fini))) }}

  /* 3: one page further on, the cold code. */
  . = ALIGN(CONSTANT(MAXPAGESIZE)) + CONSTANT(MAXPAGESIZE);
  .text : {{ *(.text.unlikely .text.*_unlikely .text.unlikely.*) *(.text .text.*) }} :cold_code
  .plt : {{ *(.plt) *(.iplt) }}

  /* 4: the cold read-only data, exception tables and unwind information. */
  . = ALIGN(CONSTANT(MAXPAGESIZE));
  .rodata : {{ *(.rodata .rodata.*) }} :cold_rodata
  .gcc_except_table : {{ *(.gcc_except_table .gcc_except_table.*) }}
  .eh_frame_hdr : {{ *(.eh_frame_hdr) }} {eh_frame_hdr_phdrs}
  .eh_frame : {{ KEEP(*(.eh_frame)) }} :cold_rodata
  .ARM.exidx : {{ *(.ARM.exidx .ARM.exidx.*) }}
  .ARM.extab : {{ *(.ARM.extab .ARM.extab.*) }}

  /* 5: RELRO, then the data with .bss in the file, stdin's buffer last. */
  . = ALIGN(CONSTANT(MAXPAGESIZE));
{tls_sections}  .init_array : {{ KEEP(*(SORT_BY_INIT_PRIORITY(.init_array.*))) KEEP(*(.init_array)) }} :data :relro
  .fini_array : {{ KEEP(*(SORT_BY_INIT_PRIORITY(.fini_array.*))) KEEP(*(.fini_array)) }}
  .data.rel.ro : {{ *(.data.rel.ro.local .data.rel.ro.local.*) *(.data.rel.ro .data.rel.ro.*) }}
{dynamic_relro}  .got : {{ *(.got) }} :data :relro
  .got.plt : {{ *(.got.plt) }}
  /* ppc64: the TOC and the long-branch targets, relocated at start-up. */
  .toc : {{ *(.toc .toc.*) }}
  .branch_lt : {{ *(.branch_lt) }}
  /* RELRO ends on a page boundary for every page size the target has:
     start-up rounds its end down to the kernel's page, which on some
     systems of a processor is the largest the linker allows (64 KiB on
     arm64 and ppc64el), and lld rounds it up only to its common page. */
  .relro_end : {{ . = ALIGN(CONSTANT(MAXPAGESIZE)); }} :data :relro
  .data :
  {{
    *(.data .data.*)
    *(EXCLUDE_FILE({stdin}) .bss EXCLUDE_FILE({stdin}) .bss.* EXCLUDE_FILE({stdin}) COMMON)
    *(.bss .bss.* COMMON)
  }} :data
}}
"""


def main():
    # --dynamic-in-relro: where the link has no -z rodynamic (ppc64el, whose
    # _start finds .dynamic at a 32-bit offset it takes as unsigned, so
    # .dynamic must lie above it), .dynamic stays in RELRO, as lld has it.
    args = sys.argv[1:]
    dynamic_in_relro = "--dynamic-in-relro" in args
    args = [arg for arg in args if arg != "--dynamic-in-relro"]
    if len(args) != 3:
        sys.exit(f"usage: {sys.argv[0]} [--dynamic-in-relro] MAP ORDER-FILE SCRIPT")
    map_path, order_path, script_path = args
    defined, sections, outputs = read_map(map_path)
    names = order_names(order_path)
    code = hot_sections(defined, names, ".text")
    rodata = hot_sections(defined, names, ".rodata")
    rodata += [entry for entry in companions(code, sections) if entry not in rodata]
    if not code:
        sys.exit(f"{map_path}: no input section in .text defines a symbol of {order_path}")
    # musl's stdin, as the map names its object (stdin.lo in libc.a); a
    # program that links none (the benchmark's floor) has no buffer to move.
    stdin = sorted({pattern for pattern, _, out in defined.get("__stdin_FILE", [])})
    if len(stdin) > 1:
        sys.exit(f"{map_path}: __stdin_FILE is defined by {len(stdin)} objects, not one")
    stdin = stdin or ["*/no-stdin-object"]
    # A PT_TLS only where the first link has thread-local data: an empty one
    # would still be one more header for start-up to read.
    tls = bool({".tdata", ".tbss"} & outputs)
    # A PT_GNU_EH_FRAME only where there is an .eh_frame_hdr (not on arm,
    # whose unwind tables are .ARM.exidx, which lld gives its own header).
    eh_frame = ".eh_frame_hdr" in outputs
    dynamic = "  .dynamic : { *(.dynamic) } :%s :dynamic\n"
    text = SCRIPT.format(eh_frame_phdr="  eh_frame PT_GNU_EH_FRAME FLAGS(4);\n" if eh_frame else "",
                         eh_frame_hdr_phdrs=":cold_rodata :eh_frame" if eh_frame else ":cold_rodata",
                         dynamic_first="" if dynamic_in_relro else dynamic % "headers",
                         dynamic_relro=dynamic % "data :relro" if dynamic_in_relro else "",
                         tls_phdr="  tls PT_TLS FLAGS(4);\n" if tls else "",
                         tls_sections=("  .tdata : { *(.tdata .tdata.*) } :data :tls :relro\n"
                                       "  .tbss : { *(.tbss .tbss.*) }\n") if tls else "",
                         order=os.path.basename(order_path),
                         hot_code="\n".join(f"    {p}({s})" for p, s in code),
                         hot_rodata="\n".join(f"    {p}({s})" for p, s in rodata),
                         stdin=stdin[0])
    with open(script_path, "w") as f:
        f.write(text)


if __name__ == "__main__":
    main()
