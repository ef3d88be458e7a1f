# shellcheck shell=bash
# SPDX-FileCopyrightText: 2026 the greet authors
#
# SPDX-License-Identifier: MIT

# Sourced by .ci/check-oci-image: the runs of the release's image ($image,
# of $dist, VERSION $version, targets table loader $targets) fail on images
# made by release/oci_image.py from archives whose arm64, then amd64, greet
# adds a line end, and on a README whose commands for another architecture
# pull it under the machine's own tag.
: "${dist:?}" "${version:?}" "${targets:?}" "${image:?}" "${epoch:?}" "${python:?}" "${work:?}"

# The same image, made again by the release's writer from archives of
# which one greet is broken: a static program that adds a line end.
broken_image() { # deb-arch compiler output
  local top
  rm -rf "$work/broken"
  mkdir -p "$work/broken/dist"
  cp "$dist"/greet-"$version"-*-linux-musl*.tar.gz "$dist"/greet-"$version"-*-linux-musl*.spdx.json \
    "$work/broken/dist/"
  top=greet-$version-$("$targets" list --where toolchain=linux-musl-cross --where deb-arch="$1" --fields triple)
  tar -xzf "$dist/$top.tar.gz" -C "$work/broken"
  printf '#include <unistd.h>\nint main(void) { return write(1, "Hello\\n", 6) != 6; }\n' >"$work/broken/line-end.c"
  "$2" -static -o "$work/broken/$top/greet" "$work/broken/line-end.c"
  tar -czf "$work/broken/dist/$top.tar.gz" -C "$work/broken" --owner=0 --group=0 --sort=name "$top"
  mkdir -p "$(dirname "$3")"
  "$python" "$dist/../source/greet-$version/release/oci_image.py" --dist "$work/broken/dist" \
    --targets "$targets" --version "$version" --epoch "$epoch" \
    --revision 0000000000000000000000000000000000000000 --output "$3" >/dev/null
  # The SBOMs, which now name the broken image, beside it.
  cp "$work/broken/dist/"*.spdx.json "$(dirname "$3")/"
}

# Leaves the broken amd64 image and its SBOMs in $work/broken-images/amd64
# for release-check.sh.
check_broken_runs() {
  broken_image arm64 aarch64-linux-gnu-gcc "$work/broken-images/arm64/greet-$version-oci.tar"
  expect_failure "an image whose arm64 greet adds a line end, unpacked and run under qemu" \
    "linux/arm64/v8 (aarch64-linux-musl), unpacked, run qemu-aarch64-static, does not greet" \
    "$0" --image "$work/broken-images/arm64/greet-$version-oci.tar" "$targets" unpacked
  broken_image amd64 cc "$work/broken-images/amd64/greet-$version-oci.tar"
  expect_failure "an image whose amd64 greet adds a line end, in podman" \
    "podman run --rm greet:$version gave status 0, stdout ' H e l l o \\n'" \
    "$0" --image "$work/broken-images/amd64/greet-$version-oci.tar" "$targets" podman
  # A changed copy of the README with the commands for another architecture
  # that 1.2.0 gave: the pull alone, which names the i386 image greet:VERSION,
  # and a run by that tag.
  awk '$0 == "### Run it in a container" { found = 1 }
    found && /^```sh$/ { block++ }
    found && block == 2 && /^podman (tag|load) / { next }
    found && block == 2 { gsub(/greet:VERSION-386/, "greet:VERSION") }
    { print }' "$dist/../source/greet-$version/README.md" >"$work/README-old-pull.md"
  grep -qx 'podman run --rm --platform linux/386 greet:VERSION' "$work/README-old-pull.md" &&
    ! grep -q '^podman tag ' "$work/README-old-pull.md" ||
    fail "could not make the README's commands for another architecture those of 1.2.0"
  expect_failure "an image with a README whose pull of another architecture takes the machine's own tag" \
    "greet:$version is the linux/386 image, not this machine's linux/amd64: taking another architecture replaced the machine's own tag" \
    "$0" --image "$image" "$targets" podman "$work/README-old-pull.md"
}
