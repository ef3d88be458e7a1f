#!/usr/bin/python3

# SPDX-FileCopyrightText: 2026 the greet authors
#
# SPDX-License-Identifier: MIT

"""Check what the release made for one target: its SBOM, archive and packages.

    release/check-target.py --tree TREE --source SOURCE --dist DIST \\
        --triple TRIPLE --deb-arch ARCH

TREE is the target's build tree, SOURCE the source tree it was built from
and DIST the release's directory. ARCH is "-" for a target without a Debian
package. The checks read the files back, and work out what the program
carries and needs on their own, from the program, the link map
(TREE/greet.map), readelf or objdump and dpkg, never from what the writers
of these files recorded:

  - the SBOM (greet-VERSION-TRIPLE.spdx.json): the fields SPDX 2.3
    requires, identifiers, references, checksums and the verification
    code; no package whose files were not analysed contains a file (SPDX
    2.3, 7.8); every licence expression parses (python3-license-expression,
    with SPDX's licence list, or a LicenseRef-); greet's version, licence and program, whose SHA-256 must be that
    of the program in the archive and the packages; every runtime the link
    took an archive from is listed as statically linked, and every shared
    library the program needs as needed at run time, with a version that
    is its package's or that package's Built-Using's own source, a licence,
    a supplier and package URLs; and no runtime is listed that the link did
    not take;
  - the archive: one top directory of its own name, in name order, owned by
    root, with the release's time and fixed modes; the program, manual page
    (GNU/Linux), LICENSE, README, and the copyright file of every package
    the link took an archive from; CR LF line ends on Windows; the README
    names the minimum glibc the program's symbols need, and its SHA-256;
  - no runtime whose licence asks that its source go with the program
    (glibc's libc.a): the release ships no source package;
  - a musl target (its libc.a from a sysroot of runtimes/build-musl, whose
    runtimes.txt says what each file is): musl, libc++, libc++abi and
    libunwind at versions Debian's source index has, libgcc.a the very file
    of the Debian package named; their licence files in the archive; the
    README names the oldest Linux the toolchain file states;
    musl's licence in the SBOM is that of the paragraphs of Debian's
    copyright file of musl that match the source of each object the link
    took (musl's arm memcpy.S is BSD-2-clause);
  - the .deb: name, Package, Version, Architecture, the same program, a
    Built-Using naming exactly the sources of the archives linked in whose
    licence asks that they be kept, a Static-Built-Using naming every
    source built in (a musl program's: no Depends at all), and a
    Depends on libc6 at the highest GLIBC_x.y needed where the C library is
    shared;
(The RPMs are made from the musl archives after every target:
release/check-release.py checks them.)

Prints what it checked; exits non-zero on the first failure. Needs
readelf, objdump (Windows), dpkg-query and dpkg-deb.
"""

import argparse
import datetime
import fnmatch
import functools
import gzip
import hashlib
import io
import json
import os
import re
import subprocess
import sys
import tarfile
import tempfile
import types
import urllib.parse
import zipfile

sys.dont_write_bytecode = True  # nothing written into the source tree it runs from
import build_info  # noqa: E402 (release/build_info.py, beside this file)


def fail(message):
    sys.exit(f"check-target.py: {message}")


def ok(message):
    print(f"ok: {message}")


def run(*command, **kwargs):
    return subprocess.run(command, check=True, capture_output=True, **kwargs).stdout


def sha256(data):
    return hashlib.sha256(data).hexdigest()


# SPDX 2.3's relationship types, less the two that tie a package to a
# requirements document, which no SBOM of a built program has.
RELATIONSHIPS = set("""DESCRIBES DESCRIBED_BY CONTAINS CONTAINED_BY DEPENDS_ON DEPENDENCY_OF
DEPENDENCY_MANIFEST_OF BUILD_DEPENDENCY_OF DEV_DEPENDENCY_OF OPTIONAL_DEPENDENCY_OF
PROVIDED_DEPENDENCY_OF TEST_DEPENDENCY_OF RUNTIME_DEPENDENCY_OF EXAMPLE_OF GENERATES
GENERATED_FROM ANCESTOR_OF DESCENDANT_OF VARIANT_OF DISTRIBUTION_ARTIFACT PATCH_FOR
PATCH_APPLIED COPY_OF FILE_ADDED FILE_DELETED FILE_MODIFIED EXPANDED_FROM_ARCHIVE DYNAMIC_LINK
STATIC_LINK DATA_FILE_OF TEST_CASE_OF BUILD_TOOL_OF DEV_TOOL_OF TEST_OF TEST_TOOL_OF
DOCUMENTATION_OF OPTIONAL_COMPONENT_OF METAFILE_OF PACKAGE_OF AMENDS PREREQUISITE_FOR
HAS_PREREQUISITE OTHER""".split())
PURPOSES = set("""APPLICATION FRAMEWORK LIBRARY CONTAINER OPERATING-SYSTEM DEVICE FIRMWARE
SOURCE ARCHIVE FILE INSTALL OTHER""".split())
CHECKSUM_LENGTHS = {"SHA1": 40, "SHA224": 56, "SHA256": 64, "SHA384": 96, "SHA512": 128,
                    "SHA3-256": 64, "SHA3-384": 96, "SHA3-512": 128, "BLAKE2b-256": 64,
                    "BLAKE2b-384": 96, "BLAKE2b-512": 128, "BLAKE3": 64, "MD2": 32, "MD4": 32,
                    "MD5": 32, "MD6": None, "ADLER32": 8}
REF_CATEGORIES = {"SECURITY", "PACKAGE-MANAGER", "PACKAGE_MANAGER", "PERSISTENT-ID",
                  "PERSISTENT_ID", "OTHER"}
ID = re.compile(r"^SPDXRef-[A-Za-z0-9.-]+$")
DATE = re.compile(r"^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\dZ$")
ACTOR = re.compile(r"^(Person|Organization|Tool): \S.*$")
LICENCE_REF = re.compile(r"^LicenseRef-[A-Za-z0-9.-]+$")


@functools.lru_cache(maxsize=None)
def spdx_licensing():
    """The SPDX licence list's licences and exceptions, as Debian's
    python3-license-expression knows them."""
    try:
        from license_expression import get_spdx_licensing
    except ImportError:
        fail("python3-license-expression is needed to parse licence expressions: "
             "apt-get install python3-license-expression")
    return get_spdx_licensing()


def check_licence_expression(text, where):
    """TEXT parses as an SPDX licence expression (SPDX 2.3, Annex D), by a
    real parser (python3-license-expression, strictly: an exception only
    after WITH, a licence only before it); each licence and exception is
    one SPDX lists, or a LicenseRef-."""
    if not isinstance(text, str) or not text.strip():
        fail(f"{where}: a licence field is empty")
    if text in ("NOASSERTION", "NONE"):
        return
    from license_expression import ExpressionError
    licensing = spdx_licensing()
    try:
        parsed = licensing.parse(text, validate=False, strict=True)
    except ExpressionError as error:
        fail(f"{where}: '{text}' is not an SPDX licence expression: {error}")
    if parsed is None:
        fail(f"{where}: '{text}' is not an SPDX licence expression")
    unknown = [k for k in licensing.unknown_license_keys(parsed) if not LICENCE_REF.match(k)]
    if unknown:
        fail(f"{where}: '{text}' is not an SPDX licence expression: {', '.join(unknown)} is "
             "neither a licence or exception SPDX lists nor a LicenseRef-")


def check_checksums(checksums, where, need_sha1=False):
    if not isinstance(checksums, list) or not checksums:
        fail(f"{where}: no checksums")
    algorithms = set()
    for c in checksums:
        algorithm, value = c.get("algorithm"), c.get("checksumValue", "")
        if algorithm not in CHECKSUM_LENGTHS:
            fail(f"{where}: unknown checksum algorithm {algorithm}")
        length = CHECKSUM_LENGTHS[algorithm]
        if not re.fullmatch(r"[0-9a-f]+", value) or (length and len(value) != length):
            fail(f"{where}: {algorithm} checksum '{value}' is malformed")
        algorithms.add(algorithm)
    if need_sha1 and "SHA1" not in algorithms:
        fail(f"{where}: a file needs a SHA1 checksum")
    return {c["algorithm"]: c["checksumValue"] for c in checksums}


def check_spdx_header(doc, where):
    """The document's own fields, as SPDX 2.3 requires them."""
    for field in ("spdxVersion", "dataLicense", "SPDXID", "name", "documentNamespace",
                  "creationInfo"):
        if field not in doc:
            fail(f"{where}: no {field}")
    if doc["spdxVersion"] != "SPDX-2.3":
        fail(f"{where}: spdxVersion is {doc['spdxVersion']}, not SPDX-2.3")
    if doc["dataLicense"] != "CC0-1.0":
        fail(f"{where}: dataLicense must be CC0-1.0")
    if doc["SPDXID"] != "SPDXRef-DOCUMENT":
        fail(f"{where}: the document's SPDXID must be SPDXRef-DOCUMENT")
    if not isinstance(doc["name"], str) or not doc["name"]:
        fail(f"{where}: the document has no name")
    namespace = urllib.parse.urlparse(doc["documentNamespace"])
    if not namespace.scheme or not namespace.netloc or "#" in doc["documentNamespace"]:
        fail(f"{where}: documentNamespace '{doc['documentNamespace']}' is not an absolute URI "
             "without a fragment")
    info = doc["creationInfo"]
    if not DATE.match(info.get("created", "")):
        fail(f"{where}: creationInfo.created '{info.get('created')}' is not YYYY-MM-DDThh:mm:ssZ")
    creators = info.get("creators")
    if not isinstance(creators, list) or not creators or not all(
            isinstance(c, str) and ACTOR.match(c) for c in creators):
        fail(f"{where}: creationInfo.creators must be a list of 'Person|Organization|Tool: ...'")


def check_spdx_files(doc, where, elements):
    """Each file: a unique SPDXID, a name, its SHA-1 and a licence expression."""
    files = {}
    for f in doc.get("files", []):
        fid = f.get("SPDXID", "")
        if not ID.match(fid) or fid in elements:
            fail(f"{where}: file SPDXID '{fid}' is malformed or not unique")
        if not f.get("fileName"):
            fail(f"{where}: file {fid} has no fileName")
        f["_checksums"] = check_checksums(f.get("checksums"), f"{where}: {fid}", need_sha1=True)
        for field in ("licenseConcluded",):
            if field in f:
                check_licence_expression(f[field], f"{where}: {fid}")
        for text in f.get("licenseInfoInFiles", []):
            check_licence_expression(text, f"{where}: {fid}")
        elements[fid] = files[fid] = f
    return files


