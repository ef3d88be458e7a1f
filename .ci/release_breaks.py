# SPDX-FileCopyrightText: 2026 the greet authors
#
# SPDX-License-Identifier: MIT

"""The ways .ci/check-release-checks breaks a copy of a release, one function
each, as a faulty writer could break the release's files. The rows of
.ci/release-broken-inputs.txt name them and say what each breaks.

Each is called as FUNCTION(context, copy): copy is a copy of the release's
dist/ to change in place, context a Context. It returns None, or a build tree
for release/check-target.py to read instead of the target's own. Names that
begin with _ are helpers, never a row's function.
"""

import dataclasses
import gzip
import hashlib
import io
import json
import os
import re
import shutil
import subprocess
import tarfile
import zipfile


@dataclasses.dataclass(frozen=True)
class Context:
    """What a breaking function needs to know of the release it breaks."""
    release: str      # the release's build tree (build-release)
    dist: str         # its files, never changed
    source: str       # the source tree the release was made from
    version: str
    work: str         # a scratch directory, removed after the run
    targets: dict     # preset -> [preset, deb-arch, triple], from the table of targets
    epoch: int        # the release's time (its changelog entry's)
    fingerprint: str  # of the key in dist/greet-release-key.asc
    signed: int       # the time signatures made again carry
    preset: str = ""  # the target a target row checks

    def top(self, preset=None):
        """The top directory of a target's archive: greet-VERSION-TRIPLE."""
        return f"greet-{self.version}-{self.targets[preset or self.preset][2]}"

    def deb(self, preset=None):
        """The name of a target's .deb."""
        return f"greet_{self.version}_{self.targets[preset or self.preset][1]}.deb"


# Helpers: the files of a release, read and written again.

def _edit_json(path, change):
    with open(path, encoding="utf-8") as f:
        document = json.load(f)
    change(document)
    with open(path, "w", encoding="utf-8") as f:
        json.dump(document, f)


def _edit_sbom(context, copy, change):
    """The checked target's SBOM, with change(document) applied."""
    _edit_json(os.path.join(copy, f"{context.top()}.spdx.json"), change)


def _tar_members(path):
    with tarfile.open(path) as t:
        return [(m, t.extractfile(m).read() if m.isfile() else None) for m in t.getmembers()]


def _write_tar(path, members):
    with tarfile.open(path, "w:gz") as t:
        for m, data in members:
            t.addfile(m, io.BytesIO(data) if data is not None else None)


def _without(path, suffix):
    """The archive at path without the entries whose names end in suffix."""
    _write_tar(path, [(m, data) for m, data in _tar_members(path)
                      if not m.name.endswith(suffix)])


def _edit_tar(path, edit):
    """The archive at path with edit(name, data) applied to each file."""
    members = []
    for m, data in _tar_members(path):
        if data is not None:
            data = edit(m.name, data)
            m.size = len(data)
        members.append((m, data))
    _write_tar(path, members)


def _repack_deb(context, copy, path, edit):
    """The checked target's .deb, with edit(text) applied to one of its files
    (a path in the package, or DEBIAN/control), or with path None edit(tree)
    to the unpacked package."""
    deb = os.path.join(copy, context.deb())
    tree = os.path.join(context.work, "deb-tree")
    shutil.rmtree(tree, ignore_errors=True)
    subprocess.run(["dpkg-deb", "-R", deb, tree], check=True)
    if path is None:
        edit(tree)  # edits the unpacked tree itself
    else:
        with open(os.path.join(tree, path), encoding="utf-8") as f:
            text = f.read()
        with open(os.path.join(tree, path), "w", encoding="utf-8") as f:
            f.write(edit(text))
    subprocess.run(["dpkg-deb", "--root-owner-group", "-b", tree, deb], check=True,
                   stdout=subprocess.DEVNULL)


def _sum_and_sign(context, copy):
    """SHA256SUMS of the copy made and signed again with the release's key,
    so that only the fault itself is there for release/check-release.py to
    find."""
    files = sorted(os.path.relpath(os.path.join(d, n), copy)
                   for d, _, names in os.walk(copy) for n in names
                   if not n.endswith(".asc") and n not in ("InRelease", "SHA256SUMS"))
    with open(os.path.join(copy, "SHA256SUMS"), "w", encoding="utf-8") as f:
        subprocess.run(["sha256sum", *files], cwd=copy, check=True, stdout=f)
    subprocess.run([os.path.join(context.source, "release", "sign"), "detach",
                    os.path.join(copy, "SHA256SUMS")], check=True, env=_signing(context))


