# shellcheck shell=bash
# SPDX-FileCopyrightText: 2026 the greet authors
#
# SPDX-License-Identifier: MIT

# Sourced by .ci/check-package: the layout and the control fields of the
# build's .deb (of the build tree $build, the changelog's $version),
# unpacked in $work/deb. STATIC is 1 for a static greet, 0 for a dynamic
# one.
: "${build:?}" "${version:?}" "${work:?}"

# Every file and directory is root's, with the usual modes, and the .deb
# holds exactly the files it should: a static greet has no program
# interpreter and needs no shared library, but a lintian override.
check_deb_files() { # contents (dpkg-deb -c's listing) static
  local static=$2 mode owner path want expected
  while read -r mode owner _ _ _ path; do
    case $path in
      ./usr/bin/greet) want=-rwxr-xr-x ;;
      */) want=drwxr-xr-x ;;
      *) want=-rw-r--r-- ;;
    esac
    [[ $mode == "$want" && $owner == root/root ]] || fail "$path is $mode $owner, not $want root/root"
  done <"$1"
  expected=(./usr/bin/greet ./usr/share/doc/greet/changelog.gz ./usr/share/doc/greet/copyright
    ./usr/share/man/man1/greet.1.gz)
  if ((static)); then expected+=(./usr/share/lintian/overrides/greet); fi
  diff <(printf '%s\n' "${expected[@]}" | sort) \
    <(awk '$1 !~ /^d/ { print $6 }' "$1" | sort) ||
    fail "the .deb does not hold exactly the files above"
}

# A control field of the .deb the caller names deb.
field() { dpkg-deb -f "$deb" "$1"; }

# The fields a package must have, and what the program needs of the C
# library: nothing for a static greet, libc6 at the version its symbols
# need for a dynamic one.
check_deb_fields() { # deb static
  local deb=$1 static=$2 name description glibc
  [[ $(field Package) == greet ]] || fail "Package is not greet"
  [[ $(field Version) == "$version" ]] || fail "Version $(field Version) is not the changelog's $version"
  for name in Maintainer Section Priority Architecture; do
    [[ -n $(field "$name") ]] || fail "no $name field"
  done
  description=$(field Description)
  (($(wc -l <<<"$description") >= 2)) || fail "Description has no extended description"
  if ((static)); then
    [[ -z $(field Depends) ]] || fail "a static greet depends on $(field Depends)"
    [[ $(field Built-Using) == *"glibc (= "* ]] ||
      fail "a static greet's Built-Using does not name the C library: '$(field Built-Using)'"
  else
    [[ $(field Depends) == *libc6* ]] || fail "a dynamic greet does not depend on libc6: '$(field Depends)'"
    # The C library's version is the highest GLIBC_x.y the program needs; the
    # build's own reading of it (for cross builds) must agree with dpkg's.
    glibc=$(readelf -VW "$work/deb/usr/bin/greet" | grep -oE 'Name: GLIBC_[0-9.]+' | sed 's/.*_//' | sort -V | tail -n 1)
    [[ $(field Depends) == *"libc6 (>= $glibc)"* ]] ||
      fail "Depends '$(field Depends)' does not ask for libc6 (>= $glibc), which greet's symbols need"
    [[ -f $build/greet-runtime-record.json ]] && grep -q "\"glibc\": \"$glibc\"" "$build/greet-runtime-record.json" ||
      fail "greet-runtime-record.json does not say that greet needs glibc $glibc"
  fi
}

# Built-Using names only the sources whose licence asks that they be kept
# with the program (Debian Policy 7.8): glibc, where the link map shows
# members taken from its libc.a, at its installed version. GCC's runtime
# libraries and glibc's libc_nonshared.a carry exceptions that ask nothing.
check_built_using() { # deb
  local deb=$1 archive path owner source built_using=() built_using_expected=""
  while read -r archive; do
    path=$(realpath -ms "$archive")
    [[ $path == /* && $path != "$build"/* && $(basename "$path") == libc.a ]] || continue
    owner=$( (dpkg-query -S "$path" || dpkg-query -S "$(realpath "$path")") 2>/dev/null | head -n 1) ||
      fail "dpkg knows no package holding $path, which the link took members from"
    source=$(dpkg-query -W -f='${source:Package} (= ${source:Version})' "${owner%%: *}")
    [[ $source == "glibc (= "* ]] && built_using+=("$source")
  done < <(grep -oE '[A-Za-z0-9_./+@-]+\.a\(' "$build/greet.map" | sed 's/($//' | sort -u)
  if ((${#built_using[@]})); then
    built_using_expected=$(printf '%s\n' "${built_using[@]}" | LC_ALL=C sort -u | paste -sd '|' | sed 's/|/, /g')
  fi
  [[ $(field Built-Using) == "$built_using_expected" ]] ||
    fail "Built-Using is '$(field Built-Using)', but the link map says greet carries '$built_using_expected'"
}
