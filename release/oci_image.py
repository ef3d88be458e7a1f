#!/usr/bin/python3

# SPDX-FileCopyrightText: 2026 the greet authors
#
# SPDX-License-Identifier: MIT

"""Write the release's multi-architecture container image, as an OCI layout in a tar.

    release/oci_image.py --dist DIST --targets cmake/targets.py --version VERSION
                         --epoch TIME --revision COMMIT --output FILE [--source-url URL]

For each musl target of the targets table, as the loader TARGETS (the
tree's cmake/targets.py) gives it (the static programs, which need
nothing of a system but its kernel), reads DIST/greet-VERSION-TRIPLE.tar.gz
and its SBOM greet-VERSION-TRIPLE.spdx.json, and makes one image of one
layer: /greet, the archive's program byte for byte (0755, owned by 0:0),
and /licenses/, greet's LICENSE and the archive's licence texts of what the
program carries (0644). Its config starts /greet as the user 65534:65534,
with no command and no shell; its annotations give the version, the
licence of the program as shipped (the SBOM's, for that target), the
commit, the release's time and, where URL is given (GREET_SOURCE_URL), the
source as org.opencontainers.image.source (none by default: greet has no
published address; release/check-release.py refuses one that is not a URL). One image index, tagged VERSION
(org.opencontainers.image.ref.name in index.json), holds the images with
their platforms in the names Go and the OCI use (each target's
oci-platform in the table: arm64/v8, arm/v5 for armel, arm/v7 for armhf,
386, mips64le, ...).

The layout (image-spec 1.1: oci-layout, index.json, blobs/sha256/) goes
into FILE as a tar, every entry sorted, owned by 0:0 and dated TIME, the
release's time; the layers are gzip'd with no name or time in the header.
The same inputs give the same bytes.

Then each musl target's SBOM, DIST/greet-VERSION-TRIPLE.spdx.json, names
its image: a CONTAINER package CONTAINS the program, with the package URL
pkg:oci/greet@sha256%3A<manifest digest>?arch=ARCH&tag=VERSION, the digest
by which a registry or `podman image inspect` knows that architecture's
image. (The image holds no SBOM, so naming it changes no digest.) Never
reads standard input; exits non-zero on failure.
"""

import argparse
import datetime
import gzip
import hashlib
import importlib.util
import io
import json
import os
import sys
import tarfile

INDEX = "application/vnd.oci.image.index.v1+json"
MANIFEST = "application/vnd.oci.image.manifest.v1+json"
CONFIG = "application/vnd.oci.image.config.v1+json"
LAYER = "application/vnd.oci.image.layer.v1.tar+gzip"

# The user the program runs as: nobody, as the image has no passwd file.
USER = "65534:65534"


def fail(message):
    sys.exit(f"oci_image.py: {message}")


def canonical(value):
    """JSON as written every time alike: sorted keys, no spaces."""
    return json.dumps(value, sort_keys=True, separators=(",", ":"), ensure_ascii=False).encode()


class Blobs:
    """The content-addressed blobs of the layout."""

    def __init__(self):
        self.blobs = {}

    def add(self, media_type, data, **extra):
        digest = "sha256:" + hashlib.sha256(data).hexdigest()
        self.blobs[digest] = data
        descriptor = {"mediaType": media_type, "digest": digest, "size": len(data)}
        descriptor.update(extra)
        return descriptor


def musl_targets(loader):
    """(triple, architecture, variant or None) of each musl target the loader gives."""
    spec = importlib.util.spec_from_file_location("targets", loader)
    targets = importlib.util.module_from_spec(spec)
    try:
        spec.loader.exec_module(targets)
    except OSError as e:
        fail(f"{loader}: {e.strerror}")
    found = []
    for target in targets.load():
        if target["toolchain"] == "linux-musl-cross":
            architecture, _, variant = target["oci-platform"].partition("/")
            found.append((target["triple"], architecture, variant or None))
    if not found:
        fail(f"{loader} gives no musl target")
    return found


def tar_entry(name, epoch, mode, data=None):
    info = tarfile.TarInfo(name)
    info.mtime = epoch
    info.mode = mode
    info.uid = info.gid = 0
    info.uname = info.gname = ""
    if data is None:
        info.type = tarfile.DIRTYPE
    else:
        info.size = len(data)
    return info


