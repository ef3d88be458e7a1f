# shellcheck shell=bash
# SPDX-FileCopyrightText: 2027 the greet authors
#
# SPDX-License-Identifier: MIT

# The ways .ci/broken-inputs.txt breaks an input, sourced by
# .ci/broken-input: each writes into the directory $in (DIR below), is run
# from the repository's top with the row's arguments, and fails where its
# change changed nothing.

# in: the directory, set by .ci/broken-input.
: "${in:?}"

broken() { printf 'broken-input: %s\n' "$*" >&2; exit 1; }

# Those of the musl runtimes and of clang-tidy, in files of their own.
# shellcheck source=.ci/broken-inputs-musl.sh
source .ci/broken-inputs-musl.sh
# shellcheck source=.ci/broken-inputs-tidy.sh
source .ci/broken-inputs-tidy.sh

# The check needs no input of ours: it breaks its own (an option of it).
nothing() { :; }

# DIR/greet.deb: the shared-runtime package with the static PIE's lintian
# override put in, which applies to nothing there.
deb_with_unused_override() {
  dpkg-deb -R build-ci/shared-runtime/packages/greet_*.deb "$in/tree"
  mkdir -p "$in/tree/usr/share/lintian/overrides"
  cp packaging/lintian-overrides-static-pie "$in/tree/usr/share/lintian/overrides/greet"
  dpkg-deb --root-owner-group -b "$in/tree" "$in/greet.deb" >/dev/null
}

# DIR/SHA256SUMS: the release's, its first character x (never a hex digit).
sums_changed() {
  sed '1s/^./x/' build-release/dist/SHA256SUMS >"$in/SHA256SUMS"
  ! cmp -s build-release/dist/SHA256SUMS "$in/SHA256SUMS" || broken "the changed SHA256SUMS is the same"
}

# DIR/greet-*.rpm: the release's source RPM (src) or x86_64 RPM, its
# signature removed; DIR/home: an RPM database that trusts the release key.
unsigned_rpm() {
  cp build-release/dist/greet-*-1."$1".rpm "$in/"
  mkdir -p "$in/home"
  printf '%%_dbpath %s\n' "$in/home/rpmdb" >"$in/home/.rpmmacros"
  HOME=$in/home rpmkeys --import build-release/dist/greet-release-key.asc
  rpmsign --delsign "$in"/greet-*.rpm >/dev/null
}

# DIR/greet: a shell script run by the check as the program.
program_writing() {
  printf '#!/bin/sh\n%s\n' "$1" >"$in/greet"
  chmod +x "$in/greet"
}

# DIR/greet: a program that makes a system call Linux 2.6.39 lacks.
program_calling_getrandom() {
  printf '%s\n' '#include <sys/syscall.h>' '#include <unistd.h>' \
    'int main(void) { char b; return (int)syscall(SYS_getrandom, &b, 1, 0) != 1; }' >"$in/getrandom.c"
  cc -o "$in/greet" "$in/getrandom.c"
}

# DIR/README.md: the README with a sed expression applied.
readme_without() {
  sed "$1" README.md >"$in/README.md"
  ! cmp -s README.md "$in/README.md" || broken "'$1' changed nothing in README.md"
}

# DIR: a copy of the README and docs/, with a sed expression applied to one.
pages_with() {
  cp -r README.md LICENSE docs "$in/"
  sed -i "$2" "$in/$1"
  ! cmp -s "$1" "$in/$1" || broken "'$2' changed nothing in $1"
}

# DIR/checks.md, DIR/results.xml, DIR/registered.json: a list of checks, the
# checks that ran and those registered, with LISTED, RAN and REGISTERED
# (space-separated names) in each.
checks_listed_ran_registered() {
  local name
  for name in $1; do printf '| `%s` | proves | shown |\n' "$name"; done >"$in/checks.md"
  { echo '<testsuite>'; for name in $2; do printf '<testcase name="%s" status="run"/>\n' "$name"; done
    echo '</testsuite>'; } >"$in/results.xml"
  printf '{"tests": [%s]}\n' "$(for name in $3; do printf '{"name": "%s"},' "$name"; done | sed 's/,$//')" \
    >"$in/registered.json"
}

# DIR/greet.1: the default build's manual page, its date with a zero put
# before the day.
man_page_misdated() {
  sed 's/^\(\.TH GREET 1 [0-9]*-[0-9]*-\)/\10/' build/man/greet.1 >"$in/greet.1"
  ! cmp -s build/man/greet.1 "$in/greet.1" || broken "the date of build/man/greet.1 did not change"
}

# DIR/PRESET.log for every target: a configure's output that says it chose
# the link kind KIND.
logs_all_saying() {
  local preset
  while read -r preset; do
    echo "-- greet: link kind: $1: every target alike" >"$in/$preset.log"
  done < <(cmake/targets.py list --fields preset)
}

# DIR/greet.1: the default build's manual page with a sed expression applied.
man_page_with() {
  sed "$1" build/man/greet.1 >"$in/greet.1"
  ! cmp -s build/man/greet.1 "$in/greet.1" || broken "'$1' changed nothing in build/man/greet.1"
}

# DIR/main.cpp, beside a copy of .clang-format: main.cpp with its first
# indented line indented one space more.
misformatted_main() {
  cp .clang-format "$in/"
  sed '0,/^  [^ ]/s/^  \([^ ]\)/   \1/' main.cpp >"$in/main.cpp"
  ! cmp -s main.cpp "$in/main.cpp" || broken "main.cpp's indentation did not change"
}

# DIR/tree: the committed tree, with a file added that states no licence
# and no copyright.
tree_with_unlicensed_file() {
  mkdir "$in/tree"
  git archive HEAD | tar -x -C "$in/tree"
  echo "This file says nothing of who wrote it." >"$in/tree/unlicensed.txt"
}

# DIR/tree: a tree configured (not built) with a packager's
# -D_FORTIFY_SOURCE=1, which the build keeps alone.
tree_with_fortify_level_1() {
  cmake -S . -B "$in/tree" -DBUILD_TESTING=OFF -DCMAKE_EXPORT_COMPILE_COMMANDS=ON \
    -DCMAKE_CXX_FLAGS="-O2 -D_FORTIFY_SOURCE=1" >"$in/configure.log"
}
