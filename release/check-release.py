#!/usr/bin/python3

# SPDX-FileCopyrightText: 2026 the greet authors
#
# SPDX-License-Identifier: MIT

"""Check the release as a whole: its key, signatures and SHA256SUMS.

    release/check-release.py --dist DIST --fingerprint FPR --epoch TIME --signed TIME
                             [--source-url URL]

DIST is the release's directory (release/make_release.py checks it before it
becomes dist/), FPR the fingerprint of the key that must have signed it,
--epoch the release's time (SOURCE_DATE_EPOCH: the newest changelog
entry's date) and --signed the time its signatures carry;
URL is where greet's source is published (GREET_SOURCE_URL), or empty for none.
Every check works from the files alone, as a user would, with a keyring of
its own that holds only greet-release-key.asc:

  - greet-release-key.asc is one public key, of fingerprint FPR;
  - greet-VERSION.tar.gz.asc and SHA256SUMS.asc are good signatures, by
    that key, of the tarball and of SHA256SUMS;
  - the source RPM greet-VERSION-1.src.rpm is signed by that key and holds
    the tarball's packaging/greet.spec and changelog, its table of RPM
    architectures and, for each, the release's musl archive and a copyright
    file; each binary RPM greet-VERSION-1.ARCH.rpm of the table is signed,
    names that source RPM, requires nothing but rpm's own features (no
    library: greet is static), has the License of its archive's SBOM, which
    is what its /usr/share/doc/greet/copyright resolves usr/bin/greet to
    (python3-debian), and holds the archive's greet byte for byte, its
    manual page and licence texts; rpmbuild --rebuild --nodeps of the source
    RPM on this machine's architecture (x86_64), with no SOURCE_DATE_EPOCH
    set, gives that package again but for its signature (the same header
    and payload digests), its greet the musl archive's;
  - SHA256SUMS lists every file of DIST but the key and the signatures,
    each once, with its SHA-256;
  - nothing is dated after the release's time: no entry of an archive, a
    .deb or an RPM (nor the RPM's build time), no SBOM date, the APT
    Release file's and the DNF repository's; and every signature is dated
    --signed, the release's time or the key's creation where that is later;
  - greet-VERSION-oci.tar is an OCI image layout whose every blob has the
    digest and size its descriptors give, tagged greet:VERSION, with one
    image per musl archive, of the platform its triple names: one layer
    holding exactly that archive's greet (0755) and licence texts, a
    config that starts /greet alone as a user other than root, with the
    right diff_ids, the release's time, and the SBOM's licence of greet;
    org.opencontainers.image.source is URL, an absolute URL, or absent
    where none is given;
  - apt/: dists/stable/InRelease is the Release file, with a good signature
    by the key; Release gives the right SHA-256 of every Packages(.gz) and
    the Packages of every architecture name its .deb in pool/ with its
    SHA-256; rpm/: repodata/repomd.xml.asc is a good signature of
    repomd.xml, whose files have their checksums, and every binary RPM of
    the release is in it.

Prints what it checked; exits non-zero on the first failure. Needs gpg,
rpmkeys, rpmbuild, rpm2cpio, cpio and python3-debian.
"""

import argparse
import datetime
import email.utils
import gzip
import hashlib
import importlib.util
import io
import json
import lzma
import os
import re
import shutil
import stat
import subprocess
import sys
import tarfile
import tempfile
import urllib.parse
import zipfile


def fail(message):
    sys.exit(f"check-release.py: {message}")


def ok(message):
    print(f"ok: {message}")


def check_licence_expression(text, where):
    """TEXT parses as an SPDX licence expression, strictly, by Debian's
    python3-license-expression with SPDX's licence list; a licence it does
    not list must be a LicenseRef- (as release/check-target.py checks the
    SBOMs' expressions)."""
    try:
        from license_expression import ExpressionError, get_spdx_licensing
    except ImportError:
        fail("python3-license-expression is needed to parse licence expressions: "
             "apt-get install python3-license-expression")
    licensing = get_spdx_licensing()
    try:
        parsed = licensing.parse(text, validate=False, strict=True)
    except ExpressionError as error:
        fail(f"{where}: '{text}' is not an SPDX licence expression: {error}")
    unknown = [k for k in licensing.unknown_license_keys(parsed) if not re.fullmatch(
        r"LicenseRef-[A-Za-z0-9.-]+", k)] if parsed is not None else ["nothing"]
    if unknown:
        fail(f"{where}: '{text}' is not an SPDX licence expression: {', '.join(unknown)} is "
             "neither a licence or exception SPDX lists nor a LicenseRef-")


# The files that check the others, and are not listed in SHA256SUMS.
KEY = "greet-release-key.asc"


def is_signature(name):
    return name == KEY or name.endswith(".asc") or name == "InRelease"


class Keyring:
    """A gpg home of its own, holding only the release's public key."""

    def __init__(self, key_file):
        self.home = tempfile.mkdtemp(prefix="greet-check-release.")
        self.gpg = ["gpg", "--batch", "--no-tty", "--homedir", self.home]
        result = subprocess.run(self.gpg + ["--import", key_file], capture_output=True,
                                text=True, stdin=subprocess.DEVNULL)
        if result.returncode:
            fail(f"{os.path.basename(key_file)} cannot be imported: {result.stderr.strip()}")
        listing = subprocess.run(self.gpg + ["--with-colons", "--list-keys"], check=True,
                                 capture_output=True, text=True).stdout
        self.keys = [line.split(":") for line in listing.splitlines() if line.startswith("pub:")]
        self.fingerprints = []
        lines = listing.splitlines()
        for i, line in enumerate(lines):
            if line.startswith("pub:") and i + 1 < len(lines) and lines[i + 1].startswith("fpr:"):
                self.fingerprints.append(lines[i + 1].split(":")[9])

    def created(self, fingerprint):
        listing = subprocess.run(self.gpg + ["--with-colons", "--list-keys", fingerprint],
                                 check=True, capture_output=True, text=True).stdout
        return int(next(line.split(":")[5] for line in listing.splitlines()
                        if line.startswith("pub:")))

    def verify(self, signature, data=None):
        """The fingerprint of the key that made a good signature, and its time."""
        command = self.gpg + ["--status-fd", "1", "--verify", signature] + ([data] if data else [])
        result = subprocess.run(command, capture_output=True, text=True,
                                stdin=subprocess.DEVNULL)
        good = re.search(r"^\[GNUPG:\] VALIDSIG (\S+) \S+ (\d+) ", result.stdout, re.M)
        if result.returncode or not good or "[GNUPG:] GOODSIG" not in result.stdout:
            return None, None
        return good.group(1), int(good.group(2))

    def close(self):
        subprocess.run(["gpgconf", "--homedir", self.home, "--kill", "all"],
                       capture_output=True, check=False)
        shutil.rmtree(self.home, ignore_errors=True)


