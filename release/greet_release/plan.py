# SPDX-FileCopyrightText: 2027 the greet authors
#
# SPDX-License-Identifier: MIT

"""The plan of the release: which targets it releases (from the targets
table) and the name of every file it makes (files(), the one function that
names them)."""

import collections
import os
import subprocess

# The table's fields the release takes, in the order of Target's.
FIELDS = "preset,deb-arch,triple,toolchain,rpm-arch,compiler-target"
Target = collections.namedtuple("Target", "preset deb_arch triple toolchain rpm_arch compiler_target")
MUSL, WASI = "linux-musl-cross", "wasm32-wasi"

# A target's files: its archive, its .deb ("" for none) and its SBOM.
TargetFiles = collections.namedtuple("TargetFiles", "archive deb sbom")


class Files(collections.namedtuple(
        "Files", "tarball key targets srpm rpms image sums signatures repositories")):
    """The release's files: targets maps each preset to its TargetFiles;
    image is "" where no musl program is released."""

    def made(self):
        """What dist/ holds before the repositories, SHA256SUMS and the
        signatures: everything but those and the public key."""
        names = [self.tarball, self.srpm, *self.rpms] + ([self.image] if self.image else [])
        for target in self.targets.values():
            names += [target.archive, target.sbom] + ([target.deb] if target.deb else [])
        return names

    def whole(self):
        """Every name at the top of a finished dist/."""
        return [*self.made(), self.key, self.sums, *self.signatures, *self.repositories]


def released(source_dir):
    """The targets the release builds, from SOURCE_DIR's table: musl's
    static PIE of each architecture (its archive, packages and the image),
    Windows' and WASI's; glibc's are built from source, not shipped."""
    table = os.path.join(source_dir, "cmake", "targets.py")
    rows = subprocess.run([table, "list", "--where", "toolchain!=-", "--where",
                           "toolchain!=linux-gnu-cross", "--fields", FIELDS],
                          stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, check=True)
    return [Target(*line.split()) for line in rows.stdout.decode().splitlines()]


def _target_files(version, target, info):
    """TARGET's files; INFO is its build tree's greet-build.json (or None
    before configure, which leaves the .deb's name out), which names the
    .deb a musl target of a Debian architecture has."""
    stem = f"greet-{version}-{target.triple}"
    archive = f"{stem}.zip" if target.deb_arch == "-" and target.toolchain != WASI else f"{stem}.tar.gz"
    deb = ""
    if target.toolchain == MUSL and target.deb_arch != "-" and info is not None:
        deb = info["package"]["deb_file"]
    return TargetFiles(archive, deb, f"{stem}.spdx.json")


def files(version, targets, infos):
    """The release's Files, of VERSION and TARGETS; INFOS maps presets to
    their build trees' greet-build.json (a target's build gives its own
    alone, and TARGETS only its own)."""
    musl = [t for t in targets if t.toolchain == MUSL]
    tarball = f"greet-{version}.tar.gz"
    return Files(
        tarball=tarball,
        key="greet-release-key.asc",
        targets={t.preset: _target_files(version, t, infos.get(t.preset)) for t in targets},
        srpm=f"greet-{version}-1.src.rpm",
        # One RPM for each musl target of an architecture RPM names.
        rpms=[f"greet-{version}-1.{t.rpm_arch}.rpm" for t in musl if t.rpm_arch != "-"],
        image=f"greet-{version}-oci.tar" if musl else "",
        sums="SHA256SUMS",
        # Not in SHA256SUMS: they are what checks it.
        signatures=[f"{tarball}.asc", "SHA256SUMS.asc"],
        repositories=["apt", "rpm"])
