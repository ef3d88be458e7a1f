# shellcheck shell=bash
# SPDX-FileCopyrightText: 2026 the greet authors
#
# SPDX-License-Identifier: MIT

# Sourced by .ci/check-oci-image, after .ci/check-common.sh: the helpers its
# parts share. Podman runs in storages of its own, each made under $work
# and emptied when the check ends, with none of the machine's.
: "${work:?}"

# The VERSION of a greet-VERSION-oci.tar.
image_version() { # file
  local version
  version=$(basename "$1")
  version=${version#greet-}
  echo "${version%-oci.tar}"
}

# The podman command for the storage at STORAGE: sets the array podman.
podman_words() { # storage
  podman=(podman --root "$1/root" --runroot "$1/run" --storage-driver vfs
    --cgroup-manager cgroupfs --events-backend file)
}

# podman with its storage at STORAGE.
podman_in() { # storage podman-arguments...
  local podman
  podman_words "$1"
  shift
  "${podman[@]}" "$@"
}

# A new storage for one image: sets storage to it.
storages=()
new_storage() {
  storage=$work/storage.${#storages[@]}
  storages+=("$storage")
}
remove_storages() {
  local storage
  for storage in "${storages[@]}"; do
    podman_in "$storage" rmi --all --force >/dev/null 2>&1 || true
  done
}
on_exit+=(remove_storages)
