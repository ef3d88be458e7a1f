# shellcheck shell=bash
# SPDX-FileCopyrightText: 2026 the greet authors
#
# SPDX-License-Identifier: MIT

# Sourced by .ci/check-oci-image: each musl target's image in the index,
# as skopeo picks it for that platform (no registry, no podman), and its
# /greet unpacked and run natively on amd64 and i386 and under the
# target's qemu elsewhere (release/check-behaviour).
: "${python:?}" "${repo:?}" "${work:?}"

# check_platforms FILE TAG INDEX MUSL: INDEX is the index of TAG in FILE,
# MUSL the lines "triple qemu oci-platform" of the musl targets.
check_platforms() {
  local file=$1 tag=$2 index=$3 musl=$4
  local triple qemu platform arch variant digest picked layer root runner
  while read -r triple qemu platform; do
    arch=${platform%/*} variant=
    [[ $platform != */* ]] || variant=${platform#*/}
    local pick=(--override-os linux --override-arch "$arch")
    [[ -z $variant ]] || pick+=(--override-variant "$variant")
    # The image the index names for that platform, and the one skopeo picks.
    digest=$("$python" -c '
import json, sys
index = json.load(sys.stdin)
found = [d["digest"] for d in index["manifests"]
         if d["platform"] == dict({"os": "linux", "architecture": sys.argv[1]},
                                  **({"variant": sys.argv[2]} if sys.argv[2] else {}))]
print(found[0] if len(found) == 1 else "")' "$arch" "$variant" <<<"$index")
    [[ -n $digest ]] || fail "$file: the index names no one image of linux/$platform ($triple)"
    # The config skopeo reads must be of that platform, and the image it
    # copies out the index's.
    [[ $(skopeo "${pick[@]}" inspect --config "oci-archive:$file:$tag" </dev/null | "$python" -c '
import json, sys
config = json.load(sys.stdin)
print("/".join(filter(None, (config.get("os"), config.get("architecture"), config.get("variant")))))') == "linux/$platform" ]] ||
      fail "$file: skopeo reads no config of linux/$platform in $tag"
    rm -rf "$work/image" "$work/root"
    skopeo "${pick[@]}" copy --quiet "oci-archive:$file:$tag" "dir:$work/image" </dev/null
    picked=sha256:$(sha256sum <"$work/image/manifest.json" | cut -d ' ' -f 1)
    [[ $picked == "$digest" ]] ||
      fail "$file: skopeo picks $picked for linux/$platform, the index names $digest"
    layer=$("$python" -c 'import json, sys; m = json.load(open(sys.argv[1])); print(m["layers"][0]["digest"].split(":")[1] if len(m["layers"]) == 1 else "")' \
      "$work/image/manifest.json")
    [[ -n $layer ]] || fail "$file: the image of linux/$platform has not one layer"
    mkdir "$work/root"
    tar -xzf "$work/image/$layer" -C "$work/root"
    root=$work/root
    [[ -f $root/greet && $(stat -c %a "$root/greet") == 755 ]] ||
      fail "$file: the layer of linux/$platform holds no /greet of mode 0755"
    if [[ $qemu == - ]]; then
      runner=(env)
    else
      command -v "qemu-$qemu-static" >/dev/null ||
        fail "no qemu-$qemu-static; install it (apt-get install qemu-user-static) and rerun"
      runner=("qemu-$qemu-static")
    fi
    "$repo/release/check-behaviour" "$root/greet" "${runner[@]}" >/dev/null ||
      fail "$file: /greet of linux/$platform ($triple), unpacked, run ${runner[*]}, does not greet (above)"
    echo "ok: linux/$platform: skopeo picks $digest; its /greet greets (${runner[*]})"
  done <<<"$musl"
}