def layer_of(archive, top, epoch):
    """The layer's tar: /greet and /licenses/ from the program's archive."""
    files = {}
    with tarfile.open(archive) as t:
        for member in t.getmembers():
            if member.name == top:
                continue
            if not member.name.startswith(top + "/"):
                fail(f"{archive}: {member.name} is not under {top}/")
            inside = member.name[len(top) + 1:]
            if member.isfile() and (inside in ("greet", "LICENSE")
                                    or inside.startswith("licenses/")):
                files[inside] = t.extractfile(member).read()
    if "greet" not in files or "LICENSE" not in files:
        fail(f"{archive} holds no {top}/greet or {top}/LICENSE")
    entries = {"greet": (0o755, files.pop("greet")), "licenses/LICENSE": (0o644, files.pop("LICENSE"))}
    for name, data in files.items():
        entries[name] = (0o644, data)
    # Every directory above a file, once, before what it holds.
    for name in list(entries):
        parts = name.split("/")[:-1]
        for i in range(1, len(parts) + 1):
            entries.setdefault("/".join(parts[:i]) + "/", (0o755, None))
    out = io.BytesIO()
    with tarfile.open(fileobj=out, mode="w", format=tarfile.PAX_FORMAT) as t:
        for name in sorted(entries):
            mode, data = entries[name]
            info = tar_entry(name.rstrip("/"), epoch, mode, data)
            t.addfile(info, io.BytesIO(data) if data is not None else None)
    return out.getvalue()


def licence_of(sbom):
    """The SPDX licence of the program as shipped: the SBOM's APPLICATION."""
    with open(sbom, encoding="utf-8") as f:
        document = json.load(f)
    found = [p["licenseConcluded"] for p in document["packages"]
             if p.get("primaryPackagePurpose") == "APPLICATION"]
    if len(found) != 1:
        fail(f"{sbom} has not one APPLICATION package")
    return found[0]


IMAGE_ID = "SPDXRef-Package-oci-image"


