#!/usr/bin/python3

# SPDX-FileCopyrightText: 2026 the greet authors
#
# SPDX-License-Identifier: MIT

"""Write the SBOM of one target of the release, as an SPDX 2.3 JSON document.

    release/sbom.py --tree TREE --source SOURCE --dist DIST --triple TRIPLE \\
        --archive NAME [--deb NAME] [--rpm NAME] [--tarball NAME]

TREE is the target's build tree (with its greet-runtime-record.json), SOURCE the
source tree it was built from, and DIST the directory holding the
release's files, of which NAME are this target's archive and packages and
the source release. Writes DIST/greet-VERSION-TRIPLE.spdx.json and prints
its name. It describes:

  - greet: its version, licence (MIT) and the program in the archive, with
    its SHA-1 and SHA-256, generated from the source release;
  - the archive and packages made from it, with their SHA-256, each holding
    greet;
  - each runtime greet carries built in (STATIC_LINK) or needs at run time
    (DYNAMIC_LINK, and RUNTIME_DEPENDENCY_OF greet): its Debian source
    package and version as dpkg gave them when greet was linked, its
    licence, its supplier (dpkg's vendor) and package URLs for the source
    package and for each binary package the files came from;
  - the files of a runtime that runtimes/build-musl built (musl's libc.a,
    libc++.a, ...), each with its checksums, GENERATED_FROM the Debian
    source package: the runtime CONTAINS them and, as SPDX 2.3 (7.8) asks
    of a package with files, has them analysed, with their verification
    code; a runtime taken from Debian's binary packages has no files here;
  - the libraries the program needs that no package holds (those of
    Windows).

Every time in it is the release's (SOURCE_DATE_EPOCH, else the changelog's), and its namespace
is made from the release's name and the archive's SHA-256, so the same
release always gives the same document. release/check-target.py reads it
back. Needs no standard input; exits non-zero on failure.
"""

import argparse
import datetime
import hashlib
import json
import os
import re
import subprocess
import sys
import tarfile
import types
import urllib.parse
import zipfile


def fail(message):
    sys.exit(f"sbom.py: {message}")


def changelog_field(source, name):
    return subprocess.run(
        ["dpkg-parsechangelog", "-l", os.path.join(source, "changelog"), "-S", name],
        check=True, capture_output=True, text=True).stdout.strip()


def digest(data, algorithm):
    return hashlib.new(algorithm, data).hexdigest()


def file_digest(path, algorithm="sha256"):
    with open(path, "rb") as f:
        return digest(f.read(), algorithm)


def spdx_id(kind, name):
    return f"SPDXRef-{kind}-" + re.sub(r"[^A-Za-z0-9.-]", "-", name)


def purl(vendor, name, version, **qualifiers):
    """A package URL of a Debian package: pkg:deb/debian/glibc@2.36-9%2Bdeb12u14?arch=..."""
    quote = lambda text: urllib.parse.quote(text, safe="")
    text = f"pkg:deb/{quote(vendor.lower())}/{quote(name)}@{quote(version)}"
    pairs = [f"{key}={quote(value)}" for key, value in sorted(qualifiers.items()) if value]
    return text + ("?" + "&".join(pairs) if pairs else "")


def dep5_licence_texts(text):
    """The licence texts of a DEP-5 copyright file: LicenseRef-NAME (as the
    build names a licence SPDX does not list) -> the text under "License: NAME"."""
    texts = {}
    lines = text.split("\n")
    for i, line in enumerate(lines):
        m = re.match(r"^License: *(\S.*)$", line)
        if not m or " and " in m.group(1) or " or " in m.group(1):
            continue
        body = []
        for following in lines[i + 1:]:
            if not following.startswith((" ", "\t")):
                break
            body.append("" if following.strip() == "." else following.strip())
        if body:
            ref = "LicenseRef-" + re.sub(r"[^A-Za-z0-9.-]", "-", m.group(1).strip())
            texts.setdefault(ref, "\n".join(body))
    return texts


