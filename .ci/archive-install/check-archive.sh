# shellcheck shell=bash
# SPDX-FileCopyrightText: 2027 the greet authors
#
# SPDX-License-Identifier: MIT

# Sourced by .ci/check-archive-install: one Linux archive's README install
# lines, run word for word as root in a fresh Debian 13 system.
: "${system:?}" "${work:?}"

# The README's install lines: those indented by two spaces in its
# "Installing it" section, without the indent.
install_lines() { # readme
  awk '{ line[NR] = $0 }
    END {
      for (i = 1; i < NR; i++) if (line[i] == "Installing it" && line[i + 1] ~ /^-+$/) break
      for (j = i + 2; j <= NR; j++) {
        if (j < NR && line[j] != "" && line[j + 1] ~ /^-+$/) break
        if (line[j] ~ /^  [^ ]/) print substr(line[j], 3)
      }
    }' "$1"
}

# One archive's install lines in a fresh system: check_archive ARCHIVE
# README [man]. README is the file to read the lines from (the archive's
# own, or a changed copy); with "man", man-db is installed first and man
# must find the page.
check_archive() {
  local archive=$1 readme=$2 with_man=${3-} name top root lines line status native=false
  name=$(basename "$archive")
  top=${name%.tar.gz}
  [[ $top == *-x86_64-linux-* ]] && native=true
  mapfile -t lines < <(install_lines "$readme")
  ((${#lines[@]})) || fail "$name: the README has no indented command under 'Installing it'"
  new_system trixie 2>/dev/null
  tar -xzf "$archive" -C "$root/root"
  [[ -f $root/root/$top/greet && -f $root/root/$top/greet.1 ]] ||
    fail "$name: the archive has no $top/greet and $top/greet.1"
  if [[ $with_man == man ]]; then
    apt_get_install "$root" "apt-get install man-db failed (is Debian's archive reachable?)" man-db
  fi
  for line in "${lines[@]}"; do
    echo "$top: # $line"
    status=0
    line=$line DEBIAN_SYSTEM_ENV=line "$system" run "$root" bash -c "cd /root/$top && bash -euo pipefail -c \"\$line\"" \
      </dev/null >"$work/line.out" 2>"$work/line.err" || status=$?
    ((status == 0)) ||
      fail "$name: the README's install line failed (status $status): $line: $(head -c 300 "$work/line.err")"
  done
  cmp -s "$root/root/$top/greet" "$root/usr/local/bin/greet" &&
    [[ $(stat -c %a "$root/usr/local/bin/greet") == 755 ]] ||
    fail "$name: after the README's install lines, /usr/local/bin/greet is not the archive's greet, 0755"
  cmp -s "$root/root/$top/greet.1" "$root/usr/local/share/man/man1/greet.1" &&
    [[ $(stat -c %a "$root/usr/local/share/man/man1/greet.1") == 644 ]] ||
    fail "$name: after the README's install lines, /usr/local/share/man/man1/greet.1 is not the archive's greet.1, 0644"
  if $native; then
    # Run from / by its name alone, as PATH finds it.
    status=0
    "$system" run "$root" sh -c 'cd / && exec greet' </dev/null >"$work/greet.out" 2>"$work/greet.err" || status=$?
    ((status == 0)) && cmp -s <(printf Hello) "$work/greet.out" && [[ ! -s $work/greet.err ]] ||
      fail "$name: greet, installed by the README's lines, gave status $status and stdout '$(head -c 100 "$work/greet.out")', not Hello"
  fi
  if [[ $with_man == man ]]; then
    local page
    page=$("$system" run "$root" man -w greet </dev/null 2>&1) ||
      fail "$name: man -w greet finds no page after the README's install lines: $page"
    # (man-db names it by /usr/local/man, Debian's link to share/man.)
    cmp -s "$root/root/$top/greet.1" "$(readlink -f "$root$page")" ||
      fail "$name: man -w greet names $page, not the page the README installed"
    "$system" run "$root" env MANPAGER=cat MANWIDTH=80 man greet </dev/null 2>&1 | grep -q '^ *greet - ' ||
      fail "$name: man greet does not show greet's page"
    echo "ok: $name: man -w greet: $page; man greet shows it"
  fi
  echo "ok: $name: the README's ${#lines[@]} install lines work as written in a fresh Debian 13 system$($native && echo ", and greet greets")"
  "$system" remove "$root"
}
