# shellcheck shell=bash disable=SC2154 # work: .ci/hardening's
# SPDX-FileCopyrightText: 2026 the greet authors
#
# SPDX-License-Identifier: MIT

# Broken files put in place of a tested tree's own and put back, sourced by
# .ci/hardening.

# Files put in place of a tested tree's own, as "saved-copy original" lines.
swapped=()
# Puts back every file swapped in, and main.cpp if it was changed; the exit
# trap too.
restore() {
  local entry
  for entry in "${swapped[@]}"; do mv -f "${entry%% *}" "${entry#* }"; done
  swapped=()
  if [[ -f $work/main.cpp.unchanged ]]; then
    cp "$work/main.cpp.unchanged" main.cpp
    rm -f "$work/main.cpp.unchanged"
  fi
}
swap_in() { # broken-file tree-file
  local saved
  saved=$work/saved/${#swapped[@]}
  mv "$2" "$saved"
  swapped+=("$saved $2")
  cp "$1" "$2"
}