def check_spdx_package(p, where, elements, files):
    """One package, as SPDX 2.3 requires it."""
    pid = p.get("SPDXID", "")
    if not ID.match(pid) or pid in elements:
        fail(f"{where}: package SPDXID '{pid}' is malformed or not unique")
    pwhere = f"{where}: package {pid}"
    if not p.get("name"):
        fail(f"{pwhere}: no name")
    location = p.get("downloadLocation")
    if not location or (location not in ("NONE", "NOASSERTION")
                        and not re.match(r"^[a-z+]+:", location)):
        fail(f"{pwhere}: downloadLocation '{location}' is missing or malformed")
    analysed = p.get("filesAnalyzed", True)
    if not isinstance(analysed, bool):
        fail(f"{pwhere}: filesAnalyzed is not a boolean")
    if analysed:
        code = p.get("packageVerificationCode", {}).get("packageVerificationCodeValue", "")
        has = p.get("hasFiles", [])
        if not has or any(h not in files for h in has):
            fail(f"{pwhere}: files analysed, but hasFiles does not name its files")
        sha1s = sorted(files[h]["_checksums"]["SHA1"] for h in has)
        expected = hashlib.sha1("".join(sha1s).encode()).hexdigest()
        if code != expected:
            fail(f"{pwhere}: packageVerificationCode {code} is not {expected}")
    elif "hasFiles" in p or "packageVerificationCode" in p or "licenseInfoFromFiles" in p:
        fail(f"{pwhere}: files not analysed, yet it names files, a verification code or the "
             "licences found in its files")
    if "checksums" in p:
        p["_checksums"] = check_checksums(p["checksums"], pwhere)
    for field in ("supplier", "originator"):
        if field in p and p[field] != "NOASSERTION" and not re.match(
                r"^(Person|Organization): \S", p[field]):
            fail(f"{pwhere}: {field} '{p[field]}' is malformed")
    for field in ("licenseConcluded", "licenseDeclared"):
        if field in p:
            check_licence_expression(p[field], pwhere)
    for text in p.get("licenseInfoFromFiles", []):
        check_licence_expression(text, pwhere)
    if "primaryPackagePurpose" in p and p["primaryPackagePurpose"] not in PURPOSES:
        fail(f"{pwhere}: primaryPackagePurpose {p['primaryPackagePurpose']} is unknown")
    for field in ("releaseDate", "builtDate", "validUntilDate"):
        if field in p and not DATE.match(p[field]):
            fail(f"{pwhere}: {field} is not YYYY-MM-DDThh:mm:ssZ")
    for ref in p.get("externalRefs", []):
        if ref.get("referenceCategory") not in REF_CATEGORIES or not ref.get(
                "referenceType") or not ref.get("referenceLocator"):
            fail(f"{pwhere}: malformed externalRef {ref}")
        if ref["referenceType"] == "purl" and not re.match(
                r"^pkg:[a-z]+/[^@?#]+@[^?#]+(\?[^#]*)?$", ref["referenceLocator"]):
            fail(f"{pwhere}: '{ref['referenceLocator']}' is not a package URL")
    elements[pid] = p


def check_spdx(doc, name):
    """The structure SPDX 2.3 requires of a document, its packages, files and
    relationships; returns the elements by identifier."""
    where = name
    check_spdx_header(doc, where)
    elements = {"SPDXRef-DOCUMENT": doc}
    files = check_spdx_files(doc, where, elements)
    packages = doc.get("packages", [])
    if not packages:
        fail(f"{where}: no packages")
    for p in packages:
        check_spdx_package(p, where, elements, files)
    relationships = doc.get("relationships", [])
    for r in relationships:
        a, t, b = r.get("spdxElementId"), r.get("relationshipType"), r.get("relatedSpdxElement")
        if t not in RELATIONSHIPS:
            fail(f"{where}: unknown relationship type {t}")
        for e in (a, b):
            if e not in elements and e not in ("NONE", "NOASSERTION"):
                fail(f"{where}: relationship {a} {t} {b} names no element of the document")
    # SPDX 2.3 (7.8): a package whose files were not analysed "shall not
    # contain any files"; one whose files were has each file it contains
    # in hasFiles, and so in its verification code.
    by_id = {p["SPDXID"]: p for p in packages}
    for r in relationships:
        a, t, b = r.get("spdxElementId"), r.get("relationshipType"), r.get("relatedSpdxElement")
        package, file = (a, b) if t == "CONTAINS" else (b, a) if t == "CONTAINED_BY" else ("", "")
        if package not in by_id or file not in files:
            continue
        if not by_id[package].get("filesAnalyzed", True):
            fail(f"{where}: package {package} has filesAnalyzed false, yet {a} {t} {b}: a "
                 "package whose files were not analysed contains no files (SPDX 2.3, 7.8)")
        if file not in by_id[package].get("hasFiles", []):
            fail(f"{where}: package {package} CONTAINS {file}, which its hasFiles (and so its "
                 "verification code) leaves out")
    if not any(r["spdxElementId"] == "SPDXRef-DOCUMENT" and r["relationshipType"] == "DESCRIBES"
               for r in relationships) and not doc.get("documentDescribes"):
        fail(f"{where}: the document DESCRIBES nothing")
    ok(f"{name} has what SPDX 2.3 requires: {len(packages)} packages, {len(files)} files, "
       f"{len(relationships)} relationships")
    return elements, {(r["spdxElementId"], r["relationshipType"], r["relatedSpdxElement"])
                      for r in relationships}


# The full licence texts each runtime's code needs beside the program, as
# the start of their text, by the runtime's Debian source package:
# glibc's LGPL-2.1 and the notices of its other authors (LICENSES), GCC's
# GPL-3 and GCC Runtime Library Exception 3.1.
FULL_TEXTS = [
    (r"^glibc$", [r"GNU LESSER GENERAL PUBLIC LICENSE\s+Version 2\.1, February 1999",
                  r"This file contains the copying permission notices for various files in "
                  r"the\s+GNU C Library distribution"]),
    (r"^gcc-[0-9.]+(-cross.*)?$|^gcc-mingw-w64$", [
        r"GNU GENERAL PUBLIC LICENSE\s+Version 3, 29 June 2007",
        r"GCC RUNTIME LIBRARY EXCEPTION\s+Version 3\.1, 31 March 2009"]),
    (r"^musl$", [r"License: MIT\n Permission is hereby granted, free of charge"]),
    (r"^llvm-toolchain-[0-9]+$", [r"Apache License\s+Version 2\.0, January 2004",
                                   r"---- LLVM Exceptions to the Apache 2\.0 License ----"]),
]


def check_full_texts(where, texts, sources):
    """texts: {"SOURCE/FILE": text} as a file or package holds them under its
    licences directory; sources: the Debian source packages of what greet
    carries (by their upstream name). Each needs its texts, in its own
    directory, and every file there must be a full text, not a pointer."""
    for source in sorted(sources):
        own = "\n".join(t for n, t in texts.items() if n.startswith(source + "/"))
        if not own:
            fail(f"{where}: no licence texts of {source}, whose code greet carries")
        for pattern, needed in FULL_TEXTS:
            if re.match(pattern, source):
                for text in needed:
                    if not re.search(text, own):
                        fail(f"{where}: the licence text '{text[:40]}...' of {source} is missing")


def dpkg_owner(path):
    """The package holding PATH, as dpkg knows it (its path as shipped, or on
    a merged /usr the one without /usr)."""
    candidates = [os.path.realpath(path), os.path.normpath(path)]
    candidates += [c[4:] for c in candidates if c.startswith("/usr/lib")]
    for candidate in candidates:
        result = subprocess.run(["dpkg-query", "-S", candidate], capture_output=True, text=True)
        if result.returncode == 0:
            return result.stdout.splitlines()[0].split(": ")[0].split(", ")[0]
    return None


def dpkg_fields(package, fields):
    format_ = "\t".join("${" + f + "}" for f in fields)
    return run("dpkg-query", "-W", "-f=" + format_, package, text=True).split("\t")


def static_runtimes(dist, top):
    """The runtimes the SBOM says greet carries built in (read before the
    SBOM's own checks, which compare it with the link map), from a document
    that SPDX 2.3's rules have been checked on first."""
    with open(os.path.join(dist, f"{top}.spdx.json"), encoding="utf-8") as f:
        doc = json.load(f)
    if top not in SPDX_CHECKED:
        check_spdx(doc, f"{top}.spdx.json")
        SPDX_CHECKED.add(top)
    greet = next(p["SPDXID"] for p in doc["packages"]
                 if p.get("primaryPackagePurpose") == "APPLICATION")
    linked = {r["relatedSpdxElement"] for r in doc["relationships"]
              if r["spdxElementId"] == greet and r["relationshipType"] == "STATIC_LINK"}
    return [p for p in doc["packages"] if p["SPDXID"] in linked]


SPDX_CHECKED = set()  # the SBOMs static_runtimes() has checked


def debian_licence_terms(expression):
    """An SPDX licence expression of ANDs as the set of Debian's
    copyright-format short names: MIT is Expat, GPL-3.0-or-later GPL-3+,
    "X WITH GCC-exception-3.1" "X with GCC-3.1 exception"."""
    names = {"MIT": "Expat"}
    terms = set()
    for term in expression.split(" AND "):
        term = term.strip("() ")
        licence, _, exception = term.partition(" WITH ")
        licence = names.get(licence, licence)
        licence = re.sub(r"^(.+)-(\d[\d.]*)-or-later$", r"\1-\2+", licence)
        licence = re.sub(r"^(.+)-(\d[\d.]*)-only$", r"\1-\2", licence)
        # The GNU licences go by their major version alone: GPL-3+, LGPL-2.1+.
        licence = re.sub(r"^((?:A|L)?GPL-\d+)\.0(\+?)$", r"\1\2", licence)
        licence = licence.removeprefix("LicenseRef-")
        if exception == "GCC-exception-3.1":
            licence += " with GCC-3.1 exception"
        elif exception:
            licence += f" with {exception} exception"
        terms.add(licence)
    return terms