def built_licence(f, component):
    """(licenseConcluded, licenseComments or None) of a file runtimes/build-musl
    built. Where the component's licence is taken per object (musl's), a
    start file loaded whole has its object's; an archive is under more
    than the members greet takes from it, so its own licence is not
    asserted and the comment says those members'. Else the component's."""
    objects = component.get("licensed_objects")
    if not objects:
        return component["license"], None
    name = os.path.basename(f["file"])
    whole = [o["license"] for o in objects if o["object"] == name]
    if whole:
        return " AND ".join(dict.fromkeys(whole)), None
    members = [o for o in objects if o["object"].startswith(name + "(")]
    terms = list(dict.fromkeys(t for o in members for t in o["license"].split(" AND ")))
    other = "; ".join(f"{o['object']} from {', '.join(o['sources'])}: {o['license']}"
                      for o in members if o["license"] != "MIT")
    return "NOASSERTION", (f"the {len(members)} members greet takes from it are under "
                           f"{' AND '.join(terms)}" + (f" ({other})" if other else "")
                           + "; the rest of it is not asserted")


def built_file(f, component, vendor, created, version, files, packages, relationships,
               component_id):
    """A runtime file runtimes/build-musl built (release/runtime_record.py's record
    of it): an SPDX file with its checksums from the sysroot, GENERATED_FROM
    the Debian source package, with the patches applied and the build's
    options in an annotation. Returns how sourceInfo names it."""
    name = os.path.basename(f["file"])
    built = f["built"]
    root = os.path.dirname(built["record"])
    source_id = spdx_id("SourcePackage", f"{f['source']}-{f['source_version']}")
    if not any(p["SPDXID"] == source_id for p in packages):
        packages.append({
            "SPDXID": source_id,
            "name": f["source"],
            "versionInfo": f["source_version"],
            "supplier": f"Organization: {vendor}" if vendor != "NOASSERTION" else vendor,
            "downloadLocation": "NOASSERTION",
            "filesAnalyzed": False,
            # A source under many licences (musl's), of which greet takes a
            # few files' (the runtime's licence), is not asserted whole.
            "licenseConcluded": "NOASSERTION" if component.get("licensed_objects")
            else component["license"],
            "licenseDeclared": "NOASSERTION" if component.get("licensed_objects")
            else component["license"],
            "copyrightText": "NOASSERTION",
            "primaryPackagePurpose": "SOURCE",
            "comment": f"the {vendor} source package that runtimes/build-musl built "
                       f"{component['name']}'s files from",
            "externalRefs": [{"referenceCategory": "PACKAGE-MANAGER", "referenceType": "purl",
                              "referenceLocator": purl(vendor, f["source"], f["source_version"],
                                                       arch="source",
                                                       distro=component["distro"])}],
        })
    file_id = spdx_id("File", f"{built['part']}-{name}")
    with open(f["file"], "rb") as data:
        content = data.read()
    if digest(content, "sha256") != f["sha256"]:
        fail(f"{f['file']} is no longer the file greet was linked with")
    patches = "; ".join(f"{p['name']} (SHA-256 {p['sha256']}, {p['origin']})"
                        for p in built["patches"]) or "none"
    missing = ("; not recorded: " + ", ".join(built["missing"])) if built["missing"] else ""
    licence, licence_comment = built_licence(f, component)
    files.append({
        "SPDXID": file_id,
        "fileName": "./" + os.path.relpath(f["file"], root),
        "fileTypes": ["BINARY"],
        "checksums": [{"algorithm": "SHA1", "checksumValue": digest(content, "sha1")},
                      {"algorithm": "SHA256", "checksumValue": f["sha256"]}],
        "licenseConcluded": licence,
        **({"licenseComments": licence_comment} if licence_comment else {}),
        "licenseInfoInFiles": ["NOASSERTION"],
        "copyrightText": "NOASSERTION",
        # The sysroot by its target and key (runtimes/TRIPLE/KEY), not by
        # where this machine keeps it.
        "comment": f"{built['part']}, built by runtimes/build-musl into its sysroot runtimes/"
                   f"{'/'.join(root.split(os.sep)[-2:])} and linked into greet",
        "annotations": [{
            "annotationType": "OTHER",
            "annotator": f"Tool: greet-release-sbom-{version}",
            "annotationDate": created,
            "comment": f"built from the {vendor} source package {f['source']} "
                       f"{f['source_version']} with the patches: {patches}; options: "
                       f"{built['options'] or 'none recorded'}{missing}",
        }],
    })
    relationships.append((component_id, "CONTAINS", file_id))
    relationships.append((file_id, "GENERATED_FROM", source_id))
    return (f"{name} (static) built by runtimes/build-musl from the source package "
            f"{f['source']} {f['source_version']}")