def _signing(context):
    return dict(os.environ, GREET_SIGNING_KEY=context.fingerprint,
                GREET_SIGNING_TIME=str(context.signed))


# The target checks (release/check-target.py): the packages are the musl
# programs', musl-amd64 being this machine's.

def unchanged(context, copy):
    pass


def other_sha256(context, copy):
    def change(d):
        for c in d["files"][0]["checksums"]:
            if c["algorithm"] == "SHA256":
                c["checksumValue"] = "0" * 64
    _edit_sbom(context, copy, change)


def other_version(context, copy):
    def change(d):
        for p in d["packages"]:
            if p["name"] == "llvm-toolchain-14":
                p["versionInfo"] += "+1"
    _edit_sbom(context, copy, change)


def no_download_location(context, copy):
    _edit_sbom(context, copy, lambda d: d["packages"][0].pop("downloadLocation"))


def other_arch_deb(context, copy):
    own = context.deb()
    other = next(n for n in sorted(os.listdir(copy)) if n.endswith(".deb") and n != own)
    shutil.copy(os.path.join(copy, other), os.path.join(copy, own))


def other_program_deb(context, copy):
    def change(tree):
        # The last byte of the program, one bit flipped.
        with open(os.path.join(tree, "usr/bin/greet"), "r+b") as f:
            f.seek(-1, os.SEEK_END)
            last = f.read(1)
            f.seek(-1, os.SEEK_END)
            f.write(bytes([last[0] ^ 1]))
    _repack_deb(context, copy, None, change)


def copyright_last_match(context, copy):
    _repack_deb(context, copy, "usr/share/doc/greet/copyright",
                lambda t: t + "\nFiles: usr/bin/greet\nCopyright: the authors of glibc\n"
                              "License: LGPL-2.1+\n")


def built_using_musl(context, copy):
    _repack_deb(context, copy, "DEBIAN/control",
                lambda t: re.sub(r"^(Static-Built-Using: .*)$",
                                 r"\1\nBuilt-Using: musl (= 1.2.5-3)", t, flags=re.M))


def static_built_using_short(context, copy):
    _repack_deb(context, copy, "DEBIAN/control",
                lambda t: re.sub(r"^(Static-Built-Using: .*), musl \(= [^)]*\)$", r"\1", t,
                                 flags=re.M))


def links_glibc(context, copy):
    # A copy of the target's build tree, whose link map also takes write.o
    # of this machine's glibc libc.a.
    tree = os.path.join(context.work, "tree-with-glibc")
    shutil.rmtree(tree, ignore_errors=True)
    shutil.copytree(os.path.join(context.release, "targets", context.preset), tree,
                    symlinks=True)
    libc = subprocess.run(["gcc", "-print-file-name=libc.a"], capture_output=True,
                          text=True, check=True).stdout.strip()
    with open(os.path.join(tree, "greet.map"), "a", encoding="utf-8") as f:
        f.write(f"                 {libc}(write.o):(.text)\n")
    return tree


def no_gpl_text(context, copy):
    # A target whose link takes GCC's libgcc.a, whose GPL-3 text is a file of
    # its own beside the copyright file; the SBOM sums the archive again.
    top = context.top()
    _without(os.path.join(copy, f"{top}.tar.gz"), "/licenses/gcc-12/GPL-3")
    with open(os.path.join(copy, f"{top}.tar.gz"), "rb") as f:
        data = f.read()

    def change(d):
        for p in d["packages"]:
            if p.get("packageFileName") == f"{top}.tar.gz":
                for c in p["checksums"]:
                    c["checksumValue"] = hashlib.new(c["algorithm"].lower(), data).hexdigest()
    _edit_sbom(context, copy, change)


# The musl targets: their runtimes come from a sysroot of runtimes/build-musl.

