#!/usr/bin/env python3

# SPDX-FileCopyrightText: 2026 the greet authors
#
# SPDX-License-Identifier: MIT

"""Writes greet's linker script of loadable segments, hot and cold apart (lld).

cmake/LinkLayout.cmake runs it at build time on the link map of a first
link of greet (the same objects and options, without this script, its map
written with --no-demangle), and links greet with what it writes:

    write_segments_script.py [--dynamic-in-relro] [--parts PART,...] MAP ORDER-FILE SCRIPT

The hot sections are the input sections that, in that map, define a symbol
the start-up order file names; they are listed in the order of the file.
With every part (the default), five segments, each starting on a page of
its own:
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
--parts names the parts applied, of PARTS below; each one left out is laid
out as lld lays it out without a script:
  bss-in-file    off: .bss a section of its own after .data, with no file
                 bytes (NOBITS);
  one-data-load  off: the data in a writable PT_LOAD of its own after
                 RELRO's, which still ends on a page boundary;
  cold-code      off: the cold code in the hot code's PT_LOAD, right after
                 it, with no gap;
  cold-rodata    off: the cold read-only data, exception tables and unwind
                 information in the first PT_LOAD, after the hot read-only
                 data.
Page sizes are the linker's own for the target (CONSTANT(MAXPAGESIZE)), so
the script is the same for every processor.
"""

import argparse
import os
import re
import sys
from string import Template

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


# The parts of the layout --parts can apply, in the order they are laid out
# one upon the other by bench/run.sh --steps.
PARTS = ("bss-in-file", "one-data-load", "cold-code", "cold-rodata")
NUMBERS = {3: "three", 4: "four", 5: "five", 6: "six"}

# The script in pieces, each a string.Template: the program headers, then
# the segments in the order of their addresses.
HEAD = Template("""\
/* greet's $count loadable segments: written by link/write_segments_script.py
   from the link map of a first link and $order; do not edit.$without */
PHDRS
{
$phdrs}
SECTIONS
{
""")

HEADERS = Template("""\
  /* 1: the headers, .dynamic, the relocations, the hot read-only data. */
  . = SIZEOF_HEADERS;
  .note.gnu.build-id : { *(.note.gnu.build-id) } :headers :note
  .dynsym : { *(.dynsym) } :headers
  .gnu.hash : { *(.gnu.hash) }
  .hash : { *(.hash) }
$dynamic_first  .dynstr : { *(.dynstr) } :headers
  .relr.dyn : { *(.relr.dyn) }
  .rela.dyn : { *(.rela.dyn) }
  .rel.dyn : { *(.rel.dyn) }
  .rela.plt : { *(.rela.plt) *(.rela.iplt) }
  .rel.plt : { *(.rel.plt) *(.rel.iplt) }
  .rodata.hot :
  {
$hot_rodata
    /* Strings and constants, merged by the linker (so no map can say
       whose they are): greet's greeting, the C library's and the C++
       runtime's, some of them start-up's; a few pages. */
    *(.rodata.str* .rodata.cst*)
  }
""")

HOT_CODE = Template("""
  /* 2: the hot code, the entry point first. */
  . = ALIGN(CONSTANT(MAXPAGESIZE));
  .text.hot :
  {
$hot_code
  } :hot_code
  .init : { KEEP(*(SORT_NONE(.init))) }
  .fini : { KEEP(*(SORT_NONE(.fini))) }
""")

# cold-code: a segment of its own a page further on, or right after the
# hot code in its segment.
COLD_CODE_APART = """
  /* 3: one page further on, the cold code. */
  . = ALIGN(CONSTANT(MAXPAGESIZE)) + CONSTANT(MAXPAGESIZE);
"""
COLD_CODE_AFTER_HOT = """
  /* The cold code, right after the hot code. */
"""
COLD_CODE = Template("""\
  .text : { *(.text.unlikely .text.*_unlikely .text.unlikely.*) *(.text .text.*) }$segment
  .plt : { *(.plt) *(.iplt) }
""")

# cold-rodata: a segment of its own, or after the hot read-only data.
COLD_RODATA_APART = Template("""
  /* $number: the cold read-only data, exception tables and unwind information. */
  . = ALIGN(CONSTANT(MAXPAGESIZE));
""")
COLD_RODATA_IN_HEADERS = """
  /* The cold read-only data, exception tables and unwind information. */
"""
COLD_RODATA = Template("""\
  .rodata : { *(.rodata .rodata.*) } :$segment
  .gcc_except_table : { *(.gcc_except_table .gcc_except_table.*) }
  .eh_frame_hdr : { *(.eh_frame_hdr) } :$segment$eh_frame
  .eh_frame : { KEEP(*(.eh_frame)) } :$segment
  .ARM.exidx : { *(.ARM.exidx .ARM.exidx.*) }
  .ARM.extab : { *(.ARM.extab .ARM.extab.*) }
""")