def check_deb_copyright(deb_name, text, runtimes):
    """The package's machine-readable copyright file, read as Debian's own
    tools read it (python3-debian, strictly): /usr/bin/greet resolves to a
    Files paragraph naming greet's licence and every licence of each
    runtime the SBOM says is built into it, and each licence it names has a
    License paragraph."""
    try:
        from debian.copyright import Copyright, MachineReadableFormatError
    except ImportError:
        fail("python3-debian is needed to read the copyright file: apt-get install python3-debian")
    try:
        copyright_file = Copyright(io.StringIO(text), strict=True)
    except (MachineReadableFormatError, ValueError) as error:
        fail(f"{deb_name}: the copyright file is not machine-readable: {error}")
    paragraph = copyright_file.find_files_paragraph("usr/bin/greet")
    if paragraph is None:
        fail(f"{deb_name}: no Files paragraph of the copyright file matches usr/bin/greet")
    resolved = set(paragraph.license.synopsis.split(" and "))
    expected = {"Expat"}
    for runtime in runtimes:
        expected |= debian_licence_terms(runtime["licenseConcluded"])
    # Every licence it carries must be there; whether the SBOM lists every
    # runtime the link took is the SBOM's own check, below.
    if not expected <= resolved:
        fail(f"{deb_name}: usr/bin/greet resolves to the licence '{paragraph.license.synopsis}' "
             f"in the copyright file, which leaves out {' and '.join(sorted(expected - resolved))}")
    defined = {p.license.synopsis for p in copyright_file.all_license_paragraphs()}
    if resolved - defined:
        fail(f"{deb_name}: the copyright file has no License paragraph for "
             f"{', '.join(sorted(resolved - defined))}")
    ok(f"{deb_name}: copyright: usr/bin/greet is under {paragraph.license.synopsis}")


def purls(package):
    found = set()
    for ref in package.get("externalRefs", []):
        if ref["referenceType"] == "purl":
            m = re.match(r"^pkg:deb/[^/]+/([^@]+)@([^?]+)", ref["referenceLocator"])
            if m:
                found.add((urllib.parse.unquote(m.group(1)), urllib.parse.unquote(m.group(2))))
    return found


# The runtime files whose licence asks that their source go with a program
# that holds them (glibc's libc.a: LGPL-2.1, section 6).
CARRIED_WITH_SOURCE = [r"^libc\.a$"]


# The files of a sysroot of runtimes/build-musl, by name: the part of its
# runtimes.txt that says where each came from.
SYSROOT_PARTS = [
    (r"^libgcc(_eh)?\.a$|^crt(begin|end)S\.o$", "libgcc"),
    (r"^libc\.a$|^[rS]?crt1\.o$|^crt[in]\.o$", "musl"),
    (r"^libc\+\+\.a$", "libc++"),
    (r"^libc\+\+abi\.a$", "libc++abi"),
    (r"^libunwind\.a$", "libunwind"),
]


def sysroot_part(path, own=False):
    """For a file ROOT/usr/lib/NAME of a runtimes/build-musl sysroot (one
    with ROOT/runtimes.txt): (part, package, version, kind, ROOT), as
    runtimes.txt has it, kind being "binary" or "source"; else None. With
    own, only whether the file is in such a sysroot."""
    root = os.path.dirname(os.path.dirname(os.path.dirname(path)))
    record = os.path.join(root, "runtimes.txt")
    if not os.path.isfile(record):
        return None
    if own:
        return True
    name = os.path.basename(path)
    part = next((p for pattern, p in SYSROOT_PARTS if re.match(pattern, name)), None)
    if not part:
        fail(f"{path}: a file of the musl sysroot {root} that this check does not know")
    with open(record, encoding="utf-8") as f:
        for line in f:
            m = re.match(r"^(\S+) \S+ (\S+) (\S+) \((binary|source) package[^)]*\)$", line)
            if m and m.group(1) == part:
                return part, m.group(2), m.group(3), m.group(4), root
    fail(f"{record} does not say where its {part} ({name}) comes from")


def sysroot_distro(root, part):
    """The Debian release the sysroot's record says PART's source package is
    taken from ("source package of debian-13"), or the machine's own."""
    with open(os.path.join(root, "runtimes.txt"), encoding="utf-8") as f:
        for line in f:
            m = re.match(r"^(\S+) .*\(source package of ([a-z]+-[0-9]+)", line)
            if m and m.group(1) == part:
                return m.group(2)
    with open("/etc/os-release", encoding="utf-8") as f:
        fields = dict(re.findall(r'^([A-Z_]+)="?([^"\n]*)"?$', f.read(), re.M))
    return f"{fields.get('ID', '')}-{fields.get('VERSION_ID', '')}"


def debian_source_versions(source):
    """The versions of a source package that Debian's source index has."""
    text = subprocess.run(["apt-cache", "showsrc", "--only-source", source], capture_output=True,
                          text=True, stdin=subprocess.DEVNULL).stdout
    return set(re.findall(r"^Version: (\S+)$", text, re.M))


def check_built_files(sbom_name, elements, relations, built_files, built_distro, program):
    """Each runtime file that runtimes/build-musl built and greet was linked
    with is an SPDX file with the sysroot file's SHA-256, GENERATED_FROM the
    Debian source package at its version; and every file the SBOM lists,
    but the program, is one of those."""
    listed = {e["SPDXID"]: e for e in elements.values()
              if "fileName" in e and e not in program}
    by_hash = {}
    for e in listed.values():
        by_hash.setdefault(e["_checksums"].get("SHA256"), []).append(e)
    for path, (source, source_version) in sorted(built_files.items()):
        digest = sha256(open(path, "rb").read())
        matches = by_hash.pop(digest, [])
        name = os.path.basename(path)
        if len(matches) != 1 or os.path.basename(matches[0]["fileName"]) != name:
            fail(f"{sbom_name}: does not list {name}, which greet was linked with from "
                 f"{os.path.dirname(path)}, once as a file with its SHA-256 {digest[:16]}...")
        fid = matches[0]["SPDXID"]
        origins = [elements[b] for a, t, b in relations if a == fid and t == "GENERATED_FROM"]
        origins = [o for o in origins if (source, source_version) in purls(o)]
        if not origins:
            fail(f"{sbom_name}: {name} is not GENERATED_FROM the source package {source} "
                 f"{source_version}")
        # The package URL names the release the source package is taken from.
        distro = built_distro[(source, source_version)]
        located = [r["referenceLocator"] for o in origins for r in o.get("externalRefs", [])]
        if not any(f"distro={distro}" in urllib.parse.urlsplit(u).query.split("&")
                   for u in located):
            fail(f"{sbom_name}: the package URL of {source} {source_version}, which {name} is "
                 f"GENERATED_FROM, is {located}, not of distro={distro}")
        if not matches[0].get("annotations"):
            fail(f"{sbom_name}: {name} says nothing of the patches and options it was built with")
    stray = sorted(e["fileName"] for es in by_hash.values() for e in es)
    if stray:
        fail(f"{sbom_name}: lists files that greet was not linked with: {', '.join(stray)}")
    if built_files:
        ok(f"{sbom_name}: {len(built_files)} files built by runtimes/build-musl, each with its "
           "SHA-256 and source package")


def link_map_members(link_map):
    """{archive or object file: the members the link took of it} ("" for an
    object file loaded whole), from a link map."""
    taken = {}
    for archive, member in re.findall(r"(/[A-Za-z0-9_./+@-]+\.a)\(([^)\n]*)\)", link_map):
        taken.setdefault(os.path.normpath(archive), set()).add(member)
    for obj in re.findall(r"[ \t](/[A-Za-z0-9_./+@-]+\.o)(?::\(|\n)", link_map):
        taken.setdefault(os.path.normpath(obj), set()).add("")
    return taken


def check_declared_licence(sbom_name, runtime, want, objects=None):
    """A runtime's declared licence is exactly the licences (Debian's
    lower-case names) of the objects linked; objects: {licence: [object]},
    to name those of a licence left out."""
    declared = {t.lower() for t in debian_licence_terms(runtime["licenseDeclared"])}
    want = {"expat" if w == "mit" else w for w in want}
    if declared != want:
        missing = "".join(f"; {n}: {', '.join(sorted(set(o))[:3])}"
                          for n, o in sorted((objects or {}).items()) if n in want - declared)
        fail(f"{sbom_name}: {runtime['name']} is under '{runtime['licenseDeclared']}', but the "
             f"objects greet was linked with are under {' and '.join(sorted(want))} (extra: "
             f"{sorted(declared - want)}, missing: {sorted(want - declared)}{missing})")


def mingw_object_sources(archive, member, listing):
    """The MinGW-w64 source files an object the link took is built from:
    lib64_libNAME_a-STEM.o from STEM.c (.S, ...), an import library's
    members from its NAME.def (.def.in), crt2.o from crt/crtexe.c."""
    base = os.path.basename(archive)
    lib = re.sub(r"^lib|\.a$", "", base)
    if not member:
        wanted = {"crt2.o": ["crtexe.c"], "crt1.o": ["crtexe.c"], "dllcrt2.o": ["crtdll.c"]}.get(
            base, [base[:-2] + ".c"])
    elif re.fullmatch(rf"lib{re.escape(lib)}(_def)?(h|t|s[0-9]{{5}})\.o", member):
        wanted = [lib + ".def", lib + ".def.in"]
    else:
        stem = re.sub(r"^(lib(32|64)_)?lib\w+?_l?a-", "", member)[:-2]
        wanted = [stem + ext for ext in (".c", ".S", ".s", ".cpp", ".cc")]
    top = "mingw-w64-libraries/winpthreads/" if re.match(r"^lib(win)?pthread", base) \
        else "mingw-w64-crt/"
    return [p for p in listing if p.startswith(top) and p.rsplit("/", 1)[-1] in wanted]