def after(where, stamp, epoch):
    if stamp > epoch:
        fail(f"{where} is dated {stamp}, after the release's time {epoch}")


def check_tar(where, data, epoch):
    with tarfile.open(fileobj=io.BytesIO(data)) as t:
        for m in t.getmembers():
            after(f"{where}: {m.name}", m.mtime, epoch)


def check_dates(dist, epoch):
    """No file of the release, nor anything in one, dated after EPOCH."""
    count = 0
    for name in release_files(dist):
        path = os.path.join(dist, name)
        where = name
        if name.endswith(".tar.gz"):
            with open(path, "rb") as f:
                data = f.read()
            after(f"{where} (its gzip header)", int.from_bytes(data[4:8], "little"), epoch)
            check_tar(where, gzip.decompress(data), epoch)
        elif name.endswith(".zip"):
            with zipfile.ZipFile(path) as z:
                for info in z.infolist():
                    stamp = datetime.datetime(*info.date_time,
                                              tzinfo=datetime.timezone.utc).timestamp()
                    after(f"{where}: {info.filename}", int(stamp), epoch)
        elif name.endswith(".deb"):
            members = subprocess.run(["ar", "tv", path], check=True, capture_output=True,
                                     text=True).stdout
            for line in members.splitlines():
                # rw-r--r-- 0/0   4 Dec 20 12:00 2026 debian-binary
                m = re.search(r"(\w{3} +\d+ \d\d:\d\d \d{4}) (\S+)$", line)
                stamp = datetime.datetime.strptime(m.group(1), "%b %d %H:%M %Y").replace(
                    tzinfo=datetime.timezone.utc).timestamp()
                after(f"{where}: {m.group(2)}", int(stamp), epoch)
            for part in ("--ctrl-tarfile", "--fsys-tarfile"):
                check_tar(where, subprocess.run(["dpkg-deb", part, path], check=True,
                                                capture_output=True).stdout, epoch)
        elif name.endswith(".rpm"):
            times = subprocess.run(["rpm", "-qp", "--qf", "%{BUILDTIME}\n[%{FILEMTIMES}\n]",
                                    path], check=True, capture_output=True, text=True,
                                   stdin=subprocess.DEVNULL).stdout.split()
            for stamp in times:
                after(f"{where} (its build time or a file's)", int(stamp), epoch)
        elif name.endswith(".spdx.json"):
            with open(path, encoding="utf-8") as f:
                text = f.read()
            for stamp in re.findall(r'"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\dZ)"', text):
                moment = datetime.datetime.strptime(stamp, "%Y-%m-%dT%H:%M:%SZ").replace(
                    tzinfo=datetime.timezone.utc).timestamp()
                after(f"{where}: {stamp}", int(moment), epoch)
        elif name.endswith("/Release"):
            with open(path, encoding="utf-8") as f:
                date = re.search(r"^Date: (.+)$", f.read(), re.M).group(1)
            after(f"{where}: Date", int(email.utils.parsedate_to_datetime(date).timestamp()),
                  epoch)
        elif name.endswith("repomd.xml"):
            with open(path, encoding="utf-8") as f:
                for stamp in re.findall(r"<(?:revision|timestamp)>(\d+)<", f.read()):
                    after(f"{where}: a timestamp", int(stamp), epoch)
        else:
            continue
        count += 1
    ok(f"nothing in {count} archives, packages, SBOMs and repository files is dated after "
       f"{datetime.datetime.fromtimestamp(epoch, datetime.timezone.utc):%Y-%m-%d %H:%M:%S} UTC")