def program_in_archive(path, program):
    """The bytes of the program in the archive, and its path there."""
    if path.endswith(".zip"):
        with zipfile.ZipFile(path) as z:
            names = [n for n in z.namelist() if n.count("/") == 1 and n.endswith("/" + program)]
            if len(names) != 1:
                fail(f"{path} holds no {program} in its top directory")
            return z.read(names[0]), names[0]
    with tarfile.open(path) as t:
        members = [m for m in t.getmembers()
                   if m.isfile() and m.name.count("/") == 1 and m.name.endswith("/" + program)]
        if len(members) != 1:
            fail(f"{path} holds no {program} in its top directory")
        return t.extractfile(members[0]).read(), members[0].name


def parse_args():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--tree", required=True)
    parser.add_argument("--source", required=True)
    parser.add_argument("--dist", required=True)
    parser.add_argument("--triple", required=True)
    parser.add_argument("--archive", required=True)
    parser.add_argument("--deb", default="")
    parser.add_argument("--rpm", default="")
    parser.add_argument("--tarball", default="")
    return parser.parse_args()


def changelog_facts(source):
    """The release's version, its time as the document writes it and its
    authors (the newest changelog entry's maintainer)."""
    version = changelog_field(source, "Version")
    epoch = int(os.environ.get("SOURCE_DATE_EPOCH") or changelog_field(source, "Timestamp"))
    maintainer = changelog_field(source, "Maintainer")
    when = datetime.datetime.fromtimestamp(epoch, datetime.timezone.utc)
    created = when.strftime("%Y-%m-%dT%H:%M:%SZ")
    authors = re.sub(r"\s*<([^>]*)>", r" (\1)", maintainer)
    return version, created, authors


def greet_facts(args, runtimes, version, created, authors):
    """What the document says of greet, in one place: the release's facts,
    greet's texts from the source tree, the program in the archive and the
    licence greet is shipped under."""
    with open(os.path.join(args.source, "packaging", "description.txt"), encoding="utf-8") as f:
        description = " ".join(f.read().split())
    # The manual page's NAME line: "greet \- what it does".
    with open(os.path.join(args.source, "man", "greet.1.in"), encoding="utf-8") as f:
        page = f.read()
    summary = re.search(r"^\.SH NAME\n[^\n]*\\- ([^\n]+)", page, re.M)
    if not summary:
        fail("man/greet.1.in has no NAME line")
    with open(os.path.join(args.source, "LICENSE"), encoding="utf-8") as f:
        copyright_lines = [line.strip() for line in f if line.startswith("Copyright")]
    greet_copyright = "\n".join(copyright_lines) or "NOASSERTION"

    windows = runtimes["format"] == "PE"
    wasm = runtimes["format"] == "WASM"
    program = "greet.exe" if windows else "greet.wasm" if wasm else "greet"
    archive_path = os.path.join(args.dist, args.archive)
    program_bytes, program_name = program_in_archive(archive_path, program)
    top = program_name.split("/")[0]
    archive_sha256 = file_digest(archive_path)

    # What greet is as shipped: its own licence and those of what it carries,
    # as the build worked it out (each term once).
    static_licences = [c["license"] for c in runtimes["components"] if c["static"]]
    shipped_licence = runtimes.get("license") or " AND ".join(["MIT"] + static_licences)
    return types.SimpleNamespace(
        id="SPDXRef-Package-greet", version=version, created=created, authors=authors,
        description=description, summary=summary.group(1), copyright=greet_copyright,
        wasm=wasm, program=program, program_bytes=program_bytes, program_name=program_name,
        top=top, archive_sha256=archive_sha256, static_licences=static_licences,
        licence=shipped_licence)


