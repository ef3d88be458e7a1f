# shellcheck shell=bash
# SPDX-FileCopyrightText: 2026 the greet authors
#
# SPDX-License-Identifier: MIT

# Sourced by .ci/check-oci-image: the image loaded and run by podman, with
# no registry, as the README's "Run it in a container" says, a line each as
# written there but for VERSION and the file's path; then, with the
# container's standard streams those of podman itself, greet must greet
# and report a write to /dev/full.
: "${repo:?}" "${work:?}"

# Each container's run: with runc (Debian 12's crun cannot run containers
# on this machine's hybrid cgroups), limits on open files and processes
# below the machine's hard limits, and no network: greet needs none, and
# the host's is left as it is.
podman_run=(run --runtime runc --ulimit nofile=1024:1024 --ulimit nproc=1024:1024 --network=none)

# check_podman FILE VERSION TAG README: the README's two sh blocks of "Run
# it in a container", the machine's own image (amd64), then another
# architecture's, in a storage of their own.
check_podman() {
  local file=$1 version=$2 tag=$3 readme=$4 storage block words line podman
  local native=() other=() other_platform="" other_tag="" after
  new_storage
  podman_words "$storage"
  while IFS=$'\t' read -r block line; do
    case $block in 1) native+=("$line") ;; 2) other+=("$line") ;; esac
  done < <(awk '$0 == "### Run it in a container" { found = 1; next }
    found && /^#/ { exit }
    found && /^```sh$/ { block++; inside = 1; next }
    inside && /^```$/ { inside = 0; next }
    inside { print block "\t" $0 }' "$readme")
  ((${#native[@]} && ${#other[@]})) ||
    fail "$readme has not two sh blocks under '### Run it in a container'"
  # Each of the machine's own block, as written: its load must name the
  # image localhost/greet:VERSION, and its run greet.
  for line in "${native[@]}"; do
    readme_podman "$storage" "$file" "$version" "$line"
  done
  [[ $(podman_in "$storage" image inspect --format '{{.Os}}/{{.Architecture}} {{.Config.User}} {{json .Config.Entrypoint}} {{json .Config.Cmd}}' "$tag") == 'linux/amd64 65534:65534 ["/greet"] null' ]] ||
    fail "podman loaded $tag, but not the amd64 image of greet as a user, with no command"
  # The container's streams are podman's, so greet's own write is to
  # /dev/full: no volume, no shell.
  "$repo/release/check-behaviour" "$tag" "${podman[@]}" "${podman_run[@]}" --rm \
    --log-driver=passthrough >/dev/null ||
    fail "$tag, run by podman with its streams passed through, does not greet (above)"
  echo "ok: $tag in podman, streams passed through: greets, and reports a failed write"
  # Another architecture's block, as written; its run line names the
  # platform and the tag it gave that image.
  for line in "${other[@]}"; do
    readme_podman "$storage" "$file" "$version" "$line"
    if [[ $line == "podman run "* ]]; then
      read -r -a words <<<"${line//VERSION/$version}"
      other_tag=${words[-1]}
      [[ " ${words[*]} " =~ \ --platform\ ([^ ]+)\  ]] && other_platform=${BASH_REMATCH[1]}
    fi
  done
  [[ -n $other_platform && -n $other_tag ]] ||
    fail "$readme: the block of another architecture has no 'podman run ... --platform PLATFORM TAG'"
  [[ $(podman_in "$storage" image inspect --format '{{.Os}}/{{.Architecture}}' "$other_tag") == "$other_platform" ]] ||
    fail "after the README's commands for $other_platform, $other_tag is not the $other_platform image"
  "$repo/release/check-behaviour" "$other_tag" "${podman[@]}" "${podman_run[@]}" --rm \
    --platform "$other_platform" --log-driver=passthrough >/dev/null ||
    fail "the $other_platform image $other_tag in podman does not greet (above)"
  echo "ok: the $other_platform image in podman, as the README tags it ($other_tag): greets, and reports a failed write"
  # ...and the machine's own image keeps its tag: the README's run of it
  # again, which must still be the amd64 image, and greet.
  after=$(podman_in "$storage" image inspect --format '{{.Os}}/{{.Architecture}}' "$tag")
  [[ $after == linux/amd64 ]] ||
    fail "after the README's commands for $other_platform, $tag is the $after image, not this machine's linux/amd64: taking another architecture replaced the machine's own tag"
  for line in "${native[@]}"; do
    [[ $line != "podman run "* ]] || readme_podman "$storage" "$file" "$version" "$line"
  done
  echo "ok: after the README's commands for $other_platform, $tag is still this machine's image, and greets"
}

# One line of the README's container commands, as written there but for
# VERSION and the file's path, run by podman in the storage given: the
# load must name the image localhost/greet:VERSION, a run must write
# exactly Hello, nothing on stderr, and exit 0, anything else succeed.
readme_podman() { # storage file version line
  local storage=$1 file=$2 version=$3 line=$4 words status out err
  [[ $line == "podman "* && $line != *[\'\"\$\\\`\;\&\|]* ]] ||
    fail "the README's container command is not a plain podman command: $line"
  read -r -a words <<<"${line//VERSION/$version}"
  words=("${words[@]//greet-$version-oci.tar/$file}")
  echo "\$ ${line//VERSION/$version}"
  if [[ ${words[1]} == run ]]; then
    words=("${podman_run[@]}" "${words[@]:2}")
  else
    words=("${words[@]:1}")
  fi
  podman_in "$storage" "${words[@]}" </dev/null >"$work/out" 2>"$work/err" && status=0 || status=$?
  out=$(od -An -c "$work/out" | tr -s ' ') err=$(head -c 300 "$work/err")
  if [[ $line == "podman run "* ]]; then
    ((status == 0)) && cmp -s <(printf Hello) "$work/out" && [[ ! -s $work/err ]] ||
      fail "${line//VERSION/$version} gave status $status, stdout '$out' and stderr '$err'," \
        "not Hello, status 0 and no stderr"
    echo "ok: ${line//VERSION/$version}: Hello, status 0"
  else
    ((status == 0)) || fail "${line//VERSION/$version} failed (status $status): $err"
    if [[ $line == "podman load "* && $(cat "$work/out") != "Loaded image: localhost/greet:$version" ]]; then
      fail "${line//VERSION/$version} says '$(cat "$work/out")', not that it loaded localhost/greet:$version"
    fi
  fi
}