def cached_tarball(source, source_version, kind="orig"):
    """The orig (or debian) tarball of a source package in the source
    cache, checked against the SHA-256 apt's signed index gives."""
    listed = run("apt-get", "source", "--print-uris", "-qq", f"{source}={source_version}",
                 text=True, stdin=subprocess.DEVNULL)
    m = re.search(rf"^'[^']+' (\S+\.{kind}\.tar\.\w+) \d+ SHA256:([0-9a-f]{{64}})$", listed,
                  re.M)
    if not m:
        fail(f"apt names no {kind} tarball of {source} {source_version}")
    root = os.environ.get("GREET_SOURCE_CACHE") or os.path.join(
        os.environ.get("XDG_CACHE_HOME") or os.path.expanduser("~/.cache"), "greet",
        "source-packages")
    tarball = os.path.join(root, m.group(1))
    if not os.path.isfile(tarball) or sha256(open(tarball, "rb").read()) != m.group(2):
        fail(f"{tarball} is not the {kind} tarball of {source} {source_version} apt names")
    return tarball


def orig_listing(source, source_version):
    """The paths of the orig tarball of a source package, without its top
    directory: the tarball in the source cache, checked against the SHA-256
    apt's signed index gives."""
    tarball = cached_tarball(source, source_version)
    with tarfile.open(tarball) as t:
        return [n.split("/", 1)[1] for n in t.getnames() if "/" in n]


def check_mingw_licences(sbom_name, runtimes, link_map):
    """The MinGW-w64 runtimes' licences in the SBOM are exactly those of the
    copyright file's paragraphs (read with python3-debian, last match wins)
    that apply to the sources of the objects the link map names, as the
    orig tarball of the source package (in the source cache, checked
    against apt's index) lists them."""
    from debian.copyright import Copyright
    taken = link_map_members(link_map)
    owned = {p: dpkg_owner(p) for p in taken}
    mingw = {p: o for p, o in owned.items()
             if o and dpkg_fields(o, ["source:Package"])[0] == "mingw-w64"}
    if not mingw:
        fail(f"{sbom_name}: the link map names no object of MinGW-w64")
    package = next(iter(mingw.values())).split(":")[0]
    source_version = dpkg_fields(package, ["source:Version"])[0]
    listing = orig_listing("mingw-w64", source_version)
    with open(f"/usr/share/doc/{package}/copyright", encoding="utf-8") as f:
        copyright_file = Copyright(f, strict=False)
    expected = {"mingw-w64": set(), "winpthreads": set()}
    for path in sorted(mingw):
        members = taken[path]
        which = "winpthreads" if re.match(r"^lib(win)?pthread", os.path.basename(path)) \
            else "mingw-w64"
        for member in sorted(members):
            sources = mingw_object_sources(path, member, listing)
            if not sources:
                fail(f"no source of {os.path.basename(path)}({member}) in mingw-w64's source")
            for source in sources:
                paragraph = copyright_file.find_files_paragraph(source)
                expected[which] |= {n.lower() for n in paragraph.license.synopsis.split(" and ")}
    for name, want in expected.items():
        runtime = [p for p in runtimes.values() if p["name"] == name]
        if not want:
            continue
        if len(runtime) != 1:
            fail(f"{sbom_name}: no one runtime {name}")
        check_declared_licence(sbom_name, runtime[0], want)
        ok(f"{sbom_name}: {name}: the licences of the objects linked, {len(want)} of them")


def musl_arch(triple, source_version):
    """musl's name of the processor of TRIPLE, by the "case $target" of
    musl's own configure (arm*) ARCH=arm ;;, ...), read from the orig
    tarball of its source package."""
    with tarfile.open(cached_tarball("musl", source_version)) as t:
        member = next(m for m in t.getmembers() if re.fullmatch(r"[^/]+/configure", m.name))
        configure = t.extractfile(member).read().decode("utf-8")
    for patterns, arch in re.findall(r"^([^\s()]+)\) ARCH=([a-z0-9_]+) ;;$", configure, re.M):
        if any(fnmatch.fnmatchcase(triple, p) for p in patterns.split("|")):
            return arch
    fail(f"musl's configure has no ARCH for {triple}")


def musl_object_sources(path, member, arch, listing):
    """The musl source files an object the link took is built from, as
    musl's Makefile picks them: libc.a's NAME.lo (or a start file NAME.o)
    from DIR/ARCH/NAME.s, .S or .c where the processor has one, else
    DIR/NAME.c, in each of its source directories: src/*,
    src/malloc/mallocng, crt and ldso."""
    stem = re.sub(r"\.l?o$", "", member or os.path.basename(path))
    found = []
    for directory in sorted({p.rsplit("/", 1)[0] for p in listing if "/" in p}):
        if not re.fullmatch(r"src/[^/]+|src/malloc/mallocng|crt|ldso", directory):
            continue
        own = [f"{directory}/{arch}/{stem}{e}" for e in (".s", ".S", ".c")
               if f"{directory}/{arch}/{stem}{e}" in listing]
        found += own or [p for p in [f"{directory}/{stem}.c"] if p in listing]
    return found


def check_musl_licences(c):
    """musl's licences in the SBOM are exactly those of the paragraphs of
    Debian's copyright file of musl (debian/copyright of its source
    package, in the source cache, checked against apt's index; read with
    python3-debian, last match wins) that apply to the sources of the
    objects the link map names from the sysroot's libc.a and start files,
    placed in musl's orig tarball by its Makefile's rule."""
    from debian.copyright import Copyright
    musl = {p: v for p, (source, v) in c.built_files.items() if source == "musl"}
    if not musl:
        return
    versions = set(musl.values())
    if len(versions) != 1:
        fail(f"{c.sbom_name}: the link took musl at {sorted(versions)}")
    version = versions.pop()
    taken = link_map_members(c.link_map)
    listing = set(orig_listing("musl", version))
    arch = musl_arch(c.args.triple, version)
    with tarfile.open(cached_tarball("musl", version, "debian")) as t:
        text = t.extractfile("debian/copyright").read().decode("utf-8")
    copyright_file = Copyright(io.StringIO(text), strict=False)
    want, objects = set(), {}
    for path in sorted(musl):
        for member in sorted(taken.get(path, {""})):
            sources = musl_object_sources(path, member, arch, listing)
            if not sources:
                fail(f"no source of {os.path.basename(path)}({member}) in musl's source")
            for source in sources:
                paragraph = copyright_file.find_files_paragraph(source)
                for name in paragraph.license.synopsis.split(" and "):
                    want.add(name.lower())
                    objects.setdefault(name.lower(), []).append(
                        f"{os.path.basename(path)}({member})" if member
                        else os.path.basename(path))
    runtime = [p for p in c.runtimes.values() if p["name"] == "musl"]
    if len(runtime) != 1:
        fail(f"{c.sbom_name}: no one runtime musl")
    check_declared_licence(c.sbom_name, runtime[0], want, objects)
    ok(f"{c.sbom_name}: musl: the licences of the objects linked (for {arch}): "
       + "; ".join(f"{n} {len(o)}" for n, o in sorted(objects.items())))


def options():
    """The options, and the names of the files the release made for the target."""
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--tree", required=True)
    parser.add_argument("--source", required=True)
    parser.add_argument("--dist", required=True)
    parser.add_argument("--triple", required=True)
    parser.add_argument("--deb-arch", required=True)
    args = parser.parse_args()

    changelog = os.path.join(args.source, "changelog")
    version = run("dpkg-parsechangelog", "-l", changelog, "-S", "Version", text=True).strip()
    epoch = int(os.environ.get("SOURCE_DATE_EPOCH")
                or run("dpkg-parsechangelog", "-l", changelog, "-S", "Timestamp", text=True))
    created = datetime.datetime.fromtimestamp(epoch, datetime.timezone.utc).strftime(
        "%Y-%m-%dT%H:%M:%SZ")
    if args.triple == "wasm32-wasi":
        top = f"greet-{version}-{args.triple}"
        return types.SimpleNamespace(
            wasm=True, args=args, version=version, epoch=epoch, created=created, top=top,
            archive_name=top + ".tar.gz",
            archive_path=os.path.join(args.dist, top + ".tar.gz"))
    windows = args.deb_arch == "-"
    program = "greet.exe" if windows else "greet"
    top = f"greet-{version}-{args.triple}"
    archive_name = top + (".zip" if windows else ".tar.gz")
    archive_path = os.path.join(args.dist, archive_name)
    deb_name = "" if windows else f"greet_{version}_{args.deb_arch}.deb"
    c = types.SimpleNamespace()
    c.archive_name, c.archive_path, c.args, c.created = archive_name, archive_path, args, created
    c.deb_name, c.epoch, c.program, c.top = deb_name, epoch, program, top
    c.version, c.windows, c.wasm = version, windows, False
    return c


def read_link(c):
    """The compiler the build used and greet's link map."""
    args = c.args
    # --- What the link took in and what the program needs, worked out here.
    # The compiler configure settled on and the link map, as the tree's
    # greet-build.json says.
    try:
        info = build_info.load(args.tree)
    except build_info.Error as e:
        fail(str(e))
    cxx = info["compiler"]["path"]
    if not cxx or not info["link_map"]:
        fail(f"cannot tell which compiler {args.tree} uses, or where greet's link map is")
    tree = os.path.realpath(args.tree)
    with open(info["link_map"], encoding="utf-8", errors="replace") as f:
        link_map = f.read()
    c.cxx, c.link_map, c.tree = cxx, link_map, tree


def sysroot_file(path, part, c):
    """A file of a runtimes/build-musl sysroot that the link took, as its
    runtimes.txt says: libgcc the very file of the Debian package named;
    the rest built from a version of a source package Debian's source index
    has, with its licence files in the sysroot."""
    part, package, package_version, kind, root = part
    c.musl = c.musl or part == "musl"
    if kind == "binary" and part == "libgcc":
        # Copied from an installed package: the very file it holds.
        with open(path, "rb") as f:
            data = f.read()
        listed = run("dpkg-query", "-L", package, text=True).split("\n")
        if not any(os.path.basename(p) == os.path.basename(path) and os.path.isfile(p)
                   and open(p, "rb").read() == data for p in listed):
            fail(f"{path} is not the {os.path.basename(path)} of {package}, as "
                 f"{root}/runtimes.txt says")
        c.static_packages.setdefault(package, []).append(os.path.basename(path))
        return
    # Built from a source package (runtimes/build-musl copies only
    # libgcc from a binary one): Debian's source index must have
    # that version of the source.
    if kind != "source":
        fail(f"{path}: {root}/runtimes.txt says its {part} is from the binary package "
             f"{package}, but runtimes/build-musl builds it from its source package")
    source = package
    source_version = package_version
    if source_version not in debian_source_versions(source):
        fail(f"{path}: {source} {source_version}, as {root}/runtimes.txt says, is not "
             f"a version of Debian's source package {source}")
    c.built.setdefault((source, source_version), []).append(os.path.basename(path))
    c.built_files[path] = (source, source_version)
    c.built_distro[(source, source_version)] = sysroot_distro(root, part)
    licences_dir = os.path.join(root, "share", "licenses")
    names = {"musl": ("musl.",), "libc++": ("libcxx.",), "libc++abi": ("libcxxabi.",),
             "libunwind": ("libunwind.",)}[part]
    found = [os.path.join(licences_dir, n) for n in sorted(os.listdir(licences_dir))
             if n.startswith(names)]
    if not found:
        fail(f"{root} has no licence file of {part}")
    c.built_licences.update(found)