def add_greet(greet, triple, packages, files, relationships):
    """greet's package, which CONTAINS its program, the file in the archive."""
    file_id = "SPDXRef-File-" + re.sub(r"[^A-Za-z0-9.-]", "-", greet.program)
    program_sha1 = digest(greet.program_bytes, "sha1")
    packages.append({
        "SPDXID": greet.id,
        "name": "greet",
        "versionInfo": greet.version,
        "supplier": f"Organization: {greet.authors}",
        "originator": f"Organization: {greet.authors}",
        "downloadLocation": "NOASSERTION",
        "filesAnalyzed": True,
        "hasFiles": [file_id],
        # The verification code of one file: the SHA-1 of its SHA-1.
        "packageVerificationCode": {
            "packageVerificationCodeValue": digest(program_sha1.encode(), "sha1")},
        "licenseConcluded": greet.licence,
        "licenseDeclared": "MIT",
        "licenseInfoFromFiles": ["NOASSERTION"],
        "licenseComments": ("greet itself is under the MIT licence; the program carries the "
                            "runtimes it is statically linked with, under their licences.")
        if greet.static_licences else "greet is under the MIT licence.",
        "copyrightText": greet.copyright,
        "summary": greet.summary,
        "description": greet.description,
        "primaryPackagePurpose": "APPLICATION",
        "releaseDate": greet.created,
        "builtDate": greet.created,
    })
    files.append({
        "SPDXID": file_id,
        "fileName": "./" + greet.program_name,
        "fileTypes": ["BINARY"],
        "checksums": [
            {"algorithm": "SHA1", "checksumValue": program_sha1},
            {"algorithm": "SHA256", "checksumValue": digest(greet.program_bytes, "sha256")},
        ],
        "licenseConcluded": greet.licence,
        "licenseInfoInFiles": ["NOASSERTION"],
        "copyrightText": greet.copyright,
        "comment": ("the WebAssembly module, built for wasm32-wasi (WASI preview 1)"
                    if greet.wasm else f"the program, built for {triple}"),
    })
    relationships.append((greet.id, "CONTAINS", file_id))


def add_source_release(greet, dist, tarball, packages, relationships):
    """The source release TARBALL, which greet is GENERATED_FROM."""
    source_id = "SPDXRef-Package-source"
    packages.append({
        "SPDXID": source_id,
        "name": "greet",
        "versionInfo": greet.version,
        "packageFileName": tarball,
        "supplier": f"Organization: {greet.authors}",
        "downloadLocation": "NOASSERTION",
        "filesAnalyzed": False,
        "checksums": [{"algorithm": "SHA256",
                       "checksumValue": file_digest(os.path.join(dist, tarball))}],
        "licenseConcluded": "MIT",
        "licenseDeclared": "MIT",
        "copyrightText": greet.copyright,
        "primaryPackagePurpose": "SOURCE",
        "releaseDate": greet.created,
    })
    relationships.append((greet.id, "GENERATED_FROM", source_id))


def add_made(greet, args, packages, relationships):
    """The archive and packages made from greet, each of which the document
    DESCRIBES and which CONTAINS greet."""
    made = [("archive", args.archive, "ARCHIVE", f"the archive of greet for {args.triple}")]
    if args.deb:
        made.append(("deb", args.deb, "INSTALL", "the Debian package of greet"))
    if args.rpm:
        made.append(("rpm", args.rpm, "INSTALL", "the RPM package of greet"))
    for kind, name, purpose, what in made:
        path = os.path.join(args.dist, name)
        if not os.path.isfile(path):
            fail(f"{path} is missing")
        package_id = f"SPDXRef-Package-{kind}"
        packages.append({
            "SPDXID": package_id,
            "name": greet.top if kind == "archive" else "greet",
            "versionInfo": greet.version,
            "packageFileName": name,
            "supplier": f"Organization: {greet.authors}",
            "downloadLocation": "NOASSERTION",
            "filesAnalyzed": False,
            "checksums": [{"algorithm": "SHA256", "checksumValue": file_digest(path)}],
            "licenseConcluded": greet.licence,
            "licenseDeclared": "MIT",
            "copyrightText": greet.copyright,
            "primaryPackagePurpose": purpose,
            "comment": what,
            "releaseDate": greet.created,
        })
        relationships.append(("SPDXRef-DOCUMENT", "DESCRIBES", package_id))
        relationships.append((package_id, "CONTAINS", greet.id))


