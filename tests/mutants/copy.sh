# shellcheck shell=bash
# SPDX-FileCopyrightText: 2026 the greet authors
#
# SPDX-License-Identifier: MIT

# Sourced by tests/mutants/run: the tree to copy (the one $here is in), its
# copy in $src and the copy's first build in $build, on which the suite must
# pass.

# Says what went wrong before any mutant could be judged, and exits 2.
setup_error() {
  printf 'mutants: %s\n' "$*" >&2
  exit 2
}

# Sets root, the tree to copy (the one $here is in), and tracked, whether
# git says which of its files are sources.
find_source_tree() {
  : "${here:?}"
  if root=$(git -C "$here" rev-parse --show-toplevel 2>/dev/null); then
    tracked=true
  else
    tracked=false
    root=$(cd "$here/../.." && pwd)
    [[ -f $root/CMakeLists.txt && -f $root/main.cpp ]] ||
      setup_error "$root, two levels above $here, is not greet's source tree"
  fi
}

# Writes the names of the files to copy, NUL-terminated, relative to $root.
source_files() {
  if $tracked; then
    git -C "$root" ls-files -z
    return
  fi
  local entry
  for entry in "$root"/* "$root"/.[!.]*; do
    [[ -e $entry || -L $entry ]] || continue
    [[ ${entry##*/} != .git && ! -f $entry/greet-build.json ]] || continue
    printf '%s\0' "${entry#"$root"/}"
  done
}

# Copies the sources to $src.
copy_sources() {
  : "${src:?}"
  source_files | (cd "$root" && tar --null -T - -cf -) |
    (mkdir -p "$src" && tar -C "$src" -xf -) || setup_error "could not copy the source files of $root"
  # The tree copied may be read-only (an unpacked release, checked so); the
  # copy's main.cpp is rewritten for each mutant.
  chmod -R u+w "$src"
}

# One step of the setup: runs the command; if it fails, shows the end of
# its output (in $log) and ends with the message.
setup_step() { # message command...
  : "${log:?}"
  local message=$1
  shift
  if ! "$@"; then
    tail_of "$log" 20 >&2
    setup_error "$message"
  fi
}

# Configures and builds the copy, and runs the suite on the unchanged main.cpp.
build_copy() {
  : "${src:?}" "${build:?}"
  setup_step "configuring the copy failed" \
    quiet cmake -S "$src" -B "$build" -DGREET_REQUIRE_GTEST=ON
  setup_step "building the copy failed" \
    quiet cmake --build "$build" --target greet_tests
  setup_step "the suite fails on the unchanged main.cpp, so no mutant can be judged" \
    run_suite
}
