# shellcheck shell=bash
# SPDX-FileCopyrightText: 2026 the greet authors
#
# SPDX-License-Identifier: MIT

# Sourced by .ci/check-package: what every installed tree of the build
# ($build, from the sources at $source_dir) must hold, in the .deb, the
# .tar.gz and the installs alike.
: "${build:?}" "${source_dir:?}"

# A file laid out as it should be: compressed with gzip -9n from its source.
same_gzip() { # installed.gz source
  gzip -9nc "$2" | cmp - "$1" || fail "$1 is not $2 compressed with gzip -9n"
}

# What an installed tree must hold, for the build's greet at ROOT/bin.
check_tree() { # root what
  local root=$1
  for file in bin/greet share/man/man1/greet.1.gz share/doc/greet/copyright share/doc/greet/changelog.gz; do
    [[ -f $root/$file ]] || fail "$2: no $file"
  done
  same_gzip "$root/share/man/man1/greet.1.gz" "$build/man/greet.1"
  same_gzip "$root/share/doc/greet/changelog.gz" "$source_dir/changelog"
  cmp "$root/share/doc/greet/copyright" "$source_dir/packaging/copyright"
  [[ $("$root/bin/greet" | od -An -tx1 | tr -d ' \n') == 48656c6c6f ]] ||
    fail "$2: bin/greet did not write exactly Hello"
}

# A stripped ELF program: no symbol table, no debug information, no .comment.
check_stripped() { # file what
  local sections
  sections=$(readelf -SW "$1" | grep -Eo '\.(symtab|debug_[a-z_]+|comment)\b' | sort -u | tr '\n' ' ' || true)
  [[ -z $sections ]] || fail "$2 is not stripped: it has $sections"
}