def add_runtime(component, runtimes, vendor, greet, packages, files, relationships):
    """A runtime greet carries or needs: its package, with the package URLs of
    where its files came from, the files of it that runtimes/build-musl built, and
    how greet is linked with it."""
    component_id = spdx_id("Runtime", component["name"])
    own_files = len(files)
    refs, taken = runtime_files(component, component_id, runtimes, vendor, greet, packages,
                                files, relationships)
    how = runtime_links(component, component_id, runtimes, greet.id, relationships)
    analysed = analysed_files(files[own_files:])
    packages.append({
        "SPDXID": component_id,
        "name": component["name"],
        "versionInfo": component["version"],
        "supplier": f"Organization: {vendor}" if vendor != "NOASSERTION" else vendor,
        "downloadLocation": "NOASSERTION",
        "filesAnalyzed": False,
        **analysed,
        "licenseConcluded": component["license"],
        "licenseDeclared": component["license"],
        "copyrightText": "NOASSERTION",
        "primaryPackagePurpose": "LIBRARY",
        "description": component["title"],
        "sourceInfo": f"built from the {vendor} source package {component['source']} "
                      f"{component['version']}; the files greet was linked with: "
                      + "; ".join(taken),
        "comment": "; ".join(how),
        "externalRefs": [{"referenceCategory": "PACKAGE-MANAGER", "referenceType": "purl",
                          "referenceLocator": ref} for ref in refs],
    })


def runtime_files(component, component_id, runtimes, vendor, greet, packages, files,
                  relationships):
    """The package URLs of a runtime (its source package's, then those of the
    packages its files came from) and how its sourceInfo names each file
    greet was linked with; adds the files runtimes/build-musl built."""
    distro = runtimes["distro"]
    # A component built from another release's source package (musl,
    # from Debian 13's) names that release.
    component_distro = component.get("distro") or distro
    refs = [purl(vendor, component["source"], component["version"], arch="source",
                 distro=component_distro)]
    taken = []
    for f in component["files"]:
        package = re.sub(r":[a-z0-9-]+$", "", f["package"])
        if f.get("built"):
            # Built by runtimes/build-musl from a Debian source package:
            # the file itself, generated from that source package.
            taken.append(built_file(f, component, vendor, greet.created, greet.version, files,
                                    packages, relationships, component_id))
            continue
        if not package:
            continue
        for ref in (purl(vendor, package, f["package_version"], arch=f["architecture"],
                         distro=distro),
                    purl(vendor, f["source"], f["source_version"], arch="source",
                         distro=component_distro)):
            if ref not in refs:
                refs.append(ref)
        taken.append(f"{os.path.basename(f['file'])} ({f['link']}) from {package} "
                     f"{f['package_version']} ({f['architecture']}, source {f['source']} "
                     f"{f['source_version']})")
    return refs, taken


def runtime_links(component, component_id, runtimes, greet_id, relationships):
    """How greet is linked with a runtime, in words, as its relationships say."""
    how = []
    if component["static"]:
        how.append("greet carries it built in (statically linked)")
        relationships.append((greet_id, "STATIC_LINK", component_id))
    if component["shared"]:
        need = "greet needs it at run time, as a shared library"
        if component["name"] == "glibc" and runtimes["glibc"]:
            need += f" of version {runtimes['glibc']} or later"
        how.append(need)
        relationships.append((greet_id, "DYNAMIC_LINK", component_id))
        relationships.append((component_id, "RUNTIME_DEPENDENCY_OF", greet_id))
    return how


def analysed_files(built_files):
    """The fields of a runtime's package that has the files BUILT_FILES."""
    # SPDX 2.3 (7.8): a package whose files were not analysed contains
    # none. The files runtimes/build-musl built, each with its checksums
    # here, are what this document knows of the runtime: the runtime is
    # those files, analysed, with their verification code (7.9: the
    # SHA-1 of their SHA-1s, sorted).
    analysed = {}
    if built_files:
        sha1s = sorted(next(c["checksumValue"] for c in f["checksums"]
                            if c["algorithm"] == "SHA1") for f in built_files)
        analysed = {"filesAnalyzed": True, "hasFiles": [f["SPDXID"] for f in built_files],
                    "packageVerificationCode": {"packageVerificationCodeValue": digest(
                        "".join(sha1s).encode(), "sha1")},
                    "licenseInfoFromFiles": ["NOASSERTION"]}
    return analysed