def check_repositories(dist, keyring, fingerprint, signed):
    # APT: InRelease, Release, Packages.
    suite = os.path.join(dist, "apt", "dists", "stable")
    signer, when = keyring.verify(os.path.join(suite, "InRelease"))
    if signer != fingerprint or when != signed:
        fail(f"apt/dists/stable/InRelease is not signed by {KEY} (at {signed})")
    clear = subprocess.run(keyring.gpg + ["--decrypt", os.path.join(suite, "InRelease")],
                           capture_output=True, stdin=subprocess.DEVNULL).stdout
    with open(os.path.join(suite, "Release"), "rb") as f:
        release = f.read()
    if clear != release:
        fail("apt/dists/stable/InRelease does not hold the Release file")
    text = release.decode()
    sums = dict((name, digest) for digest, _, name in
                re.findall(r"^ ([0-9a-f]{64}) +(\d+) (\S+)$", text, re.M))
    architectures = re.search(r"^Architectures: (.+)$", text, re.M).group(1).split()
    debs = sorted(n for n in os.listdir(dist) if n.endswith(".deb"))
    for arch in architectures:
        for index in ("Packages", "Packages.gz"):
            name = f"main/binary-{arch}/{index}"
            path = os.path.join(suite, name)
            if sums.get(name) != sha256_of(path):
                fail(f"apt: Release gives no or another SHA-256 of {name}")
        with open(os.path.join(suite, f"main/binary-{arch}/Packages"), encoding="utf-8") as f:
            stanzas = f.read().strip().split("\n\n")
        for stanza in stanzas:
            filename = re.search(r"^Filename: (\S+)$", stanza, re.M).group(1)
            digest = re.search(r"^SHA256: (\S+)$", stanza, re.M).group(1)
            if sha256_of(os.path.join(dist, "apt", filename)) != digest or sha256_of(
                    os.path.join(dist, os.path.basename(filename))) != digest:
                fail(f"apt: {filename} is not the release's {os.path.basename(filename)}")
    if sorted(architectures) != sorted(n.rsplit("_", 1)[1][:-len(".deb")] for n in debs):
        fail(f"apt: the architectures {architectures} are not those of the .debs {debs}")
    ok(f"apt/: InRelease signed by {KEY}, {len(architectures)} architectures")
    # DNF: repomd.xml and its signature, the files it names.
    repodata = os.path.join(dist, "rpm", "repodata")
    signer, when = keyring.verify(os.path.join(repodata, "repomd.xml.asc"),
                                  os.path.join(repodata, "repomd.xml"))
    if signer != fingerprint or when != signed:
        fail(f"rpm/repodata/repomd.xml.asc is not a signature of repomd.xml by {KEY}")
    with open(os.path.join(repodata, "repomd.xml"), encoding="utf-8") as f:
        repomd = f.read()
    for digest, href in re.findall(
            r'<checksum type="sha256">([0-9a-f]{64})</checksum>\s*<open-checksum[^>]*>[^<]*'
            r'</open-checksum>\s*<location href="([^"]+)"', repomd):
        if sha256_of(os.path.join(dist, "rpm", href)) != digest:
            fail(f"rpm: {href} has not the SHA-256 repomd.xml gives")
    primary = re.search(r'<location href="(repodata/[^"]*primary\.xml[^"]*)"', repomd).group(1)
    with open(os.path.join(dist, "rpm", primary), "rb") as f:
        data = f.read()
    data = lzma.decompress(data) if primary.endswith(".xz") else gzip.decompress(data)
    in_repo = sorted(re.findall(r'<location href="([^"]+\.rpm)"', data.decode()))
    rpms = sorted(n for n in os.listdir(dist) if n.endswith(".rpm") and not n.endswith(".src.rpm"))
    if in_repo != rpms:
        fail(f"rpm: the repository holds {in_repo}, the release {rpms}")
    for name in rpms:
        if sha256_of(os.path.join(dist, "rpm", name)) != sha256_of(os.path.join(dist, name)):
            fail(f"rpm: {name} is not the release's")
    ok(f"rpm/: repomd.xml signed by {KEY}, {len(rpms)} packages")


def sha256_of(path):
    if not os.path.isfile(path):
        return None
    with open(path, "rb") as f:
        return hashlib.sha256(f.read()).hexdigest()


def release_files(dist):
    """Every file under DIST, as a path relative to it."""
    found = []
    for root, _, files in os.walk(dist):
        for name in files:
            found.append(os.path.relpath(os.path.join(root, name), dist))
    return sorted(found)


def check_modes(dist):
    """Every file of the release is 0644 and every directory 0755, so that
    whoever publishes dist/ can serve all of it, whatever the umask it was
    made with."""
    for where, dirs, files in os.walk(dist):
        for name, want in [(d, 0o755) for d in dirs] + [(f, 0o644) for f in files]:
            path = os.path.join(where, name)
            mode = stat.S_IMODE(os.lstat(path).st_mode)
            if mode != want:
                fail(f"{os.path.relpath(path, dist)} has mode {mode:04o}, not {want:04o}")
    mode = stat.S_IMODE(os.stat(dist).st_mode)
    if mode != 0o755:
        fail(f"{dist} has mode {mode:04o}, not 0755")
    ok("every file of the release is 0644 and every directory 0755")


# What each musl program's image must name as its platform, worked out from
# the triple, and the ELF header its program must have there: machine,
# class (1: 32-bit, 2: 64-bit) and byte order (1: little, 2: big).
OCI_PLATFORMS = {
    "x86_64-linux-musl": ({"architecture": "amd64", "os": "linux"}, 62, 2, 1),
    "aarch64-linux-musl": ({"architecture": "arm64", "os": "linux", "variant": "v8"}, 183, 2, 1),
    "arm-linux-musleabi": ({"architecture": "arm", "os": "linux", "variant": "v5"}, 40, 1, 1),
    "arm-linux-musleabihf": ({"architecture": "arm", "os": "linux", "variant": "v7"}, 40, 1, 1),
    "i686-linux-musl": ({"architecture": "386", "os": "linux"}, 3, 1, 1),
    "mips64el-linux-muslabi64": ({"architecture": "mips64le", "os": "linux"}, 8, 2, 1),
    "mipsel-linux-musl": ({"architecture": "mipsle", "os": "linux"}, 8, 1, 1),
    "powerpc64le-linux-musl": ({"architecture": "ppc64le", "os": "linux"}, 21, 2, 1),
    "riscv64-linux-musl": ({"architecture": "riscv64", "os": "linux"}, 243, 2, 1),
    "s390x-linux-musl": ({"architecture": "s390x", "os": "linux"}, 22, 2, 2),
}
OCI_INDEX = "application/vnd.oci.image.index.v1+json"
OCI_MANIFEST = "application/vnd.oci.image.manifest.v1+json"
OCI_CONFIG = "application/vnd.oci.image.config.v1+json"
OCI_LAYER = "application/vnd.oci.image.layer.v1.tar+gzip"


def source_url_problem(value):
    """Why value is not an absolute URL (scheme://host/...), or None."""
    parts = urllib.parse.urlsplit(value)
    if not re.fullmatch(r"[a-z][a-z0-9+.-]*", parts.scheme) or not parts.netloc \
            or re.search(r"\s", value):
        return "not a URL (scheme://host/...)"
    return None