# RELRO, in the data's PT_LOAD (one-data-load) or in one of its own ($load).
RELRO = Template("""
  /* $title */
  . = ALIGN(CONSTANT(MAXPAGESIZE));
$tls_sections  .init_array : { KEEP(*(SORT_BY_INIT_PRIORITY(.init_array.*))) KEEP(*(.init_array)) } :$load :relro
  .fini_array : { KEEP(*(SORT_BY_INIT_PRIORITY(.fini_array.*))) KEEP(*(.fini_array)) }
  .data.rel.ro : { *(.data.rel.ro.local .data.rel.ro.local.*) *(.data.rel.ro .data.rel.ro.*) }
$dynamic_relro  .got : { *(.got) } :$load :relro
  .got.plt : { *(.got.plt) }
  /* ppc64: the TOC and the long-branch targets, relocated at start-up. */
  .toc : { *(.toc .toc.*) }
  .branch_lt : { *(.branch_lt) }
  /* RELRO ends on a page boundary for every page size the target has:
     start-up rounds its end down to the kernel's page, which on some
     systems of a processor is the largest the linker allows (64 KiB on
     arm64 and ppc64el), and lld rounds it up only to its common page. */
  .relro_end : { . = ALIGN(CONSTANT(MAXPAGESIZE)); } :$load :relro
""")

# bss-in-file: .bss within .data, stdin's buffer last; or after it, NOBITS.
DATA_WITH_BSS = Template("""\
  .data :
  {
    *(.data .data.*)
    *(EXCLUDE_FILE($stdin) .bss EXCLUDE_FILE($stdin) .bss.* EXCLUDE_FILE($stdin) COMMON)
    *(.bss .bss.* COMMON)
  } :data
}
""")
DATA_THEN_BSS = """\
  .data : { *(.data .data.*) } :data
  .bss : { *(.bss .bss.* COMMON) }
}
"""


def program_headers(parts, tls, eh_frame):
    """The PHDRS lines: the PT_LOADs in the order of their addresses."""
    loads = ["headers PT_LOAD FILEHDR PHDRS FLAGS(4)", "hot_code PT_LOAD FLAGS(5)"]
    if "cold-code" in parts:
        loads.append("cold_code PT_LOAD FLAGS(5)")
    if "cold-rodata" in parts:
        loads.append("cold_rodata PT_LOAD FLAGS(4)")
    if "one-data-load" not in parts:
        loads.append("relro_load PT_LOAD FLAGS(6)")
    loads.append("data PT_LOAD FLAGS(6)")
    lines = ["phdr PT_PHDR PHDRS FLAGS(4)", *loads, "dynamic PT_DYNAMIC FLAGS(4)"]
    if tls:
        lines.append("tls PT_TLS FLAGS(4)")
    lines.append("relro PT_GNU_RELRO FLAGS(4)")
    if eh_frame:
        lines.append("eh_frame PT_GNU_EH_FRAME FLAGS(4)")
    lines += ["stack PT_GNU_STACK FLAGS(6)", "note PT_NOTE FLAGS(4)"]
    return "".join(f"  {line};\n" for line in lines), len(loads)


def data_sections(parts, number, layout):
    """RELRO and the data, from segment NUMBER on."""
    if "bss-in-file" in parts:
        data = DATA_WITH_BSS.substitute(stdin=layout["stdin"])
        bss = " with .bss in the file, stdin's buffer last"
    else:
        data, bss = DATA_THEN_BSS, ", then .bss"
    if "one-data-load" in parts:
        load, title = "data", f"{number}: RELRO, then the data{bss}."
    else:
        load, title = "relro_load", f"{number}: RELRO; {number + 1}: the data{bss}."
    tls_sections = dynamic = ""
    if layout["tls"]:
        tls_sections = (f"  .tdata : {{ *(.tdata .tdata.*) }} :{load} :tls :relro\n"
                        "  .tbss : { *(.tbss .tbss.*) }\n")
    if layout["dynamic_in_relro"]:
        dynamic = f"  .dynamic : {{ *(.dynamic) }} :{load} :relro :dynamic\n"
    return RELRO.substitute(title=title, load=load, tls_sections=tls_sections,
                            dynamic_relro=dynamic) + data