def no_musl_licence(context, copy):
    _without(os.path.join(copy, f"{context.top()}.tar.gz"),
             ("/licenses/musl", "/licenses/musl/copyright"))


def other_kernel(context, copy):
    def edit(name, data):
        if name.endswith("/README"):
            return re.sub(rb"Linux [0-9.]+ or later", b"Linux 2.4.0 or later", data)
        return data
    _edit_tar(os.path.join(copy, f"{context.top()}.tar.gz"), edit)


def no_static_musl(context, copy):
    def change(d):
        d["relationships"] = [
            r for r in d["relationships"] if not (
                r["relationshipType"] == "STATIC_LINK" and "musl" in r["relatedSpdxElement"])]
    _edit_sbom(context, copy, change)


def musl_of_debian_12(context, copy):
    def change(d):
        for package in d["packages"]:
            for ref in package.get("externalRefs", []):
                if ref["referenceLocator"].startswith("pkg:deb/debian/musl@"):
                    ref["referenceLocator"] = ref["referenceLocator"].replace(
                        "distro=debian-13", "distro=debian-12")
    _edit_sbom(context, copy, change)


def no_built_libcxx(context, copy):
    def change(d):
        gone = {f["SPDXID"] for f in d["files"] if f["fileName"].endswith("/libc++.a")}
        d["files"] = [f for f in d["files"] if f["SPDXID"] not in gone]
        d["relationships"] = [r for r in d["relationships"]
                              if not {r["spdxElementId"], r["relatedSpdxElement"]} & gone]
        # Its runtime, whose files were analysed, without it, as a writer
        # that left it out would write it: hasFiles and the verification code
        # of the files left.
        sha1 = {f["SPDXID"]: next(c["checksumValue"] for c in f["checksums"]
                                  if c["algorithm"] == "SHA1") for f in d["files"]}
        for p in d["packages"]:
            if set(p.get("hasFiles", [])) & gone:
                p["hasFiles"] = [h for h in p["hasFiles"] if h not in gone]
                p["packageVerificationCode"]["packageVerificationCodeValue"] = \
                    hashlib.sha1("".join(sorted(sha1[h] for h in p["hasFiles"]))
                                 .encode()).hexdigest()
    _edit_sbom(context, copy, change)


def other_libc_hash(context, copy):
    def change(d):
        for f in d["files"]:
            if f["fileName"].endswith("/libc.a"):
                for c in f["checksums"]:
                    if c["algorithm"] == "SHA256":
                        c["checksumValue"] = "0" * 64
    _edit_sbom(context, copy, change)


def unanalysed_musl(context, copy):
    def change(d):
        for p in d["packages"]:
            if p["name"] == "musl" and p.get("primaryPackagePurpose") == "LIBRARY":
                p["filesAnalyzed"] = False
                for field in ("hasFiles", "packageVerificationCode", "licenseInfoFromFiles"):
                    p.pop(field)
    _edit_sbom(context, copy, change)


def exception_as_licence(context, copy):
    def change(d):
        for p in d["packages"]:
            for field in ("licenseConcluded", "licenseDeclared"):
                if field in p:
                    p[field] = p[field].replace("Apache-2.0 WITH LLVM-exception",
                                                "Apache-2.0 AND LLVM-exception")
    _edit_sbom(context, copy, change)


def debian_name(context, copy):
    def change(d):
        for p in d["packages"]:
            if p["name"] == "musl" and p.get("primaryPackagePurpose") == "LIBRARY":
                p["licenseDeclared"] = p["licenseDeclared"].replace("MIT", "Expat")
    _edit_sbom(context, copy, change)


def undeclared_bsd(context, copy):
    # An arm target: its libc.a's memcpy.lo (src/string/arm/memcpy.S) is
    # BSD-2-Clause.
    def change(d):
        for p in d["packages"]:
            for field in ("licenseConcluded", "licenseDeclared"):
                if " AND BSD-2-Clause" in p.get(field, ""):
                    p[field] = p[field].replace(" AND BSD-2-Clause", "")
    _edit_sbom(context, copy, change)


# Windows.