def check_source_annotation(where, annotations, source_url):
    """org.opencontainers.image.source, where present, is an absolute URL,
    and is the URL the release was given, or absent where it was given none."""
    key = "org.opencontainers.image.source"
    if key in annotations:
        problem = source_url_problem(annotations[key])
        if problem:
            fail(f"{where}: {key} is {annotations[key]!r}, {problem}")
    if annotations.get(key, "") != source_url:
        given = repr(annotations[key]) if key in annotations else "left out"
        fail(f"{where}: {key} is {given}, but the release's source URL "
             f"(GREET_SOURCE_URL) is {source_url or 'not given'!r}")


def check_oci_image(dist, version, epoch, source_url=""):
    """greet-VERSION-oci.tar: an OCI image layout of one image per musl
    archive, each holding that archive's greet and licence texts alone."""
    name = f"greet-{version}-oci.tar"
    where = lambda what: f"{name}: {what}"
    musl = sorted(m.group(1) for m in (
        re.fullmatch(rf"greet-{re.escape(version)}-(.+-linux-musl[a-z0-9]*)\.tar\.gz", n)
        for n in os.listdir(dist)) if m)
    if not musl:
        fail("the release has no musl archive to make an image of")
    if not os.path.isfile(os.path.join(dist, name)):
        fail(f"no {name}")
    stamp = datetime.datetime.fromtimestamp(epoch, datetime.timezone.utc).strftime(
        "%Y-%m-%dT%H:%M:%SZ")
    files, blobs = oci_layout(dist, name, epoch, where)
    referenced = set()

    def blob(descriptor, media_type):
        if descriptor.get("mediaType") != media_type:
            fail(where(f"{descriptor.get('digest')} is a {descriptor.get('mediaType')}, "
                       f"not a {media_type}"))
        data = blobs.get(descriptor.get("digest"))
        if data is None or descriptor.get("size") != len(data):
            fail(where(f"{descriptor.get('digest')} is not a blob of {descriptor.get('size')} "
                       "bytes in the layout"))
        referenced.add(descriptor["digest"])
        return data

    def document(descriptor, media_type):
        value = json.loads(blob(descriptor, media_type))
        if value.get("schemaVersion") != 2 or value.get("mediaType") != media_type:
            fail(where(f"{descriptor['digest']} is not a {media_type} of schemaVersion 2"))
        return value

    top = json.loads(files["index.json"])
    if top.get("schemaVersion") != 2 or len(top.get("manifests", [])) != 1:
        fail(where("index.json does not name one image index"))
    ref = top["manifests"][0].get("annotations", {}).get("org.opencontainers.image.ref.name")
    if ref != f"greet:{version}":
        fail(where(f"index.json names its index {ref!r}, not 'greet:{version}'"))
    index = document(top["manifests"][0], OCI_INDEX)
    check_source_annotation(where("the index"), index.get("annotations", {}), source_url)
    platforms = [d.get("platform") for d in index["manifests"]]
    wanted = {triple: OCI_PLATFORMS[triple][0] for triple in musl if triple in OCI_PLATFORMS}
    if sorted(map(canonical_json, platforms)) != sorted(map(canonical_json, wanted.values())) \
            or len(wanted) != len(musl):
        fail(where(f"the index's platforms are {platforms}; the musl archives {musl} want "
                   f"{sorted(wanted.values(), key=canonical_json)}"))
    for descriptor in index["manifests"]:
        triple = next(t for t, p in wanted.items() if p == descriptor["platform"])
        top_dir = f"greet-{version}-{triple}"
        image = f"{name} ({triple})"
        manifest = document(descriptor, OCI_MANIFEST)
        check_image_annotations(dist, top_dir, image, manifest, descriptor, version, stamp,
                                source_url)
        layer = check_image_config(image, manifest, descriptor, stamp, blob)
        check_image_layer(dist, top_dir, image, layer, epoch, triple)
    unused = sorted(set(blobs) - referenced)
    if unused:
        fail(where(f"blobs that nothing names: {unused}"))
    ok(f"{name}: an image index tagged greet:{version} of {len(musl)} images, one per musl "
       f"archive, each /greet and its licence texts, with every blob's digest and size, "
       f"each named by its program's SBOM")


def oci_layout(dist, name, epoch, where):
    """The files of the image layout NAME, by path, and its blobs, by digest:
    each entry owned by root and of the release's time, each blob of the
    digest it is named by, and nothing else but oci-layout and index.json."""
    files, dirs = {}, set()
    with tarfile.open(os.path.join(dist, name), mode="r:") as t:
        for m in t.getmembers():
            if m.uid or m.gid or m.mtime != epoch:
                fail(where(f"{m.name} is owned by {m.uid}:{m.gid} and dated {m.mtime}, "
                           f"not 0:0 and the release's time {epoch}"))
            if m.isdir():
                dirs.add(m.name)
            elif m.isfile() and m.name not in files:
                files[m.name] = t.extractfile(m).read()
            else:
                fail(where(f"{m.name} is neither a directory nor a file named once"))
    blobs = {}
    for path, data in files.items():
        m = re.fullmatch(r"blobs/sha256/([0-9a-f]{64})", path)
        if m:
            if hashlib.sha256(data).hexdigest() != m.group(1):
                fail(where(f"{path} has the SHA-256 {hashlib.sha256(data).hexdigest()}"))
            blobs["sha256:" + m.group(1)] = data
        elif path not in ("oci-layout", "index.json"):
            fail(where(f"{path} is not a file of an image layout"))
    if dirs != {"blobs", "blobs/sha256"} or "index.json" not in files:
        fail(where(f"directories {sorted(dirs)}, and no index.json or not only blobs/sha256"))
    if json.loads(files.get("oci-layout", b"{}")) != {"imageLayoutVersion": "1.0.0"}:
        fail(where("oci-layout is not that of image-spec 1.0.0 and later"))
    return files, blobs