def link_facts(c):
    """What the link took in, worked out from the link map, dpkg and the sysroots."""
    link_map, tree = c.link_map, c.tree
    # The archives the link took members from, and the object files it
    # loaded whole (the start files): GNU ld's "LOAD /path/crti.o", lld's
    # "/path/crti.o:(.init)".
    archives = sorted(set(re.findall(r"([A-Za-z0-9_./+@-]+\.a)\(", link_map))
                      | set(re.findall(r"[ \t](/[A-Za-z0-9_./+@-]+\.o)(?::\(|\n)", link_map)))
    c.static_packages = static_packages = {}  # package -> archives
    c.built = {}  # (source, version) built by runtimes/build-musl -> its files
    c.built_distro = {}  # ... -> the Debian release its source package is taken from
    c.built_licences = set()  # their licence files
    c.built_files = {}  # path of each built file linked -> (source, version)
    c.musl = False
    for archive in archives:
        path = os.path.normpath(os.path.join(tree, archive))
        if path.startswith(tree + os.sep):
            continue  # greet's own objects
        if re.match(r"^libgreet_.*\.a$", os.path.basename(path)) and sysroot_part(path, own=True):
            continue  # greet's own code, that runtimes/build-musl compiles
        part = sysroot_part(path)
        if part:
            sysroot_file(path, part, c)
            continue
        owner = dpkg_owner(path)
        if not owner:
            fail(f"dpkg knows no package holding {path}, which the link took members from")
        static_packages.setdefault(owner, []).append(os.path.basename(path))
        # The release ships no corresponding source: no program of it may
        # carry a runtime whose licence asks for it (glibc's libc.a, under
        # the LGPL-2.1, section 6).
        for pattern in CARRIED_WITH_SOURCE:
            if re.match(pattern, os.path.basename(path)):
                fail(f"greet carries {path} of {owner}, whose source would have to go with "
                     "it: the release ships no source package")



def read_archive(c):
    """The archive's entries: one top directory, in name order, owned by root."""
    archive_name, archive_path, epoch, program = c.archive_name, c.archive_path, c.epoch, c.program
    top, windows = c.top, c.windows
    # --- The archive.
    entries = []  # (name, is_dir, mode, data)
    if windows:
        with zipfile.ZipFile(archive_path) as z:
            for info in z.infolist():
                is_dir = info.filename.endswith("/")
                entries.append((info.filename.rstrip("/"), is_dir, info.external_attr >> 16,
                                b"" if is_dir else z.read(info)))
                stamp = datetime.datetime(*info.date_time, tzinfo=datetime.timezone.utc)
                # A zip's times are MS-DOS times, of two seconds' resolution.
                if stamp.timestamp() != epoch - epoch % 2:
                    fail(f"{archive_name}: {info.filename} is dated {stamp}, not the release's")
    else:
        with tarfile.open(archive_path) as t:
            for m in t.getmembers():
                if m.uid or m.gid:
                    fail(f"{archive_name}: {m.name} is owned by {m.uid}/{m.gid}, not root")
                if m.mtime != epoch:
                    fail(f"{archive_name}: {m.name} is dated {m.mtime}, not {epoch}")
                if not (m.isdir() or m.isfile()):
                    fail(f"{archive_name}: {m.name} is neither a file nor a directory")
                entries.append((m.name.rstrip("/"), m.isdir(), m.mode,
                                b"" if m.isdir() else t.extractfile(m).read()))
    names = [e[0] for e in entries]
    if names != sorted(names):
        fail(f"{archive_name}: the entries are not in name order")
    if any(n != top and not n.startswith(top + "/") for n in names):
        fail(f"{archive_name}: not everything is under {top}/")
    content = {n[len(top) + 1:]: e for n, e in zip(names, entries) if n != top}
    for name, (_, is_dir, mode, _) in content.items():
        want = 0o755 if is_dir or name == program else 0o644
        if mode & 0o7777 != want:
            fail(f"{archive_name}: {name} has mode {oct(mode & 0o7777)}, not {oct(want)}")
    suffix = ".txt" if windows else ""
    required = [program, "LICENSE" + suffix, "README" + suffix] + ([] if windows else ["greet.1"])
    for name in required:
        if name not in content or content[name][1]:
            fail(f"{archive_name}: no {name}")
    program_bytes = content[program][3]
    program_sha256 = sha256(program_bytes)
    c.content, c.program_bytes, c.program_sha256 = content, program_bytes, program_sha256
    c.required, c.suffix = required, suffix


def check_archive_files(c):
    """The archive holds the program, LICENSE, README, the manual page and licences."""
    archive_name, args, content, program = c.archive_name, c.args, c.content, c.program
    program_bytes, required, suffix, windows = c.program_bytes, c.required, c.suffix, c.windows
    licence_files = {n: e[3].decode("utf-8") for n, e in content.items()
                     if n.startswith("licenses/") and not e[1]}
    allowed = set(required) | set(licence_files) | {"licenses"} | {
        os.path.dirname(n) for n in licence_files}
    extra = sorted(set(content) - allowed)
    if extra:
        fail(f"{archive_name}: holds what it should not: {', '.join(extra)}")
    with open(os.path.join(args.source, "LICENSE"), "rb") as f:
        licence = f.read()
    if windows:
        licence = licence.replace(b"\n", b"\r\n")
    if content["LICENSE" + suffix][3] != licence:
        fail(f"{archive_name}: LICENSE{suffix} is not the source's LICENSE")
    if windows:
        if not program_bytes.startswith(b"MZ"):
            fail(f"{archive_name}: {program} is not a PE file")
        for name, entry in content.items():
            if name.endswith(".txt") and re.search(rb"(?<!\r)\n", entry[3]):
                fail(f"{archive_name}: {name} has a line end that is not CR LF")
    else:
        if not program_bytes.startswith(b"\x7fELF"):
            fail(f"{archive_name}: {program} is not an ELF file")
        with gzip.open(os.path.join(args.tree, "man", "greet.1.gz")) as f:
            if content["greet.1"][3] != f.read():
                fail(f"{archive_name}: greet.1 is not the build's manual page")
    c.licence_files = licence_files


def check_archive_licences(c):
    """The archive has the copyright file and licence texts of all greet carries."""
    archive_name, args, built, built_licences = c.archive_name, c.args, c.built, c.built_licences
    content, licence_files, static_packages = c.content, c.licence_files, c.static_packages
    top = c.top
    # Every package the link took an archive from has its copyright file here.
    licence_text = "\n".join(licence_files.values()).replace("\r\n", "\n")
    for package in static_packages:
        bare = package.split(":")[0]
        with open(f"/usr/share/doc/{bare}/copyright", encoding="utf-8") as f:
            if f.read() not in licence_text:
                fail(f"{archive_name}: the copyright file of {bare}, whose "
                     f"{', '.join(static_packages[package])} greet carries, is not in licenses/")
    for path in sorted(built_licences):
        with open(path, encoding="utf-8") as f:
            if f.read().replace("\r\n", "\n") not in licence_text:
                fail(f"{archive_name}: {path}, the licence of a runtime greet carries, is not "
                     "in licenses/")
    carried = {r["sourceInfo"].split(" source package ")[1].split(" ")[0]
               for r in static_runtimes(args.dist, top)}
    check_full_texts(archive_name, {n[len("licenses/"):].removesuffix(".txt"): t.replace(
        "\r\n", "\n") for n, t in licence_files.items()}, carried)
    carriers = sorted(static_packages) + [f"{s} {v}" for s, v in sorted(built)]
    ok(f"{archive_name}: {len(content)} entries, licences of {', '.join(carriers)}"
       if carriers else f"{archive_name}: {len(content)} entries, nothing carried built in")
    c.carried = carried


def program_needs(c):
    """What the program in the archive needs, and where the link found it."""
    cxx, link_map, program_bytes = c.cxx, c.link_map, c.program_bytes
    windows = c.windows
    # What the program needs, read from the program in the archive, written
    # to a file of its own (not in the tree: checks of one tree may run at once).
    fd, scratch = tempfile.mkstemp(prefix="check-target.", suffix=".program")
    with os.fdopen(fd, "wb") as f:
        f.write(program_bytes)
    needed, glibc, interpreter = [], "", ""
    try:
        if windows:
            dump = run("objdump", "-p", scratch, text=True)
            needed = re.findall(r"DLL Name: (\S+)", dump)
        else:
            dynamic_section = run("readelf", "-dlW", scratch, text=True)
            needed = re.findall(r"\(NEEDED\)\s+Shared library: \[([^]]+)\]", dynamic_section)
            m = re.search(r"Requesting program interpreter: ([^]]+)\]", dynamic_section)
            interpreter = m.group(1) if m else ""
            versions = re.findall(r"Name: GLIBC_([0-9.]+)", run("readelf", "-VW", scratch,
                                                                 text=True))
            if versions:
                glibc = max(versions, key=lambda v: [int(x) for x in v.split(".")])
    finally:
        os.remove(scratch)
    shared_packages, system = {}, []
    # Each needed library where the link loaded it, else where the compiler
    # finds it.
    loaded = {os.path.basename(p): p for p in re.findall(r"^LOAD (/\S+\.so[.0-9]*)$", link_map, re.M)}
    for library in needed:
        path = loaded.get(library) or run(cxx, f"-print-file-name={library}", text=True).strip()
        owner = dpkg_owner(path) if os.path.isabs(path) and os.path.exists(path) else None
        if owner:
            shared_packages.setdefault(owner, []).append(library)
        else:
            system.append(library)
    c.glibc, c.interpreter, c.needed = glibc, interpreter, needed
    c.shared_packages, c.system = shared_packages, system