def bare_line_ends(context, copy):
    path = os.path.join(copy, f"{context.top()}.zip")
    with zipfile.ZipFile(path) as z:
        entries = [(i, z.read(i)) for i in z.infolist()]
    with zipfile.ZipFile(path, "w") as z:
        for info, data in entries:
            if info.filename.endswith("README.txt"):
                data = data.replace(b"\r\n", b"\n")
            z.writestr(info, data)


def no_licence_texts(context, copy):
    _edit_sbom(context, copy, lambda d: d.pop("hasExtractedLicensingInfos"))


def cygwin_again(context, copy):
    def change(d):
        for p in d["packages"]:
            if p["name"] == "mingw-w64":
                p["licenseDeclared"] += " AND LicenseRef-Cygwin"
                p["licenseConcluded"] = p["licenseDeclared"]
        d["hasExtractedLicensingInfos"] = d.get("hasExtractedLicensingInfos", []) + [
            {"licenseId": "LicenseRef-Cygwin", "name": "Cygwin", "extractedText": "x"}]
    _edit_sbom(context, copy, change)


# wasm32-wasi: the module's archive and SBOM (check_wasm_*() of
# release/check-target.py).

def _edit_wasm_runtime(context, copy, name, change):
    """The wasm SBOM, with change(package) applied to the runtime NAME."""
    def change_document(d):
        for p in d["packages"]:
            if p["name"] == name:
                change(p)
    _edit_sbom(context, copy, change_document)


def _line_end_build(context):
    """A tree in the scratch directory holding greet.wasm built from a changed
    copy of main.cpp that writes a line end after Hello, and its link map."""
    main = os.path.join(context.work, "main.cpp")
    with open(os.path.join(context.source, "main.cpp"), encoding="utf-8") as f:
        text = f.read().replace('std::cout << "Hello";', 'std::cout << "Hello\\n";')
    with open(main, "w", encoding="utf-8") as f:
        f.write(text)
    tree = os.path.join(context.work, "wasm-tree")
    os.makedirs(tree, exist_ok=True)
    module = os.path.join(tree, "greet.wasm")
    # Compiled into the tree and linked with a link map there, as the build
    # does: the checker reads the map beside the module, and takes what the
    # tree holds for greet's own code.
    obj = os.path.join(tree, "main.o")
    link_map = os.path.join(tree, "greet.map")
    subprocess.run(["clang++-14", "--target=wasm32-wasi", "-std=c++17", "-Os", "-c",
                    "-o", obj, main], check=True)
    subprocess.run(["clang++-14", "--target=wasm32-wasi", "-Wl,--strip-all",
                    f"-Wl,--Map={link_map}", "-o", module, obj], check=True)
    return tree


def line_end_module(context, copy):
    tree = _line_end_build(context)
    with open(os.path.join(tree, "greet.wasm"), "rb") as f:
        module = f.read()
    _edit_tar(os.path.join(copy, f"{context.top()}.tar.gz"),
              lambda name, old: module if name.endswith("/greet.wasm") else old)


def line_end_module_and_build(context, copy):
    line_end_module(context, copy)
    return os.path.join(context.work, "wasm-tree")


def node_warns(context, copy):
    _edit_tar(os.path.join(copy, f"{context.top()}.tar.gz"),
              lambda name, data: data.replace(b"node --no-warnings ", b"node ")
              if name.endswith("/README") else data)


def no_wasi_libc_licence(context, copy):
    _without(os.path.join(copy, f"{context.top()}.tar.gz"), "/licenses/wasi-libc/copyright")


def other_wasi_libc(context, copy):
    _edit_wasm_runtime(context, copy, "wasi-libc",
                       lambda p: p.update(versionInfo=p["versionInfo"] + "+1"))


def wasi_libc_apache_text(context, copy):
    top = context.top()
    path = os.path.join(copy, f"{top}.tar.gz")
    members = _tar_members(path)
    with open("/usr/share/common-licenses/Apache-2.0", "rb") as f:
        text = f.read()
    info = tarfile.TarInfo(f"{top}/licenses/wasi-libc/Apache-2.0")
    info.size, info.mode, info.mtime = len(text), 0o644, members[0][0].mtime
    info.uname = info.gname = "root"
    members.append((info, text))
    _write_tar(path, sorted(members, key=lambda e: e[0].name))