def check_image_annotations(dist, top_dir, image, manifest, descriptor, version, stamp,
                            source_url):
    """The image's manifest is named by its program's SBOM, and its labels give
    the version, the release's time, the title, the SBOM's licence of greet,
    the source URL and the commit."""
    with open(os.path.join(dist, f"{top_dir}.spdx.json"), encoding="utf-8") as f:
        sbom = json.load(f)
    licence = next(p["licenseConcluded"] for p in sbom["packages"]
                   if p.get("primaryPackagePurpose") == "APPLICATION")
    # The image's licences label must be this, and so parse.
    check_licence_expression(licence, f"{top_dir}.spdx.json: greet's licence, which "
                             f"{image}'s org.opencontainers.image.licenses must be")
    check_image_in_sbom(sbom, f"{top_dir}.spdx.json", descriptor, version)
    notes = manifest.get("annotations", {})
    want = {"org.opencontainers.image.version": version,
            "org.opencontainers.image.created": stamp,
            "org.opencontainers.image.title": "greet",
            "org.opencontainers.image.licenses": licence}
    for key, value in want.items():
        if notes.get(key) != value:
            fail(f"{image}: {key} is {notes.get(key)!r}, not {value!r}")
    check_source_annotation(image, notes, source_url)
    if not re.fullmatch(r"[0-9a-f]{40}", notes.get("org.opencontainers.image.revision", "")):
        fail(f"{image}: org.opencontainers.image.revision is not a commit")


def check_image_config(image, manifest, descriptor, stamp, blob):
    """The image's config: of its platform, of the release's time, starting
    /greet alone as a user other than root, with its one layer's diff_id.
    Returns that layer, uncompressed (BLOB gives a descriptor's bytes)."""
    config = json.loads(blob(manifest.get("config", {}), OCI_CONFIG))
    run = config.get("config", {})
    user = run.get("User", "")
    if any(config.get(k) != v for k, v in descriptor["platform"].items()) \
            or config.get("created") != stamp or run.get("Entrypoint") != ["/greet"] \
            or "Cmd" in run or not re.fullmatch(r"[1-9][0-9]*(:[0-9]+)?", user):
        fail(f"{image}: the config is not of {descriptor['platform']}, created {stamp}, "
             f"starting /greet alone as a user other than root: {run}")
    if len(manifest.get("layers", [])) != 1:
        fail(f"{image}: not one layer")
    layer = gzip.decompress(blob(manifest["layers"][0], OCI_LAYER))
    diff_id = "sha256:" + hashlib.sha256(layer).hexdigest()
    if config.get("rootfs") != {"type": "layers", "diff_ids": [diff_id]}:
        fail(f"{image}: rootfs.diff_ids is not [{diff_id}]: {config.get('rootfs')}")
    return layer


def check_image_layer(dist, top_dir, image, layer, epoch, triple):
    """The image's layer holds its archive's greet, an ELF program of the
    triple's machine, and licence texts, and nothing else."""
    want_files = {}
    with tarfile.open(os.path.join(dist, f"{top_dir}.tar.gz")) as t:
        for m in t.getmembers():
            inside = m.name[len(top_dir) + 1:]
            if m.isfile() and inside == "greet":
                want_files["greet"] = (0o755, t.extractfile(m).read())
            elif m.isfile() and inside == "LICENSE":
                want_files["licenses/LICENSE"] = (0o644, t.extractfile(m).read())
            elif m.isfile() and inside.startswith("licenses/"):
                want_files[inside] = (0o644, t.extractfile(m).read())
    got_files = {}
    with tarfile.open(fileobj=io.BytesIO(layer), mode="r:") as t:
        for m in t.getmembers():
            path = m.name[2:] if m.name.startswith("./") else m.name.lstrip("/")
            if m.uid or m.gid or m.mtime > epoch:
                fail(f"{image}: /{path} is owned by {m.uid}:{m.gid} or dated after {epoch}")
            if m.isdir() and path.startswith("licenses") and m.mode == 0o755:
                continue
            if not m.isfile() or path in got_files:
                fail(f"{image}: /{path} is not a file named once, or a licenses/ directory "
                     "of mode 0755")
            got_files[path] = (m.mode, t.extractfile(m).read())
    differ = sorted(p for p in set(got_files) | set(want_files)
                    if got_files.get(p) != want_files.get(p))
    if differ:
        fail(f"{image}: the layer's {', '.join('/' + p for p in differ)} is not, or not "
             f"only, {top_dir}.tar.gz's greet (0755) and licence texts (0644), byte for byte")
    machine, elf_class, order = OCI_PLATFORMS[triple][1:]
    head = got_files["greet"][1][:20]
    if head[:4] != b"\x7fELF" or head[4] != elf_class or head[5] != order or \
            int.from_bytes(head[18:20], "little" if order == 1 else "big") != machine:
        fail(f"{image}: /greet is not an ELF program of machine {machine}")


def check_image_in_sbom(sbom, name, descriptor, version):
    """The SBOM of a musl program names the image that holds it: one CONTAINER
    package whose package URL is that image's manifest digest, for its
    architecture and tagged with the version, and which CONTAINS the program."""
    program = next(p["SPDXID"] for p in sbom["packages"]
                   if p.get("primaryPackagePurpose") == "APPLICATION")
    images = [p for p in sbom["packages"] if p.get("primaryPackagePurpose") == "CONTAINER"]
    want = (f"pkg:oci/greet@{descriptor['digest'].replace(':', '%3A')}"
            f"?arch={descriptor['platform']['architecture']}&tag={version}")
    purls = [r["referenceLocator"] for p in images for r in p.get("externalRefs", [])
             if r.get("referenceType") == "purl"]
    if len(images) != 1 or purls != [want]:
        fail(f"{name}: does not name the image of its program, {want}, as its one container "
             f"package (it names {purls})")
    relations = {(r["spdxElementId"], r["relationshipType"], r["relatedSpdxElement"])
                 for r in sbom["relationships"]}
    image = images[0]["SPDXID"]
    if (image, "CONTAINS", program) not in relations or (
            "SPDXRef-DOCUMENT", "DESCRIBES", image) not in relations:
        fail(f"{name}: its container package {image} is not described as holding {program}")