def check_readme(c):
    """The archive's README names what greet needs, and its SHA-256."""
    archive_name, args, content, glibc = c.archive_name, c.args, c.content, c.glibc
    interpreter, musl, needed, program_sha256 = c.interpreter, c.musl, c.needed, c.program_sha256
    suffix = c.suffix
    readme = content["README" + suffix][3].decode("utf-8")
    if program_sha256 not in readme:
        fail(f"{archive_name}: the README does not give the program's SHA-256")
    if interpreter and glibc and f"glibc) {glibc} or later" not in readme:
        fail(f"{archive_name}: the README does not say greet needs glibc {glibc} or later")
    if not needed and "needs no shared library" not in readme:
        fail(f"{archive_name}: the README does not say greet needs no shared library")
    if musl:
        # The oldest Linux, as the toolchain file states it.
        toolchain = os.path.join(args.source, "cmake", "toolchains", "linux-musl-cross.cmake")
        with open(toolchain, encoding="utf-8") as f:
            m = re.search(r"^set\(GREET_KERNEL_MINIMUM ([0-9.]+)\)$", f.read(), re.M)
        if not m:
            fail(f"{toolchain} states no GREET_KERNEL_MINIMUM")
        if f"only the kernel: Linux {m.group(1)} or later" not in " ".join(readme.split()):
            fail(f"{archive_name}: the README does not say greet needs only Linux {m.group(1)} "
                 "or later")
    ok(f"{archive_name}: its README names what greet needs"
       + (f" (glibc {glibc} or later)" if interpreter and glibc else ""))


def check_deb(c):
    """The Debian package: the same program, its fields and its copyright file."""
    args, carried, deb_name, glibc = c.args, c.carried, c.deb_name, c.glibc
    interpreter, needed, program_bytes = c.interpreter, c.needed, c.program_bytes
    static_packages, top, version = c.static_packages, c.top, c.version
    # --- The packages: the same program, and their fields.
    if deb_name:
        deb = os.path.join(args.dist, deb_name)
        if not os.path.isfile(deb):
            fail(f"no {deb_name}")
        field = lambda name: run("dpkg-deb", "-f", deb, name, text=True).strip()
        for name, want in (("Package", "greet"), ("Version", version),
                           ("Architecture", args.deb_arch)):
            if field(name) != want:
                fail(f"{deb_name}: {name} is '{field(name)}', not '{want}'")
        with tarfile.open(fileobj=io.BytesIO(run("dpkg-deb", "--fsys-tarfile", deb))) as t:
            if t.extractfile("./usr/bin/greet").read() != program_bytes:
                fail(f"{deb_name}: /usr/bin/greet is not the archive's greet")
            root = "./usr/share/doc/greet/licenses/"
            deb_texts = {m.name[len(root):]: t.extractfile(m).read().decode("utf-8")
                         for m in t.getmembers() if m.isfile() and m.name.startswith(root)}
            deb_copyright = t.extractfile("./usr/share/doc/greet/copyright").read().decode()
        check_full_texts(deb_name, deb_texts, carried)
        check_deb_copyright(deb_name, deb_copyright, static_runtimes(args.dist, top))
        # Built-Using: only the sources whose licence asks that they be kept
        # (Policy 7.8): glibc, where the link took its libc.a. GCC's runtime
        # and glibc's start files and libc_nonshared.a carry exceptions.
        sources = sorted({"{} (= {})".format(*dpkg_fields(p, ["source:Package", "source:Version"]))
                          for p, files in static_packages.items()
                          if any(os.path.basename(f) == "libc.a" for f in files)
                          and dpkg_fields(p, ["source:Package"])[0] == "glibc"})
        if field("Built-Using") != ", ".join(sources):
            fail(f"{deb_name}: Built-Using is '{field('Built-Using')}', but the sources to keep "
                 f"with it (glibc, where its libc.a is linked in) are '{', '.join(sources)}'")
        # Static-Built-Using: every source built into greet (deb-control(5)),
        # from the link: what runtimes/build-musl built, and the packages the
        # link took archives from (a cross toolchain's, by the upstream
        # source its Built-Using names).
        built_in = set(c.built)
        for package in static_packages:
            source, source_version, built_using = dpkg_fields(
                package, ["source:Package", "source:Version", "Built-Using"])
            upstream = dict(re.findall(r"([^ ,]+) \(= ([^)]+)\)", built_using))
            cross_of = [u for u in upstream if source.startswith(u + "-cross")]
            if len(cross_of) == 1:  # gcc-12-cross, gcc-12-cross-mipsen: gcc-12's code
                source, source_version = cross_of[0], upstream[cross_of[0]]
            built_in.add((source, source_version))
        want = ", ".join(f"{s} (= {v})" for s, v in sorted(built_in))
        if field("Static-Built-Using") != want:
            fail(f"{deb_name}: Static-Built-Using is '{field('Static-Built-Using')}', but greet's "
                 f"link built in '{want}'")
        depends = field("Depends")
        depended = re.findall(r"(?:^|, )([a-z0-9.+-]+)(?: \([^)]*\))?", depends)
        if len(depended) != len(set(depended)):
            fail(f"{deb_name}: Depends '{depends}' names a package more than once")
        if interpreter and glibc and not re.search(
                rf"(^|, )libc6 \(>= {re.escape(glibc)}\)(,|$)", depends):
            fail(f"{deb_name}: Depends '{depends}' does not ask for libc6 (>= {glibc})")
        if not needed and depends:
            fail(f"{deb_name}: greet needs no shared library, yet the package depends on {depends}")
        if c.musl and depends:
            fail(f"{deb_name}: a static musl greet needs nothing, yet the package depends on "
                 f"{depends}")
        ok(f"{deb_name}: the same greet; Built-Using: {field('Built-Using') or '(none)'}; "
           f"Static-Built-Using: {field('Static-Built-Using')}; Depends: {depends or '(none)'}")


def check_sbom_document(c):
    """The SBOM: SPDX 2.3's fields, greet, its program and what is made of it."""
    archive_name, args, created, deb_name = c.archive_name, c.args, c.created, c.deb_name
    program, program_bytes, program_sha256 = c.program, c.program_bytes, c.program_sha256
    top, version = c.top, c.version
    # --- The SBOM.
    sbom_name = f"{top}.spdx.json"
    with open(os.path.join(args.dist, sbom_name), encoding="utf-8") as f:
        doc = json.load(f)
    elements, relations = check_spdx(doc, sbom_name)
    if doc["name"] != top:
        fail(f"{sbom_name}: the document is named {doc['name']}, not {top}")
    if not urllib.parse.urlparse(doc["documentNamespace"]).hostname.endswith(".invalid"):
        fail(f"{sbom_name}: documentNamespace is not under a .invalid host")
    if doc["creationInfo"]["created"] != created:
        fail(f"{sbom_name}: created {doc['creationInfo']['created']}, not the release's {created}")
    greets = [e for e in elements.values() if e.get("name") == "greet"
              and e.get("primaryPackagePurpose") == "APPLICATION"]
    if len(greets) != 1:
        fail(f"{sbom_name}: not one application package named greet")
    greet = greets[0]
    gid = greet["SPDXID"]
    if greet.get("versionInfo") != version or greet.get("licenseDeclared") != "MIT":
        fail(f"{sbom_name}: greet is not version {version} under MIT")
    program_files = [elements[h] for h in greet["hasFiles"]]
    if len(program_files) != 1 or program_files[0]["fileName"] != f"./{top}/{program}":
        fail(f"{sbom_name}: greet's file is not ./{top}/{program}")
    sums = program_files[0]["_checksums"]
    if sums.get("SHA256") != program_sha256 or sums["SHA1"] != hashlib.sha1(
            program_bytes).hexdigest():
        fail(f"{sbom_name}: greet's checksums are not those of the program in {archive_name}")
    made = [n for n in (archive_name, deb_name, f"greet-{version}.tar.gz") if n]
    for name in made:
        matches = [e for e in elements.values() if e.get("packageFileName") == name]
        if len(matches) != 1:
            fail(f"{sbom_name}: does not list {name} once")
        with open(os.path.join(args.dist, name), "rb") as f:
            if matches[0].get("_checksums", {}).get("SHA256") != sha256(f.read()):
                fail(f"{sbom_name}: the SHA-256 of {name} is not the file's")
        pid = matches[0]["SPDXID"]
        if name.endswith(f"greet-{version}.tar.gz"):
            if (gid, "GENERATED_FROM", pid) not in relations:
                fail(f"{sbom_name}: greet is not GENERATED_FROM {name}")
        elif (pid, "CONTAINS", gid) not in relations or (
                "SPDXRef-DOCUMENT", "DESCRIBES", pid) not in relations:
            fail(f"{sbom_name}: {name} is not described as holding greet")
    c.doc, c.elements, c.gid, c.greet, c.program_files = doc, elements, gid, greet, program_files
    c.relations, c.sbom_name = relations, sbom_name


def check_sbom_runtimes(c):
    """The SBOM's runtimes: their fields, built files and licences."""
    built_distro, built_files, elements = c.built_distro, c.built_files, c.elements
    link_map, program_files, relations = c.link_map, c.program_files, c.relations
    sbom_name, windows = c.sbom_name, c.windows
    runtimes = {e["SPDXID"]: e for e in elements.values()
                if e.get("primaryPackagePurpose") == "LIBRARY"}
    for rid, runtime in runtimes.items():
        if runtime["SPDXID"].startswith("SPDXRef-System-"):
            continue
        for field in ("versionInfo", "supplier", "licenseDeclared"):
            if not runtime.get(field) or runtime[field] == "NOASSERTION":
                fail(f"{sbom_name}: runtime {runtime['name']} has no {field}")
        if not purls(runtime):
            fail(f"{sbom_name}: runtime {runtime['name']} has no package URL")

    check_built_files(sbom_name, elements, relations, built_files, built_distro, program_files)
    if windows:
        check_mingw_licences(sbom_name, runtimes, link_map)
    c.runtimes = runtimes
    check_musl_licences(c)

    def runtimes_of(package):
        """The runtimes the SBOM lists for a Debian binary package (the MinGW-w64
        runtime and winpthreads share one), each checked to be at the version of
        the package's source or of a source its Built-Using names."""
        version_, source, source_version, built_using = dpkg_fields(
            package, ["Version", "source:Package", "source:Version", "Built-Using"])
        bare = package.split(":")[0]
        found = [r for r in runtimes.values() if (bare, version_) in purls(r)]
        if not found:
            fail(f"{sbom_name}: no runtime lists the package {bare} {version_}")
        upstream = {(source, source_version)} | set(
            re.findall(r"([^ ,]+) \(= ([^)]+)\)", built_using))
        for runtime in found:
            if not any((s, v) in purls(runtime) and runtime["versionInfo"] == v
                       for s, v in upstream):
                fail(f"{sbom_name}: {runtime['name']} {runtime['versionInfo']} is neither the "
                     f"source of {bare} nor one its Built-Using names")
        return {r["SPDXID"] for r in found}

    c.runtimes, c.runtimes_of = runtimes, runtimes_of