def untaken_libcxxabi(context, copy):
    _edit_wasm_runtime(context, copy, "llvm-toolchain-14", lambda p: p.update(
        sourceInfo=p["sourceInfo"] + "; libc++abi.a (static) from libc++abi-14-dev-wasm32"))


def wasi_libc_apache(context, copy):
    def change(p):
        p["licenseDeclared"] += " AND Apache-2.0"
        p["licenseConcluded"] = p["licenseDeclared"]
    _edit_wasm_runtime(context, copy, "wasi-libc", change)


# The release as a whole (release/check-release.py): a broken copy is summed
# and signed again (_sum_and_sign) where the fault is not in the signatures
# themselves.

def dated_later(context, copy):
    # armel's: an archive that no source RPM holds, whose check comes first.
    # Only its README is dated later; the gzip header has no time.
    path = os.path.join(copy, f"{context.top('musl-armel')}.tar.gz")
    buffer = io.BytesIO()
    with tarfile.open(fileobj=buffer, mode="w") as t:
        for m, data in _tar_members(path):
            if m.name.endswith("/README"):
                m.mtime = context.epoch + 3600
            t.addfile(m, io.BytesIO(data) if data is not None else None)
    with open(path, "wb") as f:
        f.write(gzip.compress(buffer.getvalue(), mtime=0))
    _sum_and_sign(context, copy)


def bad_inrelease(context, copy):
    path = os.path.join(copy, "apt", "dists", "stable", "InRelease")
    with open(path, encoding="utf-8") as f:
        text = f.read()
    with open(path, "w", encoding="utf-8") as f:
        f.write(text.replace("Label: greet", "Label: gReet", 1))


def unsigned_repomd(context, copy):
    shutil.copy(os.path.join(copy, f"greet-{context.version}.tar.gz.asc"),
                os.path.join(copy, "rpm", "repodata", "repomd.xml.asc"))


def key_missing(context, copy):
    os.remove(os.path.join(copy, "greet-release-key.asc"))


def private_modes(context, copy):
    os.chmod(os.path.join(copy, "apt"), 0o700)
    os.chmod(os.path.join(copy, context.deb("musl-amd64")), 0o600)


def _musl_sboms(copy):
    return sorted(n for n in os.listdir(copy)
                  if re.fullmatch(r"greet-.*-linux-musl[a-z0-9]*\.spdx\.json", n))


def image_of_another(context, copy):
    # The first two musl SBOMs, each with the other's image.
    names = _musl_sboms(copy)[:2]
    documents = []
    for name in names:
        with open(os.path.join(copy, name), encoding="utf-8") as f:
            documents.append(json.load(f))
    images = [next(p for p in d["packages"] if p.get("primaryPackagePurpose") == "CONTAINER")
              for d in documents]
    images[0]["externalRefs"], images[1]["externalRefs"] = \
        images[1]["externalRefs"], images[0]["externalRefs"]
    for name, document in zip(names, documents):
        with open(os.path.join(copy, name), "w", encoding="utf-8") as f:
            json.dump(document, f)
    _sum_and_sign(context, copy)


def label_does_not_parse(context, copy):
    def change(d):
        for p in d["packages"]:
            if p.get("primaryPackagePurpose") == "APPLICATION":
                p["licenseConcluded"] = p["licenseConcluded"].replace("MIT", "Expat")
    _edit_json(os.path.join(copy, _musl_sboms(copy)[0]), change)
    _sum_and_sign(context, copy)


# The RPMs (release/rpm-packages): the x86_64 package made again, signed, from
# the source RPM's files with one changed (a changed copy of the spec, the
# archive or the copyright file), as rpmbuild makes it.

def _srpm(context):
    return os.path.join(context.dist, f"greet-{context.version}-1.src.rpm")


def _rpm_sources(context):
    """A fresh rpmbuild top directory whose SOURCES holds the source RPM's files."""
    top = os.path.join(context.work, "rpmbuild")
    shutil.rmtree(top, ignore_errors=True)
    sources = os.path.join(top, "SOURCES")
    os.makedirs(sources)
    cpio = subprocess.run(["rpm2cpio", _srpm(context)], check=True,
                          capture_output=True).stdout
    subprocess.run(["cpio", "-idm", "--quiet", "-D", sources], input=cpio, check=True)
    return top, sources