def name_image_in_sbom(sbom, version, image_file, platform, manifest, index, created):
    """Add to SBOM the package of the image that holds its program."""
    with open(sbom, encoding="utf-8") as f:
        document = json.load(f)
    program = [p for p in document["packages"] if p.get("primaryPackagePurpose") == "APPLICATION"]
    if len(program) != 1:
        fail(f"{sbom} has not one APPLICATION package")
    program = program[0]
    # Made again from the start, should the SBOM name an image already.
    document["packages"] = [p for p in document["packages"] if p["SPDXID"] != IMAGE_ID]
    document["relationships"] = [r for r in document["relationships"]
                                 if IMAGE_ID not in (r["spdxElementId"], r["relatedSpdxElement"])]
    digest = manifest["digest"]
    name = platform["os"] + "/" + platform["architecture"] + (
        "/" + platform["variant"] if "variant" in platform else "")
    document["packages"].append({
        "SPDXID": IMAGE_ID,
        "name": "greet",
        "versionInfo": version,
        "supplier": program["supplier"],
        "originator": program["originator"],
        "downloadLocation": "NOASSERTION",
        "filesAnalyzed": False,
        "licenseConcluded": program["licenseConcluded"],
        "licenseDeclared": program["licenseDeclared"],
        "copyrightText": program["copyrightText"],
        "comment": f"The container image of this program for {name}, in {image_file}, tagged "
                   f"greet:{version}: the manifest {digest}, in the image index "
                   f"{index['digest']}. It holds /greet, this program, and its licence texts.",
        "primaryPackagePurpose": "CONTAINER",
        "releaseDate": created,
        "builtDate": created,
        "externalRefs": [{
            "referenceCategory": "PACKAGE-MANAGER",
            "referenceType": "purl",
            "referenceLocator": f"pkg:oci/greet@{digest.replace(':', '%3A')}"
                                f"?arch={platform['architecture']}&tag={version}",
        }],
    })
    document["relationships"] += [
        {"spdxElementId": "SPDXRef-DOCUMENT", "relationshipType": "DESCRIBES",
         "relatedSpdxElement": IMAGE_ID},
        {"spdxElementId": IMAGE_ID, "relationshipType": "CONTAINS",
         "relatedSpdxElement": program["SPDXID"]},
    ]
    with open(sbom + ".tmp", "w", encoding="utf-8") as f:
        json.dump(document, f, indent=2)
        f.write("\n")
    os.replace(sbom + ".tmp", sbom)


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    for option in ("--dist", "--targets", "--version", "--revision", "--output"):
        parser.add_argument(option, required=True)
    parser.add_argument("--epoch", type=int, required=True)
    parser.add_argument("--source-url", default="")
    args = parser.parse_args()
    version, epoch = args.version, args.epoch
    created = datetime.datetime.fromtimestamp(epoch, datetime.timezone.utc).strftime(
        "%Y-%m-%dT%H:%M:%SZ")
    common = {
        "org.opencontainers.image.version": version,
        "org.opencontainers.image.revision": args.revision,
        "org.opencontainers.image.created": created,
        "org.opencontainers.image.title": "greet",
        "org.opencontainers.image.description": "greet writes Hello to standard output",
    }
    # Where greet's source is published, if it is given: no address is made up.
    if args.source_url:
        common["org.opencontainers.image.source"] = args.source_url
    blobs = Blobs()
    manifests = []
    sboms = []
    for triple, architecture, variant in musl_targets(args.targets):
        top = f"greet-{version}-{triple}"
        archive = os.path.join(args.dist, f"{top}.tar.gz")
        if not os.path.isfile(archive):
            fail(f"no {archive}")
        layer = layer_of(archive, top, epoch)
        annotations = dict(common)
        annotations["org.opencontainers.image.licenses"] = licence_of(
            os.path.join(args.dist, f"{top}.spdx.json"))
        platform = {"architecture": architecture, "os": "linux"}
        if variant:
            platform["variant"] = variant
        config = dict(platform)
        config.update({
            "created": created,
            "config": {"User": USER, "Entrypoint": ["/greet"], "Labels": annotations},
            "rootfs": {"type": "layers",
                       "diff_ids": ["sha256:" + hashlib.sha256(layer).hexdigest()]},
            "history": [{"created": created, "created_by": "release/oci_image.py",
                         "comment": f"greet and its licence texts, from {top}.tar.gz"}],
        })
        manifest = {
            "schemaVersion": 2,
            "mediaType": MANIFEST,
            "config": blobs.add(CONFIG, canonical(config)),
            "layers": [blobs.add(LAYER, gzip.compress(layer, compresslevel=9, mtime=0))],
            "annotations": annotations,
        }
        manifests.append(blobs.add(MANIFEST, canonical(manifest), platform=platform))
        sboms.append((os.path.join(args.dist, f"{top}.spdx.json"), platform, manifests[-1]))
    index = {"schemaVersion": 2, "mediaType": INDEX, "manifests": manifests,
             "annotations": common}
    index_descriptor = blobs.add(
        INDEX, canonical(index), annotations={"org.opencontainers.image.ref.name": f"greet:{version}"})
    top_index = {"schemaVersion": 2, "mediaType": INDEX, "manifests": [index_descriptor]}
    files = {
        "oci-layout": canonical({"imageLayoutVersion": "1.0.0"}),
        "index.json": canonical(top_index),
    }
    for digest, data in blobs.blobs.items():
        files["blobs/sha256/" + digest[len("sha256:"):]] = data
    partial = args.output + ".partial"
    with tarfile.open(partial, mode="w", format=tarfile.USTAR_FORMAT) as t:
        for name in ("blobs", "blobs/sha256"):
            t.addfile(tar_entry(name, epoch, 0o755))
        for name in sorted(files):
            t.addfile(tar_entry(name, epoch, 0o644, files[name]), io.BytesIO(files[name]))
    os.replace(partial, args.output)
    for sbom, platform, descriptor in sboms:
        name_image_in_sbom(sbom, version, os.path.basename(args.output), platform, descriptor,
                           index_descriptor, created)
    print(f"{os.path.basename(args.output)}: {len(manifests)} images, "
          f"{os.path.getsize(args.output)} bytes")


if __name__ == "__main__":
    main()