def check_sbom_links(c):
    """The SBOM lists exactly the runtimes the link took, and those needed."""
    built, built_distro, elements, gid = c.built, c.built_distro, c.elements, c.gid
    relations, runtimes, runtimes_of = c.relations, c.runtimes, c.runtimes_of
    sbom_name, shared_packages, static_packages = c.sbom_name, c.shared_packages, c.static_packages
    system = c.system
    linked = set().union(*(runtimes_of(p) for p in static_packages))
    for (source, source_version), parts in sorted(built.items()):
        found = {rid for rid, r in runtimes.items()
                 if r["versionInfo"] == source_version and (source, source_version) in purls(r)}
        if not found:
            fail(f"{sbom_name}: no runtime is {source} {source_version}, whose "
                 f"{', '.join(parts)} greet carries")
        # Its package URL names the release the source package is taken from.
        distro = built_distro[(source, source_version)]
        for rid in found:
            located = [ref["referenceLocator"] for ref in runtimes[rid].get("externalRefs", [])
                       if ref["referenceType"] == "purl"
                       and ref["referenceLocator"].startswith(f"pkg:deb/debian/{source}@")]
            if not located or any(f"distro={distro}" not in urllib.parse.urlsplit(u).query.split("&")
                                  for u in located):
                fail(f"{sbom_name}: the package URL of {source} {source_version} is "
                     f"{located}, not of distro={distro}, where its source package is taken from")
        linked |= found
    listed = {b for a, t, b in relations if a == gid and t == "STATIC_LINK"}
    if linked != listed:
        fail(f"{sbom_name}: statically linked runtimes are {sorted(listed)}, but the link map "
             f"shows {sorted(linked)}")
    needed_runtimes = set().union(*(runtimes_of(p) for p in shared_packages))
    for rid in needed_runtimes:
        if (gid, "DYNAMIC_LINK", rid) not in relations or (
                rid, "RUNTIME_DEPENDENCY_OF", gid) not in relations:
            fail(f"{sbom_name}: {rid} is not listed as needed at run time")
    for library in system:
        matches = [e for e in elements.values() if e.get("name") == library]
        if len(matches) != 1 or (gid, "DYNAMIC_LINK", matches[0]["SPDXID"]) not in relations:
            fail(f"{sbom_name}: greet needs {library}, which is not listed as needed")
    dynamic = {b for a, t, b in relations if a == gid and t == "DYNAMIC_LINK"}
    if len(dynamic) != len(needed_runtimes) + len(system):
        fail(f"{sbom_name}: lists run-time needs that the program does not have")
    c.dynamic, c.linked = dynamic, linked


def check_sbom_licences(c):
    """greet's licence in the SBOM, and the text of every LicenseRef-."""
    doc, elements, gid, greet, relations = c.doc, c.elements, c.gid, c.greet, c.relations
    sbom_name = c.sbom_name
    # What greet as shipped is under: MIT and the licence of everything
    # statically linked, each term once; every LicenseRef- with its text.
    terms = ["MIT"]
    for a, t, b in sorted(relations):
        if a == gid and t == "STATIC_LINK":
            terms += [term for term in elements[b]["licenseDeclared"].split(" AND ")]
    shipped = greet.get("licenseConcluded", "")
    if sorted(shipped.split(" AND ")) != sorted(set(terms)):
        fail(f"{sbom_name}: greet's licence '{shipped}' is not MIT and each licence of what "
             f"it carries once ({sorted(set(terms))})")
    defined = {e["licenseId"]: e for e in doc.get("hasExtractedLicensingInfos", [])}
    for ref in sorted(set(re.findall(r"LicenseRef-[A-Za-z0-9.-]+", json.dumps(doc["packages"])))):
        if ref not in defined or not defined[ref].get("extractedText", "").strip():
            fail(f"{sbom_name}: {ref} is used, but its text is not in the document")


def check_sbom_summary(c):
    """What the SBOM says, in one line."""
    dynamic, linked, program_sha256 = c.dynamic, c.linked, c.program_sha256
    sbom_name, version = c.sbom_name, c.version
    ok(f"{sbom_name}: greet {version}, SHA-256 {program_sha256[:16]}..., "
       f"{len(linked)} runtimes linked in, {len(dynamic)} needed at run time")


# ---- wasm32-wasi: the WebAssembly module's archive and SBOM -----------------
def wasm_imports(module):
    """The (module, name) pairs a WebAssembly binary imports."""
    def leb(data, at):
        value = shift = 0
        while True:
            byte = data[at]
            at += 1
            value |= (byte & 0x7F) << shift
            shift += 7
            if byte < 0x80:
                return value, at

    def name(data, at):
        length, at = leb(data, at)
        return data[at:at + length].decode("utf-8"), at + length

    if module[:8] != b"\0asm\x01\0\0\0":
        fail("greet.wasm is not a WebAssembly binary of version 1")
    imports = []
    at = 8
    while at < len(module):
        section, at = module[at], at + 1
        size, at = leb(module, at)
        end = at + size
        if section == 2:
            count, at = leb(module, at)
            for _ in range(count):
                importer, at = name(module, at)
                field, at = name(module, at)
                kind, at = module[at], at + 1
                if kind != 0:
                    fail(f"greet.wasm imports {importer}.{field} of kind {kind}, not a function")
                _, at = leb(module, at)  # the function's type
                imports.append((importer, field))
        at = end
    return imports


def wasm_object_sources(path, member, listing):
    """The wasi-libc source files an object the link took is built from:
    NAME.o (a member of libc.a, or a start file such as crt1-command.o)
    from a NAME.c (.S, .s) anywhere in its tree; every one of that name, as
    the object may be built from any."""
    stem = (member or os.path.basename(path))[:-2]
    wanted = {stem + ext for ext in (".c", ".S", ".s")}
    return [p for p in listing if p.rsplit("/", 1)[-1] in wanted]


def read_wasm(c):
    """The module the build made, and what its link map says the link took:
    {file: {members}} of each runtime file outside the build tree (a start
    file loaded whole has the member ""), with the package and the source
    package dpkg says it comes from."""
    args = c.args
    with open(os.path.join(args.tree, "greet.wasm"), "rb") as f:
        c.module = f.read()
    with open(os.path.join(args.tree, "greet.map"), encoding="utf-8", errors="replace") as f:
        link_map = f.read()
    tree = os.path.realpath(args.tree)
    taken = {}
    for archive, member in re.findall(r"(/[A-Za-z0-9_./+@-]+\.a)\(([^)\n]*)\)", link_map):
        taken.setdefault(os.path.normpath(archive), set()).add(member)
    for obj in re.findall(r"[ \t](/[A-Za-z0-9_./+@-]+\.o):\(", link_map):
        taken.setdefault(os.path.normpath(obj), set()).add("")
    taken = {p: m for p, m in taken.items() if not os.path.realpath(p).startswith(tree + "/")}
    if not taken:
        fail(f"{args.tree}/greet.map names no runtime file the link took")
    c.taken, c.sources = taken, {}
    for path in sorted(taken):
        package = dpkg_owner(path)
        if not package:
            fail(f"dpkg knows no package holding {path}, which greet.wasm was linked with")
        version, source, source_version = dpkg_fields(
            package, ["Version", "source:Package", "source:Version"])
        entry = c.sources.setdefault(source, {"version": source_version, "files": {}})
        if entry["version"] != source_version:
            fail(f"{source} at two versions: {entry['version']} and {source_version}")
        entry["files"][path] = (package.split(":")[0], version)
    if set(c.sources) != {"wasi-libc"} | {s for s in c.sources if s.startswith("llvm-")}:
        fail(f"the link took greet.wasm's runtimes from {sorted(c.sources)}, not from "
             "wasi-libc and LLVM alone")
    c.wasm_licences = wasm_licences(c)


def wasm_licences(c):
    """{source: set of Debian licence names} of what greet.wasm carries:
    wasi-libc's from the paragraphs of its copyright file (python3-debian,
    last match wins) that apply to the sources of the objects the link took;
    LLVM's runtimes are all under LLVM's licence."""
    from debian.copyright import Copyright
    found = {}
    for source, entry in c.sources.items():
        if source != "wasi-libc":
            found[source] = {"Apache-2.0 with LLVM-exception exception"}
            continue
        listing = orig_listing(source, entry["version"])
        package = next(iter(entry["files"].values()))[0]
        with open(f"/usr/share/doc/{package}/copyright", encoding="utf-8") as f:
            copyright_file = Copyright(f, strict=False)
        found[source] = set()
        for path in entry["files"]:
            for member in sorted(c.taken[path]):
                sources = wasm_object_sources(path, member, listing)
                if not sources:
                    fail(f"no source of {os.path.basename(path)}({member}) in {source}'s source")
                for file in sources:
                    paragraph = copyright_file.find_files_paragraph(file)
                    found[source] |= set(paragraph.license.synopsis.split(" and "))
    return found