def _rpmbuild(context, top, mode, target, made, copy):
    """rpmbuild MODE of the spec in top's SOURCES; made, the package it
    writes, signed and put in the copy, summed and signed again."""
    subprocess.run(["rpmbuild", mode, "--nodeps", "--target", target, "--define",
                    f"_topdir {top}", os.path.join(top, "SOURCES", "greet.spec")], check=True,
                   capture_output=True, stdin=subprocess.DEVNULL,
                   env=dict(os.environ, HOME=top, SOURCE_DATE_EPOCH=str(context.epoch)))
    made = os.path.join(top, made)
    subprocess.run([os.path.join(context.source, "release", "sign"), "rpm", made], check=True,
                   env=_signing(context))
    shutil.copy(made, os.path.join(copy, os.path.basename(made)))
    _sum_and_sign(context, copy)


def _rpm_from(context, copy, change):
    """The x86_64 RPM made again from the source RPM's files, change(SOURCES)
    applied."""
    top, sources = _rpm_sources(context)
    change(sources)
    _rpmbuild(context, top, "-bb", "x86_64",
              os.path.join("RPMS", "x86_64", f"greet-{context.version}-1.x86_64.rpm"), copy)


def _edit_spec(sources, old, new):
    path = os.path.join(sources, "greet.spec")
    with open(path, encoding="utf-8") as f:
        text = f.read()
    if old not in text:
        raise SystemExit(f"check-release-checks: greet.spec has no '{old}' to change")
    with open(path, "w", encoding="utf-8") as f:
        f.write(text.replace(old, new, 1))


def rpm_other_greet(context, copy):
    version = context.version

    def change(sources):
        name = f"greet-{version}-x86_64-linux-musl"
        i686 = f"greet-{version}-i686-linux-musl"
        with tarfile.open(os.path.join(context.dist, f"{i686}.tar.gz")) as t:
            other = t.extractfile(f"{i686}/greet").read()
        _edit_tar(os.path.join(sources, f"{name}.tar.gz"),
                  lambda member, data: other if member == f"{name}/greet" else data)
    _rpm_from(context, copy, change)


def rpm_requires_libc(context, copy):
    _rpm_from(context, copy, lambda sources: _edit_spec(
        sources, "\nExclusiveArch:", "\nRequires:       libc.so.6()(64bit)\nExclusiveArch:"))


def rpm_other_licence(context, copy):
    _rpm_from(context, copy, lambda sources: _edit_spec(
        sources, "License:        %{greet_license}", "License:        MIT"))


def rpm_copyright_expat(context, copy):
    def change(sources):
        path = os.path.join(sources, f"greet-{context.version}-x86_64-linux-musl.copyright")
        with open(path, encoding="utf-8") as f:
            text = f.read()
        with open(path, "w", encoding="utf-8") as f:
            f.write(re.sub(r"\n\nFiles: usr/bin/greet\n.*?(?=\n\n)", "", text, flags=re.S))
    _rpm_from(context, copy, change)


def rpm_not_rebuilt(context, copy):
    _rpm_from(context, copy, lambda sources: _edit_spec(
        sources, "gzip -9nc %{SOURCE1}", "gzip -1nc %{SOURCE1}"))


def unsigned_rpm(context, copy):
    subprocess.run(["rpmsign", "--delsign",
                    os.path.join(copy, f"greet-{context.version}-1.x86_64.rpm")],
                   check=True, capture_output=True, stdin=subprocess.DEVNULL)
    _sum_and_sign(context, copy)


def srpm_other_archive(context, copy):
    version = context.version
    top, sources = _rpm_sources(context)
    shutil.copy(os.path.join(context.dist, f"greet-{version}-i686-linux-musl.tar.gz"),
                os.path.join(sources, f"greet-{version}-x86_64-linux-musl.tar.gz"))
    _rpmbuild(context, top, "-bs", "noarch",
              os.path.join("SRPMS", os.path.basename(_srpm(context))), copy)


# The distcheck (release/distcheck) of the copy's source tarball.

def no_main_cpp(context, copy):
    _without(os.path.join(copy, f"greet-{context.version}.tar.gz"), "/main.cpp")
