# SPDX-FileCopyrightText: 2026 the greet authors
#
# SPDX-License-Identifier: MIT

"""The whole release of the committed sources, for every target:

    release/make_release.py WORK_DIR     (what `cmake --workflow --preset release` runs)

Writes WORK_DIR/dist/, and nothing else there (plan.files names them):
  greet-VERSION.tar.gz                  the source release (release/source-tarball)
  greet-VERSION-TRIPLE.tar.gz           for each musl target of the targets table:
  greet_VERSION_DEBARCH.deb               the archive, the Debian package
  greet-VERSION-TRIPLE.spdx.json          and the SBOM
  greet-VERSION-1.src.rpm               the source RPM of the musl archives
  greet-VERSION-1.RPMARCH.rpm           and the RPM of each musl archive whose
                                        architecture RPM names, rebuilt from it
                                        (release/rpm-packages, packaging/greet.spec)
  greet-VERSION-x86_64-w64-mingw32.zip  for Windows, the archive and the SBOM
  greet-VERSION-wasm32-wasi.tar.gz      the WebAssembly module, its archive and
                                        the SBOM
  greet-VERSION-oci.tar                 the container image of the musl programs,
                                        an OCI layout (release/oci_image.py)
  apt/, rpm/                            APT and DNF repositories of the packages
                                        (release/repositories)
  SHA256SUMS                            the SHA-256 of each, for sha256sum -c
  greet-release-key.asc                 the public key of GREET_SIGNING_KEY,
  greet-VERSION.tar.gz.asc              a signature of the source tarball and
  SHA256SUMS.asc                        one of SHA256SUMS (these three are not
                                        in SHA256SUMS: they are what checks it)
GREET_SOURCE_URL, where set, is the URL at which greet's source is
published: the image's org.opencontainers.image.source (left out where
unset; release/check-release.py refuses a value that is not a URL).
GREET_SIGNING_KEY names the gpg key (gpg --local-user) that signs the
release; its secret key must be in gpg's keyring (GNUPGHOME). A signature
is dated at the release's time, or at the key's creation where the key is
newer, so that the same key signs the same files alike every time (an
Ed25519 or RSA key, whose signatures are deterministic).
Steps, each of which fails the release, naming itself (main.py):
  0. the newest changelog entry of HEAD must be released and not dated
     after now, and the key known (preflight.py); the umask is set to 022
     and SOURCE_DATE_EPOCH to the release's time, for every step;
  1. the source tarball of HEAD, unpacked into WORK_DIR/source; everything
     after this is built from, and run from, that tree;
  2. at once, up to CMAKE_BUILD_PARALLEL_LEVEL (else the number of
     processors) at a time (jobs.py): release/distcheck of the tarball, and
     the build of each musl, Windows and wasm32-wasi target of the targets
     table (target.py; the glibc targets are built and tested by their
     presets, and not released), in build trees WORK_DIR/targets/PRESET;
     each one's output goes to WORK_DIR/logs/NAME.log, shown if it fails;
  3. release/rpm-packages: the source RPM of the musl archives, and the
     binary RPMs rebuilt from it; then the container image (finish.py);
  4. dist/ must hold exactly the files above; SHA256SUMS is written and
     checked; the tarball and SHA256SUMS are signed and the signatures
     verified.
The files are made in WORK_DIR/dist.incomplete, which becomes dist/ only
when every step has passed: a dist/ is always a whole release.
The same commit gives the same dist/ (but for the signature) wherever and
by whomever it is made: see .ci/check-reproducible.
GREET_RELEASE_UNCHECKED=1 makes the same files without any of the checks
(no distcheck, no run of the programs, lintian, rpmlint or check of a
target or of the whole), into WORK_DIR/dist.unchecked instead: for
.ci/check-reproducible-release, which compares them byte for byte with a
release made and checked in full, so that checks of the same files would
only repeat themselves. It is never a release.
Never reads standard input; exits non-zero on failure, with a message
"make-release: ..." that names the step.
"""