def check_wasm_archive(c):
    """The archive holds exactly greet.wasm (the module built), LICENSE,
    README and, for each source package the link took a runtime from, the
    copyright files of its packages and the licences of the objects taken
    that those only point to in /usr/share/common-licenses."""
    with tarfile.open(c.archive_path) as t:
        members = t.getmembers()
        names = [m.name for m in members]
        if names != sorted(names):
            fail(f"{c.archive_name}: entries are not in name order")
        c.contents = {m.name[len(c.top) + 1:]: t.extractfile(m).read()
                      for m in members if m.isfile()}
        for m in members:
            mode = 0o755 if m.isdir() else 0o644
            if (m.uid, m.gid, m.uname, m.gname) != (0, 0, "root", "root") \
                    or m.mtime != c.epoch or m.mode != mode or not (m.isdir() or m.isfile()) \
                    or not (m.name == c.top or m.name.startswith(c.top + "/")):
                fail(f"{c.archive_name}: {m.name} is not root's, {oct(mode)}, of the release's "
                     f"time, under {c.top}/")
    expected = {"greet.wasm", "LICENSE", "README"}
    texts = {}  # name in the archive -> the files whose bytes it must hold, joined
    for source, entry in sorted(c.sources.items()):
        copyrights = []
        for package, _ in entry["files"].values():
            with open(f"/usr/share/doc/{package}/copyright", "rb") as f:
                text = f.read()
            if text not in copyrights:
                copyrights.append(text)
        texts[f"licenses/{source}/copyright"] = copyrights
        pointed = set(re.findall(r"/usr/share/common-licenses/([A-Za-z0-9.+-]*[A-Za-z0-9+])",
                                 b"\n".join(copyrights).decode("utf-8")))
        for licence in sorted(pointed):
            if any(t == licence or t.startswith(licence + " with ")
                   for t in c.wasm_licences[source]):
                with open(f"/usr/share/common-licenses/{licence}", "rb") as f:
                    texts[f"licenses/{source}/{licence}"] = [f.read()]
    expected |= set(texts)
    if set(c.contents) != expected:
        fail(f"{c.archive_name} holds {sorted(c.contents)}, not exactly {sorted(expected)}")
    for name, wanted in texts.items():
        # Each different copyright file once, joined by a line (licences.py's order).
        held = c.contents[name]
        if not all(t in held for t in wanted) \
                or len(held) != sum(map(len, wanted)) + len(wanted) - 1:
            fail(f"{c.archive_name}: {name} is not the Debian file{'s' * (len(wanted) > 1)} "
                 "it must hold")
    if c.contents["greet.wasm"] != c.module:
        fail(f"{c.archive_name}: greet.wasm is not the module the build made")
    with open(os.path.join(c.args.source, "LICENSE"), "rb") as f:
        if c.contents["LICENSE"] != f.read():
            fail(f"{c.archive_name}: LICENSE is not greet's")
    check_full_texts(c.archive_name, {n[len("licenses/"):]: t.decode("utf-8")
                                      for n, t in c.contents.items()
                                      if n.startswith("licenses/")}, c.sources)
    c.readme = c.contents["README"].decode("utf-8")
    for needed in ("wasmtime run greet.wasm", "wasmer run greet.wasm",
                   *(f"{s} {e['version']}" for s, e in c.sources.items())):
        if needed not in c.readme:
            fail(f"{c.archive_name}: the README does not say '{needed}'")
    ok(f"{c.archive_name}: {len(c.contents)} files, exactly greet.wasm, LICENSE, README and the "
       f"copyright files of {' and '.join(sorted(c.sources))} with the licences they point to")


def check_wasm_imports(c):
    """The module imports functions of WASI preview 1 alone."""
    imports = wasm_imports(c.module)
    importers = sorted({i[0] for i in imports})
    if importers != ["wasi_snapshot_preview1"]:
        fail(f"greet.wasm imports from {importers}, not from wasi_snapshot_preview1 alone")
    ok(f"greet.wasm imports {len(imports)} functions, all of wasi_snapshot_preview1")


def check_wasm_runs(c):
    """The archive's module, run by the README's Node command as it stands,
    from a directory of its own, greets, and reports a write to /dev/full."""
    lines = c.readme.split("\n")
    start = next((i for i, line in enumerate(lines) if line.strip().startswith("node ")), None)
    if start is None:
        fail(f"{c.archive_name}: the README gives no Node command")
    command_lines = []
    for line in lines[start:]:
        if not line.strip():
            break
        command_lines.append(line[4:] if line.startswith("    ") else line)
    command = "\n".join(command_lines)
    with tempfile.TemporaryDirectory() as directory:
        with open(os.path.join(directory, "greet.wasm"), "wb") as f:
            f.write(c.contents["greet.wasm"])
        plain = subprocess.run(["sh", "-c", command], cwd=directory, stdin=subprocess.DEVNULL,
                               capture_output=True, timeout=60)
        if (plain.returncode, plain.stdout, plain.stderr) != (0, b"Hello", b""):
            fail(f"the README's Node command gave status {plain.returncode}, stdout "
                 f"{plain.stdout[:200]!r} and stderr {plain.stderr[:200]!r}, not Hello and "
                 "status 0 with nothing on stderr")
        with open("/dev/full", "wb") as full:
            broken = subprocess.run(["sh", "-c", command], cwd=directory,
                                    stdin=subprocess.DEVNULL, stdout=full,
                                    stderr=subprocess.PIPE, timeout=60)
        if broken.returncode != 1 or not broken.stderr.startswith(b"greet: write error: "):
            fail(f"the README's Node command with stdout on /dev/full gave status "
                 f"{broken.returncode} and stderr {broken.stderr[:200]!r}, not status 1 "
                 "and greet's diagnostic")
    ok("the archive's greet.wasm, run by the README's Node command, greets and reports a "
       "failed write")


def check_wasm_sbom(c):
    """The README and the SBOM give the module's SHA-256; the SBOM is SPDX
    2.3, of the release's name and time, greet of the release's version
    under MIT, with the SHA-256 of the archive too."""
    if f"its SHA-256 is {sha256(c.module)}" not in c.readme:
        fail(f"{c.archive_name}: the README does not give greet.wasm's SHA-256, "
             f"{sha256(c.module)}")
    sbom_name = f"{c.top}.spdx.json"
    with open(os.path.join(c.args.dist, sbom_name), encoding="utf-8") as f:
        c.doc = json.load(f)
    c.elements, _ = check_spdx(c.doc, sbom_name)
    if c.doc["name"] != c.top or c.doc["creationInfo"]["created"] != c.created:
        fail(f"{sbom_name}: not named {c.top}, or not made at the release's time")
    greet = c.elements.get("SPDXRef-Package-greet", {})
    if greet.get("versionInfo") != c.version or greet.get("licenseDeclared") != "MIT":
        fail(f"{sbom_name}: greet is not of version {c.version} under MIT")
    file_sums = {s["algorithm"]: s["checksumValue"]
                 for s in c.elements.get("SPDXRef-File-greet.wasm", {}).get("checksums", [])}
    if file_sums.get("SHA256") != sha256(c.module):
        fail(f"{sbom_name}: greet.wasm's SHA-256 is not that of the module in {c.archive_name}")
    archive_sums = [s["checksumValue"] for s in c.elements.get("SPDXRef-Package-archive", {})
                    .get("checksums", []) if s["algorithm"] == "SHA256"]
    with open(c.archive_path, "rb") as f:
        if archive_sums != [sha256(f.read())]:
            fail(f"{sbom_name}: the archive's SHA-256 is not that of {c.archive_name}")
    ok(f"{sbom_name}: greet {c.version}, greet.wasm's and the archive's SHA-256")


def check_wasm_sbom_runtimes(c):
    """Each runtime the SBOM says greet.wasm carries is a source package the
    link took files from, at the version dpkg gives, with a package URL of
    each binary package, naming exactly the files the link took, under
    exactly the licences of the objects taken; and every such source
    package is listed."""
    sbom_name = f"{c.top}.spdx.json"
    linked = {r["relatedSpdxElement"] for r in c.doc["relationships"]
              if r["spdxElementId"] == "SPDXRef-Package-greet"
              and r["relationshipType"] == "STATIC_LINK"}
    listed = {}
    for element_id in sorted(linked):
        element = c.elements[element_id]
        name = element["name"]
        listed[name] = element["versionInfo"]
        if name not in c.sources:
            continue
        refs = {r["referenceLocator"] for r in element.get("externalRefs", [])}
        for package, _ in c.sources[name]["files"].values():
            if not any(f"/{urllib.parse.quote(package, safe='')}@" in ref for ref in refs):
                fail(f"{sbom_name}: {name} has no package URL of {package}")
        named = set(re.findall(r"(?:^|; |with: )([A-Za-z0-9_.+-]+\.[ao]) ",
                               element.get("sourceInfo", "")))
        took = {os.path.basename(p) for p in c.sources[name]["files"]}
        if named != took:
            fail(f"{sbom_name}: {name} names the files {sorted(named)}, but the link took "
                 f"{sorted(took)} of it")
        check_licence_expression(element.get("licenseConcluded"), f"{sbom_name}: {element_id}")
        declared = debian_licence_terms(element.get("licenseDeclared", ""))
        want = {"Expat" if w.lower() in ("mit", "expat") else w for w in c.wasm_licences[name]}
        if {d.lower() for d in declared} != {w.lower() for w in want}:
            fail(f"{sbom_name}: {name} is under '{element.get('licenseDeclared')}', but the "
                 f"objects greet.wasm was linked with are under {' and '.join(sorted(want))}")
    wanted = {source: e["version"] for source, e in c.sources.items()}
    if listed != wanted:
        fail(f"{sbom_name}: greet.wasm is listed as carrying {listed}, not {wanted}")
    ok(f"{sbom_name}: " + ", ".join(f"{s} {v}" for s, v in sorted(wanted.items()))
       + " linked in, each naming the files the link took, under the licences of its objects")
# ---- end of wasm32-wasi -----------------------------------------------------


def main():
    c = options()
    if c.wasm:
        for step in (read_wasm,
                     check_wasm_archive,
                     check_wasm_imports,
                     check_wasm_runs,
                     check_wasm_sbom,
                     check_wasm_sbom_runtimes):
            step(c)
        return
    for step in (read_link,
                 link_facts,
                 read_archive,
                 check_archive_files,
                 check_archive_licences,
                 program_needs,
                 check_readme,
                 check_deb,
                 check_sbom_document,
                 check_sbom_runtimes,
                 check_sbom_links,
                 check_sbom_licences,
                 check_sbom_summary):
        step(c)


if __name__ == "__main__":
    main()