def canonical_json(value):
    return json.dumps(value, sort_keys=True)


def check_target_module():
    """release/check-target.py, for its reading of licences in Debian's terms."""
    path = os.path.join(os.path.dirname(os.path.abspath(__file__)), "check-target.py")
    spec = importlib.util.spec_from_file_location("check_target", path)
    module = importlib.util.module_from_spec(spec)
    spec.loader.exec_module(module)
    return module


def rpm_signed(path, key_file):
    """rpm -K's verdict on a package, with only the release's key imported."""
    with tempfile.TemporaryDirectory() as db:
        subprocess.run(["rpmkeys", "--dbpath", db, "--import", key_file], check=True,
                       capture_output=True, stdin=subprocess.DEVNULL)
        checked = subprocess.run(["rpmkeys", "--dbpath", db, "-K", path],
                                 capture_output=True, text=True, stdin=subprocess.DEVNULL)
    return checked.stdout.strip() == f"{path}: digests signatures OK", checked.stdout.strip()


def rpm_files(path):
    """The files of an RPM package, by path (./usr/...) to their bytes (None: a directory)."""
    files = {}
    with tempfile.TemporaryDirectory() as unpacked:
        cpio = subprocess.run(["rpm2cpio", path], check=True, capture_output=True).stdout
        subprocess.run(["cpio", "-idm", "--quiet", "-D", unpacked], input=cpio, check=True,
                       capture_output=True)
        for directory, names, files_here in os.walk(unpacked):
            for n in names:
                files[os.path.relpath(os.path.join(directory, n), unpacked)] = None
            for n in files_here:
                with open(os.path.join(directory, n), "rb") as f:
                    files[os.path.relpath(os.path.join(directory, n), unpacked)] = f.read()
    return files


def rpm_query(path):
    """NAME VERSION RELEASE ARCH, License, prefixes, source RPM, the digests of
    the header and of the payload (the files), Requires."""
    query = subprocess.run(
        ["rpm", "-qp", "--queryformat", "%{NAME} %{VERSION} %{RELEASE} %{ARCH}|%{LICENSE}"
         "|%{PREFIXES}|%{SOURCERPM}|%{SHA256HEADER} %{PAYLOADDIGEST}|[%{REQUIRENAME}\n]", path],
        check=True, capture_output=True, text=True, stdin=subprocess.DEVNULL).stdout
    nvra, licence, prefixes, source, payload, requires = query.split("|")
    return nvra, licence, prefixes, source, payload, requires.split()


def check_rpms(dist, tarball, version, key_file, epoch):
    """The source RPM of the musl archives, and each binary RPM rebuilt from it
    (release/rpm-packages, packaging/greet.spec)."""
    srpm_name = f"greet-{version}-1.src.rpm"
    srpm = os.path.join(dist, srpm_name)
    table, tarball_files = check_source_rpm(dist, tarball, version, key_file, epoch, srpm)

    debian_terms = check_target_module().debian_licence_terms
    rpms = sorted(n for n in os.listdir(dist) if n.endswith(".rpm") and n != srpm_name)
    if rpms != sorted(f"greet-{version}-1.{arch}.rpm" for arch, _, _ in table):
        fail(f"the release's binary RPMs are {rpms}, its source RPM's table names "
             f"{[arch for arch, _, _ in table]}")
    payloads = {}
    for arch, triple, table_licence in table:
        payloads[arch] = check_binary_rpm(dist, tarball, version, key_file, srpm_name,
                                          (arch, triple, table_licence), tarball_files,
                                          debian_terms)
    check_rpm_rebuild(dist, version, srpm, table, payloads)


def check_source_rpm(dist, tarball, version, key_file, epoch, srpm):
    """The source RPM is signed, and holds the tarball's spec and changelog,
    its table of RPM architectures and, for each, the release's musl archive
    and a copyright file. Returns the table's lines (arch, triple, licence)
    and the tarball's spec and changelog, by name."""
    srpm_name = os.path.basename(srpm)
    if not os.path.isfile(srpm):
        fail(f"no {srpm_name}")
    signed, says = rpm_signed(srpm, key_file)
    if not signed:
        fail(f"{srpm_name} is not signed by {KEY}: {says}")
    # What it holds: the table, and each line's archive (the release's) and
    # copyright file; the changelog and the spec, the tarball's.
    held = {k: v for k, v in rpm_files(srpm).items() if v is not None}
    table_name = f"greet-{version}-rpm-targets.txt"
    if table_name not in held:
        fail(f"{srpm_name} holds no {table_name}")
    lines = held[table_name].decode().splitlines()
    if f"SOURCE_DATE_EPOCH={epoch}" not in lines:
        fail(f"{srpm_name}: its {table_name} does not give the release's time {epoch}")
    table = [line.split(None, 2) for line in lines if not line.startswith("SOURCE_DATE_EPOCH=")]
    with tarfile.open(os.path.join(dist, tarball)) as t:
        top = f"greet-{version}"
        tarball_files = {n: t.extractfile(f"{top}/{p}").read() for n, p in
                         (("greet.spec", "packaging/greet.spec"), ("changelog", "changelog"))}
    want = {table_name, *tarball_files}
    for arch, triple, licence in table:
        want |= {f"greet-{version}-{triple}.tar.gz", f"greet-{version}-{triple}.copyright"}
    if sorted(held) != sorted(want):
        fail(f"{srpm_name} holds {sorted(held)}, not {sorted(want)}")
    for name, data in tarball_files.items():
        if held[name] != data:
            fail(f"{srpm_name}: its {name} is not the one in {tarball}")
    for arch, triple, licence in table:
        with open(os.path.join(dist, f"greet-{version}-{triple}.tar.gz"), "rb") as f:
            if held[f"greet-{version}-{triple}.tar.gz"] != f.read():
                fail(f"{srpm_name}: its greet-{version}-{triple}.tar.gz is not the release's")
    ok(f"{srpm_name}: signed, the release's {len(table)} musl archives, the tarball's spec")
    return table, tarball_files


