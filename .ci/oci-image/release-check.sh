# shellcheck shell=bash
# SPDX-FileCopyrightText: 2026 the greet authors
#
# SPDX-License-Identifier: MIT

# Sourced by .ci/check-oci-image: release/check-release.py's check of the
# image (of the release at $dist, VERSION $version, time $epoch) passes the
# release's own, and fails on one whose layer is changed under its digest,
# on one whose amd64 greet is not its archive's (broken-runs.sh's), on one
# that names a source URL where the check is given none, and on one whose
# source is the tarball's name, not a URL (and passes one whose source is
# the URL it is given).
: "${dist:?}" "${version:?}" "${targets:?}" "${image:?}" "${epoch:?}" "${python:?}" "${work:?}"

# Its check of the image alone, on a copy of the musl archives, their SBOMs
# and an image.
check_layout() { # directory [source-url]
  "$python" - "$dist/../source/greet-$version/release/check-release.py" "$1" "$version" \
    "$epoch" "${2-}" <<'PY'
import importlib.util
import sys
spec = importlib.util.spec_from_file_location("check_release", sys.argv[1])
check_release = importlib.util.module_from_spec(spec)
spec.loader.exec_module(check_release)
check_release.check_oci_image(sys.argv[2], sys.argv[3], int(sys.argv[4]), sys.argv[5])
PY
}

# A layer one byte of which is changed, under the same name.
change_layer() { # image
  "$python" - "$1" <<'PY'
import io, json, sys, tarfile
path = sys.argv[1]
with tarfile.open(path) as t:
    members = [(m, t.extractfile(m).read() if m.isfile() else None) for m in t.getmembers()]
blobs = {m.name: data for m, data in members if data is not None}
index = json.loads(blobs["blobs/sha256/" + json.loads(blobs["index.json"])["manifests"][0]["digest"][7:]])
manifest = json.loads(blobs["blobs/sha256/" + index["manifests"][0]["digest"][7:]])
layer = "blobs/sha256/" + manifest["layers"][0]["digest"][7:]
out = io.BytesIO()
with tarfile.open(fileobj=out, mode="w", format=tarfile.USTAR_FORMAT) as t:
    for m, data in members:
        if m.name == layer:
            data = data[:-1] + bytes([data[-1] ^ 1])
        t.addfile(m, io.BytesIO(data) if data is not None else None)
open(path, "wb").write(out.getvalue())
PY
}

# An image made by the release's writer with a source of its own
# (GREET_SOURCE_URL), beside the musl archives and their SBOMs.
source_image() { # directory source
  mkdir -p "$1"
  cp "$dist"/greet-"$version"-*-linux-musl*.tar.gz "$dist"/greet-"$version"-*-linux-musl*.spdx.json "$1/"
  "$python" "$dist/../source/greet-$version/release/oci_image.py" --dist "$1" --targets "$targets" \
    --version "$version" --epoch "$epoch" --revision 0000000000000000000000000000000000000000 \
    --source-url "$2" --output "$1/greet-$version-oci.tar" >/dev/null
}

check_release_check_fails() {
  local layout=$work/layout
  mkdir -p "$layout"
  cp "$dist"/greet-"$version"-*-linux-musl*.tar.gz "$dist"/greet-"$version"-*-linux-musl*.spdx.json "$layout/"
  cp "$image" "$layout/"
  check_layout "$layout" "${GREET_SOURCE_URL-}" ||
    fail "release/check-release.py fails on the release's own image"
  change_layer "$layout/greet-$version-oci.tar"
  expect_failure "an image whose layer is changed under its digest" "has the SHA-256" check_layout "$layout"
  # The broken image with the SBOMs that name it: only its layer is not of
  # the archive.
  cp "$work/broken-images/amd64/greet-$version-oci.tar" "$work/broken-images/amd64/"*.spdx.json \
    "$layout/"
  expect_failure "an image whose amd64 greet is not its archive's" "(x86_64-linux-musl): the layer's /greet is not" \
    check_layout "$layout"
  # A URL passes where the check is given the same one, and fails where it
  # is given none; 1.2.0's value, the tarball's name, fails.
  source_image "$work/source-url" https://example.org/greet.git
  check_layout "$work/source-url" https://example.org/greet.git ||
    fail "release/check-release.py fails on an image whose source is the URL it was given"
  echo "ok: an image whose org.opencontainers.image.source is the URL given passes"
  expect_failure "an image that names a source where the release was given none" \
    "org.opencontainers.image.source is 'https://example.org/greet.git', but the release's source URL (GREET_SOURCE_URL) is 'not given'" \
    check_layout "$work/source-url"
  source_image "$work/source-name" "greet-$version.tar.gz"
  expect_failure "an image whose source is not a URL" \
    "org.opencontainers.image.source is 'greet-$version.tar.gz', not a URL (scheme://host/...)" \
    check_layout "$work/source-name" "greet-$version.tar.gz"
}