def add_system_libraries(runtimes, greet_id, packages, relationships):
    """The libraries greet needs that no package holds (those of Windows)."""
    for library in runtimes["system"]:
        library_id = spdx_id("System", library)
        packages.append({
            "SPDXID": library_id,
            "name": library,
            "supplier": "NOASSERTION",
            "downloadLocation": "NONE",
            "filesAnalyzed": False,
            "licenseConcluded": "NOASSERTION",
            "licenseDeclared": "NOASSERTION",
            "copyrightText": "NOASSERTION",
            "primaryPackagePurpose": "LIBRARY",
            "comment": "a library of the operating system, which greet needs at run time; "
                       "no package of the build holds it",
        })
        relationships.append((greet_id, "DYNAMIC_LINK", library_id))
        relationships.append((library_id, "RUNTIME_DEPENDENCY_OF", greet_id))


def extracted_licences(elements, runtimes):
    """Every LicenseRef- the ELEMENTS (packages and files) use, with its text
    from the copyright file that names it."""
    used = set()
    for element in elements:
        for field in ("licenseConcluded", "licenseDeclared"):
            used.update(re.findall(r"LicenseRef-[A-Za-z0-9.-]+", element.get(field, "")))
    texts = {}
    for component in runtimes["components"]:
        for path in component["copyright"]:
            with open(path, encoding="utf-8") as f:
                for name, text in dep5_licence_texts(f.read()).items():
                    texts.setdefault(name, (text, path))
    extracted = []
    for ref in sorted(used):
        if ref not in texts:
            fail(f"no copyright file of the runtimes gives the text of {ref}")
        text, path = texts[ref]
        extracted.append({"licenseId": ref, "name": ref[len("LicenseRef-"):],
                          "extractedText": text,
                          "comment": f"as {path} states it"})
    return extracted


def write_document(dist, greet, packages, files, extracted, relationships):
    """Writes DIST/TOP.spdx.json, in one step, and prints its name."""
    document = {
        "spdxVersion": "SPDX-2.3",
        "dataLicense": "CC0-1.0",
        "SPDXID": "SPDXRef-DOCUMENT",
        "name": greet.top,
        "documentNamespace": f"https://greet.invalid/spdx/{greet.top}-{greet.archive_sha256}",
        "creationInfo": {
            "created": greet.created,
            "creators": [f"Organization: {greet.authors}",
                         f"Tool: greet-release-sbom-{greet.version}"],
            "comment": "Written by release/sbom.py from greet's build: the program, its link "
                       "map and dpkg's record of the packages it was linked with.",
        },
        "packages": packages,
        "files": files,
        **({"hasExtractedLicensingInfos": extracted} if extracted else {}),
        "relationships": [{"spdxElementId": a, "relationshipType": t, "relatedSpdxElement": b}
                          for a, t, b in relationships],
    }
    name = f"{greet.top}.spdx.json"
    output = os.path.join(dist, name)
    with open(output + ".tmp", "w", encoding="utf-8") as f:
        json.dump(document, f, indent=2)
        f.write("\n")
    os.replace(output + ".tmp", output)
    print(name)


def main():
    args = parse_args()
    version, created, authors = changelog_facts(args.source)
    with open(os.path.join(args.tree, "greet-runtime-record.json"), encoding="utf-8") as f:
        runtimes = json.load(f)
    greet = greet_facts(args, runtimes, version, created, authors)
    vendor = runtimes["vendor"] or "NOASSERTION"

    packages, files, relationships = [], [], []
    add_greet(greet, args.triple, packages, files, relationships)
    if args.tarball:
        add_source_release(greet, args.dist, args.tarball, packages, relationships)
    add_made(greet, args, packages, relationships)
    relationships.insert(0, ("SPDXRef-DOCUMENT", "DESCRIBES", greet.id))
    for component in runtimes["components"]:
        add_runtime(component, runtimes, vendor, greet, packages, files, relationships)
    add_system_libraries(runtimes, greet.id, packages, relationships)
    extracted = extracted_licences(packages + files, runtimes)
    write_document(args.dist, greet, packages, files, extracted, relationships)


if __name__ == "__main__":
    main()