def check_binary_rpm(dist, tarball, version, key_file, srpm_name, row, tarball_files,
                     debian_terms):
    """One binary RPM of the source RPM's table (ROW: arch, triple, licence):
    signed, from that source RPM, requiring no library, with its SBOM's
    licence and its archive's files. Returns its header and payload digests."""
    arch, triple, table_licence = row
    name = f"greet-{version}-1.{arch}.rpm"
    path = os.path.join(dist, name)
    signed, says = rpm_signed(path, key_file)
    if not signed:
        fail(f"{name} is not signed by {KEY}: rpm -K says '{says}'")
    nvra, licence, prefixes, source, payload, requires = rpm_query(path)
    if nvra != f"greet {version} 1 {arch}":
        fail(f"{name}: name, version, release and arch are '{nvra}'")
    if source != srpm_name:
        fail(f"{name}: names the source RPM {source}, not {srpm_name}")
    if prefixes != "(none)":
        fail(f"{name}: is relocatable (prefixes {prefixes})")
    # Nothing but rpm's own features: a static greet needs no library.
    needs = [r for r in requires if not r.startswith("rpmlib(")]
    if needs:
        fail(f"{name} requires {', '.join(needs)}: its greet is static and needs no library")
    archive_name = f"greet-{version}-{triple}.tar.gz"
    check_rpm_licence(dist, name, version, triple, licence, table_licence)
    files = check_rpm_files(dist, name, path, version, triple, tarball, tarball_files)
    check_rpm_copyright(name, files, licence, debian_terms)
    ok(f"{name}: signed, the greet of {archive_name}, License {licence} as its SBOM "
       f"and copyright file say, requires no library")
    return payload


def check_rpm_licence(dist, name, version, triple, licence, table_licence):
    """The RPM's License, and the source RPM's table's, are its greet's licence
    in the SBOM of its archive."""
    sbom_name = f"greet-{version}-{triple}.spdx.json"
    with open(os.path.join(dist, sbom_name), encoding="utf-8") as f:
        sbom_licence = next(p["licenseConcluded"] for p in json.load(f)["packages"]
                            if p.get("primaryPackagePurpose") == "APPLICATION")
    # The SBOM's licence is an SPDX expression first, then the RPM's.
    check_licence_expression(sbom_licence, f"{sbom_name}: greet's licence")
    if licence != sbom_licence or table_licence != sbom_licence:
        fail(f"{name}: License is '{licence}', the SBOM's of its greet ({sbom_name}) "
             f"'{sbom_licence}'")


def check_rpm_files(dist, name, path, version, triple, tarball, tarball_files):
    """The RPM at PATH holds its archive's files and the tarball's changelog,
    and nothing else but its copyright file. Returns its files, by path."""
    archive_name = f"greet-{version}-{triple}.tar.gz"
    # The same files as the archive's: greet byte for byte, its manual
    # page, LICENSE and licence texts; and the copyright file and changelog.
    with tarfile.open(os.path.join(dist, archive_name)) as t:
        prefix = f"greet-{version}-{triple}/"
        archive = {m.name[len(prefix):]: (t.extractfile(m).read() if m.isfile() else None)
                   for m in t.getmembers() if m.name.startswith(prefix)}
    files = rpm_files(path)
    licences = "usr/share/licenses/greet/"
    expected = {"usr", "usr/bin", "usr/share", "usr/share/man", "usr/share/man/man1",
                "usr/share/doc", "usr/share/licenses", "usr/bin/greet",
                "usr/share/man/man1/greet.1.gz", "usr/share/doc/greet",
                "usr/share/doc/greet/copyright", "usr/share/doc/greet/changelog.gz",
                licences.rstrip("/"), licences + "LICENSE"}
    expected |= {licences + n[len("licenses/"):] for n in archive if n.startswith("licenses/")}
    if sorted(files) != sorted(expected):
        fail(f"{name}: holds {sorted(set(files) - expected)} and lacks "
             f"{sorted(expected - set(files))}")
    if files["usr/bin/greet"] != archive["greet"]:
        fail(f"{name}: /usr/bin/greet is not the greet of {archive_name}")
    for path_in_rpm, data in ((licences + "LICENSE", archive["LICENSE"]),
                              *((licences + n[len("licenses/"):], d) for n, d in archive.items()
                                if n.startswith("licenses/"))):
        if files[path_in_rpm] != data:
            fail(f"{name}: /{path_in_rpm} is not that of {archive_name}")
    if gzip.decompress(files["usr/share/man/man1/greet.1.gz"]) != archive["greet.1"]:
        fail(f"{name}: its manual page is not that of {archive_name}")
    if gzip.decompress(files["usr/share/doc/greet/changelog.gz"]) != tarball_files["changelog"]:
        fail(f"{name}: its changelog is not that of {tarball}")
    return files


def check_rpm_copyright(name, files, licence, debian_terms):
    """The RPM's copyright file, read as Debian's tools read it (python3-debian,
    strictly): usr/bin/greet is under exactly the License tag's licences,
    and every licence text it names is in the package."""
    from debian.copyright import Copyright, MachineReadableFormatError
    text = files["usr/share/doc/greet/copyright"].decode()
    try:
        paragraph = Copyright(io.StringIO(text), strict=True).find_files_paragraph(
            "usr/bin/greet")
    except (MachineReadableFormatError, ValueError) as error:
        fail(f"{name}: /usr/share/doc/greet/copyright is not machine-readable: {error}")
    resolved = paragraph.license.synopsis if paragraph else "(no paragraph)"
    if set(resolved.split(" and ")) != debian_terms(licence):
        fail(f"{name}: usr/bin/greet resolves to '{resolved}' in /usr/share/doc/greet/"
             f"copyright, not to the License tag's '{licence}'")
    for named in re.findall(r"/usr/share/licenses/greet/\S+", text):
        if named[1:] not in files:
            fail(f"{name}: its copyright file names {named}, which it does not hold")