def script(parts, layout):
    """The linker script of PARTS: LAYOUT holds what the map and the link
    say (see main). The pieces are laid down in the order of addresses."""
    phdrs, count = program_headers(parts, layout["tls"], layout["eh_frame"])
    left_out = ", ".join(part for part in PARTS if part not in parts)
    without = f"\n   Laid out as lld does without a script: {left_out}." if left_out else ""
    text = HEAD.substitute(count=NUMBERS[count], phdrs=phdrs, order=layout["order"], without=without)
    dynamic = "" if layout["dynamic_in_relro"] else "  .dynamic : { *(.dynamic) } :headers :dynamic\n"
    text += HEADERS.substitute(dynamic_first=dynamic, hot_rodata=layout["hot_rodata"])
    eh_frame = " :eh_frame" if layout["eh_frame"] else ""
    if "cold-rodata" not in parts:
        text += COLD_RODATA_IN_HEADERS + COLD_RODATA.substitute(segment="headers", eh_frame=eh_frame)
    text += HOT_CODE.substitute(hot_code=layout["hot_code"])
    number = 3  # of the next segment
    if "cold-code" in parts:
        text += COLD_CODE_APART + COLD_CODE.substitute(segment=" :cold_code")
        number += 1
    else:
        text += COLD_CODE_AFTER_HOT + COLD_CODE.substitute(segment="")
    if "cold-rodata" in parts:
        text += COLD_RODATA_APART.substitute(number=number)
        text += COLD_RODATA.substitute(segment="cold_rodata", eh_frame=eh_frame)
        number += 1
    return text + data_sections(parts, number, layout)


def arguments():
    """The command line, with --parts as a list of known parts."""
    parser = argparse.ArgumentParser(description="Writes greet's linker script of loadable segments.")
    # Where the link has no -z rodynamic (ppc64el, whose _start finds
    # .dynamic at a 32-bit offset it takes as unsigned, so .dynamic must lie
    # above it), .dynamic stays in RELRO, as lld has it.
    parser.add_argument("--dynamic-in-relro", action="store_true",
                        help=".dynamic in RELRO, not in the first segment")
    parser.add_argument("--parts", default=",".join(PARTS), metavar="PART,...",
                        help=f"the parts to apply, separated by commas, of {', '.join(PARTS)} (all)")
    parser.add_argument("map")
    parser.add_argument("order_file")
    parser.add_argument("script")
    args = parser.parse_args()
    args.parts = [part for part in args.parts.split(",") if part]
    unknown = [part for part in args.parts if part not in PARTS]
    if unknown:
        parser.error(f"--parts: no part {', '.join(unknown)}; the parts are {', '.join(PARTS)}")
    return args


def main():
    args = arguments()
    defined, sections, outputs = read_map(args.map)
    names = order_names(args.order_file)
    code = hot_sections(defined, names, ".text")
    rodata = hot_sections(defined, names, ".rodata")
    rodata += [entry for entry in companions(code, sections) if entry not in rodata]
    if not code:
        sys.exit(f"{args.map}: no input section in .text defines a symbol of {args.order_file}")
    # musl's stdin, as the map names its object (stdin.lo in libc.a); a
    # program that links none (the benchmark's floor) has no buffer to move.
    stdin = sorted({pattern for pattern, _, out in defined.get("__stdin_FILE", [])})
    if len(stdin) > 1:
        sys.exit(f"{args.map}: __stdin_FILE is defined by {len(stdin)} objects, not one")
    layout = {
        "order": os.path.basename(args.order_file),
        "dynamic_in_relro": args.dynamic_in_relro,
        # A PT_TLS only where the first link has thread-local data: an
        # empty one would still be one more header for start-up to read.
        "tls": bool({".tdata", ".tbss"} & outputs),
        # A PT_GNU_EH_FRAME only where there is an .eh_frame_hdr (not on
        # arm, whose unwind tables are .ARM.exidx, which lld gives its own
        # header).
        "eh_frame": ".eh_frame_hdr" in outputs,
        "hot_code": "\n".join(f"    {p}({s})" for p, s in code),
        "hot_rodata": "\n".join(f"    {p}({s})" for p, s in rodata),
        "stdin": (stdin or ["*/no-stdin-object"])[0],
    }
    with open(args.script, "w") as f:
        f.write(script(args.parts, layout))


if __name__ == "__main__":
    main()