def check_rpm_rebuild(dist, version, srpm, table, payloads):
    """Rebuilt from the signed source RPM as anyone would (rpmbuild --rebuild
    --nodeps, on this machine's architecture, no SOURCE_DATE_EPOCH set):
    the same greet, and the released package but for its signature (the
    same header and files). PAYLOADS: the released RPMs' digests, by arch."""
    srpm_name = os.path.basename(srpm)
    machine = subprocess.run(["rpm", "--eval", "%{_target_cpu}"], check=True,
                             capture_output=True, text=True).stdout.strip()
    rows = [row for row in table if row[0] == machine]
    if not rows:
        ok(f"{srpm_name}: not rebuilt here: this {machine} machine has no RPM of the release")
        return
    arch, triple, _ = rows[0]
    name = f"greet-{version}-1.{arch}.rpm"
    with tempfile.TemporaryDirectory() as home:
        env = dict(os.environ, HOME=home, LC_ALL="C", TZ="UTC")
        env.pop("SOURCE_DATE_EPOCH", None)
        result = subprocess.run(["rpmbuild", "--rebuild", "--nodeps", "--define",
                                 f"_topdir {home}/rpmbuild", srpm], capture_output=True,
                                text=True, env=env, stdin=subprocess.DEVNULL)
        rebuilt = os.path.join(home, "rpmbuild", "RPMS", arch, name)
        if result.returncode or not os.path.isfile(rebuilt):
            fail(f"rpmbuild --rebuild {srpm_name} made no {name}: {result.stderr[-2000:]}")
        greet = rpm_files(rebuilt)["usr/bin/greet"]
        payload = rpm_query(rebuilt)[4]
    with tarfile.open(os.path.join(dist, f"greet-{version}-{triple}.tar.gz")) as t:
        if greet != t.extractfile(f"greet-{version}-{triple}/greet").read():
            fail(f"rpmbuild --rebuild {srpm_name} gives a greet that is not that of "
                 f"greet-{version}-{triple}.tar.gz")
    if payload != payloads[arch]:
        fail(f"rpmbuild --rebuild {srpm_name} gives another {name} than the release's: "
             f"header and payload digests {payload}, the release's {payloads[arch]}")
    ok(f"rpmbuild --rebuild {srpm_name}: {name}, the same header and files but for the "
       f"signature, greet that of greet-{version}-{triple}.tar.gz")


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--dist", required=True)
    parser.add_argument("--fingerprint", required=True)
    parser.add_argument("--epoch", type=int, required=True)
    parser.add_argument("--signed", type=int, required=True)
    parser.add_argument("--source-url", default="")
    args = parser.parse_args()
    dist = args.dist
    tarballs = [n for n in os.listdir(dist) if re.fullmatch(r"greet-[0-9][^-]*\.tar\.gz", n)]
    if len(tarballs) != 1:
        fail(f"{dist} holds no one source tarball greet-VERSION.tar.gz")
    tarball = tarballs[0]

    key_file = os.path.join(dist, KEY)
    if not os.path.isfile(key_file):
        fail(f"no {KEY}")
    keyring = Keyring(key_file)
    try:
        if keyring.fingerprints != [args.fingerprint]:
            fail(f"{KEY} holds the keys {keyring.fingerprints}, not the one key "
                 f"{args.fingerprint}")
        ok(f"{KEY} is the key {args.fingerprint}")
        for signature, data in ((f"{tarball}.asc", tarball), ("SHA256SUMS.asc", "SHA256SUMS")):
            path = os.path.join(dist, signature)
            if not os.path.isfile(path):
                fail(f"no {signature}")
            signer, when = keyring.verify(path, os.path.join(dist, data))
            if signer != args.fingerprint:
                fail(f"{signature} is not a good signature of {data} by {KEY}")
            if when != args.signed:
                fail(f"{signature} is dated {when}, not {args.signed}")
            ok(f"{signature}: a good signature of {data} by {KEY}")

        version = tarball[len("greet-"):-len(".tar.gz")]
        check_rpms(dist, tarball, version, key_file, args.epoch)

        # SHA256SUMS: every file but the key and the signatures, once.
        listed = {}
        with open(os.path.join(dist, "SHA256SUMS"), encoding="utf-8") as f:
            for line in f:
                m = re.fullmatch(r"([0-9a-f]{64})  (\S+)\n", line)
                if not m:
                    fail(f"SHA256SUMS: malformed line {line!r}")
                if m.group(2) in listed:
                    fail(f"SHA256SUMS lists {m.group(2)} twice")
                listed[m.group(2)] = m.group(1)
        files = [f for f in release_files(dist) if f != "SHA256SUMS"]
        want = sorted(f for f in files if not is_signature(os.path.basename(f)))
        if sorted(listed) != want:
            missing = sorted(set(want) - set(listed))
            extra = sorted(set(listed) - set(want))
            fail(f"SHA256SUMS does not list exactly the release's files: missing {missing}, "
                 f"not in the release or not to be summed {extra}")
        for name, value in listed.items():
            with open(os.path.join(dist, name), "rb") as f:
                if hashlib.sha256(f.read()).hexdigest() != value:
                    fail(f"SHA256SUMS: {name} has another SHA-256")
        ok(f"SHA256SUMS lists each of the {len(listed)} files but the key and signatures")

        check_dates(dist, args.epoch)
        check_oci_image(dist, version, args.epoch, args.source_url)
        check_modes(dist)
        created = keyring.created(args.fingerprint)
        if args.signed != max(args.epoch, created):
            fail(f"the signatures are to be dated {args.signed}, but the release's time is "
                 f"{args.epoch} and the key was made at {created}")
        check_repositories(dist, keyring, args.fingerprint, args.signed)
    finally:
        keyring.close()
    print("the release is whole")


if __name__ == "__main__":
    main()
